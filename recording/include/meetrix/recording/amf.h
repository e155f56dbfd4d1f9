#pragma once
// The subset of AMF0 that recorded control messages use, decoded into shared
// values. Payloads come from files: every read is bounded by the buffer.
// Unlike tagscribe's decoder, a value cut short spoils the message,
// references read as empty and unknown markers are skipped a byte at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace meetrix::recording {

// One payload, read front to back; the decoder's position is the buffer's.
class CBuffer {
 public:
  explicit CBuffer(std::uint32_t length = 0) : m_data(length) {}
  explicit CBuffer(std::vector<std::uint8_t> data);

  std::uint32_t Length() const { return static_cast<std::uint32_t>(m_data.size()); }
  std::uint32_t Position() const { return m_position; }
  std::uint32_t Remaining() const { return Length() - m_position; }
  std::uint8_t* Data() { return m_data.data(); }
  const std::uint8_t* Data() const { return m_data.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return m_data; }

  // Big-endian; running past the end raises "Out of bounds".
  std::uint8_t ReadU8();
  std::uint16_t ReadU16();
  std::uint32_t ReadU32();
  // Copies up to `count` bytes (fewer at the end) and returns how many.
  std::uint32_t ReadUpTo(std::uint8_t* out, std::uint32_t count);

 private:
  // Runs one read of the shared AMF0 reader from the current position.
  template <class Fn>
  auto Read(Fn read);

  std::vector<std::uint8_t> m_data;
  std::uint32_t m_position = 0;
};

class CAmfObject;
using AmfHandle = std::shared_ptr<CAmfObject>;

// Strict ordering of object keys: by type, then by value; objects and arrays
// are all equivalent. An empty handle is never less than anything.
struct CAmfObjectLess {
  bool operator()(const AmfHandle& a, const AmfHandle& b) const;
};

class CAmfObject {
 public:
  enum Type : std::int32_t { kNumber = 0, kBoolean = 1, kString = 2, kObject = 3, kArray = 10 };
  using Map = std::map<AmfHandle, AmfHandle, CAmfObjectLess>;

  static AmfHandle Number(double value);
  static AmfHandle Boolean(bool value);
  static AmfHandle String(const std::string& text);
  static AmfHandle Object();
  static AmfHandle Array(std::size_t count);

  std::int32_t GetType() const { return m_type; }
  std::string AsString() const;
  // The text widened byte by byte, as the report streams of old did.
  std::wstring AsWString() const;
  double AsNumber() const;
  bool AsBoolean() const;

  // Objects only: a missing key is inserted with an empty value, which is
  // returned. Raises on any other type.
  AmfHandle GetProperty(const AmfHandle& key);
  // Objects only (else nothing happens); a later value for a key wins.
  void SetProperty(const AmfHandle& key, const AmfHandle& value);
  std::vector<AmfHandle> GetKeys() const;

  // Arrays only.
  std::vector<AmfHandle>& Elements();
  const std::vector<AmfHandle>& Elements() const;

  const std::string& Text() const;
  double NumberValue() const;
  bool BooleanValue() const;

 private:
  explicit CAmfObject(std::int32_t type) : m_type(type) {}

  std::int32_t m_type;
  std::variant<double, bool, std::string, Map, std::vector<AmfHandle>> m_value;
};

AmfHandle MakeAmfKey(const std::string& text);
inline bool IsAmfType(const AmfHandle& value, std::int32_t type) {
  return value && value->GetType() == type;
}
// Text of a string value, empty for anything else (or nothing).
std::string AmfText(const AmfHandle& value);
std::wstring AsWString(const AmfHandle& value);
// Number of a number value, 0 for anything else.
double AmfNumber(const AmfHandle& value);

// A data message: a string name, then values up to the end of the payload.
// Returns the name (empty handle when the payload does not start with one)
// and appends the values, empty handles included.
AmfHandle ParseAmfMessage(CBuffer& buffer, std::vector<AmfHandle>& values);
AmfHandle ParseAmfValue(CBuffer& buffer);

// Bounds on what a hostile payload can make us build.
inline constexpr int kMaxAmfDepth = 64;

}  // namespace meetrix::recording
