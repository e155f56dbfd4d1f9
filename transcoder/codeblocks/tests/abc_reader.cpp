/*
 * Parses an ABC block in one forward pass and keeps the parts the tests ask about. Sections carry
 * no offsets, so even unwanted fields must be read in their exact order to reach the next one.
 * Reader drives a Cursor that checks bounds, fills the constant tables first and then resolves
 * later indexes through At. The lookups at the end search the finished AbcFile and return null
 * when nothing matches.
 */
#include "abc_reader.h"

#include <stdexcept>

namespace meetrix::codeblocks::testing {
namespace {

class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

  uint8_t U8() {
    Need(1);
    return m_bytes[m_pos++];
  }
  uint16_t U16() {
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | (U8() << 8));
  }
  // Seven bits a byte, lowest group first; a set high bit means another byte follows. The bytes AC
  // 02 give 0x2C + (2 << 7) = 300.
  uint32_t U30() {
    uint32_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      const uint8_t byte = U8();
      value |= static_cast<uint32_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return value;
    }
    throw std::runtime_error("variable-length integer longer than five bytes");
  }
  std::span<const uint8_t> Bytes(uint32_t count) {
    Need(count);
    auto out = m_bytes.subspan(m_pos, count);
    m_pos += count;
    return out;
  }
  // Every count is checked against the bytes left, one byte an entry at least.
  uint32_t Count() {
    const uint32_t count = U30();
    // The extra one allows for constant-pool counts, which are one more than the entries stored:
    // with 5 bytes left, a count of 6 can still be right. The check also keeps a corrupt count
    // from sizing a huge vector.
    if (count > m_bytes.size() - m_pos + 1) throw std::runtime_error("count beyond the block");
    return count;
  }
  bool AtEnd() const { return m_pos == m_bytes.size(); }

 private:
  // m_pos never passes the size, so the subtraction cannot wrap, whereas adding count to m_pos
  // might.
  void Need(size_t count) const {
    if (count > m_bytes.size() - m_pos) throw std::runtime_error("read past the end of the block");
  }
  std::span<const uint8_t> m_bytes;
  size_t m_pos = 0;
};

template <typename T>
const T& At(const std::vector<T>& table, uint32_t index) {
  if (index >= table.size()) throw std::runtime_error("constant index out of range");
  return table[index];
}

// multiname_namespaces grows in step with file.multinames, so one index serves both.
struct Reader {
  Cursor in;
  AbcFile file;
  std::vector<uint32_t> namespace_names;       // string index of each namespace
  std::vector<uint32_t> multiname_namespaces;  // namespace of each qualified name, or 0

  // Reads one trait list; instances, classes, scripts and method bodies all use this layout.
  std::vector<AbcTrait> Traits() {
    std::vector<AbcTrait> traits(in.Count());
    for (AbcTrait& trait : traits) {
      trait.name = At(file.multinames, in.U30());
      const uint8_t kind_byte = in.U8();
      // The low four bits are the kind and the high four are flags, of which 0x40 announces a
      // metadata list after the trait's data.
      const uint8_t kind = kind_byte & 0x0F;
      if (kind > 6) throw std::runtime_error("unknown trait kind");
      trait.kind = static_cast<TraitKind>(kind);
      switch (trait.kind) {
        case TraitKind::kSlot:
        case TraitKind::kConst: {
          in.U30();
          trait.type_name = At(file.multinames, in.U30());
          const uint32_t value = in.U30();
          // The kind byte is present only after a nonzero value index. Reading it regardless would
          // shift everything that follows.
          if (value != 0) {
            const uint8_t value_kind = in.U8();
            if (value_kind == 0x01) trait.string_value = At(file.strings, value);
          }
          break;
        }
        case TraitKind::kClass:
        case TraitKind::kFunction:
          in.U30();
          in.U30();
          break;
        default:
          in.U30();
          trait.method = in.U30();
      }
      if (kind_byte & 0x40) {
        for (uint32_t n = in.Count(); n > 0; --n) in.U30();
      }
    }
    return traits;
  }

  // Reads the tables in their fixed order: integers, unsigned integers, doubles, strings,
  // namespaces, namespace sets, multinames. Entry 0 is implied and not stored, so a count of n is
  // followed by n - 1 entries, and both 0 and 1 mean none. The kept tables get a blank entry 0 so
  // that indexes from the block apply directly.
  void ConstantPool() {
    for (uint32_t n = in.Count(); n > 1; --n) in.U30();
    for (uint32_t n = in.Count(); n > 1; --n) in.U30();
    for (uint32_t n = in.Count(); n > 1; --n) in.Bytes(8);
    const uint32_t string_count = in.Count();
    file.strings.assign(1, "");
    for (uint32_t n = 1; n < string_count; ++n) {
      const auto bytes = in.Bytes(in.U30());
      file.strings.emplace_back(bytes.begin(), bytes.end());
    }
    const uint32_t namespace_count = in.Count();
    namespace_names.assign(1, 0);
    for (uint32_t n = 1; n < namespace_count; ++n) {
      in.U8();
      namespace_names.push_back(in.U30());
    }
    for (uint32_t n = in.Count(); n > 1; --n) {
      for (uint32_t k = in.Count(); k > 0; --k) in.U30();
    }
    const uint32_t multiname_count = in.Count();
    file.multinames.assign(1, "");
    multiname_namespaces.assign(1, 0);
    for (uint32_t n = 1; n < multiname_count; ++n) {
      uint32_t name = 0;
      uint32_t ns = 0;
      // The kind decides which fields follow. Kinds whose name is supplied at run time leave name
      // at 0, which resolves to the empty string.
      switch (in.U8()) {
        case 0x07:
        case 0x0D:
          ns = in.U30();
          name = in.U30();
          break;
        case 0x0F:
        case 0x10:
          name = in.U30();
          break;
        case 0x09:
        case 0x0E:
          name = in.U30();
          in.U30();  // namespace set
          break;
        case 0x11:
        case 0x12:
          break;
        case 0x1B:
        case 0x1C:
          in.U30();
          break;
        case 0x1D: {
          name = in.U30();
          const uint32_t params = in.Count();
          for (uint32_t k = 0; k < params; ++k) in.U30();
          // A generic type is named after its base type, which comes earlier.
          file.multinames.push_back(At(file.multinames, name));
          multiname_namespaces.push_back(0);
          // Skips the shared push below, which would add a second entry and look name up among the
          // strings, although here it is a multiname index.
          continue;
        }
        default:
          throw std::runtime_error("unknown multiname kind");
      }
      file.multinames.push_back(At(file.strings, name));
      multiname_namespaces.push_back(ns);
    }
  }

  AbcFile Read() {
    file.minor = in.U16();
    file.major = in.U16();
    ConstantPool();
    const uint32_t method_count = in.Count();
    for (uint32_t n = 0; n < method_count; ++n) {
      const uint32_t params = in.Count();
      in.U30();
      for (uint32_t k = 0; k < params; ++k) in.U30();
      in.U30();
      const uint8_t flags = in.U8();
      // Optional parameter values, each a constant index and a kind byte.
      if (flags & 0x08) {
        for (uint32_t k = in.Count(); k > 0; --k) {
          in.U30();
          in.U8();
        }
      }
      // Parameter names have no count of their own; there is one for each parameter.
      if (flags & 0x80) {
        for (uint32_t k = 0; k < params; ++k) in.U30();
      }
    }
    for (uint32_t n = in.Count(); n > 0; --n) {
      in.U30();
      for (uint32_t k = in.Count(); k > 0; --k) {
        in.U30();
        in.U30();
      }
    }
    file.classes.resize(in.Count());
    for (AbcClass& cls : file.classes) {
      const uint32_t name = in.U30();
      cls.name = At(file.multinames, name);
      // Goes from multiname to namespace to string. A name without a namespace falls to entry 0 at
      // each step and ends as the empty string.
      cls.namespace_name = At(file.strings, At(namespace_names, At(multiname_namespaces, name)));
      cls.super_name = At(file.multinames, in.U30());
      const uint8_t flags = in.U8();
      cls.sealed = flags & 0x01;
      cls.is_interface = flags & 0x04;
      // A protected namespace index is present only with this flag.
      if (flags & 0x08) in.U30();
      for (uint32_t k = in.Count(); k > 0; --k)
        cls.interfaces.push_back(At(file.multinames, in.U30()));
      cls.constructor = in.U30();
      cls.instance_traits = Traits();
    }
    // The static halves follow all the instance halves, in the same order and without a count, so
    // the vector sized above is walked again.
    for (AbcClass& cls : file.classes) {
      in.U30();
      cls.static_traits = Traits();
    }
    for (uint32_t n = in.Count(); n > 0; --n) {
      in.U30();
      Traits();
    }
    file.bodies.resize(in.Count());
    for (AbcMethodBody& body : file.bodies) {
      body.method = in.U30();
      // Stack, local and scope limits, not needed here.
      for (int k = 0; k < 4; ++k) in.U30();
      const auto code = in.Bytes(in.U30());
      body.code.assign(code.begin(), code.end());
      for (uint32_t k = in.Count(); k > 0; --k) {
        // An exception handler is five integers: the range's start and end, the target, the type
        // and the variable name.
        for (int field = 0; field < 5; ++field) in.U30();
      }
      Traits();
    }
    // A block must be used up exactly, so a misread field that slipped through earlier is likely
    // to show here.
    if (!in.AtEnd()) throw std::runtime_error("bytes after the last method body");
    // The move empties the member, so a Reader serves for one Read.
    return std::move(file);
  }
};

}  // namespace

// Instance traits are searched first and win over a static trait of the same name. The pointer
// refers into this object's vectors.
const AbcTrait* AbcClass::Trait(const std::string& trait_name) const {
  for (const auto* traits : {&instance_traits, &static_traits}) {
    for (const AbcTrait& trait : *traits) {
      if (trait.name == trait_name) return &trait;
    }
  }
  return nullptr;
}

// Matches only classes in the unnamed package; one of the same name inside a package is passed
// over.
const AbcClass* AbcFile::Class(const std::string& name) const {
  for (const AbcClass& cls : classes) {
    if (cls.name == name && cls.namespace_name.empty()) return &cls;
  }
  return nullptr;
}

// Takes the method index stored in a trait or a constructor field, not a position in bodies.
const AbcMethodBody* AbcFile::Body(uint32_t method) const {
  for (const AbcMethodBody& body : bodies) {
    if (body.method == method) return &body;
  }
  return nullptr;
}

bool AbcFile::HasString(const std::string& text) const {
  for (const std::string& s : strings) {
    if (s == text) return true;
  }
  return false;
}

AbcFile ReadAbc(std::span<const uint8_t> bytes) {
  return Reader{Cursor(bytes), {}, {}, {}}.Read();
}

}  // namespace meetrix::codeblocks::testing
