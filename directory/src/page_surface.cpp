/*
 * Keeps a dialog page in memory: a map from control id to state, a page rectangle in screen
 * coordinates, and a record of message boxes and sheet notices. Calls made by the page's code read
 * or change that state, while Type, Click and Pick act as the user, so they skip disabled controls
 * and then report through the command sink. The constructor makes the four controls, and looking
 * up another id throws.
 */
#include "page_surface.h"

#include <algorithm>
#include <stdexcept>

namespace dirbind {

namespace {

// The template's font gives 6 by 13 pixels per 4 by 8 dialog units.
Rect FromDialogUnits(int x, int y, int width, int height) {
  // Scales the two corners, not the width and height, so controls that share an edge in dialog
  // units share it in pixels too. Integer division drops the fraction: the group box's right edge
  // is (7 + 212) * 6 / 4 = 328.
  return {x * 6 / 4, y * 13 / 8, (x + width) * 6 / 4, (y + height) * 13 / 8};
}

char Fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (Fold(a[i]) != Fold(b[i])) return Fold(a[i]) < Fold(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

constexpr int kPageLeft = 100;
constexpr int kPageTop = 100;

}  // namespace

MemorySurface::MemorySurface() {
  const Rect page = FromDialogUnits(0, 0, 226, 156);
  m_page = {kPageLeft, kPageTop, kPageLeft + page.right, kPageTop + page.bottom};
  m_controls[kGroupBox].rect = FromDialogUnits(7, 7, 212, 142);
  m_controls[kEnableCheckBox].rect = FromDialogUnits(14, 7, 88, 10);
  m_controls[kEnableCheckBox].text = "&Enable IM for this user";
  m_controls[kAddressEdit].rect = FromDialogUnits(88, 27, 124, 14);
  m_controls[kHomeServerCombo].rect = FromDialogUnits(88, 67, 124, 82);
}

const MemorySurface::Control& MemorySurface::control(int id) const {
  const auto it = m_controls.find(id);
  if (it == m_controls.end()) throw std::out_of_range("no control " + std::to_string(id));
  return it->second;
}

MemorySurface::Control& MemorySurface::Mutable(int id) {
  const auto it = m_controls.find(id);
  if (it == m_controls.end()) throw std::out_of_range("no control " + std::to_string(id));
  return it->second;
}

// Runs the sink at once, inside the call that made the change. A sink that answers the address
// edit's change notice by setting that text again is called again from within, so it needs a
// condition that ends this.
void MemorySurface::Notify(unsigned code, int id) {
  if (m_command) m_command(code, id);
}

void MemorySurface::Type(int id, std::string_view text) {
  Control& c = Mutable(id);
  if (!c.enabled) return;
  c.text = std::string(text);
  Notify(id == kHomeServerCombo ? kComboEditChange : kEditChange, id);
}

void MemorySurface::Click(int id) {
  Control& c = Mutable(id);
  if (!c.enabled) return;
  c.checked = !c.checked;
  Notify(kClicked, id);
}

void MemorySurface::Pick(int id, int position) {
  Control& c = Mutable(id);
  if (!c.enabled || position < 0 || position >= static_cast<int>(c.list.size())) return;
  // SetCurSel copies the entry into the control's text first, so a sink that reads GetText during
  // the notice sees the new choice.
  SetCurSel(id, position);
  Notify(kComboSelectionChange, id);
}

void MemorySurface::ResizePage(int width, int height) {
  m_page.right = m_page.left + width;
  m_page.bottom = m_page.top + height;
}

void MemorySurface::ClearLog() {
  m_messages.clear();
  m_changed = m_unchanged = 0;
}

std::string MemorySurface::GetText(int id) const {
  return control(id).text;
}

void MemorySurface::SetText(int id, std::string_view text) {
  Mutable(id).text = std::string(text);
  // An edit field reports every change of its text, also a program's.
  if (id == kAddressEdit) Notify(kEditChange, id);
}

bool MemorySurface::IsChecked(int id) const {
  return control(id).checked;
}

void MemorySurface::SetChecked(int id, bool checked) {
  Mutable(id).checked = checked;
}

void MemorySurface::Enable(int id, bool enabled) {
  Mutable(id).enabled = enabled;
}

int MemorySurface::AddString(int id, std::string_view text) {
  Control& c = Mutable(id);
  // The list stays sorted because entries enter it only here. upper_bound puts an entry that is
  // equal but for case behind those already there.
  const auto at = std::upper_bound(c.list.begin(), c.list.end(), text,
                                   [](std::string_view value, const std::string& entry) {
                                     return CompareNoCase(value, entry) < 0;
                                   });
  const int position = static_cast<int>(at - c.list.begin());
  c.list.insert(at, std::string(text));
  // Keeps the selection on the same entry: with "alpha" and "gamma" in the list and position 1
  // selected, adding "beta" takes position 1 and moves the selection to 2.
  if (c.selection >= position) ++c.selection;
  return position;
}

int MemorySurface::FindStringExact(int id, std::string_view text) const {
  const Control& c = control(id);
  for (size_t i = 0; i < c.list.size(); ++i) {
    if (CompareNoCase(c.list[i], text) == 0) return static_cast<int>(i);
  }
  return -1;
}

void MemorySurface::SetCurSel(int id, int position) {
  Control& c = Mutable(id);
  // A position outside the list clears the selection but leaves the text as it is.
  if (position < 0 || position >= static_cast<int>(c.list.size())) {
    c.selection = -1;
    return;
  }
  c.selection = position;
  c.text = c.list[static_cast<size_t>(position)];
}

void MemorySurface::SetEditSel(int id, int start, int) {
  Mutable(id).edit_selection_start = start;
}

void MemorySurface::ShowMessage(std::string_view text, std::string_view caption, MessageKind kind) {
  m_messages.push_back({std::string(text), std::string(caption), kind});
}

void MemorySurface::SheetChanged() {
  ++m_changed;
  m_sheet_changed = true;
}

void MemorySurface::SheetUnchanged() {
  ++m_unchanged;
  m_sheet_changed = false;
}

Rect MemorySurface::PageRect() const {
  return m_page;
}

Rect MemorySurface::ControlRect(int id) const {
  // Controls are stored in page client coordinates; adding the page's corner undoes what
  // ScreenToClient subtracts.
  const Rect r = control(id).rect;
  return {r.left + m_page.left, r.top + m_page.top, r.right + m_page.left, r.bottom + m_page.top};
}

bool MemorySurface::ScreenToClient(int& x, int& y) const {
  x -= m_page.left;
  y -= m_page.top;
  return true;
}

void MemorySurface::MoveControl(int id, const Rect& rect) {
  Mutable(id).rect = rect;
}

}  // namespace dirbind
