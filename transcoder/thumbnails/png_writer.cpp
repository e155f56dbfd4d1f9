#include "png_writer.h"

#include <algorithm>
#include <csetjmp>
#include <exception>
#include <limits>

#include "meetrix/client/errors.h"
#include "meetrix/client/streams.h"
#include "meetrix/platform/output_file.h"

namespace quorvel {
namespace {

// What libpng's I/O pointer points at while one file is written.
struct PngOutput {
  KLU_T_MT::CKLUSimpleStream stream;
  // The first write error of the stream, raised again once libpng is gone.
  std::exception_ptr error;
};

struct PngStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngStructs() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

// libpng leaves through longjmp on an error, so this frame and the
// callbacks' frames hold nothing with a destructor.
bool WriteImage(png_structp png, png_infop info, const uint8_t* raster, uint32_t width,
                uint32_t height, PngOutput* output) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, output, &PngWriteCallback, &PngFlushCallback);
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t row_bytes = size_t{3} * width;
  for (uint32_t row = 0; row < height; ++row) {
    png_write_row(png, raster + row_bytes * row);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

void PngWriteCallback(png_structp png, png_bytep data, png_size_t length) {
  auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    while (length > 0) {
      const auto part =
          static_cast<uint32_t>(std::min<png_size_t>(length, std::numeric_limits<uint32_t>::max()));
      output->stream.Write(data, part);
      data += part;
      length -= part;
    }
  } catch (...) {
    if (!output->error) output->error = std::current_exception();
    failed = true;
  }
  if (failed) png_error(png, "the stream cannot be written");
}

void PngFlushCallback(png_structp) {}

// Jumps back at once: a callback that returns lets libpng print the message.
void PngErrorCallback(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void PngWarningCallback(png_structp, png_const_charp) {}

bool WritePNG(const uint8_t* raster, const std::string& path, int32_t width, int32_t height,
              std::span<const std::string> inputs) {
  PngStructs structs;
  // Built against the installed libpng's own version: a foreign version
  // string makes the library refuse to start.
  structs.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngErrorCallback,
                                        &PngWarningCallback);
  if (!structs.png) return false;
  structs.info = png_create_info_struct(structs.png);
  if (!structs.info) return false;
  if (width <= 0 || height <= 0) return false;  // libpng refuses an empty image

  // The stream writes the temporary file; only a complete image is renamed
  // over the final name.
  meetrix::platform::OutputFile target(path, inputs);
  const KLUContainer file =
      KLU_T_MT::CKLUStreamFactory::NewPositionableFileStream(target.TemporaryPath().c_str(), "wb+");
  if (!file) throw WEHException("Missing Interface");
  PngOutput output;
  {
    // The holder becomes the new stream's first owner, so a failed bind
    // still closes the file.
    KLU_T_MT::TKLUContainerHolder owner(file);
    output.stream = KLU_T_MT::CKLUSimpleStream(owner.Get());
  }
  const bool written = WriteImage(structs.png, structs.info, raster, static_cast<uint32_t>(width),
                                  static_cast<uint32_t>(height), &output);
  output.stream = KLU_T_MT::CKLUSimpleStream();  // closes the file
  if (output.error) std::rethrow_exception(output.error);
  if (!written) return false;
  target.Commit();
  return true;
}

}  // namespace quorvel
