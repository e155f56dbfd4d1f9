#pragma once
// One AMF0 value. Containers (object, ECMA array, strict array, typed
// object) are shared by reference; everything else is copied.

#include <cstdint>

#include "base/TCRefCounted.h"
#include "base/TCString.h"

namespace tagscribe {

class AmfPropertyList;

class AmfVariant {
 public:
  enum Type : std::uint16_t {
    kNumber = 0,
    kBoolean = 1,
    kString = 2,
    kObject = 3,
    kNull = 5,
    kUndefined = 6,
    kArray = 8,  // ECMA arrays, strict arrays and references
    kDate = 11,
    kTypedObject = 16,
  };

  AmfVariant();
  AmfVariant(const AmfVariant& other);
  AmfVariant& operator=(const AmfVariant& other);
  ~AmfVariant();

  void SetNumber(double value);
  void SetBoolean(bool value);
  void SetString(const TCString& value);
  void SetDate(double milliseconds, std::uint16_t time_zone);
  void SetNull();
  // type is kObject, kArray or kTypedObject; the variant takes a reference.
  void SetContainer(Type type, AmfPropertyList* list);
  void Clear();

  Type GetType() const { return m_type; }
  bool IsContainer() const {
    return m_type == kObject || m_type == kArray || m_type == kTypedObject;
  }
  // Number: the value; boolean: 0 or 1; string: atof of the text; else 0.
  double GetNumber() const;
  bool GetBoolean() const { return m_type == kBoolean && m_boolean; }
  // The string, or empty text for other types.
  TCString GetString() const;
  double GetDate() const { return m_type == kDate ? m_number : 0.0; }
  std::uint16_t GetTimeZone() const { return m_type == kDate ? m_time_zone : 0; }
  AmfPropertyList* GetList() const;
  // Text form: the string; "%f" of a number; "true"/"false"; the container's
  // address; empty for everything else.
  TCString GetText() const;

 private:
  Type m_type = kUndefined;
  bool m_boolean = false;
  std::uint16_t m_time_zone = 0;
  double m_number = 0.0;
  TCString m_string;
  TCRefPtr<AmfPropertyList> m_list;
};

}  // namespace tagscribe
