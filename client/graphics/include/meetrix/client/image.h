#pragma once
// Images of the graphics library: the image factory and the image wrapper.
// A wrapper owns one reference of its container; a factory whose table
// cannot be bound answers a null container.

#include <atomic>
#include <cstdint>

#include "meetrix/client/color.h"
#include "meetrix/client/shared_buff.h"
#include "meetrix/client/static_table.h"
#include "meetrix/vrx/image_names.h"
#include "meetrix/vrx/image_procs.h"

namespace KLU_T_MT {

using VRXNewImageTable = TKLUStaticTable<VRXNewImageProcs, vrx_names::kNewImage>;
using VRXImageTable = TKLUStaticTable<VRXImageProcs, vrx_names::kImage>;
extern VRXNewImageTable g_VRXNewImageTable;
extern VRXImageTable g_VRXImageTable;

class CVRXNewImage {
 public:
  static bool Init();
  // A 32-bit image over the pixels, bounds {left, top, right, bottom}; the
  // image keeps the buffer, drawing into it writes the buffer's bytes.
  static KLUContainer NewImage(const CVRXColorSpace& space, const int32_t (&bounds)[4],
                               const CKLUSharedBuff& pixels, KLUContainer further);
#include "meetrix/client/image_factories.inc"

 private:
  static std::atomic<const VRXNewImageProcs*> s_procs;
};

class CVRXImage {
 public:
  CVRXImage() = default;
  // A new image over a pixel buffer: the factory's reference is adopted.
  CVRXImage(const int32_t (&bounds)[4], const CKLUSharedBuff& pixels, const CVRXColorSpace& space,
            KLUContainer further = nullptr);
  // Wraps an existing image with a reference of its own; a null container
  // gives {null, null}.
  explicit CVRXImage(KLUContainer container);
  CVRXImage(const CVRXImage& other);
  CVRXImage& operator=(const CVRXImage& other);
  ~CVRXImage();

  KLUContainer GetContainer() const { return container; }
  const VRXImageProcs* Procs() const { return procs; }

  // {left, top, right, bottom}.
  void GetBounds(int32_t (&bounds)[4]) const;
  int32_t GetBitsPerPixel() const;
  int32_t GetByteWidth() const;
  CVRXColorSpace GetColorSpace() const;
  CKLUSharedBuff GetSharedBuffer() const;
  void* PeekBaseAddr() const;

 private:
  const VRXImageProcs& Checked() const;

  KLUContainer container = nullptr;
  const VRXImageProcs* procs = nullptr;
};

}  // namespace KLU_T_MT
