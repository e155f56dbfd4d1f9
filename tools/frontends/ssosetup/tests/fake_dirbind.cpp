// A stand-in for dirbind that answers what FAKE_SSO_RESULT says, so the
// program's reporting can be checked without a domain.
#include <cstdint>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) std::int32_t InstallSSO(void* settings) {
  // The program must pass no record.
  if (settings) return 0x0BAD0BAD;
  const char* result = std::getenv("FAKE_SSO_RESULT");
  return result ? static_cast<std::int32_t>(std::strtoul(result, nullptr, 0)) : 0;
}
