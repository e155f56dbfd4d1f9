/*
 * Pins down the exact bytes the element writer produces and the rules for building the tree. Most
 * tests build a small element, pass it to Written, which captures the output in memory, and
 * compare the whole string, so a change in spacing or attribute order shows up. The others look at
 * the stored text and children directly, or write to a device that refuses data.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "xml/XmlElement.h"

namespace tagscribe {
namespace {

// The buffer and size are dependable only once the stream is flushed or closed, so fclose comes
// before the copy. The buffer then belongs to the caller and is freed here.
std::string Written(const XmlElement& element) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  EXPECT_TRUE(element.Write(out));
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

TEST(XmlElement, ExactLayout) {
  TCRefPtr<XmlElement> root(new XmlElement("root"));
  root->AddOpeningComment("opening");
  auto* a = new XmlElement("A");
  a->SetAttribute("k", "v&w");
  a->SetText("text");
  root->AddChild(a);
  auto* b = new XmlElement("B");
  b->AddChild(new XmlElement("C"));
  root->AddChild(b);
  root->AddClosingComment("closing");
  EXPECT_EQ(Written(*root),
            "<!--opening-->\n"
            "<root>\n"
            "    <A k=\"v&amp;w\"><![CDATA[text]]></A>\n"
            "    <B>\n"
            "        <C><![CDATA[]]></C>\n"
            "    </B>\n"
            "\n"
            "    <!--closing-->\n"
            "</root>\n");
}

// The first input is two literals because a hex escape takes in every hex digit after it: "\x01c"
// would be the single byte 0x1C.
TEST(XmlElement, TextIsTrimmedAndFiltered) {
  const struct {
    const char* name;
    std::string in;
    std::string stored;
  } cases[] = {
      {"controls and high bytes dropped",
       std::string("  a\tb\x01"
                   "c\xE9  "),
       "a\tbc"},
      {"line breaks kept inside", "x\r\ny", "x\r\ny"},
      {"DEL kept", "a\x7F", "a\x7F"},
      {"only spaces", "   ", ""},
  };
  for (const auto& c : cases) {
    XmlElement* e = new XmlElement("t");
    TCRefPtr<XmlElement> hold(e);
    e->SetText(TCString(c.in.data(), c.in.size()));
    EXPECT_EQ(std::string(e->GetText().CStr()), c.stored) << c.name;
  }
}

// In the case of two end sequences, the first pass writes "]]" and leaves ">]]>"; the second finds
// the sequence at 1, writes ">]]" and leaves ">".
TEST(XmlElement, CdataAndAttributeEscaping) {
  const struct {
    const char* name;
    std::string text;
    std::string written;
  } cases[] = {
      {"end sequence split", "a]]>b", "<e><![CDATA[a]]]]><![CDATA[>b]]></e>\n"},
      {"two end sequences", "]]>]]>", "<e><![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]></e>\n"},
      {"markup kept raw", "<x>&amp;", "<e><![CDATA[<x>&amp;]]></e>\n"},
  };
  for (const auto& c : cases) {
    TCRefPtr<XmlElement> e(new XmlElement("e"));
    e->SetText(c.text.c_str());
    EXPECT_EQ(Written(*e), c.written) << c.name;
  }
  // The attributes are set as type, then time, but expected in name order.
  TCRefPtr<XmlElement> m(new XmlElement("Message"));
  m->SetAttribute("type", "<&>");
  m->SetAttribute("time", "'\"");
  EXPECT_EQ(Written(*m),
            "<Message time=\"&apos;&quot;\" type=\"&lt;&amp;&gt;\"><![CDATA[]]></Message>\n");
}

// 70000 is more than 16 bits can count; a length cut to that size would leave 4464 characters.
TEST(XmlElement, LongTextIsWrittenWhole) {
  const std::string text(70000, 't');
  TCRefPtr<XmlElement> e(new XmlElement("e"));
  e->SetText(text.c_str());
  EXPECT_EQ(Written(*e), "<e><![CDATA[" + text + "]]></e>\n");
}

TEST(XmlElement, ChildrenAndTextExcludeEachOther) {
  TCRefPtr<XmlElement> e(new XmlElement("e"));
  e->SetText("gone");
  bool destroyed = false;
  // Its destructor sets the flag, which shows that SetText released the last reference to the
  // child.
  struct Watched : XmlElement {
    explicit Watched(bool* flag) : XmlElement("w"), m_flag(flag) {}
    ~Watched() override { *m_flag = true; }
    bool* m_flag;
  };
  e->AddChild(new Watched(&destroyed));
  // Position 0 puts this child ahead of the one added before it.
  e->AddChild(new XmlElement("first"), 0);
  e->AddChild(e.Get());  // itself: ignored
  e->AddChild(nullptr);
  EXPECT_TRUE(e->GetText().IsEmpty());
  ASSERT_EQ(e->ChildCount(), 2u);
  EXPECT_EQ(e->Child(0)->Name(), "first");
  e->SetText("back");
  EXPECT_EQ(e->ChildCount(), 0u);
  EXPECT_TRUE(destroyed);
}

// A full disk: the write reports its failure.
TEST(XmlElement, WriteReportsAFullDisk) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TCRefPtr<XmlElement> e(new XmlElement("e"));
  e->SetText("lost");
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // Without a buffer each fwrite reaches the device at once. With one, these few bytes would be
  // accepted and the error would appear only at fclose, after Write had returned true.
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_FALSE(e->Write(full));
  std::fclose(full);
}

}  // namespace
}  // namespace tagscribe
