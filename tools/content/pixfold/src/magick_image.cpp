#include "magick_image.h"

#include <magick/MagickCore.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pixfold {
namespace {

struct ImageInfoDeleter {
  void operator()(ImageInfo* info) const { DestroyImageInfo(info); }
};
struct ImageDeleter {
  void operator()(Image* image) const { DestroyImageList(image); }
};
struct ExceptionDeleter {
  void operator()(ExceptionInfo* exception) const { DestroyExceptionInfo(exception); }
};
struct BlobDeleter {
  void operator()(void* blob) const { RelinquishMagickMemory(blob); }
};
using ImageInfoPtr = std::unique_ptr<ImageInfo, ImageInfoDeleter>;
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;
using ExceptionPtr = std::unique_ptr<ExceptionInfo, ExceptionDeleter>;

ExceptionPtr NewException() {
  ExceptionPtr exception(AcquireExceptionInfo());
  if (!exception) throw std::bad_alloc();
  return exception;
}

ImageInfoPtr NewImageInfo() {
  ImageInfoPtr info(CloneImageInfo(nullptr));
  if (!info) throw std::bad_alloc();
  return info;
}

// ImageMagick's text without the "`name' @ source/line" tail it appends,
// which names no file for a blob.
std::string Reason(const ExceptionInfo& exception) {
  std::string reason = exception.reason ? exception.reason : "unknown failure";
  reason = reason.substr(0, reason.find(" `"));
  reason = reason.substr(0, reason.find(" @ "));
  if (exception.description && *exception.description != '\0') {
    reason += std::string(" (") + exception.description + ")";
  }
  return reason;
}

// Passes ImageMagick's own warning or error on, naming the file. A reader
// that complains yet hands over the picture (a BMP longer than its header
// says) has read it: that is a warning, since the file is converted.
void Report(const std::string& path, const ExceptionInfo& exception, bool read = false) {
  if (exception.severity == UndefinedException) return;
  std::fprintf(stderr, "pixfold: %s \"%s\": %s.\n",
               read || exception.severity < ErrorException ? "warning on" : "cannot read",
               path.c_str(), Reason(exception).c_str());
}

void ReportFailure(const std::string& path, const char* reason) {
  std::fprintf(stderr, "pixfold: cannot read \"%s\": %s.\n", path.c_str(), reason);
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    ReportFailure(path, std::strerror(errno));
    return false;
  }
  char chunk[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.append(chunk, got);
  if (std::ferror(file.get())) {
    ReportFailure(path, std::strerror(errno));
    return false;
  }
  if (bytes.empty()) {
    ReportFailure(path, "the file is empty");
    return false;
  }
  return true;
}

}  // namespace

MagickSession::MagickSession(const char* program_path) {
  MagickCoreGenesis(program_path, MagickFalse);
  // A damaged PNG can declare a chunk of up to 2 GB, which the decoder
  // allocates and clears before it finds the data short: a file of a few
  // hundred bytes would take 2 GB. No single request of a picture within
  // the system's size limits comes near this cap. A cap in the system's
  // policy comes first and stays in force.
  ExceptionPtr policy_error = NewException();
  SetMagickSecurityPolicy(
      "<policymap><policy domain=\"system\" name=\"max-memory-request\" value=\"256MiB\"/>"
      "</policymap>",
      policy_error.get());
  // The program works one file at a time on one thread.
  SetMagickResourceLimit(ThreadResource, 1);
}

MagickSession::~MagickSession() {
  MagickCoreTerminus();
}

std::optional<Raster> ReadRaster(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return std::nullopt;

  ImageInfoPtr info = NewImageInfo();
  info->scene = 0;
  info->number_scenes = 1;  // the first frame of an animation or a multi-page file
  ExceptionPtr exception = NewException();
  // Formats that draw other files into the picture (a vector image's linked
  // images, a drawing script's "image" primitive) would let an uploaded file
  // copy any image this process can read into our output.
  SetImageInfoBlob(info.get(), bytes.data(), bytes.size());
  SetImageInfo(info.get(), 0, exception.get());
  SetImageInfoBlob(info.get(), nullptr, 0);
  for (const char* linking : {"SVG", "SVGZ", "MSVG", "RSVG", "MVG", "MSL", "TEXT", "TXT"}) {
    if (LocaleCompare(info->magick, linking) == 0) {
      std::fprintf(stderr, "pixfold: refusing \"%s\": %s images can draw in other files.\n",
                   path.c_str(), info->magick);
      return std::nullopt;
    }
  }
  ImagePtr image(BlobToImage(info.get(), bytes.data(), bytes.size(), exception.get()));
  bytes = std::string();
  Report(path, *exception, image != nullptr);
  if (!image) {
    if (exception->severity == UndefinedException) {
      ReportFailure(path, "not an image or damaged image data");
    }
    return std::nullopt;
  }
  // Coders leave their complaints about the data on the image. A damaged
  // file decodes with the missing part filled in: it is skipped rather than
  // packed as if it were whole.
  const ExceptionInfo& decoding = image->exception;
  if (decoding.severity == CorruptImageWarning || decoding.severity >= ErrorException) {
    std::fprintf(stderr, "pixfold: skipping damaged image \"%s\": %s.\n", path.c_str(),
                 Reason(decoding).c_str());
    return std::nullopt;
  }
  Report(path, decoding, true);
  if (image->next != nullptr) {
    DestroyImageList(image->next);
    image->next = nullptr;
  }

  if (image->colorspace != sRGBColorspace && image->colorspace != GRAYColorspace) {
    if (TransformImageColorspace(image.get(), sRGBColorspace) == MagickFalse) {
      Report(path, image->exception);
      return std::nullopt;
    }
  }

  // A coder can answer the size a damaged file declares (an animated WEBP's
  // canvas of millions of columns) without pixels behind it and without a
  // complaint; the system's size limits hold for it as for any picture.
  if (image->columns == 0 || image->rows == 0 ||
      image->columns > GetMagickResourceLimit(WidthResource) ||
      image->rows > GetMagickResourceLimit(HeightResource) ||
      image->columns * image->rows > GetMagickResourceLimit(AreaResource)) {
    std::fprintf(stderr,
                 "pixfold: skipping damaged image \"%s\": %zux%zu is beyond the size limits.\n",
                 path.c_str(), image->columns, image->rows);
    return std::nullopt;
  }

  Raster raster;
  raster.width = image->columns;
  raster.height = image->rows;
  raster.has_alpha = image->matte != MagickFalse;
  raster.pixels = AllocateOrFail<Pixel>(raster.width * raster.height, "Couldn't get pixels.\n");
  ClearMagickException(exception.get());
  // Alpha, not opacity, is exported: its 8-bit rounding is the one other
  // tools give the alpha channel, so the mask matches them.
  if (ExportImagePixels(image.get(), 0, 0, raster.width, raster.height, "BGRA", CharPixel,
                        raster.pixels.data(), exception.get()) == MagickFalse) {
    // Only a lack of resources ends the run; an image that has no pixels
    // to give is damaged and skipped like any other.
    if (exception->severity == ResourceLimitWarning || exception->severity == ResourceLimitError ||
        exception->severity == ResourceLimitFatalError) {
      Report(path, *exception);
      throw Failure("Couldn't get pixels.\n");
    }
    std::fprintf(stderr, "pixfold: skipping damaged image \"%s\": %s.\n", path.c_str(),
                 exception->severity == UndefinedException ? "it has no pixels to read"
                                                           : Reason(*exception).c_str());
    return std::nullopt;
  }
  for (Pixel& p : raster.pixels) p.opacity = raster.has_alpha ? 255 - p.opacity : 0;
  return raster;
}

std::optional<Bytes> EncodeJpeg(const Raster& raster, int quality, const std::string& path) {
  ExceptionPtr exception = NewException();
  // The JPEG has no alpha: the opacity byte is skipped.
  ImagePtr image(ConstituteImage(raster.width, raster.height, "BGRP", CharPixel,
                                 raster.pixels.data(), exception.get()));
  if (!image) {
    Report(path, *exception);
    return std::nullopt;
  }
  // Direct-colour sRGB: the coder must neither convert to linear RGB nor
  // write a grey image as one component.
  image->storage_class = DirectClass;
  image->colorspace = sRGBColorspace;
  image->matte = MagickFalse;

  ImageInfoPtr info = NewImageInfo();
  info->quality = static_cast<size_t>(quality);
  image->quality = static_cast<size_t>(quality);
  info->type = TrueColorType;
  CopyMagickString(info->magick, "JPEG", MaxTextExtent);
  CopyMagickString(image->magick, "JPEG", MaxTextExtent);
  size_t length = 0;
  std::unique_ptr<void, BlobDeleter> blob(
      ImageToBlob(info.get(), image.get(), &length, exception.get()));
  if (!blob || length == 0) {
    Report(path, *exception);
    if (exception->severity == UndefinedException) Report(path, image->exception);
    if (exception->severity == UndefinedException &&
        image->exception.severity == UndefinedException) {
      std::fprintf(stderr, "pixfold: the JPEG coder refused \"%s\".\n", path.c_str());
    }
    return std::nullopt;
  }
  const auto* begin = static_cast<const std::uint8_t*>(blob.get());
  return Bytes(begin, begin + length);
}

}  // namespace pixfold
