#pragma once
// The AMF0 message of an FLV script-data (18) or command (20) tag: method
// name, transaction id, command object and arguments, parsed when made.

#include <cstdint>
#include <vector>

#include "amf/AmfCodec.h"
#include "amf/AmfVariant.h"
#include "base/MessageBuffer.h"

namespace tagscribe {

class AmfMessage : public AmfCodec {
 public:
  explicit AmfMessage(const MessageBufferRef& buffer);

  const AmfVariant& MethodName() const { return m_method; }
  std::int32_t CommandIndex() const { return m_command_index; }
  const AmfVariant& TransactionId() const { return m_transaction_id; }
  const AmfVariant& CommandObject() const { return m_command_object; }
  std::size_t ArgumentCount() const { return m_arguments.size(); }
  // One shared undefined value at or beyond the count.
  const AmfVariant& Argument(std::size_t index) const;
  // A marker the reader cannot decode ended the message; what was read
  // before it, including the value it stood in, is kept.
  bool Broken() const { return m_broken; }

  static const char* const kCommandNames[12];

 private:
  void Parse();
  // Reads into value; false when an undecodable marker ended the message.
  bool ReadKept(AmfVariant& value);

  MessageBufferRef m_buffer;  // keeps the window's bytes alive
  std::int32_t m_command_index = 0;
  AmfVariant m_method;
  AmfVariant m_transaction_id;
  AmfVariant m_command_object;
  std::vector<AmfVariant> m_arguments;
  bool m_broken = false;
};

}  // namespace tagscribe
