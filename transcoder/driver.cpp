/*
 * Takes one document through a pool of page workers and records the result. ConvertDocument opens
 * the PDF, hands a portfolio to its service or calls ConvertPages, and turns every exception into
 * a false return. ConvertPages queues page indices, reads the layout data while the workers run,
 * and joins them before using their outcomes. Those outcomes and the abort flag live in PageRun(),
 * which is reset before any worker starts. ReadLayoutPages and LayoutText are separate steps
 * because the page boxes are known before the movie sizes.
 */
#include "driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "meetrix/platform/files.h"
#include "meetrix/platform/output_file.h"
#include "options.h"
#include "xml_text.h"

namespace quorvel {
namespace {

// Both ends are included and pages count from 1, so a minPage of 0 means the same as 1.
bool InRange(uint32_t page, uint32_t minPage, uint32_t maxPage) {
  return page >= minPage && page <= maxPage;
}

// A 16.16 value as the layout file shows it.
float FixedToFloat(int32_t value) {
  // Any rounding happens in the first cast, to float's 24 significant bits; scaling by a power of
  // two adds none. 40108032 gives 612.
  return static_cast<float>(static_cast<double>(static_cast<float>(value)) * (1.0 / 65536.0));
}

std::string FormatFloat(float value) {
  std::ostringstream out;
  // The stream's default of six significant digits applies: 841.8898 is written as 841.89.
  out << value;
  return out.str();
}

// Stops and joins the workers when the run is left by an exception, so that
// none keeps waiting at the barrier or the queue.
class WorkerList {
 public:
  ~WorkerList() {
    // Every worker is told to stop before any is released, since one may be waiting for another at
    // the start barrier.
    for (auto& worker : m_workers) worker->Stop();
    m_workers.clear();
  }
  void Add(std::shared_ptr<MySWFThread> worker) { m_workers.push_back(std::move(worker)); }
  void JoinAll() {
    for (auto& worker : m_workers) worker->Join();
    // Leaves nothing for the destructor to stop after a normal finish.
    m_workers.clear();
  }

 private:
  std::vector<std::shared_ptr<MySWFThread>> m_workers;
};

}  // namespace

namespace {
// Guards the base address, which is read and replaced as a whole; the getter returns a copy, so no
// reference outlives the lock.
std::mutex g_baseAddressLock;
std::string g_baseAddress;
}  // namespace

void SetDocumentBaseAddress(const std::string& address) {
  std::lock_guard lock(g_baseAddressLock);
  g_baseAddress = address;
}

std::string DocumentBaseAddress() {
  std::lock_guard lock(g_baseAddressLock);
  return g_baseAddress;
}

std::string MovieName(const std::string& outputDir, int32_t index) {
  // Index 0 is page 1. Widening first keeps the addition from overflowing at the largest index. No
  // separator is added, so outputDir must end in one to name a folder.
  return outputDir + std::to_string(static_cast<int64_t>(index) + 1) + ".swf";
}

ColorProfileFiles FindColorProfiles(const ConversionContext& context) {
  const std::string base = context.ResourceDir() ? *context.ResourceDir() : ReadCommonFilesDir();
  ColorProfileFiles files{base + kProfilePaths[2], base + kProfilePaths[3]};
  for (const std::string* path : {&files.rgb, &files.cmyk}) {
    // Opening both files here makes a missing profile fail the run with its path in the message,
    // before any worker exists.
    std::ifstream probe(*path, std::ios::binary);
    if (!probe) throw std::runtime_error("Cannot open " + *path + " for read");
  }
  return files;
}

bool ConvertDocument(ConversionContext& context, const ConversionRequest& request,
                     const ConversionServices& services, bool& needsPassword, bool& aborted) {
  try {
    if (request.inlineInput) throw PdfError("Unable to create pdf rendition");
    if (!services.pdf) throw PdfError("Unable to open pdf");
    std::unique_ptr<PdfDocument> document =
        services.pdf->Open(request.input, request.password, needsPassword);
    // Both conditions are needed: a collection without the request's portfolio flag is converted
    // page by page like any other document.
    if (request.portfolio && document->IsCollection()) {
      if (!services.convertPortfolio) {
        throw std::runtime_error("portfolio conversion is not available in this build");
      }
      return services.convertPortfolio(context, *document, request, needsPassword, aborted);
    }
    // Clears the caller's old value, so a run that raises below is not reported as aborted.
    aborted = false;
    ConvertPages(context, *document, request, services);
    // An aborted run still returns true, so callers have to look at this flag as well as at the
    // result.
    aborted = PageRun().Aborted();
    return true;
  } catch (const std::exception& error) {
    if (services.diagnostics) {
      *services.diagnostics << "quorvelapp: " << error.what() << " (" << request.input << ")\n";
    }
  } catch (...) {
    if (services.diagnostics) *services.diagnostics << "quorvelapp: conversion failed\n";
  }
  return false;
}

void ConvertPages(ConversionContext& context, PdfDocument& document,
                  const ConversionRequest& request, const ConversionServices& services) {
  const uint32_t pageCount = document.PageCount();
  // A damaged file whose page tree is lost opens, but has nothing to give.
  if (pageCount == 0) throw PdfError("the document has no pages that can be read");
  // Must precede the workers: the abort flag and the page outcomes read at the end come from this
  // state.
  PageRun().Reset(request.maxFailures, pageCount);
  if (request.links) {
    if (std::optional<std::string> base = document.BaseAddress()) SetDocumentBaseAddress(*base);
  }

  // One level; an existing folder is fine, and a failure shows when the
  // files are written.
  ::mkdir(request.outputDir.c_str(), 0777);

  // Raises for an unreadable profile while there are still no threads to stop.
  const ColorProfileFiles profiles = FindColorProfiles(context);
  std::shared_ptr<const ColorOptions> colors;
  if (services.buildColorOptions) colors = services.buildColorOptions(profiles);

  // No more workers than pages to make.
  uint32_t selected = 0;
  // Counting page by page copes with ranges past the end: pages 3 to 1000000 of a 10-page document
  // select 8.
  for (uint32_t i = 0; i < pageCount; ++i)
    selected += InRange(i + 1, request.minPage, request.maxPage);
  // With 8 threads and 3 selected pages, 3 workers start. Zero or negative threads count as 1, and
  // an empty range still gets one worker, which finds only its end marker.
  const int32_t workerCount = static_cast<int32_t>(std::clamp<uint32_t>(
      std::min<uint32_t>(static_cast<uint32_t>(std::max(request.threads, 1)), selected), 1,
      kMaxThreads));
  // Declared outside the block below, so the queue outlives the workers that use it, even when an
  // exception leaves the block.
  MTQueue queue;
  LayoutPages layout;
  std::exception_ptr layoutFailure;
  {
    WorkerList workers;
    // The start count has to be set before the first Start, because WaitForWorkerStarts below
    // depends on it.
    SetStartCounter(workerCount);
    const WorkerSettings settings{.documentPath = request.input,
                                  .password = request.password,
                                  .outputDir = request.outputDir,
                                  .resourceDir = context.ResourceDir(),
                                  .network = request.network,
                                  .richMedia = request.richMedia,
                                  .links = request.links,
                                  .transparency = request.transparency,
                                  .pageTimeLimit = request.pageTimeLimit,
                                  .as2 = request.as2};
    for (int32_t i = 0; i < workerCount; ++i) {
      // The worker's memory comes from the base library, as every thread
      // object's does.
      std::shared_ptr<MySWFThread> worker(
          new MySWFThread(settings, queue, colors, *services.pdf, services.processPages));
      // Listed before it starts, so the list's destructor also covers it if this Start or a later
      // step raises.
      workers.Add(worker);
      worker->Start();
    }
    for (uint32_t i = 0; i < pageCount; ++i) {
      if (InRange(i + 1, request.minPage, request.maxPage)) {
        // The queue carries indices from 0, while the range test uses page numbers from 1.
        queue.Push(static_cast<int32_t>(i));
      }
    }
    // One marker per worker, queued behind all the pages. With fewer, a worker would go on waiting
    // for work and JoinAll would not return.
    for (int32_t i = 0; i < workerCount; ++i) queue.Push(MTQueue::kEndMarker);
    // The page sizes are read while the workers draw, not after them.
    try {
      WaitForWorkerStarts();
      layout = ReadLayoutPages(document, request.minPage, request.maxPage);
    } catch (...) {
      // Kept rather than thrown, so the workers can finish their pages and are joined the normal
      // way.
      layoutFailure = std::current_exception();
    }
    // From here on no worker is running, so the outcomes can be read as final.
    workers.JoinAll();
  }

  // An abort takes precedence over a layout failure: the movies recorded in OutputSizes are
  // removed, no layout file is written and nothing is raised. ConvertDocument learns of it from
  // the flag.
  if (PageRun().Aborted()) {
    for (const auto& [index, size] : PageRun().OutputSizes()) {
      meetrix::platform::RemoveIfRegularFile(MovieName(request.outputDir, index));
    }
    return;
  }
  if (layoutFailure) std::rethrow_exception(layoutFailure);
  // Naming the source document as an input keeps the layout file from replacing it.
  const std::string inputs[] = {request.input};
  WriteFileAtomically(request.outputDir + "layout.xml", LayoutText(layout, PageRun().Pages()),
                      inputs);
}

LayoutPages ReadLayoutPages(PdfDocument& document, uint32_t minPage, uint32_t maxPage) {
  LayoutPages layout;
  layout.pageCount = document.PageCount();
  layout.hasForms = document.HasForms();
  layout.collection = document.IsCollection();
  for (uint32_t i = 0; i < layout.pageCount; ++i) {
    const uint32_t page = i + 1;
    if (!InRange(page, minPage, maxPage)) continue;
    const auto index = static_cast<int32_t>(i);
    const FixedRect box = document.CropBox(index);
    const int32_t rotation = document.Rotation(index);
    float x1 = FixedToFloat(box.left), x2 = FixedToFloat(box.right);
    float y1 = FixedToFloat(box.top), y2 = FixedToFloat(box.bottom);
    // A quarter turn exchanges the axes: a 612 by 792 page at 90 gets xMax 792 and yMax 612. The
    // min and max below then make the order of the crop box corners irrelevant.
    if (rotation == 90 || rotation == 270) {
      std::swap(x1, y1);
      std::swap(x2, y2);
    }
    layout.pages.push_back({.number = page,
                            .xMin = std::min(x1, x2),
                            .yMin = std::min(y1, y2),
                            .xMax = std::max(x1, x2),
                            .yMax = std::max(y1, y2),
                            .label = document.PageLabel(index)});
  }
  return layout;
}

std::string LayoutText(PdfDocument& document, uint32_t minPage, uint32_t maxPage,
                       const std::map<int32_t, PageOutcome>& pages) {
  return LayoutText(ReadLayoutPages(document, minPage, maxPage), pages);
}

std::string LayoutText(const LayoutPages& layout, const std::map<int32_t, PageOutcome>& pages) {
  const uint32_t pageCount = layout.pageCount;
  int64_t totalSize = 0;
  for (const auto& [index, outcome] : pages) {
    // Counts every outcome whose index lies in the document, whether or not its page is in the
    // listed range. The sign is tested before the cast to unsigned.
    if (index >= 0 && static_cast<uint32_t>(index) < pageCount) totalSize += outcome.size;
  }
  std::string text;
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  text += "<Document version=\"1.0\">\r\n";
  text += "<Pages Number=\"" + std::to_string(pageCount) + "\" TotalSize=\"" +
          std::to_string(totalSize) + "\" HasForms=\"" + (layout.hasForms ? "true" : "false") +
          "\" HasPortfolios=\"" + (layout.collection ? "true" : "false") + "\">\r\n";
  for (const LayoutPages::Page& p : layout.pages) {
    const uint32_t page = p.number;
    const auto index = static_cast<int32_t>(page - 1);
    text += "<Page ";
    // A lower bound of zero is left out, so a missing xMin or yMin stands for 0. The upper bounds
    // are written in every case.
    if (p.xMin != 0) text += "xMin=\"" + FormatFloat(p.xMin) + "\" ";
    if (p.yMin != 0) text += "yMin=\"" + FormatFloat(p.yMin) + "\" ";
    text += "xMax=\"" + FormatFloat(p.xMax) + "\" ";
    text += "yMax=\"" + FormatFloat(p.yMax) + "\" ";
    if (!p.label.empty()) text += "Label=\"" + EscapeXML(p.label) + "\" ";
    const auto found = pages.find(index);
    // A written movie counts first, then a timeout. A page without an outcome, such as one no
    // worker reached, is listed as failed.
    if (found != pages.end() && found->second.written) {
      text += "Size=\"" + std::to_string(found->second.size) + "\"";
    } else if (found != pages.end() && found->second.timedOut) {
      text += "Status=\"timeout\"";
    } else {
      text += "Status=\"failed\"";
    }
    text += ">" + std::to_string(page) + ".swf</Page>\r\n";
  }
  text += "</Pages>\r\n";
  text += "</Document>\r\n";
  return text;
}

void WriteFileAtomically(const std::string& path, const std::string& text,
                         std::span<const std::string> inputs) {
  // The text takes effect at Commit; if Write raises, Commit is not reached and `path` does not
  // receive a partial text.
  meetrix::platform::OutputFile out(path, inputs);
  out.Write(text.data(), text.size());
  out.Commit();
}

}  // namespace quorvel
