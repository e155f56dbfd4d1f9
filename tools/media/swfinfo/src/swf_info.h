#pragma once
// The whole swfinfo run for one path: the three report lines go to `out`,
// messages to `err`. Returns the exit status; on failure `out` gets nothing.

#include <cstdio>

namespace meetrix::swf {

int RunSwfInfo(const char* path, std::FILE* out, std::FILE* err);

}  // namespace meetrix::swf
