#pragma once
// A PDF library and a page loop of the tests, and helpers to run the
// program's pieces in-process.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "driver.h"
#include "entry.h"
#include "meetrix/testing/testkit.h"
#include "pdf/libraries.h"
#include "pdf/pdf_engine.h"

namespace quorvel::testing {

struct FakePage {
  FixedRect box{0, 0, 612 << 16, 792 << 16};
  int32_t rotation = 0;
  std::string label;
};

// 16.16 from a decimal value.
int32_t Fixed(double value);

class FakePdfEngine : public PdfEngine {
 public:
  std::vector<FakePage> pages = std::vector<FakePage>(3);
  bool forms = false;
  bool collection = false;
  std::string requiredPassword;  // empty: no password
  bool failInit = false;
  // Fail InitThread on worker threads only (the main thread's start works).
  bool failWorkerInit = false;
  std::chrono::milliseconds initDelay{0};

  std::atomic<int> inits{0};
  std::atomic<int> ends{0};
  std::atomic<int> opens{0};
  std::string lastPassword;

  bool InitThread(const std::optional<std::string>& resourceDir, KLULookupProc lookup) override;
  void EndThread() override;
  std::unique_ptr<PdfDocument> Open(const std::string& path, const std::string& password,
                                    bool& needsPassword) override;

 private:
  std::mutex m_mutex;
};

// The page loop of the tests: takes indices like the real one, writes a
// small movie per page and records the outcome in the page-run state.
class TestPageLoop {
 public:
  std::set<int32_t> timeOutPages;
  std::set<int32_t> failPages;
  // Left without any outcome, as a page the library gave up on.
  std::set<int32_t> skipPages;
  // Called before each page, on the worker thread.
  std::function<void(int32_t index)> beforePage;

  PageProcessor Processor();

  // Indices converted (in the order taken), and the engine instances that
  // existed when the first page started.
  std::vector<int32_t> Taken();
  int instancesAtFirstPage = -1;
  FakePdfEngine* engine = nullptr;

 private:
  std::mutex m_mutex;
  std::vector<int32_t> m_taken;
};

using meetrix::testing::TempDir;

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
std::vector<std::string> ListDir(const std::string& path);

// A TCP port in 1..32767 that nothing listens on at the moment.
uint16_t FreePort();

// Runs a shell command; its exit status, stdout in `out`.
int RunCommand(const std::string& command, std::string* out = nullptr);

// Installs the npm packages of scripts/swfcheck into SWFCHECK_DIR (one
// install for every test of the build); its exit status: 0 when ready, 77
// when the registry cannot be reached. `modules` gets the folder.
int InstallSwfcheck(std::string& modules);

// Program services over the test PDF library and page loop.
ProgramServices TestServices(FakePdfEngine& engine, TestPageLoop& loop);

}  // namespace quorvel::testing
