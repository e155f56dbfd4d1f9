#pragma once
// The flvinfo program as a function: arguments as main gets them, the report
// on standard output, messages on standard error; returns the exit code.

namespace meetrix::flvinfo {

int RunFlvInfo(int argc, char** argv);

}  // namespace meetrix::flvinfo
