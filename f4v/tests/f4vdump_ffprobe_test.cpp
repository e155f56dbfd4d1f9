// f4vdump on files ffmpeg makes at test time: its box tree and key fields
// must agree with what ffprobe reads from the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "meetrix/testing/testkit.h"

namespace {

namespace fs = std::filesystem;

// Checks f4vdump against ffprobe by running both on the same files and comparing their text
// output. The suite makes the files once with a Python script in a shared temporary directory.
// Shell runs a command and returns its output; ParseDump turns f4vdump's text into Nodes, while
// TraceAtoms and ProbeStreams turn ffprobe's into Atoms and Streams. The parameterized test
// compares the two sides for each file, and the remaining tests look at large offsets, XMP and the
// exit codes for damaged or missing input.
std::string Shell(const std::string& command, int* status = nullptr) {
  meetrix::testing::ProgramResult result = meetrix::testing::RunShell(command);
  if (status != nullptr) *status = result.status;
  return std::move(result.out);
}

// A null from getenv cannot go into a string, so an unset variable gives an empty one. Without
// MEETRIX_BIN the command becomes '/f4vdump'.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

struct Node {
  std::string type;
  // The type of the enclosing box, or "root" at the top level, the same word kExpanded uses for
  // ffprobe's parents.
  std::string parent;
  std::uint64_t size;
  bool largesize;
  std::map<std::string, std::string> fields;
};

// Parses f4vdump's indented "type @start size N" and "name = value" lines.
std::vector<Node> ParseDump(const std::string& text) {
  std::vector<Node> nodes;
  // The path from the top level to the current box. It holds indexes, because pointers into
  // `nodes` would break when the vector grows.
  std::vector<std::pair<int, std::size_t>> stack;  // depth, node index
  std::istringstream in(text);
  std::string line;
  static const std::regex box(R"(^( *)(.{4}) @(\d+) size (\d+)( largesize)?$)");
  static const std::regex field(R"(^( *)([a-z_]+) = (.*)$)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, box)) {
      // Two spaces make one level, so four spaces mean depth 2. Dropping every box at this depth
      // or deeper leaves the parent on top of the stack.
      const int depth = static_cast<int>(m[1].length()) / 2;
      while (!stack.empty() && stack.back().first >= depth) stack.pop_back();
      nodes.push_back({m[2],
                       stack.empty() ? "root" : nodes[stack.back().second].type,
                       std::stoull(m[4]),
                       m[5].matched,
                       {}});
      stack.push_back({depth, nodes.size() - 1});
    } else if (std::regex_match(line, m, field) && !nodes.empty()) {
      // A field belongs to the last box printed, whatever its own indent. Each box is pushed, so
      // the stack holds one once `nodes` does. If a name comes twice, the first value stays.
      nodes[stack.back().second].fields.emplace(m[2], m[3]);
    }
  }
  return nodes;
}

struct Atom {
  std::string type, parent;
  std::uint64_t size;
};

// Searches the whole trace for lines of this one form and passes over the rest. If ffprobe worded
// them differently the list would come back empty, which the caller checks.
std::vector<Atom> TraceAtoms(const std::string& trace) {
  std::vector<Atom> atoms;
  static const std::regex atom(R"(type:'(.{4})' parent:'(.{4})' sz: (\d+))");
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), atom);
       it != std::sregex_iterator(); ++it) {
    atoms.push_back({(*it)[1], (*it)[2], std::stoull((*it)[3])});
  }
  return atoms;
}

using Stream = std::map<std::string, std::string>;

std::vector<Stream> ProbeStreams(const std::string& path) {
  const std::string text =
      Shell("ffprobe -v error -count_packets -show_streams -show_data '" + path + "'");
  std::vector<Stream> streams;
  std::istringstream in(text);
  std::string line;
  bool in_extradata = false;
  while (std::getline(in, line)) {
    if (line == "[STREAM]") {
      streams.emplace_back();
      continue;
    }
    if (streams.empty()) continue;
    // A line of the hex dump has an 8-digit offset, a colon and a space, then eight groups of four
    // digits: 32 digits and 7 spaces make the 39 characters taken. The readable text after them is
    // left out, and without the spaces the lines join into one run of digits.
    if (in_extradata && line.size() > 10 && line[8] == ':') {
      std::string hex = line.substr(10, 39);
      hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
      streams.back()["extradata"] += hex;
      continue;
    }
    // The first line that is not part of the dump ends it and is then read as an ordinary key and
    // value.
    in_extradata = false;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    streams.back()[key] = line.substr(eq + 1);
    if (key == "extradata") in_extradata = true;
  }
  return streams;
}

class F4vdumpFfprobeTest : public ::testing::TestWithParam<const char*> {
 public:
  // Runs once for all files, since the fixtures are shared. Tests must not change them; a test
  // that needs a damaged file works on a copy.
  static void SetUpTestSuite() {
    s_scratch = new meetrix::testing::TempDir;
    s_dir = s_scratch->path().string();
    int status = -1;
    Shell("python3 '" + Env("MEETRIX_SOURCE") + "/f4v/tests/make_fixtures.py' '" + s_dir +
              "' --large",
          &status);
    ASSERT_EQ(status, 0) << "fixture script failed";
  }
  static void TearDownTestSuite() {
    delete s_scratch;
    s_scratch = nullptr;
  }

 protected:
  static inline meetrix::testing::TempDir* s_scratch = nullptr;
  static inline std::string s_dir;
};

// Only boxes directly inside these are compared. A box whose parent is not listed, such as one in
// stsd, is passed over.
const std::set<std::string> kExpanded = {"root", "moov", "trak", "mdia", "minf", "dinf",
                                         "stbl", "edts", "mvex", "moof", "traf"};

TEST_P(F4vdumpFfprobeTest, TreeAndKeyFieldsAgree) {
  const std::string path = s_dir + "/" + GetParam();
  int status = -1;
  const std::string dump =
      Shell("'" + Env("MEETRIX_BIN") + "/f4vdump' --entries 0 '" + path + "'", &status);
  ASSERT_EQ(status, 0) << dump;
  const std::vector<Node> nodes = ParseDump(dump);
  ASSERT_FALSE(nodes.empty());

  // Every box ffprobe visits inside the containers we expand is in our tree,
  // under the same parent and with the same size.
  const std::vector<Atom> atoms = TraceAtoms(Shell("ffprobe -v trace '" + path + "' 2>&1"));
  ASSERT_FALSE(atoms.empty());
  std::size_t compared = 0;
  for (const Atom& a : atoms) {
    if (kExpanded.count(a.parent) == 0) continue;
    ++compared;
    bool found = false;
    // ffprobe counts a 64-bit size without its extra 8 header bytes.
    for (const Node& n : nodes) {
      // Position is not compared, only type, parent and size. A box of 108 bytes with a 64-bit
      // size also matches an ffprobe size of 100.
      found = found || (n.type == a.type && n.parent == a.parent &&
                        (n.size == a.size || (n.largesize && n.size - 8 == a.size)));
    }
    EXPECT_TRUE(found) << a.type << " in " << a.parent << " size " << a.size;
  }
  // If hardly any trace line were recognised, the loop above would pass without proving anything.
  EXPECT_GT(compared, 20u);

  // Per track, in file order: timescale, duration, sample count, codec type,
  // codec header bytes and the frame size or audio format.
  std::vector<const Node*> mdhd, stsz, entries, tkhd;
  std::map<std::string, std::uint64_t> trun_samples;  // by track ID
  std::string traf_track;
  for (const Node& n : nodes) {
    if (n.type == "mdhd") mdhd.push_back(&n);
    if (n.type == "stsz") stsz.push_back(&n);
    if (n.type == "tkhd") tkhd.push_back(&n);
    if (n.parent == "stsd") entries.push_back(&n);
    if (n.type == "tfhd") traf_track = n.fields.at("track_id");
    // A tfhd comes before the trun boxes of its traf, so the last one seen names their track. The
    // counts add up over all fragments.
    if (n.type == "trun") trun_samples[traf_track] += std::stoull(n.fields.at("sample_count"));
  }
  const std::vector<Stream> streams = ProbeStreams(path);
  ASSERT_EQ(streams.size(), mdhd.size());
  ASSERT_EQ(entries.size(), streams.size());
  for (std::size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE("track " + std::to_string(i));
    const Stream& s = streams[i];
    EXPECT_EQ("1/" + mdhd[i]->fields.at("timescale"), s.at("time_base"));
    // In a fragmented file the samples are counted in the trun boxes, so the stsz count is used
    // only when there are none.
    if (trun_samples.empty()) {
      // ffprobe trims audio by the edit list; video durations are untouched.
      if (s.at("codec_type") == "video") {
        EXPECT_EQ(mdhd[i]->fields.at("duration"), s.at("duration_ts"));
      }
      EXPECT_EQ(stsz[i]->fields.at("sample_count"), s.at("nb_read_packets"));
    } else {
      EXPECT_EQ(std::to_string(trun_samples[tkhd[i]->fields.at("track_id")]),
                s.at("nb_read_packets"));
    }
    EXPECT_EQ(entries[i]->type, s.at("codec_tag_string"));
    // Searching for an empty string always succeeds, so the comparison below would prove nothing
    // without this check.
    ASSERT_FALSE(s.at("extradata").empty());
    EXPECT_NE(entries[i]->fields.at("codec_header").find(s.at("extradata")), std::string::npos);
    if (s.at("codec_type") == "video") {
      EXPECT_EQ(entries[i]->fields.at("width"), s.at("width"));
      EXPECT_EQ(entries[i]->fields.at("height"), s.at("height"));
    } else {
      // The entry's channel count is fixed at 2 for AAC; ffprobe takes the
      // real count from the codec header, so only the rate is compared.
      EXPECT_EQ(std::stod(entries[i]->fields.at("sample_rate")), std::stod(s.at("sample_rate")));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, F4vdumpFfprobeTest,
                         ::testing::Values("plain.mp4", "plain.f4v", "frag.mp4", "xmp.mp4",
                                           "large.mp4"),
                         [](const auto& param_info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so plain.mp4 becomes plain_mp4.
                           std::string name = param_info.param;
                           for (char& c : name)
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// This test and those below run once, not per file, and must not call GetParam, which has no value
// here.
TEST_F(F4vdumpFfprobeTest, LargeFileUsesSixtyFourBitOffsetsPastFourGiB) {
  const std::string dump =
      Shell("'" + Env("MEETRIX_BIN") + "/f4vdump' --entries 1 '" + s_dir + "/large.mp4'");
  const std::vector<Node> nodes = ParseDump(dump);
  int co64 = 0;
  for (const Node& n : nodes) {
    if (n.type == "mdat") {
      EXPECT_GT(n.size, 1ull << 32);
    }
    co64 += n.type == "co64" ? 1 : 0;
  }
  EXPECT_EQ(co64, 2);
  // Only the first digits of the size are fixed, so the exact length may vary.
  EXPECT_NE(dump.find("mdat @32 size 4362"), std::string::npos);
  const std::regex offset(R"(\[0\] offset (\d+))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(dump, m, offset));
  EXPECT_GT(std::stoull(m[1]), 1ull << 32);
}

TEST_F(F4vdumpFfprobeTest, XmpPacketIsReadFromItsUuidBox) {
  const std::string dump = Shell("'" + Env("MEETRIX_BIN") + "/f4vdump' '" + s_dir + "/xmp.mp4'");
  EXPECT_NE(dump.find("uuid = BE7ACFCB-97A9-42E8-9C71-999491E3AFAC"), std::string::npos);
  EXPECT_NE(dump.find("xmp_start = <?xpacket begin="), std::string::npos);
}

TEST_F(F4vdumpFfprobeTest, DamagedFilesFailWithACodeAndTheTreeSoFar) {
  const std::string plain = s_dir + "/plain.mp4";
  const std::string cut = s_dir + "/cut.mp4";
  // Damages a copy, as the other tests still need plain.mp4 whole.
  fs::copy_file(plain, cut, fs::copy_options::overwrite_existing);
  fs::resize_file(cut, fs::file_size(plain) - 100);  // the movie box now runs past the end
  int status = -1;
  const std::string out = Shell("'" + Env("MEETRIX_BIN") + "/f4vdump' '" + cut + "' 2>&1", &status);
  // The exit status tells the failures apart: 3 for a damaged file, 2 for one that cannot be
  // opened or output that cannot be written, 1 for a missing argument.
  EXPECT_EQ(status, 3);
  EXPECT_NE(out.find("ftyp @0"), std::string::npos);
  EXPECT_NE(out.find("f4v error:27"), std::string::npos);
  EXPECT_NE(out.find("in 'moov'"), std::string::npos);

  Shell("'" + Env("MEETRIX_BIN") + "/f4vdump' '" + s_dir + "/missing.mp4' 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
  Shell("'" + Env("MEETRIX_BIN") + "/f4vdump' 2>/dev/null", &status);
  EXPECT_EQ(status, 1);
  // A tree that cannot be written is no success.
  const std::string full =
      Shell("'" + Env("MEETRIX_BIN") + "/f4vdump' '" + plain + "' 2>&1 >/dev/full", &status);
  // The order of the redirections matters: standard error is joined to the captured output first,
  // and only then does standard output go to /dev/full, where every write fails. The other way
  // round the message would be lost as well.
  EXPECT_EQ(status, 2);
  EXPECT_NE(full.find("cannot write standard output"), std::string::npos) << full;
}

}  // namespace
