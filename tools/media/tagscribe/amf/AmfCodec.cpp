/*
 * Decodes AMF0 values into AmfVariant trees by mutual recursion: ReadValueAt reads a marker and
 * its payload and hands containers to ReadContainer, which calls back for their children one level
 * deeper. Containers enter m_references as they begin, so that reference markers can find them by
 * index. Running out of data, memory or nesting depth sets the same overrun state, on which each
 * level returns kEndMarker and the container loops stop.
 */
#include "amf/AmfCodec.h"

#include <new>

#include "amf/AmfPropertyList.h"
#include "base/TCException.h"
#include "meetrix/amf/marker.h"

namespace tagscribe {

namespace amf = meetrix::amf;

AmfCodec::AmfCodec(const std::uint8_t* data, std::int64_t size) : AmfByteStream(data, size) {}

AmfCodec::~AmfCodec() = default;

// Reference indexes count from the last call of this; ReadValue does not reset them itself.
void AmfCodec::ClearReferences() {
  m_references.clear();
}

int AmfCodec::ReadValue(AmfVariant& value, TCMBString* key) {
  return ReadValueAt(value, key, 0);
}

int AmfCodec::ReadValueAt(AmfVariant& value, TCMBString* key, int depth) {
  int marker = amf::kObjectEnd;
  try {
    // A property's name comes before its marker, so the end sequence 00 00 09 reads as an empty
    // key and then the end marker.
    if (key != nullptr) {
      std::size_t length = 0;
      const char* chars = ReadStringInPlace(true, &length);
      key->Assign(chars, static_cast<std::ptrdiff_t>(length));
    }
    marker = ReadU8();
    switch (marker) {
      case amf::kNumber:
        value.SetNumber(ReadDouble());
        break;
      case amf::kBoolean:
        value.SetBoolean(ReadU8() == 1);
        break;
      case amf::kString:
      case amf::kMovieClip:
        value.SetString(ReadString(true));
        break;
      case amf::kLongString:
        value.SetString(ReadString(false));
        break;
      case amf::kNull:
        value.SetNull();
        break;
      case amf::kUndefined:
      case amf::kUnsupported:
      case amf::kObjectEnd:
        value.Clear();
        break;
      case amf::kDate: {
        // Read into a local first: C++ does not fix the order in which arguments are evaluated,
        // and the u16 follows the double.
        const double milliseconds = ReadDouble();
        value.SetDate(milliseconds, ReadU16());
        break;
      }
      case amf::kReference: {
        const std::uint16_t index = ReadU16();
        value.Clear();
        // An index past the table leaves the value cleared, and reading goes on.
        if (index < m_references.size()) {
          const Reference& target = m_references[index];
          // A container that refers to itself, or to one that holds it, would
          // make a cycle no count ever frees and no writer ever finishes; it
          // gets an empty array instead.
          value.SetContainer(AmfVariant::kArray,
                             target.open ? new AmfPropertyList() : target.list.Get());
        }
        break;
      }
      case amf::kObject:
      case amf::kEcmaArray:
      case amf::kStrictArray:
      case amf::kTypedObject:
        ReadContainer(marker, value, depth);
        break;
      default:  // record set, XML document and anything above 16
        throw TCBreakConnection();
    }
  } catch (const TCOutOfMemory&) {
    StopReading();
  } catch (const std::bad_alloc&) {
    StopReading();
  }
  return Overrun() ? kEndMarker : marker;
}

void AmfCodec::ReadContainer(int marker, AmfVariant& value, int depth) {
  if (depth >= kMaxNesting) {
    m_too_deep = true;
    StopReading();
    value.Clear();
    return;
  }
  auto* list = new AmfPropertyList();
  const AmfVariant::Type type = marker == amf::kObject        ? AmfVariant::kObject
                                : marker == amf::kTypedObject ? AmfVariant::kTypedObject
                                                              : AmfVariant::kArray;
  value.SetContainer(type, list);
  // Registered before its children, so an outer container gets index 0 and the first one inside it
  // 1. The index is kept, not a reference, since nested containers can make the vector reallocate.
  const std::size_t index = m_references.size();
  m_references.push_back(Reference{TCRefPtr<AmfPropertyList>(list), true});

  if (marker == amf::kStrictArray) {
    const std::uint32_t count = ReadU32();
    // Every value takes at least its marker byte, so an overrun ends a
    // count that the data cannot hold.
    for (std::uint32_t i = 0; i < count; ++i) {
      AmfVariant item;
      if (ReadValueAt(item, nullptr, depth + 1) == kEndMarker) break;
      // Elements are keyed by position: "0", "1", "2".
      list->Append(TCMBString(static_cast<int>(i)), item);
    }
  } else {
    if (marker == amf::kTypedObject) {
      AmfVariant class_name;
      class_name.SetString(ReadString(true));
      list->SetAt(0, TCMBString("constructor"), class_name);
    } else if (marker == amf::kEcmaArray) {
      ReadU32();  // the count is a hint only; the end sequence ends the list
    }
    for (;;) {
      TCMBString key;
      AmfVariant item;
      if (ReadValueAt(item, &key, depth + 1) == kEndMarker) break;
      list->Append(key, item);
    }
  }
  // From here on, references share this list instead of getting an empty one.
  m_references[index].open = false;
}

}  // namespace tagscribe
