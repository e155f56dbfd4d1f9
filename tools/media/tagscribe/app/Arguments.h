#pragma once

#include <vector>

#include "base/TCString.h"

namespace tagscribe {

// Fills the two lists: either every argument is an ".flv" file (its XML goes
// beside it), or inputs and outputs come in "-i"/"-o" pairs. False means
// the usage is to be shown.
bool ParseArguments(int argc, const char* const* argv, std::vector<TCString>& inputs,
                    std::vector<TCString>& outputs);

void PrintUsage();

}  // namespace tagscribe
