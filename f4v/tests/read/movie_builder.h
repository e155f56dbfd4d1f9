#pragma once
// Builds small but complete movies in memory: ftyp, mdat, then a moov whose
// tracks point into the mdat. Sample i (from 0) of track t holds the byte
// t * 16 + i, so a copied sample shows where it came from.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_builder.h"

namespace orvx::f4v::test {

struct Edit {
  std::int64_t media_time;  // -1: empty edit
  std::uint32_t duration;   // movie timescale
};

struct TrackSpec {
  std::string handler = "vide";
  std::string handler_name = "Video";  // written without a NUL
  std::uint32_t timescale = 1000;
  std::uint32_t duration = 0;       // tkhd, movie timescale
  std::uint16_t language = 0x15C7;  // "eng"
  std::vector<std::uint32_t> sizes;
  std::uint32_t delta = 100;
  std::uint32_t samples_per_chunk = 2;
  std::vector<Edit> edits;           // none: no edts
  std::vector<std::uint32_t> syncs;  // none: no stss
  std::vector<std::uint8_t> sdtp;    // none: no sdtp
  std::vector<std::uint32_t> ctts;   // per sample; none: no ctts
  std::uint32_t description_index = 1;
};

inline Bytes SampleEntry(const TrackSpec& t) {
  Bytes e;
  if (t.handler == "vide") {
    Bytes avcc;
    avcc.Raw({1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 4, 0x67, 0x42, 0xC0, 0x1E, 1, 0, 2, 0x68, 0xCE});
    Bytes body;
    body.Zeros(6).U16(1).Zeros(16).U16(320).U16(240).U32(0x480000).U32(0x480000).U32(0).U16(1);
    body.Zeros(32).U16(0x18).U16(0xFFFF).Box("avcC", avcc);
    e.Box("avc1", body);
  } else {
    Bytes body;
    body.Zeros(6).U16(1).Zeros(8).U16(2).U16(16).U32(0).U32(44100u << 16);
    e.Box("mp4a", body);
  }
  return e;
}

// Movie timescale `movie_timescale`; tracks numbered from 1.
inline std::vector<std::uint8_t> BuildMovie(const std::vector<TrackSpec>& tracks,
                                            std::uint32_t movie_timescale = 1000,
                                            std::uint32_t movie_duration = 0) {
  Bytes ftyp;
  ftyp.Type("isom").U32(0).Type("isom");
  Bytes head;
  head.Box("ftyp", ftyp);

  // Sample data, track after track.
  Bytes payload;
  std::vector<std::vector<std::uint64_t>> chunk_offsets(tracks.size());
  const std::uint64_t data_start = head.size() + 8;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const TrackSpec& spec = tracks[t];
    for (std::size_t i = 0; i < spec.sizes.size(); ++i) {
      if (i % spec.samples_per_chunk == 0) chunk_offsets[t].push_back(data_start + payload.size());
      payload.Raw(std::vector<std::uint8_t>(spec.sizes[i], std::uint8_t(t * 16 + i)));
    }
  }
  Bytes file = head;
  file.Box("mdat", payload);

  Bytes moov;
  Bytes mvhd;
  mvhd.U32(0).U32(0).U32(movie_timescale).U32(movie_duration).U32(0x00010000).U16(0x0100);
  mvhd.Zeros(10).U32(0x00010000).Zeros(12).U32(0x00010000).Zeros(12).U32(0x40000000);
  mvhd.Zeros(24).U32(static_cast<std::uint32_t>(tracks.size() + 1));
  moov.Full("mvhd", 0, 0, mvhd);
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const TrackSpec& spec = tracks[t];
    const bool video = spec.handler == "vide";
    Bytes trak;
    Bytes tkhd;
    tkhd.U32(0).U32(0).U32(static_cast<std::uint32_t>(t + 1)).U32(0).U32(spec.duration);
    tkhd.Zeros(8).U16(0).U16(0).U16(video ? 0 : 0x0100).U16(0);
    tkhd.U32(0x00010000).Zeros(12).U32(0x00010000).Zeros(12).U32(0x40000000);
    tkhd.U32(video ? 320u << 16 : 0).U32(video ? 240u << 16 : 0);
    trak.Full("tkhd", 0, 3, tkhd);
    if (!spec.edits.empty()) {
      Bytes elst;
      elst.U32(static_cast<std::uint32_t>(spec.edits.size()));
      for (const Edit& e : spec.edits) {
        elst.U32(e.duration).U32(static_cast<std::uint32_t>(e.media_time)).U16(1).U16(0);
      }
      Bytes edts;
      edts.Full("elst", 0, 0, elst);
      trak.Box("edts", edts);
    }
    Bytes mdia;
    Bytes mdhd;
    mdhd.U32(0).U32(0).U32(spec.timescale).U32(0).U16(spec.language).U16(0);
    mdia.Full("mdhd", 0, 0, mdhd);
    Bytes hdlr;
    hdlr.U32(0).Type(spec.handler).Zeros(12);
    for (char c : spec.handler_name) hdlr.U8(static_cast<std::uint8_t>(c));
    mdia.Full("hdlr", 0, 0, hdlr);

    Bytes stbl;
    Bytes stsd;
    stsd.U32(1).Raw(SampleEntry(spec).data());
    stbl.Full("stsd", 0, 0, stsd);
    Bytes stts;
    stts.U32(1).U32(static_cast<std::uint32_t>(spec.sizes.size())).U32(spec.delta);
    stbl.Full("stts", 0, 0, stts);
    if (!spec.ctts.empty()) {
      Bytes ctts;
      ctts.U32(static_cast<std::uint32_t>(spec.ctts.size()));
      for (std::uint32_t o : spec.ctts) ctts.U32(1).U32(o);
      stbl.Full("ctts", 0, 0, ctts);
    }
    Bytes stsc;
    stsc.U32(1).U32(1).U32(spec.samples_per_chunk).U32(spec.description_index);
    stbl.Full("stsc", 0, 0, stsc);
    Bytes stsz;
    stsz.U32(0).U32(static_cast<std::uint32_t>(spec.sizes.size()));
    for (std::uint32_t s : spec.sizes) stsz.U32(s);
    stbl.Full("stsz", 0, 0, stsz);
    Bytes stco;
    stco.U32(static_cast<std::uint32_t>(chunk_offsets[t].size()));
    for (std::uint64_t o : chunk_offsets[t]) stco.U32(static_cast<std::uint32_t>(o));
    stbl.Full("stco", 0, 0, stco);
    if (!spec.syncs.empty()) {
      Bytes stss;
      stss.U32(static_cast<std::uint32_t>(spec.syncs.size()));
      for (std::uint32_t n : spec.syncs) stss.U32(n);
      stbl.Full("stss", 0, 0, stss);
    }
    if (!spec.sdtp.empty()) {
      Bytes sdtp;
      sdtp.Raw(spec.sdtp);
      stbl.Full("sdtp", 0, 0, sdtp);
    }
    Bytes url;
    Bytes dref;
    dref.U32(1).Full("url ", 0, 1, url);
    Bytes dinf;
    dinf.Full("dref", 0, 0, dref);
    Bytes minf;
    if (video) {
      minf.Full("vmhd", 0, 1, Bytes().Zeros(8));
    } else {
      minf.Full("smhd", 0, 0, Bytes().Zeros(4));
    }
    minf.Box("dinf", dinf).Box("stbl", stbl);
    mdia.Box("minf", minf);
    trak.Box("mdia", mdia);
    moov.Box("trak", trak);
  }
  file.Box("moov", moov);
  return file.data();
}

// Where the body of the first box of `type` begins, for tests that patch a
// built movie into a hostile one.
inline std::size_t BodyOf(const std::vector<std::uint8_t>& file, const std::string& type) {
  for (std::size_t i = 4; i + 4 <= file.size(); ++i) {
    if (std::equal(type.begin(), type.end(), file.begin() + static_cast<std::ptrdiff_t>(i))) {
      return i + 4;
    }
  }
  return file.size();
}

inline void PutU32At(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) file.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A movie of one video track of four 40-byte samples, and two copies whose
// tables point past the file's end: the last sample declared 4 GiB long, and
// the second chunk starting 10 bytes before the end.
struct FourSampleMovies {
  std::vector<std::uint8_t> plain;
  std::vector<std::uint8_t> huge;
  std::vector<std::uint8_t> moved;
};

inline FourSampleMovies MakeFourSampleMovies() {
  TrackSpec video;
  video.sizes = {40, 40, 40, 40};
  video.duration = 400;
  FourSampleMovies movies;
  movies.plain = BuildMovie({video}, 1000, 400);
  movies.huge = movies.plain;
  PutU32At(movies.huge, BodyOf(movies.huge, "stsz") + 12 + 4 * 3, 0xFFFFFFFF);
  movies.moved = movies.plain;
  PutU32At(movies.moved, BodyOf(movies.moved, "stco") + 8 + 4,
           static_cast<std::uint32_t>(movies.moved.size() - 10));
  return movies;
}

}  // namespace orvx::f4v::test
