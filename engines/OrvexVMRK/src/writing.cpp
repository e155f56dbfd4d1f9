// The slots that change a document and save it (new objects, dictionary
// and array writes, name trees, annotations), and the error texts.

#include <cstdio>
#include <cstring>

#include "internal.h"
#include "meetrix/engine/pdf_writing.h"

namespace vmrk {

namespace {

using engine::EngineError;

// Throws on a null document, so it must be called inside Call, where the exception becomes a
// raise.
engine::Document* CosDocOf(VMRKCosDoc doc) {
  if (!doc) throw EngineError(engine::kBadParameter, "no document");
  return Doc(doc);
}

// Error texts ---------------------------------------------------------------

const char* ErrorText(int32_t code) {
  // Only the low 16 bits choose the text, so 0x10003 gives the same text as 3. Codes without a
  // case fall through to the unknown error.
  switch (code & 0xffff) {
    case engine::kGeneral:
      return "general error";
    case engine::kNoMemory:
      return "out of memory";
    case engine::kBadParameter:
      return "bad parameter";
    case engine::kNotImplemented:
      return "not implemented";
    case engine::kFileOpen:
      return "the file cannot be opened";
    case engine::kDamaged:
      return "the file is damaged";
    case engine::kOutOfRange:
      return "value out of range";
    case engine::kBadPassword:
      return "wrong password";
    case engine::kNeedsPassword:
      return "the document needs a password";
    case engine::kPermissionDenied:
      return "the document's security forbids this";
    case engine::kNoThreadContext:
      return "the library is not started on this thread";
    case engine::kCancelled:
      return "cancelled";
    default:
      return "unknown error";
  }
}

// Prefers the text noted for exactly this code, with all its bits, and falls back to the fixed
// text. The result is cut to fit and always terminated: a size of 4 leaves room for three
// characters. With a null buffer or a size of 0 nothing is written.
char* ErrorString(int32_t code, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return buffer;
  const char* noted = NotedError(code);
  std::snprintf(buffer, size, "%s", noted ? noted : ErrorText(code));
  return buffer;
}

// Annotations and save --------------------------------------------------------

void AnnotSetFlags(VMRKAnnot annot, int32_t flags) {
  Call([&] {
    const engine::CosObj dict = FromVMRK(annot);
    // The annotation handle is used as its dictionary, and the flags are stored there under F as a
    // direct integer made in the same document.
    engine::CosDictPut(dict, "F", engine::CosNewInteger(dict.doc, false, flags));
  });
}

// The inverse of ToFixed: 98304 becomes 1.5. The division is done in double, which holds every
// int32_t exactly, and is rounded once when narrowed to float.
float FromFixed(int32_t value) {
  return static_cast<float>(value / 65536.0);
}

VMRKAnnot NewAnnot(VMRKPage page, int32_t index, VMRKAtom subtype, const VMRKFixedRect* rect) {
  return Call([&] {
    if (!rect) throw EngineError(engine::kBadParameter, "no rectangle");
    // The corners are put in order, so the caller may give them either way round: a left of 200
    // and a right of 100 become 100 and 200.
    const engine::Box box{
        FromFixed(std::min(rect->left, rect->right)), FromFixed(std::min(rect->bottom, rect->top)),
        FromFixed(std::max(rect->left, rect->right)), FromFixed(std::max(rect->bottom, rect->top))};
    // The library's marker for appending is translated into the engine's own; any other index goes
    // through unchanged.
    const int32_t where = index == kVMRKAfterLastAnnot ? engine::kAfterLastAnnot : index;
    return ToVMRK(engine::NewAnnot(PageOf(page), where, AtomText(subtype), box));
  });
}

// The file system and the last two pointers are ignored along with the flags. The path is the one
// input checked here, and null raises.
void SaveDoc(VMRKDocument doc, int32_t /*flags: always a full save*/, VMRKPathName path,
             VMRKFileSystem, void*, void*) {
  Call([&] {
    if (!path) throw EngineError(engine::kBadParameter, "no path name");
    engine::SaveDocument(Doc(doc), reinterpret_cast<PathName*>(path)->path);
  });
}

// Name trees ----------------------------------------------------------------

VMRKNameTree DocNameTree(VMRKDocument doc, VMRKAtom name) {
  return Call([&] { return ToVMRK(engine::DocumentNameTree(Doc(doc), AtomText(name))); });
}

VMRKBool16 NameTreeIsValid(VMRKNameTree tree) {
  return Call([&]() -> VMRKBool16 {
    // The handle is tested first, so an empty one gives 0 without asking the engine. A handle to
    // anything but a dictionary is not valid either.
    return tree.obj && engine::CosGetType(FromVMRK(tree)) == engine::CosType::kDict ? 1 : 0;
  });
}

VMRKNameTree NewDocNameTree(VMRKDocument doc, VMRKAtom name) {
  return Call([&] { return ToVMRK(engine::NewDocumentNameTree(Doc(doc), AtomText(name))); });
}

void NameTreePut(VMRKNameTree tree, VMRKCosObj key, VMRKCosObj value) {
  Call([&] { engine::NameTreePut(FromVMRK(tree), FromVMRK(key), FromVMRK(value)); });
}

// Cos -------------------------------------------------------------------------

VMRKBool16 CosSameObject(VMRKCosObj a, VMRKCosObj b) {
  return Call(
      [&]() -> VMRKBool16 { return engine::CosSameObject(FromVMRK(a), FromVMRK(b)) ? 1 : 0; });
}

// As in the other procedures that make objects, any nonzero indirect value counts as true, and a
// null document raises through CosDocOf.
VMRKCosObj CosNewInteger(VMRKCosDoc doc, VMRKBool16 indirect, int32_t value) {
  return Call([&] { return ToVMRK(engine::CosNewInteger(CosDocOf(doc), indirect != 0, value)); });
}

VMRKCosObj CosNewName(VMRKCosDoc doc, VMRKBool16 indirect, VMRKAtom name) {
  return Call(
      [&] { return ToVMRK(engine::CosNewName(CosDocOf(doc), indirect != 0, AtomText(name))); });
}

// The length decides where the string ends, so zero bytes inside it are kept: the three bytes a,
// 0, b give a string of three. A null pointer is accepted with length 0 and means an empty string.
VMRKCosObj CosNewString(VMRKCosDoc doc, VMRKBool16 indirect, const char* bytes, uint32_t length) {
  return Call([&] {
    if (!bytes && length) throw EngineError(engine::kBadParameter, "no string bytes");
    const std::string text = bytes ? std::string(bytes, length) : std::string();
    return ToVMRK(engine::CosNewString(CosDocOf(doc), indirect != 0, text));
  });
}

VMRKCosObj CosNewArray(VMRKCosDoc doc, VMRKBool16 indirect, int32_t capacity) {
  return Call([&] { return ToVMRK(engine::CosNewArray(CosDocOf(doc), indirect != 0, capacity)); });
}

VMRKCosObj CosNewDict(VMRKCosDoc doc, VMRKBool16 indirect, int32_t capacity) {
  return Call([&] { return ToVMRK(engine::CosNewDict(CosDocOf(doc), indirect != 0, capacity)); });
}

// The data follows the same rule as in CosNewString: null is allowed only with length 0 and gives
// an empty stream.
VMRKCosObj CosNewStream(VMRKCosDoc doc, const char* data, uint32_t length, VMRKCosObj attributes,
                        int32_t decoded) {
  return Call([&] {
    if (!data && length) throw EngineError(engine::kBadParameter, "no stream data");
    const std::string bytes = data ? std::string(data, length) : std::string();
    return ToVMRK(engine::CosNewStream(CosDocOf(doc), bytes, FromVMRK(attributes), decoded != 0));
  });
}

void CosSetStreamData(VMRKCosObj stream, const char* data, uint32_t length, int32_t decoded) {
  Call([&] {
    if (!data && length) throw EngineError(engine::kBadParameter, "no stream data");
    const std::string bytes = data ? std::string(data, length) : std::string();
    engine::CosSetStreamData(FromVMRK(stream), bytes, decoded != 0);
  });
}

void CosArrayInsert(VMRKCosObj array, int32_t index, VMRKCosObj value) {
  Call([&] { engine::CosArrayInsert(FromVMRK(array), index, FromVMRK(value)); });
}

void CosDictPutString(VMRKCosObj dict, const char* key, VMRKCosObj value) {
  Call([&] { engine::CosDictPut(FromVMRK(dict), key, FromVMRK(value)); });
}

}  // namespace

// The tables must already be in by_name, since at() throws for a missing name. Each Set replaces
// the default that raises. Callers reach a procedure by its slot number alone, so a number must
// not change, and a procedure must keep the signature that callers of its slot expect.
void AddWritingSlots(Tables& tables) {
  tables.by_name.at("ScrvSupport").Set(60, &ErrorString);

  Table& model = tables.by_name.at("PDModel");
  model.Set(18, &AnnotSetFlags);
  model.Set(72, &SaveDoc);
  model.Set(150, &NewAnnot);
  model.Set(319, &DocNameTree);
  model.Set(320, &NameTreeIsValid);
  model.Set(321, &NewDocNameTree);
  model.Set(322, &NameTreePut);

  Table& cos = tables.by_name.at("Cos");
  cos.Set(3, &CosSameObject);
  cos.Set(5, &CosNewInteger);
  cos.Set(7, &CosNewName);
  cos.Set(8, &CosNewString);
  cos.Set(9, &CosNewArray);
  cos.Set(10, &CosNewDict);
  cos.Set(11, &CosNewStream);
  cos.Set(12, &CosSetStreamData);
  cos.Set(30, &CosArrayInsert);
  cos.Set(87, &CosDictPutString);
}

}  // namespace vmrk
