/*
 * Wraps image containers in CVRXImage and makes new ones through a factory procedure table.
 * NewImage refreshes the table through Init, calls the procedure and hands back a container that
 * the CVRXImage constructor keeps without adding a reference. Copying a wrapper, or building one
 * from an existing container, takes a reference first; the destructor releases one. A wrapper
 * built over a null container has no table, so its getters either throw or answer with zero or
 * null.
 */
#include "meetrix/client/image.h"

#include <utility>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/errors.h"
#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;
using graphics_detail::Referenced;
using graphics_detail::Release;

VRXNewImageTable g_VRXNewImageTable;
VRXImageTable g_VRXImageTable;

std::atomic<const VRXNewImageProcs*> CVRXNewImage::s_procs{nullptr};

namespace {

const VRXImageProcs* TableFor(KLUContainer container) {
  return container ? g_VRXImageTable.Get() : nullptr;
}

}  // namespace

bool CVRXNewImage::Init() {
  s_procs = g_VRXNewImageTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewImage::NewImage(const CVRXColorSpace& space, const int32_t (&bounds)[4],
                                    const CKLUSharedBuff& pixels, KLUContainer further) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  // The 32 sits where NewImageFromPixMap passes bits_per_pixel, and the first three zeros where it
  // passes row_bytes, flags and word.
  Check(s_procs.load()->NewImage(&out, space.GetContainer(), bounds, 32, pixels.Handle(), 0, 0, 0,
                                 0, further, 0));
  return out;
}

// TableFor reads the member container, so the class has to declare container before procs: members
// are initialised in declaration order.
CVRXImage::CVRXImage(const int32_t (&bounds)[4], const CKLUSharedBuff& pixels,
                     const CVRXColorSpace& space, KLUContainer further)
    : container(CVRXNewImage::NewImage(space, bounds, pixels, further)),
      procs(TableFor(container)) {}

CVRXImage::CVRXImage(KLUContainer from) : container(Referenced(from)), procs(TableFor(container)) {}

CVRXImage::CVRXImage(const CVRXImage& other)
    : container(Referenced(other.container)), procs(other.procs) {}

CVRXImage& CVRXImage::operator=(const CVRXImage& other) {
  KLUContainer next = Referenced(other.container);
  Release(std::exchange(container, next));
  procs = other.procs;
  return *this;
}

CVRXImage::~CVRXImage() {
  Release(container);
}

const VRXImageProcs& CVRXImage::Checked() const {
  if (!procs) ThrowMissingInterface();
  return *procs;
}

void CVRXImage::GetBounds(int32_t (&bounds)[4]) const {
  Check(Checked().GetBounds(container, bounds));
}

// With no table this gives 0, whereas GetBounds throws through Checked, so a caller can't take 0
// as the library's own answer.
int32_t CVRXImage::GetBitsPerPixel() const {
  return procs ? procs->GetBitsPerPixel(container) : 0;
}

int32_t CVRXImage::GetByteWidth() const {
  return procs ? procs->GetByteWidth(container) : 0;
}

CVRXColorSpace CVRXImage::GetColorSpace() const {
  KLUContainer space = nullptr;
  Check(Checked().GetColorSpace(container, &space));
  return CVRXColorSpace(space, true);
}

CKLUSharedBuff CVRXImage::GetSharedBuffer() const {
  KLUSharedBuff buffer = nullptr;
  Check(Checked().GetSharedBuffer(container, &buffer));
  if (!buffer) return CKLUSharedBuff();
  // The procedure's reference goes once the wrapper holds its own.
  CKLUSharedBuff result(buffer);
  g_KLUSharedBuffTable.Procedures().Release(buffer);
  return result;
}

void* CVRXImage::PeekBaseAddr() const {
  return procs ? procs->PeekBaseAddr(container) : nullptr;
}

}  // namespace KLU_T_MT
