#pragma once
// A reader of the ActionScript byte-code (ABC) layout, enough to check which
// classes, traits and constants a code block defines. Throws on any read past
// the end or index out of range.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace meetrix::codeblocks::testing {

enum class TraitKind : uint8_t {
  kSlot = 0,
  kMethod = 1,
  kGetter = 2,
  kSetter = 3,
  kClass = 4,
  kFunction = 5,
  kConst = 6
};

struct AbcTrait {
  std::string name;
  TraitKind kind;
  std::string type_name;                    // slots and constants
  std::optional<std::string> string_value;  // constants holding text
  uint32_t method = 0;                      // methods, getters and setters
};

struct AbcClass {
  std::string name;
  std::string namespace_name;  // the package; empty for the top level
  std::string super_name;
  bool sealed = false;
  bool is_interface = false;
  std::vector<std::string> interfaces;
  std::vector<AbcTrait> instance_traits;
  std::vector<AbcTrait> static_traits;
  uint32_t constructor = 0;

  const AbcTrait* Trait(const std::string& trait_name) const;
};

struct AbcMethodBody {
  uint32_t method = 0;
  std::vector<uint8_t> code;
};

struct AbcFile {
  uint16_t minor = 0;
  uint16_t major = 0;
  std::vector<std::string> strings;
  std::vector<std::string> multinames;  // the local name of each, empty for runtime names
  std::vector<AbcClass> classes;
  std::vector<AbcMethodBody> bodies;

  const AbcClass* Class(const std::string& name) const;
  const AbcMethodBody* Body(uint32_t method) const;
  bool HasString(const std::string& text) const;
};

AbcFile ReadAbc(std::span<const uint8_t> bytes);

}  // namespace meetrix::codeblocks::testing
