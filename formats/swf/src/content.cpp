// Bitmaps, fonts and texts of a movie.

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "meetrix/engine/vector_sink.h"
#include "meetrix/swf/movie.h"

namespace meetrix::swf {

// Bitmaps -------------------------------------------------------------------

namespace {

// Turns images, fonts and laid-out text into definitions that the movie writes on export. A
// bitmap's tag body is built at once, by passing JPEG bytes through, re-encoding pixels or
// deflating premultiplied ones, and its id is cached under the image's key. Fonts are cached by
// key too, but keep gathering glyphs: a glyph's slot never changes, while its index in the written
// table depends on the codes of all the glyphs added. Text therefore stores slots and asks the
// font for indices only when written, so glyphs must be added before export. Errors raised by
// libjpeg are turned into swf::Error.
Bytes Deflate(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) throw Error("bitmap too large");
  uLongf packed_size = compressBound(static_cast<uLong>(size));
  Bytes packed(packed_size);
  if (compress2(packed.data(), &packed_size, data, static_cast<uLong>(size),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw Error("compression failed");
  }
  packed.resize(packed_size);
  return packed;
}

// A JPEG file a player decodes as it is: baseline, 8-bit, grey or YCbCr,
// of the size the image claims.
bool PassableJpeg(const Bytes& jpeg, int32_t width, int32_t height) {
  size_t p = 2;
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
  while (p + 4 <= jpeg.size()) {
    if (jpeg[p] != 0xFF) return false;
    const uint8_t marker = jpeg[p + 1];
    // A marker may be preceded by extra 0xFF fill bytes, so step one byte and look again.
    if (marker == 0xFF) {
      ++p;
      continue;
    }
    const size_t length = (size_t(jpeg[p + 2]) << 8) | jpeg[p + 3];
    // The length counts its own two bytes but not the marker, hence the minimum of 2 and the step
    // of 2 + length. Checking the end here keeps the frame header reads below inside the file.
    if (length < 2 || p + 2 + length > jpeg.size()) return false;
    // C4, C8 and CC lie in the range of frame markers but do not start a frame, so they are
    // skipped like other segments.
    if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      return false;  // progressive, lossless, arithmetic or extended
    }
    if (marker == 0xC0) {
      // Two length bytes, then precision, height, width and component count make 8, so f[0] to
      // f[5] lie within the segment.
      if (length < 8) return false;
      const uint8_t* f = &jpeg[p + 4];
      const int32_t h = (f[1] << 8) | f[2], w = (f[3] << 8) | f[4];
      return f[0] == 8 && (f[5] == 1 || f[5] == 3) && w == width && h == height;
    }
    p += 2 + length;
  }
  return false;
}

// The manager must stay the first member: libjpeg hands back a pointer to it, and OnJpegError
// casts that to the whole struct.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The text is formatted before the jump because
// the landing code destroys the codec object.
void OnJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Images are refused beyond this, so decoding one stays within 256 MiB.
constexpr size_t kMaxImagePixels = size_t(1) << 26;

// RGBA pixels of a JPEG file (the alpha bytes, when given, applied).
std::vector<uint8_t> DecodeJpeg(const engine::SinkImage& image) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  errors.manager.output_message = [](j_common_ptr) {};
  std::vector<uint8_t> rgba;
  std::vector<uint8_t> row;
  // Nothing with a destructor is made between setjmp and the last longjmp.
  rgba.reserve(size_t(image.width) * image.height * 4);
  // Reached a second time, with a nonzero value, when libjpeg fails or the size check below jumps.
  // Since info starts zeroed, destroying it is harmless even if creation failed before allocating
  // anything.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    throw Error(std::string("JPEG image: ") + errors.message);
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, image.jpeg.data(), static_cast<unsigned long>(image.jpeg.size()));
  jpeg_read_header(&info, TRUE);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  // The output below is sized and indexed by the claimed dimensions, so a mismatch must stop here.
  // With equal sizes the pushes also fit the reserved capacity exactly and never reallocate.
  if (int32_t(info.output_width) != image.width || int32_t(info.output_height) != image.height) {
    std::strcpy(errors.message, "size differs from the image's");
    std::longjmp(errors.jump, 1);
  }
  row.resize(size_t(info.output_width) * info.output_components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    for (size_t x = 0; x < info.output_width; ++x) {
      const uint8_t* s = &row[x * info.output_components];
      if (cmyk) {
        // CMYK JPEGs with an APP14 marker store the inks inverted.
        const int k = s[3];
        rgba.push_back(static_cast<uint8_t>(s[0] * k / 255));
        rgba.push_back(static_cast<uint8_t>(s[1] * k / 255));
        rgba.push_back(static_cast<uint8_t>(s[2] * k / 255));
      } else {
        rgba.insert(rgba.end(), s, s + 3);
      }
      rgba.push_back(255);
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // Alpha of any other length is ignored, and the pixels keep the 255 pushed above.
  if (image.jpeg_alpha.size() == size_t(image.width) * image.height) {
    for (size_t i = 0; i < image.jpeg_alpha.size(); ++i) rgba[i * 4 + 3] = image.jpeg_alpha[i];
  }
  return rgba;
}

// Drops the alpha channel; Bitmap stores it separately when the image needs it. The output buffer
// is allocated by libjpeg with malloc and is not released by jpeg_destroy_compress, so both the
// error path and the normal one free it.
Bytes EncodeJpeg(const uint8_t* rgba, int32_t width, int32_t height, int32_t quality) {
  jpeg_compress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> row(size_t(width) * 3);
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    throw Error(std::string("JPEG encoding: ") + errors.message);
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const uint8_t* s = rgba + size_t(info.next_scanline) * width * 4;
    for (int32_t x = 0; x < width; ++x) std::memcpy(&row[size_t(x) * 3], s + size_t(x) * 4, 3);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace

std::vector<uint8_t> Movie::Pixels(const engine::SinkImage& image) {
  // Negative sides count as 0 here, since converting them straight to size_t would give huge
  // values.
  const size_t pixels = size_t(std::max(image.width, 0)) * size_t(std::max(image.height, 0));
  if (image.width <= 0 || image.height <= 0 || pixels > kMaxImagePixels) {
    throw Error("image size out of range");
  }
  if (image.rgba.size() == pixels * 4) return image.rgba;
  if (image.jpeg.empty()) throw Error("bitmap without pixels");
  return DecodeJpeg(image);
}

// At 4095 a side even a square bitmap has 16,769,025 pixels, just under the total limit, so
// checking each side is enough.
int32_t Movie::BitmapLimit() const {
  // Players before 10 take 2880 pixels a side; later ones 8191 a side and
  // 16,777,215 pixels in all.
  return m_settings.version >= 10 ? 4095 : 2880;
}

// A known key returns its id before the image is looked at, so two images with one key share the
// first one's bitmap. The definition is added only once its body is complete; a throw before that
// uses up no id and leaves no cache entry.
CharacterId Movie::Bitmap(const engine::SinkImage& image) {
  auto found = m_bitmaps.find(image.key);
  if (found != m_bitmaps.end()) return found->second;
  const int32_t limit = BitmapLimit();
  if (image.width <= 0 || image.height <= 0 || image.width > limit || image.height > limit) {
    throw Error("bitmap size out of range");
  }
  const size_t pixels = size_t(image.width) * size_t(image.height);
  auto def = std::make_unique<RawDefinition>();
  BitWriter w;
  const bool has_rgba = image.rgba.size() == pixels * 4;
  if (!has_rgba && image.jpeg.empty()) throw Error("bitmap without pixels");
  const bool alpha = !image.opaque;
  // Passing the file through avoids a second lossy encoding. Mode 1 skips this and ends in the
  // lossless branch; mode 2 still accepts a passable file as it is.
  if (!image.jpeg.empty() && PassableJpeg(image.jpeg, image.width, image.height) &&
      m_settings.raster_compression != 1) {
    const bool with_alpha = image.jpeg_alpha.size() == pixels;
    def->code = with_alpha ? kDefineBitsJPEG3 : kDefineBitsJPEG2;
    // The JPEG's length comes first so that a reader can find where the deflated alpha starts.
    if (with_alpha) w.U32(static_cast<int64_t>(image.jpeg.size()));
    w.Append(image.jpeg);
    if (with_alpha) w.Append(Deflate(image.jpeg_alpha.data(), pixels));
  } else {
    const std::vector<uint8_t> decoded = has_rgba ? std::vector<uint8_t>{} : DecodeJpeg(image);
    const uint8_t* rgba = has_rgba ? image.rgba.data() : decoded.data();
    // In automatic mode an image that came as JPEG stays JPEG, and one with pixels only is stored
    // lossless.
    const bool as_jpeg = m_settings.raster_compression == 2 ||
                         (m_settings.raster_compression == 0 && !image.jpeg.empty());
    if (as_jpeg) {
      Bytes jpeg = EncodeJpeg(rgba, image.width, image.height, m_settings.jpeg_quality);
      def->code = alpha ? kDefineBitsJPEG3 : kDefineBitsJPEG2;
      if (alpha) w.U32(static_cast<int64_t>(jpeg.size()));
      w.Append(jpeg);
      if (alpha) {
        std::vector<uint8_t> a(pixels);
        for (size_t i = 0; i < pixels; ++i) a[i] = rgba[i * 4 + 3];
        w.Append(Deflate(a.data(), a.size()));
      }
    } else {
      // Premultiplied ARGB.
      std::vector<uint8_t> argb(pixels * 4);
      for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* s = rgba + i * 4;
        const unsigned a = s[3];
        argb[i * 4] = s[3];
        // Adding 127 rounds to the nearest value: 201 at alpha 128 gives (25728 + 127) / 255 =
        // 101, where plain division would give 100. The largest result is 255, so the cast loses
        // nothing.
        for (int c = 0; c < 3; ++c)
          argb[i * 4 + 1 + c] = static_cast<uint8_t>((s[c] * a + 127) / 255);
      }
      def->code = kDefineBitsLossless2;
      w.U8(5);
      w.U16(image.width);
      w.U16(image.height);
      w.Append(Deflate(argb.data(), argb.size()));
    }
  }
  def->body = w.Take();
  const CharacterId id = Add(std::move(def)).id;
  m_bitmaps.emplace(image.key, id);
  return id;
}

// Fonts and texts ----------------------------------------------------------

namespace {
constexpr double kGlyphUnits = 20480;  // DefineFont3's em square
constexpr double kGlyphTolerance = 8;  // in glyph units
constexpr size_t kMaxGlyphs = 0xFFFF;
}  // namespace

// Name and style are taken from the first font seen with a key. The cast holds because m_fonts
// receives only ids of definitions made here.
FontDefinition& Movie::Font(const engine::SinkFont& font) {
  auto found = m_fonts.find(font.key);
  if (found != m_fonts.end()) return static_cast<FontDefinition&>(*Find(found->second));
  auto def = std::make_unique<FontDefinition>();
  // The name's length is written as one byte.
  def->name = font.name.substr(0, 255);
  if (def->name.find('\0') != std::string::npos) def->name.clear();
  def->bold = font.bold;
  def->italic = font.italic;
  FontDefinition& added = Add(std::move(def));
  m_fonts.emplace(font.key, added.id);
  return added;
}

// The slot is fixed by the first call for a glyph; a later call with another unicode value returns
// the same slot and keeps the first code. A glyph without an outline still gets a slot, with an
// empty shape.
uint32_t FontDefinition::Glyph(const engine::SinkFont& font, uint32_t glyph, uint32_t unicode) {
  auto found = m_slots.find(glyph);
  if (found != m_slots.end()) return found->second;
  if (m_glyphs.size() >= kMaxGlyphs) throw Error("too many glyphs in one font");
  uint32_t code = unicode;
  // Codes must be unique and 16-bit; others take private-use codes.
  if (code == 0 || code > 0xFFFF || m_codes.count(static_cast<uint16_t>(code))) {
    // The counter is wider than 16 bits, so running past 0xFFFF is noticed rather than wrapping.
    // If two glyphs both ask for 0x41, the first keeps it and the second gets 0xE000, or the next
    // free code.
    while (m_next_private <= 0xFFFF && m_codes.count(static_cast<uint16_t>(m_next_private))) {
      ++m_next_private;
    }
    if (m_next_private > 0xFFFF) throw Error("too many glyphs in one font");
    code = m_next_private++;
  }
  engine::SinkPath outline;
  ShapeBuilder shape(kGlyphTolerance, kGlyphUnits);
  if (font.Outline(glyph, &outline)) shape.AddPath(outline, true);
  m_codes.insert(static_cast<uint16_t>(code));
  m_glyphs.push_back({static_cast<uint16_t>(code), shape.GlyphShape(), shape.EdgeBounds()});
  const uint32_t slot = static_cast<uint32_t>(m_glyphs.size() - 1);
  m_slots.emplace(glyph, slot);
  return slot;
}

const Bounds& FontDefinition::GlyphBounds(uint32_t slot) const {
  if (slot >= m_glyphs.size()) throw Error("glyph slot out of range");
  return m_glyphs[slot].bounds;
}

// The result is final only when no more glyphs will be added: with codes 0x42 and 0x50, slot 0 has
// index 0, but adding 0x41 moves it to 1.
uint16_t FontDefinition::IndexOf(uint32_t slot) const {
  if (slot >= m_glyphs.size()) throw Error("glyph slot out of range");
  // Codes are unique, so a glyph's rank among them is its index.
  return static_cast<uint16_t>(std::distance(m_codes.begin(), m_codes.find(m_glyphs[slot].code)));
}

// Shapes, offsets and codes all follow the same order, ascending by code, which is the rank
// IndexOf reports.
void FontDefinition::Write(Bytes& out, const Movie&) const {
  std::vector<uint32_t> order(m_glyphs.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return m_glyphs[a].code < m_glyphs[b].code; });
  size_t shapes = 0;
  for (const Entry& e : m_glyphs) shapes += e.shape.size();
  const size_t count = m_glyphs.size();
  // The sum is the last and largest offset of a table with 2-byte entries; if it does not fit 16
  // bits, every entry takes 4.
  const bool wide = (count + 1) * 2 + shapes > 0xFFFF;
  BitWriter w;
  w.U16(id);
  w.U8((wide ? 0x08 : 0) | 0x04 | (italic ? 0x02 : 0) | (bold ? 0x01 : 0));
  w.U8(0);  // no language
  w.U8(static_cast<int64_t>(name.size()));
  w.Append(name.data(), name.size());
  w.U16(static_cast<int64_t>(count));
  const size_t entry = wide ? 4 : 2;
  // Offsets count from the start of the offset table itself. Two shapes of 10 and 20 bytes with
  // narrow entries give 6 and 16, then 36 for the code table.
  size_t offset = (count + 1) * entry;
  for (uint32_t i : order) {
    wide ? w.U32(static_cast<int64_t>(offset)) : w.U16(static_cast<int64_t>(offset));
    offset += m_glyphs[i].shape.size();
  }
  wide ? w.U32(static_cast<int64_t>(offset)) : w.U16(static_cast<int64_t>(offset));
  for (uint32_t i : order) w.Append(m_glyphs[i].shape);
  for (uint32_t i : order) w.U16(m_glyphs[i].code);
  AppendTag(out, kDefineFont3, w.Take());
}

// Naming the fonts lets export place them ahead of the text. A font used by several records is
// listed once for each.
std::vector<CharacterId> TextDefinition::Dependencies() const {
  std::vector<CharacterId> refs;
  for (const Record& r : records) refs.push_back(r.font);
  return refs;
}

// The bit widths stand in the tag once, ahead of the records, so a first pass resolves all indices
// and finds the widest values before anything is written.
void TextDefinition::Write(Bytes& out, const Movie& movie) const {
  // Index and advance bits over every record.
  unsigned glyph_bits = 1, advance_bits = 1;
  std::vector<std::vector<uint16_t>> indices;
  for (const Record& r : records) {
    const auto* font = dynamic_cast<const FontDefinition*>(movie.Find(r.font));
    if (!font) throw Error("text with an unknown font");
    auto& list = indices.emplace_back();
    for (const auto& [slot, advance] : r.glyphs) {
      list.push_back(font->IndexOf(slot));
      glyph_bits = std::max(glyph_bits, UnsignedBits(list.back()));
      advance_bits = std::max(advance_bits, SignedBits(advance));
    }
  }
  if (advance_bits > 32) throw Error("glyph advance out of range");
  BitWriter w;
  w.U16(id);
  w.Rect(bounds.xmin, bounds.xmax, bounds.ymin, bounds.ymax);
  w.WriteMatrix(matrix);
  w.U8(glyph_bits);
  w.U8(advance_bits);
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    // A record holds at most 255 glyphs; the rest follow in records that
    // keep the font and colour.
    for (size_t start = 0; start < r.glyphs.size(); start += 255) {
      // 600 glyphs become records of 255, 255 and 90. Only the first carries a position, and the
      // later ones go on from where the previous advances ended.
      const size_t n = std::min<size_t>(255, r.glyphs.size() - start);
      const bool first = start == 0;
      w.U8(first ? 0x80 | 0x08 | 0x04 | 0x02 | 0x01 : 0x80);
      if (first) {
        w.U16(r.font);
        w.Rgba(r.colour);
        w.S16(r.x);
        w.S16(r.y);
        w.U16(r.height);
      }
      w.U8(static_cast<int64_t>(n));
      for (size_t g = start; g < start + n; ++g) {
        w.UB(indices[i][g], glyph_bits);
        w.SB(r.glyphs[g].second, advance_bits);
      }
      // Glyph entries are packed bits, while the next record starts on a whole byte.
      w.Align();
    }
  }
  // A zero byte where a record's flags would stand ends the list.
  w.U8(0);
  AppendTag(out, kDefineText2, w.Take());
}

}  // namespace meetrix::swf
