/*
 * Decodes AMF values from a payload into a tree of shared handles. A CBuffer keeps the read
 * position, and the parse functions advance it: ParseValue reads a marker and hands over to the
 * function for that type, and objects and arrays call ParseValue again for their contents.
 * ParseAmfMessage sits on top and splits a payload into a name and the values after it. Null
 * stands for AMF null, for undefined and for an empty string, so the free helpers accept null
 * handles. Fixed-size reads past the end throw RecordingError, while numbers and texts cut short
 * are still returned.
 */
#include "meetrix/recording/amf.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "meetrix/amf/byte_reader.h"
#include "meetrix/amf/marker.h"
#include "meetrix/recording/error.h"

namespace meetrix::recording {

CBuffer::CBuffer(std::vector<std::uint8_t> data) : m_data(std::move(data)) {}

template <class Fn>
auto CBuffer::Read(Fn read) {
  // The position moves only after the overrun test has passed, so a read that throws leaves the
  // buffer where it was. With one byte left, ReadU16 throws and ReadU8 can still take that byte.
  amf::ByteReader reader(m_data, m_position);
  const auto value = read(reader);
  if (reader.Overrun()) throw RecordingError("Out of bounds");
  m_position = static_cast<std::uint32_t>(reader.Position());
  return value;
}

std::uint8_t CBuffer::ReadU8() {
  return Read([](amf::ByteReader& r) { return r.U8(); });
}

std::uint16_t CBuffer::ReadU16() {
  return Read([](amf::ByteReader& r) { return r.U16(); });
}

std::uint32_t CBuffer::ReadU32() {
  return Read([](amf::ByteReader& r) { return r.U32(); });
}

// Copies what is there, up to count bytes, and returns how many that was. The rest of out is left
// untouched, so callers prepare it beforehand.
std::uint32_t CBuffer::ReadUpTo(std::uint8_t* out, std::uint32_t count) {
  return Read([&](amf::ByteReader& r) {
    const auto taken = r.TakeUpTo(count);
    std::copy(taken.begin(), taken.end(), out);
    return static_cast<std::uint32_t>(taken.size());
  });
}

// Orders by type first and by content second, so two separate string handles with the same text
// are the same key. Two objects or two arrays compare as equal.
bool CAmfObjectLess::operator()(const AmfHandle& a, const AmfHandle& b) const {
  if (!a || !b) return false;
  if (a->GetType() != b->GetType()) return a->GetType() < b->GetType();
  switch (a->GetType()) {
    case CAmfObject::kNumber:
      return a->NumberValue() < b->NumberValue();
    case CAmfObject::kBoolean:
      return a->BooleanValue() < b->BooleanValue();
    case CAmfObject::kString:
      // std::string compares as unsigned bytes.
      return a->Text() < b->Text();
    default:
      return false;
  }
}

// The factories set the type tag and the matching alternative of m_value together. The typed
// accessors below rely on that pairing.
AmfHandle CAmfObject::Number(double value) {
  AmfHandle h(new CAmfObject(kNumber));
  h->m_value = value;
  return h;
}
AmfHandle CAmfObject::Boolean(bool value) {
  AmfHandle h(new CAmfObject(kBoolean));
  h->m_value = value;
  return h;
}
AmfHandle CAmfObject::String(const std::string& text) {
  AmfHandle h(new CAmfObject(kString));
  h->m_value = text;
  return h;
}
AmfHandle CAmfObject::Object() {
  AmfHandle h(new CAmfObject(kObject));
  h->m_value = Map{};
  return h;
}
// The slots start as null handles.
AmfHandle CAmfObject::Array(std::size_t count) {
  AmfHandle h(new CAmfObject(kArray));
  h->m_value = std::vector<AmfHandle>(count);
  return h;
}

std::string CAmfObject::AsString() const {
  return m_type == kString ? Text() : std::string();
}

// Widens byte by byte without decoding: a two-byte UTF-8 character becomes two wide characters.
// The unsigned loop variable keeps bytes from 0x80 up from turning negative.
std::wstring CAmfObject::AsWString() const {
  std::wstring wide;
  if (m_type != kString) return wide;
  for (unsigned char c : Text()) wide.push_back(static_cast<wchar_t>(c));
  return wide;
}

double CAmfObject::AsNumber() const {
  return m_type == kNumber ? NumberValue() : 0.0;
}
bool CAmfObject::AsBoolean() const {
  return m_type == kBoolean && BooleanValue();
}

// This accessor and the two after it throw std::bad_variant_access on another type, so the type is
// checked before they are called.
const std::string& CAmfObject::Text() const {
  return std::get<std::string>(m_value);
}
double CAmfObject::NumberValue() const {
  return std::get<double>(m_value);
}
bool CAmfObject::BooleanValue() const {
  return std::get<bool>(m_value);
}

// Looking up a key that is absent adds it with a null value, and GetKeys lists it from then on.
AmfHandle CAmfObject::GetProperty(const AmfHandle& key) {
  if (m_type != kObject) throw RecordingError("AMF value is not an object");
  return std::get<Map>(m_value)[key];
}

// On a value that is not an object this does nothing, where GetProperty throws. A repeated key
// replaces the earlier value.
void CAmfObject::SetProperty(const AmfHandle& key, const AmfHandle& value) {
  if (m_type != kObject) return;
  std::get<Map>(m_value)[key] = value;
}

std::vector<AmfHandle> CAmfObject::GetKeys() const {
  std::vector<AmfHandle> keys;
  if (m_type != kObject) return keys;
  for (const auto& [key, value] : std::get<Map>(m_value)) keys.push_back(key);
  return keys;
}

// Returns the array itself and not a copy, which lets the strict array parser grow it in place.
std::vector<AmfHandle>& CAmfObject::Elements() {
  if (m_type != kArray) throw RecordingError("AMF value is not an array");
  return std::get<std::vector<AmfHandle>>(m_value);
}
const std::vector<AmfHandle>& CAmfObject::Elements() const {
  if (m_type != kArray) throw RecordingError("AMF value is not an array");
  return std::get<std::vector<AmfHandle>>(m_value);
}

AmfHandle MakeAmfKey(const std::string& text) {
  return CAmfObject::String(text);
}
std::string AmfText(const AmfHandle& value) {
  return value ? value->AsString() : std::string();
}
std::wstring AsWString(const AmfHandle& value) {
  return value ? value->AsWString() : L"";
}
double AmfNumber(const AmfHandle& value) {
  return value ? value->AsNumber() : 0.0;
}

namespace {

// One top-level value's decoding. The empty elements that strict arrays get
// past the end of the payload are counted against what was left when the
// value began: each array of a nested chain may otherwise claim the whole
// rest of the payload again, and 64 levels of that multiply a tag's size.
struct ParseState {
  // Null elements that may still be added, shared by all arrays nested in one top-level value.
  std::uint32_t empty_allowance;
};

AmfHandle ParseValue(CBuffer& buffer, int depth, ParseState& state);

AmfHandle ParseAmfNumber(CBuffer& buffer) {
  std::uint8_t bytes[8] = {};
  // A number cut short by the end of the payload reads as if zero-padded.
  buffer.ReadUpTo(bytes, 8);
  std::uint64_t bits = 0;
  // The bytes are big-endian, so the first ends up highest: 3F F0 and six zeros give 1.0. If the
  // payload ends after a single 40, the padded bits are 0x4000000000000000, which is 2.0.
  for (std::uint8_t b : bytes) bits = (bits << 8) | b;
  return CAmfObject::Number(std::bit_cast<double>(bits));
}

AmfHandle ParseAmfBoolean(CBuffer& buffer) {
  return CAmfObject::Boolean(buffer.ReadU8() != 0);
}

AmfHandle ParseAmfString(CBuffer& buffer, bool long_length) {
  const std::uint32_t length = long_length ? buffer.ReadU32() : buffer.ReadU16();
  // The signed cast refuses long lengths from 0x80000000 up. As with length 0, the result is null
  // and no text bytes are consumed.
  if (length == 0 || static_cast<std::int32_t>(length) <= 0) return nullptr;
  // Clamping to what is left bounds the allocation and keeps a text that is cut short: length 10
  // with 4 bytes left gives 4 characters.
  std::string text(std::min(length, buffer.Remaining()), '\0');
  // This consumes the text's bytes in full, so the next value starts at the right place even when
  // the text is shortened at a NUL below.
  buffer.ReadUpTo(reinterpret_cast<std::uint8_t*>(text.data()),
                  static_cast<std::uint32_t>(text.size()));
  // The text ends at an embedded NUL.
  text.resize(std::strlen(text.c_str()));
  return CAmfObject::String(text);
}

// Reads key and value pairs until an empty key is followed by the end marker, the bytes 00 00 09.
// A body that stops before that marker runs into a failing key read and throws.
AmfHandle ParseAmfObject(CBuffer& buffer, int depth, ParseState& state) {
  AmfHandle object = CAmfObject::Object();
  for (;;) {
    AmfHandle key = ParseAmfString(buffer, false);
    if (!key || key->Text().empty()) {
      if (buffer.ReadU8() == amf::kObjectEnd) return object;
      continue;  // a stray byte after an empty key is dropped
    }
    // A null value is stored too, so the key remains visible in GetKeys.
    object->SetProperty(key, ParseValue(buffer, depth + 1, state));
  }
}

// The result has type kObject, so its entries are reached through GetProperty and not through
// Elements.
AmfHandle ParseAmfEcmaArray(CBuffer& buffer, int depth, ParseState& state) {
  buffer.ReadU32();  // the count is a hint only; the end marker ends the body
  return ParseAmfObject(buffer, depth, state);
}

AmfHandle ParseAmfStrictArray(CBuffer& buffer, int depth, ParseState& state) {
  const std::uint32_t count = buffer.ReadU32();
  // Every element present takes at least one byte, so the count can never
  // usefully exceed what is left; a hostile count must not allocate.
  const std::uint32_t size = std::min(count, buffer.Remaining());
  AmfHandle array = CAmfObject::Array(0);
  std::vector<AmfHandle>& elements = array->Elements();
  while (elements.size() < size) {
    if (buffer.Remaining() == 0) {
      // Fills the missing tail with nulls. Take a top-level array of 9 bytes with count 10 and
      // body 01 01 01 00: size is 4, two booleans use up the body, two nulls are added and the
      // allowance falls from 9 to 7.
      const auto empty = std::min<std::uint32_t>(size - static_cast<std::uint32_t>(elements.size()),
                                                 state.empty_allowance);
      state.empty_allowance -= empty;
      elements.resize(elements.size() + empty);
      break;
    }
    elements.push_back(ParseValue(buffer, depth + 1, state));
  }
  return array;
}

AmfHandle ParseValue(CBuffer& buffer, int depth, ParseState& state) {
  // The top-level value has depth 0, and members and elements are one deeper than their container.
  // The limit bounds the recursion on the stack.
  if (depth > kMaxAmfDepth) throw RecordingError("AMF values nested too deeply");
  for (;;) {
    // Also reached after skipped markers, so a payload of nothing but unknown bytes ends as null.
    if (buffer.Remaining() == 0) return nullptr;
    switch (buffer.ReadU8()) {
      case amf::kNumber:
        return ParseAmfNumber(buffer);
      case amf::kBoolean:
        return ParseAmfBoolean(buffer);
      case amf::kString:
        return ParseAmfString(buffer, false);
      case amf::kLongString:
        return ParseAmfString(buffer, true);
      case amf::kObject:
        return ParseAmfObject(buffer, depth, state);
      case amf::kEcmaArray:
        return ParseAmfEcmaArray(buffer, depth, state);
      case amf::kStrictArray:
        return ParseAmfStrictArray(buffer, depth, state);
      case amf::kNull:
      case amf::kUndefined:
        return nullptr;
      case amf::kReference:
        // The two index bytes are consumed to stay in step with the payload; the reference is not
        // resolved.
        buffer.ReadU8();
        buffer.ReadU8();
        return nullptr;
      default:
        break;  // markers we do not decode are skipped one byte at a time
    }
  }
}

}  // namespace

AmfHandle ParseAmfValue(CBuffer& buffer) {
  // A new allowance for each top-level value, equal to the bytes left including its own marker.
  ParseState state{buffer.Remaining()};
  return ParseValue(buffer, 0, state);
}

// Returns null, with values untouched, when the payload does not start with a non-empty string. An
// empty payload throws. Values are appended without clearing, and those read before a later
// failure stay in the vector.
AmfHandle ParseAmfMessage(CBuffer& buffer, std::vector<AmfHandle>& values) {
  if (buffer.ReadU8() != amf::kString) return nullptr;
  AmfHandle name = ParseAmfString(buffer, false);
  if (!name) return nullptr;
  while (buffer.Remaining() > 0) values.push_back(ParseAmfValue(buffer));
  return name;
}

}  // namespace meetrix::recording
