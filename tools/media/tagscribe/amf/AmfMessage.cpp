/*
 * Splits one tag's payload into method name, transaction id, command object and arguments while
 * the object is being constructed. Parse pulls values in stream order from the inherited codec,
 * and the buffer's tag type decides which of them are named parts and which fall into the argument
 * list.
 */
#include "amf/AmfMessage.h"

#include <strings.h>

#include "base/TCException.h"
#include "meetrix/flv/format.h"

namespace tagscribe {

// In the order of a case-insensitive comparison, for the binary search.
const char* const AmfMessage::kCommandNames[12] = {
    "a",     "closeStream", "connect", "createStream", "deleteStream", "onStatus",
    "pause", "play",        "publish", "receiveAudio", "receiveVideo", "seek",
};

// The base is built before m_buffer is set, so it reads through the parameter; both refer to the
// same buffer.
AmfMessage::AmfMessage(const MessageBufferRef& buffer)
    : AmfCodec(buffer->Data(), buffer->Size()), m_buffer(buffer) {
  Parse();
}

const AmfVariant& AmfMessage::Argument(std::size_t index) const {
  static const AmfVariant kUndefined;
  return index < m_arguments.size() ? m_arguments[index] : kUndefined;
}

bool AmfMessage::ReadKept(AmfVariant& value) {
  try {
    ReadValue(value);
    return true;
  } catch (const TCBreakConnection&) {
    // ReadValue fills value in place, so members read before the throw stay in it.
    m_broken = true;
    return false;
  }
}

void AmfMessage::Parse() {
  if (!AtEnd()) {
    if (!ReadKept(m_method)) return;
    const TCString name = m_method.GetText();
    int low = 0;
    int high = static_cast<int>(std::size(kCommandNames)) - 1;
    // "PLAY" probes 5, 8, 6 and then 7. A name without a match leaves the index at 0, which is
    // also the index of "a".
    while (low <= high) {
      const int mid = (low + high) / 2;
      const int order = strcasecmp(name.CStr(), kCommandNames[mid]);
      if (order == 0) {
        m_command_index = mid;
        break;
      }
      if (order < 0)
        high = mid - 1;
      else
        low = mid + 1;
    }
  }
  const std::uint8_t tag_type = m_buffer->Type();
  if (tag_type == meetrix::flv::kTagCommand) {
    if (!AtEnd() && !ReadKept(m_transaction_id)) return;
    if (!AtEnd() && !ReadKept(m_command_object)) return;
  } else if (tag_type == meetrix::flv::kTagScript) {
    m_transaction_id.SetNumber(0);
  }
  // Every value read is kept, also one cut short by the end of the data.
  while (!AtEnd()) {
    AmfVariant argument;
    // Stored before whole is checked, so a container broken halfway still becomes an argument.
    const bool whole = ReadKept(argument);
    m_arguments.push_back(argument);
    if (!whole) return;
  }
}

}  // namespace tagscribe
