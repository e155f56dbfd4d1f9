/*
 * Implements the library's inspector interface over a stdio stream; whoever walks the boxes calls
 * SetIndent before each one is described, since the indent stays until it is set again.
 */
#pragma once
// Prints a box's fields as indented "name = value" lines.

#include <cstdio>
#include <string>

#include "core/Inspector.h"

namespace orvx::f4v::tools {

class TextInspector : public impl::Inspector {
 public:
  TextInspector(std::FILE* out, std::size_t entry_limit) : m_out(out), m_limit(entry_limit) {}
  void SetIndent(int indent) { m_indent = indent; }

  void Field(std::string_view name, std::uint64_t value) override;
  void SignedField(std::string_view name, std::int64_t value) override;
  void FloatField(std::string_view name, double value) override;
  void TextField(std::string_view name, std::string_view value) override;
  void TypeField(std::string_view name, std::uint32_t fourcc) override;
  void BytesField(std::string_view name, const std::uint8_t* data, std::size_t size) override;
  // Only reports the limit: Entry prints whatever it is given, so the code that lists entries has
  // to stop by itself.
  std::size_t EntryLimit() const override { return m_limit; }
  void Entry(std::size_t index, std::string_view text) override;

  // Four-character codes print as text when printable, else in hex.
  static std::string FourCCText(std::uint32_t fourcc);

 private:
  void Line(std::string_view name, const std::string& value);

  // Borrowed: it is not closed here and must stay open while fields are printed.
  std::FILE* m_out;
  std::size_t m_limit;
  int m_indent = 0;
};

}  // namespace orvx::f4v::tools
