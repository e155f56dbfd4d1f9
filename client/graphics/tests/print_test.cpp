// Print production: the program's EPS and resource-information objects
// registered with the graphics library and called back through it, behind
// the callback barrier, freed once through their release callbacks.

#include "meetrix/client/print.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/port.h"
#include "vrx_client_test.h"

namespace {

using namespace KLU_T_MT;
using klu_test::CaughtKLUError;

struct Journal {
  std::vector<std::string> calls;
  int freed = 0;
};

class ResourceClient : public ClientVRXPrintPSResInfo {
 public:
  explicit ResourceClient(Journal& journal) : m_journal(journal) {}
  ~ResourceClient() override { ++m_journal.freed; }
  void FontNeeded(VRXPrintValue a, VRXPrintValue b) override {
    Note("FontNeeded", {a, b});
    if (a == 666) throw std::runtime_error("font trouble");
  }
  void FontSupplied(VRXPrintValue a, VRXPrintValue b) override { Note("FontSupplied", {a, b}); }
  void ProcNeeded(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c, VRXPrintValue d) override {
    Note("ProcNeeded", {a, b, c, d});
  }
  void ProcSupplied(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c, VRXPrintValue d) override {
    Note("ProcSupplied", {a, b, c, d});
  }
  void Ink(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) override { Note("Ink", {a, b, c}); }
  void NInk(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) override { Note("NInk", {a, b, c}); }
  void RGBColor(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) override {
    Note("RGBColor", {a, b, c});
  }
  void CMYKCustomColor(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) override {
    Note("CMYKCustomColor", {a, b, c});
  }
  void CMYKProcessColor(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) override {
    Note("CMYKProcessColor", {a, b, c});
  }
  void ProcessColorsUsed(uint8_t* cyan, uint8_t* magenta, uint8_t* yellow,
                         uint8_t* black) override {
    Note("ProcessColorsUsed", {});
    *cyan = 2;
    *magenta = 0;
    *yellow = 1;
    *black = 0;
  }

 private:
  void Note(const char* name, std::vector<VRXPrintValue> args) {
    std::string line = name;
    for (VRXPrintValue v : args) line += " " + std::to_string(v);
    m_journal.calls.push_back(line);
  }
  Journal& m_journal;
};

class EPSClient : public ClientVRXEPSContainer {
 public:
  EPSClient(Journal& journal, CVRXPrintPSResInfoClient resources)
      : ClientVRXEPSContainer(17), m_journal(journal), m_resources(std::move(resources)) {}
  ~EPSClient() override { ++m_journal.freed; }

  bool PlayArtwork(CVRXPort port) override {
    m_journal.calls.push_back("PlayArtwork");
    return port.GetContainer() != nullptr && play;
  }
  bool ExamineArtwork() override { return true; }
  int32_t GetInjectionType() override {
    if (throw_injection) throw std::bad_alloc();
    return 3;
  }
  CVRXPrintPSResInfoClient GetEPSResourceServer() override { return m_resources; }
  CVRXOPI GetOPI() override { return CVRXOPI(); }
  // A stream the program keeps no reference of: the library's holder
  // keeps it alive.
  CKLUSimpleStream GetFontPSStream(int32_t) override {
    return CKLUSimpleStream(CKLUStreamFactory::NewPositionableMemoryStream());
  }
  void InjectEPSContent(CKLUSimpleStream& stream, int32_t value) override {
    const char text[] = "%!PS";
    stream.Write(text, 4);
    m_journal.calls.push_back("Inject " + std::to_string(value));
  }
  bool PlayEPS(CVRXGStatePort) override {
    throw 42;  // not a standard exception
  }

  bool play = true;
  bool throw_injection = false;

 private:
  Journal& m_journal;
  CVRXPrintPSResInfoClient m_resources;
};

using PrintTest = klu_test::VRXClientTest;

TEST_F(PrintTest, EveryPrintInterfaceIsRegisteredUnderItsNames) {
  for (const KLUInterfaceNames* names :
       {&vrx_names::kNewOPI, &vrx_names::kOPI, &vrx_names::kNewEPSClient, &vrx_names::kPrintMarks,
        &vrx_names::kPrintInfo, &vrx_names::kNewPrintPSResInfo, &vrx_names::kPrintSession,
        &vrx_names::kPrintParamsFactory, &vrx_names::kPPDFactory, &vrx_names::kPrintRecord,
        &vrx_names::kTrapRecorderPort, &vrx_names::kPrintTrapPreviewer}) {
    for (uint32_t i = 0; i < names->count; ++i) {
      EXPECT_NE(lookup(names->interface_name, names->pairs[i].method, names->pairs[i].procedure),
                nullptr)
          << names->pairs[i].procedure;
    }
  }
  EXPECT_NE(g_VRXPrintSessionTable.Get(), nullptr);
  EXPECT_NE(g_VRXTrapRecorderPortTable.Get(), nullptr);
  // No printer here: OPI references are refused with a named error.
  const auto [message, component] = CaughtKLUError([] { CVRXNewOPI::NewOPI(1, true); });
  EXPECT_EQ(message, "not implemented: VRXNewOPIProcV3");
}

TEST_F(PrintTest, ResourceInformationReachesTheProgramBehindTheBarrier) {
  Journal journal;
  {
    CVRXPrintPSResInfoClient resources(new ResourceClient(journal));
    ASSERT_NE(resources.Container(), nullptr);
    resources.FontNeeded(1, 2);
    resources.ProcSupplied(3, 4, 5, 6);
    resources.CMYKProcessColor(7, 8, 9);
    bool cyan = false, magenta = true, yellow = false, black = true;
    resources.ProcessColorsUsed(&cyan, &magenta, &yellow, &black);
    EXPECT_TRUE(cyan) << "a byte of 2 is true";
    EXPECT_FALSE(magenta);
    EXPECT_TRUE(yellow);
    EXPECT_FALSE(black);
    // An exception inside the program's method stops at the callback.
    resources.FontNeeded(666, 0);
    ASSERT_FALSE(klu_test::Reports().empty());
    EXPECT_EQ(klu_test::Reports().back(), "font trouble");
    EXPECT_NE(resources.GetClient(), nullptr);
    CVRXPrintPSResInfoClient copy = resources;
    EXPECT_EQ(copy.GetClient(), resources.GetClient());
  }
  EXPECT_EQ(journal.calls, (std::vector<std::string>{"FontNeeded 1 2", "ProcSupplied 3 4 5 6",
                                                     "CMYKProcessColor 7 8 9", "ProcessColorsUsed",
                                                     "FontNeeded 666 0"}));
  EXPECT_EQ(journal.freed, 1) << "freed once, by the library, with its container";
  ExpectBackToBaseline();
}

TEST_F(PrintTest, EPSClientsAnswerThroughTheLibrary) {
  Journal journal;
  {
    auto* program = new EPSClient(journal, CVRXPrintPSResInfoClient(new ResourceClient(journal)));
    CVRXEPSClient eps(program);
    EXPECT_EQ(eps.GetType(), 17);
    EXPECT_EQ(eps.GetInjectionType(), 3);
    EXPECT_TRUE(eps.ExamineArtwork());

    const CVRXGStatePort port(CVRXNewGStatePort::NewPort());
    EXPECT_TRUE(eps.PlayArtwork(port));
    program->play = false;
    auto failed = CaughtKLUError([&] { eps.PlayArtwork(port); });
    EXPECT_EQ(failed.first, "client playEPS failed");
    // A non-standard exception becomes core error 0.
    failed = CaughtKLUError([&] { eps.PlayEPS(port); });
    EXPECT_EQ(failed.first, "unknown error");
    program->throw_injection = true;
    EXPECT_THROW(eps.GetInjectionType(), std::bad_alloc);

    // Handed-out objects arrive with a reference of the caller's own.
    const CVRXPrintPSResInfoClient resources = eps.GetEPSResourceServer();
    ASSERT_NE(resources.Container(), nullptr);
    resources.Ink(1, 2, 3);
    EXPECT_EQ(eps.GetOPI().GetContainer(), nullptr);
    const CKLUSimpleStream font = eps.GetFontPSStream(5);
    ASSERT_NE(font.Container(), nullptr);
    eps.InjectEPSContent(font, 9);
    EXPECT_EQ(journal.calls.back(), "Inject 9");

    const auto bad = CaughtKLUError([&] { eps.GetFontPSStream(0); });
    EXPECT_EQ(bad.first, "client GetFontPSStream bad params");
  }
  EXPECT_EQ(journal.freed, 2) << "the EPS object, then its resource object";
  ExpectBackToBaseline();
}

TEST_F(PrintTest, AFailedRegistrationFreesTheProgramsObject) {
  Journal journal;
  KLUSetThrowOnMissing(false);
  ASSERT_EQ(KLUClientUnregisterInterface()("VRXNewEPSClientInterface"), nullptr);
  const auto [message, component] =
      CaughtKLUError([&] { CVRXEPSClient eps(new EPSClient(journal, {})); });
  EXPECT_EQ(message, "invalid container");
  EXPECT_EQ(journal.freed, 1);
  ASSERT_EQ(KLUClientUnregisterInterface()("VRXNewPrintPSResInfoInterface"), nullptr);
  EXPECT_EQ(CVRXNewPrintPSResInfo::NewPrintPSResInfoClient(new ResourceClient(journal)), nullptr);
  EXPECT_EQ(journal.freed, 2);
  KLUSetThrowOnMissing(true);
  ExpectBackToBaseline();
}

}  // namespace
