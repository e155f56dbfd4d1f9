// Member functions of the flat interface's records.
#include "orvx/f4v/OrvxF4V.h"

// The four bytes are copied as they are, with no terminator added. A code that fills all four
// therefore has no closing zero in the copy either.
OrvxF4VLanguage& OrvxF4VLanguage::operator=(const OrvxF4VLanguage& other) {
  for (int i = 0; i < 4; ++i) code[i] = other.code[i];
  return *this;
}

// The sizes the flat interface defines for its records: those of their
// 32-bit layout, whatever the build. The library never reads them.
namespace {
// Nine fields of 4 bytes each: size, userData and seven function pointers, 9 * 4 = 36.
constexpr std::uint32_t kIStreamRecordSize = 36;
// The same nine fields plus Write and Truncate, 11 * 4 = 44.
constexpr std::uint32_t kIOStreamRecordSize = 44;
// Four fields: size, userData, Allocate and Free, 4 * 4 = 16.
constexpr std::uint32_t kAllocatorRecordSize = 16;
constexpr std::uint32_t kWarningHandlerRecordSize = 12;
}  // namespace

// The default constructors leave userData as it was, so they cannot be
// "= default" with an initializer.
OrvxF4VIStreamCallBacks::OrvxF4VIStreamCallBacks()
    : size(kIStreamRecordSize),
      AddRef(nullptr),
      Release(nullptr),
      Open(nullptr),
      Close(nullptr),
      Read(nullptr),
      Seek(nullptr),
      Tell(nullptr) {}

// Copies the function pointers and userData without calling AddRef, so source and copy name the
// same user object and no reference is counted for the copy. The source's size is taken over too,
// even if it differs from the constructor's value.
OrvxF4VIStreamCallBacks& OrvxF4VIStreamCallBacks::operator=(const OrvxF4VIStreamCallBacks& o) {
  size = o.size;
  userData = o.userData;
  AddRef = o.AddRef;
  Release = o.Release;
  Open = o.Open;
  Close = o.Close;
  Read = o.Read;
  Seek = o.Seek;
  Tell = o.Tell;
  return *this;
}

OrvxF4VIOStreamCallBacks::OrvxF4VIOStreamCallBacks()
    : size(kIOStreamRecordSize),
      AddRef(nullptr),
      Release(nullptr),
      Open(nullptr),
      Close(nullptr),
      Read(nullptr),
      Seek(nullptr),
      Tell(nullptr),
      Write(nullptr),
      Truncate(nullptr) {}

// Assignment is written out by hand: a field added to the record is left out of copies until it
// gets a line here.
OrvxF4VIOStreamCallBacks& OrvxF4VIOStreamCallBacks::operator=(const OrvxF4VIOStreamCallBacks& o) {
  size = o.size;
  userData = o.userData;
  AddRef = o.AddRef;
  Release = o.Release;
  Open = o.Open;
  Close = o.Close;
  Read = o.Read;
  Seek = o.Seek;
  Tell = o.Tell;
  Write = o.Write;
  Truncate = o.Truncate;
  return *this;
}

// Unlike the stream records' constructors, this one sets userData to null as well.
OrvxF4VAllocatorCallBacks::OrvxF4VAllocatorCallBacks()
    : size(kAllocatorRecordSize), userData(nullptr), Allocate(nullptr), Free(nullptr) {}

OrvxF4VAllocatorCallBacks& OrvxF4VAllocatorCallBacks::operator=(
    const OrvxF4VAllocatorCallBacks& o) {
  size = o.size;
  userData = o.userData;
  Allocate = o.Allocate;
  Free = o.Free;
  return *this;
}

OrvxF4VWarningHandlerCallBacks::OrvxF4VWarningHandlerCallBacks()
    : size(kWarningHandlerRecordSize), userData(nullptr), HandleWarning(nullptr) {}

OrvxF4VWarningHandlerCallBacks& OrvxF4VWarningHandlerCallBacks::operator=(
    const OrvxF4VWarningHandlerCallBacks& o) {
  size = o.size;
  userData = o.userData;
  HandleWarning = o.HandleWarning;
  return *this;
}

// A shallow copy: both records point at the same bytes and carry the same Release. Whoever copies
// a buffer must see to it that one of the two releases it, not both.
OrvxF4VDataBuffer& OrvxF4VDataBuffer::operator=(const OrvxF4VDataBuffer& o) {
  size = o.size;
  data = o.data;
  userData = o.userData;
  Release = o.Release;
  return *this;
}

OrvxF4VMoovBufferCallBacks& OrvxF4VMoovBufferCallBacks::operator=(
    const OrvxF4VMoovBufferCallBacks& o) {
  size = o.size;
  userData = o.userData;
  SetMoovSize = o.SetMoovSize;
  Write = o.Write;
  return *this;
}

// Stops the build when a field moves, with a message such as "OrvxF4VDate.year". Callers of the
// flat interface rely on these offsets, so a failing line means the record has changed for them.
#define ORVX_LAYOUT(T, field, off) static_assert(offsetof(T, field) == (off), #T "." #field)
static_assert(sizeof(OrvxF4VDate) == 10);
ORVX_LAYOUT(OrvxF4VDate, day, 1);
ORVX_LAYOUT(OrvxF4VDate, year, 4);
ORVX_LAYOUT(OrvxF4VDate, second, 8);
// The two 10-byte dates lie back to back: 8 + 10 = 18 and 18 + 10 = 28, where rate begins.
// F4VDocument::GetDocInfo stores this 48 in the record's size field.
static_assert(sizeof(OrvxF4VDocInfo) == 48);
ORVX_LAYOUT(OrvxF4VDocInfo, creationDate, 8);
ORVX_LAYOUT(OrvxF4VDocInfo, modificationDate, 18);
ORVX_LAYOUT(OrvxF4VDocInfo, rate, 28);
ORVX_LAYOUT(OrvxF4VDocInfo, timescale, 36);
ORVX_LAYOUT(OrvxF4VDocInfo, duration, 40);
// The dates fill bytes 16 to 35; duration starts at 40, a multiple of 8.
static_assert(sizeof(OrvxF4VTrackInfo) == 72);
ORVX_LAYOUT(OrvxF4VTrackInfo, creationDate, 16);
ORVX_LAYOUT(OrvxF4VTrackInfo, modificationDate, 26);
ORVX_LAYOUT(OrvxF4VTrackInfo, duration, 40);
ORVX_LAYOUT(OrvxF4VTrackInfo, width, 48);
ORVX_LAYOUT(OrvxF4VTrackInfo, volume, 56);
ORVX_LAYOUT(OrvxF4VTrackInfo, language, 60);
ORVX_LAYOUT(OrvxF4VTrackInfo, handlerNameLength, 64);
ORVX_LAYOUT(OrvxF4VTrackInfo, trackDataFlags, 68);
static_assert(sizeof(OrvxF4VTrackEntriesInfo) == 16);
ORVX_LAYOUT(OrvxF4VTrackEntriesInfo, largestCodecHeaderLength, 12);
static_assert(sizeof(OrvxF4VSampleInfo) == 32);
ORVX_LAYOUT(OrvxF4VSampleInfo, decodingTime, 8);
ORVX_LAYOUT(OrvxF4VSampleInfo, timescale, 16);
ORVX_LAYOUT(OrvxF4VSampleInfo, compositionOffset, 20);
ORVX_LAYOUT(OrvxF4VSampleInfo, handlerType, 24);
ORVX_LAYOUT(OrvxF4VSampleInfo, flags, 28);
static_assert(sizeof(OrvxF4VSampleDescInfo) == 16);
ORVX_LAYOUT(OrvxF4VSampleDescInfo, codecType, 8);
ORVX_LAYOUT(OrvxF4VSampleDescInfo, handlerType, 12);
static_assert(sizeof(OrvxF4VVideoSampleDescInfo) == 28);
ORVX_LAYOUT(OrvxF4VVideoSampleDescInfo, horizontalResolution, 12);
ORVX_LAYOUT(OrvxF4VVideoSampleDescInfo, depth, 24);
// The last two fields take two bytes each, at 8 and 10, which closes the record at 12 without
// padding.
static_assert(sizeof(OrvxF4VAudioSampleDescInfo) == 12);
ORVX_LAYOUT(OrvxF4VAudioSampleDescInfo, channelCount, 8);
ORVX_LAYOUT(OrvxF4VAudioSampleDescInfo, sampleSize, 10);
static_assert(sizeof(OrvxF4VRtmpSampleDescInfo) == 12);
ORVX_LAYOUT(OrvxF4VRtmpSampleDescInfo, highestCompatibleVersion, 6);
ORVX_LAYOUT(OrvxF4VRtmpSampleDescInfo, maxPacketSize, 8);
static_assert(sizeof(OrvxF4VLanguage) == 4);
// Callback records: the x86-64 forms of the 32-bit layouts.
static_assert(sizeof(OrvxF4VIStreamCallBacks) == 72);
// The 4-byte size is padded to 8 so that the pointers are aligned, then come userData and nine
// functions: 8 + 10 * 8 = 88.
static_assert(sizeof(OrvxF4VIOStreamCallBacks) == 88);
static_assert(sizeof(OrvxF4VAllocatorCallBacks) == 32);
static_assert(sizeof(OrvxF4VWarningHandlerCallBacks) == 24);
// Padded size, then data, userData and Release: 8 + 3 * 8 = 32.
static_assert(sizeof(OrvxF4VDataBuffer) == 32);
static_assert(sizeof(OrvxF4VMoovBufferCallBacks) == 32);
// 72 is also the full size of the read-only stream record, so Write and Truncate follow behind the
// fields the two records have in common.
ORVX_LAYOUT(OrvxF4VIOStreamCallBacks, Write, 72);
