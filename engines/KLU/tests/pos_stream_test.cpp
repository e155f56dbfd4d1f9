// The object store's streamer, text form and structure validator.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using klu_test::Bind;
using klu_test::Counts;

// Binds the object store's procedure tables anew for each test and compares the live container
// count at the end with the one at the start, so a test that misses one Release fails in TearDown.
// FromText, NewMemoryStream and NewBufferStream hand back a container holding one reference, which
// the caller must release.
class POSStreams : public klu_test::KLUEngine {
 protected:
  void SetUp() override {
    KLUEngine::SetUp();
    statics = Bind<POSObjectStaticsProcs>(lookup, klu_names::kPOSObjectStatics);
    streamer_procs = Bind<POSStreamerProcs>(lookup, klu_names::kPOSStreamer);
    validators = Bind<POSStructValidatorProcs>(lookup, klu_names::kPOSStructValidator);
    dicts = Bind<POSDictProcs>(lookup, klu_names::kPOSDict);
    arrays = Bind<POSArrayProcs>(lookup, klu_names::kPOSArray);
    unicode = Bind<POSUnicodeStringProcs>(lookup, klu_names::kPOSUnicodeString);
    pointers = Bind<POSRawPointerProcs>(lookup, klu_names::kPOSRawPointer);
    // Taken last, so whatever the engine and the bindings hold themselves is not charged to the
    // test.
    baseline = Counts().live_containers;
  }
  void TearDown() override {
    // Compared before the base class tears down, so the number reflects only what the test body
    // did since SetUp.
    EXPECT_EQ(Counts().live_containers, baseline) << "every object let go";
    KLUEngine::TearDown();
  }

  // An owned object from its text form.
  KLUContainer FromText(const std::string& text) {
    KLUContainer object = nullptr;
    KLUError error = statics.CreateFromText(&object, text.c_str());
    EXPECT_EQ(error, nullptr) << text << ": " << (error ? Message(error) : "");
    // The store hands over a new object without a reference for the caller; this AddRef is the one
    // that the caller's single Release undoes.
    containers.AddRef(object);
    return object;
  }
  KLUContainer NewMemoryStream() {
    KLUContainer stream = nullptr;
    EXPECT_EQ(streams.NewPositionableMemoryStream(&stream), nullptr);
    containers.AddRef(stream);
    return stream;
  }
  // The stream reads the caller's bytes in place, so the string passed in must outlive the stream.
  // A temporary would be gone by the end of the calling statement.
  KLUContainer NewBufferStream(const std::string& bytes) {
    KLUContainer stream = nullptr;
    EXPECT_EQ(streams.NewPositionableBufferStream(&stream, bytes.data(),
                                                  static_cast<uint32_t>(bytes.size())),
              nullptr);
    containers.AddRef(stream);
    return stream;
  }
  std::string ReadAll(KLUContainer stream) {
    auto simple = Method<KLUSimpleStreamProcs>(stream, klu_names::kSimpleStream);
    std::string text;
    char buffer[256];
    uint32_t count = 0;
    // Reads from the current position until a read yields nothing, so a stream that was just
    // written must be rewound first. The count, not a terminator, decides how much of the buffer
    // is appended, which keeps NUL bytes in serialized data.
    do {
      EXPECT_EQ(simple.Read(stream, &count, buffer, sizeof buffer), nullptr);
      text.append(buffer, count);
    } while (count);
    return text;
  }
  void Rewind(KLUContainer stream) {
    auto rewindable = Method<KLURewindableStreamProcs>(stream, klu_names::kRewindableStream);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(rewindable.Rewind(stream), nullptr);
  }
  bool Equal(KLUContainer a, KLUContainer b) {
    auto object = Method<POSObjectProcs>(a, klu_names::kPOSObject);
    // Starts at 0, so a call that fails without an answer reads as "not equal". Objects with a NaN
    // inside are never equal here, not even to their own copy; the tests compare dumps for those.
    int32_t equal = 0;
    EXPECT_EQ(object.IsEqual(&equal, a, b), nullptr);
    return equal != 0;
  }
  std::string Dump(KLUContainer object) {
    KLUContainer stream = NewMemoryStream();
    // This dump leaves the stream at its start, so ReadAll can follow directly.
    // DebugDumpWithHeader does not, and needs a Rewind in between.
    EXPECT_EQ(statics.DebugDumpRewind(object, stream), nullptr);
    std::string text = ReadAll(stream);
    containers.Release(stream);
    return text;
  }

  POSObjectStaticsProcs statics{};
  POSStreamerProcs streamer_procs{};
  POSStructValidatorProcs validators{};
  POSDictProcs dicts{};
  POSArrayProcs arrays{};
  POSUnicodeStringProcs unicode{};
  POSRawPointerProcs pointers{};
  // Live containers before the test body ran.
  uint64_t baseline = 0;
};

constexpr const char* kSample =
    R"({"width": 612, "ratio": -0.10000000000000001, "name": "caf\u00e9 \"A\"\n", )"
    R"("title": u"\u00e9t\u00e9 \ud83d\ude00 \ud800", "icc": bin"profile"<00ff10>, )"
    R"("pages": [[], [1, 2], {}], "box": {"x": 1e+300, "y": nan, "z": -inf}})";

TEST_F(POSStreams, TextFormWritesAndReadsBackTheSameObject) {
  KLUContainer object = FromText(kSample);
  // Raw UTF-8 in an 8-bit text stays as bytes; a Unicode text's non-ASCII
  // units come back as escapes, a lone surrogate included.
  EXPECT_EQ(Dump(object),
            "{\"width\": 612, \"ratio\": -0.10000000000000001, \"name\": \"caf\xe9 \\\"A\\\"\\n\", "
            "\"title\": u\"\\u00e9t\\u00e9 \\ud83d\\ude00 \\ud800\", \"icc\": "
            "bin\"profile\"<00ff10>, \"pages\": [[], [1, 2], {}], "
            "\"box\": {\"x\": 1.0000000000000001e+300, \"y\": nan, \"z\": -inf}}\n");
  // The dump holds a bare e9, which is not valid UTF-8 by itself; an 8-bit text has to accept it
  // for the round trip to work.
  KLUContainer again = FromText(Dump(object));
  // NaN differs from itself, so compare the parts that can be equal.
  EXPECT_EQ(Dump(again), Dump(object));
  KLUStringAtom key = strings.NewStringAtom("title");
  uint32_t length = 0;
  // The units are borrowed from the dictionary's value, so the object must stay alive until the
  // last check on them. The atom serves only as the lookup key and can go earlier.
  const uint16_t* title = unicode.Get(dicts.Get(object, key), &length);
  strings.DeleteStringAtom(key);
  // Counted in UTF-16 units: three letters and a space fill 0 to 3, the surrogate pair d83d de00
  // fills 4 and 5, a space is 6 and the lone d800 is 7, which makes eight.
  ASSERT_EQ(length, 8u);
  EXPECT_EQ(title[0], 0xe9);
  EXPECT_EQ(title[4], 0xd83d);
  EXPECT_EQ(title[7], 0xd800);

  KLUContainer stream = NewMemoryStream();
  ASSERT_EQ(statics.DebugDumpWithHeader(again, stream, "page 1"), nullptr);
  Rewind(stream);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // header stands on a line of its own before the text.
  EXPECT_EQ(ReadAll(stream).rfind("page 1\n{\"width\": 612", 0), 0u);
  containers.Release(stream);
  containers.Release(again);
  containers.Release(object);
}

TEST_F(POSStreams, BadTextIsRefusedWithWhereItWentWrong) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "POS text: an object expected at offset 0"},
      {"[1, 2", "POS text: ']' expected at offset 5"},
      {"{\"a\": 1, \"a\": 2}", "duplicate key \"a\""},
      {"{a: 1}", "POS text: '\"' expected at offset 1"},
      {"\"open", "POS text: unterminated text at offset 5"},
      {"\"\\u0100\"", "POS text: an 8-bit text holds \\u escape beyond 00ff or a NUL at offset 7"},
      {"u\"\xff\"", "POS text: invalid UTF-8 at offset 4"},
      {"bin\"t\"<0g>", "POS text: a hexadecimal digit expected at offset 8"},
      {"pointer(0x10)", "POS text: a raw pointer cannot be read from text at offset 8"},
      {"1 2", "POS text: text after the object at offset 2"},
      {"12abc", "POS text: text after the object at offset 2"},
  };
  for (const auto& [text, message] : cases) {
    KLUContainer object = nullptr;
    EXPECT_EQ(Message(statics.CreateFromText(&object, text)), message) << text;
    EXPECT_EQ(object, nullptr);
  }
  // The brackets balance, so depth is the only fault. Offset 65 means that the brackets at 0 to 64
  // were consumed and the parser gave up there, long before the hundredth.
  std::string deep(100, '[');
  deep += std::string(100, ']');
  KLUContainer object = nullptr;
  EXPECT_EQ(Message(statics.CreateFromText(&object, deep.c_str())),
            "POS text: objects nested too deep at offset 65");
}

TEST_F(POSStreams, SerializedObjectsReadBackOneAfterAnother) {
  // A limit of 0 lets the whole sample through, unlike the 64 bytes used in the next test.
  KLUContainer streamer = streamer_procs.NewPOSStreamer(0);
  ASSERT_NE(streamer, nullptr);
  containers.AddRef(streamer);
  KLUContainer first = FromText(kSample);
  // The empty Unicode text and the empty, untyped binary check that zero lengths survive the round
  // trip.
  KLUContainer second = FromText(R"(["second", u"", bin""<>])");
  KLUContainer stream = NewMemoryStream();
  ASSERT_EQ(streamer_procs.Serialize(streamer, first, stream), nullptr);
  ASSERT_EQ(streamer_procs.Serialize(streamer, second, stream), nullptr);
  Rewind(stream);
  KLUContainer read_first = nullptr, read_second = nullptr, past = nullptr;
  ASSERT_EQ(streamer_procs.Deserialize(streamer, &read_first, stream), nullptr);
  ASSERT_EQ(streamer_procs.Deserialize(streamer, &read_second, stream), nullptr);
  // Each Deserialize consumes exactly one object and leaves the stream at the next. After two the
  // stream is at its end, and that counts as truncation rather than as a null object.
  EXPECT_EQ(Message(streamer_procs.Deserialize(streamer, &past, stream)),
            "the serialized object is truncated");
  containers.AddRef(read_first);
  containers.AddRef(read_second);
  EXPECT_EQ(Dump(read_first), Dump(first)) << "the NaN inside keeps IsEqual from answering";
  EXPECT_TRUE(Equal(read_second, second));

  // A raw pointer has no meaning elsewhere.
  KLUContainer array = FromText("[1]");
  int target = 0;
  // The new pointer object is never referenced here: the array keeps it, and releasing the array
  // lets it go, which the count in TearDown confirms.
  ASSERT_EQ(arrays.Append(array, pointers.NewPOSRawPointer(&target, nullptr)), nullptr);
  EXPECT_EQ(Message(streamer_procs.Serialize(streamer, array, stream)),
            "a raw pointer cannot be serialized");
  for (KLUContainer c : {array, read_first, read_second, stream, first, second, streamer}) {
    containers.Release(c);
  }
}

// Bytes from elsewhere: each case is refused with its message, nothing is
// left allocated, and no declared size is allocated before it is checked.
TEST_F(POSStreams, HostileSerializedBytesAreRefusedWithinBounds) {
  // Builds the four bytes of a length, lowest first: 0x10000000 becomes 00 00 00 10. The braces
  // list characters, so zero bytes stay in the string.
  auto u32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  const std::string magic = "POS1";
  std::string deep = magic;
  // Each level is an array claiming one element, five bytes long, so the whole comes to 4 + 100 *
  // 5 = 504 bytes and exceeds the limit of 64 before its depth matters.
  for (int i = 0; i < 100; ++i) deep += "a" + u32(1);
  // After the magic comes a kind letter, then a length or count, then the contents. A number takes
  // eight bytes, so the "n" case with four is cut short. The length of "u" counts two-byte units:
  // 40 of them need 80 bytes, over the limit of 64. The array of three fails at its second
  // element, after the first was already built, which tests that parts are freed on the way out.
  const std::pair<std::string, std::string> cases[] = {
      {"", "the serialized object is truncated"},
      {"PDF1n", "not a serialized POS object"},
      {magic + "q", "unknown kind 0x71 in a serialized object"},
      {magic + "n" + u32(0), "the serialized object is truncated"},
      {magic + "s" + u32(0xffffffff), "the serialized object is larger than the streamer's limit"},
      {magic + "a" + u32(0x10000000), "the serialized object is larger than the streamer's limit"},
      {magic + "u" + u32(40) + "ab", "the serialized object is larger than the streamer's limit"},
      {magic + "s" + u32(3) + std::string("a\0b", 3), "a serialized text holds a NUL"},
      {magic + "d" + u32(2) + u32(1) + "k" + "n" + u32(0) + u32(0) + u32(1) + "k" + "s" + u32(0),
       "duplicate key \"k\""},
      {magic + "a" + u32(3) + "s" + u32(0) + "z", "unknown kind 0x7a in a serialized object"},
      {deep, "the serialized object is larger than the streamer's limit"},
  };
  // A limit of 64 bytes: the cases above stay within it or are refused by it.
  KLUContainer streamer = streamer_procs.NewPOSStreamer(64);
  containers.AddRef(streamer);
  for (const auto& [bytes, message] : cases) {
    KLUContainer stream = NewBufferStream(bytes);
    KLUContainer out = nullptr;
    // Taken after the stream exists, so the stream is not counted; a refused object must leave no
    // element or half-filled container behind.
    const uint64_t before = Counts().live_containers;
    EXPECT_EQ(Message(streamer_procs.Deserialize(streamer, &out, stream)), message) << message;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Counts().live_containers, before) << message;
    containers.Release(stream);
  }
  containers.Release(streamer);

  // With room for it, the deep one fails on its depth, not its size.
  streamer = streamer_procs.NewPOSStreamer(0);
  containers.AddRef(streamer);
  KLUContainer stream = NewBufferStream(deep);
  KLUContainer out = nullptr;
  EXPECT_EQ(Message(streamer_procs.Deserialize(streamer, &out, stream)),
            "the serialized object is nested too deep");
  containers.Release(stream);

  // Every cut of a valid serialization is refused, never read as an object.
  KLUContainer object = FromText(kSample);
  KLUContainer memory = NewMemoryStream();
  ASSERT_EQ(streamer_procs.Serialize(streamer, object, memory), nullptr);
  Rewind(memory);
  const std::string whole = ReadAll(memory);
  // Runs from the empty string to one byte short of the whole. Cuts inside the magic are reported
  // as truncated too, not as a wrong magic.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const std::string bytes = whole.substr(0, cut);  // the stream reads these in place
    KLUContainer part = NewBufferStream(bytes);
    EXPECT_EQ(Message(streamer_procs.Deserialize(streamer, &out, part)),
              "the serialized object is truncated")
        << cut;
    containers.Release(part);
  }
  for (KLUContainer c : {memory, object, streamer}) containers.Release(c);
}

// The user pointer is the number table given at registration. The type is tested first, so Get is
// called only on numbers. The cast drops the fraction: 4 passes, 5 fails, and 4.5 would count as 4
// and pass.
int32_t Even(void* user, KLUContainer value) {
  auto* numbers = static_cast<POSNumberProcs*>(user);
  return numbers->IsPOSNumber(value) && static_cast<int64_t>(numbers->Get(value)) % 2 == 0;
}

TEST_F(POSStreams, ValidatorsCheckObjectsAgainstTheirSchema) {
  // A schema maps each key to a type name or to a nested schema. A leading "?" lets the key be
  // absent, but a value that is present must still have the type. "even" is not built in, yet the
  // schema itself passes: unknown names come to light only when an object is validated.
  KLUContainer schema = FromText(
      R"({"width": "number", "name": "?string", "box": {"x": "number", "tags": "?array"},
          "id": "even", "extra": "?any"})");
  ASSERT_EQ(Message(validators.ValidateSchema(schema)), "");
  KLUContainer validator = validators.NewPOSStructValidator(schema);
  ASSERT_NE(validator, nullptr);
  containers.AddRef(validator);
  auto validate = Method<POSValidatorProcs>(validator, klu_names::kPOSValidator);

  KLUContainer sample = FromText(R"({"width": 1, "box": {"x": 2}, "id": 4})");
  int32_t valid = -1;
  // A type without a check is an error of the call, not a verdict of 0 on the object.
  EXPECT_EQ(Message(validate.Validate(validator, sample, &valid)),
            "no check registered for type \"even\"");
  auto numbers = Bind<POSNumberProcs>(lookup, klu_names::kPOSNumber);
  // The validator passes this address to Even on later calls, so the table must stay in scope as
  // long as objects are validated.
  ASSERT_EQ(validators.RegisterCallbackProc(validator, "even", &Even, &numbers), nullptr);
  EXPECT_EQ(Message(validators.RegisterCallbackProc(validator, "number", &Even, &numbers)),
            "a built-in type cannot be replaced: number");

  // Keys the schema does not name, such as "more", are accepted. The refusals cover a wrong type,
  // a missing required key, an odd id, an array where a nested dictionary belongs, and optional
  // keys of the wrong type, both nested and at the top. A mismatch gives 0 without an error.
  const std::pair<const char*, int32_t> cases[] = {
      {R"({"width": 1, "box": {"x": 2}, "id": 4})", 1},
      {R"({"width": 1, "box": {"x": 2, "tags": []}, "id": 4, "name": "n", "more": 0})", 1},
      {R"({"width": 1, "box": {"x": 2}, "id": 4, "extra": u"x"})", 1},
      {R"({"width": "1", "box": {"x": 2}, "id": 4})", 0},
      {R"({"box": {"x": 2}, "id": 4})", 0},
      {R"({"width": 1, "box": {"x": 2}, "id": 5})", 0},
      {R"({"width": 1, "box": [2], "id": 4})", 0},
      {R"({"width": 1, "box": {"x": 2, "tags": {}}, "id": 4})", 0},
      {R"({"width": 1, "box": {"x": 2}, "id": 4, "name": 3})", 0},
      {"[1]", 0},
  };
  for (const auto& [text, expected] : cases) {
    KLUContainer object = FromText(text);
    EXPECT_EQ(validate.Validate(validator, object, &valid), nullptr);
    EXPECT_EQ(valid, expected) << text;
    containers.Release(object);
  }

  // The message gives the path to the faulty entry, such as a/b for a nested one. A "?" with
  // nothing after it names no type.
  const std::pair<const char*, const char*> bad_schemas[] = {
      {"[1]", "schema: the schema is not a dictionary"},
      {R"({"a": 1})", "schema: a names no type"},
      {R"({"a": {"b": "?"}})", "schema: a/b names no type"},
  };
  for (const auto& [text, message] : bad_schemas) {
    KLUContainer bad = FromText(text);
    EXPECT_EQ(Message(validators.ValidateSchema(bad)), message);
    // A schema that fails validation yields no validator at all, so there is nothing to release
    // here.
    EXPECT_EQ(validators.NewPOSStructValidator(bad), nullptr);
    containers.Release(bad);
  }
  for (KLUContainer c : {sample, validator, schema}) containers.Release(c);
}

}  // namespace
