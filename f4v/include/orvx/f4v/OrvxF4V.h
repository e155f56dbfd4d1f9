#pragma once
// Records, callback records and error codes of the orvx_F4V flat interface.
// Every record starts with its own size, which the caller sets and the library
// does not check. The layouts are those of x86-64 with natural alignment.

#include <cstddef>
#include <cstdint>

#if defined(ORVX_F4V_BUILDING)
#define ORVX_F4V_EXPORT __attribute__((visibility("default")))
#else
#define ORVX_F4V_EXPORT
#endif

// 0 is success; any other value a caller's callback answers is passed back
// unchanged, so the type holds every 32-bit value.
enum OrvxF4VError : std::int32_t {
  kOrvxF4VOk = 0,
  kOrvxF4VErrUnknown = 1,
  kOrvxF4VErrShortRead = 5,
  kOrvxF4VErrNoMovie = 6,
  kOrvxF4VErrNoSampleDescriptions = 7,
  kOrvxF4VErrHandlerMismatch = 8,
  kOrvxF4VErrCountTooLarge = 9,
  kOrvxF4VErrZeroField = 10,
  kOrvxF4VErrEmptySample = 11,
  kOrvxF4VErrMissingSampleTable = 12,
  kOrvxF4VErrChildRules = 14,
  kOrvxF4VErrSampleDescriptionsFull = 15,
  kOrvxF4VErrEditListFull = 16,
  kOrvxF4VErrSampleTableFull = 17,
  kOrvxF4VErrOutOfMemory = 18,
  kOrvxF4VErrStandard = 19,
  kOrvxF4VErrNullArgument = 20,
  kOrvxF4VErrNoMovieHeader = 22,
  kOrvxF4VErrBadChunkRuns = 23,
  kOrvxF4VErrNoTrackFragmentHeader = 24,
  kOrvxF4VErrNoTrackExtends = 25,
  kOrvxF4VErrBadFragmentOffset = 26,
  kOrvxF4VErrBoxTooShort = 27,
  kOrvxF4VErrNoFullHeader = 28,
  kOrvxF4VErrRunFieldOverflow = 29,
  kOrvxF4VErrSampleCountOverflow = 30,
  kOrvxF4VErrTableTooLarge = 31,
  kOrvxF4VErrSecondMovie = 36,
  kOrvxF4VErrShortWrite = 47,
  kOrvxF4VErrNotWritable = 48,
  kOrvxF4VErrWrongFragmentBox = 49,
  kOrvxF4VErrMissingFragmentBox = 50,
  kOrvxF4VErrBadFragmentRequest = 1024,
  kOrvxF4VErrFragmentOrder = 1025,
  kOrvxF4VErrBadFragmentIndex = 1026,
  kOrvxF4VErrZeroSegment = 1027,
  kOrvxF4VErrStoppedByHandler = 1028,
  kOrvxF4VErrUnsupportedVersion = 1029,
  kOrvxF4VErrShortSample = 1030,
  kOrvxF4VErrFragmentWithoutAfra = 1033,
  kOrvxF4VErrDecodeTimeBackwards = 1280,
  kOrvxF4VErrTracksClosed = 1281,
  kOrvxF4VErrXmpTooLate = 1282,
  kOrvxF4VErrNoSuchTrack = 1283,
  kOrvxF4VErrHintTrackRecord = 1284,
  kOrvxF4VErrFullBoxTooLate = 1285,
  kOrvxF4VErrXmpTooLong = 1286,
  kOrvxF4VErrXmpTwice = 1287,
  kOrvxF4VErrTimeStepTooLarge = 1288,
  kOrvxF4VErrNoCurrentDescription = 1289,
  kOrvxF4VErrNoRtmpTimeOffset = 1290,
  kOrvxF4VErrUnreferencedTrack = 1537,
  kOrvxF4VErrHintTrackFlags = 1538,
  kOrvxF4VErrSecondHintTrack = 1539,
  kOrvxF4VErrNoHintTrack = 1540,
  kOrvxF4VErrSecondAbst = 1541,
  kOrvxF4VErrSecondRtmpEntry = 1542,
  kOrvxF4VErrWriterTrackList = 2049,
};

// Warnings go to the caller's handler and are never returned by an export.
enum OrvxF4VWarning : std::uint32_t {
  kOrvxF4VWarnPartialHeader = 3073,
  kOrvxF4VWarnMdatPastEnd = 3074,
  kOrvxF4VWarnChildPastParent = 3075,
  kOrvxF4VWarnEntryCountMismatch = 3076,
};

struct OrvxF4VDate {
  std::uint8_t reserved;
  std::uint8_t day;    // 1 to 31
  std::uint8_t month;  // 1 to 12
  std::uint16_t year;  // 1904 or later
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint8_t second;
};

struct ORVX_F4V_EXPORT OrvxF4VLanguage {
  char code[4];  // three ISO 639-2/T letters and a NUL
  OrvxF4VLanguage() = default;
  OrvxF4VLanguage(const OrvxF4VLanguage&) = default;
  OrvxF4VLanguage& operator=(const OrvxF4VLanguage& other);
};

struct ORVX_F4V_EXPORT OrvxF4VIStreamCallBacks {
  std::uint32_t size;
  void* userData;
  OrvxF4VError (*AddRef)(void* user);
  OrvxF4VError (*Release)(void* user);  // answer ignored
  OrvxF4VError (*Open)(void* user);
  OrvxF4VError (*Close)(void* user);
  OrvxF4VError (*Read)(void* user, void* buffer, std::uint32_t length, std::uint32_t* count);
  OrvxF4VError (*Seek)(void* user, std::uint64_t offset, std::uint32_t mode);
  OrvxF4VError (*Tell)(void* user, std::uint64_t* position);

  // Sets the size and clears every callback; the user data is left as it was.
  OrvxF4VIStreamCallBacks();
  OrvxF4VIStreamCallBacks(const OrvxF4VIStreamCallBacks&) = default;
  OrvxF4VIStreamCallBacks& operator=(const OrvxF4VIStreamCallBacks& other);
};

struct ORVX_F4V_EXPORT OrvxF4VIOStreamCallBacks {
  std::uint32_t size;
  void* userData;
  OrvxF4VError (*AddRef)(void* user);
  OrvxF4VError (*Release)(void* user);
  OrvxF4VError (*Open)(void* user);
  OrvxF4VError (*Close)(void* user);
  OrvxF4VError (*Read)(void* user, void* buffer, std::uint32_t length, std::uint32_t* count);
  OrvxF4VError (*Seek)(void* user, std::uint64_t offset, std::uint32_t mode);
  OrvxF4VError (*Tell)(void* user, std::uint64_t* position);
  OrvxF4VError (*Write)(void* user, const void* data, std::uint32_t length, std::uint32_t* count);
  OrvxF4VError (*Truncate)(void* user, std::uint64_t new_size);

  OrvxF4VIOStreamCallBacks();
  OrvxF4VIOStreamCallBacks(const OrvxF4VIOStreamCallBacks&) = default;
  OrvxF4VIOStreamCallBacks& operator=(const OrvxF4VIOStreamCallBacks& other);
};

// A null record or a null Allocate (or Free) means the ordinary heap.
struct ORVX_F4V_EXPORT OrvxF4VAllocatorCallBacks {
  std::uint32_t size;
  void* userData;
  void* (*Allocate)(void* user, std::uint32_t bytes);  // null on failure
  void (*Free)(void* user, void* block);

  OrvxF4VAllocatorCallBacks();
  OrvxF4VAllocatorCallBacks(const OrvxF4VAllocatorCallBacks&) = default;
  OrvxF4VAllocatorCallBacks& operator=(const OrvxF4VAllocatorCallBacks& other);
};

// A non-zero answer lets reading go on; zero stops it with 1028.
struct ORVX_F4V_EXPORT OrvxF4VWarningHandlerCallBacks {
  std::uint32_t size;
  void* userData;
  int (*HandleWarning)(void* user, std::uint32_t code);

  OrvxF4VWarningHandlerCallBacks();
  OrvxF4VWarningHandlerCallBacks(const OrvxF4VWarningHandlerCallBacks&) = default;
  OrvxF4VWarningHandlerCallBacks& operator=(const OrvxF4VWarningHandlerCallBacks& other);
};

// A block lent to a write operation. The library calls Release exactly once,
// when it no longer needs the bytes, also when the call fails; a null Release
// leaves the block with the caller.
struct ORVX_F4V_EXPORT OrvxF4VDataBuffer {
  std::uint32_t size;
  const void* data;
  void* userData;
  void (*Release)(void* user, const void* data);

  OrvxF4VDataBuffer() = default;
  OrvxF4VDataBuffer(const OrvxF4VDataBuffer&) = default;
  OrvxF4VDataBuffer& operator=(const OrvxF4VDataBuffer& other);
};

// The only output of an F4F writer: SetMoovSize once before the movie box is
// written, then every written block with its position (low 32 bits).
struct ORVX_F4V_EXPORT OrvxF4VMoovBufferCallBacks {
  std::uint32_t size;
  void* userData;
  OrvxF4VError (*SetMoovSize)(void* user, std::uint32_t bytes);
  OrvxF4VError (*Write)(void* user, std::uint32_t position, const void* data, std::uint32_t length,
                        std::uint32_t* count);

  OrvxF4VMoovBufferCallBacks() = default;
  OrvxF4VMoovBufferCallBacks(const OrvxF4VMoovBufferCallBacks&) = default;
  OrvxF4VMoovBufferCallBacks& operator=(const OrvxF4VMoovBufferCallBacks& other);
};

struct OrvxF4VDocInfo {
  std::uint32_t size;        // 48
  std::uint32_t fragmented;  // the movie box has an mvex child
  OrvxF4VDate creationDate;
  OrvxF4VDate modificationDate;
  float rate;
  float volume;
  std::uint32_t timescale;
  std::uint64_t duration;  // in the timescale
};

// Four-character codes are held as the big-endian value of their letters.
struct OrvxF4VTrackInfo {
  std::uint32_t size;  // 72
  std::uint32_t handlerType;
  std::uint32_t trackFlags;  // tkhd flags
  std::uint32_t timescale;   // media timescale
  OrvxF4VDate creationDate;
  OrvxF4VDate modificationDate;
  std::uint64_t duration;  // in the media timescale
  float width;
  float height;
  float volume;
  OrvxF4VLanguage language;
  std::uint32_t handlerNameLength;  // including the terminating NUL
  std::uint32_t trackDataFlags;     // bit 0: the sample table has an sdtp
};

struct OrvxF4VTrackEntriesInfo {
  std::uint32_t size;  // 16
  std::uint32_t sampleEntryCount;
  std::uint32_t emptyEditCount;
  std::uint32_t largestCodecHeaderLength;
};

struct OrvxF4VSampleInfo {
  std::uint32_t size;  // 32
  std::uint32_t sampleSize;
  std::uint64_t decodingTime;
  std::uint32_t timescale;
  std::uint32_t compositionOffset;
  std::uint32_t handlerType;
  // bit 0 sync sample; bits 8-15 the sdtp byte; 2 alone marks an empty edit
  std::uint32_t flags;
};

struct OrvxF4VSampleDescInfo {
  std::uint32_t size;  // 16
  std::uint32_t codecHeaderLength;
  std::uint32_t codecType;
  std::uint32_t handlerType;
};

struct OrvxF4VVideoSampleDescInfo {
  std::uint32_t size;  // 28
  std::uint32_t width;
  std::uint32_t height;
  float horizontalResolution;
  float verticalResolution;
  std::uint32_t frameCount;
  std::uint32_t depth;
};

struct OrvxF4VAudioSampleDescInfo {
  std::uint32_t size;  // 12
  float sampleRate;
  std::uint16_t channelCount;
  std::uint16_t sampleSize;  // bits
};

struct OrvxF4VRtmpSampleDescInfo {
  std::uint32_t size;  // 12
  std::uint16_t hintTrackVersion;
  std::uint16_t highestCompatibleVersion;
  std::uint32_t maxPacketSize;
};
