#pragma once
// Bounded inflation of a "CWS" movie's body: no more comes out than the
// caller allows, whatever the zlib stream would inflate to, so a small
// hostile body claims neither unbounded memory nor unbounded work.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace meetrix::swf {

// Compressed bytes on demand: fills the front of `out` and says how many it
// gave; fewer than asked only where the input ends.
using InflateSource = std::function<std::size_t(std::span<std::uint8_t> out)>;

class BoundedInflater {
 public:
  // Gives at most `limit` bytes in all. `chunk` compressed bytes are pulled
  // at a time: a reader that wants only the header pulls few.
  BoundedInflater(InflateSource source, std::uint64_t limit, std::size_t chunk = 1 << 16);
  ~BoundedInflater();
  BoundedInflater(const BoundedInflater&) = delete;
  BoundedInflater& operator=(const BoundedInflater&) = delete;

  // Up to `size` bytes; fewer once the stream ends, fails, runs out of input
  // or reaches the limit, and nothing after that.
  std::size_t Read(std::uint8_t* out, std::size_t size);

  // zlib's reason when the stream could not start or is damaged; empty while
  // it is sound, also when it stopped for want of input.
  const std::string& Error() const { return m_error; }

 private:
  void Fail(int rc);

  InflateSource m_source;
  std::uint64_t m_left;
  std::vector<std::uint8_t> m_input;
  z_stream m_stream{};
  bool m_started = false;
  bool m_input_done = false;
  bool m_stopped = false;
  std::string m_error;
};

// The whole of `compressed` inflated, at most `limit` bytes (the length the
// header stores, less the prefix); a stream that fails or stops early gives
// what came before. The output is counted first and held in one block of its
// final size: growing a block as it fills costs several times the body at the
// peak. Throws std::bad_alloc.
std::vector<std::uint8_t> InflateBody(std::span<const std::uint8_t> compressed, std::size_t limit);

}  // namespace meetrix::swf
