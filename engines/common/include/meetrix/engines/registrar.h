#pragma once
// Registers an engine's procedure tables with the base library by
// (interface, method, procedure) name, and unregisters them at its stop.

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "meetrix/klu/name_list.h"
#include "meetrix/klu/procs.h"

namespace meetrix::engines {

namespace detail {
// Makes the error a stub answers; bound by Registrar::Bind, so each engine
// library reports through the base library it was started with.
KLUError NotImplementedError(const char* procedure);
void SetErrorMaker(decltype(KLUErrorProcs::NewError) new_error);
}  // namespace detail

// Stands in for a procedure an engine does not implement yet: any call
// answers the error "not implemented: <procedure>" (component "KLU").
template <const KLUInterfaceNames& Names, uint32_t I>
KLUError NotImplementedStub() {
  return detail::NotImplementedError(Names.pairs[I].procedure);
}

// Copies the table's slots and puts a named stub into every empty one.
template <const KLUInterfaceNames& Names, typename Procs>
std::array<KLUProcAddr, Names.count> SlotsWithStubs(const Procs& procs) {
  static_assert(sizeof(Procs) == Names.count * sizeof(KLUProcAddr),
                "procedure table and name list differ in length");
  std::array<KLUProcAddr, Names.count> slots{};
  std::memcpy(slots.data(), &procs, sizeof(Procs));
  [&]<uint32_t... I>(std::integer_sequence<uint32_t, I...>) {
    ((slots[I] =
          slots[I] ? slots[I] : reinterpret_cast<KLUProcAddr>(&NotImplementedStub<Names, I>)),
     ...);
  }
  (std::make_integer_sequence<uint32_t, Names.count>{});
  return slots;
}

// The methods of one per-object method set, for a class description.
template <typename Procs>
void AppendMethods(std::vector<KLUMethodDesc>& methods, const KLUMethodSetNames& names,
                   const Procs& procs) {
  static_assert(sizeof(Procs) % sizeof(KLUProcAddr) == 0);
  std::array<KLUProcAddr, sizeof(Procs) / sizeof(KLUProcAddr)> slots{};
  std::memcpy(slots.data(), &procs, sizeof(Procs));
  for (uint32_t i = 0; i < names.count && i < slots.size(); ++i) {
    methods.push_back({names.pairs[i].method, names.pairs[i].procedure, slots[i]});
  }
}

class Registrar {
 public:
  // Binds the registration procedures and NewError through the lookup;
  // false when the base library lacks one of them.
  bool Bind(KLULookupProc lookup);
  // The base library binds itself directly.
  void BindDirect(KLURegisterProcAddressProc register_proc,
                  KLUUnregisterInterfaceProc unregister_proc,
                  decltype(KLUErrorProcs::NewError) new_error,
                  decltype(KLUErrorProcs::Release) release_error);

  // Registers every slot of the table, stubs in the empty ones. All or
  // nothing: on failure the interface is unregistered again.
  template <const KLUInterfaceNames& Names, typename Procs>
  bool Register(const Procs& procs) {
    auto slots = SlotsWithStubs<Names>(procs);
    return RegisterSlots(Names, slots.data());
  }
  bool RegisterSlots(const KLUInterfaceNames& names, const KLUProcAddr* slots);

  // Unregisters everything registered through this object, newest first.
  void UnregisterAll();

 private:
  KLURegisterProcAddressProc m_register = nullptr;
  KLUUnregisterInterfaceProc m_unregister = nullptr;
  decltype(KLUErrorProcs::Release) m_release_error = nullptr;
  std::vector<std::string> m_registered;
};

}  // namespace meetrix::engines
