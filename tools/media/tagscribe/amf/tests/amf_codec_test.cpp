/*
 * Feeds hand-built AMF0 bytes to the codec and to the message parser and checks what comes out,
 * including what is kept when the input is cut or unreadable. Tables of named cases cover markers,
 * containers and truncation through small helpers that read a single value or list a container's
 * keys. Further tests cover reference sharing, the nesting cap, how a message is split by tag
 * type, and how variants share or copy their content.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "amf/AmfCodec.h"
#include "amf/AmfMessage.h"
#include "amf/AmfPropertyList.h"
#include "amf/tests/amf_bytes.h"
#include "base/TCException.h"

namespace tagscribe {
namespace {

using testing::AmfBytes;

// What one read leaves behind, copied out so that it can be checked after the codec is gone.
struct Read {
  int marker;
  AmfVariant value;
  bool overrun;
};

// Reads just the first value in bytes. A container in the result stays usable after the codec is
// destroyed, because the variant holds its own reference to the list.
Read ReadOne(const std::vector<std::uint8_t>& bytes) {
  AmfCodec codec(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  Read r;
  r.marker = codec.ReadValue(r.value);
  r.overrun = codec.Overrun();
  return r;
}

// Puts a semicolon after each key, so one empty key gives ";" while an empty container, or a value
// that is no container, gives "".
std::string Keys(const AmfVariant& v) {
  std::string keys;
  const AmfPropertyList* list = v.GetList();
  for (std::size_t i = 0; list != nullptr && i < list->Count(); ++i)
    keys += std::string(list->KeyAt(i).CStr()) + ";";
  return keys;
}

// The returned marker and the stored type are checked separately because they can differ: markers
// 4 and 12 both end up as kString, and 13 as kUndefined.
TEST(AmfCodec, ScalarMarkers) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int marker;
    AmfVariant::Type type;
    const char* text;
  } cases[] = {
      {"number", AmfBytes().Number(2.5).Take(), 0, AmfVariant::kNumber, "2.500000"},
      {"boolean 1", AmfBytes().Boolean(1).Take(), 1, AmfVariant::kBoolean, "true"},
      {"boolean 2 is false", AmfBytes().Boolean(2).Take(), 1, AmfVariant::kBoolean, "false"},
      {"string", AmfBytes().String("hi").Take(), 2, AmfVariant::kString, "hi"},
      {"empty string", AmfBytes().String("").Take(), 2, AmfVariant::kString, ""},
      {"movie clip", AmfBytes().U8(4).Key("clip").Take(), 4, AmfVariant::kString, "clip"},
      {"null", AmfBytes().Null().Take(), 5, AmfVariant::kNull, ""},
      {"undefined", AmfBytes().Undefined().Take(), 6, AmfVariant::kUndefined, ""},
      {"object end", AmfBytes().U8(9).Take(), 9, AmfVariant::kUndefined, ""},
      {"date", AmfBytes().Date(1500.0, 0xFFC4).Take(), 11, AmfVariant::kDate, ""},
      {"long string", AmfBytes().LongString("long").Take(), 12, AmfVariant::kString, "long"},
      {"unsupported", AmfBytes().U8(13).Take(), 13, AmfVariant::kUndefined, ""},
      {"unassigned reference", AmfBytes().Reference(0).Take(), 7, AmfVariant::kUndefined, ""},
  };
  for (const auto& c : cases) {
    const Read r = ReadOne(c.bytes);
    EXPECT_EQ(r.marker, c.marker) << c.name;
    EXPECT_EQ(r.value.GetType(), c.type) << c.name;
    EXPECT_EQ(r.value.GetText(), c.text) << c.name;
    // The values end exactly where the data ends, and reading up to that point does not count as
    // an overrun.
    EXPECT_FALSE(r.overrun) << c.name;
  }
  // A date has no text form, so its two fields are checked here. 0xFFC4 would be -60 as a signed
  // number; the getter returns it unsigned, as 65476.
  const Read date = ReadOne(AmfBytes().Date(1500.0, 0xFFC4).Take());
  EXPECT_EQ(date.value.GetDate(), 1500.0);
  EXPECT_EQ(date.value.GetTimeZone(), 0xFFC4);
  EXPECT_EQ(ReadOne(AmfBytes().String("12.5").Take()).value.GetNumber(), 12.5);
}

// 70000 is more than the 65535 a two-byte length can hold, so the test passes only if the length
// is read as four bytes.
TEST(AmfCodec, LongStringReadsWhole) {
  const std::string text(70000, 'L');
  const Read r = ReadOne(AmfBytes().LongString(text).Take());
  EXPECT_EQ(r.value.GetType(), AmfVariant::kString);
  EXPECT_EQ(r.value.GetString().Length(), 70000u);
}

// Marker 16 is left out of the list because it starts a typed object. A marker that fails to throw
// reaches ADD_FAILURE, which records the failure and lets the loop go on to the next one.
TEST(AmfCodec, UnreadableMarkersBreak) {
  for (int marker : {14, 15, 17, 200, 255}) {
    const std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(marker)};
    AmfCodec codec(bytes.data(), 1);
    AmfVariant v;
    try {
      codec.ReadValue(v);
      ADD_FAILURE() << marker << " did not break";
    } catch (const TCBreakConnection& e) {
      EXPECT_EQ(e.Code(), 0xC0000405u) << marker;
      EXPECT_TRUE(e.Message().IsEmpty());
    }
  }
}

// The ECMA rows state 5 for two entries and 0 for three, showing that the end marker closes the
// list and not the count. A strict array has neither keys nor an end marker, so there the count
// decides and the indexes serve as keys. A typed object stores its class name as the first entry,
// under "constructor".
TEST(AmfCodec, Containers) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    AmfVariant::Type type;
    const char* keys;
  } cases[] = {
      {"object", AmfBytes().ObjectStart().Key("w").Number(1).Key("h").Number(2).End().Take(),
       AmfVariant::kObject, "w;h;"},
      {"ecma count above", AmfBytes().EcmaStart(5).Key("a").Null().Key("b").Null().End().Take(),
       AmfVariant::kArray, "a;b;"},
      {"ecma count zero",
       AmfBytes().EcmaStart(0).Key("a").Null().Key("b").Null().Key("c").Null().End().Take(),
       AmfVariant::kArray, "a;b;c;"},
      {"strict array", AmfBytes().StrictStart(3).Number(1).Number(2).Number(3).Take(),
       AmfVariant::kArray, "0;1;2;"},
      {"typed object",
       AmfBytes().TypedStart("Point").Key("x").Number(1).Key("y").Number(2).End().Take(),
       AmfVariant::kTypedObject, "constructor;x;y;"},
      // The list ends at the first value marker 9, whatever its key.
      {"end with a key", AmfBytes().ObjectStart().Key("a").Null().Key("zz").U8(9).Take(),
       AmfVariant::kObject, "a;"},
      {"empty key kept", AmfBytes().ObjectStart().Key("").Number(4).End().Take(),
       AmfVariant::kObject, ";"},
  };
  for (const auto& c : cases) {
    const Read r = ReadOne(c.bytes);
    EXPECT_EQ(r.value.GetType(), c.type) << c.name;
    EXPECT_EQ(Keys(r.value), c.keys) << c.name;
    EXPECT_FALSE(r.overrun) << c.name;
  }
  // Index 4 is the "typed object" row; a row inserted before it means this number has to change
  // too.
  const Read typed = ReadOne(cases[4].bytes);
  EXPECT_EQ(typed.value.GetList()->ValueAt(0).GetString(), "Point");
}

// The object takes entry 0 of the reference table, so reference 0 yields the same list, though
// with type kArray instead of kObject. Reference 1 points past the table and stays undefined. The
// count is still 1 afterwards because reading a reference adds no entry.
TEST(AmfCodec, ReferencesShareTheContainer) {
  const auto bytes =
      AmfBytes().ObjectStart().Key("a").Number(1).End().Reference(0).Reference(1).Take();
  AmfCodec codec(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  AmfVariant object, reference, unassigned;
  codec.ReadValue(object);
  EXPECT_EQ(codec.ReadValue(reference), 7);
  codec.ReadValue(unassigned);
  EXPECT_EQ(reference.GetType(), AmfVariant::kArray);
  EXPECT_EQ(reference.GetList(), object.GetList());
  EXPECT_EQ(unassigned.GetType(), AmfVariant::kUndefined);
  EXPECT_EQ(codec.ReferenceCount(), 1u);
  codec.ClearReferences();
  EXPECT_EQ(codec.ReferenceCount(), 0u);
}

TEST(AmfCodec, ReferenceToAContainerStillBeingReadIsAnEmptyArray) {
  // {self: ref 0, inner: [ref 1, ref 0]}: both point at containers still open.
  const auto bytes = AmfBytes()
                         .ObjectStart()
                         .Key("self")
                         .Reference(0)
                         .Key("inner")
                         .StrictStart(2)
                         .Reference(1)
                         .Reference(0)
                         .End()
                         .Take();
  // Containers enter the table when they start, not when they end: the object is entry 0 and the
  // strict array entry 1 before their members are read.
  const Read r = ReadOne(bytes);
  const AmfPropertyList* outer = r.value.GetList();
  ASSERT_EQ(outer->Count(), 2u);
  const AmfVariant& self = outer->ValueAt(0);
  EXPECT_EQ(self.GetType(), AmfVariant::kArray);
  // A reference to the outer list itself would make the list own itself, and its count could then
  // not drop to zero.
  EXPECT_NE(self.GetList(), outer);
  EXPECT_EQ(self.GetList()->Count(), 0u);
  const AmfPropertyList* inner = outer->ValueAt(1).GetList();
  ASSERT_EQ(inner->Count(), 2u);
  EXPECT_EQ(inner->ValueAt(0).GetList()->Count(), 0u);
  EXPECT_EQ(inner->ValueAt(1).GetList()->Count(), 0u);
  // No cycle: the sanitizer build's leak check sees every list freed.
}

// The stated lengths and counts far exceed the bytes present, such as a string of 10 with 3 bytes
// behind it. Reading has to stop at the real end, with the position exactly at the size and not
// beyond it.
TEST(AmfCodec, TruncatedAndHostileLengthsStopAtTheEnd) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"cut number", AmfBytes().U8(0).U8(0x40).Take()},
      {"cut string", AmfBytes().U8(2).U16(10).Raw("abc").Take()},
      {"4 GB long string", AmfBytes().U8(12).U32(0xFFFFFFFF).Raw("abc").Take()},
      {"strict array of 4 billion", AmfBytes().StrictStart(0xFFFFFFFF).Null().Null().Take()},
      {"object without end", AmfBytes().ObjectStart().Key("a").Number(1).Take()},
      {"cut key", AmfBytes().ObjectStart().U16(300).Raw("k").Take()},
  };
  for (const auto& c : cases) {
    AmfCodec codec(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()));
    AmfVariant v;
    EXPECT_EQ(codec.ReadValue(v), 9) << c.name;
    EXPECT_TRUE(codec.Overrun()) << c.name;
    EXPECT_EQ(codec.Position(), codec.Size()) << c.name;
    // Sticky: nothing more is read.
    AmfVariant after;
    EXPECT_EQ(codec.ReadValue(after), 9) << c.name;
  }
  // One of eight bytes is there: the type is already set to number, but the value is 0 and not a
  // number made from the partial bytes.
  const Read cut = ReadOne(AmfBytes().U8(0).U8(0x40).Take());
  EXPECT_EQ(cut.value.GetType(), AmfVariant::kNumber);
  EXPECT_EQ(cut.value.GetNumber(), 0.0);
  const Read partial = ReadOne(AmfBytes().ObjectStart().Key("a").Number(1).Take());
  EXPECT_EQ(Keys(partial.value), "a;");  // what was read so far is kept
}

// Each array holds one element, the next array, which makes 100000 levels in 500000 bytes. Reading
// stops at kMaxNesting, so the depth of the recursion does not follow the input.
TEST(AmfCodec, DeepNestingStopsAtTheCap) {
  AmfBytes deep;
  for (int i = 0; i < 100000; ++i) deep.StrictStart(1);
  const auto bytes = deep.Take();
  AmfCodec codec(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  AmfVariant v;
  EXPECT_EQ(codec.ReadValue(v), 9);
  EXPECT_TRUE(codec.NestingTooDeep());
  EXPECT_TRUE(codec.Overrun());
  // Reading stopped, like running out of data: the open lists end where they are.
  EXPECT_EQ(v.GetType(), AmfVariant::kArray);
}

// The type has to be set before a message is made from the buffer, because the message's
// constructor already parses by it.
MessageBufferRef Buffer(std::uint8_t type, const std::vector<std::uint8_t>& payload) {
  MessageBufferRef buffer(new MessageBuffer(256));
  buffer->SetType(type);
  buffer->Append(payload.data(), payload.size());
  return buffer;
}

// The same kind of payload is split differently by tag type. Type 18 has no transaction id in the
// stream and reports the number 0, while type 20 takes the second and third values as transaction
// id and command object.
TEST(AmfMessage, SplitsMethodTransactionAndArguments) {
  const AmfMessage meta(Buffer(18, AmfBytes().String("onMetaData").Take()));
  EXPECT_EQ(meta.MethodName().GetString(), "onMetaData");
  EXPECT_EQ(meta.CommandIndex(), 0);
  EXPECT_EQ(meta.TransactionId().GetType(), AmfVariant::kNumber);
  EXPECT_EQ(meta.TransactionId().GetNumber(), 0.0);
  EXPECT_EQ(meta.ArgumentCount(), 0u);
  EXPECT_EQ(meta.Argument(3).GetType(), AmfVariant::kUndefined);

  const AmfMessage connect(Buffer(20, AmfBytes()
                                          .String("connect")
                                          .Number(1)
                                          .ObjectStart()
                                          .Key("app")
                                          .String("live")
                                          .End()
                                          .Number(5)
                                          .Take()));
  EXPECT_EQ(connect.CommandIndex(), 2);
  EXPECT_EQ(connect.TransactionId().GetNumber(), 1.0);
  EXPECT_EQ(connect.CommandObject().GetType(), AmfVariant::kObject);
  ASSERT_EQ(connect.ArgumentCount(), 1u);
  EXPECT_EQ(connect.Argument(0).GetNumber(), 5.0);

  // Covers a name in other letter case, the first and last table entries, the entry probed first
  // (5) and a name that is missing. "nothing" and "a" both give 0, so the index alone does not
  // tell them apart.
  const struct {
    const char* name;
    int index;
  } names[] = {{"PLAY", 7},     {"seek", 11},   {"a", 0},
               {"onStatus", 5}, {"nothing", 0}, {"receiveVideo", 10}};
  for (const auto& n : names)
    EXPECT_EQ(AmfMessage(Buffer(20, AmfBytes().String(n.name).Take())).CommandIndex(), n.index)
        << n.name;
}

// The last number has two of its eight bytes. It still counts as an argument, with value 0, and
// the message is not broken: that flag is for undecodable markers, not for data that runs out.
TEST(AmfMessage, CutPayloadKeepsTheValueReadSoFar) {
  const AmfMessage m(
      Buffer(18, AmfBytes().String("onCuePoint").String("x").U8(0).U8(0x40).U8(0x10).Take()));
  ASSERT_EQ(m.ArgumentCount(), 2u);
  EXPECT_EQ(m.Argument(1).GetType(), AmfVariant::kNumber);
  EXPECT_EQ(m.Argument(1).GetNumber(), 0.0);
  EXPECT_FALSE(m.Broken());
}

// Marker 15 stands where the value of "bad" should be, so that key is not added to the array. The
// entry "h" and the trailing 9 come after the break and are not read.
TEST(AmfMessage, UnreadableMarkerKeepsWhatWasRead) {
  const AmfMessage m(Buffer(18, AmfBytes()
                                    .String("onMetaData")
                                    .EcmaStart(2)
                                    .Key("w")
                                    .Number(3)
                                    .Key("bad")
                                    .U8(15)
                                    .Key("h")
                                    .Number(4)
                                    .End()
                                    .Number(9)
                                    .Take()));
  EXPECT_TRUE(m.Broken());
  ASSERT_EQ(m.ArgumentCount(), 1u);
  EXPECT_EQ(Keys(m.Argument(0)), "w;");
}

// The argument loop checks for the end of the data and not for the returned marker, so a stray 9
// becomes an undefined argument and the number behind it is still read as the second one.
TEST(AmfMessage, EndMarkerAtTopLevelIsAnUndefinedArgument) {
  const AmfMessage m(Buffer(18, AmfBytes().String("x").U8(9).Number(1).Take()));
  ASSERT_EQ(m.ArgumentCount(), 2u);
  EXPECT_EQ(m.Argument(0).GetType(), AmfVariant::kUndefined);
}

// Assigning a container over a string has to drop the string. Turning copy into a date releases
// only its own hold on the list, so list_value can still use it below.
TEST(AmfVariant, AssignmentSharesContainersAndCopiesTheRest) {
  AmfVariant list_value;
  list_value.SetContainer(AmfVariant::kObject, new AmfPropertyList());
  AmfVariant copy;
  copy.SetString("was a string");
  copy = list_value;
  EXPECT_EQ(copy.GetList(), list_value.GetList());
  EXPECT_TRUE(copy.GetString().IsEmpty());
  copy.SetDate(5.0, 60);
  AmfVariant date = copy;
  EXPECT_EQ(date.GetTimeZone(), 60);
  EXPECT_EQ(date.GetList(), nullptr);
  AmfPropertyList* list = list_value.GetList();
  list->SetAt(2, TCMBString("k"), date);  // pads index 0 and 1
  EXPECT_EQ(list->Count(), 3u);
  EXPECT_EQ(list->ValueAt(0).GetType(), AmfVariant::kUndefined);
  EXPECT_TRUE(list->KeyAt(1).IsEmpty());
  // Index 0 exists by now as padding, so this overwrites it and the count stays at 3.
  list->SetAt(0, TCMBString("first"), date);
  EXPECT_EQ(list->KeyAt(0), TCMBString("first"));
  EXPECT_EQ(list->Count(), 3u);
}

}  // namespace
}  // namespace tagscribe
