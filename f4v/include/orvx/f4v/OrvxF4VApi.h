#pragma once
// The exported functions of orvx_F4V. Every function answers an OrvxF4VError
// (0 for success) and never lets an exception out; out-pointers are written
// only on success. Handles are opaque; each kind has its own release call,
// which accepts null. Tracks, samples, descriptors and iterators point into
// their reader and must not be used once it is closed.

#include <cstdint>

#include "orvx/f4v/OrvxF4V.h"

struct OrvxF4FQueryServicer;
struct OrvxF4FFragment;

// Records of the F4F writer. Only `format` of the hint-track record is read,
// and it must be 2.
struct OrvxF4FHintTrackRecord {
  std::uint32_t size;  // 8
  std::uint32_t format;
};
// Where the media sample lies inside a hint sample's bytes.
struct OrvxF4FPayloadInfo {
  std::uint32_t size;  // 12
  std::uint32_t offset;
  std::uint32_t length;
};
// Filled by the end of a fragment; `size` and `reserved` are not written.
struct OrvxF4FFragmentInfo {
  std::uint32_t size;  // 24
  std::uint32_t sequenceNumber;
  std::uint32_t hasSamples;  // 1 when the fragment holds a moof and an mdat
  std::uint32_t reserved;
  std::uint64_t movieDuration;  // movie timescale, after this fragment
};
// A track's last sample entry of an ended fragment: the caller writes
// `lastDuration` as a u32 big-endian at `entryPosition` of the file once a
// later entry for the same position says so.
struct OrvxF4FFragmentIndexEntry {
  std::uint32_t size;  // 32
  std::uint32_t fragmentNumber;
  std::uint32_t trackId;
  std::uint32_t sampleCount;
  std::uint32_t lastDuration;
  std::uint32_t reserved;
  std::uint64_t entryPosition;
};
struct OrvxF4VReader;
struct OrvxF4VTrack;
struct OrvxF4VTrackIterator;
struct OrvxF4VSample;
struct OrvxF4VSampleIterator;
struct OrvxF4VSampleDescriptor;
struct OrvxF4VSampleDescriptorIterator;
struct OrvxF4VWriter;
struct OrvxF4FWriter;

namespace orvx::f4v::impl {
class Allocator;
class IStream;
class IOStream;
}  // namespace orvx::f4v::impl

// Allocator and stream handles: nothing is created or released; every call
// that needs a stream or an allocator takes the callback records.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VCreateAllocator(void* user,
                                                    const OrvxF4VAllocatorCallBacks* callbacks,
                                                    orvx::f4v::impl::Allocator** allocator);
ORVX_F4V_EXPORT void OrvxF4VReleaseAllocator(orvx::f4v::impl::Allocator* allocator);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VCreateIStream(void* user,
                                                  const OrvxF4VIStreamCallBacks* callbacks,
                                                  const OrvxF4VAllocatorCallBacks* allocator,
                                                  orvx::f4v::impl::IStream** stream);
ORVX_F4V_EXPORT void OrvxF4VReleaseIStream(orvx::f4v::impl::IStream* stream);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VCreateIOStream(void* user,
                                                   const OrvxF4VIOStreamCallBacks* callbacks,
                                                   const OrvxF4VAllocatorCallBacks* allocator,
                                                   orvx::f4v::impl::IOStream** stream);
ORVX_F4V_EXPORT void OrvxF4VReleaseIOStream(orvx::f4v::impl::IOStream* stream);

extern "C" {

// The library's build tag; a constant the caller must not free.
ORVX_F4V_EXPORT const char* OrvxF4VGetLibraryVersion();

// Opening and closing.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VDocIsF4V(const OrvxF4VIStreamCallBacks* stream,
                                             const OrvxF4VAllocatorCallBacks* allocator,
                                             int* is_f4v);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VDocOpenForRead(const OrvxF4VIStreamCallBacks* stream,
                                                   const OrvxF4VWarningHandlerCallBacks* warnings,
                                                   const OrvxF4VAllocatorCallBacks* allocator,
                                                   OrvxF4VReader** reader);
ORVX_F4V_EXPORT void OrvxF4VCloseReader(OrvxF4VReader* reader);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VReaderGetDocInfo(OrvxF4VReader* reader, OrvxF4VDocInfo* info);

// Tracks.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VReaderGetTracks(OrvxF4VReader* reader,
                                                    OrvxF4VTrackIterator** tracks);
// A null list gives every track; a list with count 0 gives none.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VReaderGetTracksByMediaTypes(OrvxF4VReader* reader,
                                                                const std::uint32_t* types,
                                                                std::uint32_t count,
                                                                OrvxF4VTrackIterator** tracks);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VTrackIteratorHasMoreEntries(OrvxF4VTrackIterator* tracks,
                                                                int* more);
// Past the end the track stored is null.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VTrackIteratorGetNextEntry(OrvxF4VTrackIterator* tracks,
                                                              OrvxF4VTrack** track);
ORVX_F4V_EXPORT void OrvxF4VReleaseTrackIterator(OrvxF4VTrackIterator* tracks);
// Does nothing: the reader owns its tracks.
ORVX_F4V_EXPORT void OrvxF4VReleaseTrack(OrvxF4VTrack* track);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VTrackGetInfo(OrvxF4VTrack* track, OrvxF4VTrackInfo* info);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VTrackGetEntriesInfo(OrvxF4VTrack* track,
                                                        OrvxF4VTrackEntriesInfo* info);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VTrackGetSampleCount(OrvxF4VTrack* track, std::uint32_t* count);
// Copies handlerNameLength bytes of OrvxF4VTrackInfo, the NUL included.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VReaderCopyHandlerName(OrvxF4VTrack* track, char* destination);
// 7 when the track has no sample descriptions.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VTrackGetSampleDescriptors(
    OrvxF4VTrack* track, OrvxF4VSampleDescriptorIterator** descriptors);

// Sample descriptors. The typed getters answer 20 for a descriptor of
// another kind.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VSampleDescriptorIteratorHasMoreEntries(
    OrvxF4VSampleDescriptorIterator* descriptors, int* more);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VSampleDescriptorIteratorGetNextEntry(
    OrvxF4VSampleDescriptorIterator* descriptors, OrvxF4VSampleDescriptor** descriptor);
ORVX_F4V_EXPORT void OrvxF4VReleaseSampleDescriptorIterator(
    OrvxF4VSampleDescriptorIterator* descriptors);
// Does nothing: descriptors belong to their sample entries.
ORVX_F4V_EXPORT void OrvxF4VReleaseSampleDescriptor(OrvxF4VSampleDescriptor* descriptor);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VSampleDescriptorGetInfo(OrvxF4VSampleDescriptor* descriptor,
                                                            OrvxF4VSampleDescInfo* info);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VSampleDescriptorGetVideoInfo(
    OrvxF4VSampleDescriptor* descriptor, OrvxF4VVideoSampleDescInfo* info);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VSampleDescriptorGetAudioInfo(
    OrvxF4VSampleDescriptor* descriptor, OrvxF4VAudioSampleDescInfo* info);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VSampleDescriptorGetRtmpInfo(OrvxF4VSampleDescriptor* descriptor,
                                                                OrvxF4VRtmpSampleDescInfo* info);
// Copies codecHeaderLength bytes of OrvxF4VSampleDescInfo.
ORVX_F4V_EXPORT OrvxF4VError
OrvxF4VSampleDescriptorCopyCodecHeaderData(OrvxF4VSampleDescriptor* descriptor, void* destination);

// Samples. A window is [start, end), each bound a time in a timescale.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VReaderGetSamples(
    OrvxF4VReader* reader, std::uint32_t start_timescale, std::uint64_t start_time,
    std::uint32_t end_timescale, std::uint64_t end_time, OrvxF4VSampleIterator** samples);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VReaderGetSamplesByMediaTypes(
    OrvxF4VReader* reader, std::uint32_t start_timescale, std::uint64_t start_time,
    std::uint32_t end_timescale, std::uint64_t end_time, const std::uint32_t* types,
    std::uint32_t count, OrvxF4VSampleIterator** samples);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VReaderGetSamplesByTracks(
    OrvxF4VReader* reader, std::uint32_t start_timescale, std::uint64_t start_time,
    std::uint32_t end_timescale, std::uint64_t end_time, OrvxF4VTrack* const* tracks,
    std::uint32_t count, OrvxF4VSampleIterator** samples);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VReaderGetAllSamples(OrvxF4VReader* reader,
                                                        OrvxF4VSampleIterator** samples);
ORVX_F4V_EXPORT OrvxF4VError
OrvxF4VReaderGetAllSamplesByMediaTypes(OrvxF4VReader* reader, const std::uint32_t* types,
                                       std::uint32_t count, OrvxF4VSampleIterator** samples);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VReaderGetAllSamplesByTracks(OrvxF4VReader* reader,
                                                                OrvxF4VTrack* const* tracks,
                                                                std::uint32_t count,
                                                                OrvxF4VSampleIterator** samples);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VSampleIteratorHasMoreEntries(OrvxF4VSampleIterator* samples,
                                                                 int* more);
// Ask HasMoreEntries first; past the end the sample stored is null.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VSampleIteratorGetNextEntry(OrvxF4VSampleIterator* samples,
                                                               OrvxF4VSample** sample);
ORVX_F4V_EXPORT void OrvxF4VReleaseSampleIterator(OrvxF4VSampleIterator* samples);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VSampleGetInfo(OrvxF4VSample* sample, OrvxF4VSampleInfo* info);
// Null for an empty-edit marker and for a sample whose description is missing.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VSampleGetSampleDescriptor(OrvxF4VSample* sample,
                                                              OrvxF4VSampleDescriptor** descriptor);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VSampleGetTrack(OrvxF4VSample* sample, OrvxF4VTrack** track);
// Copies sampleSize bytes of OrvxF4VSampleInfo; 1030 when the file ends first.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VSampleCopyData(OrvxF4VSample* sample, void* destination);
ORVX_F4V_EXPORT void OrvxF4VReleaseSample(OrvxF4VSample* sample);

// F4F fragments: "afra", an optional "abst", "moof" and "mdat". The copy
// calls write as many bytes as the matching length call answers.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FFragmentGetLength(OrvxF4FFragment* fragment,
                                                      std::uint32_t* length);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FFragmentCopyFragment(OrvxF4FFragment* fragment,
                                                         void* destination);
// 0 and nothing copied without an "abst".
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FFragmentGetAbstLength(OrvxF4FFragment* fragment,
                                                          std::uint32_t* length);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FFragmentCopyAbst(OrvxF4FFragment* fragment, void* destination);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FFragmentGetMdatLength(OrvxF4FFragment* fragment,
                                                          std::uint32_t* length);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FFragmentCopyMdat(OrvxF4FFragment* fragment, void* destination);
// Sets every track fragment's base data offset to where the fragment's
// "mdat" starts when the fragment is stored at `base`.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FFragmentSetBaseOffset(OrvxF4FFragment* fragment,
                                                          std::uint64_t base);
// Parse one fragment; boxes before its "afra" are skipped. A null allocator
// record means the heap. The fragment keeps no reference to the source.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VConstructFragmentFromBuffer(
    OrvxF4FFragment** fragment, const void* data, std::uint32_t length,
    const OrvxF4VAllocatorCallBacks* allocator);
// Reads from the stream's current position; Open and Close are not called.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VConstructFragmentFromStream(
    OrvxF4FFragment** fragment, const OrvxF4VIStreamCallBacks* stream,
    const OrvxF4VAllocatorCallBacks* allocator);
ORVX_F4V_EXPORT void OrvxF4FReleaseFragment(OrvxF4FFragment* fragment);

// The fragment query servicer: fragment f of segment s of a fragments
// stream, located through an "afra" index stream (may be null) or by
// walking the fragments stream. Both streams stay open until it is closed.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FQueryServicerCreate(const OrvxF4VIStreamCallBacks* fragments,
                                                        const OrvxF4VIStreamCallBacks* index,
                                                        const OrvxF4VAllocatorCallBacks* allocator,
                                                        OrvxF4FQueryServicer** servicer);
// Stores the fragment's length and a block with its bytes, or 0 and null
// when the index lists no such fragment. The block is the caller's: free it
// with the allocator record's Free, or with free() when it has no Allocate.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FQueryServicerGetFragment(OrvxF4FQueryServicer* servicer,
                                                             std::uint32_t fragment,
                                                             std::uint32_t segment,
                                                             std::uint32_t* length, void** buffer);
ORVX_F4V_EXPORT void OrvxF4FCloseQueryServicer(OrvxF4FQueryServicer* servicer);

// The F4F writer. Its only output is the movie buffer: SetMoovSize once,
// then every write of the movie box with its position; fragments come back
// as objects. Calls on a writer that is closed or failed answer 20. A null
// allocator record is refused (20).
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FDocCreateNewUsingMoovBuffer(
    const OrvxF4VMoovBufferCallBacks* moov, const OrvxF4VDocInfo* info,
    const OrvxF4VAllocatorCallBacks* allocator, OrvxF4FWriter** writer);
// The same object as a writer handle, for the OrvxF4VWriter calls.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FWriterGetF4VWriterRef(OrvxF4FWriter* writer,
                                                          OrvxF4VWriter** f4v_writer);
// The one RTMP hint track, referencing `tracks`; its track flags must be 0.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FWriterAddHintTrack(
    OrvxF4FWriter* writer, const OrvxF4FHintTrackRecord* record, const OrvxF4VTrackInfo* info,
    const OrvxF4VTrackEntriesInfo* entries, std::uint32_t sample_capacity, const char* handler_name,
    OrvxF4VTrack* const* tracks, std::uint32_t track_count, OrvxF4VTrack** track);
// A hint sample (the packet's bytes) that carries a media sample at
// `payload`; with `index` non-zero the fragment's afra lists the packet.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FWriterAddHintSample(
    OrvxF4FWriter* writer, OrvxF4VTrack* hint_track, OrvxF4VTrack* media_track,
    const OrvxF4VDataBuffer* data, const OrvxF4VSampleInfo* info, const OrvxF4FPayloadInfo* payload,
    std::uint32_t index);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FWriterAddSampleWithAfra(OrvxF4FWriter* writer,
                                                            OrvxF4VTrack* track,
                                                            const OrvxF4VDataBuffer* data,
                                                            const OrvxF4VSampleInfo* info,
                                                            std::uint32_t index);
// The body of this fragment's "abst" box; the box owns the block.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FWriterAddABST(OrvxF4FWriter* writer,
                                                  const OrvxF4VDataBuffer* body,
                                                  std::uint32_t length);
// Ends the fragment to be stored at `base_offset`. `entries` is the writer's
// fragment index, valid until the next call on the writer (null when empty).
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FWriterEndF4FFragment(
    OrvxF4FWriter* writer, std::uint32_t sequence, std::uint64_t base_offset,
    OrvxF4FFragmentInfo* info, const OrvxF4FFragmentIndexEntry** entries,
    std::uint32_t* entry_count, OrvxF4FFragment** fragment);

// XMP metadata.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VReaderGetXMPDataLength(OrvxF4VReader* reader,
                                                           std::uint32_t* length);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VReaderCopyXMPData(OrvxF4VReader* reader, void* destination);

// Writing. No export makes a plain writer: OrvxF4FWriterGetF4VWriterRef turns
// an F4F writer into a writer handle for these calls. Every call but close
// and destroy answers 48 once the writer is closed or has failed; a data
// buffer handed in is released exactly once, also when the call fails.
// Tracks and descriptors belong to the writer.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VWriterAddTrack(OrvxF4VWriter* writer,
                                                   const OrvxF4VTrackInfo* info,
                                                   const OrvxF4VTrackEntriesInfo* entries,
                                                   std::uint32_t sample_capacity,
                                                   const char* handler_name, OrvxF4VTrack** track);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VWriterAddSampleDescriptor(OrvxF4VWriter* writer,
                                                              OrvxF4VTrack* track,
                                                              const OrvxF4VSampleDescInfo* info,
                                                              const OrvxF4VDataBuffer* codec_header,
                                                              OrvxF4VSampleDescriptor** descriptor);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VWriterAddVideoSampleDescriptor(
    OrvxF4VWriter* writer, OrvxF4VTrack* track, const OrvxF4VSampleDescInfo* info,
    const OrvxF4VVideoSampleDescInfo* video, const OrvxF4VDataBuffer* codec_header,
    OrvxF4VSampleDescriptor** descriptor);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VWriterAddAudioSampleDescriptor(
    OrvxF4VWriter* writer, OrvxF4VTrack* track, const OrvxF4VSampleDescInfo* info,
    const OrvxF4VAudioSampleDescInfo* audio, const OrvxF4VDataBuffer* codec_header,
    OrvxF4VSampleDescriptor** descriptor);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VWriterAddRtmpSampleDescriptor(
    OrvxF4VWriter* writer, OrvxF4VTrack* track, const OrvxF4VSampleDescInfo* info,
    const OrvxF4VRtmpSampleDescInfo* rtmp, const OrvxF4VDataBuffer* codec_header,
    OrvxF4VSampleDescriptor** descriptor);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VWriterSetSampleDescriptor(OrvxF4VWriter* writer,
                                                              OrvxF4VTrack* track,
                                                              OrvxF4VSampleDescriptor* descriptor);
// Size 0 with flags 2 marks an empty edit; any other empty sample answers 11.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VWriterAddSample(OrvxF4VWriter* writer, OrvxF4VTrack* track,
                                                    const OrvxF4VDataBuffer* data,
                                                    const OrvxF4VSampleInfo* info);
// Version 0, or 1 for any other value; the box is written after the movie box.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VWriterAddFullBox(OrvxF4VWriter* writer, std::uint32_t type,
                                                     std::uint32_t version, std::uint32_t flags,
                                                     const OrvxF4VDataBuffer* body,
                                                     std::uint32_t length);
// At most 64 MiB (1286); written in a uuid box right after the movie box.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VWriterSetXMP(OrvxF4VWriter* writer,
                                                 const OrvxF4VDataBuffer* xmp,
                                                 std::uint32_t length);
// A writer cannot list its tracks: 2049.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VWriterGetTracks(OrvxF4VWriter* writer,
                                                    OrvxF4VTrackIterator** tracks);
// The creating record's fields; the duration reads 0.
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VWriterGetDocInfo(OrvxF4VWriter* writer, OrvxF4VDocInfo* info);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4VCloseWriter(OrvxF4VWriter* writer);
ORVX_F4V_EXPORT void OrvxF4VDestroyWriter(OrvxF4VWriter* writer);
ORVX_F4V_EXPORT OrvxF4VError OrvxF4FCloseWriter(OrvxF4FWriter* writer);
ORVX_F4V_EXPORT void OrvxF4FDestroyWriter(OrvxF4FWriter* writer);

}  // extern "C"
