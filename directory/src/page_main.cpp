// dirbind-page: the directory user page from a shell. Runs the page's own
// handlers over an in-memory dialog against the directory, with the
// caller's Kerberos credentials.
//   dirbind-page [--server HOST] show USER
//   dirbind-page [--server HOST] apply USER --enable --address A --home-server H
//   dirbind-page [--server HOST] apply USER --disable
// USER is a distinguished name, "DOMAIN\account" or an account of the
// server's own domain.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "meetrix/platform/directory.h"
#include "meetrix/platform/name_translate.h"
#include "user_page.h"

namespace {

namespace com = meetrix::platform::com;
namespace directory = meetrix::platform::directory;
using dirbind::BruADPage;
using dirbind::MemorySurface;

// Exit codes: 1 when a step failed, 2 for a bad command line, 3 when the page refused the values
// and nothing was applied.
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kRefused = 3;

int Usage(const char* why) {
  std::fprintf(stderr,
               "dirbind-page: %s\n"
               "usage: dirbind-page [--server HOST] show USER\n"
               "       dirbind-page [--server HOST] apply USER --enable --address A "
               "--home-server H\n"
               "       dirbind-page [--server HOST] apply USER --disable\n",
               why);
  return kUsage;
}

// The cast to unsigned suits %08x: a failing HRESULT is negative and prints as, for example,
// 0x80004005.
int Fail(const std::string& what, com::HRESULT hr) {
  std::fprintf(stderr, "dirbind-page: %s: 0x%08x %s\n", what.c_str(), static_cast<unsigned>(hr),
               directory::LastErrorText().c_str());
  return kFailed;
}

// The host of LDAPURI ("ldap://host[:port]"), the directory's default.
std::string DefaultServer() {
  const char* uri = std::getenv("LDAPURI");
  std::string text = uri ? uri : "";
  // Text without a scheme gives an empty host, so Run then asks for --server.
  const size_t scheme = text.find("://");
  if (scheme == std::string::npos) return {};
  text = text.substr(scheme + 3);
  // Cuts at the first slash or space, so of several URIs only the first host is used. A port
  // stays: host dc1 with port 389 gives dc1:389.
  const size_t end = text.find_first_of("/ ");
  return end == std::string::npos ? text : text.substr(0, end);
}

// Turns the three accepted spellings of a user into a distinguished name. Text with '=' is taken
// as one already and passed on without asking the server, so a wrong one shows up only when the
// page opens it.
com::HRESULT ResolveUser(const std::string& server, const std::string& user, std::string& dn) {
  if (user.find('=') != std::string::npos) {
    dn = user;
    return com::S_OK;
  }
  directory::NameTranslate names;
  com::HRESULT hr = names.Init(server, {});
  if (com::Failed(hr)) return hr;
  std::string account = user;
  if (account.find('\\') == std::string::npos) {
    // A bare account needs its domain: rootDSE gives the domain's distinguished name, and the
    // translator turns that into the NT4 form. Each step runs only if the one before succeeded,
    // and hr keeps the first failure.
    std::unique_ptr<directory::DirectoryObject> root;
    hr = directory::DirectoryObject::Bind(directory::MakePath(server, "rootDSE"), {}, root);
    std::string domain_dn, domain;
    if (!com::Failed(hr)) hr = root->GetOne("defaultNamingContext", domain_dn);
    if (!com::Failed(hr)) hr = names.Set(directory::NameFormat::DistinguishedName, domain_dn);
    if (!com::Failed(hr)) hr = names.Get(directory::NameFormat::Nt4, domain);
    if (com::Failed(hr)) return hr;
    account = domain + account;
  }
  hr = names.Set(directory::NameFormat::Nt4, account);
  if (com::Failed(hr)) return hr;
  return names.Get(directory::NameFormat::DistinguishedName, dn);
}

// State goes to standard output and messages to standard error, so a script can read one without
// the other.
void PrintState(const MemorySurface& surface) {
  const auto& combo = surface.control(dirbind::kHomeServerCombo);
  std::printf("enabled: %s\n", surface.IsChecked(dirbind::kEnableCheckBox) ? "yes" : "no");
  std::printf("address: %s\n", surface.GetText(dirbind::kAddressEdit).c_str());
  std::printf("home server: %s\n", surface.GetText(dirbind::kHomeServerCombo).c_str());
  std::printf("home servers:");
  for (const auto& entry : combo.list) std::printf(" %s", entry.c_str());
  std::printf("\n");
}

// Answers whether there was any message, which Run takes as failure after an apply.
bool PrintMessages(const MemorySurface& surface) {
  for (const auto& message : surface.messages()) {
    std::fprintf(stderr, "%s: %s\n", message.caption.c_str(), message.text.c_str());
  }
  return !surface.messages().empty();
}

// Checks the whole command line before contacting the server, then drives the page in the order a
// dialog would: initialise, fill, change, leave, apply.
int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string server = DefaultServer();
  std::string command, user, address, home_server;
  bool enable = false, disable = false, has_address = false, has_home = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves i past it, whatever it looks like: after --address, a
    // following --enable becomes the address. It answers false when no argument is left.
    auto value = [&](std::string& out, bool* seen) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      if (seen) *seen = true;
      return true;
    };
    if (a == "--server") {
      if (!value(server, nullptr)) return Usage("--server needs a host");
    } else if (a == "--enable") {
      enable = true;
    } else if (a == "--disable") {
      disable = true;
    } else if (a == "--address") {
      if (!value(address, &has_address)) return Usage("--address needs a value");
    } else if (a == "--home-server") {
      // Tested after the known options, so only unknown ones get here. Without this branch a
      // mistyped option would be taken as the command or the user.
      if (!value(home_server, &has_home)) return Usage("--home-server needs a value");
    } else if (a.rfind("--", 0) == 0) {
      return Usage(("unknown option " + a).c_str());
    } else if (command.empty()) {
      command = a;
    } else if (user.empty()) {
      user = a;
    } else {
      return Usage("too many arguments");
    }
  }
  if (command != "show" && command != "apply") return Usage("the command is show or apply");
  if (user.empty()) return Usage("no user given");
  if (server.empty()) return Usage("no server: give --server or set LDAPURI");
  if (command == "show" && (enable || disable || has_address || has_home)) {
    return Usage("show takes no changes");
  }
  // Equal flags mean neither or both were given; each case is refused.
  if (command == "apply" && enable == disable) return Usage("apply needs --enable or --disable");
  if (disable && (has_address || has_home)) return Usage("--disable takes no address");
  if (enable && !(has_address && has_home)) {
    return Usage("--enable needs --address and --home-server");
  }

  std::string dn;
  com::HRESULT hr = ResolveUser(server, user, dn);
  if (com::Failed(hr)) return Fail("cannot find " + user, hr);
  // Declared before releaser, so it still exists when the page's reference is given up.
  dirbind::PageSource source{directory::MakePath(server, dn), server, {}};
  BruADPage* page = new BruADPage;
  // Gives up the reference from new on every return and on an exception. The page is counted, so
  // it is released and not deleted.
  struct Releaser {
    BruADPage* page;
    ~Releaser() { page->Release(); }
  } releaser{page};
  hr = page->Initialize(&source);
  if (com::Failed(hr)) return Fail("cannot open " + dn, hr);

  MemorySurface surface;
  // Set before OnInitDialog, so commands raised while the dialog is being filled reach the page
  // too. The lambda holds a bare pointer; surface is declared after releaser and so is destroyed
  // before the page is released.
  surface.SetCommandSink(
      [page](unsigned code, int id) { page->OnCommand(dirbind::MakeCommand(id, code)); });
  page->OnInitDialog(&surface);
  if (command == "show") {
    PrintState(surface);
    return 0;
  }
  // A click flips the box, so it is sent only when the state differs; otherwise --enable would
  // switch off a user who is already enabled.
  if (surface.IsChecked(dirbind::kEnableCheckBox) != enable)
    surface.Click(dirbind::kEnableCheckBox);
  // Typed after the click, when the page has already handled the change of the check box.
  if (enable) {
    surface.Type(dirbind::kAddressEdit, address);
    surface.Type(dirbind::kHomeServerCombo, home_server);
  }
  // The page checks its values when it is about to lose focus; a result other than 0 is a refusal,
  // and kApply is then not sent.
  if (page->OnNotify(dirbind::kKillActive) != 0) {
    PrintMessages(surface);
    return kRefused;
  }
  page->OnNotify(dirbind::kApply);
  // The result of kApply is not looked at: a message on the surface is the sign that applying
  // failed.
  if (PrintMessages(surface)) return kFailed;
  // Shows the dialog after the apply; nothing is read again from the directory here.
  PrintState(surface);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int status = Run(argc, argv);
    // Output is buffered, so a full disk or closed pipe may show only at this flush. Without the
    // test the program could report success for output that was lost.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "dirbind-page: cannot write the output\n");
      return kFailed;
    }
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dirbind-page: %s\n", error.what());
    return kFailed;
  }
}
