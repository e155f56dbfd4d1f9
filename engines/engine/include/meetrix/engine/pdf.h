#pragma once
// The internal engine the replacement libraries share: MuPDF is linked into
// it once, so its documents, pages and fonts can pass between the PDF,
// graphics, SWF and font replacements. Every failure is an EngineError.
//
// Threads: StartThread gives the calling thread its own clone of one base
// context; a document and its pages are used by one thread at a time.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "meetrix/engine/pdf_text.h"

#define MEETRIX_ENGINE_API __attribute__((visibility("default")))

namespace meetrix::engine {

// Codes the PDF library raises. The low 16 bits carry the condition.
enum EngineCode : int32_t {
  kGeneral = 0x0001,
  kNoMemory = 0x0002,
  kBadParameter = 0x0003,
  kNotImplemented = 0x0004,
  kFileOpen = 0x0010,
  kDamaged = 0x0011,
  kOutOfRange = 0x0012,
  kBadPassword = 0x0027,
  kNeedsPassword = 0x0029,
  kPermissionDenied = 0x002A,
  kNoThreadContext = 0x0030,
  kCancelled = 0x0031,
};

class MEETRIX_ENGINE_API EngineError : public std::runtime_error {
 public:
  EngineError(int32_t code, const std::string& message)
      : std::runtime_error(message), m_code(code) {}
  int32_t Code() const noexcept { return m_code; }

 private:
  int32_t m_code;
};

struct Document;
struct Page;
// A Cos object: borrowed from its document, valid while the document is open.
struct CosObj {
  void* obj = nullptr;
  Document* doc = nullptr;
};

enum class CosType : int32_t {
  kNull = 0,
  kInteger = 1,
  kReal = 2,
  kBoolean = 3,
  kName = 4,
  kString = 5,
  kDict = 6,
  kArray = 7,
  kStream = 8,
};

// PDF user space, left < right, bottom < top.
struct Box {
  float left = 0;
  float bottom = 0;
  float right = 0;
  float top = 0;
};

// The calling thread's context, made on first use. False when MuPDF cannot
// make one (out of memory).
MEETRIX_ENGINE_API bool StartThread();
// Drops the thread's context; documents it opened must be closed first.
MEETRIX_ENGINE_API void EndThread();
MEETRIX_ENGINE_API bool ThreadStarted();
// Contexts alive in the process, for tests.
MEETRIX_ENGINE_API int LiveThreadContexts();

// Opens a PDF file; repairs a damaged cross-reference table. Raises kFileOpen
// or kDamaged. An encrypted document opens without its password and answers
// NeedsPassword until Authenticate succeeds.
MEETRIX_ENGINE_API Document* OpenDocument(const std::string& path);
MEETRIX_ENGINE_API void CloseDocument(Document* doc) noexcept;
MEETRIX_ENGINE_API bool NeedsPassword(Document* doc);
// True when the password opens the document (or none is needed).
MEETRIX_ENGINE_API bool Authenticate(Document* doc, const char* password);
// False for no document.
MEETRIX_ENGINE_API bool Authenticated(Document* doc) noexcept;
MEETRIX_ENGINE_API int32_t PageCount(Document* doc);

MEETRIX_ENGINE_API Page* LoadPage(Document* doc, int32_t index);
MEETRIX_ENGINE_API void DropPage(Page* page) noexcept;
MEETRIX_ENGINE_API Document* PageDocument(Page* page);
// The named box ("CropBox", "MediaBox", ...), inherited from the page tree;
// a missing crop box is the media box.
MEETRIX_ENGINE_API Box PageBox(Page* page, const char* name);
// 0, 90, 180 or 270.
MEETRIX_ENGINE_API int32_t PageRotation(Page* page);
// UTF-8, or nothing when the document gives the page no label.
MEETRIX_ENGINE_API std::optional<std::string> PageLabel(Document* doc, int32_t index);
MEETRIX_ENGINE_API bool PageHasTransparency(Page* page);

// Polled while a page draws; non-zero stops the drawing.
using CancelProc = int32_t (*)(void* data);
// Draws the page into a port of the graphics replacement (its canvas, with
// the port's matrix applied to PDF user space and its clips; canvas.h), or
// without a port into a scratch raster at 72 dpi. Raises kBadParameter for a
// port that cannot be drawn into. False when the cancel procedure stopped it.
MEETRIX_ENGINE_API bool DrawPage(Page* page, void* port, CancelProc cancel, void* cancel_data);

// Cos access. Values keep their indirect references (a stream is known by
// its reference); every accessor follows them.
MEETRIX_ENGINE_API CosObj DocumentRoot(Document* doc);
MEETRIX_ENGINE_API CosObj PageObject(Page* page);
MEETRIX_ENGINE_API CosObj PageResources(Page* page);
MEETRIX_ENGINE_API CosType CosGetType(CosObj obj);
MEETRIX_ENGINE_API int32_t CosIntegerValue(CosObj obj);
MEETRIX_ENGINE_API bool CosBooleanValue(CosObj obj);
MEETRIX_ENGINE_API std::string CosNameValue(CosObj obj);
MEETRIX_ENGINE_API std::string CosStringBytes(CosObj obj);
MEETRIX_ENGINE_API CosObj CosDictGet(CosObj dict, const char* key);
MEETRIX_ENGINE_API bool CosDictKnown(CosObj dict, const char* key);
MEETRIX_ENGINE_API int32_t CosArrayLength(CosObj array);
MEETRIX_ENGINE_API CosObj CosArrayGet(CosObj array, int32_t index);
// Visits each key of a dictionary (or each element of an array, with an
// empty key) until the visitor answers false; false when it stopped early.
using CosVisitor = bool (*)(const std::string& key, CosObj value, void* data);
MEETRIX_ENGINE_API bool CosEnum(CosObj obj, CosVisitor visit, void* data);

}  // namespace meetrix::engine

// Font sets and fonts.
#include "meetrix/engine/fonts.h"
