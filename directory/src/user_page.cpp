/*
 * Runs a property sheet page that loads a user's address and home server from the directory, lets
 * them be edited and writes them back. Initialize binds the user object, AddPages gives the sheet
 * a counted reference, and OnInitDialog fills the controls. OnCommand marks edits as dirty,
 * CheckPage validates the controls and copies them into members, and ApplyPage writes those
 * members without reading the controls again. CheckPage therefore has to run before ApplyPage for
 * an edit to reach the directory. PageCallback ends the cycle by dropping the sheet's reference.
 */
#include "user_page.h"

#include <cstdio>

#include "meetrix/platform/text.h"
#include "xmpp_address.h"

namespace dirbind {

namespace com = meetrix::platform::com;
namespace directory = meetrix::platform::directory;
using com::E_INVALIDARG;
using com::Failed;
using com::S_OK;
using meetrix::platform::EqualsIgnoreAsciiCase;
using meetrix::platform::Utf8ToUtf16;

namespace {

// Both corners from screen to the page's client coordinates; the rectangle
// stays as it was when a conversion fails.
bool RectToClient(const PageSurface& surface, Rect& rect) {
  // Work on a copy, since the second corner can fail after the first has already been converted.
  Rect converted = rect;
  if (!surface.ScreenToClient(converted.left, converted.top)) return false;
  if (!surface.ScreenToClient(converted.right, converted.bottom)) return false;
  rect = converted;
  return true;
}

class BoundUser final : public PageDirectory {
 public:
  explicit BoundUser(std::unique_ptr<directory::DirectoryObject> object)
      : m_object(std::move(object)) {}

  HRESULT Read(const char* attribute, std::string& value) override {
    // Read into a local first, so a failed GetOne cannot disturb the caller's value.
    std::string read;
    const HRESULT hr = m_object->GetOne(attribute, read);
    if (!Failed(hr)) value = std::move(read);
    return hr;
  }

  // One modify carries both changes, so the directory takes both or none.
  HRESULT Write(const std::string& address, const std::string& home_server) override {
    // The address alone picks the branch: when it is empty, home_server is ignored and both
    // attributes are cleared. Put and PutEx stage the changes, and SetInfo sends them.
    if (!address.empty()) {
      m_object->Put(kAddressAttribute, {address});
      m_object->Put(kHomeServerAttribute, {home_server});
    } else {
      m_object->PutEx(directory::PutOperation::Clear, kAddressAttribute, {});
      m_object->PutEx(directory::PutOperation::Clear, kHomeServerAttribute, {});
    }
    return m_object->SetInfo();
  }

 private:
  std::unique_ptr<directory::DirectoryObject> m_object;
};

}  // namespace

HRESULT BruADPage::QueryInterface(const com::IID& iid, void** out) {
  if (!out) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == kPageInterfaceId) {
    // The caller receives a counted reference and has to release it.
    AddRef();
    *out = static_cast<IBruADPage*>(this);
    return S_OK;
  }
  *out = nullptr;
  return com::E_NOINTERFACE;
}

HRESULT BruADPage::Initialize(const PageSource* source) {
  if (!source || source->object_path.empty()) return E_INVALIDARG;
  std::unique_ptr<directory::DirectoryObject> object;
  const HRESULT hr =
      directory::DirectoryObject::Bind(source->object_path, source->credentials, object);
  if (Failed(hr)) return hr;
  // Attach runs after a successful bind, so a failed Initialize leaves an earlier directory and
  // notifier in place. The notifier is kept as a plain pointer and must stay valid until the page
  // is released.
  Attach(std::make_unique<BoundUser>(std::move(object)), source->server_name, source->notify);
  return S_OK;
}

HRESULT BruADPage::AddPages(AddPageCallback add, void* argument,
                            std::unique_ptr<PageDescription>& description) {
  description.reset();
  auto page = std::make_unique<PageDescription>();
  page->page = this;
  // The callback sees the heap address of the description, which stays the same when ownership
  // moves to the caller below. If the sheet refuses, the description is freed here and no
  // reference has been taken.
  if (!add || !add(page.get(), argument)) return com::E_FAIL;
  AddRef();
  description = std::move(page);
  return S_OK;
}

unsigned BruADPage::PageCallback(PageCallbackMessage message, PageDescription* description) {
  if (message == PageCallbackMessage::Create) return 1;
  if (message != PageCallbackMessage::Release || !description || !description->page) return 0;
  BruADPage* page = description->page;
  // Clearing the pointer makes a second Release message for this description return early, without
  // another notification or reference drop.
  description->page = nullptr;
  if (page->m_notify && page->m_notify->post) {
    page->m_notify->post(page->m_notify->context, kNotifyExit, 0, 0);
  }
  page->m_notify = nullptr;
  // This may destroy the page, so it comes after the last use of its members.
  page->Release();
  return 0;
}

void BruADPage::Attach(std::unique_ptr<PageDirectory> directory, std::string server_name,
                       const DirbindProgressSink* notify) {
  m_directory = std::move(directory);
  m_server_name = std::move(server_name);
  m_notify = notify;
}

std::intptr_t BruADPage::OnInitDialog(PageSurface* surface) {
  m_surface = surface;
  if (!m_surface) return 0;
  PageSurface& page = *m_surface;

  // These starting rectangles are the baseline for OnSize, so they are taken before any resize is
  // handled.
  m_initial_page = page.PageRect();
  Rect* initial[] = {&m_initial_group, &m_initial_edit, &m_initial_combo};
  const int ids[] = {kGroupBox, kAddressEdit, kHomeServerCombo};
  for (int i = 0; i < 3; ++i) {
    *initial[i] = page.ControlRect(ids[i]);
    RectToClient(page, *initial[i]);
  }

  int position = page.AddString(kHomeServerCombo, m_server_name);
  if (m_directory) {
    // A failed read leaves the member as it was; on a new page that is empty, which leads to the
    // unchecked state below.
    m_directory->Read(kAddressAttribute, m_address);
    m_directory->Read(kHomeServerAttribute, m_home_server);
  }

  // Both values are needed for the user to count as enabled; one without the other shows an empty,
  // unchecked page.
  if (!m_address.empty() && !m_home_server.empty()) {
    page.SetChecked(kEnableCheckBox, true);
    page.SetText(kAddressEdit, m_address);
    // The console's server is already in the list, so the user's server is added only when it
    // differs beyond ASCII case. Either way position ends up at the user's entry.
    if (!EqualsIgnoreAsciiCase(m_home_server, m_server_name)) {
      position = page.AddString(kHomeServerCombo, m_home_server);
    }
    page.SetCurSel(kHomeServerCombo, position);
    page.SetFocus(kHomeServerCombo);
    page.SetEditSel(kHomeServerCombo, -1, 0);
  } else {
    page.SetText(kAddressEdit, "");
    page.SetText(kHomeServerCombo, "");
    page.SetChecked(kEnableCheckBox, false);
  }

  // The check box's handler sets the fields' enabled state.
  OnCommand(MakeCommand(kEnableCheckBox, kClicked));
  // Filling the controls and the simulated click above mark the page dirty. Undo that, or
  // ApplyPage would write to the directory although the user changed nothing.
  if (m_dirty) {
    page.SheetUnchanged();
    m_dirty = false;
  }
  return 1;
}

std::intptr_t BruADPage::OnCommand(std::uint32_t wparam) {
  const unsigned code = wparam >> 16;
  const int id = static_cast<int>(wparam & 0xFFFF);
  bool changed = false;
  // Edit and selection changes count whichever control sent them; a click counts for the check box
  // alone.
  if (code == kComboEditChange || code == kComboSelectionChange || code == kEditChange) {
    changed = true;
  } else if (code == kClicked && id == kEnableCheckBox && m_surface) {
    const bool enabled = m_surface->IsChecked(kEnableCheckBox);
    m_surface->Enable(kAddressEdit, enabled);
    m_surface->Enable(kHomeServerCombo, enabled);
    changed = true;
  }
  // The sheet is told once per dirty period; further edits stay quiet until m_dirty is reset.
  if (changed && !m_dirty && m_surface) {
    m_surface->SheetChanged();
    m_dirty = true;
  }
  return 0;
}

std::intptr_t BruADPage::OnSize(int, int width, int height) {
  if (!m_surface || !m_surface->IsWindow()) return 0;
  // Sizes are measured against the starting layout, not the current one, so repeated resizes do
  // not add up. A page that starts 300 wide and grows to 340 gives dw = 40; back at 300, dw is 0
  // and the fields regain their first width.
  const int dw = width - m_initial_page.Width();
  const int dh = height - m_initial_page.Height();
  Rect group = m_initial_group;
  group.right += dw;
  group.bottom += dh + 1;
  m_surface->MoveControl(kGroupBox, group);
  for (const auto& [id, initial] :
       {std::pair{kAddressEdit, m_initial_edit}, std::pair{kHomeServerCombo, m_initial_combo}}) {
    Rect rect = initial;
    rect.right += dw;
    m_surface->MoveControl(id, rect);
  }
  return 0;
}

std::intptr_t BruADPage::OnNotify(int code) {
  // A nonzero answer from CheckPage keeps the user on the page; zero lets the sheet go on.
  if (code == kKillActive) return CheckPage();
  if (code == kApply) return ApplyPage();
  return 0;
}

std::intptr_t BruADPage::CheckPage() {
  if (!m_surface) return 0;
  PageSurface& page = *m_surface;
  if (!page.IsChecked(kEnableCheckBox)) {
    // Empty members make the next ApplyPage clear both attributes, which is how unchecking the box
    // disables the user.
    m_address.clear();
    m_home_server.clear();
    return 0;
  }
  const std::string address = page.GetText(kAddressEdit);
  const std::string home_server = page.GetText(kHomeServerCombo);
  auto refuse = [&](const char* message, int focus) -> std::intptr_t {
    page.ShowMessage(message, kErrorCaption, MessageKind::OwnedExclamation);
    page.SetFocus(focus);
    return 1;
  };
  if (address.empty()) return refuse(kAddressMessage, kAddressEdit);
  if (home_server.empty()) return refuse(kHomeServerMessage, kHomeServerCombo);
  if (!XmppAddress(Utf8ToUtf16(address)).IsValid(false)) {
    return refuse(kAddressMessage, kAddressEdit);
  }
  if (!XmppAddress(Utf8ToUtf16(home_server)).IsDomainValid()) {
    return refuse(kHomeServerMessage, kHomeServerCombo);
  }
  // Stored after the last check, so a refusal keeps the previously accepted pair. The text is kept
  // as typed, not in the lower-cased form used for checking.
  m_address = address;
  m_home_server = home_server;
  if (page.FindStringExact(kHomeServerCombo, home_server) < 0) {
    page.AddString(kHomeServerCombo, home_server);
  }
  return 0;
}

std::intptr_t BruADPage::ApplyPage() {
  if (!m_dirty) return 0;
  // A page without a directory takes the same error path as a failed write.
  const HRESULT hr =
      m_directory ? m_directory->Write(m_address, m_home_server) : com::E_NOINTERFACE;
  if (Failed(hr) && m_surface) {
    char code[32];
    // The cast prints the code as unsigned hex, for example 0x80004002 for E_NOINTERFACE. With
    // eight digits the text needs 23 bytes including the terminator, so 32 is enough.
    std::snprintf(code, sizeof code, "Error code: 0x%x", static_cast<unsigned>(hr));
    m_surface->ShowMessage(std::string(kUpdateFailedMessage) + code, kErrorCaption,
                           MessageKind::PlainOk);
  }
  if (m_surface) m_surface->SheetUnchanged();
  m_dirty = false;
  return 0;
}

}  // namespace dirbind
