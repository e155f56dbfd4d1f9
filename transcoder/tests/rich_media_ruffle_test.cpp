// Movies the real quorvelapp made from documents with links and rich media,
// played in Ruffle (npm) inside headless Chromium: they load without
// errors, a press on a link area opens its address (caught by the page), a
// poster gives way to its asset, and the asset gets its variables and, when
// it has a video player, the player gets the instance's rectangle.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "fakes.h"
#include "meetrix/testing/pdf_file.h"

namespace quorvel {
namespace {

using meetrix::testing::PdfBytes;
using meetrix::testing::PdfStream;
using testing::ReadFile;
using testing::RunCommand;
using testing::TempDir;

constexpr char kRuffle[] = "@ruffle-rs/ruffle@0.6.0";
constexpr char kPlaywright[] = "playwright-core@1.64.1";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

using Rgb = std::array<int, 3>;

struct Job {
  std::string movie;
  std::vector<std::pair<int, int>> clicks;
  std::vector<std::pair<int, int>> points;
  std::vector<std::pair<std::string, std::string>> files;  // name, path
  bool opens = false;
};

struct Played {
  std::vector<Rgb> pixels;
  std::string opened;  // the probe's JSON list
  std::string errors;
};

// Pages of 200 by 100 points, white with a small blue square in a corner; a
// red 80 by 80 poster over the left square (10..90) with its asset, and a
// link over the right one.
std::string Document(const std::string& asset_name, const std::string& asset,
                     const std::string& variables) {
  const std::string params =
      variables.empty() ? "" : "/Params << /QuibbVars (" + variables + ") >>";
  return PdfBytes(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 9 0 R /Annots [4 0 R 5 0 "
       "R] >>",
       "<< /Type /Annot /Subtype /Link /Rect [110 10 190 90] /A << /S /URI /URI "
       "(https://allowed.example/page?a=1&b=2) >> >>",
       "<< /Type /Annot /Subtype /RichMedia /Rect [10 10 90 90] /AP << /N 6 0 R >> "
       "/RichMediaContent << /Assets << /Names [(" +
           asset_name +
           ") 7 0 R] >> /Configurations [<< /Subtype /Video /Instances [<< /Asset 7 0 R " + params +
           " >>] >>] >> >>",
       PdfStream("/Type /XObject /Subtype /Form /BBox [0 0 80 80] /Resources << >>",
                 "1 0 0 rg 0 0 80 80 re f"),
       "<< /Type /Filespec /F (" + asset_name + ") /EF << /F 8 0 R >> >>",
       PdfStream("/Type /EmbeddedFile", asset),
       // Drawn last, a clipped square leaves a clipping layer open up to the
       // page's last depth.
       PdfStream("", "q 0 0 10 10 re W n 0 0 1 rg 0 0 10 10 re f Q")});
}

class RichMediaInRuffle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (RunCommand("command -v node >/dev/null && command -v npm >/dev/null") != 0) {
      s_skip = "node and npm are not installed";
    } else if (::access("/usr/bin/chromium", X_OK) != 0) {
      s_skip = "chromium is not installed (scripts/deps/codeblocks.txt)";
    } else {
      s_npm = Env("MEETRIX_BIN") + "/../npm/ruffle";
      RunCommand("mkdir -p '" + s_npm + "'");
      // The code blocks' player test shares this folder: one installs.
      std::string log;
      if (RunCommand("cd '" + s_npm + "' && flock install.lock sh -c '" +
                         "test -e node_modules/@ruffle-rs/ruffle/ruffle.js && test -e "
                         "node_modules/playwright-core || npm install --no-audit --no-fund "
                         "--silent --no-package-lock " +
                         kRuffle + " " + kPlaywright + "' 2>&1",
                     &log) != 0) {
        s_skip = "npm could not install Ruffle: " + log;
      }
    }
  }
  void SetUp() override {
    if (!s_skip.empty()) GTEST_SKIP() << s_skip;
  }

  // The movie of page 1 and the asset, made by the program.
  std::string Convert(const std::string& name, const std::string& document,
                      const std::string& extra) {
    const std::string pdf = dir.path().string() + "/" + name + ".pdf";
    std::ofstream(pdf, std::ios::binary) << document;
    const std::string out = dir.path().string() + "/" + name;
    RunCommand("mkdir -p '" + out + "'");
    std::string err;
    EXPECT_EQ(RunCommand("'" + Env("MEETRIX_BIN") + "/quorvelapp' -i '" + pdf + "' -o '" + out +
                             "/' " + extra + " 2>&1",
                         &err),
              0)
        << err;
    return out;
  }

  std::vector<Played> Play(const std::vector<Job>& jobs) {
    std::ostringstream list;
    list << "[";
    auto pairs = [&list](const auto& items) {
      for (size_t k = 0; k < items.size(); ++k) {
        list << (k ? "," : "") << "[" << items[k].first << "," << items[k].second << "]";
      }
    };
    for (size_t i = 0; i < jobs.size(); ++i) {
      list << (i ? "," : "") << "{\"movie\":\"" << jobs[i].movie
           << "\",\"width\":200,\"height\":100,\"clicks\":[";
      pairs(jobs[i].clicks);
      list << "],\"points\":[";
      pairs(jobs[i].points);
      list << "],\"files\":[";
      for (size_t k = 0; k < jobs[i].files.size(); ++k) {
        list << (k ? "," : "") << "[\"" << jobs[i].files[k].first << "\",\""
             << jobs[i].files[k].second << "\"]";
      }
      list << "],\"opens\":" << (jobs[i].opens ? "true" : "false") << "}";
    }
    list << "]";
    const std::string jobs_file = dir.path().string() + "/jobs.json";
    std::ofstream(jobs_file) << list.str();
    std::string out;
    const int code =
        RunCommand("NODE_PATH='" + s_npm + "/node_modules' node '" + Env("MEETRIX_SOURCE") +
                       "/transcoder/codeblocks/tests/ruffle_probe.cjs' '" + s_npm +
                       "/node_modules/@ruffle-rs/ruffle' '" + jobs_file + "'",
                   &out);
    EXPECT_EQ(code, 0) << out;
    // One object a job: {"pixels":[[r,g,b]...],"opened":[...],"errors":[...]}.
    std::vector<Played> played;
    const std::regex job(
        R"re(\{"pixels":(null|\[\]|\[\[.*?\]\]),"opened":(\[.*?\]),"errors":(\[.*?\])\})re");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), job); it != std::sregex_iterator();
         ++it) {
      Played p;
      const std::string pixels = (*it)[1];
      const std::regex rgb(R"(\[(\d+),(\d+),(\d+)\])");
      for (auto px = std::sregex_iterator(pixels.begin(), pixels.end(), rgb);
           px != std::sregex_iterator(); ++px) {
        p.pixels.push_back({std::stoi((*px)[1]), std::stoi((*px)[2]), std::stoi((*px)[3])});
      }
      p.opened = (*it)[2];
      p.errors = (*it)[3];
      played.push_back(p);
    }
    EXPECT_EQ(played.size(), jobs.size()) << out;
    played.resize(jobs.size());
    return played;
  }

  TempDir dir;
  static inline std::string s_skip;
  static inline std::string s_npm;
};

TEST_F(RichMediaInRuffle, PostersLinksAndVariablesWorkInThePlayer) {
  // The asset of the poster tests: a green page made into a movie.
  const std::string green = Convert(
      "green",
      PdfBytes({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 80 80] /Contents 4 0 R >>",
                PdfStream("", "0 0.8 0 rg 0 0 80 80 re f")}),
      "");
  const std::string green_movie = ReadFile(green + "/1.swf");
  const std::string plain = ReadFile(Env("RICH_MEDIA_ASSETS") + "/trace_plain.swf");
  const std::string video = ReadFile(Env("RICH_MEDIA_ASSETS") + "/trace_video.swf");
  ASSERT_FALSE(plain.empty() || video.empty()) << "the haxe-built assets are missing";

  struct Case {
    const char* name;
    std::string asset;
    const char* variables;
    const char* options;
    bool click_link;
    std::vector<std::pair<int, int>> points;
    std::vector<Rgb> shown;
  };
  const Rgb kGreen = {0, 204, 0}, kColour = {0, 0, 210}, kVideo = {0, 200, 0},
            kPoster = {255, 0, 0};
  const std::vector<Case> cases = {
      // The poster (red) is gone and the asset shows over the instance.
      {"poster replaced", green_movie, "", "-e -g", false, {{50, 50}}, {kGreen}},
      {"poster replaced, page block", green_movie, "", "-e -g -m", false, {{50, 50}}, {kGreen}},
      {"link opens", green_movie, "", "-e -g", true, {}, {}},
      {"link opens, ActionScript 2", green_movie, "", "-e -g -as2", true, {}, {}},
      // The variable reaches the asset, which fills its square with it.
      {"variables", plain, "colour=0x0000D2", "-e -g", false, {{50, 50}}, {kColour}},
      // The video player child takes the instance's rectangle; the asset
      // itself stays at the page's origin.
      {"video player", video, "colour=0x0000D2", "-e -g", false, {{50, 50}}, {kVideo}},
      // The asset is not served: its poster stays.
      {"missing asset", green_movie, "", "-e -g", false, {{50, 50}}, {kPoster}},
  };
  std::vector<Job> jobs;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const bool served = c.name != std::string("missing asset");
    const std::string out =
        Convert("case" + std::to_string(i),
                Document(served ? "asset.swf" : "absent.swf", c.asset, c.variables), c.options);
    Job job;
    job.movie = out + "/1.swf";
    if (served) job.files = {{"asset.swf", out + "/asset.swf"}};
    job.points = c.points;
    if (c.click_link) {
      job.clicks = {{150, 50}};
      job.opens = true;
    }
    jobs.push_back(job);
  }
  const std::vector<Played> played = Play(jobs);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(played[i].errors, "[]");
    if (cases[i].click_link) {
      EXPECT_EQ(played[i].opened, "[\"https://allowed.example/page?a=1&b=2\"]");
    } else {
      EXPECT_EQ(played[i].opened, "[]");
    }
    EXPECT_EQ(played[i].pixels, cases[i].shown);
  }
}

}  // namespace
}  // namespace quorvel
