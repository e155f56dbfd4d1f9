#pragma once
// The static tables of the base library's interfaces, shared by the whole
// client layer.

#include "meetrix/client/static_table.h"
#include "meetrix/klu/names.h"

namespace KLU_T_MT {

using KLUStringTable = TKLUStaticTable<KLUStringProcs, klu_names::kString>;
using KLUErrorTable = TKLUStaticTable<KLUErrorProcs, klu_names::kError>;
using KLUMemoryTable = TKLUStaticTable<KLUMemoryProcs, klu_names::kMemory>;
using KLUContainerTable = TKLUStaticTable<KLUContainerProcs, klu_names::kContainer>;
using KLUSharedBuffTable = TKLUStaticTable<KLUSharedBuffProcs, klu_names::kSharedBuff>;
using KLUCacheTable = TKLUStaticTable<KLUCacheProcs, klu_names::kCache>;
using KLUStreamFactoryTable = TKLUStaticTable<KLUStreamFactoryProcs, klu_names::kStreamFactory>;
using KLUFilterTable = TKLUStaticTable<KLUFilterProcs, klu_names::kFilter>;
using KLUProgressTable = TKLUStaticTable<KLUProgressProcs, klu_names::kProgress>;
using KLUUtilsDirTable = TKLUStaticTable<KLUUtilsDirProcs, klu_names::kUtilsDir>;

// String, Error, Memory and Container are loaded by the bootstrap and then
// called directly; their release slots hold no-op stubs outside the started
// period.
extern KLUStringTable g_KLUStringTable;
extern KLUErrorTable g_KLUErrorTable;
extern KLUMemoryTable g_KLUMemoryTable;
extern KLUContainerTable g_KLUContainerTable;
extern KLUSharedBuffTable g_KLUSharedBuffTable;
extern KLUCacheTable g_KLUCacheTable;
extern KLUStreamFactoryTable g_KLUStreamFactoryTable;
extern KLUFilterTable g_KLUFilterTable;
extern KLUProgressTable g_KLUProgressTable;
extern KLUUtilsDirTable g_KLUUtilsDirTable;

inline const KLUStringProcs& KLUStrings() {
  return g_KLUStringTable.Procedures();
}
inline const KLUErrorProcs& KLUErrors() {
  return g_KLUErrorTable.Procedures();
}
inline const KLUMemoryProcs& KLUMemory() {
  return g_KLUMemoryTable.Procedures();
}
inline const KLUContainerProcs& KLUContainers() {
  return g_KLUContainerTable.Procedures();
}
// The Cache table; raises "Missing Interface" when it cannot be bound.
const KLUCacheProcs& KLUCachesOrThrow();

}  // namespace KLU_T_MT
