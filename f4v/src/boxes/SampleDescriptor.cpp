/*
 * Builds descriptors from the caller's plain structs. Each factory goes through Fill, which makes
 * the wanted class, copies the common info and takes its own copy of the codec header; the factory
 * then adds the media-specific struct. The result owns its bytes, so the caller's buffer is not
 * needed afterwards.
 */
#include "boxes/SampleDescriptor.h"

#include <new>

namespace orvx::f4v::impl {
namespace {

template <class T>
std::unique_ptr<T> Fill(const OrvxF4VSampleDescInfo& info, const void* codec_header) {
  auto d = std::make_unique<T>();
  d->Info() = info;
  // The copied info may claim a length for bytes that are not held yet. It is zeroed first, and
  // only SetCodecHeader sets it again: a claimed 40 with a null pointer ends as 0, with 40
  // readable bytes as 40.
  d->Info().codecHeaderLength = 0;
  if (codec_header != nullptr && info.codecHeaderLength > 0) {
    try {
      const auto* p = static_cast<const std::uint8_t*>(codec_header);
      d->SetCodecHeader(std::vector<std::uint8_t>(p, p + info.codecHeaderLength));
    } catch (const std::bad_alloc&) {
      // A header that cannot be copied leaves the descriptor without one.
    }
  }
  return d;
}

}  // namespace

void SampleDescriptor::SetCodecHeader(std::vector<std::uint8_t> bytes) {
  m_codec_header = std::move(bytes);
  // Read after the move, so it counts the bytes now held.
  m_info.codecHeaderLength = static_cast<std::uint32_t>(m_codec_header.size());
}

std::unique_ptr<SampleDescriptor> SampleDescriptor::Create(const OrvxF4VSampleDescInfo& info,
                                                           const void* codec_header) {
  return Fill<SampleDescriptor>(info, codec_header);
}

std::unique_ptr<SampleDescriptor> SampleDescriptor::CreateVideo(
    const OrvxF4VSampleDescInfo& info, const void* codec_header,
    const OrvxF4VVideoSampleDescInfo& video) {
  auto d = Fill<VideoSampleDescriptor>(info, codec_header);
  d->Video() = video;
  return d;
}

std::unique_ptr<SampleDescriptor> SampleDescriptor::CreateAudio(
    const OrvxF4VSampleDescInfo& info, const void* codec_header,
    const OrvxF4VAudioSampleDescInfo& audio) {
  auto d = Fill<AudioSampleDescriptor>(info, codec_header);
  d->Audio() = audio;
  return d;
}

std::unique_ptr<SampleDescriptor> SampleDescriptor::CreateRtmp(
    const OrvxF4VSampleDescInfo& info, const void* codec_header,
    const OrvxF4VRtmpSampleDescInfo& rtmp) {
  auto d = Fill<RtmpSampleDescriptor>(info, codec_header);
  d->Rtmp() = rtmp;
  return d;
}

}  // namespace orvx::f4v::impl
