// The page road against a SWF back end and colour pipeline of the tests' own
// (registered through the base library like the real ones) over the real
// colour engine and graphics library: which calls a page makes in which
// order, and what reaches the output folder.

#include "page_worker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_backend.h"
#include "fakes.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/client/flatten.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"
#include "page_code.h"
#include "page_render.h"
#include "pdf/color_pipeline.h"
#include "pdf/libraries.h"
#include "run_state.h"

namespace quorvel {
namespace {

using Calls = std::vector<std::string>;
using testing::Fixed;
using testing::ReadFile;
using testing::TempDir;

// What the fake document reports for one page. The default is an upright, opaque page of 612 by
// 792 in 16.16 units. A late page is drawn but reported as out of time; a page with libraryError
// throws instead of drawing.
struct Page {
  FixedRect box{0, 0, 612 << 16, 792 << 16};
  int32_t rotation = 0;
  bool transparent = false;
  bool canKeep = true;
  int32_t family = -1;
  bool late = false;
  bool libraryError = false;
};

// A document whose pages draw by recording into the back end's call list.
class FakeDocument : public PdfDocument {
 public:
  std::map<int32_t, Page> pages;

  uint32_t PageCount() override { return static_cast<uint32_t>(pages.size()); }
  FixedRect CropBox(int32_t index) override { return pages.at(index).box; }
  int32_t Rotation(int32_t index) override { return pages.at(index).rotation; }
  std::string PageLabel(int32_t) override { return {}; }
  bool HasForms() override { return false; }
  bool IsCollection() override { return false; }
  bool HasTransparency(int32_t index) override { return pages.at(index).transparent; }
  bool CanKeepTransparency(int32_t index) override { return pages.at(index).canKeep; }
  int32_t GroupColorFamily(int32_t index) override { return pages.at(index).family; }
  bool DrawPage(int32_t seconds, int32_t index, KLUContainer port) override {
    // Thrown before the note, so a page that fails this way leaves no draw entry in the call list.
    if (pages.at(index).libraryError) throw PdfError("PDF library error 17");
    swf_fake::Backend::Current()->Note("draw " + std::to_string(index) + " " +
                                       swf_fake::Backend::LabelOf(port) + " in " +
                                       std::to_string(seconds) + "s");
    // The draw is noted for a late page as well; the false result alone tells the caller that time
    // ran out.
    return !pages.at(index).late;
  }
};

// Fills the engine argument that MySWFThread asks for. The tests hand their document straight to
// ProcessPages, so nothing has to be opened here.
class NoPdf : public PdfEngine {
 public:
  bool InitThread(const std::optional<std::string>&, KLULookupProc) override { return true; }
  void EndThread() override {}
  std::unique_ptr<PdfDocument> Open(const std::string&, const std::string&, bool&) override {
    return nullptr;
  }
};

class PageRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the client supplies the lookup that both engines and the back end start
    // from, and the colour options are built once those are running. TearDown goes through the
    // same steps backwards.
    lookup = KLU_T_MT::KLUStartClient(nullptr, nullptr, nullptr);
    ASSERT_NE(lookup, nullptr);
    ASSERT_EQ(ZUOStart(lookup, 0), 1);
    ASSERT_EQ(VRXStart(lookup, 0x41E14, 0, 0), 1);
    backend = std::make_unique<swf_fake::Backend>(lookup, true);
    // MEETRIX_BIN must be set, since a std::string cannot be built from the null that getenv
    // returns otherwise. The colour profiles are found below that folder.
    const std::string base = std::string(std::getenv("MEETRIX_BIN")) + "/CommonFiles";
    colors = std::make_shared<const ColorOptions>(
        BuildColorOptions(base + kProfilePaths[2], base + kProfilePaths[3]));
    // The page results are reached through a global accessor and not through the fixture, so they
    // are reset here to keep one test's pages out of the next.
    PageRun().Reset(-1, 10);
    document.pages[0] = Page{};
  }
  void TearDown() override {
    // The colour options and the back end go first, while the engines and the client they were
    // created with are still running.
    colors.reset();
    backend.reset();
    VRXStop();
    ZUOStop();
    KLU_T_MT::KLUStopClient();
  }

  // The calls from the first that starts with `first` on.
  Calls From(const std::string& first) const {
    const Calls& all = backend->calls;
    for (size_t i = 0; i < all.size(); ++i) {
      // Compares just the beginning, so callers can leave out the arguments. If nothing matches,
      // the empty result makes the comparison in the test fail with a readable difference.
      if (all[i].compare(0, first.size(), first) == 0) return Calls(all.begin() + i, all.end());
    }
    return {};
  }
  // The calls on one object ("port#4.").
  Calls On(const std::string& label) const { return backend->CallsStartingWith(label + "."); }

  // Draws page 0 with a limit of 5 seconds into a new animation and frame. Objects are numbered in
  // the order they are made, so these two become animation#1 and frame#2, and the page's port
  // normally becomes port#4. A change in creation order shifts the labels that the tests expect.
  RenderResult Render(bool keep = false, bool centre = false) {
    const KLU_T_MT::CSWFPortAnimation animation;
    const KLU_T_MT::CSWFPortFrame frame = animation.NewFrame();
    return RenderPageToPort(frame, animation, colors->Dictionary(), document, 0, keep, 5, 0, 0,
                            centre);
  }

  // Runs the page loop over the pages given, on this thread.
  void RunPages(WorkerSettings settings, std::vector<int32_t> indices) {
    // The settings are a copy, so a test's own value keeps its empty paths. The slash is needed
    // because file names are appended to the folder directly.
    settings.outputDir = dir.path().string() + "/";
    settings.documentPath = dir.path().string() + "/in.pdf";
    MTQueue queue;
    MySWFThread worker(settings, queue, colors, pdf, {});
    // Everything is queued before the loop starts, and the end marker comes last. ProcessPages
    // runs on this same thread, so nobody could add the marker later to let it return.
    for (int32_t index : indices) queue.Push(index);
    queue.Push(MTQueue::kEndMarker);
    ProcessPages(worker, document, services);
  }

  KLULookupProc lookup = nullptr;
  std::unique_ptr<swf_fake::Backend> backend;
  std::shared_ptr<const ColorOptions> colors;
  FakeDocument document;
  NoPdf pdf;
  PageServices services;
  TempDir dir;
};

TEST_F(PageRoadTest, APageWithoutTransparencyIsDrawnStraightIntoTheSWFPort) {
  const RenderResult result = Render();
  // Pins the full order: frame size, port, colour pipeline, clip, white background, page matrix,
  // drawing. The pipeline is installed before the first fill so that the background passes through
  // it too, and the depth is read last, when the page has used up its own depths.
  EXPECT_EQ(From("animation#1.SetFrameDimensions"),
            (Calls{"animation#1.SetFrameDimensions 612 792",
                   "NewExternalVRXSWFSymbolContext",
                   "NewPort5 612 792 9 frame#2 frame#2 animation#1 context#3",
                   "NewMgr",
                   "CreateType3FontUnrollSegment",
                   "mgr#5.AppendSegment segment#6",
                   "CreateDecodeNormalizeSegment",
                   "mgr#5.AppendSegment segment#7",
                   "CreateImageDownsampleSegment 3 300 300 1 0 3 300 300 1 0 3 150 150 1 0 size 60",
                   "mgr#5.AppendSegment segment#8",
                   "NewInkMgrUtils store 0 space options",
                   "CreateInkManageSegment inks#9 options 0 0",
                   "mgr#5.AppendSegment segment#10",
                   "CreateProcessConvSegment space options 1 1 1 1 1 1 1",
                   "mgr#5.AppendSegment segment#11",
                   "mgr#5.InstallInVRXPort port#4",
                   "port#4.Rect 0 0 612 792",
                   "port#4.Clip",
                   "port#4.SetColorServer paint 0 0",
                   "port#4.Fill",
                   "port#4.NewPath",
                   "port#4.Concat 1 0 0 1 0 0",
                   "port#4.Translate -0 -0",
                   "draw 0 port#4 in 5s",
                   "port#4.GetCurrentDepth"}));
  EXPECT_FALSE(result.timedOut);
  EXPECT_FALSE(result.transparencyKept);
}

TEST_F(PageRoadTest, TheFrameComesFromTheCropBoxAndRotation) {
  struct Case {
    const char* name;
    FixedRect box;
    int32_t rotation;
    Calls expected;  // frame dimensions, matrix, origin
  };
  // The matrix maps (x, y) to the rotated page. For 90 degrees, 0 -1 1 0 0 612 gives (y, 612 - x),
  // so the 612 by 792 page fills a frame of 792 by 612. Sizes lose their fraction: 595.3 by 841.9
  // becomes 595 by 841. The origin is the smaller value of each pair of edges, so the last two
  // boxes, which hold the same edges in a different order, give the same result.
  const std::vector<Case> cases = {
      {"rotated by 90",
       {0, 0, 612 << 16, 792 << 16},
       90,
       {"SetFrameDimensions 792 612", "Concat 0 -1 1 0 0 612", "Translate -0 -0"}},
      {"rotated by 180",
       {0, 0, 612 << 16, 792 << 16},
       180,
       {"SetFrameDimensions 612 792", "Concat -1 0 0 -1 612 792", "Translate -0 -0"}},
      {"rotated by 270",
       {0, 0, 612 << 16, 792 << 16},
       270,
       {"SetFrameDimensions 792 612", "Concat 0 1 -1 0 792 0", "Translate -0 -0"}},
      {"fractional sizes truncated",
       {0, Fixed(841.9), Fixed(595.3), 0},
       0,
       {"SetFrameDimensions 595 841", "Concat 1 0 0 1 0 0", "Translate -0 -0"}},
      {"away from the origin",
       {100 << 16, 992 << 16, 712 << 16, 200 << 16},
       0,
       {"SetFrameDimensions 612 792", "Concat 1 0 0 1 0 0", "Translate -100 -200"}},
      {"reversed box",
       {712 << 16, 200 << 16, 100 << 16, 992 << 16},
       0,
       {"SetFrameDimensions 612 792", "Concat 1 0 0 1 0 0", "Translate -100 -200"}},
  };
  for (const Case& c : cases) {
    // Empties the call list and starts the numbering again, so one case does not see the calls of
    // the case before it.
    backend->Restart();
    document.pages[0].box = c.box;
    document.pages[0].rotation = c.rotation;
    Render();
    Calls seen;
    for (const std::string& call : backend->calls) {
      for (const char* what : {"SetFrameDimensions", "Concat", "Translate"}) {
        const size_t dot = call.find('.');
        // Matching starts behind the dot, which keeps object numbers out of the expected lists.
        // Calls without a dot, such as NewPort5, are passed over.
        if (dot != std::string::npos && call.compare(dot + 1, std::strlen(what), what) == 0) {
          seen.push_back(call.substr(dot + 1));
        }
      }
    }
    EXPECT_EQ(seen, c.expected) << c.name;
  }
}

TEST_F(PageRoadTest, KeptTransparencyIsDrawnInsideAGroup) {
  document.pages[0].transparent = true;
  const RenderResult result = Render(true);
  EXPECT_TRUE(result.transparencyKept);
  // The group opens after the background is filled and closes before the depth is read, so it
  // encloses the page's own content and not the white fill.
  EXPECT_EQ(On("port#4"),
            (Calls{"port#4.Rect 0 0 612 792", "port#4.Clip", "port#4.SetColorServer paint 0 0",
                   "port#4.Fill", "port#4.StartTransparencyGroup 0 0 612 792 space 1 0",
                   "port#4.NewPath", "port#4.Concat 1 0 0 1 0 0", "port#4.Translate -0 -0",
                   "port#4.EndTransparencyGroup", "port#4.GetCurrentDepth"}));
  // Kept transparency needs no flattener, so no settings for one may be created.
  EXPECT_TRUE(backend->CallsStartingWith("NewSettings").empty());
}

TEST_F(PageRoadTest, TransparencyThatIsNotKeptIsFlattened) {
  struct Case {
    bool keepOption;
    bool canKeep;
    int32_t family;
    bool pipelineOnFlat;
  };
  // The first and third rows flatten because the option is off, the second because the page cannot
  // keep its transparency although the option is on. The third also has colour family 2, for which
  // the flattening port gets no colour pipeline of its own.
  for (const Case& c :
       {Case{false, true, -1, true}, Case{true, false, 1, true}, Case{false, true, 2, false}}) {
    backend->Restart();
    document.pages[0].transparent = true;
    document.pages[0].canKeep = c.canKeep;
    document.pages[0].family = c.family;
    const RenderResult result = Render(c.keepOption);
    EXPECT_FALSE(result.transparencyKept);
    const Calls flattening = From("NewSettings");
    ASSERT_GE(flattening.size(), 4u);
    // The numbers follow from the steps before: the SWF port and its pipeline use up 4 to 11, so
    // the settings are object 12 and the flattening port is 13.
    EXPECT_EQ(Calls(flattening.begin(), flattening.begin() + 4),
              (Calls{"NewSettings 0 150 150 2 800 36 0", "settings#12.SetFlatteningLevel 2",
                     "settings#12.SetUseComplexRegions 1 125 1",
                     "NewFlatPort space settings#12 0 0 612 792"}));
    // One manager belongs to the SWF port in every row; a second one appears when the flattening
    // port is given a pipeline as well.
    EXPECT_EQ(backend->CallsStartingWith("NewMgr").size(), c.pipelineOnFlat ? 2u : 1u);
    // Clip, matrix and drawing all go to the flattening port. ShowPageB at the end is the step
    // that carries the result over to the SWF port.
    EXPECT_EQ(On("flat#13"), (Calls{"flat#13.Rect 0 0 612 792", "flat#13.Clip", "flat#13.NewPath",
                                    "flat#13.Concat 1 0 0 1 0 0", "flat#13.Translate -0 -0",
                                    "flat#13.ShowPageB port#4 null"}));
    EXPECT_EQ(backend->CallsStartingWith("draw"), Calls{"draw 0 flat#13 in 5s"});
    EXPECT_EQ(On("port#4"), (Calls{"port#4.Rect 0 0 612 792", "port#4.SetColorServer paint 0 0",
                                   "port#4.Fill", "port#4.GetCurrentDepth"}))
        << "only the white background goes to the SWF port before the flattened page";
  }
}

TEST_F(PageRoadTest, AFlattenedPageThatIsLateLeavesTheFrameEmpty) {
  document.pages[0].transparent = true;
  document.pages[0].late = true;
  const RenderResult result = Render();
  EXPECT_TRUE(result.timedOut);
  // The transfer is left out after a timeout, so an incomplete page does not reach the SWF port.
  EXPECT_TRUE(backend->CallsStartingWith("flat#13.ShowPageB").empty());
}

TEST_F(PageRoadTest, ACentredPageIsMovedAndGetsNoBackground) {
  Render(false, true);
  // The shift is half the page size, 612 / 2 = 306 to the left and 792 / 2 = 396 in the other
  // direction, and it comes first so that the clip moves along. There is no SetColorServer or
  // Fill, which the ordinary page has for its background.
  EXPECT_EQ(On("port#4"), (Calls{"port#4.Translate -306 396", "port#4.Rect 0 0 612 792",
                                 "port#4.Clip", "port#4.NewPath", "port#4.Concat 1 0 0 1 0 0",
                                 "port#4.Translate -0 -0", "port#4.GetCurrentDepth"}));
}

TEST_F(PageRoadTest, TheFreeDepthIsTheLow16BitsOfThePorts) {
  // 0x10007 has a bit set above the low 16, so the expected 7 shows that the upper half is
  // dropped.
  backend->depth = 0x10007;
  EXPECT_EQ(Render().depth, 7);
}

// --- the page loop ---------------------------------------------------------------

TEST_F(PageRoadTest, EveryPageMovieGetsTheSettingsInOrderAndIsWrittenWhole) {
  struct Case {
    WorkerSettings settings;
    Calls expected;
  };
  // The first row shows the plain settings: version 9 with ActionScript 3 support. The second
  // switches on three options together: the version becomes 10, network access is set, and as2
  // leaves out the ActionScript 3 call. The frame is requested last in both.
  const std::vector<Case> cases = {
      {{},
       {"NewSWFAnimation", "animation#1.SetCubicCurveTolerance 10", "animation#1.SetFrameRate 12",
        "animation#1.SetJPEGQuality 80", "animation#1.SetSwfVersion 9",
        "animation#1.EnableAS3Support", "animation#1.New frame"}},
      {{.network = true, .transparency = true, .as2 = true},
       {"NewSWFAnimation", "animation#1.SetCubicCurveTolerance 10", "animation#1.SetFrameRate 12",
        "animation#1.SetJPEGQuality 80", "animation#1.SetSwfVersion 10",
        "animation#1.SetNetworkAccess 1", "animation#1.New frame"}},
  };
  for (const Case& c : cases) {
    backend->Restart();
    RunPages(c.settings, {0});
    // Compares the opening calls alone, because the drawing that follows is covered by the tests
    // above.
    EXPECT_EQ(Calls(backend->calls.begin(), backend->calls.begin() + c.expected.size()),
              c.expected);
    // The export has to be the last call, since anything added to the animation after it would be
    // absent from the written movie.
    EXPECT_EQ(backend->calls.back(), "animation#1.Export2 1");
    EXPECT_EQ(ReadFile(dir.path().string() + "/1.swf"), backend->movie);
    const auto pages = PageRun().Pages();
    ASSERT_TRUE(pages.count(0));
    EXPECT_TRUE(pages.at(0).written);
    EXPECT_EQ(pages.at(0).size, static_cast<int64_t>(backend->movie.size()));
    // Page index 0 gives 1.swf, and no other file may remain beside it. The second round writes
    // over the movie of the first, so an existing regular file is replaced.
    EXPECT_EQ(testing::ListDir(dir.path().string()), std::vector<std::string>{"1.swf"});
  }
}

TEST_F(PageRoadTest, ShaderDataAreAddedOnlyForModesWithDataAndNeverForMode7) {
  document.pages[0].transparent = true;
  // The key is the mode and the text is its shader data. Mode 3 has an entry without bytes and
  // mode 7 has bytes that must be ignored, so modes 0 and 9 are left to be added.
  backend->vosk = {{0, "color"}, {3, ""}, {7, "none"}, {9, "soft"}};
  RunPages({.transparency = true}, {0});
  Calls asked;
  for (int mode = 0; mode < 10; ++mode) asked.push_back("GetVosk " + std::to_string(mode));
  // All ten modes are asked for in rising order, mode 7 included; the choice is made when the data
  // are added.
  EXPECT_EQ(backend->CallsStartingWith("GetVosk"), asked);
  // The page class follows the shader data it applies, and names the movie.
  ASSERT_FALSE(PageCodeBlock().empty());
  // The numbers are byte counts: 5 for "color" and 4 for "soft".
  EXPECT_EQ(backend->CallsStartingWith("frame#2.Add"),
            (Calls{"frame#2.AddBinaryData 5 quorvel_ColorShader",
                   "frame#2.AddBinaryData 4 quorvel_SoftLightShader",
                   "frame#2.AddABC " + std::to_string(PageCodeBlock().size()),
                   "frame#2.AddSymbol null quorvel"}));
}

TEST_F(PageRoadTest, WithoutKeptTransparencyOrRichMediaNothingIsAdded) {
  // In the first row the option is on but the page has no transparency to keep. In the second,
  // rich media is requested while no conversion service is set, so there is no result to attach.
  for (const WorkerSettings& settings :
       {WorkerSettings{.transparency = true}, WorkerSettings{.richMedia = true, .links = true}}) {
    backend->Restart();
    RunPages(settings, {0});
    EXPECT_TRUE(backend->CallsStartingWith("GetVosk").empty());
    EXPECT_TRUE(backend->CallsStartingWith("frame#2.Add").empty());
  }
}

TEST_F(PageRoadTest, PostersGoAboveThePageAtConsecutiveDepths) {
  struct Case {
    bool attached;
    Calls added;
  };
  for (const Case& c :
       {Case{false, {"frame#2.AddBinaryData 34 richmediacontent"}}, Case{true, {}}}) {
    backend->Restart();
    backend->buffers.clear();
    // The first depth left free by the page. Two posters must therefore land on 7 and 8.
    backend->depth = 7;
    services.convertRichMedia = [&](const RichMediaRequest& request) {
      RichMediaResult result;
      // The clip becomes number 3 and its objects 4 and 5. Those are the numbers a page's context
      // and port have otherwise, so the posters are made before the page's port exists.
      const KLU_T_MT::CSWFPortMovieClip clip = request.animation->NewMovieClip();
      result.posters = {clip.NewObject(), clip.NewObject()};
      result.configurationAttached = c.attached;
      return result;
    };
    RunPages({.richMedia = true, .transparency = true}, {0});
    Calls placed;
    for (const std::string& call : backend->calls) {
      if (call.find(".SetDepth") != std::string::npos || call.find(".Show") != std::string::npos) {
        placed.push_back(call);
      }
    }
    EXPECT_EQ(placed, (Calls{"object#4.SetDepth 7", "frame#2.Show object#4", "object#5.SetDepth 8",
                             "frame#2.Show object#5"}));
    Calls added;
    for (const std::string& call : backend->CallsStartingWith("frame#2.AddBinaryData")) {
      // The page code can bring shader blocks of its own; they are filtered out to leave the rich
      // media configuration.
      if (call.find("Shader") == std::string::npos) added.push_back(call);
    }
    EXPECT_EQ(added, c.added);
    if (!c.added.empty()) {
      for (const auto& [at, bytes] : backend->buffers) {
        if (bytes.size() == 34) {
          // The two tags have 16 and 17 characters, and the terminating zero makes it 34 bytes.
          // The explicit length keeps that zero in the expected string.
          EXPECT_EQ(bytes, std::string("<Configurations></Configurations>", 34));
        }
      }
    }
  }
}

TEST_F(PageRoadTest, PostersPastTheLastDepthFailThePage) {
  // The first poster would still fit at 65535, but the second would need 65536.
  backend->depth = 0xFFFF;
  services.convertRichMedia = [&](const RichMediaRequest& request) {
    RichMediaResult result;
    const KLU_T_MT::CSWFPortMovieClip clip = request.animation->NewMovieClip();
    result.posters = {clip.NewObject(), clip.NewObject()};
    return result;
  };
  RunPages({.richMedia = true}, {0});
  EXPECT_FALSE(PageRun().Pages().at(0).written);
  // No poster is placed at all, not even the one that would fit, so the range is checked for the
  // whole set before the first SetDepth.
  EXPECT_TRUE(backend->CallsStartingWith("object").empty());
  EXPECT_TRUE(testing::ListDir(dir.path().string()).empty());
}

TEST_F(PageRoadTest, AFailedExportLeavesNoMovieAndNoSize) {
  backend->exportError = "disk full";
  RunPages({}, {0});
  const auto pages = PageRun().Pages();
  EXPECT_FALSE(pages.at(0).written);
  EXPECT_TRUE(PageRun().OutputSizes().empty());
  EXPECT_TRUE(testing::ListDir(dir.path().string()).empty()) << "the partial file was removed";
  // A page whose export failed still counts as done, so the progress of the run does not depend on
  // success.
  EXPECT_EQ(PageRun().DonePages(), 1);
}

TEST_F(PageRoadTest, APageThatIsLateWritesNoMovie) {
  document.pages[0].late = true;
  RunPages({.pageTimeLimit = 3}, {0});
  EXPECT_TRUE(PageRun().Pages().at(0).timedOut);
  EXPECT_TRUE(testing::ListDir(dir.path().string()).empty());
  EXPECT_EQ(PageRun().FailedPages(), 1);
  // The 3 seconds come from the worker's page limit and are passed on to the document unchanged.
  EXPECT_EQ(backend->CallsStartingWith("draw"), Calls{"draw 0 port#4 in 3s"});
}

TEST_F(PageRoadTest, AnOutputThatIsNoRegularFileIsLeftAlone) {
  // A folder takes the name that the movie of page 0 would get.
  ASSERT_EQ(::mkdir((dir.path().string() + "/1.swf").c_str(), 0755), 0);
  RunPages({}, {0});
  EXPECT_FALSE(PageRun().Pages().at(0).written);
  struct stat st {};
  ASSERT_EQ(::stat((dir.path().string() + "/1.swf").c_str(), &st), 0);
  // The folder must survive both the attempt to write and the clean-up after the failure, which
  // for a failed export removes the partial file.
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(testing::ListDir(dir.path().string()), std::vector<std::string>{"1.swf"});
}

TEST_F(PageRoadTest, APdfLibraryErrorLeavesThePageWithoutResultAndUncounted) {
  document.pages[1] = Page{};
  document.pages[0].libraryError = true;
  RunPages({}, {0, 1});
  const auto pages = PageRun().Pages();
  // Two pages were queued and one is counted. The error leaves the first page without an entry,
  // unlike a failed export, but the loop carries on and writes the second.
  EXPECT_FALSE(pages.count(0));
  EXPECT_TRUE(pages.at(1).written);
  EXPECT_EQ(PageRun().DonePages(), 1);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

TEST_F(PageRoadTest, TwoPipelinesAreIndependentAndShareTheSegmentCache) {
  const size_t before = KLU_T_MT::GPLineSegmentTerminate::Get().count;
  const KLU_T_MT::CGPLineMgr first = BuildColorPipeline(colors->Dictionary());
  const uint32_t entries = KLU_T_MT::GPLineSegmentTerminate::Get().count;
  // A pipeline appends five segments, yet the cache grows by one, as they share a class. The
  // second pipeline below adds nothing, although it has a manager of its own.
  EXPECT_EQ(entries, before + 1) << "one segment class: one cache entry";
  const KLU_T_MT::CGPLineMgr second = BuildColorPipeline(colors->Dictionary());
  EXPECT_NE(first.GetContainer(), second.GetContainer());
  EXPECT_EQ(KLU_T_MT::GPLineSegmentTerminate::Get().count, entries);
  EXPECT_EQ(backend->CallsStartingWith("NewMgr").size(), 2u);
}

TEST_F(PageRoadTest, APipelineSegmentTheLibraryDidNotMakeLeavesTheSetUp) {
  // Makes the second segment of the pipeline come back as no object. The set-up must stop there,
  // which the absence of the next segment's call confirms.
  backend->failing["CreateDecodeNormalizeSegment"] = "none";
  EXPECT_THROW(BuildColorPipeline(colors->Dictionary()), KLU_T_MT::CKLUError);
  EXPECT_TRUE(backend->CallsStartingWith("CreateImageDownsampleSegment").empty());
  // The page fails; the worker goes on with the next one.
  document.pages[1] = Page{};
  backend->failing.clear();
  backend->failing["CreateDecodeNormalizeSegment"] = "none";
  RunPages({}, {0});
  EXPECT_FALSE(PageRun().Pages().at(0).written);
  // This failure is recorded and counted for the page, whereas a PDF library error is not counted.
  EXPECT_EQ(PageRun().DonePages(), 1);
}

TEST_F(PageRoadTest, AFlatteningPortFromAPortThatIsNoneIsEmpty) {
  using KLU_T_MT::KLUContainers;
  const KLU_T_MT::CSWFPortAnimation animation;
  const KLU_T_MT::CSWFPortFrame frame = animation.NewFrame();
  const KLU_T_MT::CVRXSWFPort port(10, 10, frame, frame, animation);
  // The address gives a direct view of the live count without taking a reference. It stays valid
  // because port holds its container until the end of the test.
  const int32_t* count = KLUContainers().DebugGetRefCountAddr(port.GetContainer());
  const int32_t references = *count;
  {
    // The inner block destroys the flattening port and the temporary around the same container
    // before the count is read again. A reference that was not given back would show up as a
    // higher number.
    const KLU_T_MT::CVRXFlatteningPort flat{KLU_T_MT::CVRXPort(port.GetContainer())};
    EXPECT_EQ(flat.GetContainer(), nullptr);
  }
  EXPECT_EQ(*count, references) << "the reference taken for the test was released";
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

class TestHandler : public KLU_T_MT::CVRXFlattenerEventsHandler {
 public:
  bool OnImage(const KLU_T_MT::CVRXImage&) override { return true; }
  // Gives the test three outcomes to choose from: a negative value throws, 0 answers false and a
  // positive value answers true.
  bool OnValue(int32_t value) override {
    if (value < 0) throw std::runtime_error("no negative values");
    return value > 0;
  }
  KLU_T_MT::TKLUContainerHolder Make() override {
    return KLU_T_MT::TKLUContainerHolder(KLU_T_MT::TKLUContainerHolder::NewEmptyContainer());
  }
  KLU_T_MT::TKLUContainerHolder MakeFor(int32_t) override { return {}; }
  KLU_T_MT::TKLUContainerHolder MakeForPaint(int32_t, const KLU_T_MT::CVRXPaint&) override {
    return {};
  }
  int32_t OnDictionary(const KLU_T_MT::CDQEDictionary&, int32_t a, int32_t b,
                       KLU_T_MT::TKLUContainerHolder&, KLU_T_MT::TKLUContainerHolder&) override {
    return a + b;
  }
  KLU_T_MT::TKLUContainerHolder MakeLast() override { return {}; }
};

TEST_F(PageRoadTest, FlattenerEventsClearTheirOutputsAndStopExceptions) {
  const VRXFlattenerEvents events = KLU_T_MT::FlattenerEventsRecord();
  // Starts at a value no callback would give, so the 0 read afterwards must have been written by
  // the callback. The output container below starts as a non-null pointer for the same reason and
  // is not followed.
  int32_t flag = 7;
  KLUContainer out = reinterpret_cast<KLUContainer>(&flag);
  // Without a handler every callback answers 0 and clears what it gives.
  EXPECT_EQ(events.value(3, nullptr, &flag), nullptr);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(events.make(nullptr, &out), nullptr);
  EXPECT_EQ(out, nullptr);

  TestHandler handler;
  EXPECT_EQ(events.value(3, &handler, &flag), nullptr);
  EXPECT_EQ(flag, 1);
  KLUError error = events.value(-1, &handler, &flag);
  ASSERT_NE(error, nullptr) << "an exception becomes the library's error";
  EXPECT_STREQ(KLU_T_MT::CKLUError(error).what(), "no negative values");
  // The successful call before left 1 here, so the output is cleared even when the handler throws.
  EXPECT_EQ(flag, 0);

  // A made container is handed over unowned: the library's first AddRef owns it.
  ASSERT_EQ(events.make(&handler, &out), nullptr);
  ASSERT_NE(out, nullptr);
  // With a count of 0 there is no reference to release, so the test has to delete the container
  // itself in the next line.
  EXPECT_EQ(*KLU_T_MT::KLUContainers().DebugGetRefCountAddr(out), 0);
  KLU_T_MT::KLUContainers().DeleteUnownedContainer(out);
  // The length is given explicitly, because a string built from the pointer alone would end at the
  // first zero byte and check nothing.
  for (uint8_t byte : std::string(reinterpret_cast<const char*>(events.reserved), 16)) {
    EXPECT_EQ(byte, 0);
  }
}

}  // namespace
}  // namespace quorvel
