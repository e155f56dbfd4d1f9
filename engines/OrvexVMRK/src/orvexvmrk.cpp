// The PDF library. Its entries and function tables come with the PDF work;
// until then the library exists so that programs and packaging can rely on
// its file, and it exports nothing.

namespace {
[[maybe_unused]] constexpr int kTablesVersion = 0;
}  // namespace
