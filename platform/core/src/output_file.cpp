#include "meetrix/platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

namespace meetrix::platform {
namespace {

// --- temporary files a fatal signal removes ---------------------------------

// Only async-signal-safe steps touch this table from the handler: atomics
// and unlink. A slot is 0 free, 1 being filled, 2 naming a live file.
struct Slot {
  std::atomic<int> state{0};
  char name[4096];
};
std::array<Slot, 32> g_slots;

void RemoveTemporaries(int signal_number) {
  for (Slot& slot : g_slots) {
    if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.name);
  }
  // SA_RESETHAND put the default action back: once this returns the signal
  // ends the process as it would have.
  ::raise(signal_number);
}

void InstallSignalCleanup() {
  static const bool installed = [] {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      struct sigaction current {};
      // A program that handles the signal itself keeps its handler.
      if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
        continue;
      }
      struct sigaction action {};
      action.sa_handler = &RemoveTemporaries;
      action.sa_flags = SA_RESETHAND;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal_number, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

// A name too long for a slot, or more files at once than slots, only loses
// the cleanup on a signal, not the output.
int Register(const std::string& name) {
  if (name.size() >= sizeof(Slot::name)) return -1;
  for (std::size_t i = 0; i < g_slots.size(); ++i) {
    int expected = 0;
    if (g_slots[i].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
      g_slots[i].state.store(2, std::memory_order_release);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) g_slots[static_cast<std::size_t>(slot)].state.store(0, std::memory_order_release);
}

// --- paths ------------------------------------------------------------------

std::string Folder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a chain of symbolic links ends at, existing or not.
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    std::vector<char> target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) +
                             1);
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return current;
    std::string next(target.data(), static_cast<std::size_t>(length));
    current = next.front() == '/' ? next : Folder(current) + "/" + next;
  }
  throw OutputError("cannot write " + path + ": too many levels of symbolic links");
}

std::optional<struct stat> Stat(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

bool IsNullDevice(const struct stat& status) {
  static const std::optional<struct stat> null_device = Stat("/dev/null");
  return S_ISCHR(status.st_mode) && null_device && S_ISCHR(null_device->st_mode) &&
         status.st_rdev == null_device->st_rdev;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What names an output for the comparison of outputs: the file itself when
// it exists, else its folder and name once links are followed.
struct OutputKey {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty for an existing file
  bool operator==(const OutputKey&) const = default;
};

mode_t CreationMask() {
  // umask cannot be read without being set, which would race with other
  // threads creating files: the kernel reports it in the process status.
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Umask:", 0) == 0) {
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
      }
    }
    const mode_t read = ::umask(022);
    ::umask(read);
    return read;
  }();
  return mask;
}

}  // namespace

void CheckOutputs(std::span<const std::string> outputs, std::span<const std::string> inputs) {
  std::vector<std::pair<struct stat, const std::string*>> input_files;
  for (const std::string& input : inputs) {
    if (auto status = Stat(input)) input_files.emplace_back(*status, &input);
  }
  std::vector<std::pair<OutputKey, const std::string*>> seen;
  for (const std::string& output : outputs) {
    OutputKey key;
    if (auto status = Stat(output)) {
      if (IsNullDevice(*status)) continue;
      if (!S_ISREG(status->st_mode)) {
        throw OutputError("cannot write " + output + ": not a regular file");
      }
      for (const auto& [input_status, input] : input_files) {
        if (SameFile(*status, input_status)) {
          throw OutputError("cannot write " + output + ": it is the input " + *input);
        }
      }
      key.device = status->st_dev;
      key.inode = status->st_ino;
    } else {
      const std::string target = FollowLinks(output);
      const auto folder = Stat(Folder(target));
      if (!folder) continue;  // creating it will say why
      key.device = folder->st_dev;
      key.inode = folder->st_ino;
      key.name = target.substr(target.find_last_of('/') + 1);
    }
    for (const auto& [other_key, other] : seen) {
      if (other_key == key) {
        throw OutputError("cannot write " + output + ": it is also the output " + *other);
      }
    }
    seen.emplace_back(key, &output);
  }
}

OutputFile::OutputFile(const std::string& path, std::span<const std::string> inputs)
    : m_path(path) {
  const std::string outputs[] = {path};
  CheckOutputs(outputs, inputs);
  m_target = FollowLinks(path);
  const auto existing = Stat(m_target);
  if (existing && IsNullDevice(*existing)) {
    m_direct = true;
    m_temp = m_target;
    m_fd = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_fd < 0) Fail("cannot write");
    return;
  }
  InstallSignalCleanup();
  // Short, so that a final name of legal length still leaves a legal
  // temporary one.
  std::string pattern = Folder(m_target) + "/.mx-XXXXXX";
  m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (m_fd < 0) Fail("cannot write");
  m_temp = pattern;
  m_slot = Register(m_temp);
  // mkstemp makes the file private; give it the mode of the file it
  // replaces, or the one a plain create would.
  ::fchmod(m_fd, existing ? (existing->st_mode & 07777) : (0666 & ~CreationMask()));
}

OutputFile::~OutputFile() {
  if (m_file != nullptr) {
    std::fclose(m_file);
  } else if (m_fd >= 0) {
    ::close(m_fd);
  }
  if (!m_committed && !m_direct && !m_temp.empty()) ::unlink(m_temp.c_str());
  Unregister(m_slot);
}

std::FILE* OutputFile::Stream() {
  if (m_file == nullptr) {
    m_file = ::fdopen(m_fd, "wb");
    if (m_file == nullptr) Fail("cannot write");
  }
  return m_file;
}

void OutputFile::Write(const void* bytes, std::size_t size) {
  if (size > 0 && std::fwrite(bytes, 1, size, Stream()) != size) Fail("cannot write");
}

void OutputFile::Commit() {
  if (m_file != nullptr) {
    const bool flushed = std::fflush(m_file) == 0 && !std::ferror(m_file);
    const int saved = errno;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    m_fd = -1;
    if (!flushed) errno = saved;
    if (!flushed || !closed) Fail("cannot write");
  } else if (m_fd >= 0) {
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0) Fail("cannot write");
  }
  if (!m_direct && std::rename(m_temp.c_str(), m_target.c_str()) != 0) Fail("cannot replace");
  m_committed = true;
  Unregister(m_slot);
  m_slot = -1;
}

void OutputFile::Fail(const char* what) const {
  throw OutputError(std::string(what) + " " + m_path + ": " + std::strerror(errno));
}

void FinishStandardOutput() {
  std::cout.flush();
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
    const int error = errno;
    std::clearerr(stdout);
    // An earlier write may have failed with a reason that is gone by now.
    throw OutputError(std::string("cannot write standard output") +
                      (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
  }
}

int FinishRun(const char* program, int status, int failure) {
  try {
    FinishStandardOutput();
  } catch (const OutputError& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return status == 0 ? failure : status;
  }
  return status;
}

}  // namespace meetrix::platform
