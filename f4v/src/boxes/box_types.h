/*
 * Gives each four-character code a name as a 32-bit constant, computed at compile time. The first
 * letter sits in the top byte, so a code equals the value of a big-endian 32-bit read and can be
 * compared with it directly. Being constants, they can also serve as case labels. Box types,
 * handler types and sample entry types share this one list, so a name alone does not tell where a
 * code may appear.
 */
#pragma once
// Four-character codes of the boxes and handlers the library knows.

#include "core/convert.h"

namespace orvx::f4v::impl::box_type {

// For example, the letters 61 66 72 61 in hex become 0x61667261.
inline constexpr std::uint32_t kAfra = FourCC("afra");
inline constexpr std::uint32_t kAbst = FourCC("abst");
// Chunk offsets of 64 bits; kStco is the 32-bit form of the same table, so code that looks for one
// usually has to consider the other.
inline constexpr std::uint32_t kCo64 = FourCC("co64");
inline constexpr std::uint32_t kCtts = FourCC("ctts");
inline constexpr std::uint32_t kDinf = FourCC("dinf");
inline constexpr std::uint32_t kDref = FourCC("dref");
inline constexpr std::uint32_t kEdts = FourCC("edts");
inline constexpr std::uint32_t kElst = FourCC("elst");
// Free space, as is kSkip: in the file format the two differ only in their code.
inline constexpr std::uint32_t kFree = FourCC("free");
inline constexpr std::uint32_t kFtyp = FourCC("ftyp");
inline constexpr std::uint32_t kHdlr = FourCC("hdlr");
inline constexpr std::uint32_t kHint = FourCC("hint");
inline constexpr std::uint32_t kHmhd = FourCC("hmhd");
inline constexpr std::uint32_t kMdat = FourCC("mdat");
inline constexpr std::uint32_t kMdhd = FourCC("mdhd");
inline constexpr std::uint32_t kMdia = FourCC("mdia");
inline constexpr std::uint32_t kMehd = FourCC("mehd");
inline constexpr std::uint32_t kMeta = FourCC("meta");
inline constexpr std::uint32_t kMfhd = FourCC("mfhd");
inline constexpr std::uint32_t kMfra = FourCC("mfra");
inline constexpr std::uint32_t kMfro = FourCC("mfro");
inline constexpr std::uint32_t kMinf = FourCC("minf");
inline constexpr std::uint32_t kMoof = FourCC("moof");
inline constexpr std::uint32_t kMoov = FourCC("moov");
inline constexpr std::uint32_t kMvex = FourCC("mvex");
inline constexpr std::uint32_t kMvhd = FourCC("mvhd");
inline constexpr std::uint32_t kNmhd = FourCC("nmhd");
inline constexpr std::uint32_t kSdtp = FourCC("sdtp");
inline constexpr std::uint32_t kSkip = FourCC("skip");
inline constexpr std::uint32_t kSmhd = FourCC("smhd");
inline constexpr std::uint32_t kStbl = FourCC("stbl");
inline constexpr std::uint32_t kStco = FourCC("stco");
inline constexpr std::uint32_t kStsc = FourCC("stsc");
inline constexpr std::uint32_t kStsd = FourCC("stsd");
inline constexpr std::uint32_t kStss = FourCC("stss");
inline constexpr std::uint32_t kStsz = FourCC("stsz");
inline constexpr std::uint32_t kStts = FourCC("stts");
inline constexpr std::uint32_t kTfhd = FourCC("tfhd");
inline constexpr std::uint32_t kTfra = FourCC("tfra");
inline constexpr std::uint32_t kTkhd = FourCC("tkhd");
inline constexpr std::uint32_t kTraf = FourCC("traf");
inline constexpr std::uint32_t kTrak = FourCC("trak");
inline constexpr std::uint32_t kTref = FourCC("tref");
inline constexpr std::uint32_t kTrex = FourCC("trex");
inline constexpr std::uint32_t kTrun = FourCC("trun");
// The real type of such a box is the 16-byte identifier after the header, so this code alone does
// not identify the content.
inline constexpr std::uint32_t kUuid = FourCC("uuid");
inline constexpr std::uint32_t kVmhd = FourCC("vmhd");
// A handler type, like kSoun: it tells what kind of media a track carries and is not the type of a
// box.
inline constexpr std::uint32_t kVide = FourCC("vide");
inline constexpr std::uint32_t kSoun = FourCC("soun");
inline constexpr std::uint32_t kRoot = FourCC("root");
inline constexpr std::uint32_t kAvc1 = FourCC("avc1");
inline constexpr std::uint32_t kMp4a = FourCC("mp4a");
inline constexpr std::uint32_t kRtmp = FourCC("rtmp");
// The trailing space belongs to the code. FourCC accepts only literals of exactly four characters,
// so dropping it would not compile.
inline constexpr std::uint32_t kUrl = FourCC("url ");

}  // namespace orvx::f4v::impl::box_type
