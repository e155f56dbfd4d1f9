#pragma once
// What the programs over the flat interface share: owners that give each
// handle back through its release export, and the check that turns an
// export's non-zero answer into an exception.

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "orvx/f4v/OrvxF4VApi.h"

namespace meetrix::f4vtools {

// An export answered `code`; what() is "f4v error:" and the code, as the
// programs print it.
class LibraryError : public std::runtime_error {
 public:
  explicit LibraryError(OrvxF4VError code)
      : std::runtime_error("f4v error:" + std::to_string(code)), m_code(code) {}
  OrvxF4VError code() const noexcept { return m_code; }

 private:
  OrvxF4VError m_code;
};

inline void Check(OrvxF4VError code) {
  if (code != kOrvxF4VOk) throw LibraryError(code);
}

// What a callback answers the library, or a program makes its exit code of,
// for what `body` throws: a LibraryError its code, exhausted memory 18,
// another standard exception 19, anything else 1; 0 when nothing is thrown.
template <class Body>
OrvxF4VError CodeOf(Body&& body) noexcept {
  try {
    body();
    return kOrvxF4VOk;
  } catch (const LibraryError& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return kOrvxF4VErrOutOfMemory;
  } catch (const std::exception&) {
    return kOrvxF4VErrStandard;
  } catch (...) {
    return kOrvxF4VErrUnknown;
  }
}

template <auto Release>
struct Releaser {
  template <class Handle>
  void operator()(Handle* handle) const noexcept {
    Release(handle);
  }
};

template <class Handle, auto Release>
using Owned = std::unique_ptr<Handle, Releaser<Release>>;

// An export's handle out-parameter that fills an owner:
// Check(OrvxF4VReaderGetTracks(reader, Into(tracks))). The owner takes the
// handle at the end of the full expression, also when the check throws.
template <class Handle, auto Release>
class Receiver {
 public:
  explicit Receiver(Owned<Handle, Release>& owner) noexcept : m_owner(owner) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (m_handle != nullptr) m_owner.reset(m_handle);
  }
  operator Handle**() noexcept { return &m_handle; }

 private:
  Owned<Handle, Release>& m_owner;
  Handle* m_handle = nullptr;
};

template <class Handle, auto Release>
Receiver<Handle, Release> Into(Owned<Handle, Release>& owner) noexcept {
  return Receiver<Handle, Release>(owner);
}

using ReaderHandle = Owned<OrvxF4VReader, &OrvxF4VCloseReader>;
using TrackIteratorHandle = Owned<OrvxF4VTrackIterator, &OrvxF4VReleaseTrackIterator>;
using TrackHandle = Owned<OrvxF4VTrack, &OrvxF4VReleaseTrack>;
using DescriptorIteratorHandle =
    Owned<OrvxF4VSampleDescriptorIterator, &OrvxF4VReleaseSampleDescriptorIterator>;
using DescriptorHandle = Owned<OrvxF4VSampleDescriptor, &OrvxF4VReleaseSampleDescriptor>;
using SampleIteratorHandle = Owned<OrvxF4VSampleIterator, &OrvxF4VReleaseSampleIterator>;
using SampleHandle = Owned<OrvxF4VSample, &OrvxF4VReleaseSample>;
using FragmentHandle = Owned<OrvxF4FFragment, &OrvxF4FReleaseFragment>;
using ServicerHandle = Owned<OrvxF4FQueryServicer, &OrvxF4FCloseQueryServicer>;
// Destroying a writer that was not closed discards what it wrote.
using WriterHandle = Owned<OrvxF4VWriter, &OrvxF4VDestroyWriter>;
using F4FWriterHandle = Owned<OrvxF4FWriter, &OrvxF4FDestroyWriter>;

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace meetrix::f4vtools
