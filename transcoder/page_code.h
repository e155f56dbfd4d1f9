#pragma once
// The player code block attached to pages whose movie needs it (kept
// transparency, rich media or links with "-m"). The one place the page
// worker gets it from.

#include <string_view>

namespace quorvel {

// The ActionScript 3 block of the page movies: the page class and its
// blend-mode shader classes. Were it empty, nothing that depends on it would
// be attached.
std::string_view PageCodeBlock();

}  // namespace quorvel
