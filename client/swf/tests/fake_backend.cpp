/*
 * Records what the client asks of a SWF back end as lines of text, so a test can compare the whole
 * sequence. The Backend constructor fills procedure tables and test classes with the free
 * functions below and registers them. Those functions have no object of their own, so they reach
 * the active Backend through g_current, format their arguments with Label, Num, Text and Size, and
 * pass the line to Record. Record also looks up the failure a test asked for. Containers get their
 * labels in Make, and those the back end must hold on to go into Kept until the Backend is
 * destroyed.
 */
#include "fake_backend.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/shared_buff.h"
#include "meetrix/client/streams.h"
#include "meetrix/swf/names.h"
#include "meetrix/swf/procs.h"
#include "meetrix/vrx/flatten_names.h"
#include "meetrix/vrx/flatten_procs.h"
#include "meetrix/vrx/pipeline_names.h"
#include "meetrix/vrx/pipeline_procs.h"
#include "meetrix/vrx/port_names.h"
#include "meetrix/vrx/port_procs.h"

namespace swf_fake {
namespace {

using KLU_T_MT::KLUContainers;

// The Backend whose lists the procedures write to. The constructor sets it and the destructor
// clears it, so one Backend at a time can be active; the recording functions dereference it
// without a check.
Backend* g_current = nullptr;

// What a symbol context container carries: the client's object, the procedure that releases it and
// the callback that names a symbol. NewSymbolContext allocates it, and DestroyProgram deletes it
// along with the container.
struct Program {
  void* object;
  KLUClientReleaseProc release;
  VRXSWFSymbolNameCallback name;
};

// Maps a container to its label. An entry stays after its container is gone, until the Backend is
// destroyed or Make labels a new container at the same address.
std::map<KLUContainer, std::string>& Labels() {
  static std::map<KLUContainer, std::string> labels;
  return labels;
}
// Containers on which the back end holds one reference each. Whoever adds an entry must call
// AddRef first, because the Backend destructor releases every entry once. A container pushed twice
// therefore needs two references.
std::vector<KLUContainer>& Kept() {
  static std::vector<KLUContainer> kept;
  return kept;
}
// One counter for all kinds of object: an animation followed by a frame gives "animation#1" and
// "frame#2", not "frame#1". Making one more object of any kind shifts the numbers of those after
// it.
int g_next = 0;
// Class handles that Make needs; the constructor fills them through RegisterClass. The segment and
// flat port classes are registered only when the Backend is made with graphics.
KLUClass g_objectClass = nullptr;
KLUClass g_portClass = nullptr;
KLUClass g_contextClass = nullptr;
KLUClass g_segmentClass = nullptr;
KLUClass g_flatClass = nullptr;
// The symbol context passed with the latest NewPort5 call that had one, used by AskSymbolName. It
// stays valid because NewPortWith puts a reference in Kept.
KLUContainer g_lastContext = nullptr;

// A container that Make never labelled comes out as "?", so a handle from outside this back end
// can still appear in a recorded line.
std::string Label(KLUContainer c) {
  if (!c) return "null";
  const auto found = Labels().find(c);
  return found == Labels().end() ? "?" : found->second;
}

// %g keeps six significant digits and drops trailing zeros: 612 gives "612", 0.5 gives "0.5", but
// 1234567 gives "1.23457e+06". Integers printed through here lose digits in the same way, while
// those printed with std::to_string do not.
std::string Num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A null atom reads "null", which keeps it apart from an atom with empty text.
std::string Text(KLUStringAtom atom) {
  return atom ? KLU_T_MT::KLUStrings().GetCString(atom) : "null";
}

KLUError Failure(const std::string& text) {
  return KLU_T_MT::KLUErrors().NewError(text.c_str(), "SWF", 0, 0, nullptr);
}

// Records the call; answers the error a test asked for.
KLUError Record(const std::string& line, const char* method) {
  // The line is added before the failure lookup, so a call that fails is in the list too. The
  // lookup uses the bare method name, not the line, so an entry for "Show" fails Show on every
  // frame until the test removes it.
  g_current->calls.push_back(line);
  const auto failing = g_current->failing.find(method);
  return failing == g_current->failing.end() ? nullptr : Failure(failing->second);
}

// Files the bytes under the index of the last recorded call, so it must run straight after Record,
// with no other line added in between. If the call was the third one, its bytes are at buffers[2].
void KeepBuffer(KLUSharedBuff buffer) {
  const KLU_T_MT::CKLUSharedBuff wrapped(buffer);
  g_current->buffers[g_current->calls.size() - 1] =
      std::string(reinterpret_cast<const char*>(wrapped.Data()), wrapped.Size());
}

std::string Size(KLUSharedBuff buffer) {
  return buffer ? std::to_string(KLU_T_MT::CKLUSharedBuff(buffer).Size()) : "null";
}

// A new container of a test class, labelled; `keep` holds a reference in the
// back end, as the animation keeps what is made in it.
KLUContainer Make(KLUClass cls, const std::string& kind, bool keep, void* data = nullptr,
                  KLUInstanceDestroyProc destroy = nullptr) {
  // When the container can't be created the answer is null, and neither a label nor a number is
  // used up.
  KLUContainer made = nullptr;
  if (KLUContainers().NewFullContainer(&made, cls, data, destroy) != nullptr) return nullptr;
  Labels()[made] = kind + "#" + std::to_string(++g_next);
  if (keep) {
    KLUContainers().AddRef(made);
    Kept().push_back(made);
  }
  return made;
}

// Makes the child objects of animations, clips, buttons and sounds. The key to make it fail is
// "New " plus the kind, such as "New clip"; the caller then gets null, and the error text in the
// entry is not used. The attempt is recorded in either case.
KLUContainer MakeObject(const char* kind, KLUContainer parent) {
  g_current->calls.push_back(Label(parent) + ".New " + kind);
  if (g_current->failing.count(std::string("New ") + kind)) return nullptr;
  return Make(g_objectClass, kind, true);
}

// --- animation -------------------------------------------------------------

KLUContainer NewSWFAnimation() {
  // The animation is made with keep off, so unlike its children it gets no reference in Kept, and
  // the back end does not prolong its life.
  g_current->calls.push_back("NewSWFAnimation");
  if (g_current->failing.count("NewSWFAnimation")) return nullptr;
  return Make(g_objectClass, "animation", false);
}

KLUError SetBackgroundColor(KLUContainer a, float r, float g, float b) {
  return Record(Label(a) + ".SetBackgroundColor " + Num(r) + " " + Num(g) + " " + Num(b),
                "SetBackgroundColor");
}
KLUError SetCubicCurveTolerance(KLUContainer a, double t) {
  return Record(Label(a) + ".SetCubicCurveTolerance " + Num(t), "SetCubicCurveTolerance");
}
KLUError SetFrameRate(KLUContainer a, float rate) {
  return Record(Label(a) + ".SetFrameRate " + Num(rate), "SetFrameRate");
}
KLUError SetFrameDimensions(KLUContainer a, int32_t w, int32_t h) {
  return Record(Label(a) + ".SetFrameDimensions " + Num(w) + " " + Num(h), "SetFrameDimensions");
}
// #Name turns the function's name into text for both the recorded line and the failure key, so the
// two can't drift apart. SetNetworkAccess with 1 on the first animation records
// "animation#1.SetNetworkAccess 1".
#define FAKE_INT_SETTER(Name)                                               \
  KLUError Name(KLUContainer a, int32_t value) {                            \
    return Record(Label(a) + "." #Name " " + std::to_string(value), #Name); \
  }
FAKE_INT_SETTER(SetNetworkAccess)
FAKE_INT_SETTER(SetSwfVersion)
FAKE_INT_SETTER(SetJPEGQuality)
FAKE_INT_SETTER(SetDepth)
FAKE_INT_SETTER(SetSampleCount)
FAKE_INT_SETTER(SetSoundFormat)
FAKE_INT_SETTER(SetSoundRate)
FAKE_INT_SETTER(SetSoundSize)
FAKE_INT_SETTER(SetSoundType)
#undef FAKE_INT_SETTER

#define FAKE_STATUS(Name)                       \
  KLUError Name(KLUContainer a) {               \
    return Record(Label(a) + "." #Name, #Name); \
  }
FAKE_STATUS(EnableAS3Support)
FAKE_STATUS(BeginDefinition)
FAKE_STATUS(EndDefinition)
#undef FAKE_STATUS

KLUError Export2(KLUContainer a, KLUContainer stream, int32_t compressed) {
  // Export2 can fail in two ways. An entry in failing returns here, before a byte is written;
  // exportError fails later, after part of the movie has reached the stream.
  if (KLUError error = Record(Label(a) + ".Export2 " + std::to_string(compressed), "Export2")) {
    return error;
  }
  const KLU_T_MT::CKLUSimpleStream out(stream);
  const std::string& movie = g_current->movie;
  // Half the size is rounded down: the default movie has 17 bytes, so 8 are written before the
  // error is returned. This lets a test see how the client treats a partly written stream.
  if (!g_current->exportError.empty()) {
    out.Write(movie.data(), static_cast<uint32_t>(movie.size() / 2));
    return Failure(g_current->exportError);
  }
  out.Write(movie.data(), static_cast<uint32_t>(movie.size()));
  return nullptr;
}

// Serves both the animation and the movie clip tables; the parent's label in the line tells which
// one was asked, as in "animation#1.New frame" or "clip#2.New frame".
KLUContainer NewFrame(KLUContainer a) {
  return MakeObject("frame", a);
}
KLUContainer NewMovieClip(KLUContainer a) {
  return MakeObject("clip", a);
}
KLUContainer NewEventSound(KLUContainer a) {
  return MakeObject("sound", a);
}
KLUContainer NewButton(KLUContainer a) {
  return MakeObject("button", a);
}
KLUContainer NewObject(KLUContainer parent) {
  return MakeObject("object", parent);
}
KLUContainer NewSoundObject(KLUContainer parent) {
  return MakeObject("soundobject", parent);
}

// Copies the bytes a test stored for this mode into a new shared buffer. A mode without an entry
// answers null, but the request is recorded first.
KLUSharedBuff GetVosk(int32_t mode) {
  g_current->calls.push_back("GetVosk " + std::to_string(mode));
  const auto found = g_current->vosk.find(mode);
  if (found == g_current->vosk.end()) return nullptr;
  const KLU_T_MT::CKLUSharedBuff data(static_cast<uint32_t>(found->second.size()));
  std::memcpy(data.Data(), found->second.data(), found->second.size());
  // The local wrapper gives up its own reference when the function returns, so without this extra
  // one the handle would be dead before the caller could use it.
  KLU_T_MT::g_KLUSharedBuffTable.Get()->AddRef(data.Handle());  // the caller's
  return data.Handle();
}

// --- frames, clips, objects ------------------------------------------------

KLUError Show(KLUContainer f, KLUContainer o) {
  return Record(Label(f) + ".Show " + Label(o), "Show");
}
KLUError Update(KLUContainer f, KLUContainer o) {
  return Record(Label(f) + ".Update " + Label(o), "Update");
}
KLUError StartSound(KLUContainer f, KLUContainer o) {
  return Record(Label(f) + ".StartSound " + Label(o), "StartSound");
}
// Record comes first because KeepBuffer files the bytes under the line just added. The error is
// held back until then, so the bytes are kept even when the call is made to fail. AddBinaryData,
// AddAction and SetSoundData follow the same order.
KLUError AddABC(KLUContainer f, KLUSharedBuff code) {
  KLUError error = Record(Label(f) + ".AddABC " + Size(code), "AddABC");
  KeepBuffer(code);
  return error;
}
KLUError AddSymbol(KLUContainer f, KLUContainer definition, KLUStringAtom name) {
  return Record(Label(f) + ".AddSymbol " + Label(definition) + " " + Text(name), "AddSymbol");
}
KLUError AddBinaryData(KLUContainer f, KLUSharedBuff data, KLUStringAtom name) {
  KLUError error =
      Record(Label(f) + ".AddBinaryData " + Size(data) + " " + Text(name), "AddBinaryData");
  KeepBuffer(data);
  return error;
}
KLUError AddAction(KLUContainer f, KLUSharedBuff data, int32_t kind, KLUStringAtom name) {
  KLUError error =
      Record(Label(f) + ".AddAction " + Size(data) + " " + std::to_string(kind) + " " + Text(name),
             "AddAction");
  KeepBuffer(data);
  return error;
}
// Every clip answers the same fixed number, so a test can expect 42 wherever the client passes the
// ID on.
int32_t GetID(KLUContainer clip) {
  g_current->calls.push_back(Label(clip) + ".GetID");
  return 42;
}
KLUError Rotate(KLUContainer o, float degrees) {
  return Record(Label(o) + ".Rotate " + Num(degrees), "Rotate");
}
// The recorded name and the failure key are "Scale", without the prefix of the function's name;
// ObjectTranslate likewise uses "Translate".
KLUError ObjectScale(KLUContainer o, float x, float y) {
  return Record(Label(o) + ".Scale " + Num(x) + " " + Num(y), "Scale");
}
KLUError ObjectTranslate(KLUContainer o, float x, float y) {
  return Record(Label(o) + ".Translate " + Num(x) + " " + Num(y), "Translate");
}
KLUError SetName(KLUContainer o, KLUStringAtom name) {
  return Record(Label(o) + ".SetName " + Text(name), "SetName");
}
// Fills three slots of the button table in the constructor, so calls through any of the three read
// ".SetMovie" and share one failure key.
KLUError SetMovie(KLUContainer b, KLUContainer clip) {
  return Record(Label(b) + ".SetMovie " + Label(clip), "SetMovie");
}
KLUError SetHitArea(KLUContainer b, KLUContainer owner, int32_t l, int32_t t, int32_t r,
                    int32_t bottom) {
  return Record(Label(b) + ".SetHitArea " + Label(owner) + " " + Num(l) + " " + Num(t) + " " +
                    Num(r) + " " + Num(bottom),
                "SetHitArea");
}
KLUError SetSoundData(KLUContainer s, KLUSharedBuff data) {
  KLUError error = Record(Label(s) + ".SetSoundData " + Size(data), "SetSoundData");
  KeepBuffer(data);
  return error;
}

// --- the port ----------------------------------------------------------------

KLUError PortNothing() {
  // The default that RegisterClass puts in for each method it is given no procedure for. It
  // reports no error and records nothing, so such calls leave no trace in the list.
  return nullptr;
}
// Answers the port's IsGStatePort method. The question is not recorded, so it does not show up
// among the drawing operations.
int32_t PortYes(KLUContainer) {
  return 1;
}
// The hook runs before the line is added, so anything a test notes from it stands ahead of the
// drawing call that triggered it. It runs again for each recorded drawing call, not once per page.
KLUError PortRecord(KLUContainer p, const std::string& what, const char* method) {
  if (g_current->onPortCall) g_current->onPortCall();
  return Record(Label(p) + "." + what, method);
}
KLUError PortNewPath(KLUContainer p) {
  return PortRecord(p, "NewPath", "NewPath");
}
KLUError PortClip(KLUContainer p) {
  return PortRecord(p, "Clip", "Clip");
}
KLUError PortFill(KLUContainer p) {
  return PortRecord(p, "Fill", "Fill");
}
KLUError PortEndGroup(KLUContainer p) {
  return PortRecord(p, "EndTransparencyGroup", "EndTransparencyGroup");
}
KLUError PortRect(KLUContainer p, float l, float t, float r, float b) {
  return PortRecord(p, "Rect " + Num(l) + " " + Num(t) + " " + Num(r) + " " + Num(b), "Rect");
}
KLUError PortTranslate(KLUContainer p, float x, float y) {
  return PortRecord(p, "Translate " + Num(x) + " " + Num(y), "Translate");
}
KLUError PortConcat(KLUContainer p, const VRXMatrix* m) {
  return PortRecord(p,
                    "Concat " + Num(m->a) + " " + Num(m->b) + " " + Num(m->c) + " " + Num(m->d) +
                        " " + Num(m->tx) + " " + Num(m->ty),
                    "Concat");
}
// Only the presence of a paint is recorded, as "paint" or "null", and not which one it is.
// StartTransparencyGroup treats its colour space the same way.
KLUError PortSetColorServer(KLUContainer p, KLUContainer paint, int32_t a, int32_t b) {
  return PortRecord(p,
                    std::string("SetColorServer ") + (paint ? "paint" : "null") + " " +
                        std::to_string(a) + " " + std::to_string(b),
                    "SetColorServer");
}
KLUError PortStartGroup(KLUContainer p, const VRXRect* area, KLUContainer space, int32_t isolated,
                        int32_t knockout) {
  return PortRecord(p,
                    "StartTransparencyGroup " + Num(area->left) + " " + Num(area->top) + " " +
                        Num(area->right) + " " + Num(area->bottom) + " " +
                        (space ? "space" : "null") + " " + std::to_string(isolated) + " " +
                        std::to_string(knockout),
                    "StartTransparencyGroup");
}

// Shared by both ways to make a port, so a "NewPort" entry in failing stops NewPort5 as well. A
// failed call takes no reference on the context and leaves g_lastContext as it was, and so does a
// port made without a context.
KLUContainer NewPortWith(const std::string& line, KLUContainer context) {
  g_current->calls.push_back(line);
  if (g_current->failing.count("NewPort")) return nullptr;
  if (context) {
    KLUContainers().AddRef(context);  // the port keeps its context
    Kept().push_back(context);
    g_lastContext = context;
  }
  return Make(g_portClass, "port", true);
}
KLUContainer NewPort(int32_t w, int32_t h, int32_t kind, KLUContainer f1, KLUContainer f2,
                     KLUContainer a, int32_t flag) {
  return NewPortWith("NewPort " + Num(w) + " " + Num(h) + " " + Num(kind) + " " + Label(f1) + " " +
                         Label(f2) + " " + Label(a) + " " + std::to_string(flag),
                     nullptr);
}
KLUContainer NewPort5(int32_t w, int32_t h, int32_t kind, KLUContainer f1, KLUContainer f2,
                      KLUContainer a, KLUContainer context) {
  return NewPortWith("NewPort5 " + Num(w) + " " + Num(h) + " " + Num(kind) + " " + Label(f1) + " " +
                         Label(f2) + " " + Label(a) + " " + Label(context),
                     context);
}
int32_t GetCurrentDepth(KLUContainer p) {
  g_current->calls.push_back(Label(p) + ".GetCurrentDepth");
  return g_current->depth;
}

// --- colour pipeline and flattening ------------------------------------------

KLUContainer NewMgr() {
  g_current->calls.push_back("NewMgr");
  KLUContainer made = Make(g_objectClass, "mgr", false);
  KLUContainers().AddRef(made);  // a new manager carries the caller's reference
  return made;
}
// The reference is taken before the call is recorded, so the segment stays alive until the Backend
// is destroyed, even when a test makes the append fail. InstallInVRXPort holds on to the manager
// in the same way.
KLUError AppendSegment(KLUContainer m, KLUContainer segment) {
  KLUContainers().AddRef(segment);
  Kept().push_back(segment);
  return Record(Label(m) + ".AppendSegment " + Label(segment), "AppendSegment");
}
KLUError InstallInVRXPort(KLUContainer m, KLUContainer port) {
  KLUContainers().AddRef(m);
  Kept().push_back(m);
  return Record(Label(m) + ".InstallInVRXPort " + Label(port), "InstallInVRXPort");
}
// The failure key is the line up to its first space: "CreateInkManageSegment inks#5 options 1 0"
// looks up "CreateInkManageSegment". For a line without a space, find answers npos and substr
// takes the whole line.
KLUContainer Segment(const std::string& line) {
  g_current->calls.push_back(line);
  if (g_current->failing.count(line.substr(0, line.find(' ')))) return nullptr;
  return Make(g_segmentClass, "segment", false);
}
KLUContainer CreateType3() {
  return Segment("CreateType3FontUnrollSegment");
}
KLUContainer CreateDecode() {
  return Segment("CreateDecodeNormalizeSegment");
}
KLUContainer CreateDownsample(const GPLineDownsampleParams* p, int32_t size) {
  std::string line = "CreateImageDownsampleSegment";
  // Writes fifteen numbers in a fixed order, the five fields of colour, then gray, then mono,
  // followed by "size" and the size argument. Expected lines in tests depend on this order.
  for (const GPLineDownsampleGroup& g : {p->colour, p->gray, p->mono}) {
    for (int32_t v : {g.method, g.resolution, g.threshold, g.enabled, g.reserved}) {
      line += " " + std::to_string(v);
    }
  }
  return Segment(line + " size " + std::to_string(size));
}
KLUContainer CreateInkManage(KLUContainer inks, KLUContainer options, int32_t a, int32_t b) {
  return Segment("CreateInkManageSegment " + Label(inks) + (options ? " options " : " null ") +
                 std::to_string(a) + " " + std::to_string(b));
}
KLUContainer CreateProcessConv(KLUContainer space, KLUContainer options, int32_t a, int32_t b,
                               int32_t c, int32_t d, int32_t e, int32_t f, int32_t g) {
  std::string line = std::string("CreateProcessConvSegment ") + (space ? "space" : "null") +
                     (options ? " options" : " null");
  for (int32_t v : {a, b, c, d, e, f, g}) line += " " + std::to_string(v);
  return Segment(line);
}
KLUContainer NewInkMgrUtils(KLUContainer store, int32_t a, KLUContainer space,
                            KLUContainer options) {
  g_current->calls.push_back(std::string("NewInkMgrUtils ") + (store ? "store " : "null ") +
                             std::to_string(a) + (space ? " space" : " null") +
                             (options ? " options" : " null"));
  return Make(g_objectClass, "inks", true);
}

KLUError NewSettings(int32_t a, float f1, float f2, float f3, float f4, float f5, int32_t b,
                     KLUContainer* out) {
  *out = Make(g_objectClass, "settings", false);
  KLUContainers().AddRef(*out);  // the caller's
  return Record("NewSettings " + Num(a) + " " + Num(f1) + " " + Num(f2) + " " + Num(f3) + " " +
                    Num(f4) + " " + Num(f5) + " " + Num(b),
                "NewSettings");
}
KLUError SetUseComplexRegions(KLUContainer s, int32_t use, int32_t value, int32_t second) {
  return Record(
      Label(s) + ".SetUseComplexRegions " + Num(use) + " " + Num(value) + " " + Num(second),
      "SetUseComplexRegions");
}
KLUError SetFlatteningLevel(KLUContainer s, int32_t level) {
  return Record(Label(s) + ".SetFlatteningLevel " + Num(level), "SetFlatteningLevel");
}
KLUError NewFlatPort(KLUContainer space, KLUContainer settings, const float* area,
                     KLUContainer* out) {
  // The failure check comes before the port is made, so a failing call leaves *out untouched and
  // uses no number.
  if (KLUError error = Record(std::string("NewFlatPort ") + (space ? "space " : "null ") +
                                  Label(settings) + " " + Num(area[0]) + " " + Num(area[1]) + " " +
                                  Num(area[2]) + " " + Num(area[3]),
                              "NewFlatPort")) {
    return error;
  }
  *out = Make(g_flatClass, "flat", false);
  KLUContainers().AddRef(*out);  // the caller's
  return nullptr;
}
// Tells a flat port by its label, since Make names those "flat#" plus a number: "flat#7" gives 1,
// while "port#4", "?" and "null" give 0. Changing the kind text in NewFlatPort would break this
// test. The question is not recorded.
int32_t IsFlatteningPort(KLUContainer port) {
  return Label(port).compare(0, 5, "flat#") == 0 ? 1 : 0;
}
KLUError ShowPageB(KLUContainer flat, KLUContainer target, KLUContainer page) {
  return Record(Label(flat) + ".ShowPageB " + Label(target) + " " + Label(page), "ShowPageB");
}

// --- program objects ---------------------------------------------------------

void DestroyProgram(void* data) {
  // Runs when the container made by NewSymbolContext is destroyed, and hands the client's object
  // back through its own release procedure. A context can outlive the Backend, so the counter is
  // touched only while one is active.
  auto* program = static_cast<Program*>(data);
  program->release(program->object);
  if (g_current) --g_current->liveSymbolContexts;
  delete program;
}
// Gets the Program back out of the context container and calls the client's callback. It is used
// directly by AskSymbolName and is also registered as the context class's
// GetNameForBlendmodeSymbol method.
KLUStringAtom AskName(KLUContainer context, KLUContainer clip, int32_t mode, int32_t* result) {
  void* data = nullptr;
  KLUContainers().GetInstance(&data, context, g_contextClass);
  auto* program = static_cast<Program*>(data);
  return program->name(program->object, clip, mode, result);
}
KLUContainer NewSymbolContext(void* object, KLUClientReleaseProc release,
                              VRXSWFSymbolNameCallback name) {
  // A requested failure returns before the Program exists, so release is not called for the object
  // and the live count does not change. Otherwise the count goes up here and comes down in
  // DestroyProgram.
  g_current->calls.push_back("NewExternalVRXSWFSymbolContext");
  if (g_current->failing.count("NewExternalVRXSWFSymbolContext")) return nullptr;
  ++g_current->liveSymbolContexts;
  return Make(g_contextClass, "context", false, new Program{object, release, name},
              &DestroyProgram);
}

// Builds a class whose methods cover every name in Set and, if given, in second. Each method
// starts as PortNothing and is replaced when real has an entry with the same name. A name in real
// that is in neither set is ignored without notice, so a misspelt one leaves the method silent.
template <const KLUMethodSetNames& Set>
KLUClass RegisterClass(const char* signature,
                       std::initializer_list<std::pair<const char*, KLUProcAddr>> real,
                       const KLUMethodSetNames* second = nullptr) {
  std::vector<KLUMethodDesc> methods;
  for (const KLUMethodSetNames* set : {&Set, second}) {
    if (!set) continue;
    for (uint32_t i = 0; i < set->count; ++i) {
      KLUProcAddr proc = reinterpret_cast<KLUProcAddr>(&PortNothing);
      for (const auto& [method, address] : real) {
        if (std::strcmp(method, set->pairs[i].method) == 0) proc = address;
      }
      methods.push_back({set->pairs[i].method, set->pairs[i].procedure, proc});
    }
  }
  const KLUClassDesc desc{sizeof(KLUClassDesc), signature, methods.data(), methods.size(), nullptr};
  KLUClass cls = nullptr;
  KLUContainers().RegisterInterface(&cls, &desc);
  return cls;
}

// Erases the function's type so that it fits the method table. The compiler can't check the
// signature after this, so a function passed here must match what callers of that method expect.
template <typename F>
KLUProcAddr Addr(F f) {
  return reinterpret_cast<KLUProcAddr>(f);
}

}  // namespace

// Answers null when no Backend is active.
Backend* Backend::Current() {
  return g_current;
}

// Buffers are keyed by position in calls, so the two must be cleared together. Labels and kept
// containers stay, so an object from before the restart can carry the same label as a new one. The
// failures, shader data and live context count are also left alone.
void Backend::Restart() {
  calls.clear();
  buffers.clear();
  g_next = 0;
}

std::string Backend::LabelOf(KLUContainer container) {
  return Label(container);
}

Backend::Backend(KLULookupProc lookup, bool graphics) {
  // Set first, since the procedures registered below depend on it. Numbering starts again from 1
  // for each Backend.
  g_current = this;
  g_next = 0;
  m_registrar.Bind(lookup);
  using namespace swf_names;
  VRXSWFNewPortProcs port{};
  // The tables start zeroed with {}, so an entry not assigned here stays null rather than
  // recording its call.
  port.NewPort = &NewPort;
  port.NewPort5 = &NewPort5;
  port.GetCurrentDepth = &GetCurrentDepth;
  m_registrar.Register<kNewPort>(port);

  SWFPortAnimationProcs animation{};
  animation.NewSWFAnimation = &NewSWFAnimation;
  animation.SetBackgroundColor = &SetBackgroundColor;
  animation.SetCubicCurveTolerance = &SetCubicCurveTolerance;
  animation.SetFrameRate = &SetFrameRate;
  animation.SetFrameDimensions = &SetFrameDimensions;
  animation.SetNetworkAccess = &SetNetworkAccess;
  animation.SetSwfVersion = &SetSwfVersion;
  animation.SetJPEGQuality = &SetJPEGQuality;
  animation.EnableAS3Support = &EnableAS3Support;
  animation.Export2 = &Export2;
  animation.NewFrame = &NewFrame;
  animation.NewMovieClip = &NewMovieClip;
  animation.NewEventSound = &NewEventSound;
  animation.NewButton = &NewButton;
  animation.GetVosk = &GetVosk;
  m_registrar.Register<kAnimation>(animation);

  SWFPortFrameProcs frame{};
  frame.Show = &Show;
  frame.Update = &Update;
  frame.StartSound = &StartSound;
  frame.AddABC = &AddABC;
  frame.AddSymbol = &AddSymbol;
  frame.AddBinaryData = &AddBinaryData;
  frame.AddAction = &AddAction;
  m_registrar.Register<kFrame>(frame);

  // This table, like those of the button and the event sound, is filled by position, so the order
  // must match the struct's fields. Several entries share a signature, and swapping those would
  // compile and record the wrong name.
  SWFPortMovieClipProcs clip{&NewFrame, &NewObject, &BeginDefinition, &EndDefinition, &GetID};
  m_registrar.Register<kMovieClip>(clip);
  SWFPortObjectProcs object{};
  object.Rotate = &Rotate;
  object.Scale = &ObjectScale;
  object.SetDepth = &SetDepth;
  object.Translate = &ObjectTranslate;
  object.SetName = &SetName;
  m_registrar.Register<kObject>(object);
  SWFPortButtonProcs button{&NewObject, &BeginDefinition, &EndDefinition, &SetMovie,
                            &SetMovie,  &SetMovie,        &SetHitArea};
  m_registrar.Register<kButton>(button);
  SWFPortEventSoundProcs sound{&NewSoundObject, &BeginDefinition, &EndDefinition,
                               &SetSoundData,   &SetSampleCount,  &SetSoundFormat,
                               &SetSoundRate,   &SetSoundSize,    &SetSoundType};
  m_registrar.Register<kEventSound>(sound);
  m_registrar.Register<kSoundObject>(SWFPortSoundObjectProcs{});
  m_registrar.Register<kVideoStream>(SWFPortVideoStreamProcs{});
  m_registrar.Register<kNewSymbolContext>(VRXSWFNewSymbolContextProcs{&NewSymbolContext});

  g_objectClass = RegisterClass<kSymbolContext>("Test.SWFObject", {});
  g_contextClass = RegisterClass<kSymbolContext>("Test.SWFSymbolContext",
                                                 {{"GetNameForBlendmodeSymbol", Addr(&AskName)}});
  // Shared by the plain port and the flat port. Their lines differ only in the label, such as
  // "port#4.Fill" against "flat#9.Fill", which shows where the drawing went.
  const std::initializer_list<std::pair<const char*, KLUProcAddr>> drawing = {
      {"NewPath", Addr(&PortNewPath)},
      {"Rect", Addr(&PortRect)},
      {"Clip", Addr(&PortClip)},
      {"Fill", Addr(&PortFill)},
      {"Translate", Addr(&PortTranslate)},
      {"Concat", Addr(&PortConcat)},
      {"SetColorServer", Addr(&PortSetColorServer)},
      {"StartTransparencyGroup", Addr(&PortStartGroup)},
      {"EndTransparencyGroup", Addr(&PortEndGroup)},
      {"IsGStatePort", Addr(&PortYes)}};
  g_portClass = RegisterClass<vrx_names::kPort>("Test.SWFPort", drawing, &vrx_names::kGStatePort);
  // Without graphics the interfaces below are not registered, which lets a test run the client
  // with the SWF interfaces alone.
  if (!graphics) return;

  g_segmentClass = RegisterClass<vrx_names::kPort>("Test.Segment", {}, &vrx_names::kGPLineSegment);
  g_flatClass = RegisterClass<vrx_names::kPort>("Test.FlatPort", drawing, &vrx_names::kGStatePort);
  GPLineMgrProcs manager{};
  manager.NewMgr = &NewMgr;
  manager.AppendSegment = &AppendSegment;
  manager.InstallInVRXPort = &InstallInVRXPort;
  manager.CreateType3FontUnrollSegment = &CreateType3;
  manager.CreateDecodeNormalizeSegment = &CreateDecode;
  manager.CreateImageDownsampleSegment = &CreateDownsample;
  manager.CreateInkManageSegment = &CreateInkManage;
  manager.CreateProcessConvSegment = &CreateProcessConv;
  m_registrar.Register<vrx_names::kGPLineMgr>(manager);
  GPInkMgrUtilsProcs inks{};
  inks.NewInkMgrUtils = &NewInkMgrUtils;
  m_registrar.Register<vrx_names::kGPInkMgrUtils>(inks);
  VRXFlatSettingsProcs settings{};
  settings.NewSettings = &NewSettings;
  settings.SetUseComplexRegions = &SetUseComplexRegions;
  settings.SetFlatteningLevel = &SetFlatteningLevel;
  m_registrar.Register<vrx_names::kFlatSettings>(settings);
  VRXFlatteningPortProcs flat{};
  flat.NewFlatPort = &NewFlatPort;
  flat.IsFlatteningPort = &IsFlatteningPort;
  flat.ShowPageB = &ShowPageB;
  m_registrar.Register<vrx_names::kFlatteningPort>(flat);
}

Backend::~Backend() {
  // Released while g_current is still set, so a symbol context that dies here is still counted
  // down in DestroyProgram. The list is cleared afterwards so that the next Backend does not
  // release the same containers again.
  for (KLUContainer kept : Kept()) KLUContainers().Release(kept);
  Kept().clear();
  Labels().clear();
  g_lastContext = nullptr;
  m_registrar.UnregisterAll();
  g_current = nullptr;
}

// Matches plain text from the start of the line. "NewPort" also finds "NewPort5" lines, and
// "frame#1" also finds "frame#12"; add the following space or dot to tell them apart. An empty
// prefix returns every call.
std::vector<std::string> Backend::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& call : calls) {
    if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
  }
  return found;
}

// Needs a port made with a context beforehand, since g_lastContext is used unchecked. With a clip,
// a new labelled container is made and kept, which takes the next number. The result starts at -1,
// so a test can tell when the callback did not write it.
std::pair<std::string, int32_t> Backend::AskSymbolName(bool with_clip, int32_t mode) {
  KLUContainer clip = with_clip ? Make(g_objectClass, "clip", true) : nullptr;
  int32_t result = -1;
  const KLUStringAtom name = AskName(g_lastContext, clip, mode, &result);
  // The text is copied before the atom is deleted on the next line. A null name and an empty one
  // both come back as an empty string.
  std::string text = name ? KLU_T_MT::KLUStrings().GetCString(name) : "";
  if (name) KLU_T_MT::KLUStrings().DeleteStringAtom(name);
  return {text, result};
}

}  // namespace swf_fake
