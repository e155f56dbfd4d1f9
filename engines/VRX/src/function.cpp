// Functions and function lists. A function keeps its dictionary entries and
// the engine's loaded function; a stitching function keeps a list of its
// own with the functions it was made from. Halftones keep their parameters
// and hold the functions, streams and halftones they were made from.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "graphics.h"
#include "meetrix/engine/functions.h"
#include "meetrix/vrx/function_names.h"
#include "meetrix/vrx/function_procs.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;

// Builds functions and halftones as containers and hands their entries back on request. Function
// constructors check the raw arguments, fill an engine descriptor and pass it to MakeFunction,
// which makes the engine function that ApplyFunction evaluates. The getters read from the
// descriptor, not from the engine function. Halftones are only stored and reported here, and the
// functions they use are checked for shape when they are made. The container procs find their data
// through the class handles below, so RegisterFunctions must set these before a proc can work. Bad
// input is reported by throwing Failure.
KLUClass g_function_class = nullptr;
KLUClass g_list_class = nullptr;
KLUClass g_halftone_class = nullptr;
KLUClass g_halftone_list_class = nullptr;

// The descriptor is shared: the engine function is built from it, and a stitching function's
// descriptor points to those of its parts. The list is set for stitching functions alone and the
// coefficients for polynomials alone.
struct FunctionData {
  std::shared_ptr<const engine::FunctionDesc> desc;
  std::unique_ptr<engine::Function> function;
  Ref list;  // the stitched functions
  // A polynomial runs as a calculator program made from its coefficients;
  // these are what the caller gave.
  std::vector<float> coefficients;
  // True if the caller gave the polynomial a range. When it is false, the range in the descriptor
  // is a filler that GetRange must not report.
  bool polynomial_range = false;
};

// A polynomial's descriptor carries the calculator type, so non-empty coefficients are what tells
// the two apart. NewPolynomialFunction demands at least one term and one output, so a polynomial
// never has an empty vector. Code that reports or compares types should ask here and not read
// desc->type.
int32_t TypeOf(const FunctionData& data) {
  return data.coefficients.empty() ? data.desc->type : kVRXFunctionPolynomial;
}

// Holds a reference to each function in the order added. The same function may be added more than
// once.
struct ListData {
  std::vector<Ref> functions;
};

// Turns a container into its data, or throws if it is of another class. The result is a reference
// into the container's own data, so it is good only as long as the container lives.
FunctionData& CheckedFunction(KLUContainer container) {
  auto* data = InstanceOf<FunctionData>(container, g_function_class);
  if (!data) throw Failure("not a function");
  return *data;
}

ListData& CheckedList(KLUContainer container) {
  auto* data = InstanceOf<ListData>(container, g_list_class);
  if (!data) throw Failure("not a function list");
  return *data;
}

// Copies the caller's array, so nothing here depends on the caller's memory afterwards. A null
// pointer gives an empty vector, which stands for an entry left out; where the entry is required,
// the caller of this helper must test the pointer itself. The count can't be checked against the
// array's real length.
std::vector<float> Floats(VRXFunctionValue pointer, size_t count) {
  const auto* values = reinterpret_cast<const float*>(pointer);
  return values ? std::vector<float>(values, values + count) : std::vector<float>{};
}

// The shape's entries; counts are checked before anything is read.
std::shared_ptr<engine::FunctionDesc> Shape(int32_t type, VRXFunctionValue shape_value) {
  const auto* shape = reinterpret_cast<const VRXFunctionShape*>(shape_value);
  if (!shape) throw Failure("no function shape");
  // Both counts must be checked before the copies below, as they decide how many floats are read.
  // With 2 inputs and 3 outputs, the domain is read as 4 floats and the range as 6.
  if (shape->inputs < 1 || shape->inputs > engine::kMaxFunctionInputs) {
    throw Failure("bad number of function inputs");
  }
  if (shape->outputs < 1 || shape->outputs > engine::kMaxFunctionOutputs) {
    throw Failure("bad number of function outputs");
  }
  if (!shape->domain) throw Failure("a function needs a domain");
  auto desc = std::make_shared<engine::FunctionDesc>();
  desc->type = type;
  desc->inputs = shape->inputs;
  desc->outputs = shape->outputs;
  desc->domain.assign(shape->domain, shape->domain + 2 * shape->inputs);
  // The range is optional at this point and stays empty when not given. Here no kind of function
  // is refused for lacking one.
  if (shape->range) desc->range.assign(shape->range, shape->range + 2 * shape->outputs);
  return desc;
}

// The last step of the function constructors. The descriptor should be complete by now, because it
// becomes const and shared from here on.
KLUContainer MakeFunction(std::shared_ptr<const engine::FunctionDesc> desc, Ref list = {},
                          std::vector<float> coefficients = {}, bool polynomial_range = false) {
  auto data = std::make_unique<FunctionData>();
  // The engine function gets its own share of the descriptor, so this must come before the move on
  // the next line, which leaves desc null.
  data->function = std::make_unique<engine::Function>(desc);
  data->desc = std::move(desc);
  data->list = std::move(list);
  data->coefficients = std::move(coefficients);
  data->polynomial_range = polynomial_range;
  return NewInstance(g_function_class, std::move(data), true);
}

KLUError NewSampledFunction(KLUContainer* out, VRXFunctionValue shape, VRXFunctionValue size,
                            VRXFunctionValue bits, VRXFunctionValue encode, VRXFunctionValue decode,
                            VRXFunctionValue samples) {
  *OutParam(out) = nullptr;
  auto desc = Shape(kVRXFunctionSampled, shape);
  const auto* sizes = reinterpret_cast<const int32_t*>(size);
  const auto* bytes = reinterpret_cast<const VRXFunctionBytes*>(samples);
  if (!sizes) throw Failure("a sampled function needs its sample counts");
  // A null data pointer is accepted only together with a size of zero, which makes the copy below
  // an empty one.
  if (!bytes || (!bytes->data && bytes->size)) throw Failure("a sampled function needs samples");
  // One sample count per input. Shape has already bounded the number of inputs, so this read is
  // bounded too.
  desc->size.assign(sizes, sizes + desc->inputs);
  desc->bits_per_sample = static_cast<int32_t>(bits);
  // Encode has a low and a high value per input, decode a low and a high value per output. Either
  // may be null; it is then stored empty, and GetSampledFunctionData gives the default in its
  // place.
  desc->encode = Floats(encode, 2 * size_t(desc->inputs));
  desc->decode = Floats(decode, 2 * size_t(desc->outputs));
  desc->samples.assign(bytes->data, bytes->data + bytes->size);
  *out = MakeFunction(std::move(desc));
  return nullptr;
}

KLUError NewInterpFunction(KLUContainer* out, VRXFunctionValue shape, VRXFunctionValue c0,
                           VRXFunctionValue c1, VRXFunctionValue exponent, VRXFunctionValue) {
  *OutParam(out) = nullptr;
  auto desc = Shape(kVRXFunctionInterp, shape);
  // Either end value may be left out and is then stored empty. GetInterpFunctionData reports zeros
  // for a missing c0 and ones for a missing c1.
  desc->c0 = Floats(c0, size_t(desc->outputs));
  desc->c1 = Floats(c1, size_t(desc->outputs));
  const auto* n = reinterpret_cast<const float*>(exponent);
  // The exponent comes as a pointer to a float, not as a number packed into the argument, so null
  // can be told from an exponent of zero.
  if (!n) throw Failure("an exponential function needs its exponent");
  desc->exponent = *n;
  *out = MakeFunction(std::move(desc));
  return nullptr;
}

KLUContainer NewList(size_t reserve) {
  auto data = std::make_unique<ListData>();
  // The expected count is only a hint. Capping it keeps a huge value from reserving memory up
  // front, and the list still grows past 256 when more functions are added.
  data->functions.reserve(std::min<size_t>(reserve, 256));
  return NewInstance(g_list_class, std::move(data), true);
}

// A reference of a new container the caller owns, taken over by the Ref.
Ref Adopted(KLUContainer container) {
  // The Ref has to take its reference before the creation reference is released. In the other
  // order the count could reach zero and the container would be gone before the Ref held it.
  Ref ref(container);
  Base().containers.Release(container);
  return ref;
}

KLUError NewStitchFunction(KLUContainer* out, VRXFunctionValue shape, VRXFunctionValue list,
                           VRXFunctionValue bounds, VRXFunctionValue encode, VRXFunctionValue) {
  *OutParam(out) = nullptr;
  auto desc = Shape(kVRXFunctionStitch, shape);
  const ListData& from = CheckedList(reinterpret_cast<KLUContainer>(list));
  const size_t k = from.functions.size();
  if (k == 0) throw Failure("a stitching function needs functions");
  // With k functions there are k - 1 bounds between them, so a single function has none and its
  // bounds may be null. Encode has a pair for each function and is needed even then. For three
  // functions, 2 bounds and 6 encode values are read.
  if (!bounds && k > 1) throw Failure("a stitching function needs its bounds");
  if (!encode) throw Failure("a stitching function needs its encode values");
  // The function keeps a copy of the list, not the caller's list itself. If the caller adds to its
  // list later, the number of parts here still agrees with the bounds and encode values.
  Ref own = Adopted(NewList(k));
  ListData& copy = CheckedList(own.Get());
  for (const Ref& function : from.functions) {
    // Each part is recorded twice: its descriptor goes to the engine for evaluation and its
    // container to the list that GetStitchFunctionData returns. Both are filled in the same order,
    // so an index means the same function in either.
    desc->functions.push_back(CheckedFunction(function.Get()).desc);
    copy.functions.push_back(function);
  }
  desc->bounds = Floats(bounds, k - 1);
  desc->encode = Floats(encode, 2 * k);
  *out = MakeFunction(std::move(desc), std::move(own));
  return nullptr;
}

KLUError NewPCFunction(KLUContainer* out, VRXFunctionValue shape, VRXFunctionValue program,
                       VRXFunctionValue length, VRXFunctionValue, VRXFunctionValue) {
  *OutParam(out) = nullptr;
  auto desc = Shape(kVRXFunctionPC, shape);
  const auto* text = reinterpret_cast<const char*>(program);
  // The length is given separately, so the program text need not end in a null. The limit is
  // tested before the text is copied.
  if (!text || length == 0) throw Failure("a calculator function needs its program");
  if (length > engine::kMaxFunctionProgram) throw Failure("calculator program too long");
  desc->program.assign(text, length);
  *out = MakeFunction(std::move(desc));
  return nullptr;
}

// Degree 63 is far past any transfer curve's.
constexpr size_t kMaxPolynomialTerms = 64;

// A calculator number the reader takes back exactly enough: fixed notation
// (the calculator has no exponents), a float's digits.
std::string ProgramNumber(float value) {
  // The longest finite float takes a sign, 39 digits, the point, 9 decimals and the closing null,
  // 51 characters in all, so the buffer holds any value this is called with.
  char text[64];
  std::snprintf(text, sizeof text, "%.9f", double(value));
  return text;
}

// Horner's rule per output, the input kept at the bottom of the stack and
// dropped at the end.
std::string PolynomialProgram(const std::vector<float>& coefficients, size_t outputs,
                              size_t terms) {
  // Coefficients lie output by output, constant term first. For one output with coefficients 1 and
  // 2 the program is "{ 2.000000000 1 index mul 1.000000000 add 2 -1 roll pop }". With input 3 the
  // stack goes 3 2, then 3 2 3, then 3 6, then 3 7; the roll brings the input to the top and pop
  // leaves 7.
  std::string program = "{";
  for (size_t j = 0; j < outputs; ++j) {
    const float* c = coefficients.data() + j * terms;
    program += " " + ProgramNumber(c[terms - 1]);
    // While output j is worked out, the stack holds the input, j finished results and the running
    // value on top. The input is therefore j + 1 places below the top: index 1 for the first
    // output, 2 for the second.
    const std::string input = " " + std::to_string(j + 1) + " index mul ";
    // Goes from the second highest coefficient down to the constant. With a single term the body
    // doesn't run and the output is just that constant. The test comes before the decrement takes
    // effect in the body, so the unsigned counter ends the loop correctly at zero.
    for (size_t k = terms - 1; k-- > 0;) program += input + ProgramNumber(c[k]) + " add";
  }
  program += " " + std::to_string(outputs + 1) + " -1 roll pop }";
  return program;
}

KLUError NewPolynomialFunction(KLUContainer* out, VRXFunctionValue shape_value,
                               VRXFunctionValue coefficients, VRXFunctionValue terms,
                               VRXFunctionValue, VRXFunctionValue) {
  *OutParam(out) = nullptr;
  // The descriptor is that of a calculator function, since that is what the engine will run. The
  // coefficients passed to MakeFunction are what make TypeOf report a polynomial.
  auto desc = Shape(kVRXFunctionPC, shape_value);
  if (desc->inputs != 1) throw Failure("a polynomial function takes one input");
  // Terms must be known to be in range before they are multiplied by the outputs, as the product
  // is the number of floats read from the caller. PolynomialProgram also relies on there being at
  // least one.
  if (terms < 1 || terms > kMaxPolynomialTerms) throw Failure("bad number of coefficients");
  if (!coefficients) throw Failure("a polynomial function needs its coefficients");
  std::vector<float> c = Floats(coefficients, size_t(desc->outputs) * terms);
  for (float v : c) {
    // An infinity or a NaN would be printed as a word, which is not a number in a calculator
    // program.
    if (!std::isfinite(v)) throw Failure("polynomial coefficient is not finite");
  }
  // Has to be noted before the filler range is written, because afterwards the range is never
  // empty.
  const bool own_range = !desc->range.empty();
  // The calculator needs a range; without one nothing is clipped.
  if (!own_range) {
    // Fills every entry with the largest float and then negates the even ones, which are the lower
    // limits. With M as that float, two outputs get -M M -M M.
    desc->range.assign(2 * size_t(desc->outputs), std::numeric_limits<float>::max());
    for (size_t j = 0; j < size_t(desc->outputs); ++j) desc->range[2 * j] *= -1;
  }
  // Builds the text before the coefficients are moved into the function data below.
  desc->program = PolynomialProgram(c, size_t(desc->outputs), terms);
  *out = MakeFunction(std::move(desc), {}, std::move(c), own_range);
  return nullptr;
}

KLUError GetType(KLUContainer function, int32_t* type) {
  *OutParam(type) = TypeOf(CheckedFunction(function));
  return nullptr;
}

KLUError GetDimIn(KLUContainer function, int32_t* inputs) {
  *OutParam(inputs) = CheckedFunction(function).desc->inputs;
  return nullptr;
}

KLUError GetDimOut(KLUContainer function, int32_t* outputs) {
  *OutParam(outputs) = CheckedFunction(function).desc->outputs;
  return nullptr;
}

KLUError GetDomain(KLUContainer function, float* domain) {
  const auto& desc = *CheckedFunction(function).desc;
  // Writes two floats per input, so the caller needs room for twice the number GetDimIn gives.
  std::copy(desc.domain.begin(), desc.domain.end(), OutParam(domain));
  return nullptr;
}

KLUError GetRange(KLUContainer function, float* range, int32_t* count) {
  const FunctionData& data = CheckedFunction(function);
  const auto& desc = *data.desc;
  // A polynomial made without a range has the filler one in its descriptor. It is reported as no
  // range: the count is 0 and the output array is left untouched.
  const bool none = TypeOf(data) == kVRXFunctionPolynomial && !data.polynomial_range;
  // Counts floats, not pairs, so a function with 3 outputs and a range gives 6. Either argument
  // may be null, which lets a caller ask for the count first and then for the values.
  if (count) *count = none ? 0 : static_cast<int32_t>(desc.range.size());
  if (range && !none) std::copy(desc.range.begin(), desc.range.end(), range);
  return nullptr;
}

// Compares with TypeOf, so a polynomial is refused where a calculator function is asked for, and
// its generated program isn't given out as if the caller had written it.
const FunctionData& OfType(KLUContainer function, int32_t type, const char* refusal) {
  const FunctionData& data = CheckedFunction(function);
  if (TypeOf(data) != type) throw Failure(refusal);
  return data;
}

template <typename T>
void CopyOut(const std::vector<T>& values, T* out) {
  // A null target means the caller doesn't want this entry. Otherwise it must have room for all
  // the values, as no size is passed.
  if (out) std::copy(values.begin(), values.end(), out);
}

KLUError GetSampledFunctionData(KLUContainer function, int32_t* size, int32_t* bits, float* encode,
                                float* decode, const uint8_t** samples, uint32_t* sample_bytes) {
  const engine::FunctionDesc& desc =
      *OfType(function, kVRXFunctionSampled, "not a sampled function").desc;
  CopyOut(desc.size, size);
  if (bits) *bits = desc.bits_per_sample;
  if (encode) {
    if (desc.encode.empty()) {
      // Without an encode array the inputs map onto the whole sample grid, from 0 to the last
      // index. Sizes 4 and 8 give 0 3 0 7.
      for (size_t i = 0; i < desc.size.size(); ++i) {
        encode[2 * i] = 0;
        encode[2 * i + 1] = float(desc.size[i] - 1);
      }
    } else {
      CopyOut(desc.encode, encode);
    }
  }
  // The decode values default to the range, which has the same layout of one pair per output.
  CopyOut(desc.decode.empty() ? desc.range : desc.decode, decode);
  // Points into the function's descriptor and copies nothing, so the pointer must not be used
  // after the function is gone.
  if (samples) *samples = desc.samples.data();
  if (sample_bytes) *sample_bytes = static_cast<uint32_t>(desc.samples.size());
  return nullptr;
}

KLUError GetInterpFunctionData(KLUContainer function, float* c0, float* c1, float* exponent) {
  const engine::FunctionDesc& desc =
      *OfType(function, kVRXFunctionInterp, "not an exponential function").desc;
  const size_t n = size_t(desc.outputs);
  // The defaults are one zero per output for c0 and one 1 per output for c1. The temporary vector
  // lasts until the call ends, which is long enough for the copy.
  CopyOut(desc.c0.empty() ? std::vector<float>(n, 0.f) : desc.c0, c0);
  CopyOut(desc.c1.empty() ? std::vector<float>(n, 1.f) : desc.c1, c1);
  if (exponent) *exponent = desc.exponent;
  return nullptr;
}

KLUError GetPCFunctionData(KLUContainer function, const char** program, uint32_t* length) {
  const engine::FunctionDesc& desc =
      *OfType(function, kVRXFunctionPC, "not a calculator function").desc;
  // The text belongs to the function and is to be read together with its length. It is the program
  // as given to NewPCFunction.
  if (program) *program = desc.program.data();
  if (length) *length = static_cast<uint32_t>(desc.program.size());
  return nullptr;
}

KLUError GetPolynomialFunctionData(KLUContainer function, int32_t* per_output,
                                   float* coefficients) {
  const FunctionData& data = OfType(function, kVRXFunctionPolynomial, "not a polynomial function");
  // The coefficients are stored as one run for all outputs, so the terms per output come from a
  // division: 6 coefficients for 2 outputs give 3. A caller can use this to size its array before
  // asking for the values.
  if (per_output) {
    *per_output = static_cast<int32_t>(data.coefficients.size() / size_t(data.desc->outputs));
  }
  CopyOut(data.coefficients, coefficients);
  return nullptr;
}

KLUError GetStitchFunctionData(KLUContainer function, KLUContainer* list, VRXFunctionValue bounds,
                               VRXFunctionValue encode) {
  *OutParam(list) = nullptr;
  const FunctionData& data = CheckedFunction(function);
  // Reading desc->type directly does no harm here, since a polynomial's descriptor has the
  // calculator type and is refused as well.
  if (data.desc->type != kVRXFunctionStitch) throw Failure("not a stitching function");
  if (bounds)
    std::copy(data.desc->bounds.begin(), data.desc->bounds.end(), reinterpret_cast<float*>(bounds));
  if (encode)
    std::copy(data.desc->encode.begin(), data.desc->encode.end(), reinterpret_cast<float*>(encode));
  *list = data.list.Get();
  return nullptr;
}

// Compares contents, not identity, so two functions made separately from the same entries are
// equal. An entry left out differs from the same values written out, because the stored vectors
// are compared as they are and defaults are not filled in.
bool SameDesc(const engine::FunctionDesc& a, const engine::FunctionDesc& b) {
  if (a.type != b.type || a.inputs != b.inputs || a.outputs != b.outputs || a.domain != b.domain ||
      a.range != b.range || a.size != b.size || a.bits_per_sample != b.bits_per_sample ||
      a.encode != b.encode || a.decode != b.decode || a.samples != b.samples || a.c0 != b.c0 ||
      a.c1 != b.c1 || a.exponent != b.exponent || a.bounds != b.bounds || a.program != b.program ||
      a.functions.size() != b.functions.size()) {
    return false;
  }
  // The parts are compared in order and all the way down. The size test above must come first, or
  // the index could run past the end of b's list.
  for (size_t i = 0; i < a.functions.size(); ++i) {
    if (!SameDesc(*a.functions[i], *b.functions[i])) return false;
  }
  return true;
}

KLUError FunctionEqual(KLUContainer a, KLUContainer b, int32_t* equal) {
  // The descriptors alone can't settle it. A polynomial and a calculator function could hold the
  // same program, and a range the caller gave could equal the filler range, so the reported type
  // and the range flag are compared too.
  const FunctionData& x = CheckedFunction(a);
  const FunctionData& y = CheckedFunction(b);
  *OutParam(equal) = TypeOf(x) == TypeOf(y) && x.polynomial_range == y.polynomial_range &&
                     SameDesc(*x.desc, *y.desc);
  return nullptr;
}

KLUError ApplyFunction(KLUContainer function, const float* in, float* out) {
  const FunctionData& data = CheckedFunction(function);
  // The engine reads one float per input and writes one per output. Only null is caught here; the
  // lengths are up to the caller.
  if (!in || !out) throw Failure("no function values");
  data.function->Evaluate(in, out);
  return nullptr;
}

KLUError NewFunctionList(KLUContainer* out, VRXFunctionValue expected) {
  *OutParam(out) = nullptr;
  *out = NewList(expected);
  return nullptr;
}

KLUError AddFunction(KLUContainer list, KLUContainer function) {
  ListData& data = CheckedList(list);
  // Called for its check alone, so that nothing but functions gets into a list. The list then
  // takes a reference of its own.
  CheckedFunction(function);
  data.functions.emplace_back(function);
  return nullptr;
}

KLUError GetNumFunctions(KLUContainer list, int32_t* count) {
  *OutParam(count) = static_cast<int32_t>(CheckedList(list).functions.size());
  return nullptr;
}

KLUError GetNthFunction(KLUContainer list, int32_t n, KLUContainer* function) {
  *OutParam(function) = nullptr;
  const ListData& data = CheckedList(list);
  // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
  // The function is returned without adding a reference here.
  if (n < 0 || size_t(n) >= data.functions.size()) throw Failure("function index out of range");
  *function = data.functions[size_t(n)].Get();
  return nullptr;
}

// ---- halftones ---------------------------------------------------------

struct HalftoneData {
  int32_t type = 1;
  uint32_t id = 0;
  float frequency = 0, angle = 0;
  int32_t accurate = 0;
  // These references keep the parts alive as long as the halftone. The transfer function is
  // optional and null when none was given.
  Ref spot, transfer, thresholds, default_halftone, list;
  // The second pair is used by type 16 alone, and both are zero when it has no second rectangle.
  // For type 10, width and height are the sides of two squares.
  int32_t width = 0, height = 0, width2 = 0, height2 = 0;
  // A value from the caller that is stored and given back unchanged; nothing here acts on it.
  VRXFunctionValue last = 0;
};

struct HalftoneListData {
  std::vector<std::pair<std::string, Ref>> halftones;
};

// Numbering starts at 1, so the 0 a new record holds means that no id has been given yet. Being
// atomic, it gives different threads different ids.
std::atomic<uint32_t> g_next_halftone_id{1};

HalftoneData& CheckedHalftone(KLUContainer container) {
  auto* data = InstanceOf<HalftoneData>(container, g_halftone_class);
  if (!data) throw Failure("not a halftone");
  return *data;
}

HalftoneListData& CheckedHalftoneList(KLUContainer container) {
  auto* data = InstanceOf<HalftoneListData>(container, g_halftone_list_class);
  if (!data) throw Failure("not a halftone list");
  return *data;
}

// A function of the given shape, or null where `optional`.
Ref FunctionOfShape(KLUContainer function, int32_t inputs, int32_t outputs, bool optional,
                    const char* what) {
  if (!function) {
    if (optional) return {};
    throw Failure(std::string("a halftone needs its ") + what);
  }
  // Only the numbers of inputs and outputs matter, so a function of any type will do, a polynomial
  // included.
  const FunctionData& data = CheckedFunction(function);
  if (data.desc->inputs != inputs || data.desc->outputs != outputs) {
    throw Failure(std::string("bad ") + what + " shape");
  }
  return Ref(function);
}

int32_t Side(VRXFunctionValue value, bool zero_allowed = false) {
  // The limit is tested on the full-width value before it is narrowed to 32 bits, so a large
  // number can't wrap round to an acceptable size.
  if ((value == 0 && !zero_allowed) || value > VRXFunctionValue(kVRXMaxHalftoneSide)) {
    throw Failure("bad halftone size");
  }
  return static_cast<int32_t>(value);
}

KLUContainer MakeHalftone(std::unique_ptr<HalftoneData> data) {
  // The constructors all end here, so each halftone gets its id in this one place, once its
  // parameters have passed their checks.
  data->id = g_next_halftone_id.fetch_add(1);
  return NewInstance(g_halftone_class, std::move(data), true);
}

KLUError NewHalftoneType1(KLUContainer* out, float frequency, float angle, KLUContainer spot,
                          uint8_t flag, KLUContainer transfer, VRXFunctionValue g) {
  *OutParam(out) = nullptr;
  // The finite test is needed as well as the sign test, since a NaN compares false with zero and
  // would get past the second one.
  if (!std::isfinite(frequency) || frequency <= 0) throw Failure("bad halftone frequency");
  if (!std::isfinite(angle)) throw Failure("bad halftone angle");
  auto data = std::make_unique<HalftoneData>();
  data->frequency = frequency;
  data->angle = angle;
  data->accurate = flag ? 1 : 0;
  // A spot function takes two inputs, the position in the cell, and gives one value. A transfer
  // function maps one value to one.
  data->spot = FunctionOfShape(spot, 2, 1, false, "spot function");
  data->transfer = FunctionOfShape(transfer, 1, 1, true, "transfer function");
  data->last = g;
  *out = MakeHalftone(std::move(data));
  return nullptr;
}

KLUError NewHalftoneType5(KLUContainer* out, KLUContainer default_halftone, KLUContainer list,
                          VRXFunctionValue c) {
  *OutParam(out) = nullptr;
  if (!default_halftone) throw Failure("a type 5 halftone needs its default halftone");
  // Neither the default halftone nor a member of the list may be of type 5, so finding the
  // halftone for a colorant takes one step and never recurses.
  if (CheckedHalftone(default_halftone).type == 5) throw Failure("type 5 halftones do not nest");
  const HalftoneListData& members = CheckedHalftoneList(list);
  for (const auto& [name, halftone] : members.halftones) {
    if (CheckedHalftone(halftone.Get()).type == 5) throw Failure("type 5 halftones do not nest");
  }
  auto data = std::make_unique<HalftoneData>();
  data->type = 5;
  data->default_halftone = Ref(default_halftone);
  data->list = Ref(list);
  data->last = c;
  *out = MakeHalftone(std::move(data));
  return nullptr;
}

KLUContainer Threshold(int32_t type, int32_t width, int32_t height, int32_t width2, int32_t height2,
                       KLUContainer thresholds, KLUContainer transfer, VRXFunctionValue last) {
  auto data = std::make_unique<HalftoneData>();
  data->type = type;
  data->width = width;
  data->height = height;
  data->width2 = width2;
  data->height2 = height2;
  data->thresholds = Ref(thresholds);
  data->transfer = FunctionOfShape(transfer, 1, 1, true, "transfer function");
  data->last = last;
  return MakeHalftone(std::move(data));
}

KLUError NewHalftoneType6(KLUContainer* out, VRXFunctionValue width, VRXFunctionValue height,
                          KLUContainer thresholds, KLUContainer transfer, VRXFunctionValue e) {
  *OutParam(out) = nullptr;
  *out = Threshold(6, Side(width), Side(height), 0, 0, thresholds, transfer, e);
  return nullptr;
}

KLUError NewHalftoneType10(KLUContainer* out, VRXFunctionValue x, VRXFunctionValue y,
                           KLUContainer thresholds, KLUContainer transfer, VRXFunctionValue e) {
  *OutParam(out) = nullptr;
  *out = Threshold(10, Side(x), Side(y), 0, 0, thresholds, transfer, e);
  return nullptr;
}

KLUError NewHalftoneType16(KLUContainer* out, VRXFunctionValue width, VRXFunctionValue height,
                           VRXFunctionValue width2, VRXFunctionValue height2,
                           KLUContainer thresholds, KLUContainer transfer, VRXFunctionValue g) {
  *OutParam(out) = nullptr;
  const int32_t w2 = Side(width2, true), h2 = Side(height2, true);
  // The second rectangle is given whole or not at all. Sides 8 and 0 are refused, while 0 and 0
  // mean that there is only one rectangle.
  if ((w2 == 0) != (h2 == 0)) throw Failure("bad halftone size");
  *out = Threshold(16, Side(width), Side(height), w2, h2, thresholds, transfer, g);
  return nullptr;
}

const HalftoneData& HalftoneOfType(KLUContainer halftone, int32_t type) {
  const HalftoneData& data = CheckedHalftone(halftone);
  if (data.type != type) throw Failure("not a type " + std::to_string(type) + " halftone");
  return data;
}

// Writes the listed values one after another to the caller's array, or nothing if it is null. The
// array must have room for as many values as the getter passes.
void GiveLast(VRXFunctionValue to, std::initializer_list<VRXFunctionValue> values) {
  if (to) std::copy(values.begin(), values.end(), reinterpret_cast<VRXFunctionValue*>(to));
}

KLUError HalftoneGetType(KLUContainer halftone, int32_t* type) {
  *OutParam(type) = CheckedHalftone(halftone).type;
  return nullptr;
}

KLUError HalftoneGetUniqueID(KLUContainer halftone, uint32_t* id) {
  *OutParam(id) = CheckedHalftone(halftone).id;
  return nullptr;
}

KLUError GetParametersType1(KLUContainer halftone, VRXFunctionValue frequency,
                            VRXFunctionValue angle, KLUContainer* spot, int32_t* flag,
                            KLUContainer* transfer, VRXFunctionValue c) {
  const HalftoneData& data = HalftoneOfType(halftone, 1);
  if (frequency) *reinterpret_cast<float*>(frequency) = data.frequency;
  if (angle) *reinterpret_cast<float*>(angle) = data.angle;
  // Parts are handed out as plain containers without adding a reference here; the halftone still
  // holds its own. A missing transfer function comes out as whatever an empty Ref gives.
  if (spot) *spot = data.spot.Get();
  if (flag) *flag = data.accurate;
  if (transfer) *transfer = data.transfer.Get();
  GiveLast(c, {data.last});
  return nullptr;
}

KLUError GetParametersType5(KLUContainer halftone, KLUContainer* default_halftone,
                            KLUContainer* list, VRXFunctionValue c) {
  const HalftoneData& data = HalftoneOfType(halftone, 5);
  if (default_halftone) *default_halftone = data.default_halftone.Get();
  if (list) *list = data.list.Get();
  GiveLast(c, {data.last});
  return nullptr;
}

// One body serves types 6, 10 and 16, which store their thresholds and sizes in the same fields.
// The template argument is the type that the halftone must have.
template <int32_t kType>
KLUError GetThresholdParameters(KLUContainer halftone, int32_t* a, int32_t* b,
                                KLUContainer* thresholds, KLUContainer* transfer,
                                VRXFunctionValue c) {
  const HalftoneData& data = HalftoneOfType(halftone, kType);
  if (a) *a = data.width;
  if (b) *b = data.height;
  if (thresholds) *thresholds = data.thresholds.Get();
  if (transfer) *transfer = data.transfer.Get();
  if (kType == 16) {
    // Type 16 has more to report than there are arguments, so c must have room for three values
    // here and not one: the second width, the second height and the stored last value.
    GiveLast(c, {VRXFunctionValue(data.width2), VRXFunctionValue(data.height2), data.last});
  } else {
    GiveLast(c, {data.last});
  }
  return nullptr;
}

KLUError HalftoneGetInfo(KLUContainer halftone, int32_t* info) {
  const HalftoneData& data = CheckedHalftone(halftone);
  const int64_t w = data.width, h = data.height;
  // Gives the size in bytes of the threshold data, and stays 0 for types 1 and 5, which have none.
  // A type 10 halftone with sides 3 and 2 needs 9 + 4 = 13.
  int64_t bytes = 0;
  if (data.type == 6) bytes = w * h;
  if (data.type == 10) bytes = w * w + h * h;
  // Type 16 thresholds take two bytes each. Rectangles of 4 by 2 and 2 by 3 need 2 * (8 + 6) = 28
  // bytes; without a second rectangle its product is zero.
  if (data.type == 16) bytes = 2 * (w * h + int64_t(data.width2) * data.height2);
  // Sides are bounded, yet two 65536-pixel squares pass 32 bits.
  *OutParam(info) = static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX));
  return nullptr;
}

KLUError NewHalftoneList(KLUContainer* out, VRXFunctionValue expected, VRXFunctionValue) {
  *OutParam(out) = nullptr;
  auto data = std::make_unique<HalftoneListData>();
  // As with function lists, the expected count only sets the first reservation and is no limit on
  // the entries.
  data->halftones.reserve(std::min<size_t>(expected, 64));
  *out = NewInstance(g_halftone_list_class, std::move(data), true);
  return nullptr;
}

KLUError AddHalftone(KLUContainer list, KLUContainer halftone, const char* colorant) {
  HalftoneListData& data = CheckedHalftoneList(list);
  CheckedHalftone(halftone);
  if (!colorant) throw Failure("a halftone needs its colorant");
  // Reads at most 128 bytes, one more than a name may have. A name of 127 characters is taken
  // whole, while a longer one comes out as 128 and is refused below, not cut short.
  const std::string name(colorant, strnlen(colorant, 128));
  if (name.empty() || name.size() > 127) throw Failure("bad colorant name");
  // A colorant may appear once in a list, and names are compared exactly, upper and lower case
  // included. The check runs before the entry is added, so a refused call leaves the list as it
  // was.
  for (const auto& entry : data.halftones) {
    if (entry.first == name) throw Failure("colorant already has a halftone: " + name);
  }
  data.halftones.emplace_back(name, Ref(halftone));
  return nullptr;
}

KLUError GetNumHalftones(KLUContainer list, int32_t* count) {
  *OutParam(count) = static_cast<int32_t>(CheckedHalftoneList(list).halftones.size());
  return nullptr;
}

// Shared by the two getters below, so the same index gives a halftone and the colorant it was
// added under. The result refers into the list and must be used before the list changes.
const std::pair<std::string, Ref>& NthHalftone(KLUContainer list, int32_t n) {
  const HalftoneListData& data = CheckedHalftoneList(list);
  if (n < 0 || size_t(n) >= data.halftones.size()) throw Failure("halftone index out of range");
  return data.halftones[size_t(n)];
}

KLUError GetNthHalftone(KLUContainer list, int32_t n, KLUContainer* halftone) {
  *OutParam(halftone) = nullptr;
  *halftone = NthHalftone(list, n).second.Get();
  return nullptr;
}

KLUError GetNthColorant(KLUContainer list, int32_t n, const char** colorant) {
  *OutParam(colorant) = nullptr;
  *colorant = NthHalftone(list, n).first.c_str();
  return nullptr;
}

}  // namespace

bool RegisterFunctions(meetrix::engines::Registrar& registrar) {
  const KLUClassDesc function_desc{sizeof(KLUClassDesc), "VRX.Function", nullptr, 0, nullptr};
  const KLUClassDesc list_desc{sizeof(KLUClassDesc), "VRX.FunctionList", nullptr, 0, nullptr};
  const KLUClassDesc halftone_desc{sizeof(KLUClassDesc), "VRX.Halftone", nullptr, 0, nullptr};
  const KLUClassDesc halftone_list_desc{sizeof(KLUClassDesc), "VRX.HalftoneList", nullptr, 0,
                                        nullptr};
  // A result other than zero means failure, and the first one ends the chain. This has to come
  // before the tables are registered, since their procs need the class handles to create and
  // recognise containers.
  if (Base().containers.RegisterInterface(&g_function_class, &function_desc) ||
      Base().containers.RegisterInterface(&g_list_class, &list_desc) ||
      Base().containers.RegisterInterface(&g_halftone_class, &halftone_desc) ||
      Base().containers.RegisterInterface(&g_halftone_list_class, &halftone_list_desc)) {
    return false;
  }
  // The procs go into the tables through kSafe, as the functions above report bad input by
  // throwing. Members not assigned below stay null because of the empty braces.
  VRXNewFunctionProcs make{};
  make.NewSampledFunction = kSafe<NewSampledFunction>;
  make.NewInterpFunction = kSafe<NewInterpFunction>;
  make.NewStitchFunction = kSafe<NewStitchFunction>;
  make.NewPCFunction = kSafe<NewPCFunction>;
  make.NewPolynomialFunction = kSafe<NewPolynomialFunction>;
  VRXFunctionProcs function{};
  function.GetType = kSafe<GetType>;
  function.GetDimIn = kSafe<GetDimIn>;
  function.GetDimOut = kSafe<GetDimOut>;
  function.GetDomain = kSafe<GetDomain>;
  function.GetRange = kSafe<GetRange>;
  function.GetSampledFunctionData = kSafe<GetSampledFunctionData>;
  function.GetInterpFunctionData = kSafe<GetInterpFunctionData>;
  function.GetStitchFunctionData = kSafe<GetStitchFunctionData>;
  function.GetPCFunctionData = kSafe<GetPCFunctionData>;
  function.GetPolynomialFunctionData = kSafe<GetPolynomialFunctionData>;
  function.FunctionEqual = kSafe<FunctionEqual>;
  function.ApplyFunction = kSafe<ApplyFunction>;
  // This table and those below are filled by position, so the order here must follow the members'
  // order in the header.
  const VRXFunctionListProcs list{kSafe<AddFunction>, kSafe<GetNumFunctions>,
                                  kSafe<GetNthFunction>};
  const VRXNewHalftoneProcs make_halftone{kSafe<NewHalftoneType1>, kSafe<NewHalftoneType5>,
                                          kSafe<NewHalftoneType6>, kSafe<NewHalftoneType10>,
                                          kSafe<NewHalftoneType16>};
  const VRXHalftoneProcs halftone{kSafe<HalftoneGetType>,
                                  kSafe<HalftoneGetUniqueID>,
                                  kSafe<GetParametersType1>,
                                  kSafe<GetParametersType5>,
                                  kSafe<GetThresholdParameters<6>>,
                                  kSafe<GetThresholdParameters<10>>,
                                  kSafe<GetThresholdParameters<16>>,
                                  kSafe<HalftoneGetInfo>};
  const VRXHalftoneListProcs halftone_list{kSafe<AddHalftone>, kSafe<GetNumHalftones>,
                                           kSafe<GetNthHalftone>, kSafe<GetNthColorant>};
  // Registration stops at the first table that is refused, and the whole call then returns false.
  // Tables registered before that are not taken back here.
  return registrar.Register<vrx_names::kNewFunction>(make) &&
         registrar.Register<vrx_names::kFunction>(function) &&
         registrar.Register<vrx_names::kNewFunctionList>(
             VRXNewFunctionListProcs{kSafe<NewFunctionList>}) &&
         registrar.Register<vrx_names::kFunctionList>(list) &&
         registrar.Register<vrx_names::kNewHalftone>(make_halftone) &&
         registrar.Register<vrx_names::kHalftone>(halftone) &&
         registrar.Register<vrx_names::kNewHalftoneList>(
             VRXNewHalftoneListProcs{kSafe<NewHalftoneList>}) &&
         registrar.Register<vrx_names::kHalftoneList>(halftone_list);
}

}  // namespace vrx
