// Which procedures of the started engine libraries still answer "not
// implemented". Every procedure registered by name and every method of every
// class is called once with null arguments, in a child process (a real
// procedure may not expect to be called so), and what it answers is read
// through the base library. A stub answers before it looks at anything.
//
// MEETRIX_STUB_INVENTORY=<file> writes the list, one procedure a line:
// interface (or class), method, procedure and the answer, tab-separated.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engines_client_test.h"
#include "meetrix/engines/fontivar.h"
#include "meetrix/engines/orvx_vrxfl.h"

namespace {

struct Procedure {
  std::string interface_name;
  std::string method;
  std::string procedure;
  KLUProcAddr address = nullptr;
};

void Collect(void* user, const char* interface_name, const char* method, const char* procedure,
             KLUProcAddr address) {
  static_cast<std::vector<Procedure>*>(user)->push_back(
      {interface_name, method, procedure, address});
}

constexpr std::string_view kNotImplemented = "not implemented";

// The answer of one call with null arguments, or "" for anything that is not
// a "not implemented" error.
std::string Answer(KLUProcAddr address) {
  using Any = KLUError (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                           uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
  const KLUError answer = reinterpret_cast<Any>(address)(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const char* text = KLUTestErrorMessage(answer);
  if (!text || std::string_view(text).substr(0, kNotImplemented.size()) != kNotImplemented) {
    return "";
  }
  return text;
}

// Calls procedures from `first` on in a child, one line each ("index\t
// answer"), until one ends the child; answers by index.
void CallInChild(const std::vector<Procedure>& procs, size_t first,
                 std::map<size_t, std::string>& answers, size_t* reached) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    FILE* out = fdopen(fds[1], "w");
    for (size_t i = first; i < procs.size(); ++i) {
      // Announced first: a call that ends the child is known by it.
      std::fprintf(out, "%zu\t?\n", i);
      std::fflush(out);
      alarm(5);
      const std::string text = Answer(procs[i].address);
      std::fprintf(out, "%zu\t%s\n", i, text.c_str());
      std::fflush(out);
    }
    _exit(0);
  }
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");
  char line[1024];
  *reached = first;
  while (std::fgets(line, sizeof line, in)) {
    char* tab = std::strchr(line, '\t');
    if (!tab) continue;
    const size_t index = std::strtoull(line, nullptr, 10);
    std::string text(tab + 1);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    *reached = index + 1;
    if (text == "?") continue;
    if (!text.empty()) answers[index] = text;
  }
  std::fclose(in);
  int status = 0;
  waitpid(child, &status, 0);
}

class StubInventoryTest : public klu_test::EnginesTest<> {
 protected:
  void SetUp() override {
    EnginesTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(KLUUtilsStart(lookup), 1);
    ASSERT_EQ(ORVXVRXFLStart(lookup), 1);
    ASSERT_EQ(FontivarStart(lookup, 0x12, 0, nullptr), 1);
  }
  void TearDown() override {
    FontivarStop();
    ORVXVRXFLStop();
    KLUUtilsStop();
    EnginesTest::TearDown();
  }
};

TEST_F(StubInventoryTest, EveryStubNamesItsProcedureAndTheDrawnMarksAreReal) {
  std::vector<Procedure> procs;
  KLUTestForEachProcedure(&Collect, &procs);
  KLUTestForEachClassMethod(&Collect, &procs);
  ASSERT_GT(procs.size(), 1000u);
  std::map<size_t, std::string> answers;
  for (size_t first = 0; first < procs.size();) {
    size_t reached = first;
    CallInChild(procs, first, answers, &reached);
    // The call the child ended on is not a stub: stubs answer.
    first = std::max(reached, first + 1);
  }

  std::set<std::string> stubbed;
  for (const auto& [index, text] : answers) {
    const Procedure& p = procs[index];
    stubbed.insert(p.interface_name + " " + p.procedure);
    // The generic stub names the procedure it stands for.
    if (text.rfind("not implemented: ", 0) == 0 && text.find(' ', 17) == std::string::npos) {
      EXPECT_EQ(text, "not implemented: " + p.procedure) << p.interface_name;
    }
  }
  // Images, text and shadings are drawn by every port that draws.
  for (const char* cls : {"VRX.GStatePort", "VRX.RasterPort", "VRX.SinkPort", "VRX.FlatteningPort",
                          "GPLine.ExternalSegment"}) {
    for (const char* procedure :
         {"VRXPortImageProcV2", "VRXPortShowProcV5", "VRXPortShowNoListProcV5",
          "VRXPortTextListClipProc", "VRXPortTextNoListClipProc", "VRXPortShadingFillProcV2"}) {
      EXPECT_EQ(stubbed.count(std::string(cls) + " " + procedure), 0u) << cls << " " << procedure;
    }
  }
  // So are soft masks set on the port.
  for (const char* cls : {"VRX.GStatePort", "VRX.RasterPort", "VRX.SinkPort", "VRX.FlatteningPort",
                          "GPLine.Segment", "GPLine.Terminal"}) {
    for (const char* procedure : {"VRXPortSetAlphaServerProcV4", "VRXPortRemoveAlphaServerProc",
                                  "VRXGStatePortGetAlphaServerProcV3"}) {
      EXPECT_EQ(stubbed.count(std::string(cls) + " " + procedure), 0u) << cls << " " << procedure;
    }
  }

  if (const char* file = std::getenv("MEETRIX_STUB_INVENTORY")) {
    std::ofstream out(file);
    for (const auto& [index, text] : answers) {
      const Procedure& p = procs[index];
      out << p.interface_name << '\t' << p.method << '\t' << p.procedure << '\t' << text << '\n';
    }
    ASSERT_TRUE(out.good()) << file;
  }
}

}  // namespace
