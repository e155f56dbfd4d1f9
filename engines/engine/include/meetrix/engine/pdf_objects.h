#pragma once
// Document objects beyond pages: name trees, a page's annotations, streams
// of decoded data, colour spaces and form bounds. Walks over the file are
// bounded in depth and node count and never visit a node twice, so cyclic
// or huge trees end instead of hanging.

#include <cstddef>
#include <cstdint>

#include "meetrix/engine/canvas.h"
#include "meetrix/engine/pdf.h"

namespace meetrix::engine {

inline constexpr int kMaxNameTreeDepth = 64;
inline constexpr int kMaxNameTreeNodes = 100000;

// Visits each (key, value) pair of a name tree in order: a node's /Names,
// then its /Kids. Keys are the string objects as they stand (UTF-16 keys
// keep every byte). Answers false when the visitor stopped the walk. The
// visitor may throw; the walk holds nothing that leaks.
using NameTreeVisitor = bool (*)(CosObj key, CosObj value, void* data);
MEETRIX_ENGINE_API bool NameTreeEnum(CosObj root, NameTreeVisitor visit, void* data);

// A page's annotations are the entries of its /Annots array, Link
// annotations included; an entry that is no dictionary reads as a null
// object. Removing one changes only the open document.
MEETRIX_ENGINE_API int32_t AnnotCount(Page* page);
MEETRIX_ENGINE_API CosObj AnnotAt(Page* page, int32_t index);
MEETRIX_ENGINE_API void RemoveAnnot(Page* page, int32_t index);

// A rectangle array, normalised; all zero when it is not one.
MEETRIX_ENGINE_API Box CosRect(CosObj array);
MEETRIX_ENGINE_API double CosNumberValue(CosObj obj);

// A stream object's data, read in pieces. Raises kBadParameter for an
// object that is no stream and kDamaged when its data cannot be decoded.
struct Stream;
MEETRIX_ENGINE_API Stream* OpenStream(CosObj stream, bool decoded);
// Bytes read; 0 at the end.
MEETRIX_ENGINE_API size_t ReadStream(Stream* stream, void* buffer, size_t size);
MEETRIX_ENGINE_API void CloseStream(Stream* stream) noexcept;
MEETRIX_ENGINE_API int LiveStreams();

// Colour families, as the graphics library numbers them.
enum ColorFamily : int32_t {
  kFamilyNone = -1,
  kFamilyGray = 0,
  kFamilyRGB = 1,
  kFamilyCMYK = 2,
  kFamilyLab = 3,
};
struct ColorSpaceInfo {
  int32_t components = 0;
  int32_t family = kFamilyNone;
};
// A colour space given by name or array; raises kDamaged when it cannot be
// read.
MEETRIX_ENGINE_API ColorSpaceInfo ColorSpaceOf(CosObj space);
// The colour space of the page's transparency group, when it has one.
MEETRIX_ENGINE_API CosObj PageGroupColorSpace(Page* page);

// A form's /BBox mapped through its /Matrix and then `m`.
MEETRIX_ENGINE_API Box FormBounds(CosObj form, const Matrix& m);

// Draws a form XObject as a page's "Do" would: its /Matrix, a clip to its
// /BBox, then its content with `resources` (its own /Resources when that is
// no dictionary). Into a port of the graphics replacement (canvas.h: its
// matrix maps the form's user space), or without a port into a scratch
// raster. Raises kBadParameter for a form that is no stream or a port that
// cannot be drawn into, kDamaged when the content cannot be drawn.
MEETRIX_ENGINE_API void DrawForm(CosObj form, CosObj resources, void* port);

}  // namespace meetrix::engine
