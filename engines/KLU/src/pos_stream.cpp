// The object store's binary streamer, its text form and its structure
// validator. Everything read from outside is bounded: a byte limit and a
// nesting depth, checked before anything is allocated.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/klu/names.h"
#include "pos_value.h"

namespace klu {
namespace {

// The root counts as depth 0 and the tests are `depth > kMaxDepth`, so 65 nested levels pass and
// the 66th is refused. Binary and text, reading and writing, share this bound, so neither form can
// write nesting that its reader would turn down. It also ends the recursion on an object that
// contains itself.
constexpr int kMaxDepth = 64;
// 64 MiB, or 67108864 bytes; it applies when a streamer is created with limit 0.
constexpr uint32_t kDefaultLimit = 64u << 20;
constexpr char kMagic[4] = {'P', 'O', 'S', '1'};

// A failure inside the streamer, the text reader or the validator; turned
// into an error handle at the procedure's edge.
struct Fault {
  std::string message;
};

// Runs `body` and returns null on success. The procedures hand error handles to their callers, so
// a Fault or a failed allocation has to be turned into one here instead of leaving the procedure
// as an exception.
KLUError Guard(const char* component, auto&& body) {
  try {
    body();
    return nullptr;
  } catch (const Fault& fault) {
    return NewError(fault.message.c_str(), component);
  } catch (const std::bad_alloc&) {
    return OutOfMemoryError();
  }
}

// Owns one reference to a container until handed out.
class Held {
 public:
  // A null container counts as a failed allocation, so a result can be wrapped without testing it
  // first. The reference added here is the one the destructor drops or Take() passes on.
  explicit Held(KLUContainer container) : m_container(container) {
    if (!m_container) throw std::bad_alloc();
    ContainerAddRef(m_container);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { ContainerRelease(m_container); }
  KLUContainer get() const { return m_container; }
  // The container's reference passes to the caller.
  KLUContainer Take() { return std::exchange(m_container, nullptr); }

 private:
  KLUContainer m_container;
};

// A value being built; its items are owned references, let go on failure.
struct Building {
  // Owns the bare Value until Finish() wraps it in a container. If a reader throws halfway, the
  // destructor destroys the partly filled value, so the parsing code needs no cleanup of its own.
  explicit Building(Kind kind) : value(NewValue(kind)) {
    if (!value) throw std::bad_alloc();
  }
  Building(const Building&) = delete;
  Building& operator=(const Building&) = delete;
  ~Building() {
    if (value) DestroyValue(value);
  }
  // The order matters: if push_back throws, `item` still owns its reference and lets it go. Only
  // once the pointer is stored does Take() give the reference up to the value.
  void Append(Held&& item) {
    value->items.push_back(item.get());
    item.Take();
  }
  // Both the binary and the text reader add dictionary entries through here, so a repeated key
  // fails the whole read in either form instead of one entry silently winning.
  void Put(std::string key, Held&& item) {
    for (const auto& entry : value->entries) {
      if (entry.first == key) throw Fault{"duplicate key \"" + key + "\""};
    }
    value->entries.emplace_back(std::move(key), item.get());
    item.Take();
  }
  // An unowned container of the value.
  KLUContainer Finish() {
    // `value` is emptied before Make runs, so the destructor no longer touches it once the
    // container has been asked to take it over.
    KLUContainer out = Make(std::exchange(value, nullptr));
    if (!out) throw std::bad_alloc();
    return out;
  }
  Value* value;
};

// --- binary form: "POS1", then one value: a kind byte and its fields,
// little-endian; counts and lengths are 32-bit.

class Writer {
 public:
  explicit Writer(KLUContainer stream) : m_stream(stream) {}
  // Only appends; the flush threshold is tested in Bytes(). Output made of single bytes therefore
  // stays in the buffer until the next Bytes() call or the final Flush().
  void Byte(uint8_t b) { m_buffer.push_back(static_cast<char>(b)); }
  void U32(uint32_t v) {
    // Lowest byte first, whatever the host's own order: 0x12345678 goes out as 78 56 34 12.
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Bytes(const void* data, size_t size) {
    if (size > UINT32_MAX) throw Fault{"a value is too large to serialize"};
    m_buffer.append(static_cast<const char*>(data), size);
    // Small fields gather until 64 KiB are waiting, which keeps the number of stream calls low.
    // Once a flush has happened, a later failure in the same object leaves those bytes in the
    // stream.
    if (m_buffer.size() >= (64u << 10)) Flush();
  }
  void Sized(std::string_view text) {
    // Tested before U32() writes the length, so the prefix is never a truncated size.
    if (text.size() > UINT32_MAX) throw Fault{"a value is too large to serialize"};
    U32(static_cast<uint32_t>(text.size()));
    Bytes(text.data(), text.size());
  }
  void Flush() {
    if (m_buffer.empty()) return;
    if (KLUError error =
            WriteToStream(m_stream, m_buffer.data(), static_cast<uint32_t>(m_buffer.size()))) {
      // The handle is kept here and an empty Fault only unwinds the recursion. Serialize must
      // collect it with TakeError(), as the Writer does not release it itself.
      m_error = error;  // the stream's own message says what went wrong
      throw Fault{};
    }
    m_buffer.clear();
  }
  KLUError TakeError() { return std::exchange(m_error, nullptr); }

 private:
  KLUContainer m_stream;
  std::string m_buffer;
  KLUError m_error = nullptr;
};

// Walks the object depth first and writes each value as its kind byte followed by its fields. The
// kind letters and the field order have to stay in step with ReadValue, which has no other
// description of the layout.
void WriteValue(Writer& out, KLUContainer object, int depth) {
  if (depth > kMaxDepth) throw Fault{"objects nested too deep to serialize"};
  const Value* value = AnyValue(object);
  if (!value) throw Fault{"not a POS object"};
  switch (value->kind) {
    case Kind::kNumber: {
      uint64_t bits = 0;
      // Copies the bit pattern instead of converting, so NaN payloads, infinities and negative
      // zero come back exactly as they were.
      std::memcpy(&bits, &value->number, sizeof bits);
      out.Byte('n');
      out.U32(static_cast<uint32_t>(bits));
      out.U32(static_cast<uint32_t>(bits >> 32));
      return;
    }
    case Kind::kString:
      out.Byte('s');
      out.Sized(value->text);
      return;
    case Kind::kUnicodeString: {
      out.Byte('u');
      out.U32(static_cast<uint32_t>(value->unicode.size()));
      for (char16_t unit : value->unicode) {
        // Each unit goes out low byte first, so U+20AC is written as ac 20.
        out.Byte(static_cast<uint8_t>(unit));
        out.Byte(static_cast<uint8_t>(unit >> 8));
      }
      return;
    }
    case Kind::kBinData:
      out.Byte('b');
      out.Sized(value->text);
      out.U32(static_cast<uint32_t>(value->bytes.size()));
      out.Bytes(value->bytes.data(), value->bytes.size());
      return;
    case Kind::kRawPointer:
      // An address means nothing outside the running process, so an object holding one anywhere
      // inside fails as a whole.
      throw Fault{"a raw pointer cannot be serialized"};
    case Kind::kArray:
      out.Byte('a');
      out.U32(static_cast<uint32_t>(value->items.size()));
      for (KLUContainer item : value->items) WriteValue(out, item, depth + 1);
      return;
    case Kind::kDict:
      out.Byte('d');
      out.U32(static_cast<uint32_t>(value->entries.size()));
      for (const auto& [key, item] : value->entries) {
        out.Sized(key);
        WriteValue(out, item, depth + 1);
      }
      return;
  }
}

// Reads exactly the bytes of one object, so objects written one after
// another read back one by one.
class Reader {
 public:
  // `limit` is the allowance for the whole object, nested values and magic included; each read
  // draws it down and nothing gives it back.
  Reader(KLUContainer stream, uint32_t limit) : m_stream(stream), m_left(limit) {}
  void Bytes(void* buffer, uint32_t size) {
    // The full size is charged before the stream is touched, so a request over the allowance fails
    // without consuming input.
    Spend(size);
    uint32_t done = 0;
    // A stream may deliver fewer bytes than asked for, so reading goes on from `done`. A count of
    // zero without an error is taken as the end of the data, which also keeps this loop from
    // spinning.
    while (done < size) {
      uint32_t count = 0;
      if (KLUError error =
              ReadFromStream(m_stream, static_cast<char*>(buffer) + done, size - done, &count)) {
        m_error = error;
        throw Fault{};
      }
      if (count == 0) throw Fault{"the serialized object is truncated"};
      done += count;
    }
  }
  uint8_t Byte() {
    uint8_t b = 0;
    Bytes(&b, 1);
    return b;
  }
  uint32_t U32() {
    uint8_t b[4];
    Bytes(b, 4);
    // The top byte is widened to unsigned before its shift; as a promoted int, a value of 0x80 or
    // more would be shifted into the sign bit.
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  }
  // A length that must fit the bytes still allowed, checked before any
  // allocation of that size.
  uint32_t Length(uint32_t unit) {
    const uint32_t length = U32();
    // Compared in 64 bits so the product cannot wrap: a length of 0x80000000 with unit 2 gives
    // 0x100000000, not 0. The length is only tested here; the bytes are charged when they are
    // actually read.
    if (static_cast<uint64_t>(length) * unit > m_left) {
      throw Fault{"the serialized object is larger than the streamer's limit"};
    }
    return length;
  }
  std::string Text() {
    std::string text(Length(1), '\0');
    if (!text.empty()) Bytes(text.data(), static_cast<uint32_t>(text.size()));
    // A NUL is refused in strings, bindata names and dictionary keys alike, since all three are
    // read through here.
    if (text.find('\0') != std::string::npos) throw Fault{"a serialized text holds a NUL"};
    return text;
  }
  KLUError TakeError() { return std::exchange(m_error, nullptr); }

 private:
  // The test comes before the subtraction because m_left is unsigned and would wrap to a huge
  // allowance.
  void Spend(uint32_t size) {
    if (size > m_left) throw Fault{"the serialized object is larger than the streamer's limit"};
    m_left -= size;
  }
  KLUContainer m_stream;
  uint32_t m_left;
  KLUError m_error = nullptr;
};

// Reads one value recursively and returns a container that nobody owns yet. Callers wrap nested
// results in Held at once, so an item is let go if a later sibling turns out to be malformed.
KLUContainer ReadValue(Reader& in, int depth) {
  if (depth > kMaxDepth) throw Fault{"the serialized object is nested too deep"};
  const uint8_t kind = in.Byte();
  switch (kind) {
    case 'n': {
      // The low half is read in its own statement because the operands of `|` have no fixed
      // evaluation order; two reads in one expression could swap the halves.
      const uint64_t low = in.U32();
      const uint64_t bits = low | static_cast<uint64_t>(in.U32()) << 32;
      Building value(Kind::kNumber);
      std::memcpy(&value.value->number, &bits, sizeof bits);
      return value.Finish();
    }
    case 's': {
      Building value(Kind::kString);
      value.value->text = in.Text();
      return value.Finish();
    }
    case 'u': {
      Building value(Kind::kUnicodeString);
      // Two bytes per unit: with 10 bytes of allowance left, at most 5 units are accepted before
      // the string is resized.
      value.value->unicode.resize(in.Length(2));
      for (char16_t& unit : value.value->unicode) {
        // Read in a separate statement for the same reason as the halves of a number: the low byte
        // must come off the stream first.
        const uint8_t low = in.Byte();
        unit = static_cast<char16_t>(low | in.Byte() << 8);
      }
      return value.Finish();
    }
    case 'b': {
      Building value(Kind::kBinData);
      value.value->text = in.Text();
      value.value->bytes.resize(in.Length(1));
      if (!value.value->bytes.empty()) {
        in.Bytes(value.value->bytes.data(), static_cast<uint32_t>(value.value->bytes.size()));
      }
      return value.Finish();
    }
    case 'a': {
      Building value(Kind::kArray);
      // Each item takes at least one byte, so the count is bounded too.
      const uint32_t count = in.Length(1);
      for (uint32_t i = 0; i < count; ++i) value.Append(Held(ReadValue(in, depth + 1)));
      return value.Finish();
    }
    case 'd': {
      Building value(Kind::kDict);
      // An entry needs at least five bytes: four for the key's length, which may be zero, and one
      // for the value's kind. With 100 bytes left, a count above 20 is refused at once.
      const uint32_t count = in.Length(5);
      for (uint32_t i = 0; i < count; ++i) {
        std::string key = in.Text();
        value.Put(std::move(key), Held(ReadValue(in, depth + 1)));
      }
      return value.Finish();
    }
    default: {
      char message[64];
      std::snprintf(message, sizeof message, "unknown kind 0x%02x in a serialized object", kind);
      throw Fault{message};
    }
  }
}

struct Streamer {
  uint32_t limit;
};
// Set by RegisterPOSStreamer. InstanceOf compares against it, which is how the procedures tell a
// streamer from another container before casting its data.
KLUClass g_streamer_class = nullptr;

KLUContainer NewStreamer(uint32_t limit) {
  KLU_NOTE_CALL();
  if (!AllocationAllowed()) return nullptr;
  // The limit is settled here, so Deserialize can use the stored value without knowing about the
  // default.
  auto* streamer = new (std::nothrow) Streamer{limit ? limit : kDefaultLimit};
  if (!streamer) return nullptr;
  KLUContainer out = nullptr;
  // The deleter takes over the Streamer only when the container has been created; on failure it is
  // still ours and is deleted below. Callers see just a null result, so the error handle is
  // released.
  if (KLUError error = NewContainer(&out, g_streamer_class, streamer,
                                    [](void* data) { delete static_cast<Streamer*>(data); })) {
    ReleaseError(error);
    delete streamer;
    return nullptr;
  }
  return out;
}

KLUError Serialize(KLUContainer streamer, KLUContainer object, KLUContainer stream) {
  KLU_NOTE_CALL();
  if (!InstanceOf(streamer, g_streamer_class)) return NewError("not a POS streamer", "POS");
  // Declared outside the guarded body so a stream error held by the writer is still there once the
  // exception has been caught.
  Writer out(stream);
  KLUError error = Guard("POS", [&] {
    out.Bytes(kMagic, sizeof kMagic);
    WriteValue(out, object, 0);
    // Sends whatever is still under the 64 KiB threshold. Without it a small object would never
    // reach the stream, and it has to run inside the guard because it can throw.
    out.Flush();
  });
  // The stream's own error says more than ours would.
  if (KLUError stream_error = out.TakeError()) {
    // After a stream failure `error` holds only the handle made from the empty Fault, so it is
    // released and the stream's handle returned in its place.
    ReleaseError(error);
    return stream_error;
  }
  return error;
}

KLUError Deserialize(KLUContainer streamer, KLUContainer* out, KLUContainer stream) {
  KLU_NOTE_CALL();
  if (!out) return InvalidArgument("POSStreamerDeserializeProc: null out-parameter");
  *out = nullptr;
  auto* options = static_cast<Streamer*>(InstanceOf(streamer, g_streamer_class));
  if (!options) return NewError("not a POS streamer", "POS");
  Reader in(stream, options->limit);
  KLUError error = Guard("POS", [&] {
    char magic[4];
    // The four magic bytes count against the limit too, so a limit of 100 leaves 96 bytes for the
    // object.
    in.Bytes(magic, 4);
    if (std::memcmp(magic, kMagic, 4) != 0) throw Fault{"not a serialized POS object"};
    *out = ReadValue(in, 0);
  });
  // Same rule as in Serialize: the stream's handle replaces the empty one made by Guard, and
  // exactly one of the two reaches the caller.
  if (KLUError stream_error = in.TakeError()) {
    ReleaseError(error);
    return stream_error;
  }
  return error;
}

// --- text form

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  // Iterates as unsigned char so that bytes from 0x80 up are not seen as negative and mistaken for
  // control characters; they are copied through as they are.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// Appends the text form that TextReader parses, so a change to the notation here needs its match
// there. Raw pointers are the exception: they are printed for the eye, and the reader refuses
// them.
void AppendText(std::string& out, KLUContainer object, int depth) {
  if (depth > kMaxDepth) throw Fault{"objects nested too deep to write"};
  const Value* value = AnyValue(object);
  if (!value) throw Fault{"not a POS object"};
  char scratch[64];
  switch (value->kind) {
    case Kind::kNumber:
      // NaN and the infinities get fixed words, as the C library's spelling of them varies and
      // Number() looks for exactly these. The sign and payload of a NaN are not kept.
      if (std::isnan(value->number)) {
        out += "nan";
      } else if (std::isinf(value->number)) {
        out += value->number < 0 ? "-inf" : "inf";
      } else {
        // Seventeen significant digits are enough to get the same double back; 0.1 is written as
        // 0.10000000000000001.
        std::snprintf(scratch, sizeof scratch, "%.17g", value->number);
        out += scratch;
      }
      return;
    case Kind::kString:
      AppendQuoted(out, value->text);
      return;
    case Kind::kUnicodeString:
      // Every unit outside printable ASCII as an escape, so lone surrogates
      // survive the way back.
      out += "u\"";
      for (char16_t unit : value->unicode) {
        if (unit >= 0x20 && unit < 0x7f && unit != '"' && unit != '\\') {
          out.push_back(static_cast<char>(unit));
        } else {
          std::snprintf(scratch, sizeof scratch, "\\u%04x", static_cast<unsigned>(unit));
          out += scratch;
        }
      }
      out.push_back('"');
      return;
    case Kind::kBinData:
      // The name and the bytes follow as a quoted text and hex pairs: the bytes 0 and 255 under
      // the name x give bin"x"<00ff>.
      out += "bin";
      AppendQuoted(out, value->text);
      out.push_back('<');
      for (uint8_t b : value->bytes) {
        std::snprintf(scratch, sizeof scratch, "%02x", b);
        out += scratch;
      }
      out.push_back('>');
      return;
    case Kind::kRawPointer:
      std::snprintf(scratch, sizeof scratch, "pointer(%p)", value->pointer);
      out += scratch;
      return;
    case Kind::kArray:
      out.push_back('[');
      for (size_t i = 0; i < value->items.size(); ++i) {
        if (i) out += ", ";
        AppendText(out, value->items[i], depth + 1);
      }
      out.push_back(']');
      return;
    case Kind::kDict:
      out.push_back('{');
      for (size_t i = 0; i < value->entries.size(); ++i) {
        if (i) out += ", ";
        AppendQuoted(out, value->entries[i].first);
        out += ": ";
        AppendText(out, value->entries[i].second, depth + 1);
      }
      out.push_back('}');
      return;
  }
}

class TextReader {
 public:
  explicit TextReader(std::string_view text) : m_text(text) {}

  KLUContainer Object() {
    // Value() stops right behind the object, so only trailing whitespace may follow; anything else
    // is an error instead of being ignored.
    KLUContainer object = Value(0);
    Space();
    if (m_at != m_text.size()) {
      ContainerRelease(object);  // unowned: a release of a container nobody holds
      Fail("text after the object");
    }
    return object;
  }

 private:
  // Reports m_at as it stands, so a caller that wants the start of a token in the message has to
  // move m_at back first, as Number() does.
  [[noreturn]] void Fail(const std::string& what) {
    throw Fault{"POS text: " + what + " at offset " + std::to_string(m_at)};
  }
  void Space() {
    while (m_at < m_text.size() && std::strchr(" \t\r\n", m_text[m_at])) ++m_at;
  }
  // Advances only on a full match, which lets callers try one spelling after another. Near the end
  // substr yields a shorter piece that simply fails to compare equal.
  bool Take(std::string_view word) {
    if (m_text.substr(m_at, word.size()) != word) return false;
    m_at += word.size();
    return true;
  }
  void Expect(char c) {
    Space();
    if (!Take(std::string_view(&c, 1))) Fail(std::string("'") + c + "' expected");
  }
  // Consumes exactly `digits` characters of either case. On failure m_at is still on the offending
  // one, so the message points at it.
  unsigned Hex(size_t digits) {
    unsigned v = 0;
    for (size_t i = 0; i < digits; ++i, ++m_at) {
      if (m_at >= m_text.size()) Fail("a hexadecimal digit expected");
      const char c = m_text[m_at];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) Fail("a hexadecimal digit expected");
      v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
  }
  // A quoted text; escapes yield units (\uXXXX) or characters, handed to
  // `unit` and `byte` so 8-bit and Unicode strings share the reader.
  template <typename Unit, typename Byte>
  void Quoted(Unit&& unit, Byte&& byte) {
    // No whitespace is skipped before the quote, so prefixes such as bin must be followed by it
    // directly.
    if (!Take("\"")) Fail("'\"' expected");
    while (true) {
      if (m_at >= m_text.size()) Fail("unterminated text");
      const char c = m_text[m_at++];
      if (c == '"') return;
      if (c != '\\') {
        byte(static_cast<unsigned char>(c));
        continue;
      }
      if (m_at >= m_text.size()) Fail("unterminated text");
      const char e = m_text[m_at++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          byte(static_cast<unsigned char>(e));
          break;
        case 'n':
          byte('\n');
          break;
        case 't':
          byte('\t');
          break;
        case 'r':
          byte('\r');
          break;
        case 'u':
          unit(Hex(4));
          break;
        default:
          Fail(std::string("unknown escape \\") + e);
      }
    }
  }
  std::string Text8() {
    std::string text;
    Quoted(
        [&](unsigned u) {
          if (u == 0 || u > 0xff) Fail("an 8-bit text holds \\u escape beyond 00ff or a NUL");
          text.push_back(static_cast<char>(u));
        },
        [&](unsigned char b) { text.push_back(static_cast<char>(b)); });
    return text;
  }
  std::u16string Text16() {
    // Raw bytes are UTF-8; escapes are UTF-16 units as they stand.
    std::u16string text;
    // Raw bytes collect here until an escape or the end of the text, because a multi-byte
    // character arrives one byte at a time and can only be decoded as a whole.
    std::string pending;
    auto flush = [&] {
      size_t i = 0;
      while (i < pending.size()) {
        const auto lead = static_cast<unsigned char>(pending[i]);
        // The lead byte gives the length: below 80 is one byte, c0 to df two, e0 to ef three, the
        // rest four. Leads that cannot begin a character, 80 to c1 and f5 upward, are rejected on
        // the next line.
        const size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : 4;
        if (lead >= 0x80 && (lead < 0xc2 || lead > 0xf4)) Fail("invalid UTF-8");
        if (i + length > pending.size()) Fail("invalid UTF-8");
        // The shift leaves the lead's payload bits: 1f for two bytes, 0f for three, 07 for four.
        // For e2 82 ac this starts with 2, and the two following bytes bring it to 82 and then
        // 20ac.
        uint32_t cp = length == 1 ? lead : lead & (0x7f >> length);
        for (size_t k = 1; k < length; ++k) {
          const auto next = static_cast<unsigned char>(pending[i + k]);
          if ((next & 0xc0) != 0x80) Fail("invalid UTF-8");
          cp = cp << 6 | (next & 0x3f);
        }
        if (cp >= 0x10000) {
          // Splits a code point above ffff into a surrogate pair. For 1f600 the remainder is f600,
          // its upper ten bits are 3d and its lower ten 200, giving d83d and de00.
          cp -= 0x10000;
          text.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
          text.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
        } else {
          text.push_back(static_cast<char16_t>(cp));
        }
        i += length;
      }
      pending.clear();
    };
    Quoted(
        [&](unsigned u) {
          // Earlier raw bytes must be decoded before the escaped unit is added, or the order would
          // change. It also means an escape in the middle of a multi-byte character is invalid
          // UTF-8.
          flush();
          text.push_back(static_cast<char16_t>(u));
        },
        [&](unsigned char b) { pending.push_back(static_cast<char>(b)); });
    // Bytes after the last escape, or the whole text if it has none, are still pending here.
    flush();
    return text;
  }

  // Chooses the kind from the first characters and leaves m_at just behind the value. As in
  // ReadValue, the result is unowned and nested ones go straight into Held.
  KLUContainer Value(int depth) {
    if (depth > kMaxDepth) Fail("objects nested too deep");
    Space();
    if (m_at >= m_text.size()) Fail("an object expected");
    const char c = m_text[m_at];
    if (c == '"') {
      Building value(Kind::kString);
      value.value->text = Text8();
      return value.Finish();
    }
    if (Take("u\"")) {
      // Steps back onto the quote, because Quoted() expects to consume it itself.
      --m_at;
      Building value(Kind::kUnicodeString);
      value.value->unicode = Text16();
      return value.Finish();
    }
    if (Take("bin")) {
      Building value(Kind::kBinData);
      value.value->text = Text8();
      Expect('<');
      Space();
      while (!Take(">")) {
        // Whitespace may stand between byte pairs but not inside one: <00 ff> is two bytes, while
        // <0 0> fails on the blank.
        value.value->bytes.push_back(static_cast<uint8_t>(Hex(2)));
        Space();
      }
      return value.Finish();
    }
    if (Take("pointer(")) Fail("a raw pointer cannot be read from text");
    if (Take("[")) {
      Building value(Kind::kArray);
      Space();
      if (!Take("]")) {
        // A comma must be followed by another item. In [1,] the next Value() meets the bracket and
        // fails, so trailing commas are not accepted.
        do {
          value.Append(Held(Value(depth + 1)));
          Space();
        } while (Take(","));
        Expect(']');
      }
      return value.Finish();
    }
    if (Take("{")) {
      Building value(Kind::kDict);
      Space();
      if (!Take("}")) {
        do {
          Space();
          // Keys are plain 8-bit texts; a u"..." key fails on the missing quote.
          std::string key = Text8();
          Expect(':');
          value.Put(std::move(key), Held(Value(depth + 1)));
          Space();
        } while (Take(","));
        Expect('}');
      }
      return value.Finish();
    }
    // Whatever matched no other form is tried as a number, so this is also where unknown words end
    // up and get their error.
    return Number();
  }

  KLUContainer Number() {
    double number = 0;
    if (Take("nan")) {
      number = NAN;
    } else if (Take("inf")) {
      number = INFINITY;
    } else if (Take("-inf")) {
      number = -INFINITY;
    } else {
      const size_t start = m_at;
      while (m_at < m_text.size() && std::strchr("0123456789+-.eE", m_text[m_at])) ++m_at;
      // Copied into a string because strtod needs a terminator, which a view into the middle of
      // the text does not supply. The character set also keeps out hexadecimal floats, which
      // strtod would otherwise accept.
      const std::string digits(m_text.substr(start, m_at - start));
      char* end = nullptr;
      number = digits.empty() ? 0 : std::strtod(digits.c_str(), &end);
      // strtod must have used every collected character: for 1-2 it stops at the minus sign, so
      // the token is refused. m_at goes back to the start so the message names the beginning of
      // the number.
      if (digits.empty() || end != digits.c_str() + digits.size()) {
        m_at = start;
        Fail("an object expected");
      }
    }
    Building value(Kind::kNumber);
    value.value->number = number;
    return value.Finish();
  }

  std::string_view m_text;
  size_t m_at = 0;
};

// Builds the whole text in memory before writing, so an object that cannot be written, such as one
// nested too deep, leaves the stream untouched. A null header means no header line at all.
KLUError Dump(KLUContainer object, KLUContainer stream, const char* header) {
  std::string text;
  KLUError error = Guard("POS", [&] {
    if (header) (text += header) += '\n';
    AppendText(text, object, 0);
    text += '\n';
  });
  if (error) return error;
  if (text.size() > UINT32_MAX) return NewError("the dump is too large for a stream", "POS");
  return WriteToStream(stream, text.data(), static_cast<uint32_t>(text.size()));
}

KLUError DebugDump(KLUContainer object, KLUContainer stream) {
  KLU_NOTE_CALL();
  return Dump(object, stream, nullptr);
}

KLUError DebugDumpWithHeader(KLUContainer object, KLUContainer stream, const char* header) {
  KLU_NOTE_CALL();
  // A null header becomes an empty one, so this procedure writes a header line in every case,
  // blank if need be.
  return Dump(object, stream, header ? header : "");
}

KLUError DebugDumpRewind(KLUContainer object, KLUContainer stream) {
  KLU_NOTE_CALL();
  // The rewind happens only after a successful dump, so the caller can then read the text from the
  // start.
  if (KLUError error = Dump(object, stream, nullptr)) return error;
  return RewindStream(stream);
}

KLUError CreateFromText(KLUContainer* out, const char* text) {
  KLU_NOTE_CALL();
  if (!out) return InvalidArgument("POSObjectStaticsCreateFromTextProc: null out-parameter");
  *out = nullptr;
  if (!text) return InvalidArgument("POSObjectStaticsCreateFromTextProc: null text");
  return Guard("POS", [&] { *out = TextReader(text).Object(); });
}

// --- structure validator

struct Check {
  POSValidatorCallback check;
  void* user;
};
struct Validator {
  KLUContainer schema;  // owned reference
  std::map<std::string, Check> checks;
};
KLUClass g_validator_class = nullptr;

const std::pair<const char*, int> kKinds[] = {
    {"number", static_cast<int>(Kind::kNumber)},
    {"string", static_cast<int>(Kind::kString)},
    {"unicode", static_cast<int>(Kind::kUnicodeString)},
    {"bindata", static_cast<int>(Kind::kBinData)},
    {"pointer", static_cast<int>(Kind::kRawPointer)},
    {"array", static_cast<int>(Kind::kArray)},
    {"dict", static_cast<int>(Kind::kDict)},
    {"any", -1},
};

// The kind a type name stands for: -1 for "any", -2 for a program's name.
int KindOf(std::string_view name) {
  for (const auto& [text, kind] : kKinds) {
    if (name == text) return kind;
  }
  return -2;
}

// Requires a dictionary whose entries are nested dictionaries or strings naming a type, with a
// leading ? for an optional entry. Unknown type names pass, since their checks are registered only
// after the validator exists.
void CheckSchema(KLUContainer schema, const std::string& path, int depth) {
  if (depth > kMaxDepth) throw Fault{"schema: nested too deep at " + path};
  const Value* dict = As(schema, Kind::kDict);
  if (!dict)
    throw Fault{"schema: " + (path.empty() ? "the schema" : path) + " is not a dictionary"};
  for (const auto& [key, entry] : dict->entries) {
    // Builds the position used in messages: key b inside key a is reported as a/b.
    const std::string where = path.empty() ? key : path + "/" + key;
    if (As(entry, Kind::kDict)) {
      CheckSchema(entry, where, depth + 1);
      continue;
    }
    const Value* name = As(entry, Kind::kString);
    if (!name) throw Fault{"schema: " + where + " names no type"};
    // The comparison yields 0 or 1 and so drops one leading question mark. Both "" and "?" end up
    // empty and are refused below.
    const std::string_view type = std::string_view(name->text).substr(name->text[0] == '?');
    if (type.empty()) throw Fault{"schema: " + where + " names no type"};
  }
}

// Expects a schema that CheckSchema has accepted: the As() results for `schema` and its string
// entries are used without a test, so a rule loosened there needs a test added here. Keys of the
// object that the schema does not mention are ignored.
bool Matches(const Validator& validator, KLUContainer schema, KLUContainer object, int depth) {
  const Value* dict = As(object, Kind::kDict);
  if (!dict || depth > kMaxDepth) return false;
  for (const auto& [key, entry] : As(schema, Kind::kDict)->entries) {
    KLUContainer item = nullptr;
    for (const auto& [k, v] : dict->entries) {
      if (k == key) item = v;
    }
    if (As(entry, Kind::kDict)) {
      // A nested dictionary has no place for a question mark, so it is always required.
      if (!item || !Matches(validator, entry, item, depth + 1)) return false;
      continue;
    }
    const std::string& name = As(entry, Kind::kString)->text;
    const bool optional = name[0] == '?';
    // Absence is settled before the type is looked up, so a missing optional entry needs no
    // registered check.
    if (!item) {
      if (optional) continue;
      return false;
    }
    const std::string type = name.substr(optional ? 1 : 0);
    const int kind = KindOf(type);
    if (kind == -1) continue;
    if (kind >= 0) {
      const Value* value = AnyValue(item);
      if (!value || static_cast<int>(value->kind) != kind) return false;
      continue;
    }
    auto it = validator.checks.find(type);
    // A missing check is an error, not a mismatch. Entries are taken in schema order, so it shows
    // up only if no earlier entry has already answered false.
    if (it == validator.checks.end()) throw Fault{"no check registered for type \"" + type + "\""};
    // The program's check is called as it is; it answers a plain flag.
    if (!it->second.check(it->second.user, item)) return false;
  }
  return true;
}

KLUContainer NewStructValidator(KLUContainer schema) {
  KLU_NOTE_CALL();
  // The reason for a refused schema is dropped because only a container or null can be returned;
  // ValidateSchema runs the same test and reports the message.
  if (KLUError error = Guard("POS", [&] { CheckSchema(schema, "", 0); })) {
    ReleaseError(error);
    return nullptr;
  }
  if (!AllocationAllowed()) return nullptr;
  auto* validator = new (std::nothrow) Validator{schema, {}};
  if (!validator) return nullptr;
  // The reference is taken only once the Validator exists, so the earlier returns have nothing to
  // undo. From here on `destroy` balances it, both on the failure path below and when the
  // container goes away.
  ContainerAddRef(schema);
  auto destroy = [](void* data) {
    auto* v = static_cast<Validator*>(data);
    ContainerRelease(v->schema);
    delete v;
  };
  KLUContainer out = nullptr;
  if (KLUError error = NewContainer(&out, g_validator_class, validator, destroy)) {
    ReleaseError(error);
    destroy(validator);
    return nullptr;
  }
  return out;
}

KLUError RegisterCallback(KLUContainer object, const char* type_name, POSValidatorCallback check,
                          void* user) {
  KLU_NOTE_CALL();
  auto* validator = static_cast<Validator*>(InstanceOf(object, g_validator_class));
  if (!validator) return NewError("not a POS structure validator", "POS");
  // A leading question mark marks an entry as optional in a schema, so it cannot begin a type
  // name.
  if (!type_name || !type_name[0] || type_name[0] == '?' || !check) {
    return InvalidArgument("POSStructValidatorRegisterCallbackProcProc: no type name or check");
  }
  // Matches() asks KindOf first, so a check registered under a built-in name such as number would
  // never be called; it is refused instead.
  if (KindOf(type_name) != -2) {
    return NewError((std::string("a built-in type cannot be replaced: ") + type_name).c_str(),
                    "POS");
  }
  // Registering the same name again replaces the earlier check and its user pointer.
  return Guard("POS", [&] { validator->checks[type_name] = {check, user}; });
}

KLUError ValidateSchema(KLUContainer schema) {
  KLU_NOTE_CALL();
  return Guard("POS", [&] { CheckSchema(schema, "", 0); });
}

// A value that does not fit the schema is no error: the result is null with *valid at 0. An error
// handle means the check could not be carried out, and *valid is 0 then as well.
KLUError Validate(KLUContainer object, KLUContainer value, int32_t* valid) {
  KLU_NOTE_CALL();
  if (!valid) return InvalidArgument("POSValidatorValidateProc: null out-parameter");
  *valid = 0;
  auto* validator = static_cast<Validator*>(InstanceOf(object, g_validator_class));
  if (!validator) return NewError("not a POS structure validator", "POS");
  return Guard("POS", [&] { *valid = Matches(*validator, validator->schema, value, 0) ? 1 : 0; });
}

}  // namespace

bool RegisterPOSStreamer() {
  using meetrix::engines::AppendMethods;
  using meetrix::engines::SlotsWithStubs;
  g_streamer_class = RegisterClass({sizeof(KLUClassDesc), "POS.Streamer", nullptr, 0, nullptr});
  std::vector<KLUMethodDesc> methods;
  // Validate is attached as a method to the validator's class, while the other procedures are
  // reached through the tables registered below.
  AppendMethods(methods, klu_names::kPOSValidator, POSValidatorProcs{&Validate});
  g_validator_class = RegisterClass(
      {sizeof(KLUClassDesc), "POS.StructValidator", methods.data(), methods.size(), nullptr});
  // Without both classes the procedures could not recognise their own containers, so no table is
  // registered in that case.
  if (!g_streamer_class || !g_validator_class) return false;
  const POSObjectStaticsProcs statics = {&DebugDump, &DebugDumpWithHeader, &DebugDumpRewind,
                                         &CreateFromText};
  const POSStreamerProcs streamer = {&NewStreamer, &Serialize, &Deserialize};
  const POSStructValidatorProcs validator = {&NewStructValidator, &RegisterCallback,
                                             &ValidateSchema};
  // The chain stops at the first table that fails, and the ones registered before it are not
  // withdrawn here.
  return RegisterTable(klu_names::kPOSObjectStatics,
                       SlotsWithStubs<klu_names::kPOSObjectStatics>(statics).data()) &&
         RegisterTable(klu_names::kPOSStreamer,
                       SlotsWithStubs<klu_names::kPOSStreamer>(streamer).data()) &&
         RegisterTable(klu_names::kPOSStructValidator,
                       SlotsWithStubs<klu_names::kPOSStructValidator>(validator).data());
}

}  // namespace klu
