#pragma once
// Iterators over a box's children: forward, forward by type, reverse, reverse
// by type. They own nothing and stay valid while the box lives; over a root
// box a forward iterator makes the file read box by box as it advances.

#include <cstddef>
#include <cstdint>

namespace orvx::f4v::impl {

class Box;

class BoxIterator {
 public:
  explicit BoxIterator(Box* box);
  virtual ~BoxIterator() = default;
  BoxIterator(const BoxIterator&) = default;
  BoxIterator& operator=(const BoxIterator&) = default;

  Box* Current() const { return m_current; }
  Box* Next();
  std::size_t Index() const { return m_index; }

 protected:
  virtual Box* Fetch();
  Box* m_box;
  std::size_t m_index = 0;
  Box* m_current = nullptr;
};

class BoxIteratorByType : public BoxIterator {
 public:
  // An empty iterator: no box, type -1.
  BoxIteratorByType();
  BoxIteratorByType(const BoxIterator& from, std::int64_t type);
  // Positioned at `index`, which must hold a child of `type`.
  BoxIteratorByType(Box* box, std::size_t index, std::int64_t type);

 protected:
  Box* Fetch() override;
  std::int64_t m_type;
};

class ReverseBoxIterator {
 public:
  explicit ReverseBoxIterator(Box* box);
  virtual ~ReverseBoxIterator() = default;
  ReverseBoxIterator(const ReverseBoxIterator&) = default;
  ReverseBoxIterator& operator=(const ReverseBoxIterator&) = default;

  Box* Current() const { return m_current; }
  Box* Next();

 protected:
  virtual Box* Fetch();
  Box* m_box;
  std::ptrdiff_t m_index;  // -1 once before the first child
  Box* m_current = nullptr;
};

class ReverseBoxIteratorByType : public ReverseBoxIterator {
 public:
  ReverseBoxIteratorByType(const ReverseBoxIterator& from, std::uint32_t type);

 protected:
  Box* Fetch() override;
  std::uint32_t m_type;
};

}  // namespace orvx::f4v::impl
