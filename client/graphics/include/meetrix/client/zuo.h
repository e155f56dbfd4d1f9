#pragma once
// CZUO: the client of the colour engine, over its one static table
// "ZUOInterface2". Engine statuses come back unchanged; only a table that
// cannot be bound raises.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "meetrix/client/static_table.h"
#include "meetrix/zuo/names.h"
#include "meetrix/zuo/procs.h"

namespace KLU_T_MT {

using ZUOInterface2Table = TKLUStaticTable<ZUOInterface2Procs, zuo_names::kInterface2>;
extern ZUOInterface2Table g_ZUOInterface2Table;

class CZUO {
 public:
  // True once the table is bound; the first bound table is kept for the
  // process. Raises WEHException "couldn't init CZUO" when it cannot be bound.
  static bool Init();

  static int32_t BuildDatabase();
  static int32_t MakeProfileList(ZUOProfileList* list, uint32_t code);
  static int32_t ProfileListCount(ZUOProfileList list, uint32_t* count);
  static int32_t ProfileListItemDescription(ZUOProfileList list, uint32_t index, ZUOString* out);
  static int32_t UnReferenceProfileList(ZUOProfileList list);
  // buffer holds 256 bytes and receives NUL-terminated text.
  static int32_t StringASCII(ZUOString string, char* buffer, uint32_t* length);
  static int32_t UnReferenceString(ZUOString string);
  static int32_t MakeBufferProfile(ZUOProfile* profile, const void* data, uint32_t size);
  // The built-in dot-gain 20% gray profile.
  static int32_t ProfileFromCode(ZUOProfile* profile);
  static int32_t UnReferenceProfile(ZUOProfile profile);

  // The descriptions of the database's profiles of a list code ('cStd',
  // 'rOut', 'gStd'); empty when the engine refuses the list.
  static std::vector<std::string> ProfileDescriptions(uint32_t code);

  // The bound table, for the colour layers over the engine; Init first.
  static const ZUOInterface2Procs& Procs() { return *s_procs.load(std::memory_order_acquire); }

 private:
  static std::atomic<const ZUOInterface2Procs*> s_procs;
};

}  // namespace KLU_T_MT
