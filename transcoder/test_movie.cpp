/*
 * Builds one fixed movie from the files in "test" and writes it there. CreateTestSWF turns each
 * exception into false and a line on the diagnostics; BuildTestMovie does the work. The PDF pages
 * are first drawn into clips, then placed in a holder clip whose frames animate them, while the
 * sound, the code and the button go on the main frame. A clip, sound or button is filled between
 * BeginDefinition and EndDefinition, and objects of it are made afterwards.
 */
#include "test_movie.h"

#include <fstream>
#include <ostream>
#include <sstream>

#include "meetrix/client/swf_port.h"
#include "page_render.h"
#include "page_worker.h"

namespace quorvel {
namespace {

using namespace KLU_T_MT;

// Takes the size from the end position and reads that many bytes in one go; a short read raises.
// An empty file gives an empty string.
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
  // Draws page index 0, the first page. The document has to stay open until this returns.
  const RenderResult drawn =
      RenderPageToPort(frame, animation, colors, *document, 0, transparent, 0,
                       static_cast<float>(width), static_cast<float>(height), true);
  // A page cut off by the time limit would leave an incomplete clip, so the whole movie is given
  // up.
  if (drawn.timedOut) throw std::runtime_error(path + ": the page took longer than its time limit");
  clip.EndDefinition();
  return clip;
}

// Depth and position are set before Show, so the object enters the frame with both in place.
void Place(const CSWFPortObject& object, int32_t depth, float x, float y,
           const CSWFPortFrame& frame) {
  object.SetDepth(depth);
  object.Translate(x, y);
  frame.Show(object);
}

void BuildTestMovie(ConversionContext& context, const TestMovieServices& services) {
  if (!services.pdf) throw std::runtime_error("no PDF library");
  if (!services.buildColorOptions) throw std::runtime_error("no colour-conversion options");
  // Held for the whole function: colors refers into this object, and each page drawn below uses
  // it.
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

  // Pages are drawn 50 by 50 unless a width is given; only here.pdf asks for another width, 200,
  // and for transparency.
  const auto page = [&](const char* name, bool transparent = false, int32_t width = 50) {
    return RenderPageToClip(animation, pdf, std::string("test/") + name, colors, transparent, width,
                            50);
  };
  const CSWFPortMovieClip atom = page("atom.pdf");
  const CSWFPortMovieClip still = page("static.pdf");
  const CSWFPortMovieClip text = page("text.pdf");
  const CSWFPortMovieClip spin = page("spintext.pdf");

  // The holder stays open for definition until its last animation frame is added, while the sound
  // and the button are defined in between.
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

  // The object given here is made from none of the clips; the name belongs to the movie's document
  // class, and the button's name below starts with the same text.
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
  // A 50 by 50 square around the button's origin. Moved by 200, 200 it covers 175 to 225 on both
  // axes.
  button.SetHitArea(animation.Handle(), -25, -25, 25, 25);
  button.EndDefinition();
  const CSWFPortObject pressed = button.NewObject();
  // Depths count separately in each clip: the button has 6 on the main frame, where the holder
  // gets 1, and so lies above all five animated objects.
  pressed.SetDepth(6);
  pressed.Translate(200, 200);
  pressed.SetName("test.as$1:tester");
  main.Show(pressed);

  // Each change applies to the object's transformation so far.
  for (int k = 0; k < 60; ++k) {
    // 60 steps of 0.1047 radians make 6.282, almost exactly one full turn, so the rotation ends
    // where it began and the clip can repeat without a visible jump.
    oA.Rotate(0.1047f);
    if (k < 30) {
      // Growing 30 times by 1.01 gives about 1.348 and shrinking 30 times by 0.99 brings it back
      // to about 0.997, close to the starting size.
      oS.Scale(1.01f, 1.01f);
      oA.Translate(1, 1);
    } else {
      oA.Translate(-1, -1);
      oS.Scale(0.99f, 0.99f);
    }
    if (k < 15) {
      // Four phases of 15 frames: wider, taller, narrower, lower. 1.05 to the 15th is about 2.08,
      // and 0.95 to the 15th takes that back to about 0.96.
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
    // Update and not Show, since the objects already stand on the holder's first frame; each new
    // frame records only where they are now. The button is not among them.
    for (const CSWFPortObject* object : {&oA, &oS, &oT, &oP, &oH}) frame.Update(*object);
  }
  // The holder now has 61 frames, the first placement and 60 steps, about two seconds at 30 frames
  // a second.
  holder.EndDefinition();
  const CSWFPortObject held = holder.NewObject();
  held.SetDepth(1);
  main.Show(held);
  animation.NewFrame();

  WriteMovie(animation, "test/result.swf", "", false);
}

}  // namespace

bool CreateTestSWF(ConversionContext& context, const TestMovieServices& services) {
  try {
    BuildTestMovie(context, services);
    return true;
  } catch (const std::exception& error) {
    if (services.diagnostics)
      *services.diagnostics << "quorvelapp: test movie: " << error.what() << '\n';
  } catch (...) {
    // Reached by exceptions not derived from std::exception, which carry no text to print.
    if (services.diagnostics) *services.diagnostics << "quorvelapp: test movie: failed\n";
  }
  return false;
}

}  // namespace quorvel
