// Functions of the graphics library evaluated against mutool's own reading
// of the same function dictionaries: each case becomes a Separation (one
// input) or DeviceN (two inputs) space over DeviceRGB in a page that paints
// one pixel a tint, which `mutool run` renders and reads back. A separation
// whose tint transform is one of our functions converts as `mutool draw`
// draws it.

#include "meetrix/client/function.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "engines_client_test.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/color.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"
#include "meetrix/testing/pdf_file.h"
#include "meetrix/testing/run_program.h"

namespace {

using namespace KLU_T_MT;
using meetrix::testing::RunProgram;
using ::testing::HasSubstr;

// Writes a PDF array. The blank left before the closing bracket is harmless there, so the last
// value needs no special case.
std::string Numbers(const std::vector<float>& values) {
  std::ostringstream out;
  for (float v : values) out << v << ' ';
  return "[" + out.str() + "]";
}

// Two digits a byte, high half first: 250 becomes FA. The closing `>` is the end mark that
// ASCIIHexDecode expects.
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out + ">";
}

// One function, as a PDF dictionary and as the factory call that makes ours
// from the same entries.
struct Case {
  std::string name;
  // Picks the inputs to try and decides whether PagePdf() writes a Separation or a DeviceN space,
  // so it must agree with the function's domain.
  int inputs;
  // The function object (its own number is given) and, before it, any
  // objects it refers to, numbered from `first`.
  std::function<std::vector<std::string>(int first)> objects;
  // Returns a new function whose reference the caller takes over, as in `CVRXFunction(c.make(),
  // true)`.
  std::function<KLUContainer()> make;
};

const std::vector<float> kUnit = {0, 1};
const std::vector<float> kUnit2 = {0, 1, 0, 1};
const std::vector<float> kRange3 = {0, 1, 0, 1, 0, 1};

// The domain holds a low and a high value per input, hence half its size. The shape keeps pointers
// into the caller's arrays, which must therefore outlive the call it is passed to. A null range
// means the outputs have none.
VRXFunctionShape Shape(const std::vector<float>& domain, int outputs, const float* range) {
  return VRXFunctionShape{int32_t(domain.size() / 2), outputs, domain.data(), range};
}

// Always three outputs, each ranging from 0 to 1. An empty encode or decode goes in as 0, which
// leaves the default to the library, just as SampledDict() leaves the entry out for mutool.
KLUContainer Sampled(const std::vector<float>& domain, const std::vector<int32_t>& size, int bits,
                     const std::vector<float>& encode, const std::vector<float>& decode,
                     const std::vector<uint8_t>& samples) {
  const VRXFunctionShape shape = Shape(domain, 3, kRange3.data());
  const VRXFunctionBytes bytes{samples.data(), uint32_t(samples.size())};
  using V = VRXFunctionValue;
  // V carries both plain numbers and addresses: `bits` goes in by value, while the shape, sizes
  // and bytes go in as pointers.
  return CVRXNewFunction::NewSampledFunction(V(&shape), V(size.data()), V(bits),
                                             encode.empty() ? 0 : V(encode.data()),
                                             decode.empty() ? 0 : V(decode.data()), V(&bytes));
}

// One input over 0 to 1, three outputs and no range. The exponent is passed by address, unlike the
// bit count of a sampled function.
KLUContainer Exponential(const std::vector<float>& c0, const std::vector<float>& c1, float n) {
  const VRXFunctionShape shape = Shape(kUnit, 3, nullptr);
  using V = VRXFunctionValue;
  return CVRXNewFunction::NewInterpFunction(V(&shape), V(c0.data()), V(c1.data()), V(&n), 0);
}

// The program's length is passed along with its text, so no terminating zero is relied on.
KLUContainer Calculator(const std::vector<float>& domain, const std::string& program) {
  const VRXFunctionShape shape = Shape(domain, 3, kRange3.data());
  using V = VRXFunctionValue;
  return CVRXNewFunction::NewPCFunction(V(&shape), V(program.data()), V(program.size()), 0, 0);
}

// Must describe the same function as Sampled() does for the same arguments, since the tests
// compare the two readings.
std::string SampledDict(const std::vector<float>& domain, const std::vector<int32_t>& size,
                        int bits, const std::vector<float>& encode,
                        const std::vector<float>& decode, const std::vector<uint8_t>& samples) {
  std::string dict =
      "/FunctionType 0 /Domain " + Numbers(domain) + " /Range " + Numbers(kRange3) + " /Size [";
  for (int32_t s : size) dict += std::to_string(s) + " ";
  dict += "] /BitsPerSample " + std::to_string(bits) + " /Filter /ASCIIHexDecode";
  // Left out when empty, so that mutool applies the PDF default where ours receives a 0.
  if (!encode.empty()) dict += " /Encode " + Numbers(encode);
  if (!decode.empty()) dict += " /Decode " + Numbers(decode);
  return meetrix::testing::PdfStream(dict, Hex(samples));
}

std::string ExponentialDict(const std::vector<float>& c0, const std::vector<float>& c1, float n) {
  std::ostringstream exponent;
  exponent << n;
  return "<< /FunctionType 2 /Domain [0 1] /C0 " + Numbers(c0) + " /C1 " + Numbers(c1) + " /N " +
         exponent.str() + " >>";
}

std::string CalculatorDict(const std::vector<float>& domain, const std::string& program) {
  return meetrix::testing::PdfStream(
      "/FunctionType 4 /Domain " + Numbers(domain) + " /Range " + Numbers(kRange3), program);
}

// Samples of a ramp: 3 outputs per sample, at `bits` bits each, big-endian
// and packed as PDF packs them.
std::vector<uint8_t> Packed(const std::vector<uint32_t>& values, int bits) {
  // Values go in from the top bit down with no gaps between samples. At 4 bits, 0 and 15 make the
  // byte 0F. Nine such values are 36 bits: four whole bytes, then a fifth for the last 9.
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  int held = 0;
  for (uint32_t v : values) {
    // Nothing is masked here, so each value must already fit in `bits`; a larger one would spill
    // into the value before it.
    acc = (acc << bits) | v;
    held += bits;
    while (held >= 8) {
      // Takes the oldest eight bits still held. Higher bits already written stay in the
      // accumulator, and the cast drops them.
      out.push_back(uint8_t(acc >> (held - 8)));
      held -= 8;
    }
  }
  // Fills the last byte with zeros on the right: a lone 9 at 4 bits becomes 90.
  if (held) out.push_back(uint8_t(acc << (8 - held)));
  return out;
}

// Four samples of three outputs, one byte each: 12 bytes for the size of 4 used in Cases().
const std::vector<uint8_t> kRamp8 = {0, 255, 30, 90, 200, 10, 255, 0, 128, 40, 40, 250};
// Eighteen bytes for a 2 x 3 grid of three outputs. The first input varies fastest, as PDF lays
// out its sample tables.
const std::vector<uint8_t> kGrid8 = {0,  0,   0,   255, 0, 0,   0,  255, 0,
                                     10, 200, 100, 0,   0, 255, 90, 90,  90};
// Three samples of three 4-bit outputs, packed into five bytes, the last only half used.
const std::vector<uint8_t> kRamp4 = Packed({0, 15, 3, 8, 12, 1, 15, 0, 9}, 4);
// Two samples of three outputs at two bytes each, 12 bytes in all.
const std::vector<uint8_t> kRamp16 = Packed({0, 65535, 1000, 40000, 20000, 65535}, 16);
// Leaves x squared, x / 2 and 1 - x on the stack: for 0.4 that is 0.16, 0.2 and 0.6.
const char kCalc1[] = "{ dup dup mul exch dup 0.5 mul exch 1 exch sub }";
// Leaves the product, the mean and a constant: inputs 0.5 and 1 give 0.5, 0.75 and 0.25. The roll
// moves the product beneath both inputs before they are added.
const char kCalc2[] = "{ 2 copy mul 3 1 roll add 2 div 0.25 }";
// Above 0.5 the answer is (1, 0, 0), otherwise (0, x, 1). At exactly 0.5 `gt` is false, so the
// result is (0, 0.5, 1); the tint 0.5 is among the inputs tried.
const char kCalcBranch[] = "{ dup 0.5 gt { pop 1 0 0 } { 0 exch 1 } ifelse }";
// 0.1 + 0.25x + 0.5x^2, 1 - x, x^3, as a calculator writes them by hand and
// as polynomial coefficients.
const char kCalcCubic[] =
    "{ dup dup mul 0.5 mul 1 index 0.25 mul add 0.1 add 1 index 1 exch sub "
    "2 index dup dup mul mul 4 -1 roll pop }";
// Four coefficients for each output in turn, constant term first. At x = 0.5 the three outputs are
// 0.35, 0.5 and 0.125.
const std::vector<float> kCubic = {0.1f, 0.25f, 0.5f, 0, 1, -1, 0, 0, 0, 0, 0, 1};

// `terms` counts the coefficients of one output, so the vector holds outputs times terms values: 3
// times 4 for kCubic.
KLUContainer Polynomial(const std::vector<float>& domain, int outputs, const float* range,
                        const std::vector<float>& coefficients, size_t terms) {
  const VRXFunctionShape shape = Shape(domain, outputs, range);
  using V = VRXFunctionValue;
  return CVRXNewFunction::NewPolynomialFunction(V(&shape), V(coefficients.data()), V(terms), 0, 0);
}

// Each entry states its function twice, once as a dictionary and once as a factory call. A number
// changed on one side must be changed on the other, or the comparison is between two different
// functions.
std::vector<Case> Cases() {
  // For a function that refers to no other object, so the object number is ignored. The text is
  // captured by value because the returned lambda outlives this call.
  auto single = [](std::string dict) {
    return [dict](int) { return std::vector<std::string>{dict}; };
  };
  return {
      {"sampled 8-bit", 1, single(SampledDict(kUnit, {4}, 8, {}, {}, kRamp8)),
       [] { return Sampled(kUnit, {4}, 8, {}, {}, kRamp8); }},
      {"sampled 2-in 8-bit", 2, single(SampledDict(kUnit2, {2, 3}, 8, {}, {}, kGrid8)),
       [] {
         return Sampled(kUnit2, {2, 3}, 8, {}, {}, kGrid8);
       }},
      {"sampled 4-bit, encode and decode", 1,
       single(SampledDict(kUnit, {3}, 4, {2, 0}, {1, 0, 0, 1, 0.2f, 0.8f}, kRamp4)),
       [] {
         // The encode of 2 to 0 reads the samples backwards, and the first decode pair inverts its
         // output. Tint 0 thus lands on the last sample, 15 0 9, and gives 0, 0 and 0.2 + 9/15 *
         // 0.6 = 0.56.
         return Sampled(kUnit, {3}, 4, {2, 0}, {1, 0, 0, 1, 0.2f, 0.8f}, kRamp4);
       }},
      {"sampled 16-bit", 1, single(SampledDict(kUnit, {2}, 16, {}, {}, kRamp16)),
       [] { return Sampled(kUnit, {2}, 16, {}, {}, kRamp16); }},
      {"exponential", 1, single(ExponentialDict({1, 0, 0}, {0, 0.5f, 1}, 2)),
       [] {
         // The blend follows x squared: tint 0.5 goes a quarter of the way, to (0.75, 0.125,
         // 0.25).
         return Exponential({1, 0, 0}, {0, 0.5f, 1}, 2);
       }},
      {"stitching", 1,
       [](int first) {
         // The two parts come first and the stitching dictionary last, because PagePdf() uses the
         // last object as the function. Starting from 6, the parts are 6 and 7 and the stitching
         // function is 8.
         return std::vector<std::string>{
             ExponentialDict({1, 1, 0}, {0, 0, 1}, 1), ExponentialDict({0, 1, 0}, {1, 0, 1}, 3),
             "<< /FunctionType 3 /Domain [0 1] /Functions [" + std::to_string(first) + " 0 R " +
                 std::to_string(first + 1) + " 0 R] /Bounds [0.4] /Encode [0 1 1 0] >>"};
       },
       [] {
         // These wrappers let go when the lambda returns, so the stitching function has to stand
         // without them.
         const CVRXFunction a(Exponential({1, 1, 0}, {0, 0, 1}, 1), true);
         const CVRXFunction b(Exponential({0, 1, 0}, {1, 0, 1}, 3), true);
         const CVRXFunctionList list(CVRXNewFunctionList::NewFunctionList(2), true);
         EXPECT_EQ(list.Procs()->AddFunction(list.GetContainer(), a.GetContainer()), nullptr);
         EXPECT_EQ(list.Procs()->AddFunction(list.GetContainer(), b.GetContainer()), nullptr);
         const float bounds[] = {0.4f};
         // The second part runs backwards: 0.4 maps to 1 and 1 maps to 0, so 0.7 is evaluated at
         // 0.5.
         const float encode[] = {0, 1, 1, 0};
         const VRXFunctionShape shape = Shape(kUnit, 3, nullptr);
         using V = VRXFunctionValue;
         return CVRXNewFunction::NewStitchFunction(V(&shape), V(list.GetContainer()), V(bounds),
                                                   V(encode), 0);
       }},
      {"calculator", 1, single(CalculatorDict(kUnit, kCalc1)),
       [] { return Calculator(kUnit, kCalc1); }},
      {"calculator 2-in", 2, single(CalculatorDict(kUnit2, kCalc2)),
       [] { return Calculator(kUnit2, kCalc2); }},
      {"calculator branches", 1, single(CalculatorDict(kUnit, kCalcBranch)),
       [] { return Calculator(kUnit, kCalcBranch); }},
      {"polynomial", 1, single(CalculatorDict(kUnit, kCalcCubic)),
       [] { return Polynomial(kUnit, 3, kRange3.data(), kCubic, 4); }},
  };
}

// The inputs each case is evaluated at: tints 0, 0.1, ... 1 for one input,
// a 5 x 5 grid for two.
std::vector<std::vector<float>> Inputs(int inputs) {
  std::vector<std::vector<float>> out;
  if (inputs == 1) {
    // Eleven tints that include both ends. 4 / 10.f is the same float as the stitching bound 0.4f,
    // so the bound itself is tried as well as either side of it.
    for (int i = 0; i <= 10; ++i) out.push_back({i / 10.f});
  } else {
    // Steps of a quarter in both directions, 25 pairs in all.
    for (int i = 0; i <= 4; ++i) {
      for (int j = 0; j <= 4; ++j) out.push_back({i / 4.f, j / 4.f});
    }
  }
  return out;
}

// The blank after the last number also separates it from the `scn` operator that follows.
std::string Operands(const std::vector<float>& in) {
  std::ostringstream out;
  for (float v : in) out << v << ' ';
  return out.str();
}

// A page one point high with one 1 x 1 point square per input, each painted
// in the space `/CS0` at its input.
std::string PagePdf(const Case& c, const std::vector<std::vector<float>>& inputs) {
  std::string content;
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Square i covers x from i to i + 1. At one pixel a point, pixel i therefore shows input i and
    // nothing else.
    content += "/CS0 cs " + Operands(inputs[i]) + "scn " + std::to_string(i) + " 0 1 1 re f\n";
  }
  // Objects are numbered by their place in this list, starting at 1. The page refers to its
  // contents as 4 and its colour space as 5, so the order is fixed.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(inputs.size()) +
          " 1] /Resources << /ColorSpace << /CS0 5 0 R >> >> /Contents 4 0 R >>",
      meetrix::testing::PdfStream("", content),
  };
  // Objects 1 to 5 come before the functions: the four above and the colour space pushed below.
  const int function_first = 6;
  const std::vector<std::string> function = c.objects(function_first);
  // A function with parts takes several objects, and the last one is the function itself: three
  // objects starting at 6 give 8.
  const int function_number = function_first + int(function.size()) - 1;
  // The number of ink names must equal the function's inputs.
  const std::string names = c.inputs == 1 ? "/Separation /Teal" : "/DeviceN [/Teal /Orange]";
  objects.push_back("[" + names + " /DeviceRGB " + std::to_string(function_number) + " 0 R]");
  objects.insert(objects.end(), function.begin(), function.end());
  return meetrix::testing::PdfBytes(objects);
}

class FunctionTest : public klu_test::EnginesFilesTest {};

// mutool's RGB of each pixel of the page's one row.
std::vector<int> MutoolRun(const std::string& pdf, const std::string& script_path) {
  // The script comes before the PDF on the command line, so the PDF's path reaches the script as
  // its first argument.
  const auto result = RunProgram({"mutool", "run", script_path, pdf});
  EXPECT_EQ(result.status, 0) << result.err;
  std::istringstream in(result.out);
  std::vector<int> samples;
  // Stops at the first text that is not a number. Callers compare the count with what they expect
  // before they index the result.
  for (int v; in >> v;) samples.push_back(v);
  return samples;
}

// Prints the first row only, three numbers a pixel. The identity matrix keeps one pixel a point,
// which is what PagePdf() is laid out for.
constexpr char kRenderScript[] = R"(var doc = new Document(scriptArgs[0]);
var page = doc.loadPage(0);
var pix = page.toPixmap(Identity, DeviceRGB, false);
var out = [];
for (var x = 0; x < pix.getWidth(); ++x)
  for (var k = 0; k < 3; ++k) out.push(pix.getSample(x, 0, k));
print(out.join(' '));
)";

TEST_F(FunctionTest, FunctionsAnswerWhatMutoolReadsFromTheSameDictionaries) {
  const std::string script = Write("render.js", kRenderScript);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const auto inputs = Inputs(c.inputs);
    const std::vector<int> theirs = MutoolRun(Write("f.pdf", PagePdf(c, inputs)), script);
    // Has to stop the test here, since the loop below indexes three numbers for each input.
    ASSERT_EQ(theirs.size(), inputs.size() * 3);
    const CVRXFunction function(c.make(), true);
    ASSERT_NE(function.GetContainer(), nullptr);
    for (size_t i = 0; i < inputs.size(); ++i) {
      // Starts below any valid output, so a component left unwritten cannot pass at tint 0.
      float ours[3] = {-1, -1, -1};
      ASSERT_EQ(function.Procs()->ApplyFunction(function.GetContainer(), inputs[i].data(), ours),
                nullptr);
      for (size_t k = 0; k < 3; ++k) {
        // mutool's numbers are whole 8-bit levels, so the two sides may round one level apart. The
        // extra 0.01 is for float error.
        EXPECT_NEAR(ours[k] * 255.f, float(theirs[3 * i + k]), 1.01f)
            << "input " << Operands(inputs[i]) << "component " << k;
      }
    }
  }
  ExpectBackToBaseline();
}

TEST_F(FunctionTest, FunctionsDescribeThemselves) {
  {
    const CVRXFunction a(Exponential({1, 0, 0}, {0, 0.5f, 1}, 2), true);
    // A separate object with the same entries: FunctionEqual() must compare contents, not
    // containers. `other` differs in its exponent alone.
    const CVRXFunction same(Exponential({1, 0, 0}, {0, 0.5f, 1}, 2), true);
    const CVRXFunction other(Exponential({1, 0, 0}, {0, 0.5f, 1}, 3), true);
    const VRXFunctionProcs& p = *a.Procs();
    int32_t type = -1, in = 0, out = 0, equal = -1;
    ASSERT_EQ(p.GetType(a.GetContainer(), &type), nullptr);
    ASSERT_EQ(p.GetDimIn(a.GetContainer(), &in), nullptr);
    ASSERT_EQ(p.GetDimOut(a.GetContainer(), &out), nullptr);
    EXPECT_EQ(type, kVRXFunctionInterp);
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 3);
    ASSERT_EQ(p.FunctionEqual(a.GetContainer(), same.GetContainer(), &equal), nullptr);
    EXPECT_EQ(equal, 1);
    ASSERT_EQ(p.FunctionEqual(a.GetContainer(), other.GetContainer(), &equal), nullptr);
    EXPECT_EQ(equal, 0);

    // A stitching function hands out its own list: the wrapper takes a
    // reference of its own.
    const CVRXFunctionList list(CVRXNewFunctionList::NewFunctionList(2), true);
    ASSERT_EQ(list.Procs()->AddFunction(list.GetContainer(), a.GetContainer()), nullptr);
    ASSERT_EQ(list.Procs()->AddFunction(list.GetContainer(), other.GetContainer()), nullptr);
    const float bounds[] = {0.25f};
    const float encode[] = {0, 1, 0, 1};
    const VRXFunctionShape shape = Shape(kUnit, 3, nullptr);
    using V = VRXFunctionValue;
    const CVRXFunction stitch(CVRXNewFunction::NewStitchFunction(V(&shape), V(list.GetContainer()),
                                                                 V(bounds), V(encode), 0),
                              true);
    CVRXFunctionList stitched;
    // Two parts have one bound between them and two encode values each.
    float got_bounds[1] = {}, got_encode[4] = {};
    stitch.GetStitchFunctionData(stitched, V(got_bounds), V(got_encode));
    ASSERT_NE(stitched.GetContainer(), nullptr);
    EXPECT_NE(stitched.GetContainer(), list.GetContainer()) << "a copy made when stitched";
    int32_t count = 0;
    ASSERT_EQ(stitched.Procs()->GetNumFunctions(stitched.GetContainer(), &count), nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(got_bounds[0], 0.25f);
    EXPECT_EQ(got_encode[3], 1.f);
    // A function that is no stitching function answers a status and an
    // empty list; the wrapper raises nothing.
    a.GetStitchFunctionData(stitched, 0, 0);
    EXPECT_EQ(stitched.GetContainer(), nullptr);
  }
  ExpectBackToBaseline();
}

TEST_F(FunctionTest, FunctionsGiveBackWhatTheyWereMadeFrom) {
  {
    // No encode is given, so the getter must report the default, 0 to size - 1, which is 0 to 2
    // for three samples.
    const CVRXFunction sampled(Sampled(kUnit, {3}, 4, {}, {1, 0, 0, 1, 0.2f, 0.8f}, kRamp4), true);
    // An empty C0 leaves the start colour to the default, three zeros.
    const CVRXFunction exponential(Exponential({}, {0, 0.5f, 1}, 2), true);
    const CVRXFunction calculator(Calculator(kUnit, kCalc1), true);
    const std::vector<float> domain = {-1, 3};
    const CVRXFunction polynomial(Polynomial(domain, 1, nullptr, {1, 0, 1}, 3), true);
    // One table serves every type of function: `p` comes from the sampled one and is used on all
    // four.
    const VRXFunctionProcs& p = *sampled.Procs();

    int32_t size = 0, bits = 0;
    float encode[2] = {}, decode[6] = {};
    // Receives a pointer rather than a copy; nothing here frees it.
    const uint8_t* samples = nullptr;
    uint32_t sample_bytes = 0;
    ASSERT_EQ(p.GetSampledFunctionData(sampled.GetContainer(), &size, &bits, encode, decode,
                                       &samples, &sample_bytes),
              nullptr);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(bits, 4);
    EXPECT_THAT(encode, ::testing::ElementsAre(0, 2)) << "the default encode";
    EXPECT_THAT(decode, ::testing::ElementsAre(1, 0, 0, 1, 0.2f, 0.8f));
    // Checked with ASSERT because the comparison below reads that many bytes through `samples`.
    ASSERT_EQ(sample_bytes, kRamp4.size());
    EXPECT_TRUE(std::equal(kRamp4.begin(), kRamp4.end(), samples));

    float c0[3] = {-1, -1, -1}, c1[3] = {}, n = 0;
    ASSERT_EQ(p.GetInterpFunctionData(exponential.GetContainer(), c0, c1, &n), nullptr);
    EXPECT_THAT(c0, ::testing::ElementsAre(0, 0, 0)) << "the default C0";
    EXPECT_THAT(c1, ::testing::ElementsAre(0, 0.5f, 1));
    EXPECT_EQ(n, 2.f);

    const char* program = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(p.GetPCFunctionData(calculator.GetContainer(), &program, &length), nullptr);
    // Built from the pointer and the length, so the text need not end in a zero.
    EXPECT_EQ(std::string(program, length), kCalc1);

    // 1 + x^2 over [-1, 3] without a range: nothing clipped.
    int32_t type = -1, terms = 0, range_count = -1;
    float coefficients[3] = {};
    ASSERT_EQ(p.GetType(polynomial.GetContainer(), &type), nullptr);
    EXPECT_EQ(type, kVRXFunctionPolynomial);
    ASSERT_EQ(p.GetPolynomialFunctionData(polynomial.GetContainer(), &terms, coefficients),
              nullptr);
    EXPECT_EQ(terms, 3);
    EXPECT_THAT(coefficients, ::testing::ElementsAre(1, 0, 1));
    // The range pointer may be null when only the count is wanted.
    ASSERT_EQ(p.GetRange(polynomial.GetContainer(), nullptr, &range_count), nullptr);
    EXPECT_EQ(range_count, 0);
    for (float x : {-1.f, 0.f, 0.5f, 3.f, 10.f}) {
      float y = 0;
      ASSERT_EQ(p.ApplyFunction(polynomial.GetContainer(), &x, &y), nullptr);
      // Inputs are held to the domain even without a range: 10 is taken as 3 and gives 10. Only
      // the upper end needs min() here, as no input tried lies below -1.
      const float clamped = std::min(x, 3.f);
      EXPECT_NEAR(y, 1 + clamped * clamped, 1e-4) << x;
    }
    // The same program text is not the same function as a polynomial.
    int32_t equal = -1;
    ASSERT_EQ(p.FunctionEqual(polynomial.GetContainer(), calculator.GetContainer(), &equal),
              nullptr);
    EXPECT_EQ(equal, 0);

    // A getter for another type refuses.
    const std::pair<std::function<KLUError()>, const char*> wrong[] = {
        {[&] {
           return p.GetSampledFunctionData(exponential.GetContainer(), nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr);
         },
         "not a sampled function"},
        {[&] { return p.GetInterpFunctionData(sampled.GetContainer(), nullptr, nullptr, nullptr); },
         "not an exponential function"},
        {[&] { return p.GetPCFunctionData(polynomial.GetContainer(), nullptr, nullptr); },
         "not a calculator function"},
        {[&] { return p.GetPolynomialFunctionData(calculator.GetContainer(), nullptr, nullptr); },
         "not a polynomial function"},
    };
    for (const auto& [get, refusal] : wrong) {
      // The getters return their error, so it is thrown here for the helper to catch.
      auto [message, component] = klu_test::CaughtKLUError([&] {
        if (KLUError error = get()) ThrowKLUError(error);
      });
      EXPECT_EQ(message, refusal);
    }
  }
  ExpectBackToBaseline();
}

TEST_F(FunctionTest, DamagedDescriptionsAreRefused) {
  using V = VRXFunctionValue;
  // Three bytes, where four samples of three 8-bit outputs need twelve.
  const std::vector<uint8_t> few = {1, 2, 3};
  // Claims 40 inputs, which would need 80 domain values, while the array has six. The count has to
  // be refused before the domain is read.
  const VRXFunctionShape three_in_many = {40, 3, kRange3.data(), kRange3.data()};
  const VRXFunctionShape two_in = Shape(kUnit2, 3, kRange3.data());
  // The product is 2^40 samples, which does not fit in 32 bits. The expected message is about the
  // number of samples, so that check must come before the one for missing bytes.
  const std::vector<int32_t> huge = {1 << 20, 1 << 20};
  const VRXFunctionBytes none{nullptr, 0};
  const float n = 1;
  const float nan = std::nanf("");
  const VRXFunctionShape no_range = Shape(kUnit, 3, nullptr);
  const std::string unbalanced = "{ 1 2 add";
  // Each case spoils one thing and names a part of the message it expects, so that an earlier,
  // unrelated refusal does not pass for the right one.
  struct Refused {
    const char* name;
    std::function<KLUContainer()> make;
    const char* message;
  } cases[] = {
      {"short samples", [&] { return Sampled(kUnit, {4}, 8, {}, {}, few); }, "fewer sample bytes"},
      {"bad bits", [&] { return Sampled(kUnit, {1}, 7, {}, {}, kRamp8); }, "bits per sample"},
      {"too many inputs",
       [&] { return CVRXNewFunction::NewInterpFunction(V(&three_in_many), 0, 0, V(&n), 0); },
       "inputs"},
      {"too many samples",
       [&] {
         return CVRXNewFunction::NewSampledFunction(V(&two_in), V(huge.data()), 8, 0, 0, V(&none));
       },
       "too many samples"},
      {"exponential with two inputs",
       [&] { return CVRXNewFunction::NewInterpFunction(V(&two_in), 0, 0, V(&n), 0); }, "one input"},
      {"exponent not finite",
       [&] { return CVRXNewFunction::NewInterpFunction(V(&no_range), 0, 0, V(&nan), 0); },
       "exponent"},
      {"calculator without range",
       [&] {
         // Less one for the terminating zero, which is not part of the program.
         return CVRXNewFunction::NewPCFunction(V(&no_range), V(kCalc1), V(sizeof kCalc1 - 1), 0, 0);
       },
       "range"},
      {"unbalanced calculator",
       [&] {
         return CVRXNewFunction::NewPCFunction(V(&two_in), V(unbalanced.data()),
                                               V(unbalanced.size()), 0, 0);
       },
       "function"},
      {"stitching over no list",
       [&] { return CVRXNewFunction::NewStitchFunction(V(&no_range), 0, 0, 0, 0); },
       "not a function list"},
      {"polynomial of two inputs", [&] { return Polynomial(kUnit2, 1, nullptr, kCubic, 2); },
       "one input"},
      {"polynomial without terms", [&] { return Polynomial(kUnit, 1, nullptr, kCubic, 0); },
       "coefficients"},
      {"polynomial of degree 64",
       [&] { return Polynomial(kUnit, 1, nullptr, std::vector<float>(65, 1), 65); },
       "coefficients"},
      {"polynomial coefficient not finite",
       [&] {
         return Polynomial(kUnit, 1, nullptr, {1, nan}, 2);
       },
       "not finite"},
      {"polynomial without coefficients",
       [&] {
         const VRXFunctionShape shape = Shape(kUnit, 1, nullptr);
         // Two terms are promised but no coefficients come with them.
         return CVRXNewFunction::NewPolynomialFunction(V(&shape), 0, 2, 0, 0);
       },
       "coefficients"},
  };
  for (const Refused& c : cases) {
    auto [message, component] = klu_test::CaughtKLUError(c.make);
    EXPECT_THAT(message, HasSubstr(c.message)) << c.name;
  }
  // A refused factory call must leave nothing behind, even when it fails halfway through.
  ExpectBackToBaseline();
}

// A PPM as mutool writes it: its pixels' RGB.
std::vector<int> PpmSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  // Exactly one whitespace byte separates the header from the pixels. Left unread, it would shift
  // every sample by one.
  in.get();
  EXPECT_EQ(magic, "P6");
  std::vector<int> samples;
  // Three bytes a pixel, row by row. Reading past the end sets the stream's failure state, so the
  // check after the loop catches a short file.
  for (int i = 0; i < width * height * 3; ++i) samples.push_back(in.get());
  EXPECT_TRUE(in) << path;
  return samples;
}

TEST_F(FunctionTest, SeparationsWithFunctionTintsConvertAsMutoolDrawsThem) {
  {
    const CVRXColorSpace rgb(1, false);
    for (const Case& c : Cases()) {
      // A separation has a single tint, so the cases with two inputs do not apply.
      if (c.inputs != 1) continue;
      SCOPED_TRACE(c.name);
      const auto inputs = Inputs(1);
      // Drawn at 72 dots per inch, one pixel a point, so the picture again has one pixel for each
      // input.
      const std::string ppm = (dir / "page.ppm").string();
      // Without spot rendering: mutool's default simulates a separation as an
      // ink over paper instead of converting through its tint transform.
      const auto drawn = RunProgram({"mutool", "draw", "-q", "-O", "0", "-r", "72", "-o", ppm,
                                     Write("s.pdf", PagePdf(c, inputs))});
      ASSERT_EQ(drawn.status, 0) << drawn.err;
      const std::vector<int> theirs = PpmSamples(ppm);
      ASSERT_EQ(theirs.size(), inputs.size() * 3);
      const CVRXFunction function(c.make(), true);
      // The alternate space is RGB and the target below is RGB as well, so the result is the
      // output of the tint function itself.
      const CVRXColorSpace teal(CVRXNewColorSpace::NewSeparation2ColorSpace(
                                    "Teal", rgb, function.GetContainer(), true, false, 1),
                                true);
      for (size_t i = 0; i < inputs.size(); ++i) {
        float ours[3] = {-1, -1, -1};
        teal.ConvertOneColor(inputs[i].data(), rgb, ours);
        for (size_t k = 0; k < 3; ++k) {
          EXPECT_NEAR(ours[k] * 255.f, float(theirs[3 * i + k]), 1.01f)
              << "tint " << inputs[i][0] << " component " << k;
        }
      }
    }
  }
  ExpectBackToBaseline();
}

}  // namespace

namespace {

using V = VRXFunctionValue;

int32_t Refs(KLUContainer container) {
  return *KLUContainers().DebugGetRefCountAddr(container);
}

// Halftones through the client's wrappers over the library: what they were
// made from comes back, held as the ownership rules say.
TEST_F(FunctionTest, HalftonesKeepWhatTheyWereMadeFrom) {
  {
    const std::vector<float> square = {-1, 1, -1, 1};
    // A spot function has two inputs and one output, each from -1 to 1.
    const float unit_range[] = {-1, 1};
    const VRXFunctionShape spot_shape = Shape(square, 1, unit_range);
    // Computes 1 - (x^2 + y^2): 1 in the middle of the cell and -1 in its corners, which fills the
    // range exactly.
    const std::string round_dot = "{ dup mul exch dup mul add 1 exch sub }";
    const CVRXFunction spot(CVRXNewFunction::NewPCFunction(V(&spot_shape), V(round_dot.data()),
                                                           V(round_dot.size()), 0, 0),
                            true);
    const CVRXFunction transfer(Polynomial(kUnit, 1, nullptr, {0, 0, 1}, 3), true);
    // An empty wrapper, passed where a halftone has no function.
    const CVRXFunction none;

    const CVRXHalftone screen(CVRXNewHalftone::NewHalftoneType1(60, 45, spot, true, transfer, 7),
                              true);
    {
      float frequency = 0, angle = 0;
      V last = 0;
      CVRXFunction got_spot, got_transfer;
      bool flag = false;
      screen.GetParametersType1(V(&frequency), V(&angle), got_spot, got_transfer, flag, V(&last));
      EXPECT_EQ(frequency, 60.f);
      EXPECT_EQ(angle, 45.f);
      EXPECT_TRUE(flag);
      EXPECT_EQ(last, 7u);
      // The halftone gives back the same container, not a copy of the function.
      EXPECT_EQ(got_spot.GetContainer(), spot.GetContainer());
      EXPECT_EQ(got_transfer.GetContainer(), transfer.GetContainer());
      EXPECT_EQ(Refs(spot.GetContainer()), 3) << "ours, the halftone's, the getter's";
    }
    // The getter's wrappers went with the block above, and their references with them.
    EXPECT_EQ(Refs(spot.GetContainer()), 2);

    // Threshold halftones: sizes, the stream held, the bytes they call for.
    const CKLUPositionableStream thresholds(kKLUNewMemoryStream);
    const CVRXHalftone six(CVRXNewHalftone::NewHalftoneType6(4, 2, thresholds, none, 9), true);
    // No stream and no last value, but a transfer function: the opposite of `six` on each count.
    const CVRXHalftone bare(CVRXNewHalftone::NewHalftoneType6(4, 2, {}, transfer, 0), true);
    const CVRXHalftone ten(CVRXNewHalftone::NewHalftoneType10(3, 2, thresholds, none, 0), true);
    const CVRXHalftone sixteen(
        CVRXNewHalftone::NewHalftoneType16(4, 4, 2, 3, thresholds, transfer, 5), true);
    // One byte a threshold: 4 x 2.
    EXPECT_EQ(six.GetInfo(), 8);
    // Two squares, of side 3 and side 2: 9 + 4 = 13 bytes.
    EXPECT_EQ(ten.GetInfo(), 3 * 3 + 2 * 2);
    // Two rectangles, 4 x 4 and 2 x 3, at two bytes a threshold: 44 bytes.
    EXPECT_EQ(sixteen.GetInfo(), 2 * (16 + 6));
    // A halftone made from a spot function calls for no threshold bytes.
    EXPECT_EQ(screen.GetInfo(), 0);
    {
      VRXThresholdRecord record;
      // Starts out holding a function, so the null found below shows that the getter cleared it.
      CVRXFunction got_transfer(transfer);
      V last = 0;
      six.GetParametersType6(record, got_transfer, V(&last));
      EXPECT_EQ(record.a, 4);
      EXPECT_EQ(record.b, 2);
      EXPECT_EQ(record.stream.Container(), thresholds.Container());
      EXPECT_EQ(got_transfer.GetContainer(), nullptr);
      EXPECT_EQ(last, 9u);
      bare.GetParametersType6(record, got_transfer);
      EXPECT_EQ(record.stream.Container(), nullptr) << "no thresholds, an empty stream";
      EXPECT_EQ(got_transfer.GetContainer(), transfer.GetContainer());
      // Type 16 has more to return than the record holds: the second rectangle's two sides, then
      // the last value given to the factory.
      V rest[3] = {};
      sixteen.GetParametersType16(record, got_transfer, V(rest));
      EXPECT_EQ(record.a, 4);
      EXPECT_THAT(rest, ::testing::ElementsAre(2u, 3u, 5u));
    }

    // Type 5 over a list of per-colorant halftones.
    const CVRXHalftoneList list(CVRXNewHalftoneList::NewHalftoneList(2, 0), true);
    const VRXHalftoneListProcs& lp = *list.Procs();
    ASSERT_EQ(lp.AddHalftone(list.GetContainer(), screen.GetContainer(), "Cyan"), nullptr);
    ASSERT_EQ(lp.AddHalftone(list.GetContainer(), six.GetContainer(), "Magenta"), nullptr);
    const CVRXHalftone five(CVRXNewHalftone::NewHalftoneType5(screen, list, 3), true);
    {
      CVRXHalftone got_default;
      CVRXHalftoneList got_list;
      five.GetParametersType5(got_default, got_list);
      EXPECT_EQ(got_default.GetContainer(), screen.GetContainer());
      ASSERT_EQ(got_list.GetContainer(), list.GetContainer());
      int32_t count = 0;
      const char* name = nullptr;
      KLUContainer second = nullptr;
      ASSERT_EQ(lp.GetNumHalftones(list.GetContainer(), &count), nullptr);
      // Colorants and halftones share one index that starts at 0, so 1 is the pair added second.
      ASSERT_EQ(lp.GetNthColorant(list.GetContainer(), 1, &name), nullptr);
      ASSERT_EQ(lp.GetNthHalftone(list.GetContainer(), 1, &second), nullptr);
      EXPECT_EQ(count, 2);
      EXPECT_STREQ(name, "Magenta");
      EXPECT_EQ(second, six.GetContainer());
    }
    // Both start at 0, so the inequality below also fails if neither call writes an ID.
    uint32_t id5 = 0, id6 = 0;
    ASSERT_EQ(five.Procs()->GetUniqueID(five.GetContainer(), &id5), nullptr);
    ASSERT_EQ(six.Procs()->GetUniqueID(six.GetContainer(), &id6), nullptr);
    EXPECT_NE(id5, id6);

    // Refusals, from the factories and from the getters of another type.
    const CVRXHalftoneList nested(CVRXNewHalftoneList::NewHalftoneList(1, 0), true);
    // The list itself accepts a type 5 halftone. The refusal comes only when a type 5 is made over
    // that list.
    ASSERT_EQ(lp.AddHalftone(nested.GetContainer(), five.GetContainer(), "Black"), nullptr);
    const VRXHalftoneProcs& hp = *screen.Procs();
    // The factories throw by themselves, while calls through the tables return an error that
    // ThrowKLUError() throws, so one loop can check both. `transfer` is refused as a spot function
    // because it has one input instead of two.
    const std::pair<std::function<void()>, const char*> refused[] = {
        {[&] { CVRXNewHalftone::NewHalftoneType1(0, 45, spot, false, none, 0); }, "frequency"},
        {[&] { CVRXNewHalftone::NewHalftoneType1(60, 45, none, false, none, 0); },
         "needs its spot function"},
        {[&] { CVRXNewHalftone::NewHalftoneType1(60, 45, transfer, false, none, 0); },
         "bad spot function shape"},
        {[&] { CVRXNewHalftone::NewHalftoneType6(0, 2, thresholds, none, 0); }, "size"},
        {[&] { CVRXNewHalftone::NewHalftoneType10(70000, 2, thresholds, none, 0); }, "size"},
        {[&] { CVRXNewHalftone::NewHalftoneType16(4, 4, 2, 0, thresholds, none, 0); }, "size"},
        {[&] { CVRXNewHalftone::NewHalftoneType5(five, list, 0); }, "do not nest"},
        {[&] { CVRXNewHalftone::NewHalftoneType5(screen, nested, 0); }, "do not nest"},
        {[&] { ThrowKLUError(lp.AddHalftone(list.GetContainer(), six.GetContainer(), "Cyan")); },
         "colorant already has a halftone: Cyan"},
        {[&] { ThrowKLUError(lp.AddHalftone(list.GetContainer(), six.GetContainer(), "")); },
         "bad colorant name"},
        {[&] {
           ThrowKLUError(
               hp.GetParametersType6(screen.GetContainer(), nullptr, nullptr, nullptr, nullptr, 0));
         },
         "not a type 6 halftone"},
        {[&] { ThrowKLUError(hp.GetParametersType5(six.GetContainer(), nullptr, nullptr, 0)); },
         "not a type 5 halftone"},
    };
    for (const auto& [make, message] : refused) {
      auto [got, component] = klu_test::CaughtKLUError(make);
      // Only part of the message is compared, so a word such as \"size\" can serve several types.
      EXPECT_THAT(got, HasSubstr(message));
    }
  }
  ExpectBackToBaseline();
}

}  // namespace
