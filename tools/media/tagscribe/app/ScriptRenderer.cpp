#include "app/ScriptRenderer.h"

#include <algorithm>
#include <cmath>

#include "amf/AmfPropertyList.h"
#include "base/TCTime.h"

namespace tagscribe {

const char* TypeElementName(const AmfVariant& value) {
  switch (value.GetType()) {
    case AmfVariant::kDate:
      return "Date";
    case AmfVariant::kNumber:
      return "Number";
    case AmfVariant::kArray:
      return "Array";
    case AmfVariant::kObject:
      return "Object";
    default:
      return "String";
  }
}

bool KeyNamesElement(const TCMBString& key) {
  // Element names are written as they stand, so anything but a plain ASCII
  // name (letters, digits, "_", "-", "." and no leading digit, "-" or ".")
  // would break the file. No colon: it would read as an undeclared prefix.
  const std::size_t length = key.Length();
  if (length == 0) return false;
  const char* s = key.CStr();
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(s[0])) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const char c = s[i];
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  }
  return true;
}

TCString NumberText(double value) {
  TCString text;
  if (std::isnan(value)) return TCString("NaN");
  if (std::isinf(value)) return TCString(value > 0 ? "Infinity" : "-Infinity");
  // Range first: casting a double outside int's range is undefined.
  if (value >= -2147483648.0 && value <= 2147483647.0 &&
      static_cast<double>(static_cast<int>(value)) == value) {
    text.Format("%d", static_cast<int>(value));
  } else {
    text.Format("%f", value);
  }
  return text;
}

bool ScriptRenderer::Take() {
  if (m_repeating == 0) return true;
  if (m_budget == 0) {
    m_exhausted = true;
    return false;
  }
  --m_budget;
  return true;
}

void ScriptRenderer::AddMessage(XmlElement& message, const AmfMessage& amf) {
  m_seen.clear();  // the message's containers die with it; their addresses may come back
  TCRefPtr<XmlElement> method(new XmlElement("Method"));
  method->SetText(amf.MethodName().GetString());
  message.AddChild(method.Get());
  for (std::size_t i = 0; i < amf.ArgumentCount(); ++i) {
    const AmfVariant& argument = amf.Argument(i);
    AddValue(message, TypeElementName(argument), argument);
  }
}

void ScriptRenderer::AddValue(XmlElement& parent, const TCString& name, const AmfVariant& value) {
  m_seen.clear();
  AddAt(parent, name, value, 0);
}

void ScriptRenderer::AddAt(XmlElement& parent, const TCString& name, const AmfVariant& value,
                           int depth) {
  if (!Take()) return;
  TCRefPtr<XmlElement> element(new XmlElement(name));
  parent.AddChild(element.Get());
  switch (value.GetType()) {
    case AmfVariant::kDate:
      // The time-zone field is not used: the time of day is the local one.
      element->SetText(TCFormatTime(value.GetDate() * 0.001, "%H:%M:%S", false));
      return;
    case AmfVariant::kNumber:
      element->SetText(NumberText(value.GetNumber()));
      return;
    case AmfVariant::kTypedObject:
      // Its address would say nothing; its class name does.
      element->SetText(value.GetList()->ValueAt(0).GetString());
      return;
    case AmfVariant::kArray:
    case AmfVariant::kObject:
      break;
    default:
      element->SetText(value.GetText());
      return;
  }
  const AmfPropertyList* list = value.GetList();
  // A container already being written (a cycle built by hand), or too deep,
  // is written empty instead of without end.
  if (list == nullptr || depth >= kMaxDepth ||
      std::find(m_path.begin(), m_path.end(), list) != m_path.end())
    return;
  const bool repeated = !m_seen.insert(list).second;
  if (repeated) ++m_repeating;
  const bool by_key = value.GetType() == AmfVariant::kObject;
  m_path.push_back(list);
  for (std::size_t i = 0; i < list->Count(); ++i) {
    const AmfVariant& item = list->ValueAt(i);
    const TCMBString& key = list->KeyAt(i);
    const TCString child_name = by_key && KeyNamesElement(key) ? TCString(key.CStr(), key.Length())
                                                               : TCString(TypeElementName(item));
    AddAt(*element, child_name, item, depth + 1);
  }
  m_path.pop_back();
  if (repeated) --m_repeating;
}

}  // namespace tagscribe
