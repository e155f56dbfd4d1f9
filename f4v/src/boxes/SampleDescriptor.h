/*
 * Carries a sample description as a common info struct, a track ID, an index and an owned codec
 * header, with subclasses that add one struct for video, audio or RTMP. The static factories
 * return every kind through a base pointer, and code that needs the extra struct must first get
 * back to the subclass. The header bytes and their length in the info are changed together by
 * SetCodecHeader.
 */
#pragma once
// One sample description in public form: what the flat interface copies out
// of a sample entry, and what the writer builds a new entry from.

#include <cstdint>
#include <memory>
#include <vector>

#include "orvx/f4v/OrvxF4V.h"

namespace orvx::f4v::impl {

class SampleDescriptor {
 public:
  SampleDescriptor() { m_info = {16, 0, 0, 0}; }
  // Virtual because the factories hand out subclasses as unique_ptr to this base, which deletes
  // through the base type.
  virtual ~SampleDescriptor() = default;
  // Copying through a base reference copies the base part only; the video, audio or RTMP struct is
  // left behind.
  SampleDescriptor(const SampleDescriptor&) = default;
  SampleDescriptor& operator=(const SampleDescriptor&) = default;

  // A null header, or one that cannot be copied, leaves a length of 0.
  static std::unique_ptr<SampleDescriptor> Create(const OrvxF4VSampleDescInfo& info,
                                                  const void* codec_header);
  // The object made is a VideoSampleDescriptor; the audio and RTMP factories likewise make their
  // own subclass.
  static std::unique_ptr<SampleDescriptor> CreateVideo(const OrvxF4VSampleDescInfo& info,
                                                       const void* codec_header,
                                                       const OrvxF4VVideoSampleDescInfo& video);
  static std::unique_ptr<SampleDescriptor> CreateAudio(const OrvxF4VSampleDescInfo& info,
                                                       const void* codec_header,
                                                       const OrvxF4VAudioSampleDescInfo& audio);
  static std::unique_ptr<SampleDescriptor> CreateRtmp(const OrvxF4VSampleDescInfo& info,
                                                      const void* codec_header,
                                                      const OrvxF4VRtmpSampleDescInfo& rtmp);

  // Gives write access to the whole struct, so setting codecHeaderLength here bypasses the link to
  // the held bytes that SetCodecHeader keeps.
  OrvxF4VSampleDescInfo& Info() { return m_info; }
  const OrvxF4VSampleDescInfo& Info() const { return m_info; }
  std::uint32_t TrackId() const { return m_track_id; }
  void SetTrackId(std::uint32_t id) { m_track_id = id; }
  std::uint32_t Index() const { return m_index; }
  void SetIndex(std::uint32_t index) { m_index = index; }
  const std::vector<std::uint8_t>& CodecHeader() const { return m_codec_header; }
  // Keeps the codec-header length in the info equal to the bytes held.
  void SetCodecHeader(std::vector<std::uint8_t> bytes);

 private:
  OrvxF4VSampleDescInfo m_info;
  // The factories leave this and the index at 0; they are filled in through the setters.
  std::uint32_t m_track_id = 0;
  std::uint32_t m_index = 0;
  std::vector<std::uint8_t> m_codec_header;
};

class VideoSampleDescriptor : public SampleDescriptor {
 public:
  // These defaults last only until a whole struct is assigned through Video(), as CreateVideo
  // does.
  VideoSampleDescriptor() { m_video = {28, 0, 0, 0, 0, 0, 0}; }
  OrvxF4VVideoSampleDescInfo& Video() { return m_video; }
  const OrvxF4VVideoSampleDescInfo& Video() const { return m_video; }

 private:
  OrvxF4VVideoSampleDescInfo m_video;
};

class AudioSampleDescriptor : public SampleDescriptor {
 public:
  AudioSampleDescriptor() { m_audio = {12, 0, 0, 0}; }
  OrvxF4VAudioSampleDescInfo& Audio() { return m_audio; }
  const OrvxF4VAudioSampleDescInfo& Audio() const { return m_audio; }

 private:
  OrvxF4VAudioSampleDescInfo m_audio;
};

class RtmpSampleDescriptor : public SampleDescriptor {
 public:
  RtmpSampleDescriptor() { m_rtmp = {12, 0, 0, 0}; }
  OrvxF4VRtmpSampleDescInfo& Rtmp() { return m_rtmp; }
  const OrvxF4VRtmpSampleDescInfo& Rtmp() const { return m_rtmp; }

 private:
  OrvxF4VRtmpSampleDescInfo m_rtmp;
};

}  // namespace orvx::f4v::impl
