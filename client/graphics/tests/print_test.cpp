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

// Filled in by both client classes below through a reference, so it has to outlive the library
// objects that own them. The tests therefore declare it before the inner block and read the final
// count after that block ends. Both destructors add to the same counter: an EPS client holding a
// resource client counts as 2.
struct Journal {
  std::vector<std::string> calls;
  int freed = 0;
};

// Writes one line to the journal for each callback, so a test can compare both the order of the
// calls and the arguments that came through. The object is made with new and handed over; the
// tests never delete it themselves.
class ResourceClient : public ClientVRXPrintPSResInfo {
 public:
  explicit ResourceClient(Journal& journal) : m_journal(journal) {}
  ~ResourceClient() override { ++m_journal.freed; }
  void FontNeeded(VRXPrintValue a, VRXPrintValue b) override {
    Note("FontNeeded", {a, b});
    // 666 is the value the test passes to make this method fail. The call is noted before the
    // throw, so "FontNeeded 666 0" still shows up in the journal.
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
  // The flags are bytes, not bools, and cyan is deliberately 2, so that a wrapper that compared
  // with 1 or copied the byte into a bool unchanged would show up.
  void ProcessColorsUsed(uint8_t* cyan, uint8_t* magenta, uint8_t* yellow,
                         uint8_t* black) override {
    Note("ProcessColorsUsed", {});
    *cyan = 2;
    *magenta = 0;
    *yellow = 1;
    *black = 0;
  }

 private:
  // Joins the name and the numbers with single spaces: FontNeeded with 1 and 2 becomes "FontNeeded
  // 1 2". With no arguments the line is the bare name.
  void Note(const char* name, std::vector<VRXPrintValue> args) {
    std::string line = name;
    for (VRXPrintValue v : args) line += " " + std::to_string(v);
    m_journal.calls.push_back(line);
  }
  Journal& m_journal;
};

// The program's side of an EPS object, with two public switches a test can flip while the library
// holds it, to make PlayArtwork answer false or GetInjectionType throw.
class EPSClient : public ClientVRXEPSContainer {
 public:
  // 17 is handed to the base class and comes back through the wrapper's GetType. The resource
  // wrapper is kept as a member, so it ends only after this destructor's body has run; an empty
  // wrapper is accepted too, as the failed registration test does.
  EPSClient(Journal& journal, CVRXPrintPSResInfoClient resources)
      : ClientVRXEPSContainer(17), m_journal(journal), m_resources(std::move(resources)) {}
  ~EPSClient() override { ++m_journal.freed; }

  // False stands for failure here, and the caller sees it as the error "client playEPS failed". An
  // empty port answers false as well, so a true result also shows that the port came through the
  // callback.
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
  // Four bytes are written, leaving out the NUL that ends the array.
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
    // Looks up each method by interface, method and procedure name together, and prints the
    // procedure name when one is absent.
    for (uint32_t i = 0; i < names->count; ++i) {
      EXPECT_NE(lookup(names->interface_name, names->pairs[i].method, names->pairs[i].procedure),
                nullptr)
          << names->pairs[i].procedure;
    }
  }
  EXPECT_NE(g_VRXPrintSessionTable.Get(), nullptr);
  EXPECT_NE(g_VRXTrapRecorderPortTable.Get(), nullptr);
  // No printer here: a print session is refused with a named error.
  const auto [message, component] =
      CaughtKLUError([] { ThrowKLUError(g_VRXPrintSessionTable.Get()->New()); });
  EXPECT_EQ(message, "not implemented: VRXPrintSessionNewProc");
}

// The OPI comments of one image as a page of PostScript carries them: the
// version 1.3 comments, then the version 2.0 block with its proxy data.
constexpr char kOPIComments[] =
    "%!PS-Adobe-3.0\n"
    "%%Page: iii 3\r\n"
    "%ALDImageFileName: Server:Images:harbour.tif\n"
    "%ALDImageID: 4711\n"
    "%ALDImageDimensions: 2400 1800\n"
    "%ALDImageCropRect: 100 50 2300 1750\n"
    "%ALDImagePosition: 72 100 72 400 472.5 400 472.5 100\n"
    "%ALDImageTint: 0.5\n"
    "%%BeginOPI: 2.0\n"
    "%%TIFFASCIITag: 270 (A harbour at dusk)\n"
    "%%TIFFASCIITag: 315 Jane Doe\n"
    "%%BeginIncludedImage\n"
    "%%BeginData: 2 Hex Lines\n"
    "%ALDImageID: data, not a comment\n"
    "%%EndData\n"
    "%%EndIncludedImage\n"
    "%%EndOPI\n";

// Turns the error a procedure returns into an exception; null means success. The helpers below can
// then read many fields without testing each result.
void Check(KLUError error) {
  if (error) ThrowKLUError(error);
}

// The strings are copies, so a set of fields stays as it was read even when the record is changed
// afterwards.
struct OPIFields {
  std::string file_name, image_id, begin_data, end_data, data_type;
  VRXRect crop, bounds;
  int32_t width, height, proxy, omit, page;
  float tint;
};

OPIFields Read(const CVRXOPI& opi) {
  const VRXOPIProcs& p = *opi.Procs();
  KLUContainer c = opi.GetContainer();
  OPIFields f{};
  const char* text = nullptr;
  // The getter runs while the argument is evaluated, so it has filled the shared pointer before
  // the body copies from it. A successful getter must leave a non-null pointer, since a string
  // can't be built from null. GetTiffASCIIField answers null for an absent tag and so is not read
  // this way.
  auto str = [&](KLUError error) {
    Check(error);
    return std::string(text);
  };
  f.file_name = str(p.GetFileName(c, &text));
  f.image_id = str(p.GetImageID(c, &text));
  f.begin_data = str(p.GetBeginDataCmt(c, &text));
  f.end_data = str(p.GetEndDataCmt(c, &text));
  f.data_type = str(p.GetDataType(c, &text));
  Check(p.GetCropRect(c, &f.crop));
  Check(p.GetImageBounds(c, &f.bounds));
  Check(p.GetImageWidth(c, &f.width));
  Check(p.GetImageHeight(c, &f.height));
  Check(p.GetProxy(c, &f.proxy));
  Check(p.GetOmitImage(c, &f.omit));
  Check(p.GetPageNumber(c, &f.page));
  Check(p.GetImageTint(c, &f.tint));
  return f;
}

void ExpectRect(const VRXRect& r, float left, float top, float right, float bottom) {
  EXPECT_FLOAT_EQ(r.left, left);
  EXPECT_FLOAT_EQ(r.top, top);
  EXPECT_FLOAT_EQ(r.right, right);
  EXPECT_FLOAT_EQ(r.bottom, bottom);
}

TEST_F(PrintTest, OPIRecordsTellWhatTheirCommentsSay) {
  const std::string text = kOPIComments;
  // The sized form reads exactly the bytes given: no NUL after them.
  std::string unterminated = text + "%ALDImageTint: 9";
  // The length passed is that of the original text, so the added tint of 9 lies just past the end.
  // Reading on would either change the expected 0.5 or be refused, as a tint has to lie between 0
  // and 1.
  CVRXOPI opi(CVRXNewOPI::NewOPIV4(reinterpret_cast<VRXPrintValue>(unterminated.data()),
                                   text.size(), true));
  const OPIFields f = Read(opi);
  EXPECT_EQ(f.file_name, "Server:Images:harbour.tif");
  EXPECT_EQ(f.image_id, "4711") << "lines inside the data are not comments";
  EXPECT_EQ(f.begin_data, "%%BeginData: 2 Hex Lines");
  EXPECT_EQ(f.end_data, "%%EndData");
  EXPECT_EQ(f.data_type, "Hex");
  ExpectRect(f.crop, 100, 50, 2300, 1750);
  // The position comment gives four corners, (72,100), (72,400), (472.5,400) and (472.5,100). The
  // bounds are the smallest and largest x and y among them.
  ExpectRect(f.bounds, 72, 100, 472.5f, 400);
  EXPECT_EQ(f.width, 2400);
  EXPECT_EQ(f.height, 1800);
  // This record has an included image block and was made with true as its last argument. The
  // second record below has no such block and was made with false, and expects 0 for both fields.
  EXPECT_EQ(f.proxy, 1);
  EXPECT_EQ(f.omit, 1);
  // The page comment reads "iii 3": the number comes from the second item, not from the label, and
  // the CR before the line feed does not disturb it.
  EXPECT_EQ(f.page, 3);
  EXPECT_FLOAT_EQ(f.tint, 0.5f);

  const VRXOPIProcs& p = *opi.Procs();
  const char* field = nullptr;
  Check(p.GetTiffASCIIField(opi.GetContainer(), 270, &field));
  // The parentheses around a PostScript string are taken off, while the bare text of tag 315 is
  // kept as it stands.
  EXPECT_STREQ(field, "A harbour at dusk");
  Check(p.GetTiffASCIIField(opi.GetContainer(), 315, &field));
  EXPECT_STREQ(field, "Jane Doe");
  // An absent tag is not an error: the call succeeds and sets the pointer to null.
  Check(p.GetTiffASCIIField(opi.GetContainer(), 33432, &field));
  EXPECT_EQ(field, nullptr);
  Check(p.AppendTiffASCIIField(opi.GetContainer(), 33432, "(c) 2026"));
  Check(p.GetTiffASCIIField(opi.GetContainer(), 33432, &field));
  EXPECT_STREQ(field, "(c) 2026");
  Check(p.SetBeginDataCmt(opi.GetContainer(), "%%BeginData: 4000 Binary Bytes"));
  Check(p.SetEndDataCmt(opi.GetContainer(), "%%EndData"));
  // The data type follows the new comment: "4000 Binary Bytes" replaces the earlier "Hex".
  EXPECT_EQ(Read(opi).data_type, "Binary");

  // Version 2.0 alone: the file name is a PostScript string; the crop is
  // the whole image when none is given.
  const char v2[] = "%%ImageFileName: (photo one.tif)\n%%ImageDimensions: 640 480\n";
  // This form takes no length, so the text has to end with a NUL, as the array above does.
  CVRXOPI second(CVRXNewOPI::NewOPI(reinterpret_cast<VRXPrintValue>(v2), false));
  const OPIFields g = Read(second);
  EXPECT_EQ(g.file_name, "photo one.tif");
  ExpectRect(g.crop, 0, 0, 640, 480);
  EXPECT_EQ(g.proxy, 0);
  EXPECT_EQ(g.omit, 0);
  EXPECT_EQ(g.page, 0);
  EXPECT_FLOAT_EQ(g.tint, 1);

  // No text: an empty record the setters fill.
  CVRXOPI empty(CVRXNewOPI::NewOPI(0, false));
  EXPECT_EQ(Read(empty).file_name, "");
}

TEST_F(PrintTest, OPICommentsThatCannotBeReadAreRefusedWithTheirLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"%ALDImageDimensions: wide 10\n",
       "OPI comment %ALDImageDimensions: needs 2 numbers (line 1)"},
      {"\n%%ImageCropRect: 1 2 3\n", "OPI comment %%ImageCropRect: needs 4 numbers (line 2)"},
      {"%ALDImageTint: 1.5", "OPI comment %ALDImageTint: is not between 0 and 1 (line 1)"},
      {"%ALDImageDimensions: -5 10",
       "OPI comment %ALDImageDimensions: has a size out of range (line 1)"},
      {"%%TIFFASCIITag: x text", "OPI comment %%TIFFASCIITag: needs 1 numbers (line 1)"},
  };
  for (const auto& [text, expected] : cases) {
    const auto [message, component] =
        CaughtKLUError([&] { CVRXNewOPI::NewOPI(reinterpret_cast<VRXPrintValue>(text), false); });
    EXPECT_EQ(message, expected) << text;
  }
  CVRXOPI opi(CVRXNewOPI::NewOPI(0, false));
  const VRXOPIProcs& p = *opi.Procs();
  // Sends a returned error through Check, so that its message can be caught and compared like a
  // thrown one.
  const auto refused = [&](KLUError error) { return CaughtKLUError([&] { Check(error); }).first; };
  // The same text is accepted by SetEndDataCmt in the test above; each setter insists on its own
  // prefix.
  EXPECT_EQ(refused(p.SetBeginDataCmt(opi.GetContainer(), "%%EndData")),
            "the comment is one line beginning with \"%%BeginData:\"");
  EXPECT_EQ(refused(p.AppendTiffASCIIField(opi.GetContainer(), 270, "two\nlines")),
            "a TIFF ASCII field is one line of text");
  EXPECT_EQ(refused(p.AppendTiffASCIIField(opi.GetContainer(), -1, "x")),
            "a TIFF tag is 0 to 65535");
  const char* text = nullptr;
  EXPECT_EQ(refused(p.GetFileName(nullptr, &text)), "not an OPI record");
  EXPECT_EQ(refused(g_VRXNewOPITable.Get()->NewOPIV4(nullptr, 0, 0, 0)), "no out-parameter");
}

TEST_F(PrintTest, ResourceInformationReachesTheProgramBehindTheBarrier) {
  Journal journal;
  {
    CVRXPrintPSResInfoClient resources(new ResourceClient(journal));
    ASSERT_NE(resources.Container(), nullptr);
    resources.FontNeeded(1, 2);
    resources.ProcSupplied(3, 4, 5, 6);
    resources.CMYKProcessColor(7, 8, 9);
    // Each flag starts as the opposite of the answer expected, so one that was never written back
    // would fail its check.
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
    // Copying the wrapper makes no second program object: both give the same client pointer, and
    // the count after the block is still 1.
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
    // The raw pointer is kept only to flip the switches later. The library owns the object from
    // the next line on, so the pointer must not be used after this block.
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
    // An empty OPI wrapper from the program arrives as an empty one, without an error.
    EXPECT_EQ(eps.GetOPI().GetContainer(), nullptr);
    const CKLUSimpleStream font = eps.GetFontPSStream(5);
    ASSERT_NE(font.Container(), nullptr);
    eps.InjectEPSContent(font, 9);
    EXPECT_EQ(journal.calls.back(), "Inject 9");

    // EPSClient ignores the number and would hand out a stream for 0 as well, so this refusal does
    // not come from the program's method.
    const auto bad = CaughtKLUError([&] { eps.GetFontPSStream(0); });
    EXPECT_EQ(bad.first, "client GetFontPSStream bad params");
  }
  EXPECT_EQ(journal.freed, 2) << "the EPS object, then its resource object";
  ExpectBackToBaseline();
}

TEST_F(PrintTest, AFailedRegistrationFreesTheProgramsObject) {
  Journal journal;
  // With throwing on missing interfaces switched off, the calls below run on to their own failure
  // handling. The setting is not local to this test, so it is switched back on at the end.
  KLUSetThrowOnMissing(false);
  ASSERT_EQ(KLUClientUnregisterInterface()("VRXNewEPSClientInterface"), nullptr);
  const auto [message, component] =
      CaughtKLUError([&] { CVRXEPSClient eps(new EPSClient(journal, {})); });
  EXPECT_EQ(message, "invalid container");
  EXPECT_EQ(journal.freed, 1);
  ASSERT_EQ(KLUClientUnregisterInterface()("VRXNewPrintPSResInfoInterface"), nullptr);
  // Unlike the wrapper's constructor above, this call reports failure by returning null. It still
  // frees the object it was given, so the caller must not delete it.
  EXPECT_EQ(CVRXNewPrintPSResInfo::NewPrintPSResInfoClient(new ResourceClient(journal)), nullptr);
  EXPECT_EQ(journal.freed, 2);
  KLUSetThrowOnMissing(true);
  ExpectBackToBaseline();
}

}  // namespace
