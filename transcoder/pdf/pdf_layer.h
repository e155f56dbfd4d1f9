#pragma once
// The program's layer over the PDF library: the per-thread start, the
// context holders, documents opened with a password, drawing with a
// deadline and the small page and document tests. Each library call runs
// inside its own error frame, and a raise there becomes PdfLibraryError.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "hft_import.h"
#include "meetrix/client/container_holder.h"
#include "meetrix/client/port.h"

namespace quorvel::pdf {

// A raise of the PDF library, caught at the call.
class PdfLibraryError : public std::runtime_error {
 public:
  // `message` is the library's own account of the error, when it gave one.
  explicit PdfLibraryError(int32_t code, const std::string& message = {});
  int32_t Code() const noexcept { return m_code; }

 private:
  int32_t m_code;
};

// The memory procedures handed to the library.
const VMRKMemoryProcs& PdfMemoryProcs();

// The five resource folders below `base` (or the current folder).
std::array<std::string, 5> BuildResourceDirList(const std::optional<std::string>& base);

// Starts the library on the calling thread; 0 or -1. Callers serialise it.
int32_t InitPdfEngine(const std::optional<std::string>& resourceDir, KLULookupProc lookup);

// Stands for one thread's library instance; ending it ends the instance.
class PdfEngineContext {};
void EndPdfEngineContext(PdfEngineContext* context) noexcept;

// Holds a context alone: ends it on reset and destruction.
class PdfEngineContextHolder {
 public:
  PdfEngineContextHolder() = default;
  explicit PdfEngineContextHolder(PdfEngineContext* context) : m_context(context) {}
  PdfEngineContextHolder(const PdfEngineContextHolder&) = delete;
  PdfEngineContextHolder& operator=(const PdfEngineContextHolder&) = delete;
  ~PdfEngineContextHolder() { EndPdfEngineContext(m_context); }
  void Reset(PdfEngineContext* context);

 private:
  PdfEngineContext* m_context = nullptr;
};

// Shares a context: the last holder to let go ends it.
class SharedPdfEngineContext {
 public:
  SharedPdfEngineContext() = default;
  explicit SharedPdfEngineContext(PdfEngineContext* context);
  SharedPdfEngineContext(const SharedPdfEngineContext& other) { *this = other; }
  SharedPdfEngineContext& operator=(const SharedPdfEngineContext& other);
  ~SharedPdfEngineContext() { Release(); }
  void Release() noexcept;

 private:
  int32_t* m_count = nullptr;
  PdfEngineContext* m_context = nullptr;
};

// Set when a document asked for a password; never cleared.
bool NeedsPasswordFlag();

// Null when the document cannot be opened, needs a password that was not
// given or was refused, or refuses to be viewed.
VMRKDocument OpenPdfDocument(const std::string& path, const char* password);

class PdfDocument {
 public:
  // Raises WEHException "Unable to open pdf" when nothing was opened.
  PdfDocument(const std::string& path, const char* password, bool& needsPassword);
  struct Rendition {};
  // Keeps the path and raises "Unable to create pdf rendition".
  PdfDocument(const std::string& path, Rendition);
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;
  ~PdfDocument();

  VMRKDocument Handle() const { return m_doc; }
  const std::string& Path() const { return m_path; }
  int32_t PageCount() const;
  VMRKFixedRect CropBox(int32_t index) const;
  int32_t Rotation(int32_t index) const;
  std::optional<std::string> PageLabel(int32_t index) const;

 private:
  VMRKDocument m_doc = nullptr;
  std::string m_path;
};

// Without a page time limit one page may still not draw for longer than
// this: a small file can ask for hours of work (forms drawing forms).
inline constexpr int32_t kDefaultPageTimeLimit = 600;

// Draws the page into the port (released before returning or raising).
// True when it finished before the deadline; seconds <= 0: the default.
bool DrawPageWithTimeLimit(int32_t seconds, VMRKDocument doc, int32_t index,
                           KLU_T_MT::TKLUContainerHolder port);
// Draws a form's content stream with its resources into a graphix-to-GState
// port made on `port`; both ports are released when it returns or raises.
void DrawFormWithResources(KLU_T_MT::CVRXPort port, VMRKCosObj form, VMRKCosObj resources);
bool PageHasTransparency(VMRKDocument doc, int32_t index);
// Whether the page's transparency can be passed on as it is: the page's
// group and the group of every form the page reaches (through nested forms
// too, at most 16 deep and 4096 forms) blend in a three-component space.
bool CanKeepTransparency(VMRKDocument doc, int32_t index);
// The family of the page group's colour space (0 gray, 1 RGB, 2 CMYK,
// 3 Lab), -1 when the page has none.
int32_t PageGroupColorFamily(VMRKDocument doc, int32_t index);
// The catalog's URI Base, when the document has one.
std::optional<std::string> ReadDocumentBaseAddress(VMRKDocument doc);
bool HasForms(VMRKDocument doc);
// The whole UTF-8 text of a name or string object (a string up to its
// first zero); empty for other types.
std::string CosObjectText(VMRKCosObj obj);

// --- Annotations, name trees and appearances, for rich media and links.

// A content-editing object of the library (a form, its content or a colour
// space), released when the holder goes.
class ContentObjectHolder {
 public:
  explicit ContentObjectHolder(VMRKPDEObject object) : m_object(object) {}
  ContentObjectHolder(const ContentObjectHolder&) = delete;
  ContentObjectHolder& operator=(const ContentObjectHolder&) = delete;
  ~ContentObjectHolder();
  VMRKPDEObject Get() const { return m_object; }

 private:
  VMRKPDEObject m_object;
};

VMRKAtom AtomOf(const char* text);

// One page held for an annotation walk; released when the object goes.
class AnnotatedPage {
 public:
  AnnotatedPage(VMRKDocument doc, int32_t index);
  AnnotatedPage(const AnnotatedPage&) = delete;
  AnnotatedPage& operator=(const AnnotatedPage&) = delete;
  ~AnnotatedPage();

  VMRKFixedRect CropBox() const;
  int32_t Rotation() const;
  int32_t AnnotationCount() const;
  VMRKAnnot Annotation(int32_t index) const;
  // Changes only this open copy of the document.
  void RemoveAnnotation(int32_t index) const;

 private:
  VMRKPage m_page;
};

VMRKAtom AnnotationSubtype(VMRKAnnot annot);
VMRKCosObj AnnotationDict(VMRKAnnot annot);
VMRKFixedRect AnnotationRect(VMRKAnnot annot);

// False for objects that are no dictionary (or stream).
bool CosHas(VMRKCosObj dict, const char* key);
// A null object when the key is absent.
VMRKCosObj CosGet(VMRKCosObj dict, const char* key);
// 0 for objects that are no array.
int32_t CosArrayLength(VMRKCosObj array);
VMRKCosObj CosArrayAt(VMRKCosObj array, int32_t index);
// The name's text; nothing for objects that are no name.
std::optional<std::string> CosNameText(VMRKCosObj obj);
// The whole bytes of a string object (empty for other objects); false when
// it holds more than `limit` bytes, so a long value is never cut short.
bool CosStringBytes(VMRKCosObj obj, size_t limit, std::string& bytes);

// Calls `visit`(key, value) for each entry of the name tree on `dict` until
// it answers false. An exception of `visit` ends the walk and leaves here.
void WalkNameTree(VMRKCosObj dict, const std::function<bool(VMRKCosObj, VMRKCosObj)>& visit);

// The decoded data of a stream object, read in pieces.
class CosStreamReader {
 public:
  explicit CosStreamReader(VMRKCosObj stream);
  CosStreamReader(const CosStreamReader&) = delete;
  CosStreamReader& operator=(const CosStreamReader&) = delete;
  ~CosStreamReader();
  // The bytes read into `buffer` (at most `size`); 0 at the end.
  size_t Read(char* buffer, size_t size);

 private:
  VMRKStream m_stream;
};

// The bounding box (16.16) of the appearance stream's content drawn with
// the resources given.
VMRKFixedRect AppearanceBounds(VMRKCosObj appearance, VMRKCosObj resources);

}  // namespace quorvel::pdf
