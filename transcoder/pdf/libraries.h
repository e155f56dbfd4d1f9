#pragma once
// Start-up and shutdown of the engine libraries in their fixed order, the
// memory services the program hands them, the resource folder and the
// conversion context made right after the start.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "meetrix/client/dictionary.h"
#include "meetrix/client/pos.h"
#include "meetrix/client/shared_buff.h"
#include "meetrix/engines/entries.h"
#include "meetrix/engines/fontivar.h"
#include "meetrix/engines/orvx_vrxfl.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/wavelix.h"
#include "meetrix/engines/zuo.h"
#include "pdf/pdf_engine.h"

namespace quorvel {

// The start and stop entries, linked by default; tests replace single ones.
struct LibraryEntries {
  decltype(&KLUStart) kluStart = &KLUStart;
  decltype(&KLUStop) kluStop = &KLUStop;
  decltype(&ZUOStart) zuoStart = &ZUOStart;
  decltype(&ZUOStop) zuoStop = &ZUOStop;
  decltype(&VRXStart) vrxStart = &VRXStart;
  decltype(&VRXStop) vrxStop = &VRXStop;
  decltype(&FontivarStart) fontivarStart = &FontivarStart;
  decltype(&FontivarStop) fontivarStop = &FontivarStop;
  decltype(&KLUUtilsStart) utilsStart = &KLUUtilsStart;
  decltype(&KLUUtilsStop) utilsStop = &KLUUtilsStop;
  decltype(&WavelixInitEx) wavelixInit = &WavelixInitEx;
  decltype(&WavelixShutDown) wavelixShutDown = &WavelixShutDown;
  decltype(&ORVXVRXFLStart) swfStart = &ORVXVRXFLStart;
  decltype(&ORVXVRXFLStop) swfStop = &ORVXVRXFLStop;
};

// The libraries between a successful InitLibraries and TermLibraries; it
// holds the PDF library's instance on the main thread.
class LibraryScope {
 public:
  LibraryScope(const LibraryEntries& entries, PdfEngine& pdf) : m_entries(entries), m_pdf(&pdf) {}
  LibraryScope(const LibraryScope&) = delete;
  LibraryScope& operator=(const LibraryScope&) = delete;
  // Runs TermLibraries when it has not run yet.
  ~LibraryScope();

  bool HoldsPdfInstance() const { return m_pdfContext != nullptr; }

 private:
  friend std::unique_ptr<LibraryScope> InitLibraries(const std::optional<std::string>&,
                                                     const LibraryEntries&, PdfEngine&);
  friend void TermLibraries(LibraryScope&);

  LibraryEntries m_entries;
  PdfEngine* m_pdf;
  std::unique_ptr<PdfEngineContext> m_pdfContext;
  // How far the start got; the stop undoes exactly that much.
  int m_started = 0;
};

// Starts KLU and the client, ZUO, VRX, Fontivar (with the resource paths),
// KLUUtils, the PDF library on this thread, Wavelix and the SWF back end.
// Raises std::runtime_error "couldn't initialize <library>"; what started
// before the failing step is stopped again.
std::unique_ptr<LibraryScope> InitLibraries(const std::optional<std::string>& resourceDir,
                                            const LibraryEntries& entries, PdfEngine& pdf);
// Stops in the reverse order; raises nothing.
void TermLibraries(LibraryScope& scope);

// The base library's lookup function while the libraries run, else null.
KLULookupProc KeptLookup();
// The generation word handed to the base library's last start.
uint32_t LibraryStartCounter();

// The allocation callbacks given to the base library.
void* PoolMalloc(size_t size);
void PoolFree(void* block);

// The folder of shared resources: $QUORVEL_COMMON_FILES_DIR, or the
// "CommonFiles" folder next to the program. Empty when neither is known.
std::string ReadCommonFilesDir();

// The font library's resource paths below `dir`; the record points into the
// object, which must outlive its use.
class FontPaths {
 public:
  explicit FontPaths(const std::string& dir);
  const FontivarPathRecord& Record() const { return m_record; }

 private:
  std::string m_root;
  std::string m_fonts;
  std::string m_names;
  std::string m_unicode;
  std::string m_cmaps;
  FontivarPathRecord m_record{};
};

// The JPEG 2000 library's memory: movable handles tracked by key, each
// backed by a shared buffer on its first lock.
namespace wavelix_memory {
void Start();
// Releases every handle the library left behind.
void Stop();
const WavelixMemoryTable& Table();
size_t LiveHandles();
int32_t KeyOf(WavelixHandle handle);
}  // namespace wavelix_memory

// Receives progress; nothing in the program reports through it yet.
class ProgressCallBack {
 public:
  virtual ~ProgressCallBack() = default;
  virtual void OnProgress(int32_t done, int32_t total, int32_t stage) = 0;
};

class MyProgressCallBack : public ProgressCallBack {
 public:
  void OnProgress(int32_t, int32_t, int32_t) override {}
};

// What every conversion mode receives first: an object-store dictionary,
// the progress callback and the resource directory ("-c", or none).
class ConversionContext : public KLU_T_MT::CKLUClientBase {
 public:
  // `startColorEngine` starts the colour engine's client and builds its
  // profile database; it may be empty.
  ConversionContext(ProgressCallBack* progress, std::optional<std::string> resourceDir,
                    const std::function<void()>& startColorEngine);

  const KLU_T_MT::CPOSDict& Dict() const { return m_dict; }
  ProgressCallBack* Progress() const { return m_progress; }
  const std::optional<std::string>& ResourceDir() const { return m_resourceDir; }

 private:
  KLU_T_MT::CPOSDict m_dict;
  ProgressCallBack* m_progress;
  std::optional<std::string> m_resourceDir;
};

// Reads an open profile file to its end and makes a colour-engine profile
// of it; false when the engine refuses the bytes (or the file cannot be
// read). The file is closed here in every case; `profile` is written only by
// the engine, and its reference goes to the caller. Raises WEHException
// "couldn't init CZUO" without the engine's table.
bool LoadColorProfile(std::FILE* file, ZUOProfile* profile);

// Starts the colour engine's client and builds its profile database.
void StartColorEngine();

// The options of a conversion from the default RGB and CMYK profile files and
// the engine's built-in dot-gain 20% gray; raises when a profile cannot be
// made.
KLU_T_MT::CVRXDictionary BuildColorOptions(const std::string& rgbPath, const std::string& cmykPath);

// The colour-profile paths below the resource base folder.
inline constexpr const char* kProfilePaths[4] = {
    "/orvex/color/profiles/recommended/ZUO_Profile_DotGain20.icc",
    "/orvex/color/profiles/recommended/ZUO_Profile_DotGain20.icc",
    "/orvex/color/profiles/recommended/OrvexRGB1998.icc",
    "/orvex/color/profiles/recommended/USWebCoatedSWOP.icc",
};

}  // namespace quorvel
