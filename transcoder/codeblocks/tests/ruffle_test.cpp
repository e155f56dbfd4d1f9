// The code blocks and the blend-mode shaders played for real: test movies
// run in Ruffle (from npm) inside headless Chromium, and the test reads back
// the pixels drawn and the addresses the movie tried to open.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "meetrix/codeblocks/code_blocks.h"
#include "meetrix/swf/shaders.h"
#include "meetrix/testing/testkit.h"
#include "pdf_blend.h"
#include "swf_fixture.h"

namespace meetrix::codeblocks {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Rgba;
using testing::SwfFixture;

// Exact versions, so that the pixels compared below do not shift with a new release. The install
// step is skipped while both packages are present, so a change here takes effect once the old npm
// folder is gone.
constexpr char kRuffle[] = "@ruffle-rs/ruffle@0.6.0";
constexpr char kPlaywright[] = "playwright-core@1.64.1";

using Output = meetrix::testing::ProgramResult;

// Output and errors together.
Output Capture(const std::string& command) {
  // The redirection binds to the last command of an && list: in the install line it covers flock
  // and what it runs, not the cd. Since the probe's two streams are merged, it must stay silent on
  // stderr when it succeeds, or ParseResults meets text that is not JSON.
  return meetrix::testing::RunShell(command + " 2>&1");
}

// One movie and what the probe does with it. The default size is the stage size that the outer
// movies below are built with.
struct Job {
  Bytes movie;
  int width = 200;
  int height = 100;
  std::vector<std::pair<int, int>> clicks;
  // The tests expect one pixel back for each point.
  std::vector<std::pair<int, int>> points;
  std::vector<std::pair<std::string, Bytes>> files;  // served beside the movie
  // The clicks are meant to open an address.
  bool opens = false;
  // What the points show before the movie is meant to draw over them.
  std::optional<std::array<int, 3>> replaced;
};

struct Result {
  std::vector<std::array<int, 3>> pixels;
  std::vector<std::string> opened;
  std::vector<std::string> errors;
};

// The probe prints a JSON array of flat objects; this reads exactly that shape.
class JsonCursor {
 public:
  explicit JsonCursor(const std::string& text) : m_text(text) {}
  // Skips white space, then consumes c. Any other character, or the end of the text, throws, so a
  // changed output shape ends the parse instead of giving half-read results.
  void Expect(char c) {
    Skip();
    if (m_pos >= m_text.size() || m_text[m_pos] != c) {
      throw std::runtime_error(std::string("probe output: expected ") + c);
    }
    ++m_pos;
  }
  // Consumes c only if it comes next and otherwise stays in front of the other character. That
  // lets the parser use it both as a loop's end test and to drop an optional comma.
  bool Next(char c) {
    Skip();
    if (m_pos < m_text.size() && m_text[m_pos] == c) {
      ++m_pos;
      return true;
    }
    return false;
  }
  std::string String() {
    Expect('"');
    std::string out;
    while (m_pos < m_text.size() && m_text[m_pos] != '"') {
      // Drops the backslash and keeps the next character as it is, so an escaped quote does not
      // end the string; an escaped n comes out as the letter n.
      if (m_text[m_pos] == '\\') ++m_pos;
      // Checked again because the backslash may have been the last character; the closing Expect
      // then throws.
      if (m_pos < m_text.size()) out.push_back(m_text[m_pos++]);
    }
    Expect('"');
    return out;
  }
  int Number() {
    Skip();
    size_t used = 0;
    // stoi stops at the first character that is not part of the integer and reports how many it
    // used. It throws if there is no number, and a fraction such as 12.5 would leave .5 for the
    // next Expect to refuse.
    const int value = std::stoi(m_text.substr(m_pos), &used);
    m_pos += used;
    return value;
  }

 private:
  void Skip() {
    // isspace is undefined for negative values, which a plain char can have for bytes above 0x7F.
    while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
      ++m_pos;
  }
  // A reference, so the text has to outlive the cursor; a temporary passed to the constructor
  // would dangle.
  const std::string& m_text;
  size_t m_pos = 0;
};

// Returns one Result per object, in the order of the output, which is how results are matched to
// jobs. An object with "pixels":[[50,150,250]] and two empty lists gives one pixel, nothing opened
// and no errors.
std::vector<Result> ParseResults(const std::string& text) {
  JsonCursor in(text);
  std::vector<Result> results;
  in.Expect('[');
  while (!in.Next(']')) {
    in.Next(',');
    Result result;
    in.Expect('{');
    while (!in.Next('}')) {
      in.Next(',');
      const std::string key = in.String();
      in.Expect(':');
      in.Expect('[');
      while (!in.Next(']')) {
        in.Next(',');
        // Pixels are triples and the other lists hold strings. A key that is neither pixels nor
        // opened goes to errors, so its entries would fail a test instead of vanishing.
        if (key == "pixels") {
          std::array<int, 3> rgb{};
          in.Expect('[');
          // Reads exactly three numbers; a fourth makes the Expect after the loop throw.
          for (int& v : rgb) {
            in.Next(',');
            v = in.Number();
          }
          in.Expect(']');
          result.pixels.push_back(rgb);
        } else {
          (key == "opened" ? result.opened : result.errors).push_back(in.String());
        }
      }
    }
    results.push_back(std::move(result));
  }
  return results;
}

// Character ids have to be distinct within one movie but may recur in another, as with the
// rectangle of id 1 in the poster's asset.
constexpr uint16_t kBackdrop = 1;
constexpr uint16_t kSourceShape = 2;
constexpr uint16_t kGroup = 3;
constexpr uint16_t kShaderData = 10;
constexpr uint16_t kConfiguration = 11;

// A page movie: a backdrop over the whole stage and a group named after a
// blend mode over its right half, with the page block and, when given, the
// mode's shader data bound as the page worker binds it.
Bytes BlendMovie(const char* mode, std::span<const uint8_t> shader, Rgba backdrop, Rgba source) {
  SwfFixture swf(200, 100, 10);
  // True for the movies with an ABC block and false for the ActionScript 2 movie: a player chooses
  // its virtual machine by this tag.
  swf.FileAttributes(true);
  swf.Background(255, 255, 255);
  swf.Rectangle(kBackdrop, 200, 100, backdrop);
  swf.Rectangle(kSourceShape, 100, 100, source);
  // The shape is wrapped in a sprite because the group is placed under an instance name, by which
  // script finds it.
  swf.Sprite(kGroup, kSourceShape);
  std::vector<std::pair<uint16_t, std::string>> symbols;
  // With no shader, both the data and its symbol are left out, so the page block's class stays
  // without bytes.
  if (!shader.empty()) {
    swf.BinaryData(kShaderData, shader);
    // Has to equal the class name in the page block, for example quorvel_HueShader, or the data
    // binds to nothing.
    symbols.emplace_back(kShaderData, std::string("quorvel_") + mode + "Shader");
  }
  swf.DoAbc(PageCodeBlock());
  // Id 0 stands for the main timeline, which makes this class the document class.
  symbols.emplace_back(0, kDocumentClass);
  swf.SymbolClass(symbols);
  swf.Place(kBackdrop, 1, 0, 0);
  // Depth 2 puts the group above the backdrop, and x = 100 leaves the left half showing the
  // backdrop alone.
  swf.Place(kGroup, 2, 100, 0, mode);
  swf.ShowFrame();
  return swf.Finish();
}

// Scales each colour channel by alpha, the form Composite is given. For {220, 60, 140, 128} alpha
// is 0.502 and red becomes 0.863 * 0.502 = 0.433.
swf::testing::Pixel Premultiplied(Rgba c) {
  const float a = c[3] / 255.0f;
  return {c[0] / 255.0f * a, c[1] / 255.0f * a, c[2] / 255.0f * a, a};
}

// Backdrop first, source second. The second source has alpha 128, so that the mix of blended and
// plain colour is tested too.
const Rgba kBlendPairs[][2] = {{{200, 100, 50, 255}, {50, 150, 250, 255}},
                               {{40, 180, 90, 255}, {220, 60, 140, 128}}};

// The loops have to run in the same order as those of the test that checks the results, since a
// result is matched by its position and carries no name.
std::vector<Job> BlendJobs() {
  std::vector<Job> jobs;
  for (const auto& blend : swf::testing::kBlends) {
    for (const auto& pair : kBlendPairs) {
      Job job;
      job.movie = BlendMovie(swf::testing::kModeNames[blend.mode], swf::VoskShader(blend.mode),
                             pair[0], pair[1]);
      // The middle of the right half, where the group lies over the backdrop.
      job.points = {{150, 50}};
      jobs.push_back(std::move(job));
    }
  }
  return jobs;
}

// The page worker binds no data for a mode the back end has no shader for.
std::vector<Job> PlainJobs() {
  Job job;
  // The mode name is one the page block knows, so the missing data is what differs from a blend
  // job. The source is opaque, so drawing it plainly must show its own colour.
  job.movie = BlendMovie("Hue", {}, {200, 100, 50, 255}, {50, 150, 250, 255});
  job.points = {{150, 50}};
  return {job};
}

// Two link areas: the left one a web address, the right one another scheme.
constexpr char kLinks[] =
    "<Configurations><URL x=\"10\" y=\"10\" width=\"80\" height=\"80\" "
    "URI=\"http://allowed.invalid/page?a=1&amp;b=2\"/><URL x=\"110\" y=\"10\" width=\"80\" "
    "height=\"80\" URI=\"ftp://refused.invalid/file\"/></Configurations>\n";
const char* const kOpened = "http://allowed.invalid/page?a=1&b=2";

std::vector<Job> As3LinkJobs() {
  std::vector<Job> jobs;
  // Both ActionScript 3 blocks carry the link code, so each gets the same movie and the same
  // expectation.
  for (const auto block : {RichMediaCodeBlock(), PageCodeBlock()}) {
    SwfFixture swf(200, 100, 10);
    swf.FileAttributes(true);
    swf.Background(255, 255, 255);
    // A named string keeps the bytes alive until Finish has built the movie; its size leaves the
    // terminating zero out of the data.
    const std::string text = kLinks;
    swf.BinaryData(kConfiguration,
                   std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    swf.DoAbc(block);
    swf.SymbolClass({{kConfiguration, kConfigurationData}, {0, kDocumentClass}});
    swf.ShowFrame();
    Job job;
    job.movie = swf.Finish();
    // One click in each link area: the left spans 10 to 90 in x, the right 110 to 190. The second
    // must open nothing.
    job.clicks = {{50, 50}, {150, 50}};
    job.opens = true;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// PNG stores its integers with the highest byte first: 80 becomes 0, 0, 0, 80.
void BigEndian32(Bytes& out, uint32_t v) {
  out.insert(out.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                         static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}

// A w by h picture of one colour, as PNG.
Bytes SolidPng(uint32_t w, uint32_t h, std::array<uint8_t, 3> rgb) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length counts the data alone, while the checksum covers the four type letters and the
  // data, hence the joined body.
  auto chunk = [&out](const char* type, const Bytes& data) {
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    BigEndian32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), body.begin(), body.end());
    BigEndian32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  Bytes header;
  BigEndian32(header, w);
  BigEndian32(header, h);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  Bytes rows;
  for (uint32_t y = 0; y < h; ++y) {
    // Each row starts with its filter type, 0 for none. A row of 80 pixels thus takes 1 + 240 =
    // 241 bytes, and without this byte the decoder would read the rows shifted.
    rows.push_back(0);
    for (uint32_t x = 0; x < w; ++x) rows.insert(rows.end(), rgb.begin(), rgb.end());
  }
  // compressBound gives the worst case, so compress has room even if the data grows.
  Bytes packed(compressBound(static_cast<uLong>(rows.size())));
  // Goes in as the capacity of the buffer and comes back as the bytes written, to which the buffer
  // is then cut.
  uLongf packed_size = static_cast<uLongf>(packed.size());
  if (compress(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size())) != Z_OK) {
    throw std::runtime_error("zlib could not compress the picture");
  }
  packed.resize(packed_size);
  chunk("IHDR", header);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return out;
}

// A poster of id 5 over the left half and the configuration of its rich
// media; the asset is a movie of one green square, or a blue picture.
Job PosterJob(std::span<const uint8_t> block, bool auto_activate, bool click, bool picture) {
  // The character id in the movie, unrelated to the 5 that links the instance name RichMedia_5 to
  // the Clip element.
  constexpr uint16_t kPoster = 4;
  SwfFixture asset(80, 80, 10);
  // Set although the asset has no script: a movie marked for the old virtual machine would not
  // load as a MovieClip.
  asset.FileAttributes(true);
  asset.Rectangle(1, 80, 80, {0, 200, 0, 255});
  asset.Place(1, 1, 0, 0);
  asset.ShowFrame();
  // Used both in the Asset element and as the name the file is served under; the two must agree
  // for the load to succeed.
  const std::string asset_name = picture ? "asset.png" : "asset.swf";

  SwfFixture swf(200, 100, 10);
  swf.FileAttributes(true);
  swf.Background(255, 255, 255);
  swf.Rectangle(kSourceShape, 80, 80, {220, 0, 0, 255});
  swf.Sprite(kPoster, kSourceShape);
  const std::string text =
      std::string(
          "<Configurations><Clip id=\"5\"><Instance x=\"10\" y=\"10\" width=\"80\" "
          "height=\"80\" AutoActivate=\"") +
      (auto_activate ? "true" : "false") + "\"><Asset>" + asset_name +
      "</Asset>\n<Params></Params></Instance></Clip></Configurations>\n";
  swf.BinaryData(kConfiguration,
                 std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  swf.DoAbc(block);
  swf.SymbolClass({{kConfiguration, kConfigurationData}, {0, kDocumentClass}});
  // Placed at 10, 10 to match the x and y of the Instance element, so the asset covers the same 80
  // by 80 square.
  swf.Place(kPoster, 2, 10, 10, "RichMedia_5");
  swf.ShowFrame();
  Job job;
  job.movie = swf.Finish();
  // The asset movie is built in either case but served only when no picture is asked for.
  job.files = {{asset_name, picture ? SolidPng(80, 80, {0, 0, 210}) : asset.Finish()}};
  if (click) job.clicks = {{50, 50}};
  job.points = {{50, 50}};
  // The poster's own colour, which should give way. It stays unset when the poster is meant to
  // remain, as no change is coming then.
  if (auto_activate || click) job.replaced = {220, 0, 0};
  return job;
}

struct PosterCase {
  const char* name;
  std::span<const uint8_t> (*block)();
  bool auto_activate;
  bool click;
  bool picture;
  std::array<int, 3> shown;
};
// Repeats the fill that PosterJob gives the poster, and the next constant repeats that of the
// asset; change them together.
constexpr std::array<int, 3> kPosterColour = {220, 0, 0};
constexpr std::array<int, 3> kAssetColour = {0, 200, 0};
// The order counts: PosterJobs makes one job per row and the test compares result i with row i.
const PosterCase kPosterCases[] = {
    {"activated on load", RichMediaCodeBlock, true, false, false, kAssetColour},
    {"activated on load, page block", PageCodeBlock, true, false, false, kAssetColour},
    {"waits for a press", RichMediaCodeBlock, false, false, false, kPosterColour},
    {"pressed", RichMediaCodeBlock, false, true, false, kAssetColour},
    // Not a movie clip: the loader itself is placed over the rectangle.
    {"a picture", RichMediaCodeBlock, true, false, true, {0, 0, 210}},
};

std::vector<Job> PosterJobs() {
  std::vector<Job> jobs;
  for (const PosterCase& c : kPosterCases)
    jobs.push_back(PosterJob(c.block(), c.auto_activate, c.click, c.picture));
  return jobs;
}

std::vector<Job> As2Jobs() {
  constexpr uint16_t kButtonClassSprite = 20;
  // The ActionScript 2 movie differs from the others in its last argument, 8 instead of 10, and in
  // the false flag below.
  SwfFixture swf(200, 100, 8);
  swf.FileAttributes(false);
  swf.Background(255, 255, 255);
  // An empty sprite with no shape; it exists to carry the exported class name and the init action.
  swf.Sprite(kButtonClassSprite, 0);
  swf.ExportAssets(kButtonClassSprite, kButtonClassName);
  // Init actions run before the actions of the frame, so uButton1 is defined by the time the link
  // block creates its buttons.
  swf.DoInitAction(kButtonClassSprite, ButtonClassBlock());
  // This movie has no bound binary data: the configuration travels inside the action block, in the
  // constant pool.
  swf.DoAction(SpliceLinkConfiguration(kLinks));
  swf.ShowFrame();
  Job job;
  job.movie = swf.Finish();
  job.clicks = {{50, 50}, {150, 50}};
  job.opens = true;
  return {job};
}

// The values index kGroupTests, the sizes and s_results, so kGroupCount stays last. A new group
// needs a case in JobsOf and the exact name of its test in kGroupTests; under a misspelt name its
// movies are never played.
enum Group { kBlendGroup, kPlainGroup, kAs3LinkGroup, kPosterGroup, kAs2Group, kGroupCount };

// The test that checks each group.
constexpr const char* kGroupTests[kGroupCount] = {
    "BlendShadersMatchThePdfFormulasInAPlayer", "GroupWithoutShaderDataDrawsPlainly",
    "As3LinkAreasOpenOnlyWebAddresses", "RichMediaReplacesItsPosterWhenActivated",
    "As2ButtonsOpenOnlyWebAddresses"};

std::vector<Job> JobsOf(Group group) {
  switch (group) {
    case kBlendGroup:
      return BlendJobs();
    case kPlainGroup:
      return PlainJobs();
    case kAs3LinkGroup:
      return As3LinkJobs();
    case kPosterGroup:
      return PosterJobs();
    case kAs2Group:
      return As2Jobs();
    default:
      return {};
  }
}

// The suite set-up runs once per process and fills one of two shared fields: s_skip with a reason,
// or s_results with what the movies showed. The tests then only read them.
class RuffleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Capture("command -v node && command -v npm").status != 0) {
      s_skip = "node and npm are not installed";
      return;
    }
    if (!fs::exists("/usr/bin/chromium")) {
      s_skip = "chromium is not installed (scripts/deps/codeblocks.txt)";
      return;
    }
    const char* bin = std::getenv("MEETRIX_BIN");
    // Lies outside the scratch folder, so later runs and the other test processes find the
    // packages installed.
    s_npm = fs::path(bin ? bin : ".") / ".." / "npm" / "ruffle";
    fs::create_directories(s_npm);
    // ctest starts the tests side by side: one installs, the others wait.
    const Output install = Capture(
        "cd " + s_npm.string() + " && flock install.lock sh -c '" +
        "test -e node_modules/@ruffle-rs/ruffle/ruffle.js && test -e node_modules/playwright-core" +
        " || npm install --no-audit --no-fund --silent --no-package-lock " + kRuffle + " " +
        kPlaywright + "'");
    if (install.status != 0) {
      s_skip = "npm could not install Ruffle: " + install.out;
      return;
    }
    // One browser plays the movies of every test that is to run (ctest runs
    // each test in a process of its own); each test checks its share.
    std::vector<Job> all;
    // Starts at zero, and a group that is not wanted keeps that, so it takes no share when the
    // results are divided.
    std::array<size_t, kGroupCount> sizes{};
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    for (int group = 0; group < kGroupCount; ++group) {
      bool wanted = false;
      for (int i = 0; suite != nullptr && i < suite->total_test_count(); ++i) {
        const ::testing::TestInfo* info = suite->GetTestInfo(i);
        // should_run reflects the test filter. The string_view makes this compare the text; two
        // plain pointers would compare addresses.
        wanted |= info->should_run() && kGroupTests[group] == std::string_view(info->name());
      }
      if (!wanted) continue;
      std::vector<Job> jobs = JobsOf(static_cast<Group>(group));
      sizes[group] = jobs.size();
      for (Job& job : jobs) all.push_back(std::move(job));
    }
    // With nothing to play, the browser is not started and the results stay empty.
    if (all.empty()) return;
    const std::vector<Result> results = Play(all);
    size_t next = 0;
    for (int group = 0; group < kGroupCount; ++group) {
      // The results lie in group order without gaps. If only the two link tests run, the sizes are
      // 0, 0, 2, 0, 1: the ActionScript 3 group gets results 0 and 1, the ActionScript 2 group
      // gets 2.
      s_results[group].assign(results.begin() + static_cast<ptrdiff_t>(next),
                              results.begin() + static_cast<ptrdiff_t>(next + sizes[group]));
      next += sizes[group];
    }
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so it does not index results that were
    // never filled.
    if (!s_skip.empty()) GTEST_SKIP() << s_skip;
  }

  // Writes the movies and a job list to a scratch folder, runs the probe on them in one go and
  // returns one Result per job, in job order.
  static std::vector<Result> Play(const std::vector<Job>& jobs) {
    const meetrix::testing::TempDir scratch;
    const fs::path& folder = scratch.path();
    std::ostringstream list;
    list << "[";
    for (size_t i = 0; i < jobs.size(); ++i) {
      const fs::path movie = folder / (std::to_string(i) + ".swf");
      // The stream is a temporary that closes at the end of the statement, so the file is complete
      // before the probe reads it.
      std::ofstream(movie, std::ios::binary)
          .write(reinterpret_cast<const char*>(jobs[i].movie.data()),
                 static_cast<std::streamsize>(jobs[i].movie.size()));
      // Paths and names go into the JSON unescaped, so they must not contain quotes or
      // backslashes.
      list << (i ? "," : "") << "{\"movie\":\"" << movie.string()
           << "\",\"width\":" << jobs[i].width << ",\"height\":" << jobs[i].height
           << ",\"clicks\":[";
      for (size_t k = 0; k < jobs[i].clicks.size(); ++k) {
        list << (k ? "," : "") << "[" << jobs[i].clicks[k].first << "," << jobs[i].clicks[k].second
             << "]";
      }
      list << "],\"points\":[";
      for (size_t k = 0; k < jobs[i].points.size(); ++k) {
        list << (k ? "," : "") << "[" << jobs[i].points[k].first << "," << jobs[i].points[k].second
             << "]";
      }
      list << "],\"files\":[";
      for (size_t k = 0; k < jobs[i].files.size(); ++k) {
        const auto& [name, bytes] = jobs[i].files[k];
        // Several jobs serve an asset.swf, so the job number keeps them apart on disk, as in
        // 3-asset.swf. The list pairs the served name with this path.
        const fs::path file = folder / (std::to_string(i) + "-" + name);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        list << (k ? "," : "") << "[\"" << name << "\",\"" << file.string() << "\"]";
      }
      // A missing colour leaves the replaced key out altogether; a set one is written as a list of
      // one triple.
      list << "],\"opens\":" << (jobs[i].opens ? "true" : "false")
           << (jobs[i].replaced ? ",\"replaced\":[[" + std::to_string((*jobs[i].replaced)[0]) +
                                      "," + std::to_string((*jobs[i].replaced)[1]) + "," +
                                      std::to_string((*jobs[i].replaced)[2]) + "]]"
                                : std::string())
           << "}";
    }
    list << "]";
    std::ofstream(folder / "jobs.json") << list.str();
    const char* source = std::getenv("MEETRIX_SOURCE");
    const fs::path probe =
        fs::path(source ? source : ".") / "transcoder/codeblocks/tests/ruffle_probe.cjs";
    // NODE_PATH lets the probe, which lies in the source tree, load packages from the npm folder;
    // Node honours it for CommonJS modules, which the .cjs ending selects.
    const Output out =
        Capture("NODE_PATH=" + (s_npm / "node_modules").string() + " node " + probe.string() + " " +
                (s_npm / "node_modules/@ruffle-rs/ruffle").string() + " " +
                (folder / "jobs.json").string());
    EXPECT_EQ(out.status, 0) << out.out;
    std::vector<Result> results = out.status == 0 ? ParseResults(out.out) : std::vector<Result>{};
    // After a failed run this fills in empty results, so the slices above stay in range and the
    // pixel tests fail on their size check.
    results.resize(jobs.size());
    return results;
  }

  static const std::vector<Result>& Played(Group group) { return s_results[group]; }

  static inline std::string s_skip;
  static inline std::array<std::vector<Result>, kGroupCount> s_results;
  static inline fs::path s_npm;
};

TEST_F(RuffleTest, BlendShadersMatchThePdfFormulasInAPlayer) {
  const auto& results = Played(kBlendGroup);
  size_t i = 0;
  for (const auto& blend : swf::testing::kBlends) {
    for (const auto& pair : kBlendPairs) {
      const char* mode = swf::testing::kModeNames[blend.mode];
      SCOPED_TRACE(std::string(mode) + (pair[1][3] == 255 ? " opaque" : " half-transparent"));
      const Result& result = results.at(i++);
      // The message is evaluated only on failure, so front() is not called on an empty list.
      EXPECT_TRUE(result.errors.empty()) << result.errors.front();
      ASSERT_EQ(result.pixels.size(), 1u);
      // The stage is white and the backdrop opaque, so the result is opaque.
      const auto expected =
          swf::testing::Composite(Premultiplied(pair[0]), Premultiplied(pair[1]), blend.blend);
      // The expected value is scaled from 0..1 to 0..255. With 100.2 expected, the pixel values 98
      // to 102 pass.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(result.pixels[0][c], expected[c] * 255, 2.5) << c;
    }
  }
}

TEST_F(RuffleTest, GroupWithoutShaderDataDrawsPlainly) {
  const Result& result = Played(kPlainGroup).at(0);
  EXPECT_TRUE(result.errors.empty()) << result.errors.front();
  ASSERT_EQ(result.pixels.size(), 1u);
  // Compared exactly: an opaque source drawn without a blend leaves nothing to round.
  EXPECT_EQ(result.pixels[0], (std::array<int, 3>{50, 150, 250}));
}

TEST_F(RuffleTest, As3LinkAreasOpenOnlyWebAddresses) {
  for (const Result& result : Played(kAs3LinkGroup)) {
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    // The whole list is compared, so the web address must open exactly once and the click on the
    // other scheme must add nothing.
    EXPECT_EQ(result.opened, std::vector<std::string>{kOpened});
  }
}

TEST_F(RuffleTest, RichMediaReplacesItsPosterWhenActivated) {
  const auto& results = Played(kPosterGroup);
  // Fatal, because the loop below uses one index for both the results and the table.
  ASSERT_EQ(results.size(), std::size(kPosterCases));
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(kPosterCases[i].name);
    EXPECT_TRUE(results[i].errors.empty()) << results[i].errors.front();
    ASSERT_EQ(results[i].pixels.size(), 1u);
    EXPECT_EQ(results[i].pixels[0], kPosterCases[i].shown);
  }
}

TEST_F(RuffleTest, As2ButtonsOpenOnlyWebAddresses) {
  const Result& result = Played(kAs2Group).at(0);
  EXPECT_TRUE(result.errors.empty()) << result.errors.front();
  // Same links and clicks as in the ActionScript 3 test, so the two kinds of block are held to the
  // same outcome.
  EXPECT_EQ(result.opened, std::vector<std::string>{kOpened});
}

}  // namespace
}  // namespace meetrix::codeblocks
