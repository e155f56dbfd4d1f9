/*
 * Runs ParseArguments over a table of command lines and compares its verdict and, where it
 * succeeds, the two lists it fills.
 */
#include "app/Arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tagscribe {
namespace {

// The n-th input belongs to the n-th output, wherever the options stand: "-o 1.xml -i 1.flv" still
// pairs 1.flv with 1.xml. Without options, each output is the input's name with its extension
// changed to .xml.
TEST(ParseArguments, FormsAndPairing) {
  const struct {
    const char* name;
    std::vector<const char*> args;
    bool ok;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
  } cases[] = {
      {"files only, any case",
       {"a.FLV", "dir/b.flv"},
       true,
       {"a.FLV", "dir/b.flv"},
       {"a.xml", "dir/b.xml"}},
      {"untrimmed input kept, output trimmed", {" c.flv "}, true, {" c.flv "}, {"c.xml"}},
      {"pairs, unknown option skipped",
       {"-i", "a.flv", "-o", "out.xml", "-v"},
       true,
       {"a.flv"},
       {"out.xml"}},
      {"two pairs in any order",
       {"-o", "1.xml", "-i", "1.flv", "-i", "2.flv", "-o", "2.xml"},
       true,
       {"1.flv", "2.flv"},
       {"1.xml", "2.xml"}},
      {"no arguments", {}, false, {}, {}},
      {"falls back and lacks -i", {"a.flv", "-o", "x.xml"}, false, {}, {}},
      {"too short for a file", {".flv"}, false, {}, {}},
      {"-i last", {"-o", "x.xml", "-i"}, false, {}, {}},
      {"-help", {"-i", "a.flv", "-o", "x.xml", "-help"}, false, {}, {}},
      {"more inputs than outputs", {"-i", "a.flv", "-i", "b.flv", "-o", "a.xml"}, false, {}, {}},
      {"more outputs than inputs", {"-i", "a.flv", "-o", "a.xml", "-o", "b.xml"}, false, {}, {}},
      {"options compared exactly", {"-I", "a.flv", "-O", "a.xml"}, false, {}, {}},
  };
  for (const auto& c : cases) {
    // The rows leave out the program name, so it is put in front here; "no arguments" thus passes
    // an argc of 1.
    std::vector<const char*> argv = {"tagscribe"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::vector<TCString> inputs, outputs;
    ASSERT_EQ(ParseArguments(static_cast<int>(argv.size()), argv.data(), inputs, outputs), c.ok)
        << c.name;
    // The lists are compared only after a success; a failed row says nothing of what they hold.
    if (!c.ok) continue;
    // Both sizes are asserted before the loop, since it indexes all four lists with one counter.
    ASSERT_EQ(inputs.size(), c.inputs.size()) << c.name;
    ASSERT_EQ(outputs.size(), c.outputs.size()) << c.name;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_EQ(inputs[i], c.inputs[i].c_str()) << c.name;
      EXPECT_EQ(outputs[i], c.outputs[i].c_str()) << c.name;
    }
  }
}

}  // namespace
}  // namespace tagscribe
