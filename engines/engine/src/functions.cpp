// PDF functions: the entries become a dictionary in a scratch document, the
// PDF reader loads it, and the loaded function outlives the document.

#include "meetrix/engine/functions.h"

#include <cmath>
#include <mutex>

#include "internal.h"

namespace meetrix::engine {
namespace {

// Being noreturn, it ends whichever check calls it, so the code after a refused condition may rely
// on that condition not holding.
[[noreturn]] void Refuse(const std::string& why) {
  throw EngineError(kBadParameter, "function: " + why);
}

bool Finite(const std::vector<float>& values) {
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Two inputs need exactly four finite floats in the domain. An optional array may be empty, in
// which case Build leaves its key out of the dictionary.
void CheckPairs(const std::vector<float>& values, size_t pairs, bool required, const char* what) {
  if (values.empty() && !required) return;
  if (values.size() != 2 * pairs || !Finite(values)) Refuse(std::string("bad ") + what);
}

// Bytes of packed samples a sampled function needs; 0 when its shape is
// refused.
size_t SampleBytes(const FunctionDesc& desc) {
  static constexpr int32_t kBits[] = {1, 2, 4, 8, 12, 16, 24, 32};
  bool bits_ok = false;
  for (int32_t b : kBits) bits_ok |= b == desc.bits_per_sample;
  if (!bits_ok) Refuse("bits per sample must be 1, 2, 4, 8, 12, 16, 24 or 32");
  if (desc.size.size() != size_t(desc.inputs)) Refuse("one sample count per input is needed");
  // Each point of the sample grid holds one value per output, so the outputs are the first factor
  // of the product.
  size_t count = size_t(desc.outputs);
  for (int32_t s : desc.size) {
    if (s < 1 || size_t(s) > kMaxFunctionSamples) Refuse("bad sample count");
    count *= size_t(s);
    // Compared after every factor rather than once at the end, so a long list of dimensions is
    // stopped as soon as its product passes the limit.
    if (count > kMaxFunctionSamples) Refuse("too many samples");
  }
  // Samples form one unbroken run of bits, so only the total is rounded up: 3 values of 12 bits
  // are 36 bits, and (36 + 7) / 8 gives 5 bytes.
  return (count * size_t(desc.bits_per_sample) + 7) / 8;
}

// Validates the whole tree of descriptions before MuPDF sees any of it. Build repeats none of
// these tests and dereferences nested functions directly, so a new field or type has to be checked
// here first. The depth limit bounds the recursion here and so also the one in Build.
void Check(const FunctionDesc& desc, int depth) {
  if (depth > kMaxFunctionDepth) Refuse("functions nested too deep");
  if (desc.inputs < 1 || desc.inputs > kMaxFunctionInputs) Refuse("bad number of inputs");
  if (desc.outputs < 1 || desc.outputs > kMaxFunctionOutputs) Refuse("bad number of outputs");
  CheckPairs(desc.domain, size_t(desc.inputs), true, "domain");
  const bool range_required = desc.type == 0 || desc.type == 4;
  CheckPairs(desc.range, size_t(desc.outputs), range_required, "range");
  switch (desc.type) {
    case 0:
      if (desc.samples.size() < SampleBytes(desc))
        Refuse("fewer sample bytes than the shape needs");
      CheckPairs(desc.encode, size_t(desc.inputs), false, "encode");
      CheckPairs(desc.decode, size_t(desc.outputs), false, "decode");
      break;
    case 2:
      if (desc.inputs != 1) Refuse("an exponential function has one input");
      // Either may be left empty; Build then omits the key and the PDF default applies.
      for (const auto* c : {&desc.c0, &desc.c1}) {
        if (!c->empty() && (c->size() != size_t(desc.outputs) || !Finite(*c))) Refuse("bad C0/C1");
      }
      if (!std::isfinite(desc.exponent)) Refuse("bad exponent");
      break;
    case 3: {
      if (desc.inputs != 1) Refuse("a stitching function has one input");
      const size_t k = desc.functions.size();
      if (k == 0) Refuse("a stitching function needs functions");
      // The bounds lie between neighbouring functions: three functions take two bounds and, below,
      // six encode values. The test for zero functions has to come first, as k - 1 would wrap
      // round.
      if (desc.bounds.size() != k - 1 || !Finite(desc.bounds)) Refuse("bad bounds");
      CheckPairs(desc.encode, k, true, "encode");
      for (const auto& f : desc.functions) {
        if (!f || f->inputs != 1 || f->outputs != desc.outputs) {
          Refuse("stitched functions need one input and the same outputs");
        }
        Check(*f, depth + 1);
      }
      break;
    }
    case 4:
      // Only presence and length are tested here; the program's syntax is left to
      // pdf_load_function.
      if (desc.program.empty() || desc.program.size() > kMaxFunctionProgram) Refuse("bad program");
      break;
    default:
      Refuse("unknown function type");
  }
}

// The caller owns the returned array; Build hands that reference on through pdf_dict_put_drop.
pdf_obj* FloatArray(fz_context* ctx, pdf_document* doc, const std::vector<float>& values) {
  pdf_obj* array = pdf_new_array(ctx, doc, int(values.size()));
  for (float v : values) pdf_array_push_real(ctx, array, v);
  return array;
}

// The dictionary (an indirect stream for types 0 and 4) of `desc`; the
// caller drops it. MuPDF calls only.
pdf_obj* Build(fz_context* ctx, pdf_document* doc, const FunctionDesc& desc) {
  pdf_obj* dict = pdf_new_dict(ctx, doc, 8);
  pdf_obj* result = nullptr;
  fz_buffer* buffer = nullptr;
  // Both are assigned inside fz_try and read after it, so fz_var keeps their values from being
  // lost when MuPDF jumps out with longjmp.
  fz_var(result);
  fz_var(buffer);
  fz_try(ctx) {
    pdf_dict_put_int(ctx, dict, PDF_NAME(FunctionType), desc.type);
    pdf_dict_put_drop(ctx, dict, PDF_NAME(Domain), FloatArray(ctx, doc, desc.domain));
    if (!desc.range.empty()) {
      pdf_dict_put_drop(ctx, dict, PDF_NAME(Range), FloatArray(ctx, doc, desc.range));
    }
    if (!desc.encode.empty()) {
      pdf_dict_put_drop(ctx, dict, PDF_NAME(Encode), FloatArray(ctx, doc, desc.encode));
    }
    switch (desc.type) {
      case 0: {
        // The dictionary owns this array and only lends it here, so it is filled but not dropped.
        pdf_obj* size = pdf_dict_put_array(ctx, dict, PDF_NAME(Size), int(desc.size.size()));
        for (int32_t s : desc.size) pdf_array_push_int(ctx, size, s);
        pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerSample), desc.bits_per_sample);
        if (!desc.decode.empty()) {
          pdf_dict_put_drop(ctx, dict, PDF_NAME(Decode), FloatArray(ctx, doc, desc.decode));
        }
        buffer = fz_new_buffer_from_copied_data(ctx, desc.samples.data(), desc.samples.size());
        break;
      }
      case 2:
        if (!desc.c0.empty())
          pdf_dict_put_drop(ctx, dict, PDF_NAME(C0), FloatArray(ctx, doc, desc.c0));
        if (!desc.c1.empty())
          pdf_dict_put_drop(ctx, dict, PDF_NAME(C1), FloatArray(ctx, doc, desc.c1));
        pdf_dict_put_real(ctx, dict, PDF_NAME(N), desc.exponent);
        break;
      case 3: {
        pdf_dict_put_drop(ctx, dict, PDF_NAME(Bounds), FloatArray(ctx, doc, desc.bounds));
        pdf_obj* list =
            pdf_dict_put_array(ctx, dict, PDF_NAME(Functions), int(desc.functions.size()));
        // A nested function of type 0 or 4 comes back as an indirect stream, the others as inline
        // dictionaries. The push takes over the reference Build returns.
        for (const auto& f : desc.functions) pdf_array_push_drop(ctx, list, Build(ctx, doc, *f));
        break;
      }
      case 4:
        buffer = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(desc.program.data()), desc.program.size());
        break;
    }
    // Only types 0 and 4 have set a buffer. The other types take a second reference to the
    // dictionary, because fz_always drops the first one and the caller still needs one to drop.
    result = buffer ? pdf_add_stream(ctx, doc, buffer, dict, 0) : pdf_keep_obj(ctx, dict);
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, buffer);
    pdf_drop_obj(ctx, dict);
  }
  fz_catch(ctx) {
    fz_rethrow(ctx);
  }
  return result;
}

}  // namespace

// Each function has a context of its own, so evaluating it does not depend on the calling thread
// having one. A context serves one thread at a time, which is what the mutex enforces.
struct Function::Impl {
  fz_context* ctx = nullptr;
  pdf_function* function = nullptr;
  std::mutex mutex;
  ~Impl() {
    if (ctx) {
      // Dropping the function needs the context, so the context goes last.
      pdf_drop_function(ctx, function);
      fz_drop_context(ctx);
    }
  }
};

Function::Function(std::shared_ptr<const FunctionDesc> desc)
    : m_desc(std::move(desc)), m_impl(std::make_unique<Impl>()) {
  if (!m_desc) Refuse("no description");
  Check(*m_desc, 0);
  // Stored in m_impl at once, so that if loading throws below, the Impl destructor still releases
  // the context.
  m_impl->ctx = NewClonedContext();
  if (!m_impl->ctx) throw std::bad_alloc();
  fz_context* ctx = m_impl->ctx;
  pdf_function* loaded = nullptr;
  Guarded(ctx, kBadParameter, "function", [&] {
    pdf_document* doc = pdf_create_document(ctx);
    pdf_obj* dict = nullptr;
    fz_var(dict);
    fz_try(ctx) {
      dict = Build(ctx, doc, *m_desc);
      loaded = pdf_load_function(ctx, dict, m_desc->inputs, m_desc->outputs);
    }
    fz_always(ctx) {
      pdf_drop_obj(ctx, dict);
      // The cached function is ours now; none may be found under this
      // document's address once another document takes it.
      DropDirectItems(ctx, doc);
      pdf_empty_store(ctx, doc);
      pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
      fz_rethrow(ctx);
    }
  });
  m_impl->function = loaded;
}

Function::~Function() = default;

// `in` must hold as many floats as the description has inputs, and `out` must have room for as
// many as it has outputs; neither is checked here. Concurrent calls on one function wait for each
// other.
void Function::Evaluate(const float* in, float* out) const {
  std::lock_guard lock(m_impl->mutex);
  fz_context* ctx = m_impl->ctx;
  Guarded(ctx, kBadParameter, "function", [&] {
    pdf_eval_function(ctx, m_impl->function, in, m_desc->inputs, out, m_desc->outputs);
  });
}

}  // namespace meetrix::engine
