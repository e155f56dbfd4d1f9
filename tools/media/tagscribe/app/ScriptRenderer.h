#pragma once
// Turns the AMF0 values of a script tag into XML elements: each value is an
// element named by its type ("Number", "Date", "Array", "Object", "String"),
// or, inside an object, by its key when the key is a usable element name.

#include <cstddef>
#include <cstdint>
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

  // element_budget bounds the elements all messages of one file may add:
  // references can repeat a container many times over, so the tree could
  // otherwise grow far beyond the file.
  explicit ScriptRenderer(std::uint64_t element_budget) : m_budget(element_budget) {}

  // Adds "Method" and one element per argument to message.
  void AddMessage(XmlElement& message, const AmfMessage& amf);
  void AddValue(XmlElement& parent, const TCString& name, const AmfVariant& value);

  // True once the budget ran out and containers were written empty.
  bool BudgetExhausted() const { return m_exhausted; }

 private:
  void AddAt(XmlElement& parent, const TCString& name, const AmfVariant& value, int depth);
  bool Take();

  std::uint64_t m_budget;
  bool m_exhausted = false;
  std::vector<const AmfPropertyList*> m_path;  // containers being written
};

// The element name for a value of this type.
const char* TypeElementName(const AmfVariant& value);
// Whether an object key can name its element: a well-formed, plain XML name.
bool KeyNamesElement(const TCMBString& key);
// Integral values in the signed 32-bit range as "%d", others as "%f".
TCString NumberText(double value);

}  // namespace tagscribe
