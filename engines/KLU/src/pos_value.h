#pragma once
// The object store's values, shared by its procedures and its streamer.

#include <string>
#include <utility>
#include <vector>

#include "meetrix/klu/procs.h"

namespace klu {

enum class Kind { kNumber, kString, kUnicodeString, kBinData, kRawPointer, kArray, kDict };

struct Value {
  Kind kind;
  double number = 0;
  std::string text;  // string; type name of binary data
  std::u16string unicode;
  std::vector<uint8_t> bytes;
  void* pointer = nullptr;
  POSRawPointerReleaseProc release = nullptr;
  std::vector<KLUContainer> items;                            // owned references
  std::vector<std::pair<std::string, KLUContainer>> entries;  // owned references, in order
};

// The value of a live container of the kind (or of any kind); null otherwise.
Value* As(KLUContainer container, Kind kind);
Value* AnyValue(KLUContainer container);
// A new value, or null when memory is exhausted (or failed on purpose).
Value* NewValue(Kind kind);
// Releases what the value holds and frees it.
void DestroyValue(void* data);
// An unowned container over the value, which it takes even on failure;
// null when memory is exhausted.
KLUContainer Make(Value* value);

// Registration of the streamer, the text form and the validator.
bool RegisterPOSStreamer();

}  // namespace klu
