// libFuzzer harness: open, page count, crop boxes and labels of any bytes
// through the program's layer, then the annotations, the embedded-file tree
// with its streams and the collection through the library's tables, then the
// first pages drawn through the vector device into a sink that checks its
// brackets. A library error is an expected answer; a crash, hang, unbalanced
// bracket or sanitizer report is a fault.

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/engine/vector_device.h"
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

// Counts what it receives; brackets must nest and close.
class CheckingSink : public meetrix::engine::VectorSink {
 public:
  meetrix::engine::SinkCapabilities Capabilities() const override {
    meetrix::engine::SinkCapabilities caps;
    caps.live_transparency = live;
    caps.native_blend_modes = 0x537;
    return caps;
  }
  void FillPath(const meetrix::engine::SinkPath& path, meetrix::engine::FillRule,
                const meetrix::engine::Paint&) override {
    Check(path);
  }
  void StrokePath(const meetrix::engine::SinkPath& path, const meetrix::engine::SinkStroke&,
                  const meetrix::engine::Rgba&) override {
    Check(path);
  }
  void DrawGlyphs(const meetrix::engine::GlyphRun& run) override {
    meetrix::engine::SinkPath outline;
    for (const auto& glyph : run.glyphs) {
      if (run.font->Outline(glyph.glyph, &outline)) Check(outline);
    }
  }
  void DrawImage(const std::shared_ptr<const meetrix::engine::SinkImage>& image,
                 const meetrix::engine::SinkMatrix&, float, bool) override {
    if (image->jpeg.empty() &&
        image->rgba.size() != size_t(image->width) * size_t(image->height) * 4) {
      std::abort();
    }
  }
  void PushClip(const meetrix::engine::SinkPath& path, meetrix::engine::FillRule) override {
    Check(path);
    stack.push_back(false);
  }
  void PopClip() override { Pop(false); }
  void BeginGroup(const meetrix::engine::SinkGroup&) override { stack.push_back(true); }
  void EndGroup() override { Pop(true); }

  bool live = false;
  std::vector<bool> stack;

 private:
  static void Check(const meetrix::engine::SinkPath& path) {
    size_t points = 0;
    for (auto verb : path.verbs) {
      using Verb = meetrix::engine::SinkPath::Verb;
      points += verb == Verb::kClose ? 0 : verb == Verb::kQuad ? 2 : verb == Verb::kCubic ? 3 : 1;
    }
    if (points != path.points.size()) std::abort();
  }
  void Pop(bool group) {
    if (stack.empty() || stack.back() != group) std::abort();
    stack.pop_back();
  }
};

void DrawThroughTheDevice(const std::string& path) {
  namespace engine = meetrix::engine;
  if (!engine::StartThread()) return;
  engine::Document* doc = nullptr;
  try {
    doc = engine::OpenDocument(path);
    const int32_t pages = std::min(engine::PageCount(doc), 2);
    for (int32_t i = 0; i < pages; ++i) {
      engine::Page* page = nullptr;
      auto sink = std::make_shared<CheckingSink>();
      sink->live = i % 2 == 1;
      try {
        page = engine::LoadPage(doc, i);
        engine::VectorOptions options;
        options.flatten_ppi = 36;
        options.image_threshold_ppi = 150;
        options.image_target_ppi = 72;
        engine::DrawPageToSink(page, sink, options);
      } catch (const std::exception&) {
      }
      engine::DropPage(page);
      if (!sink->stack.empty()) std::abort();
    }
  } catch (const std::exception&) {
  }
  engine::CloseDocument(doc);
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
  DrawThroughTheDevice(path);
  return 0;
}
