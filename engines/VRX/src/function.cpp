// Functions and function lists. A function keeps its dictionary entries and
// the engine's loaded function; a stitching function keeps a list of its
// own with the functions it was made from. Halftones and halftone lists are
// registered complete but not implemented.

#include <algorithm>
#include <memory>
#include <vector>

#include "graphics.h"
#include "meetrix/engine/functions.h"
#include "meetrix/vrx/function_names.h"
#include "meetrix/vrx/function_procs.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;

KLUClass g_function_class = nullptr;
KLUClass g_list_class = nullptr;

struct FunctionData {
  std::shared_ptr<const engine::FunctionDesc> desc;
  std::unique_ptr<engine::Function> function;
  Ref list;  // the stitched functions
};

struct ListData {
  std::vector<Ref> functions;
};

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

std::vector<float> Floats(VRXFunctionValue pointer, size_t count) {
  const auto* values = reinterpret_cast<const float*>(pointer);
  return values ? std::vector<float>(values, values + count) : std::vector<float>{};
}

// The shape's entries; counts are checked before anything is read.
std::shared_ptr<engine::FunctionDesc> Shape(int32_t type, VRXFunctionValue shape_value) {
  const auto* shape = reinterpret_cast<const VRXFunctionShape*>(shape_value);
  if (!shape) throw Failure("no function shape");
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
  if (shape->range) desc->range.assign(shape->range, shape->range + 2 * shape->outputs);
  return desc;
}

KLUContainer MakeFunction(std::shared_ptr<const engine::FunctionDesc> desc, Ref list = {}) {
  auto data = std::make_unique<FunctionData>();
  data->function = std::make_unique<engine::Function>(desc);
  data->desc = std::move(desc);
  data->list = std::move(list);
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
  if (!bytes || (!bytes->data && bytes->size)) throw Failure("a sampled function needs samples");
  desc->size.assign(sizes, sizes + desc->inputs);
  desc->bits_per_sample = static_cast<int32_t>(bits);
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
  desc->c0 = Floats(c0, size_t(desc->outputs));
  desc->c1 = Floats(c1, size_t(desc->outputs));
  const auto* n = reinterpret_cast<const float*>(exponent);
  if (!n) throw Failure("an exponential function needs its exponent");
  desc->exponent = *n;
  *out = MakeFunction(std::move(desc));
  return nullptr;
}

KLUContainer NewList(size_t reserve) {
  auto data = std::make_unique<ListData>();
  data->functions.reserve(std::min<size_t>(reserve, 256));
  return NewInstance(g_list_class, std::move(data), true);
}

// A reference of a new container the caller owns, taken over by the Ref.
Ref Adopted(KLUContainer container) {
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
  if (!bounds && k > 1) throw Failure("a stitching function needs its bounds");
  if (!encode) throw Failure("a stitching function needs its encode values");
  Ref own = Adopted(NewList(k));
  ListData& copy = CheckedList(own.Get());
  for (const Ref& function : from.functions) {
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
  if (!text || length == 0) throw Failure("a calculator function needs its program");
  if (length > engine::kMaxFunctionProgram) throw Failure("calculator program too long");
  desc->program.assign(text, length);
  *out = MakeFunction(std::move(desc));
  return nullptr;
}

KLUError GetType(KLUContainer function, int32_t* type) {
  *OutParam(type) = CheckedFunction(function).desc->type;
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
  std::copy(desc.domain.begin(), desc.domain.end(), OutParam(domain));
  return nullptr;
}

KLUError GetRange(KLUContainer function, float* range, int32_t* count) {
  const auto& desc = *CheckedFunction(function).desc;
  if (count) *count = static_cast<int32_t>(desc.range.size());
  if (range) std::copy(desc.range.begin(), desc.range.end(), range);
  return nullptr;
}

KLUError GetStitchFunctionData(KLUContainer function, KLUContainer* list, VRXFunctionValue bounds,
                               VRXFunctionValue encode) {
  *OutParam(list) = nullptr;
  const FunctionData& data = CheckedFunction(function);
  if (data.desc->type != kVRXFunctionStitch) throw Failure("not a stitching function");
  if (bounds)
    std::copy(data.desc->bounds.begin(), data.desc->bounds.end(), reinterpret_cast<float*>(bounds));
  if (encode)
    std::copy(data.desc->encode.begin(), data.desc->encode.end(), reinterpret_cast<float*>(encode));
  *list = data.list.Get();
  return nullptr;
}

bool SameDesc(const engine::FunctionDesc& a, const engine::FunctionDesc& b) {
  if (a.type != b.type || a.inputs != b.inputs || a.outputs != b.outputs || a.domain != b.domain ||
      a.range != b.range || a.size != b.size || a.bits_per_sample != b.bits_per_sample ||
      a.encode != b.encode || a.decode != b.decode || a.samples != b.samples || a.c0 != b.c0 ||
      a.c1 != b.c1 || a.exponent != b.exponent || a.bounds != b.bounds || a.program != b.program ||
      a.functions.size() != b.functions.size()) {
    return false;
  }
  for (size_t i = 0; i < a.functions.size(); ++i) {
    if (!SameDesc(*a.functions[i], *b.functions[i])) return false;
  }
  return true;
}

KLUError FunctionEqual(KLUContainer a, KLUContainer b, int32_t* equal) {
  *OutParam(equal) = SameDesc(*CheckedFunction(a).desc, *CheckedFunction(b).desc) ? 1 : 0;
  return nullptr;
}

KLUError ApplyFunction(KLUContainer function, const float* in, float* out) {
  const FunctionData& data = CheckedFunction(function);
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
  if (n < 0 || size_t(n) >= data.functions.size()) throw Failure("function index out of range");
  *function = data.functions[size_t(n)].Get();
  return nullptr;
}

}  // namespace

bool RegisterFunctions(meetrix::engines::Registrar& registrar) {
  const KLUClassDesc function_desc{sizeof(KLUClassDesc), "VRX.Function", nullptr, 0, nullptr};
  const KLUClassDesc list_desc{sizeof(KLUClassDesc), "VRX.FunctionList", nullptr, 0, nullptr};
  if (Base().containers.RegisterInterface(&g_function_class, &function_desc) ||
      Base().containers.RegisterInterface(&g_list_class, &list_desc)) {
    return false;
  }
  VRXNewFunctionProcs make{};
  make.NewSampledFunction = kSafe<NewSampledFunction>;
  make.NewInterpFunction = kSafe<NewInterpFunction>;
  make.NewStitchFunction = kSafe<NewStitchFunction>;
  make.NewPCFunction = kSafe<NewPCFunction>;
  VRXFunctionProcs function{};
  function.GetType = kSafe<GetType>;
  function.GetDimIn = kSafe<GetDimIn>;
  function.GetDimOut = kSafe<GetDimOut>;
  function.GetDomain = kSafe<GetDomain>;
  function.GetRange = kSafe<GetRange>;
  function.GetStitchFunctionData = kSafe<GetStitchFunctionData>;
  function.FunctionEqual = kSafe<FunctionEqual>;
  function.ApplyFunction = kSafe<ApplyFunction>;
  const VRXFunctionListProcs list{kSafe<AddFunction>, kSafe<GetNumFunctions>,
                                  kSafe<GetNthFunction>};
  return registrar.Register<vrx_names::kNewFunction>(make) &&
         registrar.Register<vrx_names::kFunction>(function) &&
         registrar.Register<vrx_names::kNewFunctionList>(
             VRXNewFunctionListProcs{kSafe<NewFunctionList>}) &&
         registrar.Register<vrx_names::kFunctionList>(list) &&
         registrar.Register<vrx_names::kNewHalftone>(VRXNewHalftoneProcs{}) &&
         registrar.Register<vrx_names::kHalftone>(VRXHalftoneProcs{}) &&
         registrar.Register<vrx_names::kNewHalftoneList>(VRXNewHalftoneListProcs{}) &&
         registrar.Register<vrx_names::kHalftoneList>(VRXHalftoneListProcs{});
}

}  // namespace vrx
