#pragma once
// Keys and values of one AMF0 container, in stream order.

#include <cstddef>
#include <vector>

#include "amf/AmfVariant.h"
#include "base/TCRefCounted.h"
#include "base/TCString.h"

namespace tagscribe {

class AmfPropertyList : public TCRefCounted {
 public:
  AmfPropertyList();

  std::size_t Count() const { return m_keys.size(); }
  // Empty key and an undefined value at or beyond the count.
  const TCMBString& KeyAt(std::size_t index) const;
  const AmfVariant& ValueAt(std::size_t index) const;
  // Replaces an existing entry; beyond the count, pads with empty keys and
  // undefined values first; at the count, appends.
  void SetAt(std::size_t index, const TCMBString& key, const AmfVariant& value);
  void Append(const TCMBString& key, const AmfVariant& value) { SetAt(Count(), key, value); }

 private:
  ~AmfPropertyList() override = default;
  std::vector<TCMBString> m_keys;
  std::vector<AmfVariant> m_values;
};

}  // namespace tagscribe
