// Runs the pixfold program on images made at test time by ImageMagick's own
// convert, and reads its files back with an independent reader
// (packed_files.py, zlib through Python) and ImageMagick's tools.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "meetrix/testing/testkit.h"

namespace {

namespace fs = std::filesystem;

// Debian's convert; a stand-in elsewhere on PATH may not be ImageMagick.
constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kCompare = "/usr/bin/compare";
// The system's Python: version-manager shims on PATH add a second per call.
const std::string kPython = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";

// Wraps text in single quotes for sh, where nothing is expanded. A quote inside closes the string,
// adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file that cannot be opened reads as an empty string, so a caller has to check the size or
// content to notice.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using Result = meetrix::testing::ProgramResult;

// Every test gets its own fixture object and works by bare names: Shell changes into m_dir first,
// and Exists and the readers resolve names against the same folder.
class PixfoldTest : public testing::Test {
 protected:
  // A failed assertion or a skip here keeps the test body from running, so the bodies can rely on
  // both paths being set.
  void SetUp() override {
    const char* bin = std::getenv("MEETRIX_BIN");
    const char* source = std::getenv("MEETRIX_SOURCE");
    ASSERT_NE(bin, nullptr);
    ASSERT_NE(source, nullptr);
    m_pixfold = fs::path(bin) / "pixfold";
    m_reader = fs::path(source) / "tools/content/pixfold/tests/packed_files.py";
    // Looks at the printed text, not the exit status, so a missing program and a different convert
    // both lead to a skip.
    if (Shell(std::string(kConvert) + " -version").out.find("ImageMagick") == std::string::npos) {
      GTEST_SKIP() << kConvert << " is not ImageMagick";
    }
  }

  // Runs `command` in the work folder.
  Result Shell(const std::string& command) {
    // The parentheses make && guard the whole command. Without them "a; b" would still run b, in
    // the wrong folder, after a failed cd.
    return meetrix::testing::RunProgram(
        {"/bin/sh", "-c", "cd " + Quote(m_dir) + " && (" + command + ")"});
  }

  // The arguments reach the shell as written, so callers quote or escape what sh would interpret.
  // The assertion returns from this helper only; the calling test goes on with the failure
  // recorded.
  void Convert(const std::string& args) {
    const Result made = Shell(std::string(kConvert) + " " + args);
    ASSERT_EQ(made.status, 0) << args << "\n" << made.err;
  }

  // Arguments are not quoted here, so one string can carry several options and files, and a name
  // with special characters needs its own quotes.
  Result Pixfold(const std::string& args) { return Shell(Quote(m_pixfold) + " " + args); }

  // Looks at the name itself without following links, so a dangling link still counts as present.
  bool Exists(const std::string& name) const {
    return fs::exists(fs::symlink_status(m_dir / name));
  }

  // The image as straight 8-bit RGBA, as ImageMagick decodes it.
  std::string Rgba(const std::string& name) {
    // The rgba: format has no header, just four bytes a pixel, which lets the result be compared
    // byte by byte with the reader's output.
    const Result dump = Shell(std::string(kConvert) + " " + Quote(name) + " -depth 8 rgba:-");
    EXPECT_EQ(dump.status, 0) << dump.err;
    return dump.out;
  }

  // The palette bitmap as the independent reader decodes it; rgba holds four bytes a pixel, row
  // after row.
  struct Dbl {
    int width = 0, height = 0, colors = 0;
    std::string rgba;
  };
  // The reader prints width, height and colour count and writes the pixels to dbl.rgba. Each call
  // overwrites that file, but the bytes are copied into the result, so several bitmaps can be held
  // at once.
  Dbl ReadDbl(const std::string& name) {
    const Result read =
        Shell(kPython + " " + Quote(m_reader) + " dbl " + Quote(name) + " dbl.rgba");
    EXPECT_EQ(read.status, 0) << read.err;
    Dbl dbl;
    std::istringstream(read.out) >> dbl.width >> dbl.height >> dbl.colors;
    dbl.rgba = ReadText(m_dir / "dbl.rgba");
    return dbl;
  }

  // Gives one byte a pixel. The reader's msk.gray has a different stem from the program's outputs,
  // so it does not disturb checks on in.msk.
  std::string ReadMask(const std::string& name) {
    const Result read =
        Shell(kPython + " " + Quote(m_reader) + " msk " + Quote(name) + " msk.gray");
    EXPECT_EQ(read.status, 0) << read.err;
    return ReadText(m_dir / "msk.gray");
  }

  int JpegComponents(const std::string& name) {
    const Result read = Shell(kPython + " " + Quote(m_reader) + " jpeg " + Quote(name));
    EXPECT_EQ(read.status, 0) << read.err;
    // Output without a number becomes 0, which fails the caller's comparison with 3.
    return std::atoi(read.out.c_str());
  }

  // Members are initialised in the order they are declared, and m_dir takes its value from
  // m_scratch, so m_scratch has to stay above it.
  meetrix::testing::TempDir m_scratch;
  const fs::path m_dir = m_scratch.path();
  fs::path m_pixfold;
  fs::path m_reader;
};

// Root-mean-square error, 0-255 scale, of two straight RGBA images compared
// as premultiplied colours plus alpha, so colours under full transparency do
// not count.
double PremultipliedRmse(const std::string& a, const std::string& b) {
  // A size mismatch is recorded but does not stop the sum; the smaller size then keeps the loop
  // inside both strings.
  EXPECT_EQ(a.size(), b.size());
  double sum = 0;
  const std::size_t n = std::min(a.size(), b.size()) / 4;
  for (std::size_t i = 0; i < n; ++i) {
    // The cast matters where char is signed: byte 0xFF would otherwise count as -1 instead of 255.
    const double alpha_a = static_cast<std::uint8_t>(a[4 * i + 3]) / 255.0;
    const double alpha_b = static_cast<std::uint8_t>(b[4 * i + 3]) / 255.0;
    for (int c = 0; c < 3; ++c) {
      // Each colour is weighted by its own image's alpha, so white and black that are both fully
      // transparent differ by 0.
      const double d = static_cast<std::uint8_t>(a[4 * i + c]) * alpha_a -
                       static_cast<std::uint8_t>(b[4 * i + c]) * alpha_b;
      sum += d * d;
    }
    // Alpha was scaled to 0-1 above; times 255 it weighs as much as a colour channel.
    const double d = 255.0 * (alpha_a - alpha_b);
    sum += d * d;
  }
  // The mean runs over four channels a pixel: one opaque pixel off by 2 in red alone gives sqrt(4
  // / 4) = 1. With no pixels the huge result fails any limit in the table instead of passing as a
  // perfect match.
  return n == 0 ? 1e9 : std::sqrt(sum / (4.0 * n));
}

// The 160x120 size is relied on elsewhere: the mask tests expect 160 * 120 bytes, and one draws on
// pixel 159,119.
const char* kNoisy = "-size 160x120 plasma:fractal -seed 5 -attenuate 2 +noise Gaussian";

// One input and the files expected from it. When jpeg is false the palette bitmap is expected
// instead, and only then is max_error looked at.
struct FormCase {
  const char* name;
  std::string make;  // convert arguments writing in.png
  bool jpeg;         // the JPEG form is the smaller
  bool mask;
  double max_error;  // of the palette bitmap against the input
};

// Each case makes in.png, runs the program without options, checks which outputs exist and then
// decodes those against ImageMagick's view of the input.
TEST_F(PixfoldTest, KeepsTheSmallerFormAndItsFilesDecode) {
  const std::vector<FormCase> cases{
      {"opaque photo-like", std::string(kNoisy) + " in.png", true, false, 0},
      {"photo-like with alpha",
       std::string(kNoisy) +
           " -alpha off ( -size 160x120 xc:black -fill gray50 -draw "
           "'rectangle 0,0 79,119' -fill white -draw 'circle 80,60 80,5' -alpha off ) "
           "-compose copy_opacity -composite -depth 8 in.png",
       true, true, 0},
      {"grey noise", "-size 160x120 xc:gray50 -attenuate 3 +noise Gaussian -colorspace gray in.png",
       true, false, 0},
      {"opaque gradient", "-size 96x64 gradient:red-blue in.png", false, false, 2.0},
      {"grey gradient", "-size 96x64 gradient:white-black -colorspace gray in.png", false, false,
       2.0},
      {"gradient with alpha",
       "-size 96x64 gradient:yellow-navy ( -size 96x64 gradient:white-black ) -alpha off "
       "-compose copy_opacity -composite in.png",
       false, false, 3.0},
      {"CMYK JPEG", "-size 96x64 gradient:red-blue -colorspace CMYK -quality 95 jpeg:in.png", false,
       false, 2.0},
      {"first frame of an animation", "-size 40x30 xc:red xc:blue -delay 10 gif:in.png", false,
       false, 0.01},
      {"ten colours, three wide", "-size 3x10 gradient:red-blue -colors 10 -depth 8 in.png", false,
       false, 0.01},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share the stem "in", so outputs left by the case before would upset the existence
    // checks.
    fs::remove_all(m_dir);
    fs::create_directory(m_dir);
    std::string make = c.make;
    // The table writes ImageMagick's parentheses bare, and the shell needs them as \( and \).
    // After the insert the parenthesis sits at at + 1, so a step of 2 passes it; a shorter one
    // would find it again forever. Parentheses inside quotes would be escaped too, and no case has
    // them.
    for (std::size_t at = 0; (at = make.find_first_of("()", at)) != std::string::npos; at += 2) {
      make.insert(at, "\\");
    }
    Convert(make);
    const Result run = Pixfold("in.png");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(run.out, testing::ContainsRegex("^    1/1 +[0-9]+s\n"));

    EXPECT_EQ(Exists("in.jpg"), c.jpeg);
    EXPECT_EQ(Exists("in.msk"), c.mask);
    // The two forms exclude each other: a bitmap beside a JPEG is as wrong as neither.
    EXPECT_EQ(Exists("in.dbl"), !c.jpeg);
    if (c.jpeg) {
      // Three components are expected for the grey input as well.
      EXPECT_EQ(JpegComponents("in.jpg"), 3);
      // The JPEG is the input's sRGB colours, not a linear-light version.
      const Result diff =
          Shell(std::string(kCompare) + " -metric RMSE -alpha off in.png in.jpg null:");
      // compare writes the error to stderr as "absolute (normalised)", and the 0-1 figure in
      // parentheses is the one read. Without a parenthesis, npos + 1 wraps to 0 and the whole text
      // is parsed. The exit status is not checked, as compare returns 1 for images that merely
      // differ.
      const double rmse = std::atof(diff.err.substr(diff.err.find('(') + 1).c_str());
      EXPECT_LT(rmse, 0.25) << diff.err;
      // Both means are on a 0-1 scale, and the blank in the second format separates them. A
      // linear-light copy would miss by far more than 0.02: sRGB 0.5 is about 0.21 in linear
      // light.
      const Result mean = Shell(std::string(kConvert) +
                                " in.png -alpha off -format '%[fx:mean]' info: in.jpg -format "
                                "' %[fx:mean]' info:");
      double a = 0, b = 0;
      std::istringstream(mean.out) >> a >> b;
      EXPECT_NEAR(a, b, 0.02) << mean.out;
    }
    if (c.mask) {
      const Result alpha = Shell(std::string(kConvert) + " in.png -alpha extract -depth 8 gray:-");
      const std::string mask = ReadMask("in.msk");
      EXPECT_EQ(mask.size(), 160u * 120u);
      EXPECT_TRUE(mask == alpha.out) << "mask differs from convert -alpha extract";
    }
    if (!c.jpeg) {
      const Dbl dbl = ReadDbl("in.dbl");
      // [0] picks the first frame, which matters for the animation, and the quotes stop the shell
      // from treating it as a pattern. %k is the number of distinct colours.
      const Result size = Shell(std::string(kConvert) + " 'in.png[0]' -format '%w %h %k' info:");
      int width = 0, height = 0, colors = 0;
      std::istringstream(size.out) >> width >> height >> colors;
      EXPECT_EQ(dbl.width, width);
      EXPECT_EQ(dbl.height, height);
      // Up to 255 colours the palette has to hold exactly as many as the input: the ten-colour
      // image gives 10, and one with 1000 would give 255.
      EXPECT_EQ(dbl.colors, std::min(colors, 255));
      EXPECT_LE(PremultipliedRmse(Rgba("in.png[0]"), dbl.rgba), c.max_error);
    }
  }
}

// Pixel 159,119 is the last of 160x120, at index 119 * 160 + 159 = 19199, so a search for
// transparency that stops early would take the image for opaque.
TEST_F(PixfoldTest, OnlyTheLastPixelTransparentStillWritesAMask) {
  Convert(std::string(kNoisy) +
          " -alpha set -fill 'rgba(0,0,0,0.5)' -draw 'color 159,119 replace' in.png");
  const Result run = Pixfold("in.png");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(Exists("in.jpg"));
  const std::string mask = ReadMask("in.msk");
  ASSERT_EQ(mask.size(), 160u * 120u);
  // The first byte that is not fully opaque has to be the very last one, which also proves that
  // the rest of the mask is 0xFF.
  EXPECT_EQ(mask.find_first_not_of('\xff'), mask.size() - 1);
}

// x.jpg holds PNG data, and its own JPEG output would carry its name. a.jpg is given as an input
// but never created, and a.png is still skipped for its sake, although one name is written with
// "./" and the other without.
TEST_F(PixfoldTest, InputNamedLikeAnOutputIsNeverTouched) {
  Convert("-size 40x30 gradient:red-blue png:x.jpg");
  Convert("-size 40x30 gradient:red-green a.png");
  const std::string before = ReadText(m_dir / "x.jpg");
  const Result run = Pixfold("x.jpg ./a.png a.jpg");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadText(m_dir / "x.jpg"), before);
  EXPECT_FALSE(Exists("x.dbl"));
  EXPECT_FALSE(Exists("x.msk"));
  EXPECT_FALSE(Exists("a.dbl")) << "a.png would overwrite the input a.jpg";
  EXPECT_THAT(run.err, testing::HasSubstr("skipping \"x.jpg\": its output \"x.jpg\" is an input"));
  EXPECT_THAT(run.err, testing::HasSubstr("skipping \"./a.png\""));

  // An output that is a link to the input, symbolic or hard, is the input.
  const std::string input = ReadText(m_dir / "a.png");
  for (const std::string output : {"a.jpg", "a.dbl"}) {
    // Creating a link throws if the name is taken, so earlier outputs and links go first. Removing
    // a link leaves a.png alone.
    for (const char* stale : {"a.jpg", "a.msk", "a.dbl"}) fs::remove(m_dir / stale);
    // The link target is relative to the link's own folder, so "a.png" means the file beside it,
    // wherever the test itself runs.
    if (output == "a.jpg")
      fs::create_symlink("a.png", m_dir / output);
    else
      fs::create_hard_link(m_dir / "a.png", m_dir / output);
    const Result linked = Pixfold("a.png");
    EXPECT_EQ(linked.status, 0);
    EXPECT_THAT(linked.err, testing::HasSubstr("its output \"" + output + "\" is an input"));
    // Writing through either kind of link would have changed the input's bytes.
    EXPECT_EQ(ReadText(m_dir / "a.png"), input) << output;
  }
}

// These names mean something to ImageMagick: a crop in brackets, a built-in colour canvas and a
// format prefix. The program has to treat each as a plain file name.
TEST_F(PixfoldTest, NamesAreTakenLiterally) {
  fs::create_directory(m_dir / "dir.v2");
  Convert("-size 8x8 gradient:red-blue png:dir.v2/image");
  Convert("-size 8x8 gradient:red-blue f.png");
  // The file is made under a simple name and renamed, because convert would apply the same syntax
  // to its own output name.
  fs::rename(m_dir / "f.png", m_dir / "f.png[2x2+0+0]");
  Convert("-size 8x8 gradient:white-black g.png");
  fs::rename(m_dir / "g.png", m_dir / "xc:red");
  const Result run = Pixfold("dir.v2/image 'f.png[2x2+0+0]' xc:red");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Exists("dir.v2/image.dbl"));
  // The dot in the folder's name is not the start of an extension, so the output stays inside the
  // folder.
  EXPECT_FALSE(Exists("dir.dbl"));
  EXPECT_EQ(ReadDbl("f.dbl").width, 8) << "no crop syntax applied";
  const Dbl red = ReadDbl("xc:red.dbl");
  EXPECT_EQ(red.width, 8);
  EXPECT_GT(red.colors, 1) << "the file's gradient, not a red canvas";
}

TEST_F(PixfoldTest, UnreadableAndDamagedFilesAreSkipped) {
  std::ofstream(m_dir / "junk.png") << "not an image";
  Convert("-seed 3 -size 200x150 plasma:fractal -depth 8 whole.png");
  Convert("whole.png -quality 90 whole.jpeg");
  // Both cuts keep the start of the file, so the format is still recognised and the damage shows
  // only when the rest is read.
  Shell("head -c 40000 whole.png > cut.png && head -c 5000 whole.jpeg > cut.jpeg");
  Convert("-size 8x8 gradient:red-blue good.png");
  // A vector image that would draw another file into the output.
  std::ofstream(m_dir / "linked.png")
      << "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
         "width='8' height='8'><image xlink:href='good.png' width='8' height='8'/></svg>";
  // Animated WEBPs whose canvas has no frame behind it: the coder answers
  // the declared size without pixels and without a complaint.
  Convert("-size 8x8 gradient:red-blue -alpha set -channel A -fx 0.5 +channel alpha.webp");
  const std::string webp = ReadText(m_dir / "alpha.webp");
  // The half-transparent alpha makes the encoder write the extended header, whose chunk starts
  // with this tag. The edits below count from it: four bytes of tag and four of length, then the
  // flags at 8 and the canvas width at 12.
  const std::size_t vp8x = webp.find("VP8X");
  ASSERT_NE(vp8x, std::string::npos);
  for (const auto& [name, width] : {std::pair{"wide.webp", 7340033}, {"canvas.webp", 15000}}) {
    std::string damaged = webp;
    damaged[vp8x + 8] |= 0x02;  // animation
    // The width is stored less one, in three bytes, lowest first: 15000 becomes 14999 = 0x3A97,
    // written 97 3A 00.
    for (int i = 0; i < 3; ++i) damaged[vp8x + 12 + i] = static_cast<char>((width - 1) >> (8 * i));
    std::ofstream(m_dir / name, std::ios::binary) << damaged;
  }
  // Pairs of output stem and expected message. "cut" stands twice because cut.png and cut.jpeg
  // share their output names.
  const std::vector<std::pair<std::string, std::string>> skipped{
      {"wide", "skipping damaged image \"wide.webp\": 7340033x8 is beyond the size limits"},
      {"canvas", "skipping damaged image \"canvas.webp\": it has no pixels to read"},
      {"linked", "refusing \"linked.png\": SVG images can draw in other files"},
      {"missing", "cannot read \"missing.png\": No such file or directory"},
      {"junk", "cannot read \"junk.png\": no decode delegate for this image format"},
      {"cut", "cannot read \"cut.png\""},
      {"cut", "skipping damaged image \"cut.jpeg\": Premature end of JPEG file"},
  };
  const Result run =
      Pixfold("missing.png junk.png cut.png cut.jpeg wide.webp canvas.webp linked.png good.png");
  EXPECT_EQ(run.status, 0) << run.out;
  // Skipped files count as done, so the progress reaches 8/8 with one image converted.
  EXPECT_THAT(run.out, testing::ContainsRegex("^    8/8 +[0-9]+s\n"));
  for (const auto& [stem, message] : skipped) {
    EXPECT_THAT(run.err, testing::HasSubstr(message));
    for (const char* extension : {".jpg", ".msk", ".dbl"}) EXPECT_FALSE(Exists(stem + extension));
  }
  // The good image comes last, which shows that the run carried on past each bad one.
  EXPECT_TRUE(Exists("good.dbl"));
}

// A chunk that declares 2 GB in a file of a few hundred bytes.
TEST_F(PixfoldTest, DamagedFileDeclaringAHugeChunkTakesLittleMemory) {
  Convert("-size 8x8 gradient:red-blue good.png");
  std::string png = ReadText(m_dir / "good.png");
  ASSERT_GT(png.size(), 33u);
  // 33 bytes are the 8-byte signature and the 25-byte IHDR chunk, so the new chunk follows the
  // header. Its declared length is 0x7FFFFFF0 while 13 bytes of data are there. The count of 21 is
  // spelled out because the text holds a zero byte.
  png.insert(33, std::string("\x7f\xff\xff\xf0tEXtComment\0short", 21));
  std::ofstream(m_dir / "huge-chunk.png", std::ios::binary) << png;

  // The program run directly, so that its own peak memory can be read.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The folder change comes first, so that .err and the image's bare name both resolve inside
    // m_dir.
    if (chdir(m_dir.c_str()) == 0 && freopen("/dev/null", "w", stdout) &&
        freopen(".err", "w", stderr))
      execl(m_pixfold.c_str(), "pixfold", "huge-chunk.png", static_cast<char*>(nullptr));
    // Reached only when a step above failed. _exit leaves the test's exit handlers and copied
    // output buffers alone, and 127 fails the status check in the parent.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child; a total over all children would include the convert
  // runs.
  ASSERT_EQ(wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_THAT(ReadText(m_dir / ".err"), testing::HasSubstr("cannot read \"huge-chunk.png\""));
  EXPECT_FALSE(Exists("huge-chunk.dbl"));
  // Linux gives ru_maxrss in kilobytes. 512 MB leaves room for the libraries but not for the
  // declared 2 GB.
  EXPECT_LT(usage.ru_maxrss / 1024, 512) << "peak MB";
}

TEST_F(PixfoldTest, OptionsApplyToTheFilesAfterThem) {
  Convert("-size 10x6 gradient:red-blue a.png");
  Convert("-size 10x6 gradient:red-blue b.png");
  Convert("-size 10x6 gradient:red-blue c.png");
  Convert("-size 10x2 xc:green d.png");
  Convert("-size 10x6 xc:none e.png");
  const Result run = Pixfold(
      "a.png --image_scale=4 b.png --image_scale=1 c.png --image_scale=2 "
      "d.png e.png");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, testing::ContainsRegex("^    5/5 +[0-9]+s\n"));
  EXPECT_EQ(ReadDbl("a.dbl").width, 10);
  const Dbl b = ReadDbl("b.dbl");
  EXPECT_EQ(b.width, 5) << "any scale above 1 halves once";
  EXPECT_EQ(b.height, 3);
  EXPECT_EQ(ReadDbl("c.dbl").width, 10);
  // One row after halving, so a transparent padding row follows it.
  const Dbl d = ReadDbl("d.dbl");
  // A fatal check, because the loop reads the alpha of the second row, at pixels 5 to 9, and would
  // run past a shorter bitmap.
  ASSERT_EQ(d.height, 2);
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(d.rgba[4 * x + 3], '\xff');
    EXPECT_EQ(d.rgba[4 * (5 + x) + 3], '\0');
  }
  // Nothing but transparency: nothing to write.
  EXPECT_FALSE(Exists("e.dbl"));
  EXPECT_FALSE(Exists("e.jpg"));
}

// The usage goes to standard output with status 1, and nothing is converted although a.png is a
// good image. A lone "-" counts as a bad option too, not as standard input.
TEST_F(PixfoldTest, BadOptionsPrintTheUsage) {
  Convert("-size 8x8 gradient:red-blue a.png");
  const std::string usage = "Usage: pixfold [--quality=75] [--image_scale=2] file [file...]\n";
  for (const char* option : {"--quality=0", "--quality=101", "--quality=", "--quality=5x",
                             "--image_scale=two", "-x", "--help", "-"}) {
    const Result run = Pixfold(std::string(option) + " a.png");
    EXPECT_EQ(run.status, 1) << option;
    EXPECT_EQ(run.out, usage) << option;
    EXPECT_FALSE(Exists("a.dbl")) << option;
  }
  // The ends of the accepted range; 0 and 101 were refused above.
  for (const char* option : {"--quality=1", "--quality=100"}) {
    EXPECT_EQ(Pixfold(std::string(option) + " a.png").status, 0) << option;
  }
}

TEST_F(PixfoldTest, QualityChangesTheJpeg) {
  Convert(std::string(kNoisy) + " in.png");
  ASSERT_EQ(Pixfold("--quality=60 in.png").status, 0);
  const auto high = fs::file_size(m_dir / "in.jpg");
  // The second run replaces in.jpg, so the first size has to be taken before it.
  ASSERT_EQ(Pixfold("--quality=20 in.png").status, 0);
  const auto low = fs::file_size(m_dir / "in.jpg");
  EXPECT_LT(low, high);
  // %Q is ImageMagick's estimate from the JPEG itself, so this checks that the number reached the
  // encoder.
  EXPECT_EQ(Shell(std::string(kConvert) + " in.jpg -format %Q info:").out, "20");
}

// The half-transparent first pixel makes a mask necessary, and the folder standing at in.msk makes
// writing it fail.
TEST_F(PixfoldTest, FailedWriteStopsTheRunAndLeavesNoHalfPair) {
  Convert(std::string(kNoisy) +
          " -alpha set -fill 'rgba(0,0,0,0.5)' -draw 'color 0,0 replace' in.png");
  Convert("-size 8x8 gradient:red-blue later.png");
  fs::create_directory(m_dir / "in.msk");  // cannot be opened as a file
  const Result run = Pixfold("in.png later.png");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Couldn't open msk file for output.\n");
  EXPECT_FALSE(Exists("in.jpg")) << "a JPEG without its mask would read as opaque";
  EXPECT_FALSE(Exists("later.dbl"));

  // A full disk (as the file size limit), and a device under an output's
  // name, which is refused and kept.
  fs::remove(m_dir / "in.msk");
  // With the signal ignored, which carries over to the program, a write past the limit returns an
  // error instead of killing it. The limit ends with this shell.
  const Result full = Shell("trap '' XFSZ; ulimit -f 2; " + Quote(m_pixfold) + " in.png");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.out, "Didn't write all of the file!");
  EXPECT_FALSE(Exists("in.jpg"));
  fs::create_symlink("/dev/full", m_dir / "in.jpg");
  const Result device = Pixfold("in.png");
  EXPECT_EQ(device.status, 1);
  EXPECT_EQ(device.out, "Couldn't open jpg file for output.\n");
  EXPECT_NE(device.err.find("not a regular file"), std::string::npos) << device.err;
  // The link has to survive the refusal, neither removed nor replaced by a regular file.
  EXPECT_TRUE(fs::is_symlink(m_dir / "in.jpg"));
  for (const auto& entry : fs::directory_iterator(m_dir)) {
    // rfind with position 0 matches only at the start, so this fails for a leftover whose name
    // begins with ".mx-".
    EXPECT_NE(entry.path().filename().string().rfind(".mx-", 0), 0u) << entry.path();
  }
}

// A BMP longer than its header says is read, with the reader's complaint
// as a warning; one whose header claims more than the file holds is not.
TEST_F(PixfoldTest, ReadOrSkippedNeverBoth) {
  Convert("-size 8x8 gradient:red-blue whole.bmp");
  const std::string bmp = ReadText(m_dir / "whole.bmp");
  std::ofstream(m_dir / "extra.bmp", std::ios::binary) << bmp << std::string(100, '\0');
  std::string claims = bmp;
  // Bytes 2 to 5 of a BMP hold the file size, lowest byte first: 430 would be AE 01 00 00. The
  // field now claims 100 bytes more than the file has.
  for (int i = 0; i < 4; ++i) claims[2 + i] = static_cast<char>((bmp.size() + 100) >> (8 * i));
  std::ofstream(m_dir / "claims.bmp", std::ios::binary) << claims;
  const Result run = Pixfold("extra.bmp claims.bmp");
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.err, testing::HasSubstr("warning on \"extra.bmp\""));
  EXPECT_TRUE(Exists("extra.dbl"));
  EXPECT_THAT(run.err, testing::HasSubstr("cannot read \"claims.bmp\""));
  EXPECT_FALSE(Exists("claims.dbl"));
  EXPECT_THAT(run.err, testing::Not(testing::HasSubstr("cannot read \"extra.bmp\"")));
}

// Progress that standard output cannot take is a failure, not a success.
TEST_F(PixfoldTest, UnwritableStandardOutputFails) {
  Convert("-size 8x8 gradient:red-blue in.png");
  // Every write to /dev/full fails with "no space left", while standard error is still captured
  // for the message.
  const Result run = Shell(Quote(m_pixfold) + " in.png >/dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, testing::HasSubstr("pixfold: cannot write standard output"));
}

// The image is opaque and needs no mask. An old one left beside the new JPEG would pass for its
// transparency.
TEST_F(PixfoldTest, StaleMaskGoesWithAnOpaqueImage) {
  Convert(std::string(kNoisy) + " in.png");
  std::ofstream(m_dir / "in.msk") << "left from an earlier run";
  ASSERT_EQ(Pixfold("in.png").status, 0);
  EXPECT_TRUE(Exists("in.jpg"));
  EXPECT_FALSE(Exists("in.msk"));
}

}  // namespace
