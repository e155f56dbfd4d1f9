#pragma once
// Receives the parsed fields of a box. Boxes never print; tools implement
// this to show them as text or anything else.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvx::f4v::impl {

class Inspector {
 public:
  virtual ~Inspector() = default;
  virtual void Field(std::string_view name, std::uint64_t value) = 0;
  virtual void SignedField(std::string_view name, std::int64_t value) = 0;
  virtual void FloatField(std::string_view name, double value) = 0;
  virtual void TextField(std::string_view name, std::string_view value) = 0;
  virtual void TypeField(std::string_view name, std::uint32_t fourcc) = 0;
  virtual void BytesField(std::string_view name, const std::uint8_t* data, std::size_t size) = 0;
  // How many entries of a table the inspector wants; boxes report no more.
  virtual std::size_t EntryLimit() const = 0;
  virtual void Entry(std::size_t index, std::string_view text) = 0;
};

}  // namespace orvx::f4v::impl
