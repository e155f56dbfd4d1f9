#pragma once
// Procedure shapes of the graphics library's images, in slot order
// (meetrix/vrx/image_names.h).

#include "meetrix/klu/procs.h"

// Image flags (NewImage, NewAlloc). The high byte is the pixels' encoding,
// told back by GetEncoding.
// The samples decode from 1 to 0 (an indexed image's from the last index
// to 0): PDF's inverted decode array.
inline constexpr int32_t kVRXImageInvertedDecode = 0x1;

// Supported depths: 1, 2, 4, 8 or 16 bits a component, the components of
// the image's space packed in a pixel (no space: one component up to 16
// bits a pixel, else three); 32 bits for three components is the rasters'
// layout, a leading unused byte then RGB. A colour space with alpha carries
// it after the colour components. The image made with a `further` image
// takes it as its soft mask: one component, its values the alpha of the
// pixels it covers, stretched over the image.

// What AnalyzeImage finds, as device RGB.
inline constexpr int32_t kVRXImageAnalysisGray = 0x1;        // every pixel neutral
inline constexpr int32_t kVRXImageAnalysisBlackWhite = 0x2;  // only black and white
inline constexpr int32_t kVRXImageAnalysisOpaque = 0x4;      // no alpha below 1
inline constexpr int32_t kVRXImageAnalysisConstant = 0x8;    // one colour

struct VRXNewImageProcs {
  KLUUntypedProc NewAlloc;
  // An image over `pixels` (no copy: drawing into the image writes those
  // bytes), bounds {left, top, right, bottom}. A non-zero `row_bytes` is the
  // byte width, else the rows are packed. A null buffer gets one of the
  // image's own. The new image carries one reference for the caller.
  KLUError (*NewImage)(KLUContainer* out, KLUContainer space, const int32_t* bounds,
                       int32_t bits_per_pixel, KLUSharedBuff pixels, uintptr_t row_bytes,
                       int32_t flags, uintptr_t word, int32_t reserved1, KLUContainer further,
                       int32_t reserved2);
  KLUUntypedProc NewImageProducer;
  KLUUntypedProc NewDDB;
};

inline constexpr int32_t kVRXImageCompressionNone = 0;

struct VRXImageProcs {
  // A new reference of the image's colour space.
  KLUError (*GetColorSpace)(KLUContainer image, KLUContainer* out);
  // A new reference of the pixel buffer.
  KLUError (*GetSharedBuffer)(KLUContainer image, KLUSharedBuff* out);
  // The first pixel byte; valid while the image lives. Null for no image.
  void* (*PeekBaseAddr)(KLUContainer image);
  // Our images live in memory: never on a GPU, never lost.
  int32_t (*IsGPUImage)(KLUContainer image);
  int32_t (*IsLost)(KLUContainer image);
  // The first pixel byte, as PeekBaseAddr.
  KLUError (*GetCPUPixels)(KLUContainer image, void** out);
  // {left, top, right, bottom}.
  KLUError (*GetBounds)(KLUContainer image, int32_t* bounds);
  // Byte width times rows.
  KLUError (*GetBufferSize)(KLUContainer image, uint32_t* out);
  // Every byte of the pixels set to `value` (0..255).
  KLUError (*InitBuffer)(KLUContainer image, int32_t value);
  // Our images mask by a soft mask, never by a colour key, and carry no
  // matte: both answer 0 in `present` and leave the values alone.
  KLUError (*GetChromaKey)(KLUContainer image, int32_t* present, float* ranges, uint32_t count);
  KLUError (*GetMatteColor)(KLUContainer image, int32_t* present, float* colour, uint32_t count);
  int32_t (*GetBitsPerPixel)(KLUContainer image);  // 0 for no image
  int32_t (*GetByteWidth)(KLUContainer image);     // 0 for no image
  // An indexed space's base, else the space itself; a new reference.
  KLUError (*GetBaseColorSpace)(KLUContainer image, KLUContainer* out);
  // Two values a colour component: what the lowest and the highest sample
  // stand for.
  KLUError (*GetDecode)(KLUContainer image, float* decode, uint32_t count);
  // No OPI record: null.
  KLUError (*GetOPI)(KLUContainer image, KLUContainer* out);
  KLUError (*GetEncoding)(KLUContainer image, int32_t* out);
  int32_t (*IsVirtual)(KLUContainer image);  // 0: a virtual image is a producer's
  // kVRXImageAnalysis... bits (at most 4096 x 4096 pixels).
  KLUError (*AnalyzeImage)(KLUContainer image, int32_t* out);
  KLUUntypedProc IsSmoothKestrune;
  // 1 when the pixels hold fewer than 256 distinct values.
  KLUError (*UsesLessThan256Colors)(KLUContainer image, int32_t* out);
  // A one-component image taken as alpha: a new image of `colour` (the
  // components of `space`, a gray, RGB or CMYK space) in that space with
  // alpha, 8 bits a component.
  KLUError (*ColorizeAlphaGrayImage)(KLUContainer image, KLUContainer space, const float* colour,
                                     KLUContainer* out);
  // Our images are never virtual: null.
  KLUError (*GetVirtualImage)(KLUContainer image, KLUContainer* out);
  // Our images hold raw pixels: kVRXImageCompressionNone, never progressive
  // JPEG, no stream (null).
  KLUError (*GetExistingCompressionParams)(KLUContainer image, int32_t* compression);
  int32_t (*IsJPEGProgressive)(KLUContainer image);
  KLUError (*GetExistingCompressionStream)(KLUContainer image, KLUContainer* out);
  // The image in memory: ours already are, so the image with a new reference.
  KLUError (*InstantiateImage)(KLUContainer image, KLUContainer* out);
  // A new image of `width` x `height` pixels, each the area average of the
  // pixels it covers (an indexed image: the nearest), in the image's space
  // at 8 bits a component with the plain decode; at most 4096 x 4096.
  KLUError (*Resample)(KLUContainer image, int32_t width, int32_t height, KLUContainer* out);
};
