/*
 * Forwards colour-profile calls to a library procedure table that is bound on first use and then
 * shared. Status codes come back unchanged, while a table that cannot be bound raises an
 * exception. ProfileDescriptions chains the list and string calls into a vector and gives back the
 * references it took on the way.
 */
#include "meetrix/client/zuo.h"

#include "meetrix/client/errors.h"

namespace KLU_T_MT {

ZUOInterface2Table g_ZUOInterface2Table;
std::atomic<const ZUOInterface2Procs*> CZUO::s_procs{nullptr};

bool CZUO::Init() {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the table behind it. After a failure the pointer stays null and the next call tries
  // again.
  if (s_procs.load(std::memory_order_acquire)) return true;
  const ZUOInterface2Procs* procs = g_ZUOInterface2Table.Get();
  s_procs.store(procs, std::memory_order_release);
  if (!procs) throw WEHException("couldn't init CZUO");
  return true;
}

int32_t CZUO::BuildDatabase() {
  Init();
  return Procs().BuildDatabase(nullptr, nullptr);
}

int32_t CZUO::MakeProfileList(ZUOProfileList* list, uint32_t code) {
  Init();
  return Procs().MakeProfileList(list, code);
}

int32_t CZUO::ProfileListCount(ZUOProfileList list, uint32_t* count) {
  Init();
  return Procs().ProfileListCount(list, count);
}

int32_t CZUO::ProfileListItemDescription(ZUOProfileList list, uint32_t index, ZUOString* out) {
  Init();
  return Procs().ProfileListItemDescription(list, index, out);
}

int32_t CZUO::UnReferenceProfileList(ZUOProfileList list) {
  Init();
  return Procs().UnReferenceProfileList(list);
}

int32_t CZUO::StringASCII(ZUOString string, char* buffer, uint32_t* length) {
  Init();
  // The capacity is fixed, so the caller's buffer must hold at least 256 bytes.
  return Procs().StringASCII(string, buffer, length, 256);
}

int32_t CZUO::UnReferenceString(ZUOString string) {
  Init();
  return Procs().UnReferenceString(string);
}

int32_t CZUO::MakeBufferProfile(ZUOProfile* profile, const void* data, uint32_t size) {
  Init();
  return Procs().MakeBufferProfile(profile, data, size);
}

int32_t CZUO::ProfileFromCode(ZUOProfile* profile) {
  Init();
  return Procs().ProfileFromCode(profile, ZUOCode("DG20"));
}

int32_t CZUO::UnReferenceProfile(ZUOProfile profile) {
  Init();
  return Procs().UnReferenceProfile(profile);
}

std::vector<std::string> CZUO::ProfileDescriptions(uint32_t code) {
  std::vector<std::string> descriptions;
  ZUOProfileList list = nullptr;
  if (MakeProfileList(&list, code) != kZUOOk) return descriptions;
  uint32_t count = 0;
  if (ProfileListCount(list, &count) == kZUOOk) {
    for (uint32_t i = 0; i < count; ++i) {
      ZUOString string = nullptr;
      // An item without a description is skipped, and the rest are still collected.
      if (ProfileListItemDescription(list, i, &string) != kZUOOk) continue;
      char buffer[256] = {};
      uint32_t length = 0;
      if (StringASCII(string, buffer, &length) == kZUOOk) descriptions.emplace_back(buffer);
      // The string is released whether or not its conversion succeeded.
      UnReferenceString(string);
    }
  }
  UnReferenceProfileList(list);
  return descriptions;
}

}  // namespace KLU_T_MT
