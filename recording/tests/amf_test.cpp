/*
 * Pins down what the AMF0 decoder accepts, refuses and returns, and how its values compare and
 * convert. Decode parses raw bytes and Show turns the name and values into one string, so the
 * table cases compare plain text, while the remaining tests expect a RecordingError, count array
 * elements or use values directly. A string or number cut short is tolerated, but a missing
 * boolean, object end, array count or reference index is an error.
 */
#include "meetrix/recording/amf.h"

#include <gtest/gtest.h>

#include "meetrix/recording/error.h"
#include "test_support.h"

namespace meetrix::recording {
namespace {

using testing::Bytes;
namespace amf = testing::amf;

// Describes a decoded value compactly so cases can state what they expect.
std::string Show(const AmfHandle& v) {
  // An empty handle prints as a dash, which keeps a missing value apart from an empty string,
  // printed as ''.
  if (!v) return "-";
  switch (v->GetType()) {
    case CAmfObject::kNumber: {
      std::ostringstream s;
      s << v->AsNumber();
      return s.str();
    }
    case CAmfObject::kBoolean:
      return v->AsBoolean() ? "true" : "false";
    case CAmfObject::kString:
      return "'" + v->AsString() + "'";
    case CAmfObject::kObject: {
      std::string s = "{";
      // Keys print in the order GetKeys returns them, so the expected text checks the sorting too.
      // Each entry is followed by a comma, the last one included.
      for (const AmfHandle& key : v->GetKeys()) {
        s += key->AsString() + ":" + Show(v->GetProperty(key)) + ",";
      }
      return s + "}";
    }
    case CAmfObject::kArray: {
      std::string s = "[";
      for (const AmfHandle& e : v->Elements()) s += Show(e) + ",";
      return s + "]";
    }
    default:
      return "?";
  }
}

// The name comes first, then each value after a space.
std::string Decode(const Bytes& bytes) {
  CBuffer buffer(bytes);
  std::vector<AmfHandle> values;
  std::string s = Show(ParseAmfMessage(buffer, values));
  for (const AmfHandle& v : values) s += " " + Show(v);
  return s;
}

// The number 100 is 0x40, 0x59 and six zero bytes; the last case stops after those two bytes and
// still gives 100, so absent bytes act as zeros. The ECMA array claims 99 entries but holds one,
// which shows that the end marker decides. In the stray byte case an empty key followed by 5 does
// not end the object, and reading goes on until the 9.
TEST(AmfDecoder, DecodesMessages) {
  const struct {
    const char* name;
    Bytes bytes;
    const char* expected;
  } cases[] = {
      {"tick: name and one number",
       {2,   0,   10, 'p',  'a',  'c', 'i', 'n', 'g', 'T', 'i',
        'c', 'k', 0,  0x40, 0x59, 0,   0,   0,   0,   0,   0},
       "'pacingTick' 100"},
      {"first byte not a string", amf::Cat({amf::Num(1), amf::Num(2)}), "-"},
      {"empty name", amf::Cat({amf::Str(""), amf::Num(2)}), "-"},
      {"object keys in byte order, last duplicate wins",
       amf::Cat(
           {amf::Str("m"), amf::Obj({{"a", amf::Num(1)}, {"Z", amf::Num(2)}, {"a", amf::Num(3)}})}),
       "'m' {Z:2,a:3,}"},
      {"stray byte after an empty key is dropped",
       amf::Cat({amf::Str("m"), Bytes{3, 0, 1, 'k'}, amf::Bool(true), Bytes{0, 0, 5, 0, 1, 'j'},
                 amf::Num(4), Bytes{0, 0, 9}}),
       "'m' {j:4,k:true,}"},
      {"ECMA array becomes an object",
       amf::Cat({amf::Str("onMetaData"),
                 Bytes{8, 0, 0, 0, 99, 0, 8, 'd', 'u', 'r', 'a', 't', 'i', 'o', 'n'},
                 amf::Num(12.5), Bytes{0, 0, 9}}),
       "'onMetaData' {duration:12.5,}"},
      {"strict array short of values keeps empty elements",
       amf::Cat({amf::Str("m"), Bytes{10, 0, 0, 0, 3}, amf::Num(1)}), "'m' [1,-,-,]"},
      {"null, undefined and reference carry no value",
       amf::Cat({amf::Str("m"), Bytes{5, 6, 7, 0, 1}, amf::Str("x")}), "'m' - - - 'x'"},
      {"date marker skipped, its bytes read as markers",
       amf::Cat({amf::Str("m"), Bytes{11}, amf::Num(7)}), "'m' 7"},
      {"zero-length string is no value", amf::Cat({amf::Str("m"), amf::Str("")}), "'m' -"},
      {"long string", amf::Cat({amf::Str("m"), Bytes{12, 0, 0, 0, 2, 'h', 'i'}}), "'m' 'hi'"},
      {"string cut short keeps what is there", amf::Cat({amf::Str("m"), Bytes{2, 0, 9, 'a', 'b'}}),
       "'m' 'ab'"},
      {"string ends at an embedded NUL", amf::Cat({amf::Str("m"), Bytes{2, 0, 3, 'a', 0, 'b'}}),
       "'m' 'a'"},
      {"number cut short does not throw", amf::Cat({amf::Str("m"), Bytes{0, 0x40, 0x59}}),
       "'m' 100"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << c.name;
}

TEST(AmfDecoder, RejectsPayloadsThatEndTooSoonOrNestTooDeep) {
  Bytes deep = amf::Str("m");
  // Each round opens an array of one element inside the previous one. Running out of values is no
  // error for an array, as the short strict array above shows, so the exception here comes from
  // the depth.
  for (int i = 0; i < 200; ++i) deep.insert(deep.end(), {10, 0, 0, 0, 1});
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty payload", {}},
      {"boolean at the end", amf::Cat({amf::Str("m"), Bytes{1}})},
      {"object without its end", amf::Cat({amf::Str("m"), Bytes{3, 0, 1, 'k'}, amf::Num(1)})},
      {"strict array without its count", amf::Cat({amf::Str("m"), Bytes{10, 0, 0}})},
      {"reference cut short", amf::Cat({amf::Str("m"), Bytes{7, 0}})},
      {"nesting beyond the cap", deep},
  };
  for (const auto& c : cases) {
    CBuffer buffer(c.bytes);
    std::vector<AmfHandle> values;
    EXPECT_THROW(ParseAmfMessage(buffer, values), RecordingError) << c.name;
  }
}

TEST(AmfDecoder, HostileArrayCountAllocatesOnlyWhatThePayloadHolds) {
  CBuffer buffer(amf::Cat({amf::Str("m"), Bytes{10, 0xFF, 0xFF, 0xFF, 0xFF}, amf::Num(1)}));
  std::vector<AmfHandle> values;
  ParseAmfMessage(buffer, values);
  ASSERT_EQ(values.size(), 1u);
  ASSERT_TRUE(IsAmfType(values[0], CAmfObject::kArray));
  // Nine bytes follow the count: the number's marker and its eight bytes. Even values of one byte
  // each could fill no more than nine elements, although the count claims 4,294,967,295.
  EXPECT_LE(values[0]->Elements().size(), 9u);
  EXPECT_EQ(Show(values[0]->Elements()[0]), "1");
}

// Every array of a nested chain used to keep as many empty elements as the
// bytes left when it began, so 60 levels over a 64 KB script tag made about
// four million of them; the empty ones are now bounded by the payload once.
TEST(AmfDecoder, NestedArraysPastTheEndStayWithinThePayloadSize) {
  Bytes payload = amf::Str("m");
  // Sixty levels are accepted by the decoder, unlike the 200 of the nesting case, so this reaches
  // the element bound and not the depth cap.
  for (int i = 0; i < 60; ++i) payload.insert(payload.end(), {10, 0xFF, 0xFF, 0xFF, 0xFF});
  payload.resize(payload.size() + 64 * 1024, 5);  // null markers, one byte each
  CBuffer buffer(payload);
  std::vector<AmfHandle> values;
  ParseAmfMessage(buffer, values);
  std::size_t elements = 0;
  // A work list stands in for recursion; it takes in empty handles too, which the type test then
  // drops.
  std::vector<AmfHandle> open = values;
  while (!open.empty()) {
    // The handle is copied out before the pop, which keeps the array alive while its elements are
    // added to the list.
    AmfHandle value = open.back();
    open.pop_back();
    if (!IsAmfType(value, CAmfObject::kArray)) continue;
    elements += value->Elements().size();
    open.insert(open.end(), value->Elements().begin(), value->Elements().end());
  }
  // The payload is mostly 65,536 null markers plus 300 bytes of array headers. Twice its size
  // allows for the elements really read and, once more, for the empty ones.
  EXPECT_LE(elements, 2 * payload.size());
  // The innermost array holds the nulls the payload carries.
  EXPECT_GE(elements, 64u * 1024);
}

TEST(AmfValues, PropertiesAndOrdering) {
  AmfHandle object = CAmfObject::Object();
  const AmfHandle key = MakeAmfKey("time");
  // Looking up a missing key changes the object, which the next line checks.
  EXPECT_EQ(object->GetProperty(key), nullptr);
  EXPECT_EQ(object->GetKeys().size(), 1u) << "a missing key is inserted with no value";
  // A second key object with the same text reaches the same entry, so keys match by content and
  // not by handle.
  object->SetProperty(MakeAmfKey("time"), CAmfObject::Number(5));
  EXPECT_EQ(object->GetProperty(key)->AsNumber(), 5);
  EXPECT_THROW(CAmfObject::Number(1)->GetProperty(key), RecordingError);
  CAmfObject::String("x")->SetProperty(key, key);  // ignored on a non-object

  const CAmfObjectLess less;
  EXPECT_TRUE(less(CAmfObject::Number(1), CAmfObject::String("a"))) << "type first";
  EXPECT_TRUE(less(MakeAmfKey("Z"), MakeAmfKey("a")));
  // As a signed char, 0xC3 would be negative and sort before a.
  EXPECT_TRUE(less(MakeAmfKey("a"), MakeAmfKey("\xC3\xA9"))) << "unsigned bytes";
  // Neither of two objects is less than the other, so the ordering treats them as equal.
  EXPECT_FALSE(less(CAmfObject::Object(), CAmfObject::Object()));
  EXPECT_FALSE(less(nullptr, MakeAmfKey("a")));
  // Each byte becomes the character with the same code, 0xE9 giving U+00E9, with no UTF-8
  // decoding.
  EXPECT_EQ(MakeAmfKey("\xE9t\xE9")->AsWString(), std::wstring(L"\u00E9t\u00E9"));
  // Reading a value as the wrong type gives an empty string or 0 and does not throw, unlike
  // GetProperty on a number.
  EXPECT_EQ(CAmfObject::Number(1)->AsString(), "");
  EXPECT_EQ(CAmfObject::String("1")->AsNumber(), 0);
}

}  // namespace
}  // namespace meetrix::recording
