#pragma once
// The page worker thread: meets the others at the start barrier, starts its
// own PDF-library instance, opens its own copy of the document and hands it
// to the page loop until the loop takes an end marker.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "meetrix/client/dictionary.h"
#include "pdf/pdf_engine.h"
#include "threads.h"

namespace quorvel {

// The colour-conversion options of one run, shared by its workers: the
// default RGB, gray and CMYK profiles and Newell blending.
class ColorOptions {
 public:
  explicit ColorOptions(KLU_T_MT::CVRXDictionary dictionary)
      : m_dictionary(std::move(dictionary)) {}
  const KLU_T_MT::CVRXDictionary& Dictionary() const { return m_dictionary; }

 private:
  KLU_T_MT::CVRXDictionary m_dictionary;
};

struct WorkerSettings {
  std::string documentPath{};
  std::string password{};
  std::string outputDir{};  // a prefix of every output name
  std::optional<std::string> resourceDir{};
  bool network = false;        // "-n"
  bool richMedia = false;      // "-e"
  bool links = false;          // "-g"
  bool transparency = false;   // "-m"
  int32_t pageTimeLimit = -1;  // "-d", seconds
  bool as2 = false;            // "-as2"
};

class MySWFThread;
// The page loop of one worker: takes indices from the worker's queue and
// converts them until an end marker or the abort flag.
using PageProcessor = std::function<void(MySWFThread& worker, PdfDocument& document)>;

class MySWFThread : public MTPLineThread {
 public:
  MySWFThread(WorkerSettings settings, MTQueue& queue, std::shared_ptr<const ColorOptions> colors,
              PdfEngine& pdf, PageProcessor processPages);
  // Waits for the thread: Run uses the members below.
  ~MySWFThread() override;

  const WorkerSettings& Settings() const { return m_settings; }
  MTQueue& Queue() const { return m_queue; }
  const std::shared_ptr<const ColorOptions>& Colors() const { return m_colors; }

 protected:
  void Run() override;

 private:
  WorkerSettings m_settings;
  MTQueue& m_queue;
  std::shared_ptr<const ColorOptions> m_colors;
  PdfEngine& m_pdf;
  PageProcessor m_processPages;
};

}  // namespace quorvel
