#include "page_worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <ostream>
#include <stdexcept>

#include "driver.h"
#include "meetrix/client/streams.h"
#include "meetrix/platform/files.h"
#include "page_code.h"
#include "page_render.h"
#include "run_state.h"

namespace quorvel {
namespace {

using namespace KLU_T_MT;

// The configuration a page with posters carries when the rich-media
// conversion attached none: the 33 characters and their terminating zero.
constexpr std::string_view kEmptyConfiguration("<Configurations></Configurations>", 34);

// The longest output name the program writes, terminator included.
constexpr size_t kMaxPathBytes = 520;

std::runtime_error FileError(const std::string& what, const std::string& path) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// A movie written under a temporary name beside its own and renamed over it
// when complete, so a reader never finds a half-written movie under the
// page's name. The temporary file goes when the object does, unless the
// movie was committed.
class MovieFile {
 public:
  MovieFile(const std::string& name, const std::string& input) : m_name(name) {
    if (name.size() + 1 > kMaxPathBytes) {
      throw std::runtime_error("the movie's file name is too long: " + name);
    }
    struct stat target {};
    if (::lstat(name.c_str(), &target) == 0) {
      if (!S_ISREG(target.st_mode)) throw std::runtime_error(name + " is not a regular file");
      struct stat source {};
      if (::stat(input.c_str(), &source) == 0 && source.st_dev == target.st_dev &&
          source.st_ino == target.st_ino) {
        throw std::runtime_error(name + " is the input document");
      }
    }
    m_temporary = name + ".XXXXXX";
    const int fd = ::mkstemp(m_temporary.data());
    if (fd < 0) {
      m_temporary.clear();
      throw FileError("cannot write", name);
    }
    // A movie is readable by whoever may read the folder.
    ::fchmod(fd, 0644);
    ::close(fd);
  }
  MovieFile(const MovieFile&) = delete;
  MovieFile& operator=(const MovieFile&) = delete;
  ~MovieFile() {
    if (!m_temporary.empty()) meetrix::platform::RemoveIfRegularFile(m_temporary);
  }

  const std::string& TemporaryPath() const { return m_temporary; }

  // Renames the movie into place once the file holds `size` bytes.
  void Commit(int64_t size) {
    struct stat written {};
    if (::stat(m_temporary.c_str(), &written) != 0) throw FileError("cannot write", m_name);
    if (written.st_size != size) {
      throw std::runtime_error("the movie " + m_name + " was not written completely");
    }
    if (std::rename(m_temporary.c_str(), m_name.c_str()) != 0) {
      throw FileError("cannot write", m_name);
    }
    m_temporary.clear();
  }

 private:
  std::string m_name;
  std::string m_temporary;
};

}  // namespace

int64_t WriteMovie(const CSWFPortAnimation& animation, const std::string& name,
                   const std::string& input, bool compressed) {
  MovieFile file(name, input);
  int64_t size = 0;
  {
    const CKLUPositionableStream stream(
        CKLUStreamFactory::NewPositionableFileStream(file.TemporaryPath().c_str(), "wb+"));
    animation.Export2(stream.Container(), compressed ? 1 : 0);
    stream.Seek(0, 2);
    size = stream.Mark();
  }  // the last reference closes the file
  file.Commit(size);
  return size;
}

namespace {

void Report(std::ostream* diagnostics, int32_t index, const char* what) {
  if (!diagnostics) return;
  // The client raises a missing procedure without a text of its own.
  if (!what || !*what) what = "a procedure of the graphics libraries is missing";
  static std::mutex lock;
  std::lock_guard guard(lock);
  *diagnostics << "quorvelapp: page " << (int64_t{index} + 1) << ": " << what << '\n';
}

// Steps of one page after its animation is made; raises on failure.
void ConvertPage(MySWFThread& worker, PdfDocument& document, const PageServices& services,
                 int32_t index) {
  const WorkerSettings& settings = worker.Settings();
  CSWFPortAnimation animation;
  animation.SetCubicCurveTolerance(10.0);
  animation.SetFrameRate(12.0f);
  animation.SetJPEGQuality(80);
  animation.SetSwfVersion(settings.transparency ? 10 : 9);
  if (!settings.as2) animation.EnableAS3Support();
  if (settings.network) animation.SetNetworkAccess(1);
  const CSWFPortFrame frame = animation.NewFrame();

  RichMediaResult rich;
  if ((settings.richMedia || settings.links) && services.convertRichMedia) {
    rich = services.convertRichMedia(
        RichMediaRequest{&document, index, &settings, &frame, &animation, worker.Colors().get()});
  }
  if (!worker.Colors()) throw std::runtime_error("no colour-conversion options");
  const RenderResult drawn =
      RenderPageToPort(frame, animation, worker.Colors()->Dictionary(), document, index,
                       settings.transparency, settings.pageTimeLimit, 0, 0, false);
  if (drawn.timedOut) {
    PageRun().RecordTimedOut(index);
    return;
  }

  // Display depths are 16 bits: posters that would pass the last one fail
  // the page rather than wrap onto the page's own shapes.
  if (uint32_t{drawn.depth} + rich.posters.size() > 0x10000) {
    throw std::runtime_error("the page has more display objects than a movie can place");
  }
  int32_t depth = drawn.depth;
  for (const CSWFPortObject& poster : rich.posters) {
    poster.SetDepth(depth++);
    frame.Show(poster);
  }

  if (settings.transparency && (drawn.transparencyKept || settings.richMedia || settings.links)) {
    if (!rich.posters.empty() && !rich.configurationAttached) {
      frame.AddBinaryData(kEmptyConfiguration, "richmediacontent");
    }
    for (int32_t mode = 0; mode < kVoskModeCount; ++mode) AddBlendShaderSymbol(mode, frame);
    // ActionScript 2 movies carry no ActionScript 3 code, and without the
    // code block there is no class for the symbol to name.
    const std::string_view code = PageCodeBlock();
    if (!settings.as2 && !code.empty()) {
      frame.AddABC(code);
      frame.AddSymbol(CSWFPortObject(), "quorvel");
    }
  }

  const int64_t size =
      WriteMovie(animation, MovieName(settings.outputDir, index), settings.documentPath);
  PageRun().RecordWritten(index, size);
}

}  // namespace

const char* BlendShaderName(int32_t mode) {
  static const char* const kNames[kVoskModeCount] = {"quorvel_ColorShader",
                                                     "quorvel_ColorBurnShader",
                                                     "quorvel_ColorDodgeShader",
                                                     "quorvel_ExclusionShader",
                                                     "quorvel_HueShader",
                                                     "quorvel_LuminosityShader",
                                                     "quorvel_LuminosityMaskShader",
                                                     nullptr,
                                                     "quorvel_SaturationShader",
                                                     "quorvel_SoftLightShader"};
  return mode >= 0 && mode < kVoskModeCount ? kNames[mode] : nullptr;
}

void AddBlendShaderSymbol(int32_t mode, const CSWFPortFrame& frame) {
  const CKLUSharedBuff data = CSWFPortAnimation::GetVosk(static_cast<VoskBlendMode>(mode));
  const char* name = BlendShaderName(mode);
  if (data.Size() == 0 || !name) return;
  frame.AddBinaryData(data, name);
}

void ProcessPages(MySWFThread& worker, PdfDocument& document, const PageServices& services) {
  for (;;) {
    const int32_t index = worker.Queue().Pop();
    if (index == MTQueue::kEndMarker) return;
    try {
      ConvertPage(worker, document, services, index);
    } catch (const PdfError& error) {
      // The PDF library gave up on the page: it has no result and is not
      // counted as done.
      Report(services.diagnostics, index, error.what());
      continue;
    } catch (const std::exception& error) {
      PageRun().RecordFailed(index);
      Report(services.diagnostics, index, error.what());
    } catch (...) {
      PageRun().RecordFailed(index);
      Report(services.diagnostics, index, "the movie could not be made");
    }
    if (PageRun().CountDone()) return;
  }
}

PageProcessor MakePageProcessor(PageServices services) {
  return [services = std::move(services)](MySWFThread& worker, PdfDocument& document) {
    ProcessPages(worker, document, services);
  };
}

}  // namespace quorvel
