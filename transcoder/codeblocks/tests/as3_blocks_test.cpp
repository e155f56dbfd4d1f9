// The ActionScript 3 blocks define the classes, fields and methods the movie
// and the transcoder bind to by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abc_reader.h"
#include "meetrix/codeblocks/code_blocks.h"

namespace meetrix::codeblocks {
namespace {

using testing::AbcClass;
using testing::AbcFile;
using testing::ReadAbc;
using testing::TraitKind;

// Each entry serves twice: Hue stands for the class quorvel_HueShader and for the slot HueShader
// on the document class.
const char* const kModes[] = {"Color",      "ColorBurn",      "ColorDodge", "Exclusion", "Hue",
                              "Luminosity", "LuminosityMask", "Saturation", "SoftLight"};

// Holds a function, not the bytes, so that a block is fetched in SetUp. page tells the tests
// whether to expect the shader classes and ApplyFilters or their absence.
struct Block {
  const char* name;
  std::span<const uint8_t> (*bytes)();
  bool page;
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failure would print
// the parameter as raw bytes.
void PrintTo(const Block& block, std::ostream* out) {
  *out << block.name;
}

class As3BlockTest : public ::testing::TestWithParam<Block> {
 protected:
  // GoogleTest makes a new fixture for each test and parameter, so each one parses its block
  // afresh.
  void SetUp() override { abc = ReadAbc(GetParam().bytes()); }

  // Throws instead of asserting, as the ASSERT macros cannot be used in a function that returns a
  // value. GoogleTest reports the exception as a failure of the test, so callers can use the
  // reference unchecked.
  const AbcClass& Class(const std::string& name) {
    const AbcClass* cls = abc.Class(name);
    if (cls == nullptr) throw std::runtime_error("no class " + name);
    return *cls;
  }

  // Looks among instance and static traits for one with this name and kind. An empty type skips
  // the type check, as for the methods and accessors below.
  void ExpectTrait(const AbcClass& cls, const std::string& name, TraitKind kind,
                   const std::string& type = "") {
    SCOPED_TRACE(cls.name + "." + name);
    bool found = false;
    for (const auto* traits : {&cls.instance_traits, &cls.static_traits}) {
      for (const auto& trait : *traits) {
        // A getter and a setter share one name as separate traits, so a wrong kind means look
        // further, not fail.
        if (trait.name != name || trait.kind != kind) continue;
        found = true;
        if (!type.empty()) {
          EXPECT_EQ(trait.type_name, type);
        }
      }
    }
    EXPECT_TRUE(found);
  }

  AbcFile abc;
};

TEST_P(As3BlockTest, IsAbc46_16) {
  EXPECT_EQ(abc.major, 46);
  EXPECT_EQ(abc.minor, 16);
}

TEST_P(As3BlockTest, DefinesTheDocumentClassUnsealed) {
  const AbcClass& doc = Class(kDocumentClass);
  EXPECT_EQ(doc.super_name, "MovieClip");
  // The timeline sets the names of its placed instances on the document.
  EXPECT_FALSE(doc.sealed);
  const std::pair<const char*, const char*> fields[] = {{"myc", "ByteArray"},
                                                        {"myxml", "XML"},
                                                        {"ldrContext", "LoaderContext"},
                                                        {"myLoader", "customloader"},
                                                        {"b1", "customsimplebutton"},
                                                        {"s1", "Shape"},
                                                        {"url", "URLRequest"},
                                                        {"finst", "XML"}};
  // Type names are compared bare, without their package.
  for (const auto& [name, type] : fields) ExpectTrait(doc, name, TraitKind::kSlot, type);
  for (const char* method : {"frame1", "buttonClick", "buttonClick2", "onComplete"}) {
    ExpectTrait(doc, method, TraitKind::kMethod);
  }
  // The constructor registers frame1 as the script of frame 0.
  EXPECT_TRUE(abc.HasString("addFrameScript"));
  // The string check above shows that the name occurs in the file, not that the constructor uses
  // it; this one shows that the constructor has code.
  EXPECT_NE(abc.Body(doc.constructor), nullptr);
}

TEST_P(As3BlockTest, DefinesTheHelperClasses) {
  // The configuration bytes are bound to this class through the symbol table, and a class bound to
  // binary data has to extend ByteArray.
  EXPECT_EQ(Class(kConfigurationData).super_name, "ByteArray");
  EXPECT_TRUE(Class(kConfigurationData).instance_traits.empty());

  const AbcClass& button = Class("customsimplebutton");
  EXPECT_EQ(button.super_name, "SimpleButton");
  ExpectTrait(button, "loader", TraitKind::kGetter);
  ExpectTrait(button, "loader", TraitKind::kSetter);

  const AbcClass& loader = Class("customloader");
  EXPECT_EQ(loader.super_name, "Loader");
  for (const char* property : {"Url", "finst", "ID"}) {
    ExpectTrait(loader, property, TraitKind::kGetter);
    ExpectTrait(loader, property, TraitKind::kSetter);
  }
}

// Checks the strings of the file as a whole, so it tells that a name is present, not which method
// reads it. RichMedia_ is a prefix: an instance name adds the id, as in RichMedia_5.
TEST_P(As3BlockTest, ReadsTheConfigurationNames) {
  for (const char* name : {"URL", "Asset", "Params", "QuibbVars", "AutoActivate", "URI", "id",
                           "RichMedia_", "videoPlayer", "width", "height"}) {
    EXPECT_TRUE(abc.HasString(name)) << name;
  }
}

TEST_P(As3BlockTest, NavigatesOnlyToWebAndMailAddresses) {
  EXPECT_TRUE(abc.HasString("navigateToURL"));
  for (const char* scheme : {"http", "https", "mailto"}) EXPECT_TRUE(abc.HasString(scheme));
  // Absence from the strings is the check here; what a click really opens is tested by playing a
  // movie in ruffle_test.cpp.
  EXPECT_FALSE(abc.HasString("javascript"));
}

TEST_P(As3BlockTest, ShaderClassesOnlyInThePageBlock) {
  const bool page = GetParam().page;
  // Comparing with page tests both ways: the page block must have the class and the rich media
  // block must lack it.
  EXPECT_EQ(abc.Class("ByteArrayAsset") != nullptr, page);
  for (const char* mode : kModes) {
    const std::string name = std::string("quorvel_") + mode + "Shader";
    SCOPED_TRACE(name);
    const AbcClass* shader = abc.Class(name);
    // Fatal, as the shader is dereferenced below. For the rich media block the pointer is null as
    // expected and the loop moves on.
    ASSERT_EQ(shader != nullptr, page);
    if (!page) continue;
    EXPECT_EQ(shader->super_name, "ByteArrayAsset");
    EXPECT_TRUE(shader->instance_traits.empty());
    ExpectTrait(Class(kDocumentClass), std::string(mode) + "Shader", TraitKind::kSlot, "Class");
  }
  EXPECT_EQ(Class(kDocumentClass).Trait("ApplyFilters") != nullptr, page);
}

TEST(PageCodeBlockTest, DefinesTheBlendModeSetUp) {
  const AbcFile abc = ReadAbc(PageCodeBlock());
  const AbcClass* asset = abc.Class("ByteArrayAsset");
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->super_name, "ByteArray");
  ASSERT_EQ(asset->interfaces.size(), 1u);
  // The interface is looked up in the same file, so the block must define it and not merely name
  // it.
  const AbcClass* marker = abc.Class(asset->interfaces[0]);
  ASSERT_NE(marker, nullptr);
  EXPECT_TRUE(marker->is_interface);
  EXPECT_TRUE(marker->instance_traits.empty());
  const auto* version = asset->Trait("VERSION");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->type_name, "String");
  // Looks for the value among the file's strings; the check does not tie it to the VERSION trait.
  EXPECT_TRUE(abc.HasString("3.0.0.0"));

  const AbcClass* doc = abc.Class(kDocumentClass);
  ASSERT_NE(doc, nullptr);
  for (const char* bounds : {"OrigBounds", "NewBounds"}) {
    const auto* trait = doc->Trait(bounds);
    ASSERT_NE(trait, nullptr) << bounds;
    EXPECT_EQ(trait->type_name, "Rectangle");
  }
  for (const char* method : {"ApplyFilters", "ScalePattern", "UpdatePattern"}) {
    const auto* trait = doc->Trait(method);
    ASSERT_NE(trait, nullptr) << method;
    EXPECT_EQ(trait->kind, TraitKind::kMethod);
  }
  for (const char* name : {"TransparencyMask", "TransparencyMask_Inverted",
                           "TransparencyMask_Clipped", "TransparencyMask_Inverted_Clipped", "mode",
                           "blendMode", "pattern_", "cellwidth", "cellheight"}) {
    EXPECT_TRUE(abc.HasString(name)) << name;
  }
}

// The last argument names the instances, giving tests such as Blocks/As3BlockTest.IsAbc46_16/Page.
// GoogleTest accepts letters, digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Blocks, As3BlockTest,
                         ::testing::Values(Block{"RichMedia", RichMediaCodeBlock, false},
                                           Block{"Page", PageCodeBlock, true}),
                         [](const auto& block) { return std::string(block.param.name); });

}  // namespace
}  // namespace meetrix::codeblocks
