/*
 * Stores one decoded value as a type tag plus a field for each kind of content, and keeps
 * container members as two parallel vectors. The setters go through Clear first, so content of the
 * former type does not linger, and the getters look at the type before they touch a field. Copying
 * a variant that holds a container shares its list, so a change made through one copy shows in the
 * other.
 */
#include "amf/AmfVariant.h"

#include <cstdlib>

#include "amf/AmfPropertyList.h"

namespace tagscribe {

AmfVariant::AmfVariant() = default;
AmfVariant::AmfVariant(const AmfVariant& other) = default;
AmfVariant::~AmfVariant() = default;

AmfVariant& AmfVariant::operator=(const AmfVariant& other) {
  if (this == &other) return *this;
  if (other.m_type != m_type) Clear();
  m_type = other.m_type;
  m_boolean = other.m_boolean;
  m_time_zone = other.m_time_zone;
  m_number = other.m_number;
  m_string = other.m_string;
  m_list = other.m_list;
  return *this;
}

void AmfVariant::Clear() {
  m_type = kUndefined;
  m_boolean = false;
  m_time_zone = 0;
  m_number = 0.0;
  m_string.Empty();
  m_list.Reset();
}

void AmfVariant::SetNumber(double value) {
  Clear();
  m_type = kNumber;
  m_number = value;
}

void AmfVariant::SetBoolean(bool value) {
  Clear();
  m_type = kBoolean;
  m_boolean = value;
}

void AmfVariant::SetString(const TCString& value) {
  Clear();
  m_type = kString;
  m_string = value;
}

void AmfVariant::SetDate(double milliseconds, std::uint16_t time_zone) {
  Clear();
  m_type = kDate;
  m_number = milliseconds;
  m_time_zone = time_zone;
}

void AmfVariant::SetNull() {
  Clear();
  m_type = kNull;
}

void AmfVariant::SetContainer(Type type, AmfPropertyList* list) {
  TCRefPtr<AmfPropertyList> held(list);  // before Clear: list may be our own
  Clear();
  m_type = type;
  m_list = std::move(held);
}

double AmfVariant::GetNumber() const {
  switch (m_type) {
    case kNumber:
      return m_number;
    case kBoolean:
      return m_boolean ? 1.0 : 0.0;
    // "12.5" gives 12.5; text that does not start with a number gives 0.
    case kString:
      return std::atof(m_string.CStr());
    default:
      return 0.0;
  }
}

TCString AmfVariant::GetString() const {
  return m_type == kString ? m_string : TCString();
}

// Null for scalars, so callers test the result or the type before using it.
AmfPropertyList* AmfVariant::GetList() const {
  return IsContainer() ? m_list.Get() : nullptr;
}

TCString AmfVariant::GetText() const {
  TCString text;
  switch (m_type) {
    case kString:
      return m_string;
    case kNumber:
      text.Format("%f", m_number);
      return text;
    case kBoolean:
      return TCString(m_boolean ? "true" : "false");
    case kObject:
    case kArray:
    case kTypedObject:
      // Two variants sharing one list give the same text; the address can differ from run to run.
      text.Format("%p", static_cast<const void*>(m_list.Get()));
      return text;
    default:
      return text;
  }
}

// Reserves room for five entries without adding them; Count is still 0.
AmfPropertyList::AmfPropertyList() {
  m_keys.reserve(5);
  m_values.reserve(5);
}

const TCMBString& AmfPropertyList::KeyAt(std::size_t index) const {
  // Static, so the returned reference stays valid after the call.
  static const TCMBString kNoKey;
  return index < m_keys.size() ? m_keys[index] : kNoKey;
}

const AmfVariant& AmfPropertyList::ValueAt(std::size_t index) const {
  static const AmfVariant kNoValue;
  return index < m_values.size() ? m_values[index] : kNoValue;
}

// Both vectors are resized together because Count looks at the keys alone. SetAt(2) on an empty
// list makes three entries, with 0 and 1 left at their defaults.
void AmfPropertyList::SetAt(std::size_t index, const TCMBString& key, const AmfVariant& value) {
  if (index >= m_keys.size()) {
    m_keys.resize(index + 1);
    m_values.resize(index + 1);
  }
  m_keys[index] = key;
  m_values[index] = value;
}

}  // namespace tagscribe
