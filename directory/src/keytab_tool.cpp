// The keytab step of the single sign-on set-up: runs the keytab tool beside
// the library, reads the keytab it wrote, and turns it into keytab text.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "keytab_crypto.h"
#include "meetrix/platform/text.h"
#include "settings.h"
#include "sso.h"

extern char** environ;

namespace dirbind {

namespace {

// 1,048,576 bytes; a keytab of exactly this size is still accepted.
constexpr off_t kMaxKeytabSize = 1 << 20;

// Stores the text through SetErrorText and hands the code back, so a step can report both in one
// return statement.
std::int32_t Fail(std::int32_t code, std::string text) {
  SetErrorText(std::move(text));
  return code;
}

// A folder only this user can enter, removed with everything in it when
// this ends, on every path.
class PrivateFolder {
 public:
  // mkdtemp replaces the six X characters in place and creates the folder with mode 0700. On
  // failure m_path stays empty, which the caller tests and the destructor takes as nothing to
  // remove.
  PrivateFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dirbind-keytab-XXXXXX";
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() {
    if (m_path.empty()) return;
    // Only this process and its tool ever wrote here; nothing below is a folder.
    const std::string keytab = m_path + "/" + kKeytabFileName;
    // rmdir removes only an empty folder, so the keytab goes first. If the tool wrote none, unlink
    // fails and that is ignored.
    unlink(keytab.c_str());
    rmdir(m_path.c_str());
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// Closes its descriptor at the end of the scope; -1 means there is nothing to close. Copying is
// forbidden because two owners would close the same number twice.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// Runs the tool with `argv`, the password on its standard input, and waits
// at most the tool's time; answers 0 or the step's error code.
std::int32_t RunTool(const std::vector<std::string>& argv, const std::string& password) {
  int pair[2];
  // A socket pair rather than a pipe, since send needs a socket for MSG_NOSIGNAL. Close-on-exec
  // keeps our end out of the tool: if it held that end too, it would never see the end of its
  // input. The copy dup2 makes on standard input does not carry the flag.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return Fail(kErrorFunctionFailed,
                std::string("cannot make the tool's input: ") + std::strerror(errno));
  }
  Descriptor ours, theirs;
  ours.fd = pair[0];
  theirs.fd = pair[1];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.fd, STDIN_FILENO);
  std::vector<char*> args;
  // These pointers borrow from argv, which must stay unchanged until posix_spawn returns.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so the message uses spawned and not errno.
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return Fail(kErrorFileNotFound,
                "cannot start the keytab tool " + argv[0] + ": " + std::strerror(spawned));
  }
  // The tool has its own copy by now. With ours closed, a send to a tool that has ended fails, and
  // -1 stops the destructor from closing the number again.
  close(theirs.fd);
  theirs.fd = -1;

  // A tool that ends without reading its input must not end us with it.
  std::string line = password + "\n";
  size_t sent = 0;
  // send may take only part of the line, hence the offset. Leaving the loop early is no error in
  // itself: the tool's exit status decides below.
  while (sent < line.size()) {
    const ssize_t n = send(ours.fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  Wipe(line.data(), line.size());
  // Marks the end of input, so a tool that reads to end of file does not wait for more.
  shutdown(ours.fd, SHUT_WR);

  // The time starts once the password has been handed over. steady_clock ignores changes to the
  // system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kKeytabToolSeconds);
  int status = 0;
  for (;;) {
    // WNOHANG answers 0 while the tool is running, which leads on to the deadline test and a 20 ms
    // sleep.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      return Fail(kErrorFunctionFailed,
                  "lost the keytab tool: " + std::string(std::strerror(errno)));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // The killed process still has to be collected, or it would stay as a zombie; the wait is
      // repeated when a signal interrupts it.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return Fail(kErrorTimeout, "the keytab tool did not finish within " +
                                     std::to_string(kKeytabToolSeconds) + " s and was stopped");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Fail(kErrorFunctionFailed,
                "the keytab tool failed (" +
                    (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                       : "signal " + std::to_string(WTERMSIG(status))) +
                    ")");
  }
  return 0;
}

// Opens first and then examines the open descriptor, so the checks and the read concern the same
// file. O_NOFOLLOW refuses a symbolic link in the last part of the path. out is assigned only
// after a complete read.
std::int32_t ReadKeytab(const std::string& path, Bytes& out) {
  Descriptor file;
  file.fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (file.fd < 0) {
    return Fail(kErrorFileNotFound, "the keytab tool wrote no keytab (" + path + ")");
  }
  struct stat info {};
  if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return Fail(kErrorInvalidData, "the keytab is not a regular file");
  }
  if (info.st_size == 0) return Fail(kErrorInvalidData, "the keytab tool wrote an empty keytab");
  if (info.st_size > kMaxKeytabSize) return Fail(kErrorInvalidData, "the keytab is too large");
  Bytes bytes(static_cast<size_t>(info.st_size));
  size_t done = 0;
  // read may deliver less than asked. A file that became shorter since fstat gives 0, ends the
  // loop and fails the count below.
  while (done < bytes.size()) {
    const ssize_t n = read(file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done != bytes.size()) {
    // Even part of a keytab can hold key material, so it is not left in freed memory.
    Wipe(bytes.data(), bytes.size());
    return Fail(kErrorInvalidData, "the keytab could not be read whole");
  }
  out = std::move(bytes);
  return 0;
}

}  // namespace

// The first failing step returns its code with a text set by Fail, and keytabText is filled only
// after the last step. Null settings are the exception: the code comes back without a new text.
std::int32_t MakeEncryptedKeytab(SsoSettings* settings, const std::string& module_folder) {
  if (!settings) return kErrorInvalidParameter;
  // A failed step leaves no keytab text, never a stale one.
  if (settings->keytabText) SetField(settings->keytabText, "");

  SsoDeploymentSettings deployment;
  std::string error;
  if (const std::uint32_t code = ReadSettings(deployment, error)) {
    return Fail(static_cast<std::int32_t>(code), error);
  }
  if (!deployment.keytab_passphrase) {
    return Fail(kErrorBadConfiguration,
                "no keytab_passphrase in " + SettingsPath() + ": the keytab cannot be encrypted");
  }
  std::u16string passphrase = meetrix::platform::Utf8ToUtf16(*deployment.keytab_passphrase);
  Wipe(deployment.keytab_passphrase->data(), deployment.keytab_passphrase->size());
  // Holds a reference, so it wipes the passphrase's own buffer on every return below. It is
  // declared after passphrase and therefore destroyed while that string still exists.
  struct WipeOnExit {
    std::u16string& text;
    ~WipeOnExit() { Wipe(text.data(), text.size() * sizeof(char16_t)); }
  } wipe_passphrase{passphrase};

  const std::string tool = module_folder + "/" + kKeytabToolName;
  if (module_folder.empty() || access(tool.c_str(), X_OK) != 0) {
    return Fail(kErrorFileNotFound, "the keytab tool " + tool + " is missing");
  }
  // Lives until the function returns: the keytab can be read below and is gone afterwards,
  // whichever return is taken.
  PrivateFolder folder;
  if (folder.path().empty()) {
    return Fail(kErrorFunctionFailed,
                std::string("cannot make a private folder: ") + std::strerror(errno));
  }
  const std::string keytab_path = folder.path() + "/" + kKeytabFileName;
  const std::string account = FieldText(settings->accountName);
  const std::string domain = FieldText(settings->domainName);
  // With account svc, host im and domain corp.test, the part before the realm is svc/im.corp.test.
  const std::string principal =
      account + "/" + FieldText(settings->serviceHost) + "." + domain + "@" + RealmOf(domain);
  // The asterisk stands where the password would. The password itself goes through RunTool's
  // standard input, because other processes can read a command line.
  std::vector<std::string> argv = {tool,    "-princ", principal, "-mapuser", account + "@" + domain,
                                   "-pass", "*",      "-out",    keytab_path};
  const std::string controller = FieldText(settings->domainController);
  if (!controller.empty()) {
    argv.push_back("-target");
    argv.push_back(controller);
  }
  std::int32_t result = RunTool(argv, FieldText(settings->accountPassword));
  if (result) return result;

  Bytes keytab;
  result = ReadKeytab(keytab_path, keytab);
  if (result) return result;
  Bytes cipher;
  std::string text;
  const bool encrypted = EncryptBase(passphrase, keytab.data(), keytab.size(), cipher);
  // The plain keytab is wiped before the result is tested, so both outcomes are covered.
  Wipe(keytab.data(), keytab.size());
  if (!encrypted) return Fail(kErrorEncryptionFailed, "the keytab could not be encrypted");
  const bool encoded = Base64EncodeBuffer(cipher.data(), cipher.size(), text);
  if (!encoded || text.empty()) {
    return Fail(kErrorEncryptionFailed, "the encrypted keytab could not be encoded");
  }
  SetField(settings->keytabText, text);
  return 0;
}

}  // namespace dirbind
