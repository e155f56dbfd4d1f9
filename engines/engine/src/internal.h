#pragma once
// What the engine's MuPDF-facing sources share. MuPDF raises with longjmp:
// every MuPDF call runs inside Guarded, whose body holds no C++ object that
// needs destroying and never lets a C++ exception out.

#include <cstdio>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "meetrix/engine/pdf.h"

namespace meetrix::engine {

struct Document {
  pdf_document* pdf = nullptr;
  bool authenticated = false;
  // The leaves the page tree reaches, counted once; -1 until then.
  int32_t page_count = -1;
  // MuPDF's map from page numbers to page objects is loaded, so a lookup
  // costs the same for every page. Never loaded again once the document
  // changed (MuPDF requires the tree unchanged while mapped); loaded again
  // once after a repair, which reads the tree again from the file.
  bool page_map = false;
  bool page_map_retired = false;
  // MuPDF's repair state when the tree was last walked.
  int walked_repair = 0;
  // Objects made through the document (pdf_writing.h), dropped at close.
  std::vector<pdf_obj*> made;
};

// Drops MuPDF's page map for good, before anything may change the page
// tree; later pages are found by walking the tree.
void RetirePageMap(fz_context* ctx, Document* doc) noexcept;

// Drops the objects made through the document.
void DropMadeObjects(fz_context* ctx, Document* doc) noexcept;

struct Page {
  Document* doc = nullptr;
  pdf_page* page = nullptr;
};

// The calling thread's context; raises kNoThreadContext before StartThread.
fz_context* Ctx();
// A new clone of the one base context (made on first use); null when out of
// memory. The caller drops it.
fz_context* NewClonedContext();

// Drops the items MuPDF loaded for the document's inline resources
// (pdf_store.cpp); before the document is dropped.
void DropDirectItems(fz_context* ctx, pdf_document* doc) noexcept;

// Runs body (MuPDF calls only) and turns a MuPDF error into EngineError.
template <typename Body>
void Guarded(fz_context* ctx, int32_t code, const char* what, Body&& body) {
  volatile int caught = FZ_ERROR_NONE;
  char message[256] = "";
  fz_try(ctx) {
    body();
  }
  fz_catch(ctx) {
    caught = fz_caught(ctx);
    std::snprintf(message, sizeof message, "%s", fz_caught_message(ctx));
  }
  if (caught == FZ_ERROR_MEMORY) throw std::bad_alloc();
  if (caught != FZ_ERROR_NONE) throw EngineError(code, std::string(what) + ": " + message);
}

inline Document* Checked(Document* doc) {
  if (!doc || !doc->pdf) throw EngineError(kBadParameter, "no document");
  return doc;
}

inline Page* Checked(Page* page) {
  if (!page || !page->page) throw EngineError(kBadParameter, "no page");
  return page;
}

inline pdf_obj* Obj(CosObj obj) {
  return static_cast<pdf_obj*>(obj.obj);
}

inline CosObj Wrap(pdf_obj* obj, Document* doc) {
  return CosObj{obj, obj ? doc : nullptr};
}

}  // namespace meetrix::engine
