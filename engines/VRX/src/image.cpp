// Images over shared buffers: an image keeps a reference of the caller's
// buffer and never copies it, so a port drawing into the image writes the
// caller's bytes.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>

#include "graphics.h"
#include "image_analysis.h"
#include "meetrix/klu/names.h"
#include "meetrix/vrx/image_names.h"
#include "meetrix/vrx/image_procs.h"

namespace vrx {
namespace {

// RegisterImages fills both globals, the buffer procedures first and then the class handle. The
// code below reads them without checking, so it must not run before that registration has
// succeeded.
KLUClass g_image_class = nullptr;
KLUSharedBuffProcs g_buffers{};

// An image lives inside a container and owns one buffer reference. Copying is deleted because two
// copies would release that single reference twice.
struct Image {
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() {
    // NewImage may throw before a buffer is attached; the null test lets such a half-built image
    // unwind without releasing anything.
    if (buffer) g_buffers.Release(buffer);
  }

  Ref space;
  KLUSharedBuff buffer = nullptr;  // one reference
  Ref mask;
  // Plain layout data that ImagePixelsOf hands out by value. Its base points into `buffer` and its
  // mask repeats `mask`, so both pointers are good only while this Image holds those references.
  ImagePixels pixels;
};

// Callers must test for null. Getters without an error result answer 0 or null then, while
// procedures that can report an error go through CheckedImage.
Image* ImageOf(KLUContainer container) {
  return InstanceOf<Image>(container, g_image_class);
}

// Throws instead of answering null, so it belongs in procedures registered through kSafe, not in
// those whose bare address goes into the table.
Image& CheckedImage(KLUContainer container) {
  Image* image = ImageOf(container);
  if (!image) throw Failure("not an image");
  return *image;
}

// One to four components of 1 to 16 bits, and the rasters' 32.
bool KnownDepth(int32_t bits) {
  // The products give the accepted depths: 12 passes as 4 bits by 3 and 48 as 16 by 3, while 5, 20
  // and 40 match nothing and are refused.
  for (int32_t component : {1, 2, 4, 8, 16}) {
    for (int32_t count = 1; count <= 4; ++count) {
      if (bits == component * count) return true;
    }
  }
  return bits == 32;
}

// Checks its arguments before it takes a reference or allocates, and clears the out-parameter
// first, so a failed call leaves null there. Null `pixels` asks for memory of the image's own, and
// zero `row_bytes` for rows without padding.
KLUError NewImage(KLUContainer* out, KLUContainer space, const int32_t* bounds,
                  int32_t bits_per_pixel, KLUSharedBuff pixels, uintptr_t row_bytes, int32_t flags,
                  uintptr_t, int32_t, KLUContainer further, int32_t) {
  if (!out) throw Failure("no out-parameter");
  *out = nullptr;
  if (!bounds) throw Failure("no image bounds");
  // Widened before subtracting: a left edge of -2147483648 and a right edge of 2147483647 give
  // 4294967295, which 32 bits with a sign cannot hold.
  const int64_t width = int64_t{bounds[2]} - bounds[0];
  const int64_t height = int64_t{bounds[3]} - bounds[1];
  if (width <= 0 || height <= 0) throw Failure("empty image bounds");
  if (!KnownDepth(bits_per_pixel)) throw Failure("unsupported bits per pixel");
  // A null space is allowed. ImageRows later reads such an image as one component up to 16 bits a
  // pixel and as three above that.
  if (space && ColorSpaceProcedures().GetFamily(space) < 0) throw Failure("not a colour space");
  // Only the kind of container is checked here; that a mask has a single component is checked when
  // it is applied, in MaskRows.
  if (further && !ImageOf(further)) throw Failure("the soft mask is not an image");
  // Rows round up to whole bytes, not to words: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes, 3
  // pixels of 24 bits need 9.
  const int64_t packed = (width * bits_per_pixel + 7) / 8;
  const int64_t byte_width = row_bytes ? static_cast<int64_t>(row_bytes) : packed;
  constexpr int64_t kMaxBytes = std::numeric_limits<uint32_t>::max();
  // Dividing the limit by the height, which is positive here, avoids forming a product that could
  // overflow. With a height of 2, rows may have up to 2147483647 bytes. Past this test the size
  // fits the 32-bit cast below, and the row width fits its int32_t field.
  if (byte_width < packed || byte_width > std::numeric_limits<int32_t>::max() ||
      byte_width > kMaxBytes / height) {
    throw Failure("image too large");
  }
  const auto size = static_cast<uint32_t>(byte_width * height);

  // From here on a throw destroys the image, which gives back whatever references it has taken so
  // far.
  auto image = std::make_unique<Image>();
  image->space = Ref(space);
  if (pixels) {
    // A larger buffer is fine and its tail is left alone; a smaller one would let row access run
    // past its end.
    if (g_buffers.GetSize(pixels) < size) throw Failure("pixel buffer too small for the image");
    // The image takes a reference of its own, so the caller keeps and still has to release the one
    // it came with.
    g_buffers.AddRef(pixels);
    image->buffer = pixels;
  } else {
    // The new buffer's first reference becomes the image's, so no AddRef follows as in the branch
    // above.
    image->buffer = g_buffers.NewBuffer(size, size, nullptr, nullptr, nullptr);
    if (!image->buffer) throw std::bad_alloc();
  }
  image->pixels.base = static_cast<uint8_t*>(g_buffers.GetBuffer(image->buffer));
  std::copy(bounds, bounds + 4, image->pixels.bounds);
  image->pixels.bits_per_pixel = bits_per_pixel;
  image->pixels.byte_width = static_cast<int32_t>(byte_width);
  // Stored as given. GetEncoding reads bits 8 to 15 of it, and ImageRows looks for the
  // inverted-decode flag.
  image->pixels.flags = flags;
  image->mask = Ref(further);
  image->pixels.mask = image->mask.Get();
  // The caller's wrapper adopts this reference.
  *out = NewInstance(g_image_class, std::move(image), true);
  return nullptr;
}

// The caller receives a reference it must release. An image without a space succeeds with null, so
// callers test the result as well as the error.
KLUError GetColorSpace(KLUContainer container, KLUContainer* out) {
  Image& image = CheckedImage(container);
  if (!out) throw Failure("no out-parameter");
  *out = image.space.Share();
  return nullptr;
}

// Adds a reference for the caller before handing the buffer out, so the buffer can outlive the
// image.
KLUError GetSharedBuffer(KLUContainer container, KLUSharedBuff* out) {
  Image& image = CheckedImage(container);
  if (!out) throw Failure("no out-parameter");
  g_buffers.AddRef(image.buffer);
  *out = image.buffer;
  return nullptr;
}

// Lends the address without a reference: it holds only while something keeps the image or its
// buffer alive.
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

// Zero is no depth NewImage accepts, so it clearly means that the container is not an image.
int32_t GetBitsPerPixel(KLUContainer container) {
  Image* image = ImageOf(container);
  return image ? image->pixels.bits_per_pixel : 0;
}

// May exceed the packed width when the caller gave its own `row_bytes`, so rows must be stepped by
// this value and not by width times depth.
int32_t GetByteWidth(KLUContainer container) {
  Image* image = ImageOf(container);
  return image ? image->pixels.byte_width : 0;
}

// Shared by the GPU, lost, virtual and progressive-JPEG questions. It does not look at the
// container, so anything at all gets 0.
int32_t Never(KLUContainer) {
  return 0;
}

KLUError GetCPUPixels(KLUContainer container, void** out) {
  *OutParam(out) = CheckedImage(container).pixels.base;
  return nullptr;
}

// Counts the padding at the rows' ends. The product cannot overflow, since NewImage refused any
// image whose size passes 32 bits.
uint32_t BufferSize(const ImagePixels& pixels) {
  return uint32_t(pixels.byte_width) * uint32_t(pixels.bounds[3] - pixels.bounds[1]);
}

KLUError GetBufferSize(KLUContainer container, uint32_t* out) {
  *OutParam(out) = BufferSize(CheckedImage(container).pixels);
  return nullptr;
}

// Sets one byte value over the image's whole extent, row padding included. Over a caller's buffer
// it changes the caller's bytes, but only as many as the image covers.
KLUError InitBuffer(KLUContainer container, int32_t value) {
  const ImagePixels& pixels = CheckedImage(container).pixels;
  if (value < 0 || value > 255) throw Failure("a byte is 0 to 255");
  std::fill_n(pixels.base, BufferSize(pixels), uint8_t(value));
  return nullptr;
}

// Falls back step by step: the base space if there is one, otherwise the image's own space,
// otherwise null. The caller owns a reference to whatever it gets.
KLUError GetBaseColorSpace(KLUContainer container, KLUContainer* out) {
  const Image& image = CheckedImage(container);
  *OutParam(out) = nullptr;
  KLUContainer base = nullptr;
  if (image.space.Get()) {
    // Spaces without a base answer an error, which is ours to drop.
    if (KLUError error = ColorSpaceProcedures().GetBaseCs(image.space.Get(), &base)) {
      Base().errors.Release(error);
      base = nullptr;
    }
  }
  *out = base ? Ref(base).Share() : image.space.Share();
  return nullptr;
}

// Pixels compared whole, row by row: padding at the rows' ends is not
// a colour.
KLUError UsesLessThan256Colors(KLUContainer container, int32_t* out) {
  const ImagePixels& pixels = CheckedImage(container).pixels;
  const int32_t width = pixels.bounds[2] - pixels.bounds[0];
  const int32_t height = pixels.bounds[3] - pixels.bounds[1];
  const int64_t bits = pixels.bits_per_pixel;
  std::set<uint32_t> seen;
  // Both loops stop once 256 different values are found, since more cannot change the answer. An
  // image with 255 values answers 1, one with 256 answers 0.
  for (int32_t y = 0; y < height && seen.size() < 256; ++y) {
    const uint8_t* row = pixels.base + size_t(y) * size_t(pixels.byte_width);
    for (int64_t x = 0; x < width && seen.size() < 256; ++x) {
      uint32_t value = 0;
      if (bits < 8) {
        // Pixels fill a byte from its high bits down. At 2 bits, pixel 5 starts at bit 10: byte 1,
        // shifted right by 8 - 2 - 2 = 4 and masked with 3.
        const int64_t bit = x * bits;
        value = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      } else {
        const uint8_t* p = row + x * (bits / 8);
        for (int64_t i = 0; i < bits / 8; ++i) value = value << 8 | p[i];
      }
      seen.insert(value);
    }
  }
  *OutParam(out) = seen.size() < 256 ? 1 : 0;
  return nullptr;
}

// The image with its own pixels.
KLUError NewAlloc(KLUContainer* out, KLUContainer space, int32_t left, int32_t top, int32_t right,
                  int32_t bottom, int32_t bits_per_pixel, int32_t flags, KLUContainer further,
                  int32_t) {
  // No buffer and a row width of 0 make NewImage allocate packed rows; its checks apply unchanged.
  const int32_t bounds[4] = {left, top, right, bottom};
  return NewImage(out, space, bounds, bits_per_pixel, nullptr, 0, flags, 0, 0, further, 0);
}

// Building ImageRows applies the limits for drawing, so an image too large or oddly laid out to be
// drawn fails here too. Alpha gets no pair.
KLUError GetDecode(KLUContainer container, float* decode, uint32_t count) {
  const ImageRows rows(container);
  const int32_t colours = rows.space.Get()
                              ? ColorSpaceProcedures().NumColorComponents(rows.space.Get())
                              : rows.components;
  // `count` is in floats, two for each colour component: an RGB image needs 6.
  if (!decode || count < 2 * uint32_t(colours)) throw Failure("buffer too small");
  const auto [low, high] = rows.DecodeRange();
  for (int32_t c = 0; c < colours; ++c) {
    decode[2 * c] = low;
    decode[2 * c + 1] = high;
  }
  return nullptr;
}

// Answers the chroma key and matte colour queries: a successful "not present", with the float
// array left untouched.
KLUError Absent(KLUContainer container, int32_t* present, float*, uint32_t) {
  CheckedImage(container);
  *OutParam(present) = 0;
  return nullptr;
}

// Success with null, for the kinds of attachment these images do not carry. A container that is
// not an image is still an error.
KLUError NoContainer(KLUContainer container, KLUContainer* out) {
  CheckedImage(container);
  *OutParam(out) = nullptr;
  return nullptr;
}

// The encoding is the second byte of the flags given at creation: 0x0301 answers 3.
KLUError GetEncoding(KLUContainer container, int32_t* out) {
  *OutParam(out) = (CheckedImage(container).pixels.flags >> 8) & 0xFF;
  return nullptr;
}

KLUError CompressionParams(KLUContainer container, int32_t* compression) {
  CheckedImage(container);
  *OutParam(compression) = kVRXImageCompressionNone;
  return nullptr;
}

// Hands back the same image with one more reference, not a copy, so drawing into either name
// changes both.
KLUError InstantiateImage(KLUContainer container, KLUContainer* out) {
  CheckedImage(container);
  *OutParam(out) = Ref(container).Share();
  return nullptr;
}

// Treats the table as an array of procedure pointers in the order of `names.pairs`. The size test
// catches a struct and a name list that have drifted apart. A missing procedure stops the loop
// with the earlier slots already filled.
template <typename Procs>
bool BindTable(KLULookupProc lookup, const KLUInterfaceNames& names, Procs& procs) {
  if (sizeof(Procs) != names.count * sizeof(KLUProcAddr)) return false;
  for (uint32_t i = 0; i < names.count; ++i) {
    KLUProcAddr p = lookup(names.interface_name, names.pairs[i].method, names.pairs[i].procedure);
    if (!p) return false;
    // Copies the bytes of the pointer, since the slots have different function types and cannot be
    // assigned through one common type.
    std::memcpy(reinterpret_cast<char*>(&procs) + i * sizeof p, &p, sizeof p);
  }
  return true;
}

}  // namespace

// On false `out` is left as it was. The copied pointers carry no reference, so the caller must
// keep the container alive while using them.
bool ImagePixelsOf(KLUContainer container, ImagePixels* out) {
  Image* image = ImageOf(container);
  if (!image || !out) return false;
  *out = image->pixels;
  return true;
}

// The order matters: images cannot hold pixels without the buffer procedures, nor be made without
// the class, so both come before the tables that let callers in.
bool RegisterImages(meetrix::engines::Registrar& registrar, KLULookupProc lookup) {
  if (!BindTable(lookup, klu_names::kSharedBuff, g_buffers)) return false;
  const KLUClassDesc desc{sizeof(KLUClassDesc), "VRX.Image", nullptr, 0, nullptr};
  // RegisterInterface answers an error, so a non-null result is the failure.
  if (Base().containers.RegisterInterface(&g_image_class, &desc)) return false;
  VRXNewImageProcs make{};
  make.NewImage = kSafe<NewImage>;
  // Typed by VRXNewImageAllocProc (image_ext_procs.h); the slot stays untyped.
  make.NewAlloc = reinterpret_cast<KLUUntypedProc>(reinterpret_cast<void (*)()>(kSafe<NewAlloc>));
  VRXImageProcs image{};
  image.GetColorSpace = kSafe<GetColorSpace>;
  image.GetSharedBuffer = kSafe<GetSharedBuffer>;
  image.PeekBaseAddr = &PeekBaseAddr;
  image.GetBounds = kSafe<GetBounds>;
  image.GetBitsPerPixel = &GetBitsPerPixel;
  image.GetByteWidth = &GetByteWidth;
  image.IsGPUImage = &Never;
  image.IsLost = &Never;
  image.IsVirtual = &Never;
  image.GetCPUPixels = kSafe<GetCPUPixels>;
  image.GetBufferSize = kSafe<GetBufferSize>;
  image.InitBuffer = kSafe<InitBuffer>;
  image.GetBaseColorSpace = kSafe<GetBaseColorSpace>;
  image.UsesLessThan256Colors = kSafe<UsesLessThan256Colors>;
  image.GetDecode = kSafe<GetDecode>;
  image.GetChromaKey = kSafe<Absent>;
  image.GetMatteColor = kSafe<Absent>;
  image.GetOPI = kSafe<NoContainer>;
  image.GetEncoding = kSafe<GetEncoding>;
  image.GetVirtualImage = kSafe<NoContainer>;
  image.GetExistingCompressionParams = kSafe<CompressionParams>;
  image.IsJPEGProgressive = &Never;
  image.GetExistingCompressionStream = kSafe<NoContainer>;
  image.InstantiateImage = kSafe<InstantiateImage>;
  // Fills the remaining slots from image_analysis.cpp, and has to run before the table is
  // registered below.
  AddImageAnalysis(image);
  return registrar.Register<vrx_names::kNewImage>(make) &&
         registrar.Register<vrx_names::kImage>(image);
}

}  // namespace vrx
