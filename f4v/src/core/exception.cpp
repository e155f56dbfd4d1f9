#include "orvx/f4v/exception.h"

#include <string>

namespace orvx::f4v {
namespace {

[[noreturn]] void ThrowLibraryException(std::int32_t code, const ErrorSite& site) {
  throw exception_t(code, site);
}

ErrorRaiser g_raiser = &ThrowLibraryException;

}  // namespace

exception_t::exception_t(std::int32_t code, ErrorSite site)
    : std::runtime_error("f4v error:" + std::to_string(code)),
      m_code(std::make_shared<const std::int32_t>(code)),
      m_site(site) {}

ErrorRaiser SetErrorRaiser(ErrorRaiser raiser) noexcept {
  ErrorRaiser before = g_raiser;
  g_raiser = raiser != nullptr ? raiser : &ThrowLibraryException;
  return before;
}

void ThrowF4VError(std::int32_t code, const ErrorSite& site) {
  g_raiser(code, site);
  // A raiser that returns breaks its contract; the library cannot go on.
  ThrowLibraryException(code, site);
}

const char* DescribeError(std::int32_t code) noexcept {
  switch (code) {
    case 0: return "success";
    case 1: return "unknown failure";
    case 5: return "the stream ended before the bytes asked for";
    case 6: return "the document has no movie box";
    case 7: return "a track has no sample-description box";
    case 9: return "a count or length above its limit";
    case 10: return "a required timescale is zero";
    case 12: return "a track lacks a sample table";
    case 14: return "a container's children break its rules";
    case 15: return "no room left for another sample description";
    case 16: return "the edit list is full";
    case 17: return "the sample table is full";
    case 18: return "out of memory";
    case 19: return "standard library failure";
    case 20: return "null argument or missing record";
    case 22: return "the movie box has no movie header";
    case 23: return "sample-to-chunk runs out of order";
    case 24: return "a track fragment without a header";
    case 25: return "no track-extends box for a fragment's track";
    case 26: return "an invalid offset in a fragment random-access table";
    case 27: return "a box is shorter than its fields, malformed, or runs past the end of the file";
    case 28: return "no room for a full box's version and flags";
    case 29: return "too many per-sample fields in a track run";
    case 30: return "sample numbers overflow 32 bits";
    case 31: return "a sample table count above its limit";
    case 36: return "a second movie box";
    case 47: return "the stream took fewer bytes than written";
    case 48: return "the writer is not writable";
    case 1028: return "stopped by the warning handler";
    case 1029: return "unsupported box version";
    case 1030: return "sample shorter than its size";
    default: return "unknown error";
  }
}

}  // namespace orvx::f4v
