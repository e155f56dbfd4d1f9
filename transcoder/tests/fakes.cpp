/*
 * Lets the whole conversion run in-process without a real PDF library or movie writer.
 * TestServices hooks a fake engine and a page loop into the program. Documents opened from the
 * engine read its page list, while the loop takes indices from the worker's queue, writes a short
 * file for a normal page and reports to PageRun(). The services keep plain pointers to both
 * objects, which must outlive them. Worker threads share them, hence the atomic counters and the
 * mutexes around the last password and the taken pages.
 */
#include "fakes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "meetrix/testing/testkit.h"
#include "run_state.h"

namespace quorvel::testing {
namespace {

class FakeDocument : public PdfDocument {
 public:
  FakeDocument(const FakePdfEngine& engine) : m_engine(engine) {}
  uint32_t PageCount() override { return static_cast<uint32_t>(m_engine.pages.size()); }
  FixedRect CropBox(int32_t index) override { return Page(index).box; }
  int32_t Rotation(int32_t index) override { return Page(index).rotation; }
  std::string PageLabel(int32_t index) override { return Page(index).label; }
  bool HasForms() override { return m_engine.forms; }
  bool IsCollection() override { return m_engine.collection; }

 private:
  const FakePage& Page(int32_t index) {
    // With the three default pages, 0 to 2 are accepted, while -1 and 3 throw here instead of
    // indexing outside the vector.
    if (index < 0 || static_cast<size_t>(index) >= m_engine.pages.size()) {
      throw PdfError("no such page");
    }
    return m_engine.pages[static_cast<size_t>(index)];
  }
  const FakePdfEngine& m_engine;
};

}  // namespace

int32_t Fixed(double value) {
  // Rounds to the nearest 1/65536: 841.9 gives 55174758.4 and so 55174758. A value of 32768 or
  // more does not fit the result.
  return static_cast<int32_t>(std::lround(value * 65536.0));
}

bool FakePdfEngine::InitThread(const std::optional<std::string>&, KLULookupProc lookup) {
  // Current() tells a worker's start from the main thread's. A refused start returns before the
  // count, so inits holds successful starts.
  if (!lookup || failInit || (failWorkerInit && MTPLineThread::Current())) return false;
  if (initDelay.count() > 0) std::this_thread::sleep_for(initDelay);
  ++inits;
  return true;
}

void FakePdfEngine::EndThread() {
  ++ends;
}

std::unique_ptr<PdfDocument> FakePdfEngine::Open(const std::string&, const std::string& password,
                                                 bool& needsPassword) {
  ++opens;
  {
    std::lock_guard lock(m_mutex);
    lastPassword = password;
  }
  if (!requiredPassword.empty()) {
    // Set ahead of the throw, so a caller with a wrong password still learns that one is needed.
    needsPassword = true;
    if (password != requiredPassword) throw PdfError("Unable to open pdf");
  }
  return std::make_unique<FakeDocument>(*this);
}

PageProcessor TestPageLoop::Processor() {
  return [this](MySWFThread& worker, PdfDocument&) {
    for (;;) {
      const int32_t index = worker.Queue().Pop();
      if (index == MTQueue::kEndMarker) return;
      {
        std::lock_guard lock(m_mutex);
        // The list is empty just for the first page taken by any worker; holding the lock over
        // this check and the push keeps the snapshot to that one page.
        if (m_taken.empty() && engine) instancesAtFirstPage = engine->inits.load();
        m_taken.push_back(index);
      }
      if (beforePage) beforePage(index);
      // A skipped page bypasses CountDone too, so it is neither recorded nor counted.
      if (skipPages.contains(index)) continue;
      if (timeOutPages.contains(index)) {
        PageRun().RecordTimedOut(index);
      } else if (failPages.contains(index)) {
        PageRun().RecordFailed(index);
      } else {
        const std::string name = MovieName(worker.Settings().outputDir, index);
        std::ofstream movie(name, std::ios::binary);
        const std::string body = "FWS movie of page " + std::to_string(index + 1);
        movie << body;
        movie.close();
        // Tested after close, so a failed open, write or final flush is recorded as a failure.
        if (movie) {
          PageRun().RecordWritten(index, static_cast<int64_t>(body.size()));
        } else {
          PageRun().RecordFailed(index);
        }
      }
      if (PageRun().CountDone()) return;
    }
  };
}

std::vector<int32_t> TestPageLoop::Taken() {
  std::lock_guard lock(m_mutex);
  return m_taken;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) {
  return std::filesystem::exists(path);
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting lets tests compare with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

uint16_t FreePort() {
  std::mt19937 random(static_cast<unsigned>(::getpid()) ^ std::random_device{}());
  for (int attempt = 0; attempt < 200; ++attempt) {
    // The remainder is 0 to 11999, so ports run from 20000 to 31999.
    const auto port = static_cast<uint16_t>(20000 + random() % 12000);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (free) return port;
  }
  throw std::runtime_error("no free port");
}

int RunCommand(const std::string& command, std::string* out) {
  meetrix::testing::ProgramResult result = meetrix::testing::RunShell(command);
  if (out) *out = std::move(result.out);
  return result.status;
}

int InstallSwfcheck(std::string& modules) {
  const char* shared = std::getenv("SWFCHECK_DIR");
  const char* source = std::getenv("MEETRIX_SOURCE");
  modules = shared ? shared : "/tmp/meetrix-swfcheck";
  return RunCommand("bash '" + std::string(source ? source : ".") +
                    "/scripts/swfcheck/install.sh' '" + modules + "' >/dev/null 2>&1");
}

ProgramServices TestServices(FakePdfEngine& engine, TestPageLoop& loop) {
  loop.engine = &engine;
  ProgramServices services;
  services.conversion.pdf = &engine;
  services.conversion.processPages = loop.Processor();
  return services;
}

}  // namespace quorvel::testing
