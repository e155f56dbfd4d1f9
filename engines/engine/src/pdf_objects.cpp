// Name trees, annotations, streams, colour spaces and form bounds. MuPDF's
// own name-tree loader and annotation list are not used: the first
// truncates UTF-16 keys, the second leaves out Link annotations.

#include "meetrix/engine/pdf_objects.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <vector>

#include "internal.h"

namespace meetrix::engine {

namespace {

// State shared by all the recursive calls of one walk, so the node count and the seen set cover
// the whole tree and not one branch.
struct NameTreeWalk {
  NameTreeVisitor visit;
  void* data;
  Document* doc;
  std::unordered_set<pdf_obj*> seen;
  int nodes = 0;
};

// False when the visitor stopped the walk.
bool WalkNameTree(NameTreeWalk& walk, pdf_obj* node, int depth) {
  fz_context* ctx = Ctx();
  pdf_obj* resolved = nullptr;
  pdf_obj* names = nullptr;
  pdf_obj* kids = nullptr;
  int name_count = 0;
  int kid_count = 0;
  Guarded(ctx, kDamaged, "cannot read the name tree", [&] {
    // The resolved object goes into the seen set, not the reference, so two references that lead
    // to the same object count as one node.
    resolved = pdf_resolve_indirect(ctx, node);
    // Leaves names and kids null, so a node that is no dictionary counts as empty and the walk
    // goes on with its siblings.
    if (!pdf_is_dict(ctx, resolved)) return;
    names = pdf_dict_get(ctx, resolved, PDF_NAME(Names));
    kids = pdf_dict_get(ctx, resolved, PDF_NAME(Kids));
    name_count = pdf_array_len(ctx, names);
    kid_count = pdf_array_len(ctx, kids);
  });
  if (!resolved || (!names && !kids)) return true;
  // A node met twice (a cycle, or kids shared on purpose) is walked once.
  if (depth > kMaxNameTreeDepth || ++walk.nodes > kMaxNameTreeNodes ||
      !walk.seen.insert(resolved).second) {
    // True here skips this subtree without ending the walk. The depth test comes first, so a node
    // that lies too deep is neither counted nor marked as seen, and may still be walked if it is
    // met again higher up.
    return true;
  }
  // Keys and values alternate, and a last key without a value is dropped: with 5 entries i takes 0
  // and 2, and entry 4 is ignored.
  for (int i = 0; i + 1 < name_count; i += 2) {
    pdf_obj* key = nullptr;
    pdf_obj* value = nullptr;
    int is_key = 0;
    Guarded(ctx, kDamaged, "cannot read the name tree", [&] {
      key = pdf_array_get(ctx, names, i);
      value = pdf_array_get(ctx, names, i + 1);
      is_key = pdf_is_string(ctx, key);
    });
    if (!is_key) continue;
    // The visitor runs outside Guarded, so an exception it throws does not pass through that call.
    // Its false is handed up through every level of the recursion.
    if (!walk.visit(Wrap(key, walk.doc), Wrap(value, walk.doc), walk.data)) return false;
  }
  for (int i = 0; i < kid_count; ++i) {
    pdf_obj* kid = nullptr;
    Guarded(ctx, kDamaged, "cannot read the name tree", [&] { kid = pdf_array_get(ctx, kids, i); });
    if (!WalkNameTree(walk, kid, depth + 1)) return false;
  }
  return true;
}

// Null when the page has no /Annots; the callers then get a length of 0 from pdf_array_len.
pdf_obj* AnnotsOf(fz_context* ctx, Page* page) {
  pdf_obj* annots = nullptr;
  Guarded(ctx, kDamaged, "cannot read the annotations",
          [&] { annots = pdf_dict_get(ctx, page->page->obj, PDF_NAME(Annots)); });
  return annots;
}

std::atomic<int> g_live_streams{0};

}  // namespace

// False only when the visitor stopped the walk. A tree cut short by the depth or node limit still
// gives true, so true does not prove that every name was visited.
bool NameTreeEnum(CosObj root, NameTreeVisitor visit, void* data) {
  if (!visit) throw EngineError(kBadParameter, "no visitor");
  NameTreeWalk walk{visit, data, root.doc, {}};
  return WalkNameTree(walk, Obj(root), 0);
}

// Counts array entries of whatever type, so the number can include entries for which AnnotAt gives
// a null object.
int32_t AnnotCount(Page* page) {
  fz_context* ctx = Ctx();
  Checked(page);
  pdf_obj* annots = AnnotsOf(ctx, page);
  int count = 0;
  Guarded(ctx, kDamaged, "cannot read the annotations",
          [&] { count = pdf_array_len(ctx, annots); });
  return count;
}

CosObj AnnotAt(Page* page, int32_t index) {
  fz_context* ctx = Ctx();
  Checked(page);
  pdf_obj* annots = AnnotsOf(ctx, page);
  pdf_obj* annot = nullptr;
  int count = 0;
  Guarded(ctx, kDamaged, "cannot read the annotations", [&] {
    count = pdf_array_len(ctx, annots);
    if (index >= 0 && index < count) {
      annot = pdf_array_get(ctx, annots, index);
      // An entry that is no dictionary keeps its index and comes back as a wrapped null, which
      // keeps indices in step with AnnotCount and RemoveAnnot. Only an index outside the array
      // throws.
      if (!pdf_is_dict(ctx, annot)) annot = nullptr;
    }
  });
  if (index < 0 || index >= count) throw EngineError(kOutOfRange, "annotation index out of range");
  return Wrap(annot, page->doc);
}

// Later entries move down by one: after removing index 1 of 3, the former index 2 is index 1. To
// remove several, go from the highest index down.
void RemoveAnnot(Page* page, int32_t index) {
  fz_context* ctx = Ctx();
  Checked(page);
  pdf_obj* annots = AnnotsOf(ctx, page);
  int count = 0;
  Guarded(ctx, kDamaged, "cannot remove the annotation", [&] {
    count = pdf_array_len(ctx, annots);
    if (index >= 0 && index < count) pdf_array_delete(ctx, annots, index);
  });
  if (index < 0 || index >= count) throw EngineError(kOutOfRange, "annotation index out of range");
}

// Gives the corners in ascending order, so [200 300 100 50] becomes 100, 50, 200, 300. Anything
// but an array of at least four entries gives a default Box and no error.
Box CosRect(CosObj array) {
  fz_context* ctx = Ctx();
  fz_rect rect = fz_empty_rect;
  int is_rect = 0;
  Guarded(ctx, kDamaged, "cannot read the rectangle", [&] {
    is_rect = pdf_is_array(ctx, Obj(array)) && pdf_array_len(ctx, Obj(array)) >= 4;
    if (is_rect) rect = pdf_to_rect(ctx, Obj(array));
  });
  if (!is_rect) return Box{};
  return Box{std::min(rect.x0, rect.x1), std::min(rect.y0, rect.y1), std::max(rect.x0, rect.x1),
             std::max(rect.y0, rect.y1)};
}

// An object that is no number reads as 0, so the result alone cannot tell it from a real zero.
double CosNumberValue(CosObj obj) {
  fz_context* ctx = Ctx();
  double value = 0;
  Guarded(ctx, kDamaged, "cannot read the object", [&] { value = pdf_to_real(ctx, Obj(obj)); });
  return value;
}

// Streams -----------------------------------------------------------------

struct Stream {
  fz_stream* stream = nullptr;
};

// With decoded set the stream's filters are applied; otherwise the bytes come as they are stored,
// still compressed. The caller owns the result and must hand it to CloseStream.
Stream* OpenStream(CosObj obj, bool decoded) {
  fz_context* ctx = Ctx();
  int is_stream = 0;
  Guarded(ctx, kDamaged, "cannot read the object",
          [&] { is_stream = pdf_is_stream(ctx, Obj(obj)); });
  if (!is_stream) throw EngineError(kBadParameter, "the object is no stream");
  auto* result = new Stream;
  try {
    Guarded(ctx, kDamaged, "cannot open the stream", [&] {
      result->stream =
          decoded ? pdf_open_stream(ctx, Obj(obj)) : pdf_open_raw_stream(ctx, Obj(obj));
    });
  } catch (...) {
    // The count has not gone up yet at this point, so a failed open leaves LiveStreams unchanged.
    delete result;
    throw;
  }
  ++g_live_streams;
  return result;
}

// Continues where the last call stopped. fz_read fills the buffer unless the data ends, so a count
// below size means the end was reached. A null buffer is accepted only with size 0.
size_t ReadStream(Stream* stream, void* buffer, size_t size) {
  fz_context* ctx = Ctx();
  if (!stream || !stream->stream || (!buffer && size)) {
    throw EngineError(kBadParameter, "no stream");
  }
  size_t n = 0;
  Guarded(ctx, kDamaged, "cannot read the stream",
          [&] { n = fz_read(ctx, stream->stream, static_cast<unsigned char*>(buffer), size); });
  return n;
}

void CloseStream(Stream* stream) noexcept {
  if (!stream) return;
  // A stream closed after its thread's context ended is only forgotten:
  // MuPDF's objects cannot outlive the context.
  if (ThreadStarted()) {
    fz_context* ctx = Ctx();
    fz_drop_stream(ctx, stream->stream);
  }
  delete stream;
  // Runs whether or not the MuPDF stream was dropped, to match the single increment in OpenStream.
  --g_live_streams;
}

int LiveStreams() {
  return g_live_streams.load();
}

// Colour spaces and forms -------------------------------------------------

ColorSpaceInfo ColorSpaceOf(CosObj space) {
  fz_context* ctx = Ctx();
  ColorSpaceInfo info;
  Guarded(ctx, kDamaged, "cannot read the colour space", [&] {
    // This reference is owned here and dropped below, once the plain values have been copied into
    // info.
    fz_colorspace* cs = pdf_load_colorspace(ctx, Obj(space));
    info.components = fz_colorspace_n(ctx, cs);
    switch (fz_colorspace_type(ctx, cs)) {
      case FZ_COLORSPACE_GRAY:
        info.family = kFamilyGray;
        break;
      case FZ_COLORSPACE_RGB:
      case FZ_COLORSPACE_BGR:
        info.family = kFamilyRGB;
        break;
      case FZ_COLORSPACE_CMYK:
        info.family = kFamilyCMYK;
        break;
      case FZ_COLORSPACE_LAB:
        info.family = kFamilyLab;
        break;
      // Spaces such as Separation or Indexed end here; their component count is still set, for
      // example 1 for a Separation.
      default:
        info.family = kFamilyNone;
        break;
    }
    fz_drop_colorspace(ctx, cs);
  });
  return info;
}

CosObj PageGroupColorSpace(Page* page) {
  fz_context* ctx = Ctx();
  Checked(page);
  pdf_obj* cs = nullptr;
  Guarded(ctx, kDamaged, "cannot read the page group", [&] {
    pdf_obj* group = pdf_dict_get(ctx, page->page->obj, PDF_NAME(Group));
    if (pdf_is_dict(ctx, group)) cs = pdf_dict_get(ctx, group, PDF_NAME(CS));
    // A reference that resolves to nothing becomes null, so the caller sees no colour space
    // instead of a reference leading nowhere.
    if (!pdf_resolve_indirect(ctx, cs)) cs = nullptr;
  });
  return Wrap(cs, page->doc);
}

Box FormBounds(CosObj form, const Matrix& m) {
  fz_context* ctx = Ctx();
  fz_rect rect = fz_empty_rect;
  Guarded(ctx, kDamaged, "cannot read the form", [&] {
    pdf_obj* dict = Obj(form);
    fz_rect bbox = pdf_dict_get_rect(ctx, dict, PDF_NAME(BBox));
    fz_matrix matrix = pdf_dict_get_matrix(ctx, dict, PDF_NAME(Matrix));
    // The form's own matrix applies first, then m. With a /Matrix that scales by 2 and an m that
    // moves by 10 in x, a /BBox of [0 0 50 50] gives 10, 0, 110, 100; the other order would start
    // at x 20.
    matrix = fz_concat(matrix, fz_make_matrix(m.a, m.b, m.c, m.d, m.e, m.f));
    // Under a rotation or skew this is the upright box around the transformed corners, so it can
    // be larger than the form's area.
    rect = fz_transform_rect(bbox, matrix);
  });
  return Box{std::min(rect.x0, rect.x1), std::min(rect.y0, rect.y1), std::max(rect.x0, rect.x1),
             std::max(rect.y0, rect.y1)};
}

}  // namespace meetrix::engine
