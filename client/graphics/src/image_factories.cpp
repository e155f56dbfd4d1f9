/*
 * Makes image containers by further routes: from plain size values, a producer, a device and an
 * image, or a PixMap. Each factory refreshes the table with Init, returns null if there is none,
 * and calls a slot with an output preset to null. Three slots are stored untyped and regain their
 * signature through Slot; the PixMap route uses the typed NewImage slot after working out a colour
 * space and flags.
 */
#include <cstring>
#include <utility>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/image.h"
#include "meetrix/vrx/image_ext_procs.h"
#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;

namespace {

// The untyped slots of the image factory, in their shapes.
template <typename Proc>
Proc Slot(KLUUntypedProc slot) {
  // Copying the pointer's bytes needs both types to be the same size. The compiler can't tell
  // whether Proc is the slot's real signature, so each caller has to name the matching type.
  static_assert(sizeof(Proc) == sizeof slot);
  Proc typed;
  std::memcpy(&typed, &slot, sizeof typed);
  return typed;
}

}  // namespace

KLUContainer CVRXNewImage::NewAlloc(const CVRXColorSpace& space, int32_t left, int32_t top,
                                    int32_t right, int32_t bottom, int32_t bits_per_pixel,
                                    int32_t flags, KLUContainer further, int32_t reserved) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(Slot<VRXNewImageAllocProc>(s_procs.load()->NewAlloc)(&out, space.GetContainer(), left, top,
                                                             right, bottom, bits_per_pixel, flags,
                                                             further, reserved));
  return out;
}

KLUContainer CVRXNewImage::NewImageProducer(const CVRXColorSpace& space, KLUContainer producer,
                                            int32_t left, int32_t top, int32_t right,
                                            int32_t bottom, int32_t flags, KLUContainer further,
                                            int32_t reserved) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(Slot<VRXNewImageProducerProc>(s_procs.load()->NewImageProducer)(
      &out, space.GetContainer(), producer, left, top, right, bottom, flags, further, reserved));
  return out;
}

KLUContainer CVRXNewImage::NewDDB(uintptr_t device, KLUContainer image) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(Slot<VRXNewImageDDBProc>(s_procs.load()->NewDDB)(&out, device, image));
  return out;
}

KLUContainer CVRXNewImage::NewImageFromPixMap(const PixMap& pixmap,
                                              const PixMapCalibration* calibration,
                                              KLUContainer further) {
  // The mask keeps bits 0, 1 and 3, so family is 0 to 3 or 8 to 11. Flags of 0x9 give 9 and return
  // null; 0x6 gives 2, as bit 2 is dropped.
  const int32_t family = pixmap.flags & 0xB;
  if (family > 3) return nullptr;
  const bool space_flag = (pixmap.flags & 0x10) != 0;
  CVRXColorSpace space;
  // A calibration profile takes the place of family in the colour space, but family still picks
  // the 4 or 1 for a palette below.
  if (calibration && calibration->profile) {
    space = CVRXColorSpace(CVRXColorProfile(calibration->profile), space_flag);
  } else {
    space = CVRXColorSpace(family, space_flag);
  }
  int32_t flags = pixmap.flags & 0xFF00;
  if (pixmap.palette && pixmap.palette_entries) {
    // The palette space is built on the space chosen above, so that choice has to come first. The
    // upper flag bits go here instead of to the image: flags of 0x0212 pass 0x02 to the space and
    // 0 to NewImage, while without a palette NewImage gets 0x0200.
    space = CVRXColorSpace(space, reinterpret_cast<const uint8_t*>(pixmap.palette),
                           int32_t(pixmap.palette_entries), family ? 4 : 1, pixmap.flags >> 8);
    flags = 0;
  }
  // The buffer holds the pixels the image is made over.
  CKLUSharedBuff buffer;
  if (pixmap.buffer_size) buffer = CKLUSharedBuff(pixmap.buffer_size);
  if (!Init()) return nullptr;
  const int32_t bounds[4] = {pixmap.bounds[0], pixmap.bounds[1], pixmap.bounds[2],
                             pixmap.bounds[3]};
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewImage(&out, space.GetContainer(), bounds, pixmap.bits_per_pixel,
                                 buffer.Handle(), pixmap.row_bytes, flags, pixmap.word, 0, further,
                                 0));
  return out;
}

}  // namespace KLU_T_MT
