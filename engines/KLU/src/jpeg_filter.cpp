// The library's own JPEG encoder behind a filter: interleaved 8-bit pixel
// rows go in, JPEG bytes go on to the filter's target as they are made.
// Memory stays at one row and one output buffer whatever the image size.

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "internal.h"

namespace klu {
namespace {

// Pixel bytes collect in one row buffer; each full row goes to libjpeg, whose output collects in a
// fixed buffer and is passed to the target filter whenever it fills and at the end. The image
// parameters come first, then writes, then the finish, while compression itself starts at the
// first non-empty write. Failures travel two ways: a fatal libjpeg error jumps back to the wrapper
// that made the call, and a failed write to the target is parked in the encoder until the libjpeg
// call returns. Both abort a running compression, so the libjpeg object can be used again.
constexpr size_t kOutputBuffer = 64 << 10;
constexpr int32_t kLargestSide = 65500;  // JPEG's own limit

}  // namespace

struct JPEGEncoder {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_destination_mgr destination{};
  // Set anew by every wrapper around libjpeg, because a jump into a function that has already
  // returned is undefined.
  std::jmp_buf on_error{};
  char message[JMSG_LENGTH_MAX] = {};
  // True once jpeg_create_compress has succeeded; only then is there something for
  // jpeg_destroy_compress to free.
  bool created = false;
  // True between a successful Start and the finish or abort that ends it.
  bool started = false;
  // A width of 0 marks an encoder with no image set.
  int32_t width = 0, height = 0, components = 0, quality = 75;
  // Full rows handed to libjpeg; a partly filled row is not counted.
  uint32_t rows_done = 0;
  std::vector<uint8_t> row;  // the row being filled
  size_t row_filled = 0;
  std::vector<uint8_t> output;
  KLUFilter target = nullptr;  // for the destination callbacks during a call
  // Holds one reference, which passes to the caller through SinkError or is released by the reset
  // or the delete.
  KLUError sink_error = nullptr;
};

namespace {

// libjpeg reports a fatal error by calling this; the jump goes back to the
// call that started the work, which holds nothing needing a destructor.
[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* encoder = static_cast<JPEGEncoder*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, encoder->message);
  std::longjmp(encoder->on_error, 1);
}

// Replaces the default handler, which would print warnings to stderr.
void OnMessage(j_common_ptr, int) {}

void FlushOutput(JPEGEncoder* encoder, size_t size) {
  // After a failed write the rest is dropped; the error is reported when
  // the call returns.
  if (size && !encoder->sink_error) {
    encoder->sink_error =
        WriteToFilter(encoder->target, encoder->output.data(), static_cast<uint32_t>(size));
  }
  // The buffer is offered whole again even when the write failed or was skipped, so libjpeg can go
  // on until it returns.
  encoder->destination.next_output_byte = encoder->output.data();
  encoder->destination.free_in_buffer = encoder->output.size();
}

// Size 0 writes nothing and just points libjpeg at the start of the buffer.
void InitDestination(j_compress_ptr cinfo) {
  FlushOutput(static_cast<JPEGEncoder*>(cinfo->client_data), 0);
}

boolean EmptyOutput(j_compress_ptr cinfo) {
  auto* encoder = static_cast<JPEGEncoder*>(cinfo->client_data);
  // By libjpeg's rules the whole buffer is full here, whatever free_in_buffer says at this moment.
  FlushOutput(encoder, encoder->output.size());
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* encoder = static_cast<JPEGEncoder*>(cinfo->client_data);
  // The last part is usually not full: with 60000 of 65536 bytes free, 5536 are written.
  FlushOutput(encoder, encoder->output.size() - encoder->destination.free_in_buffer);
}

// Runs after the jump, with the text OnError left in message. The abort keeps the libjpeg object
// for another image.
KLUError Failed(JPEGEncoder* encoder) {
  jpeg_abort_compress(&encoder->cinfo);
  encoder->started = false;
  return NewError((std::string("JPEG filter: ") + encoder->message).c_str(), "KLU");
}

// Each libjpeg call runs in one of these, so a fatal error lands here.
KLUError Start(JPEGEncoder* encoder) {
  if (setjmp(encoder->on_error)) return Failed(encoder);
  jpeg_compress_struct& cinfo = encoder->cinfo;
  cinfo.image_width = static_cast<JDIMENSION>(encoder->width);
  cinfo.image_height = static_cast<JDIMENSION>(encoder->height);
  cinfo.input_components = encoder->components;
  cinfo.in_color_space = encoder->components == 1   ? JCS_GRAYSCALE
                         : encoder->components == 3 ? JCS_RGB
                                                    : JCS_CMYK;
  // The defaults depend on in_color_space, so it is set before them; they also set a quality of
  // their own, so ours has to follow.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, encoder->quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  encoder->started = true;
  return nullptr;
}

KLUError WriteRow(JPEGEncoder* encoder) {
  if (setjmp(encoder->on_error)) return Failed(encoder);
  JSAMPROW rows[1] = {encoder->row.data()};
  jpeg_write_scanlines(&encoder->cinfo, rows, 1);
  return nullptr;
}

KLUError Finish(JPEGEncoder* encoder) {
  if (setjmp(encoder->on_error)) return Failed(encoder);
  jpeg_finish_compress(&encoder->cinfo);
  encoder->started = false;
  return nullptr;
}

// The sink's error, if a write to the target failed during the call.
KLUError SinkError(JPEGEncoder* encoder) {
  KLUError error = encoder->sink_error;
  encoder->sink_error = nullptr;
  if (error && encoder->started) {
    jpeg_abort_compress(&encoder->cinfo);
    encoder->started = false;
  }
  return error;
}

}  // namespace

JPEGEncoder* NewJPEGEncoder() {
  if (!AllocationAllowed()) return nullptr;
  auto* encoder = new (std::nothrow) JPEGEncoder;
  if (!encoder) return nullptr;
  try {
    // Sized once and not resized later, since libjpeg keeps pointers into it between calls.
    encoder->output.resize(kOutputBuffer);
  } catch (const std::bad_alloc&) {
    delete encoder;
    return nullptr;
  }
  // The error handlers and client_data must be in place before the create call, which can already
  // fail and jump to OnError.
  encoder->cinfo.err = jpeg_std_error(&encoder->errors);
  encoder->errors.error_exit = &OnError;
  encoder->errors.emit_message = &OnMessage;
  encoder->cinfo.client_data = encoder;
  if (setjmp(encoder->on_error)) {
    delete encoder;
    return nullptr;
  }
  jpeg_create_compress(&encoder->cinfo);
  encoder->created = true;
  encoder->destination.init_destination = &InitDestination;
  encoder->destination.empty_output_buffer = &EmptyOutput;
  encoder->destination.term_destination = &TermDestination;
  // Set after the create call, which clears the struct apart from err and client_data.
  encoder->cinfo.dest = &encoder->destination;
  return encoder;
}

void DeleteJPEGEncoder(JPEGEncoder* encoder) {
  if (!encoder) return;
  if (encoder->created) jpeg_destroy_compress(&encoder->cinfo);
  ReleaseError(encoder->sink_error);
  delete encoder;
}

void ResetJPEGEncoder(JPEGEncoder* encoder) {
  if (encoder->started) jpeg_abort_compress(&encoder->cinfo);
  encoder->started = false;
  encoder->width = encoder->height = encoder->components = 0;
  encoder->rows_done = 0;
  encoder->row_filled = 0;
  ReleaseError(encoder->sink_error);
  encoder->sink_error = nullptr;
}

KLUError JPEGSetImage(JPEGEncoder* encoder, int32_t width, int32_t height, int32_t components) {
  // rows_done outlasts a successful finish, so the next image needs a reset first.
  if (encoder->started || encoder->rows_done) {
    return NewError("JPEG filter: the image parameters are set before the first pixel", "KLU");
  }
  if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) {
    return NewError("JPEG filter: an image is 1 to 65500 pixels wide and high", "KLU");
  }
  if (components != 1 && components != 3 && components != 4) {
    return NewError("JPEG filter: 1 (gray), 3 (RGB) or 4 (CMYK) components", "KLU");
  }
  try {
    // Resized before the new sizes are stored, so running out of memory leaves the old parameters
    // in force. The largest row is 65500 * 4 = 262000 bytes.
    encoder->row.assign(static_cast<size_t>(width) * static_cast<size_t>(components), 0);
  } catch (const std::bad_alloc&) {
    return OutOfMemoryError();
  }
  encoder->width = width;
  encoder->height = height;
  encoder->components = components;
  return nullptr;
}

KLUError JPEGSetQuality(JPEGEncoder* encoder, int32_t quality) {
  if (encoder->started) {
    return NewError("JPEG filter: the quality is set before the first pixel", "KLU");
  }
  if (quality < 0 || quality > 100) return NewError("JPEG filter: quality is 0 to 100", "KLU");
  encoder->quality = quality;
  return nullptr;
}

// Input may be cut anywhere, not just at row ends. With 300-byte rows, a first write of 700 bytes
// encodes two rows and keeps 100 bytes; the next write needs 200 more to complete the third.
KLUError JPEGWrite(JPEGEncoder* encoder, KLUFilter target, const void* data, uint32_t size) {
  if (!encoder->width) {
    return NewError("JPEG filter: set the image parameters before writing", "KLU");
  }
  if (!data && size) return InvalidArgument("JPEG filter: null data");
  encoder->target = target;
  if (!encoder->started && size) {
    if (KLUError error = Start(encoder)) return error;
    if (KLUError error = SinkError(encoder)) return error;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size) {
    // Checked before copying, so bytes beyond the last row are refused while a write ending
    // exactly on it succeeds.
    if (encoder->rows_done >= static_cast<uint32_t>(encoder->height)) {
      return NewError("JPEG filter: more pixels than the image holds", "KLU");
    }
    const size_t take = std::min<size_t>(size, encoder->row.size() - encoder->row_filled);
    std::memcpy(encoder->row.data() + encoder->row_filled, bytes, take);
    encoder->row_filled += take;
    bytes += take;
    size -= static_cast<uint32_t>(take);
    if (encoder->row_filled == encoder->row.size()) {
      if (KLUError error = WriteRow(encoder)) return error;
      if (KLUError error = SinkError(encoder)) return error;
      encoder->row_filled = 0;
      ++encoder->rows_done;
    }
  }
  return nullptr;
}

KLUError JPEGFinish(JPEGEncoder* encoder, KLUFilter target) {
  if (!encoder->width) return NewError("JPEG filter: closed before any image was given", "KLU");
  // Bytes of an unfinished row do not help: 479 full rows and half of the last still count as 479
  // of 480. A second finish is refused too, because the first cleared started.
  if (encoder->rows_done != static_cast<uint32_t>(encoder->height) || !encoder->started) {
    char message[128];
    std::snprintf(message, sizeof message, "JPEG filter: closed after %u of %d rows",
                  encoder->rows_done, encoder->height);
    if (encoder->started) jpeg_abort_compress(&encoder->cinfo);
    encoder->started = false;
    return NewError(message, "KLU");
  }
  encoder->target = target;
  if (KLUError error = Finish(encoder)) return error;
  // Ending the compression flushes the last bytes, so a write error can still turn up after Finish
  // succeeded.
  return SinkError(encoder);
}

}  // namespace klu
