#pragma once
// Procedure shapes of data sources, device paths, display lists and
// display-list ports, in slot order (meetrix/vrx/display_list_names.h).
// Procedures that can fail return an error handle and put their out-parameter
// first; pass-through values are the library's and travel as 32-bit words.

#include "meetrix/klu/procs.h"

struct VRXNewDataSourceProcs {
  KLUError (*NewSampleFunctionDataSource)(KLUContainer* out, KLUContainer source, int32_t b);
  KLUError (*NewStreamMeshDataSource)(KLUContainer* out, KLUContainer stream, int32_t b, int32_t c,
                                      int32_t d, int32_t e, int32_t f, int32_t g);
  KLUError (*NewFloatStreamMeshDataSource)(KLUContainer* out, KLUContainer stream);
  KLUError (*NewFloatArrayMeshDataSource)(KLUContainer* out, KLUContainer array);
  KLUError (*NewBitArrayMeshDataSource)(KLUContainer* out, KLUContainer array, int32_t b, int32_t c,
                                        int32_t d, int32_t e, int32_t f, int32_t g);
};

// What a data source holds: the bytes it read when it was made (from a
// stream's position to its end, or a binary-data object), or for the float
// forms its floats; the source stays held. At most kVRXMaxDataSourceBytes.
inline constexpr uint32_t kVRXMaxDataSourceBytes = uint32_t{64} << 20;
enum VRXDataSourceType : int32_t {
  kVRXSampleFunctionDataSource = 1,
  kVRXStreamMeshDataSource = 2,
  kVRXFloatStreamMeshDataSource = 3,
  kVRXFloatArrayMeshDataSource = 4,
  kVRXBitArrayMeshDataSource = 5,
};

// Getters hand out the source's own objects and arrays: they live as long
// as the data source. Asking a source of another type is refused.
struct VRXDataSourceProcs {
  // 1 when both are of one type with the same bytes and values.
  KLUError (*DataSourceEqual)(KLUContainer a, KLUContainer b, int32_t* equal);
  KLUError (*GetDataSourceType)(KLUContainer source, int32_t* type);
  // The source, its bytes and b as made.
  KLUError (*GetSampleFunctionDataSourceParameters)(KLUContainer source, KLUContainer* from,
                                                    const void** data, uint32_t* size, int32_t* b);
  // The stream, its bytes and the six values b to g.
  KLUError (*GetStreamMeshDataSourceParameters)(KLUContainer source, KLUContainer* from,
                                                const void** data, uint32_t* size, int32_t* values);
  // The stream (32-bit floats in the machine's order) and its floats.
  KLUError (*GetFloatStreamMeshDataSourceParameters)(KLUContainer source, KLUContainer* from,
                                                     const float** values, uint32_t* count);
  // The array (an object-store array of numbers) and its floats.
  KLUError (*GetFloatArrayMeshDataSourceParameters)(KLUContainer source, KLUContainer* from,
                                                    const float** values, uint32_t* count);
  // The binary data (or stream), its bytes and the six values b to g.
  KLUError (*GetBitArrayMeshDataSourceParameters)(KLUContainer source, KLUContainer* from,
                                                  const void** data, uint32_t* size,
                                                  int32_t* values);
};

// Device paths: outlines in a port's device space (a raster port's pixels,
// y down), filled by the non-zero rule. Factories hand the caller its
// reference.
struct VRXNewDevicePathProcs {
  // `count` 32-bit float entries of `points` (x, y pairs, as the path
  // family's buffers hold them); `ops` is the second array of the caller's
  // path buffer: one operator byte per point, as the path family's. The five
  // values after pass through.
  KLUError (*NewPathPoints)(KLUContainer* out, int32_t count, const void* ops,
                            const int32_t* points, int32_t a, int32_t b, int32_t c, int32_t d,
                            int32_t e);
  // The outline of a path of the path family, taken as device space.
  KLUError (*NewPathPath)(KLUContainer* out, KLUContainer path, int32_t b, int32_t c, int32_t d,
                          int32_t e);
};

struct VRXDevicePathProcs {
  // left, top, right, bottom of the points, controls included; all 0 for
  // an empty path.
  KLUError (*GetBoundingBox)(KLUContainer path, float* box);
  // The bytes the path holds.
  KLUError (*GetAllocSize)(KLUContainer path, uint32_t* size);
  // Moves the path itself.
  KLUError (*Translate)(KLUContainer path, float dx, float dy);
  // New paths (the caller's reference): closed polygons without overlaps.
  KLUError (*Union)(KLUContainer* out, KLUContainer a, KLUContainer b);
  KLUError (*Intersect)(KLUContainer* out, KLUContainer a, KLUContainer b);
  KLUError (*Xor)(KLUContainer* out, KLUContainer a, KLUContainer b);
  KLUError (*InPath)(KLUContainer path, float x, float y, int32_t* inside);
};

struct VRXDisplayListProcs {
  // Replays the list into `port`.
  KLUError (*PlayDisplayList)(KLUContainer list, KLUContainer port);
};

// Display-list ports record what is drawn into them (as flattening ports
// do) in a page of points, origin bottom-left.
struct VRXDisplayListPortProcs {
  // `area` {left, top, right, bottom} in points, or null for a letter page;
  // `options` are kept for GetOptions. The port comes out unowned.
  KLUError (*NewPort)(KLUContainer* out, const float* area, uint32_t options);
  int32_t (*IsDisplayListPort)(KLUContainer port);
  // The port's recording, as a new list (unowned).
  KLUError (*GetDisplayList)(KLUContainer port, KLUContainer* out);
  // Replays the port's recording into `target`.
  KLUError (*PlayDisplayList)(KLUContainer port, KLUContainer target);
  // A comment kept with the recording (UTF-8, at most 64 KiB; at most 4096).
  KLUError (*AddComment)(KLUContainer port, const char* text);
  KLUError (*GetOptions)(KLUContainer port, uint32_t* options);
};
