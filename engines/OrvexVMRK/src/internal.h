#pragma once
// What the PDF library's sources share: raises and frames, atoms, texts,
// the tables and the conversions between handles and engine objects.

#include <csetjmp>
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "meetrix/engine/pdf.h"
#include "meetrix/engines/vmrk.h"

namespace vmrk {

namespace engine = meetrix::engine;

[[noreturn]] void Raise(int32_t code);
// Keeps the text of the error about to be raised, for the error-string call.
void NoteError(int32_t code, const char* detail) noexcept;
// The kept text when the last raise had this code and a text, else null.
const char* NotedError(int32_t code) noexcept;
void PushFrame(void* frame, VMRKRestoreProc restore);
void PopFrame();
int32_t ErrorCode();
// The kept text of the last raise, or "" ("Core" slot 15).
const char* ErrorMessage();

// Runs a procedure's body; a failure leaves it as a raise once the body's
// objects are gone.
template <typename Body>
auto Call(Body&& body) -> decltype(body()) {
  int32_t code = kVMRKErrGeneral;
  try {
    return body();
  } catch (const engine::EngineError& e) {
    code = e.Code();
    NoteError(code, e.what());
  } catch (const std::bad_alloc&) {
    code = engine::kNoMemory;
    NoteError(code, "out of memory");
  } catch (...) {
    code = kVMRKErrGeneral;
  }
  Raise(code);
}

// A frame of the library's own around a caller's callback, so a raise inside
// it comes back to the library instead of jumping over its code.
struct InternalFrame {
  std::jmp_buf jump;
};
void RestoreInternal(void* frame);

VMRKAtom Atom(const std::string& text);
const char* AtomText(VMRKAtom atom);

struct Text {
  std::string utf8;
};

struct PathName {
  std::string path;
};

class Table {
 public:
  explicit Table(size_t count);
  template <typename Fn>
  void Set(size_t slot, Fn fn) {
    m_slots.at(slot) = reinterpret_cast<VMRKProc>(fn);
  }
  VMRKTable Address() const { return m_slots.data(); }

 private:
  std::vector<VMRKProc> m_slots;
};

struct Tables {
  std::map<std::string, Table> by_name;
  std::map<VMRKTable, uint32_t> versions;
};

inline engine::Document* Doc(VMRKDocument doc) {
  return reinterpret_cast<engine::Document*>(doc);
}
inline engine::Page* PageOf(VMRKPage page) {
  return reinterpret_cast<engine::Page*>(page);
}
inline VMRKCosObj ToVMRK(engine::CosObj obj) {
  return VMRKCosObj{obj.obj, obj.doc};
}
inline engine::CosObj FromVMRK(VMRKCosObj obj) {
  return engine::CosObj{obj.obj, static_cast<engine::Document*>(obj.doc)};
}

// 16.16 fixed point; raises kOutOfRange beyond what it can hold.
int32_t ToFixed(float value);
VMRKFixedRect ToFixedRect(const engine::Box& box);

// The lookup function of the base library the calling thread's instance was
// started with, or null.
KLULookupProc InstanceLookup();

// Fills the rich-media, portfolio and content-editing slots.
void AddObjectSlots(Tables& tables);
// Fills the slots that change and save documents, and the error texts.
void AddWritingSlots(Tables& tables);

}  // namespace vmrk
