// The user page's handlers over an in-memory dialog and a recorded user
// object: what it shows on opening, what it refuses, what it writes.

#include "user_page.h"

#include <gtest/gtest.h>

#include <optional>

namespace dirbind {
namespace {

namespace com = meetrix::platform::com;

// The defaulted comparison matches both fields exactly and with case, which lets a test compare a
// whole log of writes against an expected vector in one step.
struct StoredPair {
  std::string address;
  std::string home_server;
  bool operator==(const StoredPair&) const = default;
};

// What the user holds is fixed at construction: Write logs the pair but leaves m_address and
// m_home alone, so a Read after a Write still gives the original values. The log belongs to the
// caller and must outlive this object, because only a raw pointer to it is kept.
class RecordedUser final : public PageDirectory {
 public:
  RecordedUser(std::optional<std::string> address, std::optional<std::string> home,
               std::vector<StoredPair>* writes, HRESULT write_result)
      : m_address(std::move(address)),
        m_home(std::move(home)),
        m_writes(writes),
        m_write_result(write_result) {}

  // Every attribute name other than kAddressAttribute is answered with the home server. An unset
  // optional returns a failure code and leaves value untouched, while an optional holding ""
  // counts as stored and succeeds.
  HRESULT Read(const char* attribute, std::string& value) override {
    const auto& stored = std::string(attribute) == kAddressAttribute ? m_address : m_home;
    if (!stored) return com::MakeHresult(0x8000500D);
    value = *stored;
    return com::S_OK;
  }
  HRESULT Write(const std::string& address, const std::string& home_server) override {
    // Logged before the result is returned, so a write that is set up to fail still appears in the
    // log.
    m_writes->push_back({address, home_server});
    return m_write_result;
  }

 private:
  std::optional<std::string> m_address;
  std::optional<std::string> m_home;
  std::vector<StoredPair>* m_writes;
  HRESULT m_write_result;
};

// A page opened on a user, as the console does it.
struct OpenPage {
  // Reference counted: the destructor gives this reference back with Release, so the page must not
  // be deleted directly.
  BruADPage* page = new BruADPage;
  MemorySurface surface;
  // The recorded user keeps the address of this vector and the command sink keeps this, so an
  // OpenPage has to stay where it was built and must not be copied or moved.
  std::vector<StoredPair> writes;

  // The order matters: the user is attached first, then the surface's commands are routed to the
  // page, and only then is the dialog initialised, when the page reads the user and fills the
  // controls.
  OpenPage(std::optional<std::string> address, std::optional<std::string> home,
           std::string server = "dc1.test.lan", HRESULT write_result = com::S_OK) {
    page->Attach(
        std::make_unique<RecordedUser>(std::move(address), std::move(home), &writes, write_result),
        std::move(server));
    // The sink receives the code before the id, while MakeCommand takes the id first. With the
    // sink already in place, a command raised during initialisation would reach the page as well.
    surface.SetCommandSink(
        [this](unsigned code, int id) { page->OnCommand(MakeCommand(id, code)); });
    // A constructor cannot use the ASSERT macros, since they return from the function, so a
    // failure here is recorded and the test carries on.
    EXPECT_EQ(page->OnInitDialog(&surface), 1);
  }
  // This body runs before the members are destroyed, so the surface and the write log still exist
  // while the page lets go.
  ~OpenPage() { page->Release(); }

  // Leaving the tab, then applying, as the sheet's OK button does.
  std::intptr_t Ok() {
    // Zero lets the sheet leave the tab. Any other value keeps the user on it, and then apply is
    // never sent. The result of apply itself is not passed on, so a failed write cannot show up in
    // the return value.
    const std::intptr_t stay = page->OnNotify(kKillActive);
    if (stay == 0) page->OnNotify(kApply);
    return stay;
  }
};

// The box is checked only when both attributes are present; with just one, the fields stay blank
// and the list holds only the console's server. In the last row "DC1.Test.LAN" matches the listed
// "dc1.test.lan", so no second entry appears and the combo shows the list's spelling.
TEST(UserPageTest, OpeningShowsWhatTheUserHolds) {
  const struct {
    const char* name;
    std::optional<std::string> address, home;
    bool checked;
    std::string address_text, combo_text;
    std::vector<std::string> list;
  } cases[] = {
      {"both set",
       "alice@test.lan",
       "chat.test.lan",
       true,
       "alice@test.lan",
       "chat.test.lan",
       {"chat.test.lan", "dc1.test.lan"}},
      {"only the address", "alice@test.lan", std::nullopt, false, "", "", {"dc1.test.lan"}},
      {"only the home server", std::nullopt, "chat.test.lan", false, "", "", {"dc1.test.lan"}},
      {"neither", std::nullopt, std::nullopt, false, "", "", {"dc1.test.lan"}},
      {"home server is the console's server in other letters",
       "alice@test.lan",
       "DC1.Test.LAN",
       true,
       "alice@test.lan",
       "dc1.test.lan",
       {"dc1.test.lan"}},
  };
  for (const auto& c : cases) {
    OpenPage open(c.address, c.home);
    const MemorySurface& s = open.surface;
    EXPECT_EQ(s.IsChecked(kEnableCheckBox), c.checked) << c.name;
    EXPECT_EQ(s.GetText(kAddressEdit), c.address_text) << c.name;
    EXPECT_EQ(s.GetText(kHomeServerCombo), c.combo_text) << c.name;
    EXPECT_EQ(s.control(kHomeServerCombo).list, c.list) << c.name;
    EXPECT_EQ(s.control(kAddressEdit).enabled, c.checked) << c.name;
    EXPECT_EQ(s.control(kHomeServerCombo).enabled, c.checked) << c.name;
    // Focus and edit selection are pinned only for a checked box; for the other rows the test
    // makes no demand on them.
    if (c.checked) {
      EXPECT_EQ(s.focus(), kHomeServerCombo) << c.name;
      EXPECT_EQ(s.control(kHomeServerCombo).edit_selection_start, -1) << c.name;
    }
    // Opening marks nothing changed, and closing untouched writes nothing.
    EXPECT_FALSE(open.page->dirty()) << c.name;
    EXPECT_FALSE(s.sheet_changed()) << c.name;
    // This also covers users holding a single attribute: as long as nothing was changed, the lone
    // value is not cleared.
    EXPECT_EQ(open.Ok(), 0) << c.name;
    EXPECT_TRUE(open.writes.empty()) << c.name;
    EXPECT_TRUE(s.messages().empty()) << c.name;
  }
}

// Each row must give exactly one message and put the focus on the field at fault. The row with
// both fields empty reports only the address, which shows that the address is checked before the
// home server.
TEST(UserPageTest, CheckingRefusesMissingOrInvalidInputAndWritesNothing) {
  const struct {
    const char* address;
    const char* home;
    const char* message;
    int focus;
  } cases[] = {
      {"", "chat.test.lan", kAddressMessage, kAddressEdit},
      {"alice@test.lan", "", kHomeServerMessage, kHomeServerCombo},
      {"", "", kAddressMessage, kAddressEdit},
      {"alice@@test.lan", "chat.test.lan", kAddressMessage, kAddressEdit},
      {"alice@", "chat.test.lan", kAddressMessage, kAddressEdit},
      {"alice@test.lan", "chat server", kHomeServerMessage, kHomeServerCombo},
      {"alice@test.lan", "user@", kHomeServerMessage, kHomeServerCombo},
  };
  for (const auto& c : cases) {
    OpenPage open(std::nullopt, std::nullopt);
    open.surface.Click(kEnableCheckBox);
    open.surface.Type(kAddressEdit, c.address);
    open.surface.Type(kHomeServerCombo, c.home);
    EXPECT_EQ(open.Ok(), 1) << c.address << " " << c.home;
    // Fatal, because the lines below index the first message; a failure here ends the whole test,
    // not just this row.
    ASSERT_EQ(open.surface.messages().size(), 1u) << c.address << " " << c.home;
    EXPECT_EQ(open.surface.messages()[0].text, c.message);
    EXPECT_EQ(open.surface.messages()[0].caption, "Error");
    EXPECT_EQ(open.surface.messages()[0].kind, MessageKind::OwnedExclamation);
    EXPECT_EQ(open.surface.focus(), c.focus) << c.address << " " << c.home;
    EXPECT_TRUE(open.writes.empty());
    // The page stays dirty after a refusal, so the corrected input can still be applied later.
    EXPECT_TRUE(open.page->dirty());
  }
}

// Validation must not rewrite the input: the pair written equals the typed text, capitals and
// resource included. A new home server goes to the front of the list, ahead of "dc1.test.lan".
TEST(UserPageTest, ValidInputIsStoredAsTyped) {
  const struct {
    const char* address;
    const char* home;
    std::vector<std::string> list_after;
  } cases[] = {
      // Capitals and the resource part stay.
      {"Alice@HostA/Desk", "chat.test.lan", {"chat.test.lan", "dc1.test.lan"}},
      // A home server with an "@" is checked after it and stored whole.
      {"bob@test.lan", "admin@Chat.Test.LAN/res", {"admin@Chat.Test.LAN/res", "dc1.test.lan"}},
      // The list's own search ignores case: no second entry.
      {"bob@test.lan", "DC1.TEST.LAN", {"dc1.test.lan"}},
  };
  for (const auto& c : cases) {
    OpenPage open(std::nullopt, std::nullopt);
    open.surface.Click(kEnableCheckBox);
    open.surface.Type(kAddressEdit, c.address);
    open.surface.Type(kHomeServerCombo, c.home);
    EXPECT_EQ(open.Ok(), 0) << c.address;
    EXPECT_TRUE(open.surface.messages().empty()) << c.address;
    EXPECT_EQ(open.writes, (std::vector<StoredPair>{{c.address, c.home}})) << c.address;
    EXPECT_EQ(open.surface.control(kHomeServerCombo).list, c.list_after) << c.address;
    EXPECT_FALSE(open.page->dirty());
    EXPECT_FALSE(open.surface.sheet_changed());
  }
}

TEST(UserPageTest, ClearingTheBoxDisablesTheFieldsAndClearsBothAttributes) {
  OpenPage open("alice@test.lan", "chat.test.lan");
  // Resets the surface's record after opening, so the count of changed notices below covers only
  // the click.
  open.surface.ClearLog();
  open.surface.Click(kEnableCheckBox);
  EXPECT_FALSE(open.surface.control(kAddressEdit).enabled);
  EXPECT_FALSE(open.surface.control(kHomeServerCombo).enabled);
  EXPECT_TRUE(open.page->dirty());
  EXPECT_EQ(open.surface.changed_notices(), 1);
  EXPECT_EQ(open.Ok(), 0);
  // An unchecked box is stored as two empty strings in a single write, not as a skipped write.
  EXPECT_EQ(open.writes, (std::vector<StoredPair>{{"", ""}}));

  // A user holding one attribute: any change, then applying, clears both.
  OpenPage half("alice@test.lan", std::nullopt);
  half.surface.ClearLog();
  // The box starts unchecked because only one attribute is held. Two clicks return it to that
  // state, yet the page stays dirty, so applying writes the empty pair and the lone address is
  // lost.
  half.surface.Click(kEnableCheckBox);
  half.surface.Click(kEnableCheckBox);
  EXPECT_EQ(half.surface.changed_notices(), 1);  // told once while dirty
  EXPECT_EQ(half.Ok(), 0);
  EXPECT_EQ(half.writes, (std::vector<StoredPair>{{"", ""}}));
}

TEST(UserPageTest, AFailedWriteIsShownAndThePageMarkedUnchangedAnyway) {
  OpenPage open(std::nullopt, std::nullopt, "dc1.test.lan", com::MakeHresult(0x80072098));
  open.surface.Click(kEnableCheckBox);
  open.surface.Type(kAddressEdit, "alice@test.lan");
  // Entry 0 is the console's server, the only one in the list for a user without a home server,
  // hence "dc1.test.lan" in the expected write.
  open.surface.Pick(kHomeServerCombo, 0);
  // Leaving the tab was allowed because the input is valid; the write fails afterwards, during
  // apply, and is reported only by the message box.
  EXPECT_EQ(open.Ok(), 0);
  ASSERT_EQ(open.surface.messages().size(), 1u);
  EXPECT_EQ(open.surface.messages()[0].text,
            "There was an error updating the XMPP settings for the user.\n"
            "Error code: 0x80072098");
  EXPECT_EQ(open.surface.messages()[0].kind, MessageKind::PlainOk);
  EXPECT_EQ(open.writes, (std::vector<StoredPair>{{"alice@test.lan", "dc1.test.lan"}}));
  EXPECT_FALSE(open.page->dirty());
  EXPECT_FALSE(open.surface.sheet_changed());
  // Applying again without a change writes nothing.
  open.page->OnNotify(kApply);
  EXPECT_EQ(open.writes.size(), 1u);
}

TEST(UserPageTest, ResizingWidensTheFieldsAndOnlyTheGroupGrowsInHeight) {
  OpenPage open(std::nullopt, std::nullopt);
  // The rectangles are copied before the resize, so the expectations below are offsets from the
  // old layout.
  const Rect page = open.surface.PageRect();
  const Rect group = open.surface.control(kGroupBox).rect;
  const Rect edit = open.surface.control(kAddressEdit).rect;
  const Rect combo = open.surface.control(kHomeServerCombo).rect;
  open.surface.ResizePage(page.Width() + 30, page.Height() + 20);
  EXPECT_EQ(open.page->OnSize(0, page.Width() + 30, page.Height() + 20), 0);
  // For a page 30 wider and 20 taller, the right edge moves by 30 and the bottom by 21; left and
  // top stay where they were.
  EXPECT_EQ(open.surface.control(kGroupBox).rect,
            (Rect{group.left, group.top, group.right + 30, group.bottom + 21}));
  EXPECT_EQ(open.surface.control(kAddressEdit).rect,
            (Rect{edit.left, edit.top, edit.right + 30, edit.bottom}));
  EXPECT_EQ(open.surface.control(kHomeServerCombo).rect,
            (Rect{combo.left, combo.top, combo.right + 30, combo.bottom}));
}

TEST(UserPageTest, CommandsThatChangeNothingLeaveThePageClean) {
  OpenPage open(std::nullopt, std::nullopt);
  open.page->OnCommand(MakeCommand(kAddressEdit, 0x100));  // focus
  open.page->OnCommand(MakeCommand(kHomeServerCombo, kClicked));
  EXPECT_FALSE(open.page->dirty());
  // The same control as the line before, but a selection change counts as an edit where a plain
  // click code does not.
  open.page->OnCommand(MakeCommand(kHomeServerCombo, kComboSelectionChange));
  EXPECT_TRUE(open.page->dirty());
  EXPECT_EQ(open.page->OnNotify(-4), 0);
  EXPECT_EQ(open.page->Initialize(nullptr), com::E_INVALIDARG);
  EXPECT_EQ(open.page->ReplacePage(), com::E_NOTIMPL);
}

TEST(UserPageTest, TheSheetHoldsThePageUntilItReleasesIt) {
  std::vector<std::uint32_t> notices;
  // The lambda captures nothing, so it can serve as a plain function pointer; the vector reaches
  // it through the context pointer instead.
  const DirbindProgressSink notify{
      &notices, [](void* context, uint32_t message, uintptr_t, intptr_t) {
        static_cast<std::vector<std::uint32_t>*>(context)->push_back(message);
      }};
  BruADPage* page = new BruADPage;
  // Read while the page already exists, so its own lock is included. That is why the count is
  // expected to end at locks - 1 once the page is gone.
  const long locks = Module().Count();
  PageSource source{"", "dc1.test.lan", {}, &notify};
  EXPECT_EQ(page->Initialize(&source), com::E_INVALIDARG);  // no object path
  std::vector<StoredPair> writes;
  page->Attach(std::make_unique<RecordedUser>(std::nullopt, std::nullopt, &writes, com::S_OK),
               "dc1.test.lan", &notify);

  std::unique_ptr<PageDescription> refused;
  // When the callback declines the page, the caller gets no description. No reference may be left
  // behind either, or the lock count would not drop at the end of the test.
  EXPECT_EQ(page->AddPages([](PageDescription*, void*) { return false; }, nullptr, refused),
            com::E_FAIL);
  EXPECT_EQ(refused, nullptr);

  std::unique_ptr<PageDescription> taken;
  PageDescription* seen = nullptr;
  // The callback stores the pointer it was handed into seen, which lets the next check prove that
  // it is the same description the caller ends up owning.
  ASSERT_EQ(page->AddPages(
                [](PageDescription* d, void* argument) {
                  *static_cast<PageDescription**>(argument) = d;
                  return true;
                },
                &seen, taken),
            com::S_OK);
  EXPECT_EQ(seen, taken.get());
  EXPECT_EQ(BruADPage::PageCallback(PageCallbackMessage::Create, taken.get()), 1u);
  EXPECT_EQ(BruADPage::PageCallback(PageCallbackMessage::Other, taken.get()), 0u);
  page->Release();  // the console's own reference; the sheet's keeps the page
  EXPECT_EQ(Module().Count(), locks);
  // This drops the last reference: the page is destroyed, its module lock goes and the exit notice
  // is sent. Of the three callback messages tried here, only Create answers 1.
  EXPECT_EQ(BruADPage::PageCallback(PageCallbackMessage::Release, taken.get()), 0u);
  EXPECT_EQ(Module().Count(), locks - 1);
  EXPECT_EQ(notices, std::vector<std::uint32_t>{kNotifyExit});
  // A second release finds no page and tells nobody.
  EXPECT_EQ(BruADPage::PageCallback(PageCallbackMessage::Release, taken.get()), 0u);
  EXPECT_EQ(notices.size(), 1u);
}

}  // namespace
}  // namespace dirbind
