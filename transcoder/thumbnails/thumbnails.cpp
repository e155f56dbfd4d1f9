#include "thumbnails.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <ostream>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "meetrix/client/shared_buff.h"
#include "meetrix/platform/output_file.h"
#include "png_writer.h"

namespace quorvel {
namespace {

// The file name is handed on in a buffer of this many bytes, its NUL included.
constexpr size_t kFileNameBuffer = 520;

float FixedToFloat(int32_t value) {
  return static_cast<float>(static_cast<double>(value) * (1.0 / 65536.0));
}

// Each quotient is formed in double precision from the float values of its
// operands, then kept as a float.
float Quotient(int64_t numerator, int64_t denominator) {
  return static_cast<float>(static_cast<double>(static_cast<float>(numerator)) /
                            static_cast<double>(static_cast<float>(denominator)));
}

void Report(std::ostream* diagnostics, uint32_t page, const std::string& text) {
  if (diagnostics) *diagnostics << "quorvelapp: page " << page << ": " << text << '\n';
}

}  // namespace

std::optional<uint32_t> ThumbnailGeometry::RasterBytes() const {
  if (Empty()) return uint32_t{0};
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  const auto w = static_cast<uint64_t>(pixelWidth);
  const auto h = static_cast<uint64_t>(pixelHeight);
  if (w > kMax / 4 || h > kMax / 4 / w || 4 * w * h > kMaxRasterBytes) return std::nullopt;
  return static_cast<uint32_t>(4 * w * h);
}

ThumbnailGeometry ComputeThumbnailGeometry(const FixedRect& cropBox, int32_t dpi) {
  ThumbnailGeometry g;
  g.left = static_cast<int32_t>(std::floor(FixedToFloat(cropBox.left)));
  g.right = static_cast<int32_t>(std::ceil(FixedToFloat(cropBox.right)));
  g.top = static_cast<int32_t>(std::ceil(FixedToFloat(cropBox.top)));
  g.bottom = static_cast<int32_t>(std::floor(FixedToFloat(cropBox.bottom)));
  g.width = g.right - g.left;
  g.height = g.top - g.bottom;
  g.pixelWidth = int64_t{g.width} * dpi / 72;
  g.pixelHeight = int64_t{g.height} * dpi / 72;
  // An empty page gets no scale: it would divide by zero.
  if (!g.Empty()) {
    g.scaleX = Quotient(g.pixelWidth, g.width);
    g.scaleY = Quotient(g.pixelHeight, int64_t{g.bottom} - g.top);
  }
  return g;
}

std::optional<std::string> ThumbnailFileName(const std::string& outputDir, uint32_t pageNumber) {
  std::string name = outputDir + std::to_string(pageNumber) + ".png";
  if (name.size() + 1 > kFileNameBuffer) return std::nullopt;
  return name;
}

void PackRasterToRGB(uint8_t* raster, size_t pixels) {
  for (size_t k = 0; k < pixels; ++k) {
    raster[3 * k] = raster[4 * k + 1];
    raster[3 * k + 1] = raster[4 * k + 2];
    raster[3 * k + 2] = raster[4 * k + 3];
  }
}

namespace {

// One drawn page on its way to a PNG file; the raster is released once the
// file is written.
struct EncodeJob {
  uint32_t number = 0;
  std::string name;
  KLU_T_MT::CKLUSharedBuff raster;
  int32_t width = 0;
  int32_t height = 0;
};

// Encodes drawn pages on a few threads while the calling thread draws the
// next ones (the PDF library is bound to the drawing thread). At most one
// raster per encoder is alive, the one being drawn included: a 150 dpi page
// is 8 MB, and two encoders already keep ahead of the drawing.
class EncoderPool {
 public:
  EncoderPool(std::ostream* diagnostics, std::span<const std::string> inputs)
      : m_diagnostics(diagnostics), m_inputs(inputs) {
    const unsigned hardware = std::thread::hardware_concurrency();
    const unsigned wanted = std::max(1u, std::min(2u, hardware > 1 ? hardware - 1 : 1u));
    try {
      for (unsigned i = 0; i < wanted; ++i) m_threads.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      // Fewer threads, or none: pages are then encoded on the calling thread.
    }
    m_limit = std::max<size_t>(m_threads.size(), 1);
  }
  EncoderPool(const EncoderPool&) = delete;
  EncoderPool& operator=(const EncoderPool&) = delete;
  // Joins on every path, also when drawing raised.
  ~EncoderPool() { Finish(); }

  // Waits for room for one more raster; false once an encoder hit an error
  // that ends the run.
  bool WaitForRoom() {
    std::unique_lock lock(m_mutex);
    m_roomFreed.wait(lock, [this] { return m_error || m_alive < m_limit; });
    if (m_error) return false;
    ++m_alive;
    return true;
  }
  // Gives up the room taken when the page is not handed on.
  void Release() {
    const std::lock_guard lock(m_mutex);
    --m_alive;
    m_roomFreed.notify_all();
  }

  void Submit(EncodeJob job) {
    if (m_threads.empty()) {
      Encode(job);
      job.raster = KLU_T_MT::CKLUSharedBuff();
      Release();
      return;
    }
    const std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(job));
    m_jobReady.notify_one();
  }

  // Lets the queued pages finish, joins the threads and raises the error
  // that ended the run, if any. True when every handed page was written.
  bool Finish() {
    {
      const std::lock_guard lock(m_mutex);
      m_closed = true;
      m_jobReady.notify_all();
    }
    for (std::thread& thread : m_threads) {
      if (thread.joinable()) thread.join();
    }
    return !m_failed;
  }
  // The encoders write to the same stream.
  void Report(uint32_t number, const std::string& text) {
    const std::lock_guard lock(m_mutex);
    quorvel::Report(m_diagnostics, number, text);
  }
  void RethrowError() {
    if (m_error) std::rethrow_exception(m_error);
  }

 private:
  void Run() {
    for (;;) {
      EncodeJob job;
      {
        std::unique_lock lock(m_mutex);
        m_jobReady.wait(lock, [this] { return m_closed || !m_queue.empty(); });
        if (m_queue.empty()) return;
        job = std::move(m_queue.front());
        m_queue.pop_front();
      }
      Encode(job);
      job.raster = KLU_T_MT::CKLUSharedBuff();
      Release();
    }
  }

  // Never raises: what ends the run is kept for the drawing thread.
  void Encode(const EncodeJob& job) {
    try {
      if (WritePNG(job.raster.Data(), job.name, job.width, job.height, m_inputs)) return;
      const std::lock_guard lock(m_mutex);
      m_failed = true;
      if (m_diagnostics) {
        *m_diagnostics << "quorvelapp: page " << job.number << ": " << job.name
                       << " could not be written\n";
      }
    } catch (...) {
      const std::lock_guard lock(m_mutex);
      if (!m_error) m_error = std::current_exception();
      m_roomFreed.notify_all();
    }
  }

  std::ostream* m_diagnostics;
  std::span<const std::string> m_inputs;
  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  std::condition_variable m_jobReady;
  std::condition_variable m_roomFreed;
  std::deque<EncodeJob> m_queue;
  size_t m_limit = 1;
  size_t m_alive = 0;
  bool m_closed = false;
  bool m_failed = false;
  std::exception_ptr m_error;
};

}  // namespace

bool WriteThumbnails(ThumbnailPages& pages, const ThumbnailJob& job, std::ostream* diagnostics) {
  uint32_t count = pages.PageCount();
  if (job.firstPageOnly && count != 0) count = 1;
  bool allWritten = true;
  // Every page's file is checked against the document before any is
  // written: a document named like a thumbnail is never overwritten.
  const std::string inputs[] = {job.input};
  const std::span<const std::string> input_list(inputs, job.input.empty() ? 0 : 1);
  for (uint32_t number = std::max<uint32_t>(job.minPage, 1);
       number <= std::min(count, job.maxPage) && !input_list.empty(); ++number) {
    if (const auto name = ThumbnailFileName(job.outputDir, number)) {
      const std::string outputs[] = {*name};
      meetrix::platform::CheckOutputs(outputs, input_list);
    }
  }
  EncoderPool encoders(diagnostics, input_list);
  for (uint32_t index = 0; index < count; ++index) {
    const uint32_t number = index + 1;
    if (number < job.minPage || number > job.maxPage) continue;

    const auto page = static_cast<int32_t>(index);
    const ThumbnailGeometry geometry = ComputeThumbnailGeometry(pages.CropBox(page), job.dpi);
    if (geometry.Empty()) {
      // Not a failure: there is nothing to draw.
      encoders.Report(number,
                      "the crop box has no pixels at " + std::to_string(job.dpi) + " dpi; skipped");
      continue;
    }
    const std::optional<uint32_t> bytes = geometry.RasterBytes();
    if (!bytes) {
      encoders.Report(number, "too large for a thumbnail at " + std::to_string(job.dpi) + " dpi");
      allWritten = false;
      continue;
    }
    const std::optional<std::string> name = ThumbnailFileName(job.outputDir, number);
    if (!name) {
      encoders.Report(number, "the thumbnail's file name is too long");
      allWritten = false;
      continue;
    }

    // A stream error of an earlier page ends the run.
    if (!encoders.WaitForRoom()) break;
    EncodeJob encode{.number = number,
                     .name = *name,
                     .raster = {},
                     .width = static_cast<int32_t>(geometry.pixelWidth),
                     .height = static_cast<int32_t>(geometry.pixelHeight)};
    try {
      encode.raster = KLU_T_MT::CKLUSharedBuff(*bytes);
      pages.Draw(page, geometry, encode.raster);
      PackRasterToRGB(encode.raster.Data(), static_cast<size_t>(*bytes) / 4);
    } catch (const PageTimedOut& timedOut) {
      encoders.Release();
      encoders.Report(number, std::string(timedOut.what()) + "; not written");
      allWritten = false;
      continue;
    } catch (...) {
      encoders.Release();
      throw;
    }
    encoders.Submit(std::move(encode));
  }
  if (!encoders.Finish()) allWritten = false;
  encoders.RethrowError();
  return allWritten;
}

}  // namespace quorvel
