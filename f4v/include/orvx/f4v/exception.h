#pragma once
// The one exception the library raises, and the hook that lets a build of the
// box model raise its own exception type instead.

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace orvx::f4v {

// Where a failure was found, when the raiser knows it.
struct ErrorSite {
  std::uint32_t box_type = 0;         // four-character code, 0 when unknown
  std::uint64_t offset = UINT64_MAX;  // stream position, UINT64_MAX when unknown
};

// what() is "f4v error:" followed by the code in decimal, then, when the site
// is known, the box type and the offset: "f4v error:27 in 'stsz' at offset 96".
class exception_t : public std::runtime_error {
 public:
  explicit exception_t(std::int32_t code, ErrorSite site = {});
  std::int32_t code() const noexcept { return *m_code; }
  const ErrorSite& site() const noexcept { return m_site; }

 private:
  std::shared_ptr<const std::int32_t> m_code;  // shared so that copying never throws
  ErrorSite m_site;
};

// Must not return. The default raiser throws exception_t.
using ErrorRaiser = void (*)(std::int32_t code, const ErrorSite& site);

// Replaces the raiser of this binary's copy of the library and returns the one
// before. Set it once at start-up, before any library object exists: it is the
// library's only process-wide setting.
ErrorRaiser SetErrorRaiser(ErrorRaiser raiser) noexcept;

[[noreturn]] void ThrowF4VError(std::int32_t code, const ErrorSite& site = {});

// A short English description of a code, for people; "unknown error" otherwise.
const char* DescribeError(std::int32_t code) noexcept;

}  // namespace orvx::f4v
