#pragma once
// The f4vremux program as a function: arguments as main gets them (it may
// reorder them), messages on standard error; returns the exit code.

namespace orvx::f4v::tools {

int RunF4VRemux(int argc, char** argv);

}  // namespace orvx::f4v::tools
