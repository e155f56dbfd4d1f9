#pragma once

namespace tagscribe {

// The whole program over its command line: converts every input and
// answers the exit status (0 all written, 1 some not, 255 usage shown).
int RunTagscribe(int argc, const char* const* argv);

}  // namespace tagscribe
