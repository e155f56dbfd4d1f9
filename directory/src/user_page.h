#pragma once
// The "Quorvale" tab of a directory user's property sheet: enables IM for
// the user and edits the user's XMPP address and home server, written to
// "xmppUserAddress" and "xmppUserHomeServer" when the sheet applies. The
// page runs over a PageSurface, so the same handlers serve the console and
// the command-line front end.

#include <cstdint>
#include <memory>
#include <string>

#include "counted.h"
#include "dirbind/dirbind.h"
#include "identifiers.h"
#include "meetrix/platform/directory.h"
#include "page_surface.h"

namespace dirbind {

using meetrix::platform::com::HRESULT;

inline constexpr char kAddressMessage[] = "Please enter a valid IM address.";
inline constexpr char kHomeServerMessage[] = "Please enter or select a valid home server.";
inline constexpr char kUpdateFailedMessage[] =
    "There was an error updating the XMPP settings for the user.\n";
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kAddressAttribute[] = "xmppUserAddress";
inline constexpr char kHomeServerAttribute[] = "xmppUserHomeServer";

// Sheet notifications the page answers.
inline constexpr int kKillActive = -201;
inline constexpr int kApply = -202;

// What the console hands the page: the user object's path and the server
// the console works with (its display-specifier options).
struct PageSource {
  std::string object_path;  // "LDAP://server/dn"
  std::string server_name;
  meetrix::platform::directory::Credentials credentials;
  // The console's notification object for this page: told when the page
  // goes (message kNotifyExit); null when nobody listens.
  const DirbindProgressSink* notify = nullptr;
};

// The user object as the page reads and writes it.
class PageDirectory {
 public:
  virtual ~PageDirectory() = default;
  // One single-valued attribute; a failure leaves `value` alone.
  virtual HRESULT Read(const char* attribute, std::string& value) = 0;
  // Writes both attributes, or clears both when `address` is empty, and
  // commits; each step only after the previous one succeeded.
  virtual HRESULT Write(const std::string& address, const std::string& home_server) = 0;
};

class BruADPage;

// The page as the sheet holds it until it releases it.
struct PageDescription {
  BruADPage* page = nullptr;
};

// The sheet's add-page callback: true when it takes the page.
using AddPageCallback = bool (*)(PageDescription* page, void* argument);

// Messages of the page callback and what the page tells its notifier.
enum class PageCallbackMessage { Create, Release, Other };
inline constexpr std::uint32_t kNotifyExit = 2131;

class IBruADPage : public meetrix::platform::com::IUnknown {
 protected:
  ~IBruADPage() = default;
};

class BruADPage final : public Counted<IBruADPage> {
 public:
  HRESULT QueryInterface(const meetrix::platform::com::IID& iid, void** out) override;

  HRESULT Initialize(const PageSource* source);
  // The user object and console server without a directory bind.
  void Attach(std::unique_ptr<PageDirectory> directory, std::string server_name,
              const DirbindProgressSink* notify = nullptr);
  HRESULT ReplacePage() { return meetrix::platform::com::E_NOTIMPL; }
  // Hands the sheet one page; the page holds a reference until the sheet
  // releases it through PageCallback. `description` receives the page.
  HRESULT AddPages(AddPageCallback add, void* argument,
                   std::unique_ptr<PageDescription>& description);
  // 1 for Create; on Release tells the notifier once and drops the page's
  // reference; 0 otherwise.
  static unsigned PageCallback(PageCallbackMessage message, PageDescription* description);

  // Dialog handlers; each answers what the dialog procedure returns.
  std::intptr_t OnInitDialog(PageSurface* surface);
  std::intptr_t OnCommand(std::uint32_t wparam);
  std::intptr_t OnSize(int type, int width, int height);
  std::intptr_t OnNotify(int code);
  std::intptr_t CheckPage();
  std::intptr_t ApplyPage();
  void OnDestroy() { m_surface = nullptr; }

  const std::string& address() const { return m_address; }
  const std::string& home_server() const { return m_home_server; }
  const std::string& server_name() const { return m_server_name; }
  bool dirty() const { return m_dirty; }

 private:
  PageSurface* m_surface = nullptr;
  std::unique_ptr<PageDirectory> m_directory;
  const DirbindProgressSink* m_notify = nullptr;
  std::string m_server_name;
  std::string m_address;
  std::string m_home_server;
  bool m_dirty = false;
  Rect m_initial_page;
  Rect m_initial_group;
  Rect m_initial_edit;
  Rect m_initial_combo;
};

// Command words carry the control id low and the notification high.
constexpr std::uint32_t MakeCommand(int id, unsigned code) {
  return (static_cast<std::uint32_t>(code) << 16) | (static_cast<std::uint32_t>(id) & 0xFFFF);
}

}  // namespace dirbind
