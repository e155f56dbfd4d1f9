#pragma once
// Changing a document: new objects, dictionary and array writes, name-tree
// entries, annotations, the change permission and the save.
//
// Objects made here belong to their document and stay valid until it
// closes. A value put into a container must come from the same document.

#include <cstdint>
#include <string>

#include "meetrix/engine/pdf.h"

namespace meetrix::engine {

// Indirect objects get an object number of their own; direct ones live
// inside whatever container they are put into.
MEETRIX_ENGINE_API CosObj CosNewInteger(Document* doc, bool indirect, int32_t value);
MEETRIX_ENGINE_API CosObj CosNewName(Document* doc, bool indirect, const std::string& name);
MEETRIX_ENGINE_API CosObj CosNewString(Document* doc, bool indirect, const std::string& bytes);
MEETRIX_ENGINE_API CosObj CosNewArray(Document* doc, bool indirect, int32_t capacity);
MEETRIX_ENGINE_API CosObj CosNewDict(Document* doc, bool indirect, int32_t capacity);
// A stream (always indirect) whose dictionary is a copy of `attributes`
// (a dictionary, or none). With `decoded`, `data` is the decoded data and
// is encoded by the /Filter the attributes name: /FlateDecode or none.
// Otherwise `data` is stored as it is.
MEETRIX_ENGINE_API CosObj CosNewStream(Document* doc, const std::string& data, CosObj attributes,
                                       bool decoded);
// Replaces a stream's data, encoded as for CosNewStream by the /Filter its
// own dictionary names.
MEETRIX_ENGINE_API void CosSetStreamData(CosObj stream, const std::string& data, bool decoded);

MEETRIX_ENGINE_API void CosDictPut(CosObj dict, const char* key, CosObj value);
// Inserts before `index`; an index at or past the end appends.
MEETRIX_ENGINE_API void CosArrayInsert(CosObj array, int32_t index, CosObj value);
// True when both name the same object (a reference and its target count
// as the same).
MEETRIX_ENGINE_API bool CosSameObject(CosObj a, CosObj b);

// The catalogue's /Names entry `name` (a name tree), or a null object.
MEETRIX_ENGINE_API CosObj DocumentNameTree(Document* doc, const char* name);
// A new empty name tree under the catalogue's /Names (made when missing),
// replacing any entry of that name.
MEETRIX_ENGINE_API CosObj NewDocumentNameTree(Document* doc, const char* name);
// Puts `value` under the string `key`, replacing the key's value when the
// tree has it, else inserting it in key order in the leaf that covers it
// and widening the /Limits on its way. Raises kDamaged for a tree too deep
// or cyclic to descend.
MEETRIX_ENGINE_API void NameTreePut(CosObj root, CosObj key, CosObj value);

// A new indirect annotation dictionary (/Type /Annot, the subtype, /Rect)
// in the page's /Annots at `index`: -2, or the count, puts it after the
// last. Raises kOutOfRange for any other index outside the list.
inline constexpr int32_t kAfterLastAnnot = -2;
MEETRIX_ENGINE_API CosObj NewAnnot(Page* page, int32_t index, const char* subtype, const Box& rect);

// False when the document's encryption forbids changing it.
MEETRIX_ENGINE_API bool MayModify(Document* doc);

// Writes the whole document to `path`: into a new file beside it, made
// with the old file's permissions, then renamed over it, so a failed save
// leaves the old file as it was. A symbolic link is followed to the file
// it names. Objects no longer referenced are left out. Raises kFileOpen
// when the path names something other than a regular file, kGeneral when
// writing fails.
MEETRIX_ENGINE_API void SaveDocument(Document* doc, const std::string& path);

}  // namespace meetrix::engine
