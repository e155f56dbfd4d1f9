#pragma once
// Base of every box: header fields, owned children, sizes, and the parse and
// write operations every box class overrides in this order.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "boxes/BoxHeader.h"
#include "orvx/f4v/base.h"

namespace orvx::f4v::impl {

class Inspector;
class OrvxF4VStream;
class RootBox;
class BoxIteratorByType;

// Where the fields of a written box start, counted from its first byte: the
// writer gives every box but mdat the 8-byte header of size and type; a full
// box's version and flags take 4 bytes more.
inline constexpr std::uint64_t kBoxFieldsAt = 8;
inline constexpr std::uint64_t kFullBoxFieldsAt = kBoxFieldsAt + 4;
// A table's entry count is its first field, and its entries follow it.
inline constexpr std::uint64_t kTableEntriesAt = kFullBoxFieldsAt + 4;

// What a container asks of its children.
enum class ChildCount {
  kExactlyOne,    // exactly one child of `type`
  kAtLeastOne,    // one or more children of `type`
  kExactlyOneOf,  // exactly one child whose type is in the zero-ended `list`
};

struct ChildRule {
  std::uint32_t type;
  ChildCount count;
  const std::uint32_t* list;
};

class Box : public F4VBase {
 public:
  using BoxPtr = std::unique_ptr<Box>;
  using Callbacks = OrvxF4VAllocatorCallBacks;

  // Writer side: own and total size 8, or 16 with a 64-bit size field.
  Box(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t type,
      bool largesize = false);
  // Parse side: takes over the header; own size = total size = end - start.
  Box(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);
  ~Box() override;

  virtual void WriteHeader();
  virtual std::uint64_t GetSize() const { return m_own_size; }
  virtual std::uint64_t GetTotalSize() const { return m_total_size; }
  virtual std::uint64_t GetBodySize() const { return m_own_size - HeaderLength(); }
  // Takes ownership; places the child behind this box's content.
  virtual void AddChild(BoxPtr child);
  // Writes the box and its subtree, or rewrites what changed; the total size.
  virtual std::uint64_t Write();
  virtual void WriteBody() {}
  virtual void RewriteBody() {}
  virtual void ParseFullHeader() {}
  virtual void ParseBody() {}
  virtual bool ValidateChildren() const;
  virtual std::span<const ChildRule> GetChildRules() const { return {}; }
  virtual Box* GetChild(std::size_t index);
  virtual void ResetSize();
  virtual void ParseChildren(RootBox* context, bool validate);
  // Reports the box's own parsed fields; the header is the caller's.
  virtual void Describe(Inspector& inspector) const;

  std::uint32_t Type() const { return m_header.type; }
  const BoxHeader& Header() const { return m_header; }
  std::uint64_t Start() const { return m_header.start; }
  std::uint64_t End() const { return m_header.end; }
  std::uint32_t HeaderLength() const { return m_header.HeaderLength(); }
  std::size_t ChildCount() const { return m_children.size(); }
  OrvxF4VStream* Stream() const { return m_stream; }
  bool IsWritten() const { return m_written; }

  void SetPosition(std::uint64_t position);
  void SetStream(OrvxF4VStream* stream);
  void SetSizeAndPosition(std::uint64_t size, std::uint64_t position);
  BoxIteratorByType GetChildrenByType(std::uint32_t type);
  Box* FindChild(std::uint32_t type) const;
  std::size_t CountChildrenOfType(std::uint32_t type) const;
  std::size_t CountChildrenOfTypes(const std::uint32_t* zero_ended) const;
  // Reads the raw body; a body above 2 GiB raises 9.
  void LoadBody();
  const std::uint8_t* Body() const { return m_body.empty() ? nullptr : m_body.data(); }
  void ResetWritten();
  // Removes and returns the last child, or null.
  BoxPtr TakeLastChild();

 protected:
  void SetSizes(std::uint64_t own, std::uint64_t total) {
    m_own_size = own;
    m_total_size = total;
  }
  void SetOwnSize(std::uint64_t own) { m_own_size = own; }
  void SetTotalSize(std::uint64_t total) { m_total_size = total; }
  // Containers made by the parse constructor count only their header.
  void StartAsContainer() { SetSizes(8, 8); }
  void SeekTo(std::uint64_t position);
  void SeekToBody(std::uint64_t offset_in_box) { SeekTo(m_header.start + offset_in_box); }
  void MarkWritten() { m_written = true; }
  void SetExtendedType(const ExtendedType& id) {
    m_header.extended_type = std::make_unique<ExtendedType>(id);
  }
  // Appends without placing the child or growing this box.
  void AppendChildRaw(BoxPtr child) { m_children.push_back(std::move(child)); }
  OrvxF4VStream& Out();

 private:
  BoxHeader m_header;
  std::vector<BoxPtr, CallbackAllocator<BoxPtr>> m_children;
  OrvxF4VStream* m_stream;
  std::uint64_t m_own_size;
  std::uint64_t m_total_size;
  bool m_written = false;
  std::vector<std::uint8_t, CallbackAllocator<std::uint8_t>> m_body;
};

// Parses one box whose children already exist: checks the child rules when
// asked (14), then version and flags, body and children, and leaves the
// stream at the box's end. `context` is the document's root box or null.
void ParseChild(Box& box, RootBox* context, bool validate);

}  // namespace orvx::f4v::impl
