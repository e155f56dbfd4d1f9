// The colour pipeline's error handler implemented by the program: messages
// reach it through the library, its exceptions stop at the callback, and
// its object is freed once.

#include "meetrix/client/pipeline_error.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "vrx_client_test.h"

namespace {

using namespace KLU_T_MT;

struct Seen {
  std::vector<std::string> messages;
  int freed = 0;
};

class Handler : public GPLineErrorHandler {
 public:
  explicit Handler(Seen& seen) : m_seen(seen) {}
  // The count lives in the test's Seen rather than in the object, so it can still be read after
  // the handler has been deleted.
  ~Handler() override { ++m_seen.freed; }
  void Error(const CKLUString& message, bool flag) override {
    // Text() is null for a default-constructed string, and a std::string must not be built from
    // null.
    const std::string text = message.Text() ? message.Text() : "(none)";
    m_seen.messages.push_back(text + (flag ? " !" : ""));
    // Thrown after the message is recorded, so "throw" still appears in the list.
    if (text == "throw") throw std::logic_error("handler trouble");
  }

 private:
  Seen& m_seen;
};

using PipelineErrorTest = klu_test::VRXClientTest;

TEST_F(PipelineErrorTest, MessagesReachTheProgramAndItsExceptionsStopAtTheCallback) {
  Seen seen;
  {
    const CGPLineErrorHandler handler(new Handler(seen));
    handler.Error(CKLUString("ink out of gamut"), true);
    handler.Error(CKLUString("throw"), false);
    handler.Error(CKLUString(), false);
    // Only the second call throws, so there is one report, and the third message still arrives.
    // The assert guards the index below.
    ASSERT_EQ(klu_test::Reports().size(), 1u);
    EXPECT_EQ(klu_test::Reports()[0], "handler trouble");
    EXPECT_EQ(seen.freed, 0);
  }
  EXPECT_EQ(seen.messages, (std::vector<std::string>{"ink out of gamut !", "throw", "(none)"}));
  EXPECT_EQ(seen.freed, 1);
  ExpectBackToBaseline();
}

TEST_F(PipelineErrorTest, AFailedRegistrationFreesTheProgramsObject) {
  Seen seen;
  KLUSetThrowOnMissing(false);
  ASSERT_EQ(KLUClientUnregisterInterface()("GPLineErrorHandlerInterface"), nullptr);
  const auto [message, component] =
      klu_test::CaughtKLUError([&] { CGPLineErrorHandler handler(new Handler(seen)); });
  KLUSetThrowOnMissing(true);
  EXPECT_EQ(message, "invalid container");
  // The wrapper's constructor threw, so its destructor never runs; a count of 1 shows that the
  // failing construction itself freed the object it was handed.
  EXPECT_EQ(seen.freed, 1);
  ExpectBackToBaseline();
}

}  // namespace
