#pragma once
// AMF0 type markers: the byte before each value.

#include <cstdint>

namespace meetrix::amf {

enum Marker : std::uint8_t {
  kNumber = 0,
  kBoolean = 1,
  kString = 2,
  kObject = 3,
  kMovieClip = 4,
  kNull = 5,
  kUndefined = 6,
  kReference = 7,
  kEcmaArray = 8,
  kObjectEnd = 9,
  kStrictArray = 10,
  kDate = 11,
  kLongString = 12,
  kUnsupported = 13,
  kRecordSet = 14,
  kXmlDocument = 15,
  kTypedObject = 16,
};

}  // namespace meetrix::amf
