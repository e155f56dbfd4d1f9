#include "meetrix/codeblocks/code_blocks.h"

namespace meetrix::codeblocks {
namespace {
#include "page_block.inc"
#include "rich_media_block.inc"
}  // namespace

std::span<const uint8_t> RichMediaCodeBlock() { return kRichMediaBlock; }

std::span<const uint8_t> PageCodeBlock() { return kPageBlock; }

}  // namespace meetrix::codeblocks
