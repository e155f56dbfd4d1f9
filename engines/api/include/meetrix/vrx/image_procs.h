#pragma once
// Procedure shapes of the graphics library's images, in slot order
// (meetrix/vrx/image_names.h).

#include "meetrix/klu/procs.h"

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
  KLUUntypedProc GetChromaKey;
  KLUUntypedProc GetMatteColor;
  int32_t (*GetBitsPerPixel)(KLUContainer image);  // 0 for no image
  int32_t (*GetByteWidth)(KLUContainer image);     // 0 for no image
  // An indexed space's base, else the space itself; a new reference.
  KLUError (*GetBaseColorSpace)(KLUContainer image, KLUContainer* out);
  KLUUntypedProc GetDecode;
  KLUUntypedProc GetOPI;
  KLUUntypedProc GetEncoding;
  int32_t (*IsVirtual)(KLUContainer image);  // 0: a virtual image is a producer's
  KLUUntypedProc AnalyzeImage;
  KLUUntypedProc IsSmoothKestrune;
  // 1 when the pixels hold fewer than 256 distinct values.
  KLUError (*UsesLessThan256Colors)(KLUContainer image, int32_t* out);
  KLUUntypedProc ColorizeAlphaGrayImage;
  KLUUntypedProc GetVirtualImage;
  KLUUntypedProc GetExistingCompressionParams;
  KLUUntypedProc IsJPEGProgressive;
  KLUUntypedProc GetExistingCompressionStream;
  KLUUntypedProc InstantiateImage;
  KLUUntypedProc Resample;
};
