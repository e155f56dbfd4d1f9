#include "page_code.h"

namespace quorvel {

std::string_view PageCodeBlock() {
  // The compiled page class is provided with the embedded code blocks.
  return {};
}

}  // namespace quorvel
