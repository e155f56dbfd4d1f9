#pragma once
// F4F bytes built in memory, box by box, without the library: a movie
// header with movie extends, fragments of "afra", optional "abst", "moof"
// and "mdat", and "afra" index streams in each field width.

#include <cstdint>
#include <string>
#include <vector>

#include "byte_builder.h"

namespace orvx::f4v::test {

// ftyp and a moov with one video track without samples; with `extends`,
// an mvex whose trex covers track 1.
inline Bytes MovieHeader(bool extends = true) {
  Bytes file;
  file.Box("ftyp", Bytes().Type("f4v ").U32(0).Type("isom"));
  Bytes mvhd;
  mvhd.U32(0).U32(0).U32(1000).U32(0).U32(0x00010000).U16(0x0100);
  mvhd.Zeros(10).U32(0x00010000).Zeros(12).U32(0x00010000).Zeros(12).U32(0x40000000);
  mvhd.Zeros(24).U32(2);
  Bytes tkhd;
  tkhd.U32(0).U32(0).U32(1).U32(0).U32(0).Zeros(8).U16(0).U16(0).U16(0).U16(0);
  tkhd.U32(0x00010000).Zeros(12).U32(0x00010000).Zeros(12).U32(0x40000000);
  tkhd.U32(320u << 16).U32(240u << 16);
  Bytes stbl;
  Bytes avc1;
  avc1.Zeros(6).U16(1).Zeros(16).U16(320).U16(240).U32(0x480000).U32(0x480000).U32(0).U16(1);
  avc1.Zeros(32).U16(0x18).U16(0xFFFF);
  stbl.Full("stsd", 0, 0, Bytes().U32(1).Box("avc1", avc1));
  stbl.Full("stts", 0, 0, Bytes().U32(0));
  stbl.Full("stsc", 0, 0, Bytes().U32(0));
  stbl.Full("stsz", 0, 0, Bytes().U32(0).U32(0));
  stbl.Full("stco", 0, 0, Bytes().U32(0));
  Bytes dref;
  dref.U32(1).Full("url ", 0, 1, Bytes());
  Bytes minf;
  minf.Full("vmhd", 0, 1, Bytes().Zeros(8)).Box("dinf", Bytes().Full("dref", 0, 0, dref));
  minf.Box("stbl", stbl);
  Bytes mdia;
  mdia.Full("mdhd", 0, 0, Bytes().U32(0).U32(0).U32(1000).U32(0).U16(0x15C7).U16(0));
  mdia.Full("hdlr", 0, 0, Bytes().U32(0).Type("vide").Zeros(12).U8(0));
  mdia.Box("minf", minf);
  Bytes trak;
  trak.Full("tkhd", 0, 3, tkhd).Box("mdia", mdia);
  Bytes moov;
  moov.Full("mvhd", 0, 0, mvhd).Box("trak", trak);
  if (extends)
    moov.Box("mvex", Bytes().Full("trex", 0, 0, Bytes().U32(1).U32(1).U32(40).U32(0).U32(0)));
  file.Box("moov", moov);
  return file;
}

struct FragmentSpec {
  std::vector<std::uint32_t> sizes = {5, 7, 3};  // one sample each, bytes of `fill`
  std::uint8_t fill = 0xA0;
  std::uint32_t sequence = 1;
  bool abst = false;
  std::uint32_t afra_entries = 1;
};

// The boxes of one fragment as they lie when the fragment starts at `at`:
// the tfhd's base data offset points at the mdat's payload.
struct BuiltFragment {
  Bytes afra, abst, moof, mdat;
  Bytes All() const {
    Bytes all;
    all.Raw(afra.data()).Raw(abst.data()).Raw(moof.data()).Raw(mdat.data());
    return all;
  }
};

inline BuiltFragment Fragment(const FragmentSpec& spec, std::uint64_t at) {
  BuiltFragment f;
  const std::uint32_t afra_size = 21 + 16 * spec.afra_entries;
  if (spec.abst) {
    f.abst.Full("abst", 0, 0, Bytes().U32(spec.sequence).Type("boot").U8(0x11).Zeros(5));
  }
  const std::uint64_t moof_size = 8 + 16 + 8 + 24 + 20 + 8 * spec.sizes.size();
  const std::uint64_t mdat_at = at + afra_size + f.abst.size() + moof_size;
  Bytes afra;
  afra.U8(0xC0).U32(1000).U32(spec.afra_entries);
  for (std::uint32_t i = 0; i < spec.afra_entries; ++i) {
    afra.U64(40 * i).U64(afra_size + f.abst.size() + moof_size + 8);
  }
  f.afra.Full("afra", 0, 0, afra);
  Bytes trun;
  trun.U32(static_cast<std::uint32_t>(spec.sizes.size())).U32(8);
  for (std::uint32_t s : spec.sizes) trun.U32(40).U32(s);
  Bytes traf;
  traf.Full("tfhd", 0, 0x000001, Bytes().U32(1).U64(mdat_at)).Full("trun", 0, 0x000301, trun);
  Bytes moof;
  moof.Full("mfhd", 0, 0, Bytes().U32(spec.sequence)).Box("traf", traf);
  f.moof.Box("moof", moof);
  Bytes payload;
  for (std::uint32_t s : spec.sizes) payload.Raw(std::vector<std::uint8_t>(s, spec.fill));
  f.mdat.Box("mdat", payload);
  return f;
}

// A movie header followed by fragments; remembers where each one lies.
struct F4FFile {
  Bytes bytes;
  std::vector<std::uint64_t> offsets;
  std::vector<std::vector<std::uint8_t>> fragments;

  void Add(const FragmentSpec& spec) {
    const BuiltFragment f = Fragment(spec, bytes.size());
    offsets.push_back(bytes.size());
    fragments.push_back(f.All().data());
    bytes.Raw(f.All().data());
  }
};

inline F4FFile FileWith(std::initializer_list<FragmentSpec> specs, bool extends = true) {
  F4FFile file;
  file.bytes = MovieHeader(extends);
  for (const FragmentSpec& s : specs) file.Add(s);
  return file;
}

struct GlobalEntry {
  std::uint64_t time;
  std::uint32_t segment;
  std::uint32_t fragment;
  std::uint64_t afra_offset;
  std::uint64_t offset_from_afra;
};

// An index stream: one "afra" box whose fields take the widths the flags
// name (long IDs 0x80, long offsets 0x40, global entries 0x20).
inline std::vector<std::uint8_t> Index(std::uint8_t flags,
                                       const std::vector<std::uint64_t>& local_offsets,
                                       const std::vector<GlobalEntry>& globals = {}) {
  const bool long_ids = flags & 0x80;
  const bool long_offsets = flags & 0x40;
  auto offset = [&](Bytes& b, std::uint64_t v) {
    if (long_offsets) {
      b.U64(v);
    } else {
      b.U32(static_cast<std::uint32_t>(v));
    }
  };
  auto id = [&](Bytes& b, std::uint32_t v) {
    if (long_ids) {
      b.U32(v);
    } else {
      b.U16(static_cast<std::uint16_t>(v));
    }
  };
  Bytes body;
  body.U8(flags).U32(1000).U32(static_cast<std::uint32_t>(local_offsets.size()));
  for (std::size_t i = 0; i < local_offsets.size(); ++i) {
    body.U64(i * 2000);
    offset(body, local_offsets[i]);
  }
  if (flags & 0x20) {
    body.U32(static_cast<std::uint32_t>(globals.size()));
    for (const GlobalEntry& g : globals) {
      body.U64(g.time);
      id(body, g.segment);
      id(body, g.fragment);
      offset(body, g.afra_offset);
      offset(body, g.offset_from_afra);
    }
  }
  Bytes box;
  box.Full("afra", 0, 0, body);
  return box.data();
}

inline std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::uint64_t at,
                                       std::uint64_t length) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at),
          bytes.begin() + static_cast<std::ptrdiff_t>(at + length)};
}

}  // namespace orvx::f4v::test
