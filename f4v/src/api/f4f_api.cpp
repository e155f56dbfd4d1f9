// The F4F exports: fragments and the fragment query servicer.
#include <memory>

#include "api/Guard.h"
#include "f4f/F4FFragment.h"
#include "orvx/f4v/OrvxF4VApi.h"
#include "servicer/F4FQueryServicer.h"
#include "stream/BuffStream.h"
#include "stream/OrvxF4VIStream.h"

using orvx::f4v::api::From;
using orvx::f4v::api::Guard;
using orvx::f4v::api::To;
namespace impl = orvx::f4v::impl;

namespace {

// Casts without a check. The exports name the handle among Guard's required pointers, so a null
// one is refused before the body dereferences it.
impl::F4FFragment* F(OrvxF4FFragment* h) {
  return From<impl::F4FFragment>(h);
}

// The two construct exports do not require an allocator, so null can arrive here and is passed on
// to CopyAllocator as it is.
OrvxF4VAllocatorCallBacks HeapUnlessGiven(const OrvxF4VAllocatorCallBacks* allocator) {
  return orvx::f4v::CopyAllocator(allocator);
}

// Builds and parses a fragment; a failed parse leaves nothing behind.
OrvxF4FFragment* Construct(impl::OrvxF4VStream& stream,
                           const OrvxF4VAllocatorCallBacks& callbacks) {
  // The smart pointer owns the fragment until Parse has returned. release() comes last, so an
  // exception from the parse destroys the object on its way to Guard.
  auto fragment = orvx::f4v::MakeWith<impl::F4FFragment>(callbacks);
  fragment->Parse(stream);
  return To<OrvxF4FFragment>(fragment.release());
}

}  // namespace

extern "C" {

// Gives the size for the matching copy call. The result is stored only after GetLength returns, so
// a failure leaves *length as it was.
OrvxF4VError OrvxF4FFragmentGetLength(OrvxF4FFragment* fragment, std::uint32_t* length) {
  return Guard([&] { *length = F(fragment)->GetLength(); }, fragment, length);
}

// No capacity is passed, so the destination must hold as many bytes as OrvxF4FFragmentGetLength
// reports. The abst and mdat pairs below follow the same pattern.
OrvxF4VError OrvxF4FFragmentCopyFragment(OrvxF4FFragment* fragment, void* destination) {
  return Guard([&] { F(fragment)->CopyFragment(destination); }, fragment, destination);
}

OrvxF4VError OrvxF4FFragmentGetAbstLength(OrvxF4FFragment* fragment, std::uint32_t* length) {
  return Guard([&] { *length = F(fragment)->GetAbstLength(); }, fragment, length);
}

OrvxF4VError OrvxF4FFragmentCopyAbst(OrvxF4FFragment* fragment, void* destination) {
  return Guard([&] { F(fragment)->CopyAbst(destination); }, fragment, destination);
}

OrvxF4VError OrvxF4FFragmentGetMdatLength(OrvxF4FFragment* fragment, std::uint32_t* length) {
  return Guard([&] { *length = F(fragment)->GetMdatLength(); }, fragment, length);
}

OrvxF4VError OrvxF4FFragmentCopyMdat(OrvxF4FFragment* fragment, void* destination) {
  return Guard([&] { F(fragment)->CopyMdat(destination); }, fragment, destination);
}

OrvxF4VError OrvxF4FFragmentSetBaseOffset(OrvxF4FFragment* fragment, std::uint64_t base) {
  return Guard([&] { F(fragment)->SetBaseOffset(base); }, fragment);
}

// Null data is refused even when length is 0, while a zero length with a valid pointer goes on to
// the parser. *fragment is written only on success, so the caller must go by the returned code.
OrvxF4VError OrvxF4VConstructFragmentFromBuffer(OrvxF4FFragment** fragment, const void* data,
                                                std::uint32_t length,
                                                const OrvxF4VAllocatorCallBacks* allocator) {
  return Guard(
      [&] {
        // Only read from: the stream never writes into the caller's bytes.
        impl::BuffStream stream(const_cast<void*>(data), length);
        *fragment = Construct(stream, HeapUnlessGiven(allocator));
      },
      fragment, data);
}

OrvxF4VError OrvxF4VConstructFragmentFromStream(OrvxF4FFragment** fragment,
                                                const OrvxF4VIStreamCallBacks* stream,
                                                const OrvxF4VAllocatorCallBacks* allocator) {
  return Guard(
      [&] {
        // The stream object is local and ends with the call, so all reading through the callbacks
        // has to be over when Parse returns. Reading stream->userData is possible here because
        // Guard has already refused a null stream.
        impl::OrvxF4VIStream input(nullptr, stream->userData, *stream);
        *fragment = Construct(input, HeapUnlessGiven(allocator));
      },
      fragment, stream);
}

// Takes back the object that a construct call or OrvxF4FWriterEndF4FFragment released to the
// caller. Null is accepted, since delete ignores it.
void OrvxF4FReleaseFragment(OrvxF4FFragment* fragment) {
  delete F(fragment);
}

// The allocator is required here, unlike in the construct calls, and is dereferenced directly.
// Only index may be null, in which case the servicer receives an empty pointer for it.
OrvxF4VError OrvxF4FQueryServicerCreate(const OrvxF4VIStreamCallBacks* fragments,
                                        const OrvxF4VIStreamCallBacks* index,
                                        const OrvxF4VAllocatorCallBacks* allocator,
                                        OrvxF4FQueryServicer** servicer) {
  return Guard(
      [&] {
        // On the heap, unlike the stream of a fragment parse, because the servicer takes it over
        // and goes on reading after this call returns.
        auto input =
            std::make_unique<impl::OrvxF4VIStream>(nullptr, fragments->userData, *fragments);
        std::unique_ptr<impl::OrvxF4VStream> index_input;
        if (index != nullptr) {
          index_input = std::make_unique<impl::OrvxF4VIStream>(nullptr, index->userData, *index);
        }
        // An allocator that fails answers 18: no null servicer is handed out
        // as a success.
        auto made = orvx::f4v::MakeWith<impl::F4FQueryServicer>(*allocator, std::move(input),
                                                                std::move(index_input));
        *servicer = To<OrvxF4FQueryServicer>(made.release());
      },
      fragments, allocator, servicer);
}

OrvxF4VError OrvxF4FQueryServicerGetFragment(OrvxF4FQueryServicer* servicer, std::uint32_t fragment,
                                             std::uint32_t segment, std::uint32_t* length,
                                             void** buffer) {
  // Cleared ahead of Guard, so every failure leaves an empty result. A null servicer, for example,
  // answers 20 with *length 0 and *buffer null.
  if (length != nullptr) *length = 0;
  if (buffer != nullptr) *buffer = nullptr;
  return Guard(
      [&] {
        From<impl::F4FQueryServicer>(servicer)->GetFragment(fragment, segment, length, buffer);
      },
      servicer, length, buffer);
}

void OrvxF4FCloseQueryServicer(OrvxF4FQueryServicer* servicer) {
  delete From<impl::F4FQueryServicer>(servicer);
}

}  // extern "C"
