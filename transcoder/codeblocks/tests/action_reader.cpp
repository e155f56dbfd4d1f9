/*
 * Splits an ActionScript 2 block into records and decodes the payloads of three kinds: constant
 * pool, push and function definition. ReadActions comes first; its records go to the decoders, and
 * the entries from PoolEntries are what PushValues resolves indexes against. Each decoder checks
 * the record code and reads through a Cursor that throws at the payload's end.
 */
#include "action_reader.h"

#include <stdexcept>

namespace meetrix::codeblocks::testing {
namespace {

class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  bool AtEnd() const { return m_pos == m_bytes.size(); }
  uint8_t U8() {
    if (m_pos >= m_bytes.size()) throw std::runtime_error("record runs past its end");
    return m_bytes[m_pos++];
  }
  uint16_t U16() {
    // The low byte gets its own statement because the operands of | may be evaluated in either
    // order.
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | (U8() << 8));
  }
  uint32_t U32() {
    const uint32_t low = U16();
    // The cast comes before the shift, since a 16-bit value promoted to int could overflow when
    // moved up 16 bits.
    return low | (static_cast<uint32_t>(U16()) << 16);
  }
  // Consumes the closing NUL without storing it; a text with no NUL runs into the check in U8 and
  // throws.
  std::string CString() {
    std::string out;
    for (uint8_t c = U8(); c != 0; c = U8()) out.push_back(static_cast<char>(c));
    return out;
  }
  size_t Position() const { return m_pos; }

 private:
  std::span<const uint8_t> m_bytes;
  size_t m_pos = 0;
};

const std::string& Entry(const std::vector<std::string>& pool, size_t index) {
  if (index >= pool.size()) throw std::runtime_error("constant index beyond the pool");
  return pool[index];
}

}  // namespace

std::vector<ActionRecord> ReadActions(std::span<const uint8_t> block) {
  std::vector<ActionRecord> records;
  size_t pos = 0;
  while (pos < block.size()) {
    ActionRecord record;
    record.offset = pos;
    record.code = block[pos++];
    // Codes below 0x80 are a single byte. The others carry a 16-bit length: a push at offset 0
    // with length 2 ends at 5, where the next record starts.
    if (record.code >= 0x80) {
      if (block.size() - pos < 2) throw std::runtime_error("record header past the block");
      const size_t length = block[pos] | (block[pos + 1] << 8);
      pos += 2;
      if (block.size() - pos < length) throw std::runtime_error("record runs past the block");
      record.payload.assign(block.begin() + static_cast<ptrdiff_t>(pos),
                            block.begin() + static_cast<ptrdiff_t>(pos + length));
      pos += length;
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<std::string> PoolEntries(const ActionRecord& pool) {
  if (pool.code != 0x88) throw std::runtime_error("not a constant pool");
  Cursor in(pool.payload);
  std::vector<std::string> entries(in.U16());
  for (std::string& entry : entries) entry = in.CString();
  // Catches a record length that disagrees with its entries. A count of 2 with "myc" and "x" needs
  // 2 + 4 + 2 = 8 bytes.
  if (!in.AtEnd()) throw std::runtime_error("bytes after the last pool entry");
  return entries;
}

// Reads type bytes, each followed by its value, until the payload ends. The payload 08 01 05 00
// gives pool entry 1 and then "<false>".
std::vector<std::string> PushValues(const ActionRecord& push,
                                    const std::vector<std::string>& pool) {
  if (push.code != 0x96) throw std::runtime_error("not a push");
  Cursor in(push.payload);
  std::vector<std::string> values;
  while (!in.AtEnd()) {
    switch (in.U8()) {
      case 0:
        values.push_back(in.CString());
        break;
      case 2:
        values.push_back("<null>");
        break;
      case 3:
        values.push_back("<undefined>");
        break;
      case 5:
        values.push_back(in.U8() ? "<true>" : "<false>");
        break;
      case 7:
        // Read as unsigned, then taken as signed: four FF bytes give "<int -1>".
        values.push_back("<int " + std::to_string(static_cast<int32_t>(in.U32())) + ">");
        break;
      case 8:
        values.push_back(Entry(pool, in.U8()));
        break;
      case 9:
        values.push_back(Entry(pool, in.U16()));
        break;
      default:
        throw std::runtime_error("push value of an unexpected type");
    }
  }
  return values;
}

// The payload holds only the header. The body is the body_size bytes after the record, which
// ReadActions returns as records of their own.
FunctionRecord ReadFunction(const ActionRecord& define) {
  if (define.code != 0x9B) throw std::runtime_error("not a function definition");
  Cursor in(define.payload);
  FunctionRecord function;
  function.name = in.CString();
  function.params.resize(in.U16());
  for (std::string& param : function.params) param = in.CString();
  function.body_size = in.U16();
  if (!in.AtEnd()) throw std::runtime_error("bytes after the function header");
  return function;
}

}  // namespace meetrix::codeblocks::testing
