// libFontivar.so, the font library: registers every QF interface complete
// under its names while started; the font set is real (over the shared
// engine), the procedures nothing calls yet answer "not implemented".

#include "meetrix/engines/fontivar.h"

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "meetrix/engine/pdf.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/qf/names.h"
#include "meetrix/qf/procs.h"

namespace engine = meetrix::engine;

namespace {

std::mutex g_mutex;
bool g_started = false;
meetrix::engines::Registrar g_registrar;
std::vector<std::string> g_font_directories;

engine::FontSet* SetOf(QFHandle handle) {
  return reinterpret_cast<engine::FontSet*>(handle);
}

int32_t BaseAddRef(QFHandle object) {
  return engine::FontSetAddRef(SetOf(object)) != 0 ? 1 : 0;
}

int32_t BaseRelease(QFHandle object) {
  engine::FontSetRelease(SetOf(object));
  return 0;
}

KLUError FontSetNew(QFHandle* set, int32_t kind) {
  if (!set) return meetrix::engines::detail::NotImplementedError("QFFontSetNewProc: no result");
  *set = nullptr;
  if (kind != 1) return meetrix::engines::detail::NotImplementedError("QFFontSetNewProc: kind");
  std::vector<std::string> directories;
  {
    std::lock_guard lock(g_mutex);
    directories = g_font_directories;
  }
  *set = reinterpret_cast<QFHandle>(engine::NewFontSet(directories));
  return nullptr;
}

template <const KLUInterfaceNames& Names>
bool RegisterEmpty() {
  return g_registrar.Register<Names>(std::array<KLUProcAddr, Names.count>{});
}

bool RegisterAll() {
  std::array<KLUProcAddr, qf_names::kBase.count> base{};
  base[0] = reinterpret_cast<KLUProcAddr>(&BaseAddRef);
  base[1] = reinterpret_cast<KLUProcAddr>(&BaseRelease);
  std::array<KLUProcAddr, qf_names::kFontSet.count> font_set{};
  font_set[0] = reinterpret_cast<KLUProcAddr>(&FontSetNew);
  using namespace qf_names;
  return g_registrar.Register<kBase>(base) && g_registrar.Register<kFontSet>(font_set) &&
         RegisterEmpty<kFontDict>() && RegisterEmpty<kGDICache>() && RegisterEmpty<kNewText>() &&
         RegisterEmpty<kNewTextList>() && RegisterEmpty<kNewTextWithCTMList>() &&
         RegisterEmpty<kCMap>() && RegisterEmpty<kEncoding>() && RegisterEmpty<kNewPSEmitter>() &&
         RegisterEmpty<kFamily>() && RegisterEmpty<kFamilyList>() &&
         RegisterEmpty<kPSFontGenerator>() && RegisterEmpty<kFontInstance>() &&
         RegisterEmpty<kTranslator>() && RegisterEmpty<kUniSupport>() &&
         RegisterEmpty<kUniProperties>() && RegisterEmpty<kGlyphAccess>() &&
         RegisterEmpty<kRasterWarning>() && RegisterEmpty<kFeatureHarvest>() &&
         RegisterEmpty<kCustomKern>();
}

}  // namespace

extern "C" {

MEETRIX_ENGINE_ENTRY int32_t FontivarStart(KLULookupProc lookup, uint32_t /*flags*/,
                                           int32_t /*reserved*/, const FontivarPathRecord* paths) {
  std::lock_guard lock(g_mutex);
  // A record must carry the layout this library was built for.
  if (g_started || !lookup || (paths && paths->version != 1)) return 0;
  g_font_directories.clear();
  if (paths && paths->font_directory) g_font_directories.emplace_back(paths->font_directory);
  if (!g_registrar.Bind(lookup) || !RegisterAll()) {
    g_registrar.UnregisterAll();
    return 0;
  }
  g_started = true;
  return 1;
}

MEETRIX_ENGINE_ENTRY int32_t FontivarStop() {
  std::lock_guard lock(g_mutex);
  if (!g_started) return 0;
  g_registrar.UnregisterAll();
  g_started = false;
  return 1;
}

}  // extern "C"
