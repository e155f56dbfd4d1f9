#pragma once
// The player code block attached to pages whose movie needs it (kept
// transparency, rich media or links with "-m"). The one place the page
// worker gets it from.

#include <string_view>

namespace quorvel {

// The ActionScript 3 block of the page movies; empty while this build
// carries none, and then nothing that depends on it is attached.
std::string_view PageCodeBlock();

}  // namespace quorvel
