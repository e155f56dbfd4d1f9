// The SWF back end through the base library's lookup, as the transcoder
// calls it; movies read back by swf-parser and swfinfo.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "meetrix/engine/vector_sink.h"
#include "meetrix/engines/orvx_vrxfl.h"
#include "meetrix/klu/names.h"
#include "meetrix/klu/test_hooks.h"
#include "meetrix/swf/names.h"
#include "meetrix/swf/procs.h"
#include "meetrix/swf/shaders.h"
#include "meetrix/vrx/sink_port_names.h"
#include "meetrix/vrx/sink_port_procs.h"
#include "swfcheck.h"
#include "test_content.h"

namespace {

using meetrix::engine::FillRule;
using meetrix::engine::Rgba;
using meetrix::engine::VectorSink;

// Calls the back end through procedure tables filled from the base library's lookup, so a test
// exercises the same entry points a client would. The fixture starts the base library, registers
// two fake sink-port procedures and only then starts the back end and binds its tables. Tests
// build an animation, draw or define content in it and export it to a stream; written movies are
// parsed and compared with expected tags. Returned errors belong to the receiver, so most go
// through Message, which copies the text and releases them. Containers, atoms and buffers made by
// the helpers must go before the libraries stop.
template <typename Procs>
void Bind(KLULookupProc lookup, const KLUInterfaceNames& names, Procs& procs) {
  // The table is filled as a flat array of pointers, so its size has to be a whole number of them.
  static_assert(sizeof(Procs) % sizeof(KLUProcAddr) == 0);
  // Stops before the copy loop when struct and name list differ in length; a longer list would
  // write past the struct, a shorter one would leave members null.
  ASSERT_EQ(sizeof(Procs), names.count * sizeof(KLUProcAddr)) << names.interface_name;
  for (uint32_t i = 0; i < names.count; ++i) {
    // Entry i of the name list lands in member i, so the list must follow the struct's declaration
    // order. The size check above cannot notice two swapped entries.
    KLUProcAddr p = lookup(names.interface_name, names.pairs[i].method, names.pairs[i].procedure);
    ASSERT_NE(p, nullptr) << names.interface_name << " " << names.pairs[i].method;
    std::memcpy(reinterpret_cast<char*>(&procs) + i * sizeof p, &p, sizeof p);
  }
}

// The graphics library's sink ports, as far as the back end uses them: a
// container that keeps the sink.
KLUClass g_fake_port_class = nullptr;
// The fakes are plain functions without a fixture argument, so they reach the library through
// these pointers. SetUp aims them at the running fixture's tables before the fakes are registered.
KLUContainerProcs* g_containers = nullptr;
KLUErrorProcs* g_errors = nullptr;

// The container's data is a heap copy of the shared_ptr, which keeps the sink alive as long as the
// container; the callback deletes that copy. The two floats are ignored.
KLUError FakeNewSinkPort(KLUContainer* out, const std::shared_ptr<VectorSink>& sink, float, float) {
  auto* kept = new std::shared_ptr<VectorSink>(sink);
  return g_containers->NewFullContainer(out, g_fake_port_class, kept, [](void* p) {
    delete static_cast<std::shared_ptr<VectorSink>*>(p);
  });
}

// GetInstance checks the class, so a container of another class yields an error, which is released
// here and turned into null. The pointer returned is borrowed: it stays valid only while some
// shared_ptr holds the sink.
VectorSink* FakeGetSink(KLUContainer port) {
  void* data = nullptr;
  if (KLUError error = g_containers->GetInstance(&data, port, g_fake_port_class)) {
    g_errors->Release(error);
    return nullptr;
  }
  return data ? static_cast<std::shared_ptr<VectorSink>*>(data)->get() : nullptr;
}

// Tallies of the two symbol context callbacks, which receive this object as their untyped data
// pointer.
struct ProgramContext {
  int released = 0;
  int asked = 0;
};

// Members are public because the failure table's lambdas reach them through a BackEnd reference,
// which protected access would not allow. The cleanup deleters capture `this` and call back into
// the procedure tables, so they have to run while the libraries are still up.
class BackEnd : public ::testing::Test {
 public:
  void SetUp() override {
    KLUTestReset();
    lookup = KLUStart(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(lookup, nullptr);
    Bind(lookup, klu_names::kContainer, containers);
    Bind(lookup, klu_names::kString, strings);
    Bind(lookup, klu_names::kError, errors);
    Bind(lookup, klu_names::kSharedBuff, buffers);
    Bind(lookup, klu_names::kStreamFactory, streams);
    Bind(lookup, klu_names::kPOSNumber, numbers);
    Bind(lookup, klu_names::kPOSArray, arrays);
    Bind(lookup, klu_names::kPOSDict, dicts);
    g_containers = &containers;
    g_errors = &errors;
    const KLUClassDesc desc{sizeof(KLUClassDesc), "Test.SinkPort", nullptr, 0, nullptr};
    // Writes the class into the global that both fakes pass on. It is registered again for each
    // test because TearDown stops the library.
    ASSERT_EQ(containers.RegisterInterface(&g_fake_port_class, &desc), nullptr);
    auto reg = reinterpret_cast<KLURegisterProcAddressProc>(
        lookup("KLU", "KLURegisterProcAddress", "KLURegisterProcAddress"));
    // Pair 0 must name the creating procedure and pair 1 the one that gets the sink: the casts to
    // KLUProcAddr remove all type checking, so a swap would compile and fail only when called.
    const auto& sink_names = vrx_names::kSinkPort;
    ASSERT_EQ(reg(sink_names.interface_name, sink_names.pairs[0].method,
                  sink_names.pairs[0].procedure, reinterpret_cast<KLUProcAddr>(&FakeNewSinkPort)),
              nullptr);
    ASSERT_EQ(reg(sink_names.interface_name, sink_names.pairs[1].method,
                  sink_names.pairs[1].procedure, reinterpret_cast<KLUProcAddr>(&FakeGetSink)),
              nullptr);
    // Taken before the back end starts, so containers that it leaves alive show up as a difference
    // from this count.
    baseline = Counts();
    // Started after the sink-port procedures are registered, so they can be found whenever the
    // back end looks them up.
    ASSERT_EQ(ORVXVRXFLStart(lookup), 1);
    Bind(lookup, swf_names::kNewPort, port);
    Bind(lookup, swf_names::kAnimation, anim);
    Bind(lookup, swf_names::kFrame, frame);
    Bind(lookup, swf_names::kMovieClip, clip);
    Bind(lookup, swf_names::kObject, object);
    Bind(lookup, swf_names::kButton, button);
    Bind(lookup, swf_names::kEventSound, sound);
    Bind(lookup, swf_names::kSoundObject, sound_object);
    Bind(lookup, swf_names::kVideoStream, video);
    Bind(lookup, swf_names::kNewSymbolContext, contexts);
    Bind(lookup, swf_names::kNewErrorObserver, observers);
    Bind(lookup, swf_names::kNewErrorResolver, resolvers);
    Bind(lookup, swf_names::kErrorStrategist, strategists);
  }
  void TearDown() override {
    // The deleters of all three lists call library procedures, so the lists are emptied before
    // either library stops.
    owned.clear();
    atoms.clear();
    held_buffers.clear();
    ORVXVRXFLStop();
    KLUStop();
  }

  static KLUTestCounts Counts() {
    KLUTestCounts counts{};
    KLUTestGetCounts(&counts);
    return counts;
  }

  // An owned animation, released at the end of the test.
  KLUContainer NewAnimation() {
    KLUContainer a = anim.NewSWFAnimation();
    EXPECT_NE(a, nullptr);
    // The test takes a reference of its own, and the deleter below gives it back. A test may drop
    // it early with owned.clear().
    containers.AddRef(a);
    owned.emplace_back(a, [this](KLUContainer c) { containers.Release(c); });
    return a;
  }

  KLUStringAtom Atom(const char* text) {
    KLUStringAtom atom = strings.NewStringAtom(text);
    // The atom lives until TearDown, so a call can take Atom("x") inline without cleaning up.
    atoms.emplace_back(atom, [this](KLUStringAtom x) { strings.DeleteStringAtom(x); });
    return atom;
  }

  KLUSharedBuff Buffer(const std::vector<uint8_t>& bytes) {
    KLUSharedBuff b = buffers.NewBuffer(uint32_t(bytes.size()), uint32_t(bytes.size()), nullptr,
                                        nullptr, nullptr);
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(buffers.GetBuffer(b), bytes.data(), bytes.size());
    held_buffers.emplace_back(b, [this](KLUSharedBuff x) { buffers.Release(x); });
    return b;
  }

  std::string Message(KLUError error) {
    if (!error) return "";
    // The text is copied before the release because the message belongs to the error. A null error
    // gives "", so comparing with "" tests for success.
    std::string text = strings.GetCString(errors.GetErrorMessage(error));
    errors.Release(error);
    return text;
  }

  // Exports onto a file stream; the error's text, "" on success.
  std::string ExportTo(KLUContainer a, const std::string& path, int32_t compressed) {
    KLUContainer stream = nullptr;
    // Mode "wb+" creates or empties the file before the export starts, so a refused export leaves
    // a file of length zero, not an older movie.
    EXPECT_EQ(streams.NewPositionableFileStream(&stream, path.c_str(), "wb+"), nullptr);
    containers.AddRef(stream);
    const std::string result = Message(anim.Export2(a, stream, compressed));
    // Released before returning, so the stream is no longer held here when the caller reads the
    // file.
    containers.Release(stream);
    return result;
  }

  VectorSink& SinkOf(KLUContainer p) {
    VectorSink* sink = FakeGetSink(p);
    EXPECT_NE(sink, nullptr);
    return *sink;
  }

  // The tables start out zeroed and are usable only once SetUp has bound them.
  KLULookupProc lookup = nullptr;
  KLUContainerProcs containers{};
  KLUStringProcs strings{};
  KLUErrorProcs errors{};
  KLUSharedBuffProcs buffers{};
  KLUStreamFactoryProcs streams{};
  POSNumberProcs numbers{};
  POSArrayProcs arrays{};
  POSDictProcs dicts{};
  VRXSWFNewPortProcs port{};
  SWFPortAnimationProcs anim{};
  SWFPortFrameProcs frame{};
  SWFPortMovieClipProcs clip{};
  SWFPortObjectProcs object{};
  SWFPortButtonProcs button{};
  SWFPortEventSoundProcs sound{};
  SWFPortSoundObjectProcs sound_object{};
  SWFPortVideoStreamProcs video{};
  VRXSWFNewSymbolContextProcs contexts{};
  VRXSWFNewErrorObserverProcs observers{};
  VRXSWFNewErrorResolverProcs resolvers{};
  VRXSWFErrorStrategistProcs strategists{};
  KLUTestCounts baseline{};
  std::vector<std::unique_ptr<KLUContainerRec, std::function<void(KLUContainer)>>> owned;
  std::vector<std::unique_ptr<KLUStringAtomRec, std::function<void(KLUStringAtom)>>> atoms;
  std::vector<std::unique_ptr<KLUSharedBuffRec, std::function<void(KLUSharedBuff)>>> held_buffers;
};

TEST_F(BackEnd, UnbuiltFormsAnswerNotImplemented) {
  for (auto proc : {port.NewPort2, port.NewPort3, port.NewPort4, anim.ExportToQuelm, anim.Import}) {
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message is free to vary.
    EXPECT_EQ(Message(proc()).rfind("not implemented: ", 0), 0u);
  }
}

// Every blend mode players lack has its shader; mode 7 has none.
TEST_F(BackEnd, GetVoskHandsOutTheShaderOfEachMode) {
  // Runs one step past each end: -1 and kVoskModeCount are out of range and must give an empty
  // shader and a null buffer.
  for (int32_t mode = -1; mode <= kVoskModeCount; ++mode) {
    const std::span<const uint8_t> want = meetrix::swf::VoskShader(mode);
    EXPECT_EQ(want.empty(), mode < 0 || mode == kVoskNone || mode >= kVoskModeCount) << mode;
    KLUSharedBuff buffer = anim.GetVosk(mode);
    if (want.empty()) {
      EXPECT_EQ(buffer, nullptr) << mode;
      continue;
    }
    ASSERT_NE(buffer, nullptr) << mode;
    const auto* data = static_cast<const uint8_t*>(buffers.GetBuffer(buffer));
    // The form of std::equal with four iterators compares lengths too, so a truncated or padded
    // buffer fails.
    EXPECT_TRUE(std::equal(want.begin(), want.end(), data, data + buffers.GetSize(buffer))) << mode;
    // GetVosk gives the caller a reference, which has to be released.
    buffers.Release(buffer);
  }
}

// The developer test movie's calls: a clip drawn through a port, a button
// with its states and hit area, an event sound, code and class names.
TEST_F(BackEnd, TestMovieReadsBack) {
  SWFCHECK_REQUIRE();
  KLUContainer a = NewAnimation();
  EXPECT_EQ(anim.SetBackgroundColor(a, 1, 1, 1), nullptr);
  EXPECT_EQ(anim.SetCubicCurveTolerance(a, 10.0), nullptr);
  EXPECT_EQ(anim.SetFrameRate(a, 30), nullptr);
  EXPECT_EQ(anim.SetFrameDimensions(a, 400, 500), nullptr);
  EXPECT_EQ(anim.SetSwfVersion(a, 9), nullptr);
  EXPECT_EQ(anim.GetSwfVersion(a), 9);
  EXPECT_EQ(anim.EnableAS3Support(a), nullptr);
  KLUContainer f1 = anim.NewFrame(a);
  KLUContainer f2 = anim.NewFrame(a);
  ASSERT_NE(f2, nullptr);
  EXPECT_EQ(anim.GetFrameCount(a), 2);
  EXPECT_EQ(anim.GetFrame(a, 1), f2);
  // Frames count from 0, so with two frames index 2 is one past the end and answers null.
  EXPECT_EQ(anim.GetFrame(a, 2), nullptr);

  KLUContainer c = anim.NewMovieClip(a);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(clip.BeginDefinition(c), nullptr);
  KLUContainer cf = clip.NewFrame(c);
  // The port draws into the clip's own frame, not into a frame of the animation, so what is filled
  // below becomes part of the clip.
  KLUContainer p = port.NewPort(50, 50, 9, cf, cf, a, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(port.GetCurrentFrame(p), cf);
  SinkOf(p).FillPath(swf_test::Circle(0, 0, 400), FillRule::kNonZero, Rgba{255, 0, 0, 255});
  // Flushed while the definition is still open, so the circle is in the clip's frame before the
  // definition ends.
  EXPECT_EQ(port.FlushGraphics(p), nullptr);
  EXPECT_EQ(clip.EndDefinition(c), nullptr);
  EXPECT_GT(clip.GetID(c), 0);

  KLUContainer o = clip.NewObject(c);
  EXPECT_EQ(object.Rotate(o, 45), nullptr);
  EXPECT_EQ(object.Scale(o, 2, 2), nullptr);
  EXPECT_EQ(object.SetDepth(o, 1), nullptr);
  EXPECT_EQ(object.Translate(o, 100, 100), nullptr);
  EXPECT_EQ(object.SetName(o, Atom("ball")), nullptr);
  EXPECT_EQ(frame.Show(f1, o), nullptr);
  EXPECT_EQ(object.Translate(o, 50, 0), nullptr);
  // The object is already on display from f1; the update moves it and accounts for the PlaceObject
  // between the two ShowFrame tags below.
  EXPECT_EQ(frame.Update(f2, o), nullptr);

  KLUContainer b = anim.NewButton(a);
  EXPECT_EQ(button.BeginDefinition(b), nullptr);
  EXPECT_EQ(button.SetUpMovie(b, c), nullptr);
  EXPECT_EQ(button.SetOverMovie(b, c), nullptr);
  EXPECT_EQ(button.SetDownMovie(b, c), nullptr);
  EXPECT_EQ(button.SetHitArea(b, a, -25, -25, 25, 25), nullptr);
  EXPECT_EQ(button.EndDefinition(b), nullptr);
  KLUContainer bo = button.NewObject(b);
  EXPECT_EQ(object.SetDepth(bo, 2), nullptr);
  EXPECT_EQ(object.Translate(bo, 200, 300), nullptr);
  EXPECT_EQ(frame.Show(f1, bo), nullptr);

  KLUContainer s = anim.NewEventSound(a);
  EXPECT_EQ(sound.BeginDefinition(s), nullptr);
  EXPECT_EQ(sound.SetSoundData(s, Buffer(std::vector<uint8_t>(417, 0x55))), nullptr);
  EXPECT_EQ(sound.SetSampleCount(s, 1600000), nullptr);
  EXPECT_EQ(sound.SetSoundFormat(s, 2), nullptr);
  EXPECT_EQ(sound.SetSoundRate(s, 1), nullptr);
  EXPECT_EQ(sound.SetSoundSize(s, 1), nullptr);
  EXPECT_EQ(sound.SetSoundType(s, 1), nullptr);
  EXPECT_EQ(sound.EndDefinition(s), nullptr);
  EXPECT_EQ(frame.StartSound(f1, sound.NewSoundObject(s)), nullptr);

  // Called in the wrong order on purpose: the movie still has binary data,
  // then code, then class names.
  EXPECT_EQ(frame.AddSymbol(f1, nullptr, Atom("TestMain")), nullptr);
  EXPECT_EQ(frame.AddABC(f1, Buffer({0x10, 0x00, 0x2e, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0})), nullptr);
  EXPECT_EQ(frame.AddBinaryData(f1, Buffer({'<', 'x', '/', '>', 0}), Atom("richmediacontent")),
            nullptr);
  EXPECT_EQ(frame.AddSymbol(f1, c, Atom("Ball")), nullptr);
  EXPECT_EQ(anim.AddExportAsset(a, c, Atom("ballClip")), nullptr);

  const std::string path = swfcheck::TempPath("test_movie.swf");
  ASSERT_EQ(ExportTo(a, path, 0), "");
  const auto parsed = swfcheck::Parse(path);
  EXPECT_TRUE(parsed.problems.empty()) << ::testing::PrintToString(parsed.problems);
  // Frame sizes are written in twips, 20 to the point: 400 becomes 8000 and 500 becomes 10000. FWS
  // marks an uncompressed movie, as asked for by export form 0; then come version 9, 30 frames a
  // second and 2 frames.
  EXPECT_EQ(parsed.header, "header FWS 9 0 8000 0 10000 30 2");
  // The first DefineShape is the clip's circle, which must precede the sprite using it; the second
  // is the button's hit area. The two PlaceObject tags before the first ShowFrame are the clip and
  // the button.
  EXPECT_EQ(parsed.Kinds(),
            "FileAttributes,SetBackgroundColor,DefineShape,DefineSprite,DefineShape,"
            "DefineButton,DefineSound,DefineBinaryData,ExportAssets,DoAbc,SymbolClass,"
            "PlaceObject,PlaceObject,StartSound,ShowFrame,PlaceObject,ShowFrame");
  // Two names come from AddSymbol and one from AddBinaryData; "ballClip" goes into ExportAssets
  // instead.
  EXPECT_EQ(parsed.symbols.size(), 3u);
  EXPECT_NE(parsed.symbols[0].find("TestMain"), std::string::npos);
  EXPECT_EQ(parsed.Count("DefineSound"), 1u);
  bool sound_fields = false;
  for (const auto& t : parsed.tags) sound_fields |= t.find("samples=1600000") != std::string::npos;
  EXPECT_TRUE(sound_fields);
  const std::string info = swfcheck::SwfInfo(path);
  // swfinfo reports the size in pixels, not twips, so the numbers match those given to
  // SetFrameDimensions.
  EXPECT_NE(info.find("content.width=400\ncontent.height=500"), std::string::npos) << info;
}

// The page road: a port with a symbol context drawn into, the free depth
// after drawing, the page's objects shown from it, a compressed export.
TEST_F(BackEnd, PageRoadWithSymbolContext) {
  SWFCHECK_REQUIRE();
  // Declared outside the block because the context's release callback writes to it when the
  // animation goes.
  ProgramContext program;
  {
    KLUContainer a = NewAnimation();
    EXPECT_EQ(anim.SetSwfVersion(a, 10), nullptr);
    EXPECT_EQ(anim.SetNetworkAccess(a, 1), nullptr);
    EXPECT_EQ(anim.EnableAS3Support(a), nullptr);
    KLUContainer page = anim.NewFrame(a);
    // This clip is drawn and placed without BeginDefinition and EndDefinition, unlike the one in
    // the test above, and the movie must still parse without problems.
    KLUContainer rich = anim.NewMovieClip(a);
    KLUContainer rich_frame = clip.NewFrame(rich);
    KLUContainer rich_port = port.NewPort(20, 20, 9, rich_frame, rich_frame, a, 1);
    SinkOf(rich_port).FillPath(swf_test::Rect(0, 0, 400, 400), FillRule::kNonZero, Rgba{});
    KLUContainer rich_object = clip.NewObject(rich);
    EXPECT_EQ(anim.SetFrameDimensions(a, 612, 792), nullptr);
    // The lambdas capture nothing, so they convert to plain function pointers; their state comes
    // in through the first argument.
    KLUContainer context = contexts.NewExternalVRXSWFSymbolContext(
        &program, [](void* p) { static_cast<ProgramContext*>(p)->released++; },
        [](void* p, KLUContainer, int32_t, int32_t* result) -> KLUStringAtom {
          static_cast<ProgramContext*>(p)->asked++;
          *result = 0;
          return nullptr;
        });
    ASSERT_NE(context, nullptr);
    containers.AddRef(context);
    // The per-object method answers through the program object.
    KLUProcAddr method = nullptr;
    KLUStringAtom m = Atom(swf_names::kSymbolContextPairs[0].method);
    KLUStringAtom pr = Atom(swf_names::kSymbolContextPairs[0].procedure);
    ASSERT_EQ(containers.GetMethod(&method, context, m, pr, 1), nullptr);
    // Starts at 7 so that the 0 read afterwards proves that the callback wrote it.
    int32_t result = 7;
    // The method takes the context as its first argument while the callback gets the program
    // pointer, so this call also shows that one is exchanged for the other.
    EXPECT_EQ(reinterpret_cast<KLUStringAtom (*)(KLUContainer, KLUContainer, int32_t, int32_t*)>(
                  method)(context, nullptr, kVoskHue, &result),
              nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(program.asked, 1);

    KLUContainer p = port.NewPort5(612, 792, 9, page, page, a, context);
    containers.Release(context);  // the port keeps it
    ASSERT_NE(p, nullptr);
    // A new port starts at depth 1.
    EXPECT_EQ(port.GetCurrentDepth(p), 1);
    auto& sink = SinkOf(p);
    EXPECT_TRUE(sink.Capabilities().live_transparency);
    // Sink coordinates are twips: 612 x 20 = 12240 and 792 x 20 = 15840, so this fills the whole
    // page.
    sink.FillPath(swf_test::Rect(0, 0, 12240, 15840), FillRule::kNonZero, Rgba{255, 255, 255, 255});
    sink.BeginGroup({meetrix::engine::BlendMode::kScreen, 0.75f, false, false});
    sink.FillPath(swf_test::Circle(3000, 3000, 1000), FillRule::kNonZero, Rgba{0, 0, 255, 255});
    sink.EndGroup();
    const int32_t depth = port.GetCurrentDepth(p);
    // Moves from 1 to 3: the page fill and the group take one depth each, and the circle inside
    // the group adds none of its own.
    EXPECT_EQ(depth, 3);
    // SetDepth refuses values past 16 bits, so only the low 16 are passed; 3 stays 3.
    EXPECT_EQ(object.SetDepth(rich_object, depth & 0xFFFF), nullptr);
    EXPECT_EQ(object.SetName(rich_object, Atom("RichMedia_1")), nullptr);
    EXPECT_EQ(frame.Show(page, rich_object), nullptr);
    EXPECT_EQ(frame.AddABC(page, Buffer({0x10, 0x00, 0x2e, 0x00})), nullptr);
    EXPECT_EQ(frame.AddSymbol(page, nullptr, Atom("quorvel")), nullptr);
    const std::string path = swfcheck::TempPath("page.swf");
    ASSERT_EQ(ExportTo(a, path, 1), "");
    const auto parsed = swfcheck::Parse(path);
    EXPECT_TRUE(parsed.problems.empty()) << ::testing::PrintToString(parsed.problems);
    // CWS marks the compressed form, asked for with 1. The rate of 12 is the default, since this
    // test sets none.
    EXPECT_EQ(parsed.header, "header CWS 10 0 12240 0 15840 12 1");
    EXPECT_NE(parsed.tags[0].find("as3=true network=true"), std::string::npos) << parsed.tags[0];
    // The export releases nothing: the animation still holds the port, and the port the context.
    EXPECT_EQ(program.released, 0);
    // Drops the test's reference to the animation here instead of in TearDown, so that the release
    // can be counted below.
    owned.clear();
  }
  // The animation went, with its port: the program object is released once.
  EXPECT_EQ(program.released, 1);
  // The back end is still running, so this also requires that it keeps no container of its own
  // alive.
  EXPECT_EQ(Counts().live_containers, baseline.live_containers);
}

TEST_F(BackEnd, FirstFailureIsWhatExportReturns) {
  // Each case does its own preparation and returns the error of the last call. The same message is
  // expected twice: from that call and later from the export.
  struct Case {
    const char* name;
    std::function<KLUError(BackEnd&, KLUContainer, KLUContainer)> fail;
    const char* message;
  };
  const Case cases[] = {
      {"negative frame size",
       [](BackEnd& t, KLUContainer a, KLUContainer) { return t.anim.SetFrameDimensions(a, -5, 5); },
       "frame size out of range"},
      {"NaN frame rate",
       [](BackEnd& t, KLUContainer a, KLUContainer) {
         return t.anim.SetFrameRate(a, std::numeric_limits<float>::quiet_NaN());
       },
       "frame rate out of range"},
      {"depth past 16 bits",
       [](BackEnd& t, KLUContainer a, KLUContainer) {
         // 70000 is past 65535, the largest 16-bit depth. The failure happens on an object of a
         // clip, yet the animation's export has to report it.
         return t.object.SetDepth(t.clip.NewObject(t.anim.NewMovieClip(a)), 70000);
       },
       "depth out of range"},
      {"class name twice",
       [](BackEnd& t, KLUContainer, KLUContainer f) {
         // The first binding must succeed, so that the second fails for the repeated name and
         // nothing else.
         EXPECT_EQ(t.frame.AddSymbol(f, nullptr, t.Atom("Main")), nullptr);
         return t.frame.AddSymbol(f, nullptr, t.Atom("Main"));
       },
       "class name bound twice: Main"},
      {"ActionScript 2 in an ActionScript 3 movie",
       [](BackEnd& t, KLUContainer a, KLUContainer f) {
         // Turning on ActionScript 3 is what makes the following AddAction fail, so it has to come
         // first.
         EXPECT_EQ(t.anim.EnableAS3Support(a), nullptr);
         return t.frame.AddAction(f, t.Buffer({0}), 0, nullptr);
       },
       "ActionScript 2 code in an ActionScript 3 movie"},
      {"definition ended twice",
       [](BackEnd& t, KLUContainer a, KLUContainer) {
         KLUContainer c = t.anim.NewMovieClip(a);
         EXPECT_EQ(t.clip.BeginDefinition(c), nullptr);
         EXPECT_EQ(t.clip.EndDefinition(c), nullptr);
         // The single BeginDefinition was used up by the EndDefinition before it.
         return t.clip.EndDefinition(c);
       },
       "definition ended that was never begun"},
      {"object of another kind",
       [](BackEnd& t, KLUContainer a, KLUContainer f) { return t.frame.Show(f, a); },
       "not a display object"},
      {"shown without a depth",
       [](BackEnd& t, KLUContainer a, KLUContainer f) {
         // A new object has no depth until SetDepth gives it one, and Show does not choose one.
         return t.frame.Show(f, t.clip.NewObject(t.anim.NewMovieClip(a)));
       },
       "display object without a depth"},
      {"NaN rotation",
       [](BackEnd& t, KLUContainer a, KLUContainer) {
         return t.object.Rotate(t.clip.NewObject(t.anim.NewMovieClip(a)),
                                std::numeric_limits<float>::infinity());
       },
       "rotation is not a finite number"},
      {"sound format past its field",
       [](BackEnd& t, KLUContainer a, KLUContainer) {
         // The format is a 4-bit field holding 0 to 15, so 16 is the first value refused.
         return t.sound.SetSoundFormat(t.anim.NewEventSound(a), 16);
       },
       "sound format out of range"},
  };
  for (const Case& c : cases) {
    // An animation keeps its first failure for good, so every case needs a fresh one.
    KLUContainer a = NewAnimation();
    KLUContainer f = anim.NewFrame(a);
    EXPECT_EQ(Message(c.fail(*this, a, f)), c.message) << c.name;
    // Later calls succeed, yet the movie is not written.
    EXPECT_EQ(anim.SetFrameRate(a, 24), nullptr) << c.name;
    const std::string path = swfcheck::TempPath("failed.swf");
    EXPECT_EQ(ExportTo(a, path, 1), c.message) << c.name;
    // Opening at the end makes tellg the file's length. A missing file would give -1, so 0 means
    // the stream was opened but nothing was written.
    std::ifstream written(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(written.tellg(), 0) << c.name;
  }
}

TEST_F(BackEnd, AWriteTheStreamRefusesFailsTheExport) {
  KLUContainer a = NewAnimation();
  anim.NewFrame(a);
  KLUContainer stream = nullptr;
  // A stream made of callbacks: reading reports zero bytes and writing always fails. The fixture
  // is its data pointer, which lets the write callback create its error through the bound table.
  ASSERT_EQ(streams.NewClientSimpleStream(
                &stream, this,
                [](void*, uint32_t* count, void*, uint32_t) -> KLUError {
                  *count = 0;
                  return nullptr;
                },
                [](void* self, const void*, uint32_t) -> KLUError {
                  auto* t = static_cast<BackEnd*>(self);
                  return t->errors.NewError("disk full", "Test", 0, 0, nullptr);
                },
                nullptr),
            nullptr);
  containers.AddRef(stream);
  // The stream's own error comes back from the export with its text unchanged.
  EXPECT_EQ(Message(anim.Export2(a, stream, 1)), "disk full");
  // An unknown form is named as such even after the failed write.
  EXPECT_EQ(Message(anim.Export2(a, stream, 5)), "unknown export form");
  containers.Release(stream);
}

TEST_F(BackEnd, HostilePortArgumentsAreRefused) {
  KLUContainer a = NewAnimation();
  KLUContainer other = NewAnimation();
  KLUContainer f = anim.NewFrame(a);
  // NewPort returns a container and no error, so a refusal shows only as null. Here the frame
  // belongs to one animation and the port is asked for on another.
  EXPECT_EQ(port.NewPort(10, 10, 9, f, f, other, 1), nullptr);  // another animation
  EXPECT_EQ(port.NewPort(10, 10, 3, f, f, a, 1), nullptr);      // unknown kind
  EXPECT_EQ(port.NewPort(-1, 10, 9, f, f, a, 1), nullptr);
  EXPECT_EQ(port.NewPort5(10, 10, 9, f, f, a, f), nullptr);  // not a symbol context
  // Something that is not a port answers 0, which differs from the 1 of a new port.
  EXPECT_EQ(port.GetCurrentDepth(f), 0);
  EXPECT_EQ(port.GetCurrentFrame(nullptr), nullptr);
  KLUContainer p = port.NewPort(10, 10, 9, f, f, a, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Message(port.SetCurrentDepth(p, 70000)), "depth out of range");
}

TEST_F(BackEnd, StrategistTellsObserversAndReturnsFatalErrors) {
  // Counts what reaches the observer: its callbacks get this object as their data pointer.
  struct Seen {
    int warnings = 0, fatals = 0, released = 0;
  } seen;
  KLUContainer observer = observers.NewExternalVRXSWFPortErrorObserver(
      &seen, [](void* p) { static_cast<Seen*>(p)->released++; },
      [](void* p, KLUContainer, KLUContainer) { static_cast<Seen*>(p)->warnings++; },
      [](void* p, KLUContainer, KLUContainer) { static_cast<Seen*>(p)->fatals++; });
  containers.AddRef(observer);
  KLUContainer s = strategists.NewVRXSWFPortErrorStrategist();
  containers.AddRef(s);
  auto ids = [&](std::initializer_list<int> list) {
    KLUContainer array = arrays.NewPOSArray();
    // The caller owns the array returned and releases it at the end of the test.
    containers.AddRef(array);
    for (int id : list) arrays.Append(array, numbers.NewPOSNumber(id));
    return array;
  };
  // 3 and 4 are warnings and 9 is fatal; 7 is left out of both lists on purpose.
  KLUContainer warn = ids({3, 4});
  KLUContainer fatal = ids({9});
  EXPECT_EQ(strategists.AddWarningConditions(s, warn), nullptr);
  EXPECT_EQ(strategists.AddErrorConditions(s, fatal), nullptr);
  // An observer is not an array, so it is refused with a message.
  EXPECT_NE(Message(strategists.AddErrorConditions(s, observer)), "");
  KLUContainer got = nullptr;
  ASSERT_EQ(strategists.GetWarningConditions(s, &got), nullptr);
  EXPECT_EQ(arrays.Count(got), 2u);
  // The getter hands out a reference, which the test releases.
  containers.Release(got);
  EXPECT_EQ(strategists.AttachObserver(s, observer), nullptr);
  // Reports one error the way a caller would: a dictionary with its number under "ErrorID". The
  // text returned is "" when the strategist lets it pass.
  auto error_with = [&](int id) {
    KLUContainer dict = dicts.NewPOSDict();
    containers.AddRef(dict);
    dicts.Put(dict, Atom("ErrorID"), numbers.NewPOSNumber(id));
    std::string m = Message(strategists.Error(s, dict, nullptr));
    containers.Release(dict);
    return m;
  };
  // 3 reaches the observer as a warning but returns no error, 7 does neither, and 9 both reaches
  // the observer and comes back as an error. That leaves one warning and one fatal.
  EXPECT_EQ(error_with(3), "");
  EXPECT_EQ(error_with(7), "");
  EXPECT_EQ(error_with(9), "fatal error 9");
  EXPECT_EQ(seen.warnings, 1);
  EXPECT_EQ(seen.fatals, 1);
  EXPECT_EQ(strategists.RemoveObserver(s, observer), nullptr);
  // A fatal error is returned with or without observers; the count staying at 1 shows that the
  // removed one is no longer called.
  EXPECT_EQ(error_with(9), "fatal error 9");
  EXPECT_EQ(seen.fatals, 1);
  for (KLUContainer c : {warn, fatal, s, observer}) containers.Release(c);
  // With the strategist's hold gone and the test's reference released, the release callback has
  // run exactly once.
  EXPECT_EQ(seen.released, 1);
}

}  // namespace
