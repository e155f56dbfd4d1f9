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

struct VRXDataSourceProcs {
  KLUUntypedProc DataSourceEqual;
  KLUUntypedProc GetDataSourceType;
  KLUUntypedProc GetSampleFunctionDataSourceParameters;
  KLUUntypedProc GetStreamMeshDataSourceParameters;
  KLUUntypedProc GetFloatStreamMeshDataSourceParameters;
  KLUUntypedProc GetFloatArrayMeshDataSourceParameters;
  KLUUntypedProc GetBitArrayMeshDataSourceParameters;
};

struct VRXNewDevicePathProcs {
  // `count` 32-bit entries of `points`; `ops` is the second array of the
  // caller's path buffer. The five values after pass through.
  KLUError (*NewPathPoints)(KLUContainer* out, int32_t count, const void* ops,
                            const int32_t* points, int32_t a, int32_t b, int32_t c, int32_t d,
                            int32_t e);
  KLUError (*NewPathPath)(KLUContainer* out, KLUContainer path, int32_t b, int32_t c, int32_t d,
                          int32_t e);
};

struct VRXDevicePathProcs {
  KLUUntypedProc GetBoundingBox;
  KLUUntypedProc GetAllocSize;
  KLUUntypedProc Translate;
  KLUUntypedProc Union;
  KLUUntypedProc Intersect;
  KLUUntypedProc Xor;
  KLUUntypedProc InPath;
};

struct VRXDisplayListProcs {
  // Replays the list into `port`.
  KLUError (*PlayDisplayList)(KLUContainer list, KLUContainer port);
};

struct VRXDisplayListPortProcs {
  KLUUntypedProc NewPort;
  int32_t (*IsDisplayListPort)(KLUContainer port);
  // The port's recording, as a new list (unowned).
  KLUError (*GetDisplayList)(KLUContainer port, KLUContainer* out);
  KLUUntypedProc PlayDisplayList;
  KLUUntypedProc AddComment;
  KLUUntypedProc GetOptions;
};
