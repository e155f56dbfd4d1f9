// libFuzzer harness: open, page count, crop boxes and labels of any bytes
// through the program's layer, then the annotations, the embedded-file tree
// with its streams and the collection through the library's tables. A
// library error is an expected answer; a crash, hang or sanitizer report is
// a fault.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_scratch.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/engines/fontivar.h"
#include "pdf_layer.h"

namespace {

bool StartOnce() {
  static const bool started = [] {
    KLULookupProc lookup = KLU_T_MT::KLUStartClient(nullptr, nullptr, nullptr);
    return lookup && FontivarStart(lookup, 0x12, 0, nullptr) != 0 &&
           quorvel::pdf::InitPdfEngine(std::nullopt, lookup) == 0;
  }();
  return started;
}

template <typename Fn>
Fn Slot(VMRKTableIndex table, size_t slot) {
  return quorvel::pdf::Slot<Fn>(table, slot);
}

struct Frame {
  std::jmp_buf jump;
};

void Restore(void* frame) {
  std::longjmp(static_cast<Frame*>(frame)->jump, 1);
}

// Runs fn(args...) under an error frame; false when the library raised. The
// arguments are plain values, so the jump back skips no destructor.
template <typename Fn, typename... A>
bool Try(Fn fn, A... args) {
  Frame frame;
  Slot<VMRKPushFrameProc>(kVMRKCore, 2)(&frame, &Restore);
  if (setjmp(frame.jump) == 0) {
    fn(args...);
    Slot<VMRKPopFrameProc>(kVMRKCore, 3)();
    return true;
  }
  Slot<VMRKPopFrameProc>(kVMRKCore, 3)();
  return false;
}

int32_t ReadEmbeddedFile(VMRKCosObj key, VMRKCosObj value, void*) {
  char bytes[64];
  uint32_t length = 0;
  Slot<VMRKCosStringBytesProc>(kVMRKCos, 58)(key, bytes, sizeof bytes, &length);
  const auto get = Slot<VMRKCosDictGetStringProc>(kVMRKCos, 85);
  const VMRKCosObj file = get(get(value, "EF"), "F");
  if (Slot<VMRKCosGetTypeProc>(kVMRKCos, 2)(file) != kVMRKCosStream) return 1;
  VMRKStream stream = Slot<VMRKCosOpenStreamProc>(kVMRKCos, 32)(file, kVMRKStreamDecoded);
  static char piece[4096];
  // At most 64 pieces a file, so a huge stream cannot slow the run.
  for (int i = 0; i < 64; ++i) {
    VMRKStream s = stream;
    int32_t n = 0;
    if (!Try(
            +[](VMRKStream st, int32_t* out) {
              *out = Slot<VMRKStreamReadProc>(kVMRKScrvSupport, 43)(piece, 1, 4096, st);
            },
            s, &n) ||
        n <= 0) {
      break;
    }
  }
  Slot<VMRKStreamCloseProc>(kVMRKScrvSupport, 45)(stream);
  return 1;
}

void WalkObjects(VMRKDocument doc, int32_t pages) {
  for (int32_t i = 0; i < pages && i < 8; ++i) {
    VMRKPage page = nullptr;
    if (!Try(
            +[](VMRKDocument d, int32_t index, VMRKPage* out) {
              *out = Slot<VMRKAcquirePageProc>(kVMRKPDModel, 84)(d, index);
            },
            doc, i, &page)) {
      continue;
    }
    int32_t count = 0;
    Try(
        +[](VMRKPage p, int32_t* out) {
          *out = Slot<VMRKPageAnnotCountProc>(kVMRKPDModel, 157)(p);
        },
        page, &count);
    for (int32_t a = 0; a < count && a < 64; ++a) {
      VMRKAnnot annot{};
      if (!Try(
              +[](VMRKPage p, int32_t index, VMRKAnnot* out) {
                *out = Slot<VMRKPageAnnotProc>(kVMRKPDModel, 152)(p, index);
              },
              page, a, &annot)) {
        continue;
      }
      VMRKFixedRect rect;
      Try(Slot<VMRKAnnotSubtypeProc>(kVMRKPDModel, 16), annot);
      Try(Slot<VMRKAnnotRectProc>(kVMRKPDModel, 17), annot, &rect);
    }
    Slot<VMRKReleasePageProc>(kVMRKPDModel, 138)(page);
  }
  Try(
      +[](VMRKDocument d) {
        const auto get = Slot<VMRKCosDictGetStringProc>(kVMRKCos, 85);
        const VMRKCosObj root =
            Slot<VMRKCosDocRootProc>(kVMRKCos, 34)(Slot<VMRKDocCosDocProc>(kVMRKPDModel, 78)(d));
        const VMRKNameTree tree = Slot<VMRKNameTreeFromCosObjProc>(
            kVMRKPDModel, 318)(get(get(root, "Names"), "EmbeddedFiles"));
        Slot<VMRKNameTreeEnumProc>(kVMRKPDModel, 325)(tree, &ReadEmbeddedFile, nullptr);
        const VMRKCollection collection = Slot<VMRKDocCollectionProc>(kVMRKPDModel, 598)(d);
        if (!Slot<VMRKCollectionIsValidProc>(kVMRKPDModel, 597)(collection)) return;
        VMRKCollectionViewRecord view{};
        view.size = sizeof view;
        Slot<VMRKCollectionViewProc>(kVMRKPDModel, 603)(collection, &view);
        const VMRKCollectionSchema schema =
            Slot<VMRKCollectionSchemaProc>(kVMRKPDModel, 605)(collection);
        const int32_t fields = Slot<VMRKSchemaFieldCountProc>(kVMRKPDModel, 607)(schema);
        for (int32_t f = 0; f < fields && f < 64; ++f) {
          VMRKCollectionFieldRecord field{};
          field.size = sizeof field;
          field.name = kVMRKNoAtom;
          field.index = f;
          Try(Slot<VMRKSchemaFieldProc>(kVMRKPDModel, 608), schema, &field);
        }
      },
      doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartOnce()) return 0;
  static const std::string path = (meetrix::fuzz::ScratchDir() / "input.pdf").string();
  meetrix::fuzz::WriteFile(path, data, size);
  try {
    bool needs_password = false;
    quorvel::pdf::PdfDocument doc(path, nullptr, needs_password);
    const int32_t count = doc.PageCount();
    for (int32_t i = 0; i < count && i < 8; ++i) {
      try {
        doc.CropBox(i);
        doc.Rotation(i);
        doc.PageLabel(i);
      } catch (const quorvel::pdf::PdfLibraryError&) {
      }
    }
    WalkObjects(doc.Handle(), count);
  } catch (const std::exception&) {
  }
  return 0;
}
