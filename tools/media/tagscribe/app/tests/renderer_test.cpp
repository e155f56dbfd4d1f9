/*
 * Checks how script values turn into XML text by comparing the output with literal strings. The
 * payload cases encode bytes with AmfBytes and hand them to Render, which wraps them in a
 * MessageBuffer, parses them as an AmfMessage, lets a ScriptRenderer fill a Message element and
 * returns the text that Written captures. NumberText and KeyNamesElement are tested directly from
 * tables. One check builds its value by hand instead, because it needs a list that contains
 * itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "amf/AmfPropertyList.h"
#include "amf/tests/amf_bytes.h"
#include "app/ScriptRenderer.h"

namespace tagscribe {
namespace {

using testing::AmfBytes;

// Captures the output through an in-memory stream. data and size are final once fclose has flushed
// the stream, so it is closed before they are read. The buffer then belongs to the caller, hence
// the free.
std::string Written(const XmlElement& element) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  element.Write(out);
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

// The buffer starts at 256 bytes and Append enlarges it for a longer payload. The default budget
// is far above what the small payloads need, so the limit matters just where a test passes its
// own.
std::string Render(const std::vector<std::uint8_t>& payload, std::uint64_t budget = 1000000) {
  MessageBufferRef buffer(new MessageBuffer(256));
  buffer->SetType(18);
  buffer->Append(payload.data(), payload.size());
  const AmfMessage amf(buffer);
  TCRefPtr<XmlElement> message(new XmlElement("Message"));
  ScriptRenderer renderer(budget);
  renderer.AddMessage(*message, amf);
  return Written(*message);
}

// Whole numbers within the signed 32-bit range print without decimals and other finite values with
// six. 2147483647 is the last positive one in integer form; 2147483648, one higher, becomes
// "2147483648.000000". Negative zero loses its sign.
TEST(NumberText, IntegersInRangeAndTheRest) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {3.0, "3"},
      {-0.0, "0"},
      {2.5, "2.500000"},
      {-7.0, "-7"},
      {2147483647.0, "2147483647"},
      {-2147483648.0, "-2147483648"},
      {2147483648.0, "2147483648.000000"},
      {4294967296.0, "4294967296.000000"},
      {1e300, nullptr},  // only that it is formatted, not cast
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& c : cases) {
    const TCString text = NumberText(c.value);
    // In fixed notation 1e300 has 301 digits before the point and 308 characters with its six
    // decimals, so a length above 300 shows that it was written out in full.
    if (c.text != nullptr)
      EXPECT_EQ(text, c.text) << c.value;
    else
      EXPECT_GT(text.Length(), 300u);
  }
}

// The accepted names are narrower than what XML allows: a colon and the non-ASCII letters of the
// last key in its row are refused too. Digits, dots and hyphens pass inside a name but not as its
// first character.
TEST(KeyNamesElement, PlainXmlNamesOnly) {
  const struct {
    const char* key;
    bool names;
  } cases[] = {
      {"width", true}, {"_x1", true},   {"audio.codec-id", true},
      {"", false},     {"1", false},    {"12ab", false},
      {"a b", false},  {"a<b", false},  {"a:b", false},
      {"-x", false},   {".x", false},   {"\xC3\xA9t\xC3\xA9", false},
      {"a&b", false},  {"a\"b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyNamesElement(TCMBString(c.key)), c.names) << c.key;
}

// EcmaStart announces 3 entries while seven keys follow, and all seven are expected, so the end
// marker closes the array and not the count. Children of an Array are named by value type even
// when the key, such as width, would make a valid name. The typed object shrinks to a String
// holding its class name, without its property x.
TEST(ScriptRenderer, ElementsByTypeAndKey) {
  const auto payload = AmfBytes()
                           .String("onMetaData")
                           .EcmaStart(3)
                           .Key("width")
                           .Number(640)
                           .Key("1")
                           .Boolean(1)
                           .Key("has space")
                           .String("s")
                           .Key("when")
                           .Date(86400000.0 + 3723000.0, 0)
                           .Key("list")
                           .StrictStart(2)
                           .Number(1.5)
                           .Null()
                           .Key("obj")
                           .ObjectStart()
                           .Key("k")
                           .Undefined()
                           .Key("9")
                           .Number(1)
                           .End()
                           .Key("pt")
                           .TypedStart("Point")
                           .Key("x")
                           .Number(1)
                           .End()
                           .End()
                           .Take();
  // The date is expected as a local time of day, so the zone is pinned to keep the result the same
  // on every machine. 86400000 ms is one whole day, which does not show, and 3723000 ms is 1 h 2
  // min 3 s, giving 01:02:03.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(Render(payload),
            "<Message>\n"
            "    <Method><![CDATA[onMetaData]]></Method>\n"
            "    <Array>\n"
            "        <Number><![CDATA[640]]></Number>\n"
            "        <String><![CDATA[true]]></String>\n"
            "        <String><![CDATA[s]]></String>\n"
            "        <Date><![CDATA[01:02:03]]></Date>\n"
            "        <Array>\n"
            "            <Number><![CDATA[1.500000]]></Number>\n"
            "            <String><![CDATA[]]></String>\n"
            "        </Array>\n"
            "        <Object>\n"
            "            <k><![CDATA[]]></k>\n"
            "            <Number><![CDATA[1]]></Number>\n"
            "        </Object>\n"
            "        <String><![CDATA[Point]]></String>\n"
            "    </Array>\n"
            "</Message>\n");
}

// Inside an Object the key becomes the element name when it is a plain XML name. The keys "1" and
// "a b" are not, so those values fall back to the name of their type, which for null is an empty
// String.
TEST(ScriptRenderer, ObjectPropertiesNamedByKey) {
  const auto payload = AmfBytes()
                           .String("m")
                           .ObjectStart()
                           .Key("width")
                           .Number(1)
                           .Key("1")
                           .String("x")
                           .Key("a b")
                           .Null()
                           .End()
                           .Take();
  EXPECT_EQ(Render(payload),
            "<Message>\n"
            "    <Method><![CDATA[m]]></Method>\n"
            "    <Object>\n"
            "        <width><![CDATA[1]]></width>\n"
            "        <String><![CDATA[x]]></String>\n"
            "        <String><![CDATA[]]></String>\n"
            "    </Object>\n"
            "</Message>\n");
}

TEST(ScriptRenderer, ReferencesAndCycles) {
  // An earlier object is written again as an Array named by type; a
  // reference to the object still being read is an empty Array.
  const auto payload = AmfBytes()
                           .U8(0)  // the method is not a string: empty Method
                           .Double(1)
                           .ObjectStart()
                           .Key("a")
                           .Number(1)
                           .Key("me")
                           .Reference(0)
                           .End()
                           .Reference(0)
                           .Take();
  // Reference 0 is the first container of the message, the object itself. Under me it points at
  // its own parent and yields an empty element. After the object has ended, the same reference is
  // written out as an Array, whose inner reference is again left empty.
  EXPECT_EQ(Render(payload),
            "<Message>\n"
            "    <Method><![CDATA[]]></Method>\n"
            "    <Object>\n"
            "        <a><![CDATA[1]]></a>\n"
            "        <me><![CDATA[]]></me>\n"
            "    </Object>\n"
            "    <Array>\n"
            "        <Number><![CDATA[1]]></Number>\n"
            "        <Array><![CDATA[]]></Array>\n"
            "    </Array>\n"
            "</Message>\n");

  // A cycle made by hand is cut where the container appears again.
  AmfVariant self;
  self.SetContainer(AmfVariant::kArray, new AmfPropertyList());
  // The stored variant shares the list it is appended to, so walking the list leads back to the
  // list itself.
  self.GetList()->Append(TCMBString("0"), self);
  TCRefPtr<XmlElement> parent(new XmlElement("p"));
  ScriptRenderer renderer(100);
  renderer.AddValue(*parent, "Array", self);
  // The outer Array is the first visit and the inner one is the same list met again. The output
  // stops at two levels although a budget of 100 would allow more, so it is the cycle check that
  // ends it.
  EXPECT_EQ(Written(*parent),
            "<p>\n    <Array>\n        <Array><![CDATA[]]></Array>\n    </Array>\n</p>\n");
  self.GetList()->SetAt(0, TCMBString("0"), AmfVariant());  // breaks the cycle for the leak check
}

TEST(ScriptRenderer, BudgetBoundsReferenceBlowUp) {
  // Each array holds two references to the one before: 2^40 elements if
  // written out in full.
  AmfBytes bytes;
  bytes.String("m").StrictStart(2).Null().Null();
  // References number the containers in order of appearance. The first array is 0 and the string
  // before it takes no number, so array i refers to array i - 1.
  for (int i = 1; i <= 40; ++i)
    bytes.StrictStart(2)
        .Reference(static_cast<std::uint16_t>(i - 1))
        .Reference(static_cast<std::uint16_t>(i - 1));
  const std::string xml = Render(bytes.Take(), 5000);
  // The bound allows for the budget plus 3 elements for each of the 41 top-level arrays, the array
  // and its two entries: 2 * (5000 + 123) = 10246 lines.
  EXPECT_LT(std::count(xml.begin(), xml.end(), '\n'),
            2 * (5000 + 41 * 3));  // an element takes at most two lines
}

}  // namespace
}  // namespace tagscribe
