/*
 * Inflates zlib data that arrives in pieces from a callback, with a cap on the bytes given out in
 * total. BoundedInflater refills its input from the source when zlib runs dry, and stops for good
 * at the stream's end, at an error or when the source gives nothing. InflateBody runs it twice
 * over the same bytes, first to count the output and then to fill a buffer of just that size.
 */
#include "meetrix/swf/inflate.h"

#include <algorithm>
#include <array>
#include <utility>

namespace meetrix::swf {
namespace {

// zlib counts in 32 bits.
constexpr std::size_t kMaxStep = std::size_t{1} << 30;

}  // namespace

BoundedInflater::BoundedInflater(InflateSource source, std::uint64_t limit, std::size_t chunk)
    : m_source(std::move(source)),
      m_left(limit),
      m_input(std::clamp<std::size_t>(chunk, 1, kMaxStep)) {
  const int rc = inflateInit(&m_stream);
  m_started = rc == Z_OK;
  if (!m_started) {
    m_error = m_stream.msg ? m_stream.msg : "cannot start";
    m_stopped = true;
  }
}

BoundedInflater::~BoundedInflater() {
  if (m_started) inflateEnd(&m_stream);
}

void BoundedInflater::Fail(int rc) {
  m_error = m_stream.msg ? m_stream.msg : zError(rc);
  m_stopped = true;
}

std::size_t BoundedInflater::Read(std::uint8_t* out, std::size_t size) {
  // The smallest of the room offered, the allowance left and zlib's step: with 100 bytes left, a
  // request for 4096 yields at most 100.
  const auto asked = static_cast<uInt>(std::min<std::uint64_t>({size, m_left, kMaxStep}));
  m_stream.next_out = out;
  m_stream.avail_out = asked;
  while (!m_stopped && m_stream.avail_out > 0) {
    if (m_stream.avail_in == 0) {
      const std::size_t got = m_input_done ? 0 : m_source(m_input);
      // A source that fills less than the buffer has reached its end and is not called again.
      m_input_done = got < m_input.size();
      if (got == 0) {
        m_stopped = true;
        break;
      }
      m_stream.next_in = m_input.data();
      m_stream.avail_in = static_cast<uInt>(got);
    }
    const int rc = inflate(&m_stream, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      m_stopped = true;
    } else if (rc == Z_BUF_ERROR && m_stream.avail_in == 0) {
      // Wants more input than was given so far.
    } else if (rc != Z_OK) {
      Fail(rc);
    }
  }
  const std::size_t produced = asked - m_stream.avail_out;
  m_left -= produced;
  return produced;
}

std::vector<std::uint8_t> InflateBody(std::span<const std::uint8_t> compressed, std::size_t limit) {
  const auto from = [](std::span<const std::uint8_t> rest) {
    return [rest](std::span<std::uint8_t> out) mutable {
      const std::size_t n = std::min(out.size(), rest.size());
      std::copy_n(rest.begin(), n, out.begin());
      rest = rest.subspan(n);
      return n;
    };
  };
  std::size_t size = 0;
  {
    // The count ends at the limit, so a longer stream yields just its first bytes up to there.
    BoundedInflater counter(from(compressed), limit);
    std::array<std::uint8_t, 1 << 16> scratch;
    for (std::size_t n; (n = counter.Read(scratch.data(), scratch.size())) > 0;) size += n;
  }
  std::vector<std::uint8_t> body(size);
  BoundedInflater inflater(from(compressed), size);
  for (std::size_t done = 0, n; done < size && (n = inflater.Read(&body[done], size - done)) > 0;) {
    done += n;
  }
  return body;
}

}  // namespace meetrix::swf
