#pragma once
// Turns the AMF0 values of a script tag into XML elements: each value is an
// element named by its type ("Number", "Date", "Array", "Object", "String"),
// or, inside an object, by its key when the key is a usable element name.

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "amf/AmfMessage.h"
#include "amf/AmfVariant.h"
#include "base/TCString.h"
#include "xml/XmlElement.h"

namespace tagscribe {

class AmfPropertyList;

class ScriptRenderer {
 public:
  // Containers deeper than this are written empty.
  static constexpr int kMaxDepth = 256;

  // repeat_budget bounds the elements that containers written a second
  // time (through references) may add, over all messages of one file: a
  // chain of references can repeat a container 2^n times, so the tree could
  // otherwise grow far beyond the file. First appearances are not counted:
  // they are bounded by the file's own bytes.
  explicit ScriptRenderer(std::uint64_t repeat_budget) : m_budget(repeat_budget) {}

  // Adds "Method" and one element per argument to message.
  void AddMessage(XmlElement& message, const AmfMessage& amf);
  void AddValue(XmlElement& parent, const TCString& name, const AmfVariant& value);

  // True once the budget ran out and repeated containers were written empty.
  bool BudgetExhausted() const { return m_exhausted; }

 private:
  void AddAt(XmlElement& parent, const TCString& name, const AmfVariant& value, int depth);
  bool Take();

  std::uint64_t m_budget;
  bool m_exhausted = false;
  int m_repeating = 0;  // how many repeated containers enclose the current one
  std::vector<const AmfPropertyList*> m_path;         // containers being written
  std::unordered_set<const AmfPropertyList*> m_seen;  // written in this message
};

// The element name for a value of this type.
const char* TypeElementName(const AmfVariant& value);
// Whether an object key can name its element: a well-formed, plain XML name.
bool KeyNamesElement(const TCMBString& key);
// Integral values in the signed 32-bit range as "%d", others as "%f".
TCString NumberText(double value);

}  // namespace tagscribe
