#pragma once
// What the user page sees of its dialog: controls by id with their text,
// enabled and checked state, the home-server list, message boxes, the
// sheet's changed notices and rectangles. The console's window system stands
// behind it on the desktop; MemorySurface keeps it all in memory for the
// command-line front end and the tests.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dirbind {

// Control ids of the page's dialog template.
enum PageControl : int {
  kGroupBox = 201,
  kEnableCheckBox = 203,
  kAddressEdit = 204,
  kHomeServerCombo = 205,
};

// Notification codes a control sends with its command.
enum PageNotification : unsigned {
  kClicked = 0,
  kComboSelectionChange = 1,
  kComboEditChange = 5,
  kEditChange = 0x300,
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

enum class MessageKind {
  OwnedExclamation,  // exclamation icon, owned by the page
  PlainOk,           // plain OK box without owner
};

class PageSurface {
 public:
  virtual ~PageSurface() = default;

  virtual bool IsWindow() const = 0;
  // The control's text; empty for an empty control or a failed read.
  virtual std::string GetText(int id) const = 0;
  virtual void SetText(int id, std::string_view text) = 0;
  virtual bool IsChecked(int id) const = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  virtual void Enable(int id, bool enabled) = 0;
  virtual void SetFocus(int id) = 0;

  // The combo box's sorted list: the position an added entry took, the
  // position of an entry equal to `text` ignoring case (-1 for none), the
  // selection, and the selection inside its edit field.
  virtual int AddString(int id, std::string_view text) = 0;
  virtual int FindStringExact(int id, std::string_view text) const = 0;
  virtual void SetCurSel(int id, int position) = 0;
  virtual void SetEditSel(int id, int start, int end) = 0;

  virtual void ShowMessage(std::string_view text, std::string_view caption, MessageKind kind) = 0;
  virtual void SheetChanged() = 0;
  virtual void SheetUnchanged() = 0;

  // The page's window rectangle and a control's, in screen coordinates.
  virtual Rect PageRect() const = 0;
  virtual Rect ControlRect(int id) const = 0;
  // Screen to page client coordinates; false when it cannot convert.
  virtual bool ScreenToClient(int& x, int& y) const = 0;
  // Moves a control, in page client coordinates, and repaints it.
  virtual void MoveControl(int id, const Rect& rect) = 0;
};

// The dialog in memory, laid out from the template's dialog units. Text
// set on the edit field notifies the page as the window system does; the
// Type, Click and Pick members act as the user.
class MemorySurface final : public PageSurface {
 public:
  struct Message {
    std::string text;
    std::string caption;
    MessageKind kind;
  };
  struct Control {
    std::string text;
    bool enabled = true;
    bool checked = false;
    Rect rect;  // page client coordinates
    std::vector<std::string> list;
    int selection = -1;
    int edit_selection_start = 0;
  };

  // `command` receives (notification, control id) as the dialog would.
  MemorySurface();
  void SetCommandSink(std::function<void(unsigned, int)> command) {
    m_command = std::move(command);
  }

  // What a user does.
  void Type(int id, std::string_view text);
  void Click(int id);
  void Pick(int id, int position);
  // Resizes the page, keeping its corner.
  void ResizePage(int width, int height);

  const Control& control(int id) const;
  const std::vector<Message>& messages() const { return m_messages; }
  int focus() const { return m_focus; }
  int changed_notices() const { return m_changed; }
  int unchanged_notices() const { return m_unchanged; }
  bool sheet_changed() const { return m_sheet_changed; }
  void ClearLog();

  bool IsWindow() const override { return true; }
  std::string GetText(int id) const override;
  void SetText(int id, std::string_view text) override;
  bool IsChecked(int id) const override;
  void SetChecked(int id, bool checked) override;
  void Enable(int id, bool enabled) override;
  void SetFocus(int id) override { m_focus = id; }
  int AddString(int id, std::string_view text) override;
  int FindStringExact(int id, std::string_view text) const override;
  void SetCurSel(int id, int position) override;
  void SetEditSel(int id, int start, int end) override;
  void ShowMessage(std::string_view text, std::string_view caption, MessageKind kind) override;
  void SheetChanged() override;
  void SheetUnchanged() override;
  Rect PageRect() const override;
  Rect ControlRect(int id) const override;
  bool ScreenToClient(int& x, int& y) const override;
  void MoveControl(int id, const Rect& rect) override;

 private:
  Control& Mutable(int id);
  void Notify(unsigned code, int id);

  std::map<int, Control> m_controls;
  Rect m_page;  // screen coordinates
  std::function<void(unsigned, int)> m_command;
  std::vector<Message> m_messages;
  int m_focus = 0;
  int m_changed = 0;
  int m_unchanged = 0;
  bool m_sheet_changed = false;
};

}  // namespace dirbind
