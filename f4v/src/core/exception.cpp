/*
 * Turns an error code and the place it arose into an exception, by way of a raiser that can be
 * replaced. ThrowF4VError calls the installed raiser, which is expected not to return; the default
 * one throws exception_t, whose text Message builds. The raiser is a single global for the whole
 * library, so replacing it affects every later error. DescribeError stands apart and only maps
 * codes to fixed texts.
 */
#include "orvx/f4v/exception.h"

#include <string>

#include "orvx/f4v/OrvxF4V.h"

namespace orvx::f4v {
namespace {

// Code 27 in box type stsd at offset 120 reads "f4v error:27 in 'stsd' at offset 120". A box type
// of 0 and an offset of UINT64_MAX mean unknown, and that part is left out.
std::string Message(std::int32_t code, const ErrorSite& site) {
  std::string text = "f4v error:" + std::to_string(code);
  if (site.offset == UINT64_MAX && site.box_type == 0) return text;
  if (site.box_type != 0) {
    text += " in '";
    // Starts at the top byte, matching the order in which FourCC packs the letters.
    for (int shift = 24; shift >= 0; shift -= 8) {
      const char c = static_cast<char>((site.box_type >> shift) & 0xFF);
      // The type may come from a damaged file, so bytes outside printable ASCII are shown as '?'
      // to keep the message readable.
      text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    text += "'";
  }
  if (site.offset != UINT64_MAX) text += " at offset " + std::to_string(site.offset);
  return text;
}

[[noreturn]] void ThrowLibraryException(std::int32_t code, const ErrorSite& site) {
  throw exception_t(code, site);
}

// Never null, so ThrowF4VError can call it without a test. Access is not synchronised; set it
// before other threads use the library.
ErrorRaiser g_raiser = &ThrowLibraryException;

}  // namespace

// The code sits behind a shared pointer, so copies of the exception share one value and copying it
// allocates nothing.
exception_t::exception_t(std::int32_t code, ErrorSite site)
    : std::runtime_error(Message(code, site)),
      m_code(std::make_shared<const std::int32_t>(code)),
      m_site(site) {}

// Null restores the default raiser. The former raiser is returned so that a caller can put it back
// afterwards; it may be the default one, which has no public name.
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

// Returns string literals, which the caller must not free. Nothing is allocated here, so it also
// works while an out-of-memory error is being handled.
const char* DescribeError(std::int32_t code) noexcept {
  switch (static_cast<OrvxF4VError>(code)) {
    case kOrvxF4VOk:
      return "success";
    case kOrvxF4VErrUnknown:
      return "unknown failure";
    case kOrvxF4VErrShortRead:
      return "the stream ended before the bytes asked for";
    case kOrvxF4VErrNoMovie:
      return "the document has no movie box";
    case kOrvxF4VErrNoSampleDescriptions:
      return "a track has no sample-description box";
    case kOrvxF4VErrCountTooLarge:
      return "a count or length above its limit";
    case kOrvxF4VErrZeroField:
      return "a required timescale is zero";
    case kOrvxF4VErrMissingSampleTable:
      return "a track lacks a sample table";
    case kOrvxF4VErrChildRules:
      return "a container's children break its rules";
    case kOrvxF4VErrSampleDescriptionsFull:
      return "no room left for another sample description";
    case kOrvxF4VErrEditListFull:
      return "the edit list is full";
    case kOrvxF4VErrSampleTableFull:
      return "the sample table is full";
    case kOrvxF4VErrOutOfMemory:
      return "out of memory";
    case kOrvxF4VErrStandard:
      return "standard library failure";
    case kOrvxF4VErrNullArgument:
      return "null argument or missing record";
    case kOrvxF4VErrNoMovieHeader:
      return "the movie box has no movie header";
    case kOrvxF4VErrBadChunkRuns:
      return "sample-to-chunk runs out of order";
    case kOrvxF4VErrNoTrackFragmentHeader:
      return "a track fragment without a header";
    case kOrvxF4VErrNoTrackExtends:
      return "no track-extends box for a fragment's track";
    case kOrvxF4VErrBadFragmentOffset:
      return "an invalid offset in a fragment random-access table";
    case kOrvxF4VErrBoxTooShort:
      return "a box is shorter than its fields, malformed, or runs past the end of the file";
    case kOrvxF4VErrNoFullHeader:
      return "no room for a full box's version and flags";
    case kOrvxF4VErrRunFieldOverflow:
      return "too many per-sample fields in a track run";
    case kOrvxF4VErrSampleCountOverflow:
      return "sample numbers overflow 32 bits";
    case kOrvxF4VErrTableTooLarge:
      return "a sample table count above its limit";
    case kOrvxF4VErrSecondMovie:
      return "a second movie box";
    case kOrvxF4VErrShortWrite:
      return "the stream took fewer bytes than written";
    case kOrvxF4VErrNotWritable:
      return "the writer is not writable";
    case kOrvxF4VErrStoppedByHandler:
      return "stopped by the warning handler";
    case kOrvxF4VErrUnsupportedVersion:
      return "unsupported box version";
    case kOrvxF4VErrShortSample:
      return "sample shorter than its size";
    // Takes codes without a case of their own, including numbers that match no enumerator, so the
    // result is never null. The text differs from that of kOrvxF4VErrUnknown, which keeps the two
    // cases apart.
    default:
      return "unknown error";
  }
}

}  // namespace orvx::f4v
