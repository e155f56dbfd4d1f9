// Images over shared buffers: an image keeps a reference of the caller's
// buffer and never copies it, so a port drawing into the image writes the
// caller's bytes.

#include <cstdint>
#include <limits>
#include <memory>

#include "graphics.h"
#include "meetrix/klu/names.h"
#include "meetrix/vrx/image_names.h"
#include "meetrix/vrx/image_procs.h"

namespace vrx {
namespace {

KLUClass g_image_class = nullptr;
KLUSharedBuffProcs g_buffers{};

struct Image {
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() {
    if (buffer) g_buffers.Release(buffer);
  }

  Ref space;
  KLUSharedBuff buffer = nullptr;  // one reference
  ImagePixels pixels;
};

Image* ImageOf(KLUContainer container) {
  return InstanceOf<Image>(container, g_image_class);
}

Image& CheckedImage(KLUContainer container) {
  Image* image = ImageOf(container);
  if (!image) throw Failure("not an image");
  return *image;
}

bool KnownDepth(int32_t bits) {
  switch (bits) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      return true;
    default:
      return false;
  }
}

KLUError NewImage(KLUContainer* out, KLUContainer space, const int32_t* bounds,
                  int32_t bits_per_pixel, KLUSharedBuff pixels, uintptr_t row_bytes, int32_t,
                  uintptr_t, int32_t, KLUContainer, int32_t) {
  if (!out) throw Failure("no out-parameter");
  *out = nullptr;
  if (!bounds) throw Failure("no image bounds");
  const int64_t width = int64_t{bounds[2]} - bounds[0];
  const int64_t height = int64_t{bounds[3]} - bounds[1];
  if (width <= 0 || height <= 0) throw Failure("empty image bounds");
  if (!KnownDepth(bits_per_pixel)) throw Failure("unsupported bits per pixel");
  if (space && ColorSpaceProcedures().GetFamily(space) < 0) throw Failure("not a colour space");
  const int64_t packed = (width * bits_per_pixel + 7) / 8;
  const int64_t byte_width = row_bytes ? static_cast<int64_t>(row_bytes) : packed;
  constexpr int64_t kMaxBytes = std::numeric_limits<uint32_t>::max();
  if (byte_width < packed || byte_width > std::numeric_limits<int32_t>::max() ||
      byte_width > kMaxBytes / height) {
    throw Failure("image too large");
  }
  const auto size = static_cast<uint32_t>(byte_width * height);

  auto image = std::make_unique<Image>();
  image->space = Ref(space);
  if (pixels) {
    if (g_buffers.GetSize(pixels) < size) throw Failure("pixel buffer too small for the image");
    g_buffers.AddRef(pixels);
    image->buffer = pixels;
  } else {
    image->buffer = g_buffers.NewBuffer(size, size, nullptr, nullptr, nullptr);
    if (!image->buffer) throw std::bad_alloc();
  }
  image->pixels.base = static_cast<uint8_t*>(g_buffers.GetBuffer(image->buffer));
  std::copy(bounds, bounds + 4, image->pixels.bounds);
  image->pixels.bits_per_pixel = bits_per_pixel;
  image->pixels.byte_width = static_cast<int32_t>(byte_width);
  // The caller's wrapper adopts this reference.
  *out = NewInstance(g_image_class, std::move(image), true);
  return nullptr;
}

KLUError GetColorSpace(KLUContainer container, KLUContainer* out) {
  Image& image = CheckedImage(container);
  if (!out) throw Failure("no out-parameter");
  *out = image.space.Share();
  return nullptr;
}

KLUError GetSharedBuffer(KLUContainer container, KLUSharedBuff* out) {
  Image& image = CheckedImage(container);
  if (!out) throw Failure("no out-parameter");
  g_buffers.AddRef(image.buffer);
  *out = image.buffer;
  return nullptr;
}

void* PeekBaseAddr(KLUContainer container) {
  Image* image = ImageOf(container);
  return image ? image->pixels.base : nullptr;
}

KLUError GetBounds(KLUContainer container, int32_t* bounds) {
  Image& image = CheckedImage(container);
  if (!bounds) throw Failure("no out-parameter");
  std::copy(image.pixels.bounds, image.pixels.bounds + 4, bounds);
  return nullptr;
}

int32_t GetBitsPerPixel(KLUContainer container) {
  Image* image = ImageOf(container);
  return image ? image->pixels.bits_per_pixel : 0;
}

int32_t GetByteWidth(KLUContainer container) {
  Image* image = ImageOf(container);
  return image ? image->pixels.byte_width : 0;
}

template <typename Procs>
bool BindTable(KLULookupProc lookup, const KLUInterfaceNames& names, Procs& procs) {
  if (sizeof(Procs) != names.count * sizeof(KLUProcAddr)) return false;
  for (uint32_t i = 0; i < names.count; ++i) {
    KLUProcAddr p = lookup(names.interface_name, names.pairs[i].method, names.pairs[i].procedure);
    if (!p) return false;
    std::memcpy(reinterpret_cast<char*>(&procs) + i * sizeof p, &p, sizeof p);
  }
  return true;
}

}  // namespace

bool ImagePixelsOf(KLUContainer container, ImagePixels* out) {
  Image* image = ImageOf(container);
  if (!image || !out) return false;
  *out = image->pixels;
  return true;
}

bool RegisterImages(meetrix::engines::Registrar& registrar, KLULookupProc lookup) {
  if (!BindTable(lookup, klu_names::kSharedBuff, g_buffers)) return false;
  const KLUClassDesc desc{sizeof(KLUClassDesc), "VRX.Image", nullptr, 0, nullptr};
  if (Base().containers.RegisterInterface(&g_image_class, &desc)) return false;
  VRXNewImageProcs make{};
  make.NewImage = kSafe<NewImage>;
  VRXImageProcs image{};
  image.GetColorSpace = kSafe<GetColorSpace>;
  image.GetSharedBuffer = kSafe<GetSharedBuffer>;
  image.PeekBaseAddr = &PeekBaseAddr;
  image.GetBounds = kSafe<GetBounds>;
  image.GetBitsPerPixel = &GetBitsPerPixel;
  image.GetByteWidth = &GetByteWidth;
  return registrar.Register<vrx_names::kNewImage>(make) &&
         registrar.Register<vrx_names::kImage>(image);
}

}  // namespace vrx
