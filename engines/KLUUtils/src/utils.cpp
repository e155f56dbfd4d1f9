// The base utilities library: folders and files of the local file system
// through its directory interface, registered while the library runs.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "meetrix/engines/entries.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/klu/names.h"

namespace {

namespace fs = std::filesystem;

// Held by KLUUtilsStart and KLUUtilsStop from beginning to end. The directory procedures do not
// take it, which is why the two pointers they read are atomics.
std::mutex g_mutex;
// Owned here, and non-null exactly while the library is started; both entries use it as the
// running flag.
meetrix::engines::Registrar* g_registrar = nullptr;
// Bound at the start; read by the procedures while the library runs.
std::atomic<decltype(KLUErrorProcs::NewError)> g_new_error{nullptr};
std::atomic<decltype(KLUStringProcs::NewStringAtom)> g_new_atom{nullptr};

// Needs the pointer that KLUUtilsStart stores before it registers any procedure, so no registered
// call finds it null.
KLUError Error(const std::string& message) {
  return g_new_error.load()(message.c_str(), "KLUUtils", 0, 0, nullptr);
}

// The code is a parameter because the std::filesystem callers have it in an error_code, not in
// errno.
KLUError SystemError(const std::string& what, const std::string& path, int code) {
  return Error(what + " " + path + ": " + std::strerror(code));
}

// On failure the out-parameter is null, so a caller never sees an atom together with an error.
KLUError Hand(KLUStringAtom* out, const std::string& text) {
  *out = g_new_atom.load()(text.c_str());
  return *out ? nullptr : Error("out of memory");
}

// Paths come as UTF-8 texts; an empty one names nothing.
bool Usable(const char* path) {
  return path && path[0];
}

std::string Folder(const fs::path& path) {
  // Normalizing works on the text alone: "a/./b/../c.txt" becomes "a/c.txt" whether or not b
  // exists. It can leave a trailing slash, which the loop strips; the size check keeps the root
  // "/" from becoming empty.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

KLUError GetTempDir(KLUStringAtom* out) {
  if (!out) return Error("KLUUtilsDirGetTempDir: null out-parameter");
  *out = nullptr;
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) return Error("no temporary folder: " + ec.message());
  // The temporary folder may come from the environment as a relative path, hence the step to an
  // absolute one.
  return Hand(out, Folder(fs::absolute(dir, ec)));
}

KLUError GetCurrent(KLUStringAtom* out) {
  if (!out) return Error("KLUUtilsDirGetCurrent: null out-parameter");
  *out = nullptr;
  std::error_code ec;
  fs::path dir = fs::current_path(ec);
  if (ec) return Error("no working folder: " + ec.message());
  return Hand(out, Folder(dir));
}

KLUError NewDir(const char* path) {
  if (!Usable(path)) return Error("KLUUtilsDirNewKLUUtilsDir: no path");
  std::error_code ec;
  // Makes missing parents as well, and does not treat an existing folder as an error, so a
  // repeated call succeeds.
  fs::create_directories(path, ec);
  if (ec) return SystemError("couldn't make the folder", path, ec.value());
  if (!fs::is_directory(path, ec)) return Error(std::string("not a folder: ") + path);
  return nullptr;
}

KLUError FileExists(int32_t* exists, const char* path) {
  if (!exists) return Error("KLUUtilsDirFileExists: null out-parameter");
  *exists = 0;
  if (!Usable(path)) return Error("KLUUtilsDirFileExists: no path");
  struct stat st {};
  // stat follows symbolic links, so a link whose target is gone counts as not existing.
  if (::stat(path, &st) == 0) {
    *exists = 1;
    return nullptr;
  }
  // Only "nothing there" is an answer; a folder we may not search is not.
  if (errno == ENOENT || errno == ENOTDIR) return nullptr;
  // The answer is still 0 here, so callers must look at the error before they trust it.
  return SystemError("couldn't look at", path, errno);
}

KLUError Delete(const char* path) {
  if (!Usable(path)) return Error("KLUUtilsDirDelete: no path");
  // remove(3) takes a file or an empty folder, never what a folder holds.
  if (::remove(path) != 0) return SystemError("couldn't delete", path, errno);
  return nullptr;
}

KLUError Rename(const char* from, const char* to) {
  if (!Usable(from) || !Usable(to)) return Error("KLUUtilsDirRename: no path");
  // The kernel checks for the new name and renames in one step, so no other process can create the
  // target in between, as it could after a separate existence test.
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return nullptr;
  int code = errno;
  if (code == EINVAL || code == ENOSYS) {
    // A file system without the no-replace form: a hard link refuses an
    // existing name the same way, then the old name goes.
    if (::link(from, to) == 0) {
      // For a moment the file has both names. If the old one cannot be removed, the new one is
      // taken away again, so a failed rename leaves the file where it was. Folders cannot be
      // hard-linked, so on such file systems their rename ends in an error.
      if (::unlink(from) == 0) return nullptr;
      // Saved before the next unlink can overwrite errno.
      code = errno;
      ::unlink(to);
    } else {
      code = errno;
    }
  }
  if (code == EEXIST) return Error(std::string("couldn't rename ") + from + ": " + to + " exists");
  return SystemError("couldn't rename", std::string(from) + " to " + to, code);
}

KLUError GetFilePathSpec(KLUStringAtom* out, const char* path) {
  if (!out) return Error("KLUUtilsDirGetFilePathSpec: null out-parameter");
  *out = nullptr;
  if (!Usable(path)) return Error("KLUUtilsDirGetFilePathSpec: no path");
  std::error_code ec;
  // Only puts the working folder in front of a relative path; the file need not exist.
  fs::path full = fs::absolute(path, ec);
  if (ec) return SystemError("couldn't resolve", path, ec.value());
  return Hand(out, Folder(full));
}

// A part of a file name: no separator, and not a name of its own.
bool NamePart(std::string_view text) {
  // Empty text passes, since prefix and extension are optional. "../" fails on its slash, ".." on
  // the comparison.
  return text.find('/') == std::string_view::npos && text != "." && text != "..";
}

KLUError CreateUniqueFilename(KLUStringAtom* out, const char* folder, const char* prefix,
                              const char* extension) {
  if (!out) return Error("KLUUtilsDirCreateUniqueFilename: null out-parameter");
  *out = nullptr;
  if (!Usable(folder)) return Error("KLUUtilsDirCreateUniqueFilename: no folder");
  const std::string_view head = prefix ? prefix : "";
  const std::string_view tail = extension ? extension : "";
  if (!NamePart(head) || !NamePart(tail)) {
    return Error("KLUUtilsDirCreateUniqueFilename: a prefix or extension names another folder");
  }
  std::random_device seed;
  // Randomness only makes clashes rare; that the name is unused is settled by O_EXCL in the loop.
  std::mt19937_64 random(seed());
  // The root already ends in its slash; adding another would give "//".
  const std::string base = Folder(folder) == "/" ? "/" : Folder(folder) + "/";
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Sixteen hexadecimal digits and the terminator. A value of 255 with prefix "page-" and
    // extension ".swf" gives page-00000000000000ff.swf.
    char middle[17];
    std::snprintf(middle, sizeof middle, "%016llx", static_cast<unsigned long long>(random()));
    std::string path = base;
    path.append(head).append(middle).append(tail);
    // O_EXCL makes the name ours even when another process races for it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The empty file stays behind to reserve the name, readable and writable by its owner only.
    if (fd >= 0) {
      ::close(fd);
      KLUError error = Hand(out, path);
      // Without the atom the caller would never learn the name, so the file is removed again.
      if (error) ::unlink(path.c_str());
      return error;
    }
    // Only a taken name is worth another try; a missing or unwritable folder would fail the same
    // way each time.
    if (errno != EEXIST) return SystemError("couldn't create a file in", folder, errno);
  }
  return Error(std::string("no unused file name left in ") + folder);
}

}  // namespace

extern "C" {

// Returns 1 only when this call started the library, so 0 also means that it was already running.
MEETRIX_ENGINE_ENTRY int32_t KLUUtilsStart(KLULookupProc lookup) {
  std::lock_guard lock(g_mutex);
  if (g_registrar) return 0;  // already started
  if (!lookup) return 0;
  // The casts below rely on the first pair of each list naming NewError and NewStringAtom.
  const KLUNamePair& error_names = klu_names::kErrorPairs[0];
  const KLUNamePair& atom_names = klu_names::kStringPairs[0];
  auto new_error = reinterpret_cast<decltype(KLUErrorProcs::NewError)>(
      lookup(klu_names::kError.interface_name, error_names.method, error_names.procedure));
  auto new_atom = reinterpret_cast<decltype(KLUStringProcs::NewStringAtom)>(
      lookup(klu_names::kString.interface_name, atom_names.method, atom_names.procedure));
  if (!new_error || !new_atom) return 0;
  // Stored before registering, because a registered procedure may be called at once.
  g_new_error.store(new_error);
  g_new_atom.store(new_atom);
  // Filled by position, so the order must match the fields of KLUUtilsDirProcs.
  const KLUUtilsDirProcs dir = {&GetTempDir, &GetCurrent, &NewDir,          &FileExists,
                                &Delete,     &Rename,     &GetFilePathSpec, &CreateUniqueFilename};
  auto* registrar = new meetrix::engines::Registrar;
  // If either step fails, whatever was registered is withdrawn and g_registrar stays null, so a
  // later start can try again.
  if (!registrar->Bind(lookup) || !registrar->Register<klu_names::kUtilsDir>(dir)) {
    registrar->UnregisterAll();
    delete registrar;
    return 0;
  }
  g_registrar = registrar;
  return 1;
}

// Returns 0 when nothing is running. Clearing the pointer is what allows another start.
MEETRIX_ENGINE_ENTRY int32_t KLUUtilsStop() {
  std::lock_guard lock(g_mutex);
  if (!g_registrar) return 0;
  g_registrar->UnregisterAll();
  delete g_registrar;
  g_registrar = nullptr;
  return 1;
}

}  // extern "C"
