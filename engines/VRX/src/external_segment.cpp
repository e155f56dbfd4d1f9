// Pipeline segments whose work the program does. The library keeps a copy
// of the program's entry records and its object; every procedure of the
// segment calls the matching entry, and the segment's end calls the
// program's release entry once. Basic segments pass everything on.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "graphics.h"
#include "meetrix/vrx/function_names.h"
#include "meetrix/vrx/function_procs.h"
#include "meetrix/vrx/paint_procs.h"
#include "meetrix/vrx/pipeline_names.h"
#include "meetrix/vrx/pipeline_procs.h"
#include "meetrix/vrx/port_names.h"
#include "meetrix/vrx/port_procs.h"
#include "port_extras.h"

namespace vrx {
namespace {

// Turns calls on a segment container into calls on the program's entry records. Make checks the
// records and copies them with the program's object into an External; from then on the port,
// segment and colour-conversion procedures look that External up by its class and call the
// matching entry. For converting segments, paints, images and shadings are first offered to the
// conversion entries, and the original is forwarded when these give nothing.
// RegisterExternalSegments builds the method tables and must run before a segment can be made. The
// rest resamples axial and radial shadings into another colour space.
KLUClass g_line_class = nullptr;
KLUClass g_conversion_class = nullptr;
VRXPortProcs g_port_procs{};

// Copying is deleted because a second copy would call the program's release entry again.
struct External {
  External() = default;
  External(const External&) = delete;
  External& operator=(const External&) = delete;
  ~External() {
    // The program's object goes with the segment, once; the conversion
    // record's release entry is the same duty and is not called again.
    if (taken) line.Release(object);
    if (error) Base().errors.Release(error);
  }
  void* object = nullptr;
  GPLineExternalSegmentProcs line{};
  GPColorConvExternalSegmentProcs conversion{};
  // True when the conversion record was given; in a plain line segment that record is all zero and
  // must not be called.
  bool converts = false;
  int32_t values[4] = {};
  // Set once the container exists. If making it fails, the destructor leaves the object alone and
  // it stays with the program.
  bool taken = false;
  // What the segment keeps as a port of its own: an error for its caller,
  // option bits and option entries.
  KLUError error = nullptr;
  uint32_t options = 0;
  Ref dictionary;
};

// Two classes share one data type, so both are tried. Another container gives null, which the
// procedures without an error result turn into null or 0.
External* ExternalOf(KLUContainer container) {
  if (External* e = InstanceOf<External>(container, g_conversion_class)) return e;
  return InstanceOf<External>(container, g_line_class);
}

External& Checked(KLUContainer container) {
  External* e = ExternalOf(container);
  if (!e) throw Failure("not a program's pipeline segment");
  return *e;
}

// Stricter than Checked: a plain line segment is refused here, as its conversion entries are null.
External& Converting(KLUContainer container) {
  External* e = InstanceOf<External>(container, g_conversion_class);
  if (!e) throw Failure("not a program's colour-conversion segment");
  return *e;
}

// A record is taken only whole: its size as ours and every entry given, so
// no call through it can reach a null address.
template <typename Record>
bool Complete(const Record* record) {
  if (!record || record->size != sizeof(Record)) return false;
  // Everything from Release to the end of the record is taken to be function pointers. With 8-byte
  // pointers, a 40-byte record whose Release is at offset 8 has (40 - 8) / 8 = 4 entries. A field
  // of another kind placed after Release would break this.
  constexpr size_t kEntries = (sizeof(Record) - offsetof(Record, Release)) / sizeof(void (*)());
  const auto* base = reinterpret_cast<const char*>(record) + offsetof(Record, Release);
  for (size_t i = 0; i < kEntries; ++i) {
    void (*entry)() = nullptr;
    std::memcpy(&entry, base + i * sizeof entry, sizeof entry);
    if (!entry) return false;
  }
  return true;
}

KLUContainer Make(KLUClass cls, void* object, const GPLineExternalSegmentProcs* line,
                  const GPColorConvExternalSegmentProcs* conversion, const int32_t* values) {
  // An incomplete record gives a null segment, not an exception, and the program's object is not
  // touched.
  if (!Complete(line) || (cls == g_conversion_class && !Complete(conversion))) return nullptr;
  auto data = std::make_unique<External>();
  data->object = object;
  data->line = *line;
  if (conversion) {
    data->conversion = *conversion;
    data->converts = true;
    std::copy(values, values + 4, data->values);
  }
  // Needed after the move: the container owns the data by then, but taken can be set only when
  // NewInstance has succeeded.
  External* raw = data.get();
  KLUContainer made = NewInstance(cls, std::move(data), false);
  raw->taken = true;
  return made;
}

// Null conversion and values leave converts false, so paints and images go through as they came.
KLUContainer NewExternalLine(void* object, KLUContainer, const GPLineExternalSegmentProcs* line) {
  return Make(g_line_class, object, line, nullptr, nullptr);
}

KLUContainer NewExternalConversion(void* object, int32_t a, int32_t b, int32_t c, int32_t d,
                                   const GPLineExternalSegmentProcs* line,
                                   const GPColorConvExternalSegmentProcs* conversion) {
  const int32_t values[4] = {a, b, c, d};
  return Make(g_conversion_class, object, line, conversion, values);
}

KLUContainer NewBasic() {
  return MakeSegment(std::make_unique<SegmentData>());
}

// --- the port set: each drawing procedure calls its entry --------------------

template <auto Entry>
struct Forward;
// The argument list is deduced from the entry's own type, so the wrapper takes a container
// followed by the same arguments as the entry after its object. What the entry returns is dropped;
// the port's caller sees success unless the container is wrong.
template <typename R, typename... A, R (*GPLineExternalSegmentProcs::*Entry)(void*, A...)>
struct Forward<Entry> {
  static KLUError Call(KLUContainer container, A... args) {
    External& e = Checked(container);
    (e.line.*Entry)(e.object, args...);
    return nullptr;
  }
};
template <auto Entry>
inline constexpr auto kForward = kSafe<&Forward<Entry>::Call>;

// Entries whose values the port's procedures give in another shape.
template <auto Entry>
KLUError ForwardValue(KLUContainer container, int32_t value) {
  External& e = Checked(container);
  (e.line.*Entry)(e.object, static_cast<GPLineValue>(value));
  return nullptr;
}

KLUError Concat(KLUContainer container, const VRXMatrix* matrix) {
  if (!matrix) throw Failure("no matrix");
  External& e = Checked(container);
  // The matrix goes as its address, not as a copy, so the entry reads the caller's memory during
  // the call.
  e.line.Concat(e.object, reinterpret_cast<GPLineValue>(matrix));
  return nullptr;
}

KLUError SetLineDash(KLUContainer container, const float* lengths, int32_t count, float phase) {
  // A count of 0 may come with a null array and is passed on as such. The entry takes the phase
  // first, the port procedure last.
  if (count < 0 || (count > 0 && !lengths)) throw Failure("bad dash array");
  External& e = Checked(container);
  e.line.SetLineDash(e.object, phase, reinterpret_cast<GPLineValue>(lengths),
                     static_cast<GPLineValue>(count));
  return nullptr;
}

KLUError SetAlpha(KLUContainer container, float alpha) {
  External& e = Checked(container);
  // The entry has one argument more than the port procedure; it gets a fixed 1.
  e.line.SetAlpha(e.object, alpha, 1);
  return nullptr;
}

KLUError StartTransparencyGroup(KLUContainer container, const VRXRect* area, KLUContainer space,
                                int32_t isolated, int32_t knockout) {
  if (!area) throw Failure("no group area");
  External& e = Checked(container);
  // The area and the colour space go as addresses; a null space is passed on, a null area is not.
  e.line.StartTransparencyGroup(e.object, reinterpret_cast<GPLineValue>(area),
                                reinterpret_cast<GPLineValue>(space), isolated, knockout);
  return nullptr;
}

// A paint reaching a converting segment comes to it in device RGB when the
// segment says it converts it; otherwise as it came.
Ref ConvertedPaint(External& e, KLUContainer paint) {
  // Starts at 0 so an entry that writes no answer counts as a no.
  int32_t will = 0;
  e.conversion.WillConvert(e.object, &will, paint);
  KLUContainer space = nullptr;
  std::vector<float> values;
  // Paints that PaintValues cannot break down into a space and numbers pass as they came.
  if (!will || !PaintValues(paint, &space, &values)) return Ref();
  // NaN marks a component as not written. If the entry writes 0.2 and 0.4 but leaves the third,
  // the test below still fails and no half-converted colour is sent on.
  constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();
  float rgb[3] = {kUnset, kUnset, kUnset};
  e.conversion.ConvertOneColor(e.object, space, DeviceRGBSpace(),
                               reinterpret_cast<GPLineValue>(values.data()),
                               reinterpret_cast<GPLineValue>(rgb), 0);
  // The entry writes nothing when it fails: the paint then passes as it is.
  for (float v : rgb) {
    if (!std::isfinite(v)) return Ref();
  }
  const KLUContainer made = NewDeviceRGBPaint(rgb);
  // Unlike a pattern handed over by the program, a new paint comes with a reference; the Ref adds
  // its own and the first one is released.
  Ref converted(made);
  Base().containers.Release(made);
  return converted;
}

// A pattern reaching a converting segment is offered to it whole: what it
// hands back is sent on in the pattern's place.
Ref ConvertedPattern(External& e, KLUContainer paint) {
  KLUContainer handed = nullptr;
  // The handle alone decides whether the pattern is replaced; this answer is not consulted.
  int32_t changed = 0;
  e.conversion.ConvertPattern(e.object, &handed, paint, 0, &changed);
  // Handed over unowned, as from a factory: ours is the first reference.
  return handed ? Ref(handed) : Ref();
}

KLUError SetColorServer(KLUContainer container, KLUContainer paint, int32_t a, int32_t b) {
  External& e = Checked(container);
  // Lives to the end of the procedure, so the replacement exists throughout the entry's call. An
  // entry that wants it longer has to take a reference.
  Ref converted;
  if (e.converts && paint) {
    // A pattern is offered as a whole, a plain paint by its numbers; a null paint skips both.
    converted = IsPatternPaint(paint) ? ConvertedPattern(e, paint) : ConvertedPaint(e, paint);
  }
  e.line.SetColorServer(e.object, converted.Get() ? converted.Get() : paint,
                        static_cast<GPLineValue>(a), static_cast<GPLineValue>(b));
  return nullptr;
}

KLUError SetAlphaServer(KLUContainer container, KLUContainer paint, int32_t a, int32_t b) {
  External& e = Checked(container);
  // Alpha paints are forwarded as they came, also in a converting segment.
  e.line.SetAlphaServer(e.object, paint, static_cast<GPLineValue>(a), static_cast<GPLineValue>(b));
  return nullptr;
}

bool AllFinite(const std::vector<float>& values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// An image whose colour space the segment says it converts comes to it in
// device RGB, its rows converted by the segment's ConvertColors; otherwise
// (or when the segment writes nothing) as it came.
Ref ConvertedImage(External& e, KLUContainer image) {
  const ImageRows rows(image);
  // An image without a colour space cannot be asked about, so it is forwarded unchanged.
  if (!rows.space.Get()) return Ref();
  int32_t will = 0;
  e.conversion.WillConvertColorSpace(e.object, &will, rows.space.Get());
  if (!will) return Ref();
  const KLUContainer made = NewRGBImage(rows.width, rows.height);
  Ref converted(made);
  Base().containers.Release(made);
  // One row at a time, in and out: an image 100 pixels wide with 4 components needs 400 floats in
  // and 300 out.
  std::vector<float> in(size_t(rows.width) * size_t(rows.components));
  std::vector<float> out(size_t(rows.width) * 3);
  for (int32_t y = 0; y < rows.height; ++y) {
    rows.Read(y, in.data());
    // Refilled for each row; otherwise the colours of the row before would pass for a conversion
    // the entry never wrote.
    std::fill(out.begin(), out.end(), std::numeric_limits<float>::quiet_NaN());
    e.conversion.ConvertColors(e.object, rows.space.Get(), DeviceRGBSpace(),
                               reinterpret_cast<GPLineValue>(in.data()),
                               reinterpret_cast<GPLineValue>(out.data()), GPLineValue(rows.width),
                               GPLineValue(rows.components), 3, 0);
    // One bad row gives up the whole image. The rows written so far go with the new image, and the
    // original is sent.
    if (!AllFinite(out)) return Ref();
    WriteRGBRow(converted.Get(), y, out.data());
  }
  return converted;
}

KLUError Image(KLUContainer container, KLUContainer image, const VRXMatrix* matrix,
               uintptr_t flags) {
  External& e = Checked(container);
  Ref converted;
  if (e.converts && image) converted = ConvertedImage(e, image);
  e.line.Image(e.object, reinterpret_cast<GPLineValue>(converted.Get() ? converted.Get() : image),
               reinterpret_cast<GPLineValue>(matrix), flags);
  return nullptr;
}

// The shading's colours, sampled along its parameter as the ports draw it.
constexpr int32_t kShadingSamples = 256;

// A new function of one input giving the converted samples, 16 bits each
// over the target space's range.
Ref SampledFunction(const float* domain, KLUContainer space, const std::vector<float>& samples) {
  const VRXColorSpaceProcs spaces = ColorSpaceProcedures();
  const int32_t n = spaces.NumComponents(space);
  // Low and high for each component, in turn; the samples are laid out one colour after another,
  // so i % n finds the component.
  std::vector<float> range(size_t(n) * 2);
  Check(spaces.GetRange(space, range.data(), uint32_t(range.size())));
  std::vector<uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    const float low = range[(i % size_t(n)) * 2], high = range[(i % size_t(n)) * 2 + 1];
    // A range without width would divide by zero, so it gives 0.
    const float t = high > low ? (samples[i] - low) / (high - low) : 0;
    // For a range of -100 to 100 a sample of 50 gives t = 0.75, then 49151, stored high byte first
    // as BF FF. Values outside the range are clamped, as they would wrap in 16 bits.
    const auto word = uint16_t(std::lround(std::clamp(t, 0.f, 1.f) * 65535));
    bytes.push_back(uint8_t(word >> 8));
    bytes.push_back(uint8_t(word & 0xFF));
  }
  const VRXFunctionShape shape{1, n, domain, range.data()};
  // The function has one input, so one size: the samples must hold exactly 256 colours of n
  // components.
  const int32_t size = kShadingSamples;
  const VRXFunctionBytes data{bytes.data(), uint32_t(bytes.size())};
  const auto make = Published<VRXNewFunctionProcs>(vrx_names::kNewFunction);
  if (!make.NewSampledFunction) throw Failure("functions are not available");
  KLUContainer made = nullptr;
  // The shape, size and data are passed as addresses of locals, which must stay in scope until the
  // call is over.
  Check(make.NewSampledFunction(&made, reinterpret_cast<VRXFunctionValue>(&shape),
                                reinterpret_cast<VRXFunctionValue>(&size), 16, 0, 0,
                                reinterpret_cast<VRXFunctionValue>(&data)));
  Ref function(made);
  if (made) Base().containers.Release(made);
  return function;
}

// A shading whose colour space the segment converts (it hands back the
// space to convert to) comes to it in that space, its colours converted by
// the segment's ConvertColors; otherwise as it came.
Ref ConvertedShading(External& e, KLUContainer paint) {
  if (!IsShadingPaint(paint)) return Ref();
  const ShadingParameters parameters = ShadingParametersOf(paint);
  // Only shadings along one parameter are resampled; others come as made.
  if (!AlongOneParameter(parameters.shading)) return Ref();
  const KLUContainer space = parameters.space;
  KLUContainer handed = nullptr;
  int32_t changed = 0;
  // The program picks the target space here; no handle means that it does not convert this one.
  e.conversion.ConvertColorSpace(e.object, &handed, space, 0, &changed);
  if (!handed) return Ref();
  // Handed over unowned, as from a factory: ours is the first reference.
  const Ref target(handed);
  return ShadingInSpace(
      paint, target.Get(),
      [&](const float* in, int32_t n_in, float* out, int32_t n_out, uint32_t count) {
        // ShadingInSpace calls this once with all 256 samples. A false result, from a value left
        // at NaN, makes it return an empty Ref, so the original shading is forwarded.
        std::fill_n(out, size_t(count) * size_t(n_out), std::numeric_limits<float>::quiet_NaN());
        e.conversion.ConvertColors(e.object, space, target.Get(), reinterpret_cast<GPLineValue>(in),
                                   reinterpret_cast<GPLineValue>(out), count, GPLineValue(n_in),
                                   GPLineValue(n_out), 0);
        return std::all_of(out, out + size_t(count) * size_t(n_out),
                           [](float v) { return std::isfinite(v); });
      });
}

KLUError ShadingFill(KLUContainer container, KLUContainer shading) {
  External& e = Checked(container);
  Ref converted;
  if (e.converts && shading) converted = ConvertedShading(e, shading);
  e.line.ShadingFill(e.object,
                     reinterpret_cast<GPLineValue>(converted.Get() ? converted.Get() : shading));
  return nullptr;
}

template <int32_t (*GPLineExternalSegmentProcs::*Entry)(void*, GPLineValue, GPLineValue,
                                                        GPLineValue)>
KLUError ShowText(KLUContainer container, KLUContainer text, const VRXMatrix* matrix,
                  uintptr_t flags) {
  External& e = Checked(container);
  (e.line.*Entry)(e.object, reinterpret_cast<GPLineValue>(text),
                  reinterpret_cast<GPLineValue>(matrix), flags);
  return nullptr;
}

// Entries taking one handle as a value (a path, a text).
template <int32_t (*GPLineExternalSegmentProcs::*Entry)(void*, GPLineValue)>
KLUError ForwardHandle(KLUContainer container, KLUContainer handle) {
  External& e = Checked(container);
  (e.line.*Entry)(e.object, reinterpret_cast<GPLineValue>(handle));
  return nullptr;
}

KLUError TextClipNoList(KLUContainer container, KLUContainer text, const VRXMatrix* matrix) {
  External& e = Checked(container);
  e.line.TextClipNoList(e.object, reinterpret_cast<GPLineValue>(text),
                        reinterpret_cast<GPLineValue>(matrix));
  return nullptr;
}

KLUError GetColorConvertOptions(KLUContainer container, KLUContainer* out) {
  External& e = Checked(container);
  // Null from the start, so an entry that writes nothing yields null and not a stray address.
  KLUContainer lent = nullptr;
  e.line.GetColorConvertOptions(e.object, &lent);
  *OutParam(out) = Ref(lent).Share();
  return nullptr;
}

// Slots the port set leaves untyped, whose entries take plain values; the
// caller calls them in the entry's shape.
template <auto Entry>
KLUUntypedProc Untyped() {
  // The cast hides the signature: the slot must be called with a container and the entry's own
  // arguments, and it returns a KLUError. A call in another shape is undefined.
  return reinterpret_cast<KLUUntypedProc>(reinterpret_cast<void (*)()>(kForward<Entry>));
}

// --- what the segment keeps as a port ----------------------------------------

// A segment is a port of the pipeline, as the library's own segments are.
constexpr int32_t kProgramSegmentPortType = 6;

// Answers 0 for a container that is no program segment; it has no error result to report one with.
int32_t GetPortType(KLUContainer container) {
  return ExternalOf(container) ? kProgramSegmentPortType : 0;
}

KLUError PortOptions(KLUContainer container, uint32_t bits, uint32_t mask, uint32_t* previous) {
  External& e = Checked(container);
  if (previous) *previous = e.options;
  // Only bits in the mask change: options 0101 with bits 0010 and mask 0011 become 0110. A mask of
  // 0 just reads.
  e.options = (e.options & ~mask) | (bits & mask);
  return nullptr;
}

// The segment's option entries, made on first use; other dictionaries are
// their own.
KLUContainer DictionaryOf(KLUContainer container) {
  External* e = ExternalOf(container);
  if (!e) return container;
  if (!e->dictionary.Get()) {
    KLUContainer made = nullptr;
    Check(NewDictionaryProcedures().NewDictionary(&made));
    // A new dictionary is unowned, so this first reference is the only one and nothing is released
    // after it.
    e->dictionary = Ref(made);
  }
  return e->dictionary.Get();
}

KLUContainer OwnDictionary(KLUContainer segment) {
  // DictionaryOf would let a foreign container through as its own dictionary; here it must be a
  // segment.
  Checked(segment);
  return DictionaryOf(segment);
}

KLUError DictionaryClone(KLUContainer* out, KLUContainer container) {
  return DictionaryConstProcs().Clone(out, OwnDictionary(container));
}

KLUError DictionaryCopyEntries(KLUContainer to, KLUContainer from) {
  // Either side may be a plain dictionary, so entries can be copied between a segment and a
  // dictionary.
  return DictionaryConstProcs().CopyEntries(DictionaryOf(to), DictionaryOf(from));
}

KLUError DictionaryGet(uintptr_t* value, KLUContainer container, KLUStringAtom key) {
  return DictionaryConstProcs().Get(value, OwnDictionary(container), key);
}

KLUError DictionarySet(KLUContainer container, KLUStringAtom key, uintptr_t value,
                       DQEValueProc add_ref, DQEValueProc release) {
  return DictionarySetProcs().Set(OwnDictionary(container), key, value, add_ref, release);
}

// --- the segment set ---------------------------------------------------------

KLUContainer Clone(KLUContainer container) noexcept {
  External* e = ExternalOf(container);
  // The entry makes the copy and its handle is returned as it is, with no reference added.
  return e ? e->line.Clone(e->object) : nullptr;
}

KLUError SetNextSegment(KLUContainer container, KLUContainer next) {
  External& e = Checked(container);
  e.line.SetNextSegment(e.object, next);
  return nullptr;
}

int32_t OverridesMethod(KLUContainer container, GPLineValue method) noexcept {
  External* e = ExternalOf(container);
  return e && e->line.OverridesMethod(e->object, method) ? 1 : 0;
}

KLUContainer GetNextSegmentForMethod(KLUContainer container, GPLineValue method) noexcept {
  External* e = ExternalOf(container);
  return e ? e->line.GetNextSegmentForMethod(e->object, method) : nullptr;
}

KLUError Initialize(KLUContainer container, KLUContainer list, KLUContainer manager,
                    KLUContainer port) {
  External& e = Checked(container);
  // The entry gets the segment's own container as an extra argument, ahead of the list.
  e.line.Initialize(e.object, container, list, manager, port);
  return nullptr;
}

KLUError GetOverPrint(KLUContainer container, int32_t* out) {
  External& e = Checked(container);
  int32_t word = 0;
  e.line.GetOverPrint(e.object, &word);
  *OutParam(out) = word != 0 ? 1 : 0;
  return nullptr;
}

// The segment's answer is lent; the caller gets a reference of its own.
template <void (*GPLineExternalSegmentProcs::*Entry)(void*, KLUContainer*, GPLineValue,
                                                     GPLineValue)>
KLUError GetServer(KLUContainer container, KLUContainer* out, int32_t a, int32_t b) {
  External& e = Checked(container);
  KLUContainer lent = nullptr;
  (e.line.*Entry)(e.object, &lent, static_cast<GPLineValue>(a), static_cast<GPLineValue>(b));
  *OutParam(out) = Ref(lent).Share();
  return nullptr;
}

// --- the colour-conversion set -------------------------------------------------

// A handle the segment handed over: the caller gets that reference.
KLUContainer Adopted(KLUContainer handed) {
  if (!handed) return nullptr;
  // The handle arrives unowned: this Ref makes one reference, Share a second for the caller, and
  // one is left when the Ref goes. Returning the bare handle would let the Ref delete it.
  Ref owned(handed);
  return owned.Share();
}

KLUError ConvertPaint(KLUContainer container, KLUContainer* out, KLUContainer paint, int32_t a,
                      int32_t b, GPLineValue c) {
  External& e = Converting(container);
  KLUContainer handed = nullptr;
  e.conversion.ConvertPaint(e.object, &handed, paint, a, b, c);
  *OutParam(out) = Adopted(handed);
  return nullptr;
}

KLUError ConvertPattern(KLUContainer container, KLUContainer* out, KLUContainer paint, int32_t a,
                        int32_t* changed) {
  External& e = Converting(container);
  KLUContainer handed = nullptr;
  e.conversion.ConvertPattern(e.object, &handed, paint, a, changed);
  *OutParam(out) = Adopted(handed);
  return nullptr;
}

template <int32_t (*GPColorConvExternalSegmentProcs::*Entry)(void*, int32_t*)>
KLUError Answer(KLUContainer container, int32_t* out) {
  External& e = Converting(container);
  // Zero first, so an entry that writes nothing answers no; other values become 1.
  int32_t word = 0;
  (e.conversion.*Entry)(e.object, &word);
  *OutParam(out) = word != 0 ? 1 : 0;
  return nullptr;
}

template <int32_t (*GPColorConvExternalSegmentProcs::*Entry)(void*, int32_t*, KLUContainer)>
KLUError AnswerFor(KLUContainer container, int32_t* out, KLUContainer what) {
  External& e = Converting(container);
  int32_t word = 0;
  (e.conversion.*Entry)(e.object, &word, what);
  *OutParam(out) = word != 0 ? 1 : 0;
  return nullptr;
}

KLUError ConvertColors(KLUContainer container, KLUContainer from, KLUContainer to, GPLineValue in,
                       GPLineValue out, GPLineValue count, GPLineValue stride_in,
                       GPLineValue stride_out, GPLineValue flags) {
  External& e = Converting(container);
  e.conversion.ConvertColors(e.object, from, to, in, out, count, stride_in, stride_out, flags);
  return nullptr;
}

KLUError ConvertOneColor(KLUContainer container, KLUContainer from, KLUContainer to, GPLineValue in,
                         GPLineValue out, GPLineValue flags) {
  External& e = Converting(container);
  e.conversion.ConvertOneColor(e.object, from, to, in, out, flags);
  return nullptr;
}

}  // namespace

bool RegisterExternalSegments(meetrix::engines::Registrar& registrar) {
  using P = GPLineExternalSegmentProcs;
  VRXPortProcs& port = g_port_procs;
  // Clears slots from an earlier registration; those not named below stay null.
  port = VRXPortProcs{};
  // kForward fits where port procedure and entry take the same arguments; the named wrappers serve
  // slots whose arguments differ or need checking or converting first.
  port.SetFlat = kForward<&P::SetFlat>;
  port.SetSmoothness = kForward<&P::SetSmoothness>;
  port.SetColorConvertOptions = kForward<&P::SetColorConvertOptions>;
  port.GetColorConvertOptions = kSafe<GetColorConvertOptions>;
  port.SetRenderIntent = kSafe<ForwardValue<&P::SetRenderIntent>>;
  port.SetOverPrintMode = kForward<&P::SetOverPrintMode>;
  port.NewPath = kForward<&P::NewPath>;
  port.MoveTo = kForward<&P::MoveTo>;
  port.RMoveTo = kForward<&P::RMoveTo>;
  port.LineTo = kForward<&P::LineTo>;
  port.CurveTo = kForward<&P::CurveTo>;
  port.CurveToV = kForward<&P::CurveToV>;
  port.ClosePath = kForward<&P::ClosePath>;
  port.Rect = kForward<&P::Rect>;
  port.Clip = kForward<&P::Clip>;
  port.EOClip = kForward<&P::EOClip>;
  port.ClipPath = kSafe<ForwardHandle<&P::ClipPath>>;
  port.SetAlpha = kSafe<SetAlpha>;
  port.SetAlphaServer = kSafe<SetAlphaServer>;
  port.RemoveAlphaServer = kForward<&P::RemoveAlphaServer>;
  port.StartTransparencyGroup = kSafe<StartTransparencyGroup>;
  port.EndTransparencyGroup = kForward<&P::EndTransparencyGroup>;
  port.SetOverPrint = kForward<&P::SetOverPrint>;
  port.SetBlendingMode = kSafe<ForwardValue<&P::SetBlendingMode>>;
  port.GSave = kForward<&P::GSave>;
  port.GRestore = kForward<&P::GRestore>;
  port.Translate = kForward<&P::Translate>;
  port.Scale = kForward<&P::Scale>;
  port.Concat = kSafe<Concat>;
  port.Rotate = kForward<&P::Rotate>;
  port.SetLineWidth = kForward<&P::SetLineWidth>;
  port.SetLineDash = kSafe<SetLineDash>;
  port.SetLineCap = kSafe<ForwardValue<&P::SetLineCap>>;
  port.SetLineJoin = kSafe<ForwardValue<&P::SetLineJoin>>;
  port.SetMiterLimit = kForward<&P::SetMiterLimit>;
  port.SetStrokeAdjust = kForward<&P::SetStrokeAdjust>;
  port.SetColorServer = kSafe<SetColorServer>;
  port.Fill = kForward<&P::Fill>;
  port.EOFill = kForward<&P::EOFill>;
  port.FillPath = kSafe<ForwardHandle<&P::FillPath>>;
  port.Stroke = kForward<&P::Stroke>;
  port.StrokePath = kSafe<ForwardHandle<&P::StrokePath>>;
  port.Image = kSafe<Image>;
  port.Show = kSafe<ShowText<&P::Show>>;
  port.ShowNoList = kSafe<ShowText<&P::ShowNoList>>;
  port.TextClip = kSafe<ForwardHandle<&P::TextClip>>;
  port.TextClipNoList = kSafe<TextClipNoList>;
  port.ShadingFill = kSafe<ShadingFill>;
  port.BeginGroup = Untyped<&P::BeginGroup>();
  port.GetPortType = &GetPortType;
  port.GetKLUError = kSafe<GetKeptError<Checked>>;
  port.SetKLUError = kSafe<SetKeptError<Checked>>;
  port.PortOptions = kSafe<PortOptions>;
  // These four work on the segment's option dictionary: this Clone copies options, while the Clone
  // in the segment set below copies the segment.
  port.Clone = kSafe<DictionaryClone>;
  port.CopyEntries = kSafe<DictionaryCopyEntries>;
  port.Get = kSafe<DictionaryGet>;
  port.Set = kSafe<DictionarySet>;
  port.EndGroup = Untyped<&P::EndGroup>();

  GPLineSegmentProcs segment{};
  segment.Clone = &Clone;
  segment.SetNextSegment = kSafe<SetNextSegment>;
  segment.OverridesMethod = &OverridesMethod;
  segment.GetNextSegmentForMethod = &GetNextSegmentForMethod;
  segment.Initialize = kSafe<Initialize>;
  segment.GetOverPrint = kSafe<GetOverPrint>;
  segment.GetColorServer = kSafe<GetServer<&P::GetColorServer>>;
  segment.GetAlphaServer = kSafe<GetServer<&P::GetAlphaServer>>;

  using C = GPColorConvExternalSegmentProcs;
  GPColorConvSegmentProcs conversion{};
  conversion.ConvertPaint = kSafe<ConvertPaint>;
  conversion.WillConvert = kSafe<AnswerFor<&C::WillConvert>>;
  conversion.WillConvertColorSpace = kSafe<AnswerFor<&C::WillConvertColorSpace>>;
  conversion.UsesVRXColorConversion = kSafe<Answer<&C::UsesVRXColorConversion>>;
  conversion.ConvertColors = kSafe<ConvertColors>;
  conversion.ConvertOneColor = kSafe<ConvertOneColor>;
  conversion.CloneToNewCSPossible = kSafe<Answer<&C::CloneToNewCSPossible>>;
  conversion.WillHandleAlphaChannels = kSafe<Answer<&C::WillHandleAlphaChannels>>;
  conversion.ConvertPattern = kSafe<ConvertPattern>;

  std::vector<KLUMethodDesc> line_methods;
  AppendMethodSet<vrx_names::kPort>(line_methods, port);
  AppendMethodSet<vrx_names::kGPLineSegment>(line_methods, segment);
  // Copied after both sets are in, so a converting segment answers everything a line segment does,
  // plus its own set.
  std::vector<KLUMethodDesc> conversion_methods = line_methods;
  AppendMethodSet<vrx_names::kGPColorConvSegment>(conversion_methods, conversion);
  const KLUClassDesc line_desc{sizeof(KLUClassDesc), "GPLine.ExternalSegment", line_methods.data(),
                               line_methods.size(), nullptr};
  const KLUClassDesc conversion_desc{sizeof(KLUClassDesc), "GPLine.ExternalColorConvSegment",
                                     conversion_methods.data(), conversion_methods.size(), nullptr};
  // The method lists are locals and have to last through both registrations.
  if (Base().containers.RegisterInterface(&g_line_class, &line_desc) ||
      Base().containers.RegisterInterface(&g_conversion_class, &conversion_desc)) {
    return false;
  }
  const NewGPLineSegmentProcs factories{kDirect<NewExternalLine>, kDirect<NewExternalConversion>,
                                        kDirect<NewBasic>, kDirect<NewBasic>};
  return registrar.Register<vrx_names::kNewGPLineSegment>(factories);
}

bool IsExternalSegment(KLUContainer segment) {
  return ExternalOf(segment) != nullptr;
}

const VRXPortProcs& ExternalSegmentPortProcs() {
  // The table is the one the classes were registered with; RegisterExternalSegments must have run
  // first, or its slots are null.
  return g_port_procs;
}

void LinkExternalSegment(KLUContainer segment, KLUContainer next) {
  External& e = Checked(segment);
  // Called directly and not through a method table, so a wrong container comes out as an
  // exception.
  e.line.SetNextSegment(e.object, next);
}

void InitializeExternalSegment(KLUContainer segment, KLUContainer list, KLUContainer manager,
                               KLUContainer port) {
  External& e = Checked(segment);
  e.line.Initialize(e.object, segment, list, manager, port);
}

bool AlongOneParameter(const VRXPatternShading& shading) {
  // Axial and radial kinds: their colour depends on a single number, so a row of samples can stand
  // for the whole function.
  return shading.kind == 2 || shading.kind == 3;
}

ShadingParameters ShadingParametersOf(KLUContainer paint) {
  ShadingParameters p;
  // The null and 0 arguments are for parameters not wanted here.
  Check(GetPatternParameters(paint, nullptr, reinterpret_cast<uintptr_t>(&p.matrix), 0, 0, nullptr,
                             0, reinterpret_cast<uintptr_t>(&p.shading), &p.space, 0, &p.function,
                             0));
  return p;
}

Ref ShadingInSpace(KLUContainer paint, KLUContainer target,
                   const ShadingColourConversion& convert) {
  const ShadingParameters p = ShadingParametersOf(paint);
  // Tested again because this function can be called without ConvertedShading, and here the answer
  // is an exception rather than an unchanged shading.
  if (!AlongOneParameter(p.shading))
    throw Failure("only axial and radial shadings can change colour space");
  const VRXMatrix& matrix = p.matrix;
  const VRXPatternShading& shading = p.shading;
  const KLUContainer space = p.space, function = p.function;
  const VRXColorSpaceProcs spaces = ColorSpaceProcedures();
  const int32_t n_in = spaces.NumComponents(space);
  const int32_t n_out = spaces.NumComponents(target);
  // Both counts size the buffers below, so zero and negative ones are stopped before the cast to
  // size_t.
  if (n_in <= 0 || n_out <= 0 || n_out > 32)
    throw Failure("unsupported colour space for a shading");
  const auto functions = Published<VRXFunctionProcs>(vrx_names::kFunction);
  if (!functions.ApplyFunction) throw Failure("functions are not available");
  float domain[2] = {shading.domain[0], shading.domain[1]};
  // A domain of 0 to 0 is taken as not given and becomes 0 to 1; otherwise all samples would fall
  // on one point.
  if (domain[0] == 0 && domain[1] == 0) domain[1] = 1;
  std::vector<float> in(size_t(kShadingSamples) * size_t(n_in));
  for (int32_t i = 0; i < kShadingSamples; ++i) {
    // Divided by 255, not 256, so the last sample lands on the end of the domain: for 0 to 2,
    // sample 51 is at 0.4 and sample 255 at 2.
    const float t = domain[0] + (domain[1] - domain[0]) * float(i) / float(kShadingSamples - 1);
    Check(functions.ApplyFunction(function, &t, &in[size_t(i) * size_t(n_in)]));
  }
  std::vector<float> out(size_t(kShadingSamples) * size_t(n_out));
  if (!convert(in.data(), n_in, out.data(), n_out, kShadingSamples)) return Ref();
  // Must outlive the NewPatternServer call: converted.function holds the bare handle without a
  // reference.
  const Ref sampled = SampledFunction(domain, target, out);
  // Starts as a copy so the geometry and other fields carry over; just the function and its domain
  // are replaced.
  VRXPatternShading converted = shading;
  converted.function = sampled.Get();
  // The domain as corrected above, which is the one the sampled function was made for.
  std::copy(domain, domain + 2, converted.domain);
  KLUContainer made = nullptr;
  Check(NewPatternServer(&made, nullptr, reinterpret_cast<uintptr_t>(&matrix), 0, 0, target, 0, 0,
                         reinterpret_cast<uintptr_t>(&converted)));
  Ref result(made);
  if (made) Base().containers.Release(made);
  return result;
}

}  // namespace vrx
