/*
 * Interns short texts in one bucket per length, each with its own lock, so texts of different
 * lengths do not wait for one another. Intern raises the count of an existing entry or adds a new
 * one. Release finds the bucket again from the length stored in front of the characters and lowers
 * the count.
 */
#include "base/StringPool.h"

#include <cstdlib>
#include <cstring>
#include <new>

StringPool& StringPool::Instance() {
  // Never destroyed: pooled storage must outlive every string, including
  // those in static objects destroyed after main.
  static StringPool* const pool = new StringPool();
  return *pool;
}

StringPool::StringPool() {
  for (Bucket& bucket : m_buckets) bucket.lock.SetSpinCount(1000);
}

char* StringPool::Intern(const char* chars, std::size_t length) {
  Bucket& bucket = m_buckets[length];
  TCLockGuard guard(bucket.lock);
  if (bucket.texts) {
    auto it = bucket.texts->find(std::string_view(chars, length));
    if (it != bucket.texts->end()) {
      ++it->second.count;
      ++bucket.stats.reused;
      return it->second.chars;
    }
  } else {
    bucket.texts = std::make_unique<std::map<std::string_view, Entry>>();
  }
  // Room for 4 header bytes, the text and a NUL: "abc" takes 8 bytes, with 3 in block[2].
  auto* block = static_cast<unsigned char*>(std::malloc(length + 5));
  if (block == nullptr) throw std::bad_alloc();
  block[0] = 0;
  block[1] = 0;
  block[2] = static_cast<unsigned char>(length);
  block[3] = 0;  // pooled
  char* pooled = reinterpret_cast<char*>(block + 4);
  std::memcpy(pooled, chars, length);
  pooled[length] = '\0';
  // The key must view the pooled copy, because the caller's characters may be gone after the call.
  bucket.texts->emplace(std::string_view(pooled, length), Entry{pooled, 1});
  ++bucket.stats.distinct;
  bucket.stats.length_sum += length;
  return pooled;
}

void StringPool::Release(const char* chars) {
  // This is block[2], the low byte of the length, which is enough for lengths up to 32.
  const std::size_t length = static_cast<unsigned char>(chars[-2]);
  Bucket& bucket = m_buckets[length];
  TCLockGuard guard(bucket.lock);
  if (!bucket.texts) return;
  auto it = bucket.texts->find(std::string_view(chars, length));
  if (it != bucket.texts->end() && it->second.count > 0) --it->second.count;
}

StringPool::BucketStats StringPool::Stats(std::size_t length) const {
  if (length >= std::size(m_buckets)) return {};
  const Bucket& bucket = m_buckets[length];
  TCLockGuard guard(bucket.lock);
  return bucket.stats;
}

std::int64_t StringPool::RefCount(const char* chars, std::size_t length) const {
  if (length == 0 || length >= std::size(m_buckets)) return -1;
  const Bucket& bucket = m_buckets[length];
  TCLockGuard guard(bucket.lock);
  if (!bucket.texts) return -1;
  auto it = bucket.texts->find(std::string_view(chars, length));
  return it == bucket.texts->end() ? -1 : it->second.count;
}
