// Changing a document and saving it. Every object made here is kept in its
// document's list until the document closes, so callers hold plain
// borrowed handles as they do for objects read from the file.

#include "meetrix/engine/pdf_writing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "internal.h"
#include "meetrix/engine/pdf_objects.h"

namespace meetrix::engine {

namespace {

// Bounds the descent in DescendNameTree and sizes the path array in NameTreePut, so the two must
// change together.
constexpr int kMaxTreeDepth = kMaxNameTreeDepth;

// Room for one more kept object, so keeping it after MuPDF made it cannot
// fail.
void ReserveKept(Document* doc) {
  doc->made.reserve(doc->made.size() + 1);
}

// Takes over the caller's reference to obj, which DropMadeObjects later releases. ReserveKept must
// have run before the object was made: a push_back that had to allocate could throw and leave obj
// with no owner.
CosObj Kept(Document* doc, pdf_obj* obj) {
  doc->made.push_back(obj);
  return Wrap(obj, doc);
}

// Makes a direct object, or an indirect one through its own object number.
template <typename Make>
CosObj NewObject(Document* doc, bool indirect, Make make) {
  fz_context* ctx = Ctx();
  Checked(doc);
  // Reserving comes before make, while a failed allocation still has nothing to release.
  ReserveKept(doc);
  pdf_obj* made = nullptr;
  Guarded(ctx, kGeneral, "cannot make the object", [&] {
    pdf_obj* direct = make(ctx);
    // The reference that make returned passes straight to the kept list.
    if (!indirect) {
      made = direct;
      return;
    }
    fz_try(ctx) {
      // The document's object table takes its own reference to the body and made becomes a
      // reference by number, so the body's first reference is dropped below on success and failure
      // alike.
      made = pdf_add_object(ctx, doc->pdf, direct);
    }
    fz_always(ctx) {
      pdf_drop_obj(ctx, direct);
    }
    fz_catch(ctx) {
      fz_rethrow(ctx);
    }
  });
  return Kept(doc, made);
}

// A reference is just a number looked up in its own document's table, so a value from another
// document would point at an unrelated object once stored.
void SameDocument(CosObj container, CosObj value) {
  if (!container.obj || !value.obj) throw EngineError(kBadParameter, "no object");
  if (container.doc != value.doc) {
    throw EngineError(kBadParameter, "the value belongs to another document");
  }
}

// The value as a container should hold it: the body of a numbered object
// (a page's dictionary, say) becomes a reference to it, as a copy of it
// inline would be a second object. A new reference; the caller drops it.
pdf_obj* Storable(fz_context* ctx, pdf_document* pdf, pdf_obj* value) {
  if (pdf_is_indirect(ctx, value)) return pdf_keep_obj(ctx, value);
  // For a body read from the file this is the number of the object that holds it, and nested
  // values report it too. A value with no usable number stays inline.
  const int num = pdf_obj_parent_num(ctx, value);
  if (num <= 0 || num >= pdf_xref_len(ctx, pdf)) return pdf_keep_obj(ctx, value);
  pdf_obj* ref = pdf_new_indirect(ctx, pdf, num, 0);
  // Identity tells the body from something nested in it. If value is the dictionary of object 12,
  // resolving 12 gives the same pointer and the reference is returned; if it is an array inside
  // that dictionary, the pointers differ and the array itself is kept.
  if (pdf_resolve_indirect(ctx, ref) == value) return ref;
  pdf_drop_obj(ctx, ref);
  return pdf_keep_obj(ctx, value);
}

// Orders keys by unsigned bytes, with a shorter key before a longer one that starts with it: "ab"
// against "abc" ties over two bytes, then gives -1. Lengths are passed because a PDF string may
// hold zero bytes.
int CompareKeys(const char* a, size_t a_length, const char* b, size_t b_length) {
  const int c = std::memcmp(a, b, std::min(a_length, b_length));
  if (c != 0) return c;
  return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

// The descent of NameTreePut, in MuPDF calls only: the leaf that covers the
// key, with the nodes above it in `path`. Throws through MuPDF on a tree too
// deep or a node that is no dictionary.
int DescendNameTree(fz_context* ctx, pdf_obj* root, const char* key, size_t key_length,
                    pdf_obj** path) {
  pdf_obj* node = pdf_resolve_indirect(ctx, root);
  int depth = 0;
  for (;;) {
    // Checked before the write to path, so the highest index used is kMaxTreeDepth, the last of
    // the kMaxTreeDepth + 1 slots the caller provides. It also ends the descent when Kids lead
    // back to a node already visited.
    if (depth > kMaxTreeDepth) fz_throw(ctx, FZ_ERROR_GENERIC, "name tree too deep");
    if (!pdf_is_dict(ctx, node)) fz_throw(ctx, FZ_ERROR_GENERIC, "name tree node is no dictionary");
    path[depth++] = node;
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    const int kid_count = pdf_array_len(ctx, kids);
    // A node with a Names array counts as a leaf even if it has Kids too. One with neither is also
    // a leaf, and NameTreePut gives it a Names array.
    if (pdf_is_array(ctx, pdf_dict_get(ctx, node, PDF_NAME(Names))) || kid_count == 0) {
      return depth;
    }
    // The first kid whose upper limit is not below the key; past them all,
    // the last.
    pdf_obj* chosen = pdf_array_get(ctx, kids, kid_count - 1);
    // With upper limits c, k and p, key g picks the second kid. Key d, in a gap between kids,
    // picks the second as well, and key z falls to the last; NameTreePut then widens the limits of
    // the chosen nodes.
    for (int i = 0; i < kid_count; ++i) {
      pdf_obj* kid = pdf_array_get(ctx, kids, i);
      pdf_obj* upper = pdf_array_get(ctx, pdf_dict_get(ctx, kid, PDF_NAME(Limits)), 1);
      // A kid without a string as upper limit cannot be compared and is passed over, though it is
      // still taken if it is the last and no other matches.
      if (!pdf_is_string(ctx, upper)) continue;
      size_t upper_length = 0;
      const char* upper_text = pdf_to_string(ctx, upper, &upper_length);
      if (CompareKeys(upper_text, upper_length, key, key_length) >= 0) {
        chosen = kid;
        break;
      }
    }
    node = pdf_resolve_indirect(ctx, chosen);
  }
}

// An output over a file descriptor; a failed write raises through MuPDF.
struct FdOutput {
  // Lives on WriteDocument's stack for as long as the output does. It does not own the descriptor,
  // which SaveDocument closes.
  int fd;
};

void WriteFd(fz_context* ctx, void* state, const void* data, size_t n) {
  const int fd = static_cast<FdOutput*>(state)->fd;
  const auto* bytes = static_cast<const char*>(data);
  // write may accept part of the data: if 40000 of 65536 bytes go out, the next round starts 40000
  // bytes further on with 25536 left.
  while (n > 0) {
    const ssize_t written = write(fd, bytes, n);
    // A signal that arrives before anything is written is no failure, so the same bytes are tried
    // again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write: %s", std::strerror(errno));
    bytes += written;
    n -= static_cast<size_t>(written);
  }
}

void SeekFd(fz_context* ctx, void* state, int64_t offset, int whence) {
  if (lseek(static_cast<FdOutput*>(state)->fd, offset, whence) < 0) {
    fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek: %s", std::strerror(errno));
  }
}

// Moving by zero from the current place reports the offset without changing it.
int64_t TellFd(fz_context* ctx, void* state) {
  const off_t at = lseek(static_cast<FdOutput*>(state)->fd, 0, SEEK_CUR);
  if (at < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot tell: %s", std::strerror(errno));
  return at;
}

void WriteDocument(fz_context* ctx, Document* doc, int fd) {
  FdOutput state{fd};
  pdf_write_options options = pdf_default_write_options;
  // A full rewrite: objects replaced by this run's changes are left out.
  options.do_garbage = 1;
  Guarded(ctx, kGeneral, "cannot save the document", [&] {
    // No close or drop callback is given, so dropping the output leaves the descriptor open for
    // the fsync in SaveDocument.
    fz_output* out = fz_new_output(ctx, 64 * 1024, &state, &WriteFd, nullptr, nullptr);
    // fz_new_output leaves seek and tell unset. The writer needs the position because a PDF's
    // cross-reference table records the byte offset of each object.
    out->seek = &SeekFd;
    out->tell = &TellFd;
    fz_try(ctx) {
      pdf_write_document(ctx, doc->pdf, out, &options);
      // Closing flushes what is still buffered and can raise. Inside the try, a full disk at the
      // last block fails the save; a drop alone would not write that block.
      fz_close_output(ctx, out);
    }
    fz_always(ctx) {
      fz_drop_output(ctx, out);
    }
    fz_catch(ctx) {
      fz_rethrow(ctx);
    }
  });
}

// Reads errno, so nothing that may change it can run between the failed call and this one. Callers
// that clean up first save errno and put it back.
[[noreturn]] void SystemError(int32_t code, const std::string& what, const std::string& path) {
  throw EngineError(code, what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

// Releases the references that Kept took over, so handles from the creating functions must not be
// used afterwards. Clearing the list makes a second call harmless.
void DropMadeObjects(fz_context* ctx, Document* doc) noexcept {
  for (pdf_obj* obj : doc->made) pdf_drop_obj(ctx, obj);
  doc->made.clear();
}

CosObj CosNewInteger(Document* doc, bool indirect, int32_t value) {
  return NewObject(doc, indirect, [&](fz_context* ctx) { return pdf_new_int(ctx, value); });
}

CosObj CosNewName(Document* doc, bool indirect, const std::string& name) {
  // The name is passed as a C string and ends at the first zero byte.
  const char* text = name.c_str();
  return NewObject(doc, indirect, [&](fz_context* ctx) { return pdf_new_name(ctx, text); });
}

CosObj CosNewString(Document* doc, bool indirect, const std::string& bytes) {
  // Pointer and length go together, so zero bytes inside the string are kept.
  const char* data = bytes.data();
  const size_t size = bytes.size();
  return NewObject(doc, indirect, [&](fz_context* ctx) { return pdf_new_string(ctx, data, size); });
}

CosObj CosNewArray(Document* doc, bool indirect, int32_t capacity) {
  // The capacity is a starting size, not a limit, as the array grows when needed. 1023 is used as
  // given, while 0, -1 and 5000 all become 4, so a wild value cannot force a large allocation.
  const int initial = capacity > 0 && capacity < 1024 ? capacity : 4;
  return NewObject(doc, indirect,
                   [&](fz_context* ctx) { return pdf_new_array(ctx, doc->pdf, initial); });
}

CosObj CosNewDict(Document* doc, bool indirect, int32_t capacity) {
  const int initial = capacity > 0 && capacity < 1024 ? capacity : 4;
  return NewObject(doc, indirect,
                   [&](fz_context* ctx) { return pdf_new_dict(ctx, doc->pdf, initial); });
}

// Whether decoded data for a stream with these attributes must be deflated;
// raises for a filter that cannot encode.
bool DeflateFor(CosObj attributes, bool decoded) {
  // Data that is already encoded is stored as given, whatever filter the attributes name.
  if (!decoded || !attributes.obj) return false;
  const CosObj filter = CosDictGet(attributes, "Filter");
  // The filter must be the plain name: an array raises below, even one that holds just
  // FlateDecode.
  if (CosGetType(filter) == CosType::kName && CosNameValue(filter) == "FlateDecode") return true;
  if (filter.obj) throw EngineError(kBadParameter, "only FlateDecode can encode a stream");
  return false;
}

// The stream's bytes as stored: deflated, or as given. In MuPDF calls only.
fz_buffer* StoredBytes(fz_context* ctx, const std::string& data, bool deflate) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // The bytes belong to the caller's string, so the buffer gets its own copy.
  if (!deflate) return fz_new_buffer_from_copied_data(ctx, bytes, data.size());
  size_t length = 0;
  unsigned char* packed = fz_new_deflated_data(ctx, &length, bytes, data.size(), FZ_DEFLATE_BEST);
  fz_buffer* buffer = nullptr;
  fz_try(ctx) {
    // The buffer takes the packed bytes over.
    buffer = fz_new_buffer_from_data(ctx, packed, length);
  }
  fz_catch(ctx) {
    fz_free(ctx, packed);
    fz_rethrow(ctx);
  }
  return buffer;
}

CosObj CosNewStream(Document* doc, const std::string& data, CosObj attributes, bool decoded) {
  fz_context* ctx = Ctx();
  Checked(doc);
  if (attributes.obj) {
    if (attributes.doc != doc) {
      throw EngineError(kBadParameter, "the attributes belong to another document");
    }
    if (CosGetType(attributes) != CosType::kDict) {
      throw EngineError(kBadParameter, "stream attributes are no dictionary");
    }
  }
  // Decoded data without a filter is stored raw and marked uncompressed; decoded data under
  // FlateDecode is packed here and marked compressed; encoded data is marked compressed untouched.
  // Deciding now lets an unsupported filter raise before anything is made.
  const bool deflate = DeflateFor(attributes, decoded);
  ReserveKept(doc);
  pdf_obj* made = nullptr;
  Guarded(ctx, kGeneral, "cannot make the stream", [&] {
    pdf_obj* dict = nullptr;
    fz_buffer* buffer = nullptr;
    // Both are assigned inside the try and read after a possible longjmp, where their values would
    // be indeterminate without fz_var.
    fz_var(dict);
    fz_var(buffer);
    fz_try(ctx) {
      // Adding the stream writes entries such as Length into its dictionary, so it works on a copy
      // and the caller's attributes stay as they were.
      dict = attributes.obj ? pdf_copy_dict(ctx, Obj(attributes)) : pdf_new_dict(ctx, doc->pdf, 1);
      buffer = StoredBytes(ctx, data, deflate);
      // "compressed" keeps the /Filter the dictionary names.
      made = pdf_add_stream(ctx, doc->pdf, buffer, dict, decoded && !deflate ? 0 : 1);
    }
    fz_always(ctx) {
      fz_drop_buffer(ctx, buffer);
      pdf_drop_obj(ctx, dict);
    }
    fz_catch(ctx) {
      fz_rethrow(ctx);
    }
  });
  return Kept(doc, made);
}

void CosSetStreamData(CosObj stream, const std::string& data, bool decoded) {
  fz_context* ctx = Ctx();
  if (!stream.obj || CosGetType(stream) != CosType::kStream) {
    throw EngineError(kBadParameter, "the object is no stream");
  }
  // The stream's present dictionary decides: decoded data for a stream whose filter is, say,
  // DCTDecode raises here and leaves the old data in place.
  const bool deflate = DeflateFor(stream, decoded);
  Guarded(ctx, kGeneral, "cannot change the stream", [&] {
    fz_buffer* buffer = StoredBytes(ctx, data, deflate);
    fz_try(ctx) {
      pdf_obj* ref = Obj(stream);
      // The data is replaced through the object number, which a directly held body does not give.
      if (!pdf_is_indirect(ctx, ref)) {
        fz_throw(ctx, FZ_ERROR_GENERIC, "a stream must be a numbered object");
      }
      pdf_update_stream(ctx, stream.doc->pdf, ref, buffer, decoded && !deflate ? 0 : 1);
    }
    fz_always(ctx) {
      fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx) {
      fz_rethrow(ctx);
    }
  });
}

void CosDictPut(CosObj dict, const char* key, CosObj value) {
  fz_context* ctx = Ctx();
  if (!key || !*key) throw EngineError(kBadParameter, "no key");
  SameDocument(dict, value);
  // A stream is accepted as well, and the entry then goes into its dictionary.
  if (CosGetType(dict) != CosType::kDict && CosGetType(dict) != CosType::kStream) {
    throw EngineError(kBadParameter, "not a dictionary");
  }
  // The dictionary may be a node of the page tree.
  RetirePageMap(ctx, dict.doc);
  Guarded(ctx, kGeneral, "cannot change the dictionary", [&] {
    // Storable returns a new reference and the dictionary takes its own, so this one is dropped on
    // both paths.
    pdf_obj* stored = Storable(ctx, dict.doc->pdf, Obj(value));
    fz_try(ctx) {
      pdf_dict_puts(ctx, Obj(dict), key, stored);
    }
    fz_always(ctx) {
      pdf_drop_obj(ctx, stored);
    }
    fz_catch(ctx) {
      fz_rethrow(ctx);
    }
  });
}

void CosArrayInsert(CosObj array, int32_t index, CosObj value) {
  fz_context* ctx = Ctx();
  SameDocument(array, value);
  if (CosGetType(array) != CosType::kArray) throw EngineError(kBadParameter, "not an array");
  if (index < 0) throw EngineError(kOutOfRange, "array index out of range");
  // The array may be a node's kids.
  RetirePageMap(ctx, array.doc);
  Guarded(ctx, kGeneral, "cannot change the array", [&] {
    pdf_obj* a = Obj(array);
    pdf_obj* stored = Storable(ctx, array.doc->pdf, Obj(value));
    fz_try(ctx) {
      // An index at or past the end appends without padding: index 7 in an array of 3 puts the
      // value at position 3.
      if (index >= pdf_array_len(ctx, a)) {
        pdf_array_push(ctx, a, stored);
      } else {
        pdf_array_insert(ctx, a, stored, index);
      }
    }
    fz_always(ctx) {
      pdf_drop_obj(ctx, stored);
    }
    fz_catch(ctx) {
      fz_rethrow(ctx);
    }
  });
}

// Compares identity after following references, so a reference and the body it leads to match,
// while two separate dictionaries with equal contents do not. An empty handle matches nothing, not
// even another empty one.
bool CosSameObject(CosObj a, CosObj b) {
  fz_context* ctx = Ctx();
  if (!a.obj || !b.obj || a.doc != b.doc) return false;
  bool same = false;
  Guarded(ctx, kDamaged, "cannot read the object", [&] {
    pdf_obj* ra = pdf_resolve_indirect(ctx, Obj(a));
    same = ra && ra == pdf_resolve_indirect(ctx, Obj(b));
  });
  return same;
}

// Gives an empty handle when the catalog has no Names dictionary; NewDocumentNameTree can then
// create the tree.
CosObj DocumentNameTree(Document* doc, const char* name) {
  if (!name) throw EngineError(kBadParameter, "no tree name");
  const CosObj names = CosDictGet(DocumentRoot(doc), "Names");
  if (CosGetType(names) != CosType::kDict) return CosObj{};
  return CosDictGet(names, name);
}

CosObj NewDocumentNameTree(Document* doc, const char* name) {
  fz_context* ctx = Ctx();
  if (!name || !*name) throw EngineError(kBadParameter, "no tree name");
  const CosObj root = DocumentRoot(doc);
  if (CosGetType(root) != CosType::kDict)
    throw EngineError(kDamaged, "the document has no catalog");
  ReserveKept(doc);
  pdf_obj* tree = nullptr;
  Guarded(ctx, kGeneral, "cannot make the name tree", [&] {
    pdf_obj* names = pdf_dict_get(ctx, Obj(root), PDF_NAME(Names));
    if (!pdf_is_dict(ctx, names)) {
      pdf_obj* made = pdf_add_new_dict(ctx, doc->pdf, 1);
      // The catalog takes over the reference to the new dictionary, which keeps the borrowed names
      // pointer valid below.
      pdf_dict_put_drop(ctx, Obj(root), PDF_NAME(Names), made);
      names = made;
    }
    tree = pdf_add_new_dict(ctx, doc->pdf, 1);
    fz_try(ctx) {
      // An empty Names array makes the new tree a single leaf, where DescendNameTree stops at
      // once.
      pdf_dict_put_array(ctx, tree, PDF_NAME(Names), 2);
      // An entry already under this name is replaced, so callers look with DocumentNameTree first
      // if the old tree matters.
      pdf_dict_puts(ctx, names, name, tree);
    }
    fz_catch(ctx) {
      pdf_drop_obj(ctx, tree);
      fz_rethrow(ctx);
    }
  });
  return Kept(doc, tree);
}

// Replaces the value if the key is present, otherwise inserts the pair into the leaf that covers
// it and widens the limits above. The key may come from any document, since its bytes are copied;
// the value must share the root's.
void NameTreePut(CosObj root, CosObj key, CosObj value) {
  fz_context* ctx = Ctx();
  SameDocument(root, value);
  if (CosGetType(key) != CosType::kString) throw EngineError(kBadParameter, "the key is no string");
  Guarded(ctx, kDamaged, "cannot put into the name tree", [&] {
    size_t key_length = 0;
    const char* key_text = pdf_to_string(ctx, Obj(key), &key_length);
    pdf_obj* path[kMaxTreeDepth + 1];
    const int depth = DescendNameTree(ctx, Obj(root), key_text, key_length, path);
    pdf_obj* leaf = path[depth - 1];
    pdf_obj* names = pdf_dict_get(ctx, leaf, PDF_NAME(Names));
    if (!pdf_is_array(ctx, names)) names = pdf_dict_put_array(ctx, leaf, PDF_NAME(Names), 2);
    // Pairs stay in key order: the key goes before the first greater one.
    const int count = pdf_array_len(ctx, names);
    // Without a greater key the pair goes after the last complete one. A stray fifth element gives
    // at = 4, which puts the new pair before it and keeps keys on even positions.
    int at = count - count % 2;
    for (int i = 0; i + 1 < count; i += 2) {
      pdf_obj* k = pdf_array_get(ctx, names, i);
      if (!pdf_is_string(ctx, k)) continue;
      size_t length = 0;
      const char* text = pdf_to_string(ctx, k, &length);
      const int c = CompareKeys(text, length, key_text, key_length);
      // The key is already within the limits of its nodes, so replacing the value at i + 1 is
      // enough.
      if (c == 0) {
        pdf_obj* stored = Storable(ctx, root.doc->pdf, Obj(value));
        fz_try(ctx) {
          pdf_array_put(ctx, names, i + 1, stored);
        }
        fz_always(ctx) {
          pdf_drop_obj(ctx, stored);
        }
        fz_catch(ctx) {
          fz_rethrow(ctx);
        }
        return;
      }
      if (c > 0) {
        at = i;
        break;
      }
    }
    pdf_obj* key_copy = pdf_new_string(ctx, key_text, key_length);
    pdf_obj* stored = nullptr;
    fz_var(stored);
    fz_try(ctx) {
      stored = Storable(ctx, root.doc->pdf, Obj(value));
      if (at >= count) {
        pdf_array_push(ctx, names, key_copy);
        pdf_array_push(ctx, names, stored);
      } else {
        // Value first, then key at the same index, which pushes the value one place on. For [a 1 c
        // 2] and key b, at is 2: the array becomes [a 1 v c 2], then [a 1 b v c 2].
        pdf_array_insert(ctx, names, stored, at);
        pdf_array_insert(ctx, names, key_copy, at);
      }
      // Nodes below the root carry the range of keys they hold.
      for (int i = 1; i < depth; ++i) {
        pdf_obj* limits = pdf_dict_get(ctx, path[i], PDF_NAME(Limits));
        pdf_obj* low = pdf_array_get(ctx, limits, 0);
        pdf_obj* high = pdf_array_get(ctx, limits, 1);
        // Limits that are missing or malformed are left alone.
        if (!pdf_is_string(ctx, low) || !pdf_is_string(ctx, high)) continue;
        size_t low_length = 0;
        size_t high_length = 0;
        const char* low_text = pdf_to_string(ctx, low, &low_length);
        const char* high_text = pdf_to_string(ctx, high, &high_length);
        // A key that fell into a gap lowers the start: limits [f k] with key d become [d k]. Left
        // as they were, a lookup that trusts the limits would miss the new key.
        if (CompareKeys(key_text, key_length, low_text, low_length) < 0) {
          pdf_array_put(ctx, limits, 0, key_copy);
        }
        if (CompareKeys(key_text, key_length, high_text, high_length) > 0) {
          pdf_array_put(ctx, limits, 1, key_copy);
        }
      }
    }
    fz_always(ctx) {
      pdf_drop_obj(ctx, stored);
      pdf_drop_obj(ctx, key_copy);
    }
    fz_catch(ctx) {
      fz_rethrow(ctx);
    }
  });
}

CosObj NewAnnot(Page* page, int32_t index, const char* subtype, const Box& rect) {
  fz_context* ctx = Ctx();
  Checked(page);
  if (!subtype || !*subtype) throw EngineError(kBadParameter, "no annotation subtype");
  Document* doc = page->doc;
  const CosObj existing = CosDictGet(PageObject(page), "Annots");
  const int32_t count = CosGetType(existing) == CosType::kArray ? CosArrayLength(existing) : 0;
  // The marker for the end is resolved before the range check; index == count is allowed and also
  // appends.
  if (index == kAfterLastAnnot) index = count;
  if (index < 0 || index > count) throw EngineError(kOutOfRange, "annotation index out of range");
  ReserveKept(doc);
  pdf_obj* annot = nullptr;
  Guarded(ctx, kGeneral, "cannot add the annotation", [&] {
    pdf_obj* page_obj = page->page->obj;
    pdf_obj* annots = pdf_dict_get(ctx, page_obj, PDF_NAME(Annots));
    // A page without an Annots array gets one here, after the checks on the arguments have passed.
    if (!pdf_is_array(ctx, annots)) annots = pdf_dict_put_array(ctx, page_obj, PDF_NAME(Annots), 1);
    annot = pdf_add_new_dict(ctx, doc->pdf, 4);
    fz_try(ctx) {
      pdf_dict_put(ctx, annot, PDF_NAME(Type), PDF_NAME(Annot));
      pdf_dict_put_name(ctx, annot, PDF_NAME(Subtype), subtype);
      pdf_dict_put_rect(ctx, annot, PDF_NAME(Rect),
                        fz_make_rect(rect.left, rect.bottom, rect.right, rect.top));
      if (index >= pdf_array_len(ctx, annots)) {
        pdf_array_push(ctx, annots, annot);
      } else {
        pdf_array_insert(ctx, annots, annot, index);
      }
    }
    // On failure the reference is dropped here; on success it passes to the kept list, beside the
    // one the page's array holds.
    fz_catch(ctx) {
      pdf_drop_obj(ctx, annot);
      fz_rethrow(ctx);
    }
  });
  return Kept(doc, annot);
}

bool MayModify(Document* doc) {
  fz_context* ctx = Ctx();
  Checked(doc);
  // Until the document is authenticated the answer is no, without asking for the permission bits.
  if (!doc->authenticated) return false;
  int allowed = 0;
  Guarded(ctx, kGeneral, "cannot read the permissions",
          [&] { allowed = pdf_has_permission(ctx, doc->pdf, FZ_PERMISSION_EDIT); });
  return allowed != 0;
}

// Writes the whole document to a temporary file beside the target, then renames it into place.
// Until the rename the old file is untouched, so a failed save leaves it as it was.
void SaveDocument(Document* doc, const std::string& path) {
  fz_context* ctx = Ctx();
  Checked(doc);
  if (path.empty()) throw EngineError(kFileOpen, "no path to save to");
  std::string target = path;
  struct stat link_info {};
  // The rename would replace a symbolic link itself, so the link is followed and the file behind
  // it becomes the target. A dangling link fails in realpath.
  if (lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) SystemError(kFileOpen, "cannot follow", path);
    target = real;
    std::free(real);
  }
  struct stat info {};
  const bool exists = stat(target.c_str(), &info) == 0;
  // Renaming over a device or pipe would put a plain file in its place.
  if (exists && !S_ISREG(info.st_mode)) {
    throw EngineError(kFileOpen, "not a regular file: " + path);
  }
  const std::filesystem::path target_path(target);
  // The temporary file shares the target's folder because rename cannot cross file systems. A bare
  // "out.pdf" has no parent, so the folder is "." and the pattern is "./.out.pdf.XXXXXX".
  const std::filesystem::path folder =
      target_path.has_parent_path() ? target_path.parent_path() : std::filesystem::path(".");
  std::string pattern = (folder / ("." + target_path.filename().string() + ".XXXXXX")).string();
  // mkstemp writes the chosen name over the X characters, so it needs a writable buffer that ends
  // in a zero byte.
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  const int fd = mkstemp(temp.data());
  if (fd < 0) SystemError(kGeneral, "cannot make a file beside", target);
  const std::string temp_path(temp.data());
  try {
    // mkstemp creates the file readable and writable by its owner alone; an existing target's mode
    // is copied so that the replacement keeps it.
    if (exists && fchmod(fd, info.st_mode & 07777) != 0) {
      SystemError(kGeneral, "cannot set the permissions of", temp_path);
    }
    WriteDocument(ctx, doc, fd);
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (fsync(fd) != 0) SystemError(kGeneral, "cannot write", temp_path);
  } catch (...) {
    close(fd);
    unlink(temp_path.c_str());
    throw;
  }
  // close can report a delayed write error, so it is checked before the old file is replaced. It
  // sits outside the try, where the handler would close the descriptor a second time.
  if (close(fd) != 0) {
    // unlink may overwrite errno, which SystemError still has to report.
    const int saved = errno;
    unlink(temp_path.c_str());
    errno = saved;
    SystemError(kGeneral, "cannot write", temp_path);
  }
  if (rename(temp_path.c_str(), target.c_str()) != 0) {
    const int saved = errno;
    unlink(temp_path.c_str());
    errno = saved;
    SystemError(kGeneral, "cannot replace", target);
  }
  // The rename itself lasts once the folder is on disk.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  // The new file is already in place, so failing to open or sync the folder does not fail the
  // save.
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

}  // namespace meetrix::engine
