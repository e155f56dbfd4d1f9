// libFuzzer harness: any configuration text spliced into the ActionScript 2
// link block. The result must keep the block's framing: the pool record's
// length matches its entries, entry 1 holds the text without control
// characters, and the rest of the block is unchanged. Text too long for the
// record is refused with std::length_error.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "meetrix/codeblocks/code_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using meetrix::codeblocks::LinkActionBlock;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> out;
  try {
    out = meetrix::codeblocks::SpliceLinkConfiguration(text);
  } catch (const std::length_error&) {
    return 0;
  }
  const auto block = LinkActionBlock();
  constexpr size_t kEntryOne = 3 + 2 + 4;  // record header, count, "myc\0"
  const size_t old_length = block[1] | (block[2] << 8);
  const size_t length = out[1] | (out[2] << 8);
  size_t end = kEntryOne;
  while (end < out.size() && out[end] != 0) {
    if (out[end] < 0x20 || out[end] == 0x7F) __builtin_trap();
    ++end;
  }
  const size_t after = kEntryOne + 2;  // the block's bytes after "%s"
  if (length != old_length - 2 + (end - kEntryOne) || out.size() - end != block.size() - after ||
      !std::equal(out.begin() + static_cast<ptrdiff_t>(end), out.end(),
                  block.begin() + static_cast<ptrdiff_t>(after))) {
    __builtin_trap();
  }
  return 0;
}
