#pragma once
// pdftracker's view of the PDF library: its start and end, each procedure
// called through the calling thread's tables inside an error frame (a raise
// becomes a LibraryError), and the object-layer calls the steps use.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "hft_import.h"
#include "vmrk_frame.h"

namespace pdftracker {

using quorvel::pdf::Slot;

// A library error: its code, as the library raised it.
class LibraryError : public std::runtime_error {
 public:
  explicit LibraryError(int32_t code);
  int32_t Code() const noexcept { return m_code; }

 private:
  int32_t m_code;
};

// The library's message for a code, through its error-string call.
std::string LibraryMessage(int32_t code);

template <typename Fn, typename... A>
auto Call(VMRKTableIndex table, size_t slot, A... args) {
  const Fn proc = Slot<Fn>(table, slot);
  if (!proc) throw LibraryError(kVMRKErrNotImplemented);
  int32_t raised = 0;
  if constexpr (std::is_void_v<decltype(proc(args...))>) {
    quorvel::pdf::CallInFrame(&raised, proc, args...);
    if (raised != 0) throw LibraryError(raised);
  } else {
    auto result = quorvel::pdf::CallInFrame(&raised, proc, args...);
    if (raised != 0) throw LibraryError(raised);
    return result;
  }
}

// Starts the library on this thread with the resource folders beside the
// program; the library's result (0: started).
int32_t StartLibrary();
// Ends it (nothing when it never started).
void EndLibrary() noexcept;

VMRKAtom AtomOf(const char* text);

// The object layer.
namespace cos {
int32_t Type(VMRKCosObj obj);
bool IsDict(VMRKCosObj obj);
VMRKCosObj Get(VMRKCosObj dict, const char* key);
bool Has(VMRKCosObj dict, const char* key);
void Put(VMRKCosObj dict, const char* key, VMRKCosObj value);
int32_t Length(VMRKCosObj array);
VMRKCosObj At(VMRKCosObj array, int32_t index);
void Append(VMRKCosObj array, VMRKCosObj value);
bool Same(VMRKCosObj a, VMRKCosObj b);
// The name's text; empty when the object is no name.
std::string NameOf(VMRKCosObj obj);
// The string's bytes; empty when the object is no string.
std::string StringOf(VMRKCosObj obj);

VMRKCosObj NewDict(VMRKCosDoc doc);
VMRKCosObj NewArray(VMRKCosDoc doc);
VMRKCosObj NewName(VMRKCosDoc doc, const char* name);
VMRKCosObj NewString(VMRKCosDoc doc, const std::string& bytes);
VMRKCosObj NewInteger(VMRKCosDoc doc, int32_t value);
// A stream of `text`, stored compressed (/Filter /FlateDecode).
VMRKCosObj NewFlateStream(VMRKCosDoc doc, const std::string& text);
}  // namespace cos

}  // namespace pdftracker
