#pragma once
// Process-wide pool of the texts of 1 to 32 characters: equal texts share one
// storage. Storage is never freed, so a pooled pointer stays valid for the
// life of the process; a count that drops to 0 keeps its entry for reuse.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "base/TCThread.h"

class StringPool {
 public:
  struct BucketStats {
    std::uint64_t distinct = 0;
    std::uint64_t length_sum = 0;
    std::uint64_t reused = 0;
  };

  // Made on first use, never destroyed.
  static StringPool& Instance();

  // Returns the characters of the pooled text (header in front), its count
  // raised by one. length must be 1 to 32.
  char* Intern(const char* chars, std::size_t length);
  // Lowers the count of pooled characters returned by Intern.
  void Release(const char* chars);

  BucketStats Stats(std::size_t length) const;
  // The current count of a pooled text, or -1 when it is not in the pool.
  std::int64_t RefCount(const char* chars, std::size_t length) const;

 private:
  StringPool();
  struct Entry {
    char* chars;
    std::int64_t count;
  };
  struct Bucket {
    mutable TCCriticalSection lock;
    BucketStats stats;
    // Keys view the pooled characters themselves; string_view compares
    // bytewise as unsigned values, over exactly the text's length.
    std::unique_ptr<std::map<std::string_view, Entry>> texts;
  };
  Bucket m_buckets[33];
};
