#include "page_code.h"

#include "meetrix/codeblocks/code_blocks.h"

namespace quorvel {

std::string_view PageCodeBlock() {
  const std::span<const uint8_t> block = meetrix::codeblocks::PageCodeBlock();
  return {reinterpret_cast<const char*>(block.data()), block.size()};
}

}  // namespace quorvel
