#pragma once
// A reader of SWF action records (ActionScript 2), enough to check the
// structure of an action block. Throws std::runtime_error on a record that
// runs past the block.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace meetrix::codeblocks::testing {

struct ActionRecord {
  size_t offset = 0;
  uint8_t code = 0;
  std::vector<uint8_t> payload;
  size_t End() const { return offset + (code >= 0x80 ? 3 + payload.size() : 1); }
};

// Every record in byte order, function bodies included (they follow their
// definition record).
std::vector<ActionRecord> ReadActions(std::span<const uint8_t> block);

// The entries of a constant-pool record.
std::vector<std::string> PoolEntries(const ActionRecord& pool);

// The values of a push record, texts from the pool resolved; other values as
// "<int N>", "<null>", "<undefined>", "<true>", "<false>".
std::vector<std::string> PushValues(const ActionRecord& push, const std::vector<std::string>& pool);

struct FunctionRecord {
  std::string name;
  std::vector<std::string> params;
  size_t body_size = 0;
};
FunctionRecord ReadFunction(const ActionRecord& define);

}  // namespace meetrix::codeblocks::testing
