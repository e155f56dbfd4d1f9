#pragma once
// The f4fremux program as a function: arguments as main gets them, the
// layout on standard output, messages on standard error; returns the exit
// code. It calls the flat interface, which whoever links it provides.

namespace orvx::f4v::tools {

int RunF4FRemux(int argc, char** argv);

}  // namespace orvx::f4v::tools
