#include "test_movie.h"

#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "meetrix/client/swf_port.h"
#include "page_render.h"
#include "page_worker.h"

namespace quorvel {
namespace {

using namespace KLU_T_MT;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path + " for read");
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) throw std::runtime_error("cannot read " + path);
  std::string bytes(static_cast<size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) throw std::runtime_error("cannot read " + path);
  return bytes;
}

uint8_t Byte(const std::string& data, size_t at) {
  return static_cast<uint8_t>(data[at]);
}

// The length of an ID3v2 tag at the front of `data`, 0 when there is none.
size_t Id3Length(const std::string& data) {
  if (data.size() < 10 || data.compare(0, 3, "ID3") != 0) return 0;
  uint32_t size = 0;
  for (size_t i = 6; i < 10; ++i) {
    if (Byte(data, i) & 0x80) throw BadSoundData("the ID3 tag's size is damaged");
    size = (size << 7) | Byte(data, i);
  }
  // Version 4 may end the tag with a footer of ten more bytes.
  const size_t footer = Byte(data, 3) == 4 && (Byte(data, 5) & 0x10) ? 10 : 0;
  const size_t length = 10 + size_t{size} + footer;
  if (length > data.size()) throw BadSoundData("the ID3 tag is longer than the sound file");
  return length;
}

struct FrameHeader {
  uint32_t sampleRate = 0;
  uint32_t samples = 0;  // per frame
  size_t length = 0;     // bytes
  bool mono = false;
};

// An MPEG audio layer III frame header at `at`, when there is one.
std::optional<FrameHeader> ReadFrameHeader(const std::string& data, size_t at) {
  if (at + 4 > data.size()) return std::nullopt;
  const uint32_t h = (uint32_t{Byte(data, at)} << 24) | (uint32_t{Byte(data, at + 1)} << 16) |
                     (uint32_t{Byte(data, at + 2)} << 8) | Byte(data, at + 3);
  if ((h >> 21) != 0x7FF) return std::nullopt;
  const uint32_t version = (h >> 19) & 3;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
  const uint32_t layer = (h >> 17) & 3;    // 1 layer III
  const uint32_t bitrateIndex = (h >> 12) & 15;
  const uint32_t rateIndex = (h >> 10) & 3;
  if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
    return std::nullopt;
  }
  static constexpr uint32_t kMpeg1Bitrates[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                                112, 128, 160, 192, 224, 256, 320};
  static constexpr uint32_t kMpeg2Bitrates[] = {0,  8,  16, 24,  32,  40,  48, 56,
                                                64, 80, 96, 112, 128, 144, 160};
  static constexpr uint32_t kRates[] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  FrameHeader frame;
  frame.sampleRate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  frame.samples = mpeg1 ? 1152 : 576;
  const uint32_t bitrate = (mpeg1 ? kMpeg1Bitrates : kMpeg2Bitrates)[bitrateIndex] * 1000;
  frame.length = frame.samples / 8 * bitrate / frame.sampleRate + ((h >> 9) & 1);
  frame.mono = ((h >> 6) & 3) == 3;
  return frame;
}

// A clip holding the first page of a document, drawn into width x height.
CSWFPortMovieClip RenderPageToClip(const CSWFPortAnimation& animation, PdfEngine& pdf,
                                   const std::string& path, const CVRXDictionary& colors,
                                   bool transparent, int32_t width, int32_t height) {
  const CSWFPortMovieClip clip = animation.NewMovieClip();
  clip.BeginDefinition();
  const CSWFPortFrame frame = clip.NewFrame();
  bool needsPassword = false;
  std::unique_ptr<PdfDocument> document;
  try {
    document = pdf.Open(path, "", needsPassword);
  } catch (const PdfError& error) {
    throw std::runtime_error(path + ": " + error.what());
  }
  const RenderResult drawn =
      RenderPageToPort(frame, animation, colors, *document, 0, transparent, 0,
                       static_cast<float>(width), static_cast<float>(height), true);
  if (drawn.timedOut) throw std::runtime_error(path + ": the page took longer than its time limit");
  clip.EndDefinition();
  return clip;
}

void Place(const CSWFPortObject& object, int32_t depth, float x, float y,
           const CSWFPortFrame& frame) {
  object.SetDepth(depth);
  object.Translate(x, y);
  frame.Show(object);
}

void BuildTestMovie(ConversionContext& context, const TestMovieServices& services) {
  if (!services.pdf) throw std::runtime_error("no PDF library");
  if (!services.buildColorOptions) throw std::runtime_error("no colour-conversion options");
  const std::shared_ptr<const ColorOptions> options =
      services.buildColorOptions(FindColorProfiles(context));
  const CVRXDictionary& colors = options->Dictionary();
  PdfEngine& pdf = *services.pdf;

  CSWFPortAnimation animation;
  animation.SetBackgroundColor(1.0f, 1.0f, 1.0f);
  animation.SetCubicCurveTolerance(10.0);
  animation.SetFrameRate(30.0f);
  animation.SetFrameDimensions(400, 500);
  animation.SetSwfVersion(9);
  animation.EnableAS3Support();

  const auto page = [&](const char* name, bool transparent = false, int32_t width = 50) {
    return RenderPageToClip(animation, pdf, std::string("test/") + name, colors, transparent, width,
                            50);
  };
  const CSWFPortMovieClip atom = page("atom.pdf");
  const CSWFPortMovieClip still = page("static.pdf");
  const CSWFPortMovieClip text = page("text.pdf");
  const CSWFPortMovieClip spin = page("spintext.pdf");

  const CSWFPortMovieClip holder = animation.NewMovieClip();
  holder.BeginDefinition();
  const CSWFPortFrame first = holder.NewFrame();

  const CSWFPortFrame main = animation.NewFrame();
  const CSWFPortEventSound sound = animation.NewEventSound();
  const EventSoundData mp3 = ReadEventSound(ReadWhole("test/p.mp3"));
  sound.BeginDefinition();
  sound.SetSoundData(mp3.data);
  sound.SetSampleCount(static_cast<int32_t>(mp3.samples));
  sound.SetSoundFormat(2);  // MP3
  sound.SetSoundRate(mp3.rate);
  sound.SetSoundSize(1);
  sound.SetSoundType(mp3.type);
  sound.EndDefinition();
  main.StartSound(sound.NewSoundObject());

  main.AddSymbol(CSWFPortObject(), "test.as$1");
  main.AddABC(ReadWhole("test/abc.abc"));

  const CSWFPortObject oA = atom.NewObject();
  Place(oA, 1, 25, 25, first);
  const CSWFPortObject oS = still.NewObject();
  Place(oS, 2, 50, 200, first);
  const CSWFPortObject oT = text.NewObject();
  Place(oT, 3, 200, 50, first);
  const CSWFPortObject oP = spin.NewObject();
  Place(oP, 4, 100, 50, first);
  const CSWFPortObject oH = page("here.pdf", true, 200).NewObject();
  Place(oH, 5, 200, 200, first);

  const CSWFPortButton button = animation.NewButton();
  button.BeginDefinition();
  button.SetUpMovie(page("button.pdf"));
  button.SetDownMovie(page("buttonclick.pdf"));
  button.SetOverMovie(page("buttonhover.pdf"));
  button.SetHitArea(animation.Handle(), -25, -25, 25, 25);
  button.EndDefinition();
  const CSWFPortObject pressed = button.NewObject();
  pressed.SetDepth(6);
  pressed.Translate(200, 200);
  pressed.SetName("test.as$1:tester");
  main.Show(pressed);

  // Each change applies to the object's transformation so far.
  for (int k = 0; k < 60; ++k) {
    oA.Rotate(0.1047f);
    if (k < 30) {
      oS.Scale(1.01f, 1.01f);
      oA.Translate(1, 1);
    } else {
      oA.Translate(-1, -1);
      oS.Scale(0.99f, 0.99f);
    }
    if (k < 15) {
      oT.Scale(1.05f, 1);
    } else if (k < 30) {
      oT.Scale(1, 1.05f);
    } else if (k < 45) {
      oT.Scale(0.95f, 1);
    } else {
      oT.Scale(1, 0.95f);
    }
    oP.Rotate(0.1047f);
    oH.Rotate(0.1047f);
    const CSWFPortFrame frame = holder.NewFrame();
    for (const CSWFPortObject* object : {&oA, &oS, &oT, &oP, &oH}) frame.Update(*object);
  }
  holder.EndDefinition();
  const CSWFPortObject held = holder.NewObject();
  held.SetDepth(1);
  main.Show(held);
  animation.NewFrame();

  WriteMovie(animation, "test/result.swf", "", false);
}

}  // namespace

EventSoundData ReadEventSound(const std::string& file) {
  const size_t tag = Id3Length(file);
  EventSoundData sound;
  // The movie's sound data starts with its seek samples.
  sound.data.assign(2, '\0');
  sound.data.append(file, tag);
  size_t at = tag;
  std::optional<FrameHeader> first;
  while (const std::optional<FrameHeader> frame = ReadFrameHeader(file, at)) {
    if (!first) first = frame;
    sound.samples += frame->samples;
    at += frame->length;
    if (at > file.size()) break;
  }
  if (!first) throw BadSoundData("the sound file holds no MP3 frame where its data begins");
  switch (first->sampleRate) {
    case 11025:
    case 12000:
    case 8000:
      sound.rate = 1;
      break;
    case 22050:
    case 24000:
    case 16000:
      sound.rate = 2;
      break;
    default:
      sound.rate = 3;
  }
  sound.type = first->mono ? 0 : 1;
  return sound;
}

bool CreateTestSWF(ConversionContext& context, const TestMovieServices& services) {
  try {
    BuildTestMovie(context, services);
    return true;
  } catch (const std::exception& error) {
    if (services.diagnostics)
      *services.diagnostics << "quorvelapp: test movie: " << error.what() << '\n';
  } catch (...) {
    if (services.diagnostics) *services.diagnostics << "quorvelapp: test movie: failed\n";
  }
  return false;
}

}  // namespace quorvel
