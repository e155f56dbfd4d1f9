/*
 * Reads a PDF collection through the library's numbered procedures and turns it into plain
 * strings, numbers and entries. DescribePortfolio copies the view, the custom navigator and the
 * schema fields into one description, while WalkPortfolioTree finds a tree's root from the catalog
 * and passes its entries through VisitEntry to the caller's visitor. Both rest on the same
 * helpers, where Known is asked before Entry and strings are read under a byte limit. An over-long
 * text becomes a note in the description and an over-long key a problem on its entry, so neither
 * ends the work.
 */
#include "portfolio_layer.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "library_call.h"
#include "meetrix/engine/pdf_text.h"
#include "pdf_layer.h"

namespace quorvel::pdf {
namespace {

using detail::AtomOf;
using detail::Call;

// Keys and texts longer than these are left out rather than cut.
constexpr uint32_t kMaxKeyBytes = 4096;
constexpr uint32_t kMaxTextBytes = 65536;

int32_t TypeOf(VMRKCosObj obj) {
  return Call<VMRKCosGetTypeProc>(kVMRKCos, 2, obj);
}

// A stream counts too, because a PDF stream object carries a dictionary of its own.
bool IsDictionary(VMRKCosObj obj) {
  const int32_t type = TypeOf(obj);
  return type == kVMRKCosDict || type == kVMRKCosStream;
}

// Answers false for an object that is no dictionary, so lookups can be chained without testing the
// type at each level.
bool Known(VMRKCosObj dict, const char* key) {
  return IsDictionary(dict) && Call<VMRKCosDictKnownStringProc>(kVMRKCos, 86, dict, key) != 0;
}

// Does no type or presence test of its own; callers ask Known for the same key first.
VMRKCosObj Entry(VMRKCosObj dict, const char* key) {
  return Call<VMRKCosDictGetStringProc>(kVMRKCos, 85, dict, key);
}

// A string's bytes whole; nullopt when there are more than `limit`.
std::optional<std::string> StringBytes(VMRKCosObj obj, uint32_t limit = kMaxKeyBytes) {
  // One byte more than the limit tells a full string from an over-long one: with 4096, a string of
  // 4096 bytes is returned whole, while a length of 4097 gives nullopt.
  std::string bytes(size_t{limit} + 1, '\0');
  uint32_t length = 0;
  Call<VMRKCosStringBytesProc>(kVMRKCos, 58, obj, bytes.data(), limit + 1, &length);
  if (length > limit) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// The text of a name or string as UTF-8, whole: a string too long is left
// out, with a note in `problems`.
std::string WholeText(VMRKCosObj obj, const std::string& what, std::vector<std::string>& problems) {
  // Strings go on to be read as bytes, because CosObjectText stops at the first zero and a
  // UTF-16BE "A" is already 00 41.
  if (TypeOf(obj) != kVMRKCosString) return CosObjectText(obj);
  const std::optional<std::string> bytes = StringBytes(obj, kMaxTextBytes);
  if (!bytes) {
    problems.push_back(what + " is longer than " + std::to_string(kMaxTextBytes) +
                       " bytes and was left out");
    return {};
  }
  return meetrix::engine::PdfTextToUtf8(*bytes);
}

// The state of one walk, handed to VisitEntry for each entry. It only points at the caller's
// visitor, which must outlive the walk.
struct Walk {
  PortfolioTree tree;
  const PortfolioVisitor* visit;
  std::exception_ptr error;
};

// Builds one entry from a key and value of the tree and gives it to the visitor, whose answer
// decides whether the walk goes on.
bool VisitEntry(Walk& walk, VMRKCosObj key, VMRKCosObj value) {
  PortfolioEntry entry;
  VMRKCosObj data{};
  if (walk.tree == PortfolioTree::kEmbeddedFiles) {
    // An entry without EF or F is passed over unseen; true keeps the walk going to the next one.
    if (!Known(value, "EF")) return true;
    const VMRKCosObj files = Entry(value, "EF");
    if (!Known(files, "F")) return true;
    data = Entry(files, "F");
    const std::optional<std::string> bytes =
        TypeOf(key) == kVMRKCosString ? StringBytes(key) : std::nullopt;
    // With an unreadable key the entry still reaches the visitor, with an empty name and the
    // reason in `problem`.
    if (bytes) {
      entry.name = EmbeddedFileName(*bytes);
    } else {
      entry.problem = TypeOf(key) == kVMRKCosString ? "its name is too long" : "it has no name";
    }
  } else {
    // In the two resource trees the value is itself the data, with no file specification around
    // it.
    data = value;
    const int32_t type = TypeOf(key);
    if (type == kVMRKCosString) {
      const std::optional<std::string> bytes = StringBytes(key);
      if (bytes) {
        entry.name = meetrix::engine::PdfTextToUtf8(*bytes);
      } else {
        entry.problem = "its name is too long";
      }
    } else {
      entry.name = CosObjectText(key);
    }
  }
  // `read` stays an empty function when the data is no stream, and calling it would throw, so
  // visitors must look at hasData first.
  entry.hasData = TypeOf(data) == kVMRKCosStream;
  std::optional<CosStreamReader> stream;
  if (entry.hasData) {
    // The reader is opened at the first read and kept for the following ones, so an entry that is
    // only looked at opens no stream. The lambda refers to locals of this function and must not be
    // kept after the visit.
    entry.read = [&](char* buffer, size_t size) {
      if (!stream) stream.emplace(data);
      return stream->Read(buffer, size);
    };
  }
  return (*walk.visit)(entry);
}

VMRKCosObj Catalog(VMRKDocument doc) {
  const VMRKCosDoc cos_doc = Call<VMRKDocCosDocProc>(kVMRKPDModel, 78, doc);
  return Call<VMRKCosDocRootProc>(kVMRKCos, 34, cos_doc);
}

// The dictionary a tree hangs on, or none.
std::optional<VMRKCosObj> TreeRoot(VMRKDocument doc, PortfolioTree tree) {
  const VMRKCosObj catalog = Catalog(doc);
  switch (tree) {
    case PortfolioTree::kNavigatorResources: {
      if (!Known(catalog, "Collection")) return std::nullopt;
      const VMRKCosObj collection = Entry(catalog, "Collection");
      if (!Known(collection, "Navigator")) return std::nullopt;
      const VMRKCosObj navigator = Entry(collection, "Navigator");
      if (!Known(navigator, "Resources")) return std::nullopt;
      return Entry(navigator, "Resources");
    }
    case PortfolioTree::kResources: {
      if (!Known(catalog, "Collection")) return std::nullopt;
      const VMRKCosObj collection = Entry(catalog, "Collection");
      if (!Known(collection, "Resources")) return std::nullopt;
      return Entry(collection, "Resources");
    }
    case PortfolioTree::kEmbeddedFiles: {
      if (!Known(catalog, "Names")) return std::nullopt;
      const VMRKCosObj names = Entry(catalog, "Names");
      if (!Known(names, "EmbeddedFiles")) return std::nullopt;
      return Entry(names, "EmbeddedFiles");
    }
  }
  return std::nullopt;
}

// Attributes follow the order of the table. A missing one marked `always` is listed with empty
// text, and so is one whose text was too long, which also leaves a note in `problems`.
PortfolioNavigator DescribeNavigator(VMRKCosObj navigator, std::vector<std::string>& problems) {
  PortfolioNavigator out;
  struct Attribute {
    const char* key;
    bool always;
  };
  static constexpr Attribute kAttributes[] = {
      {"SWF", true},   {"Name", true},     {"Desc", false},       {"Category", false},
      {"ID", true},    {"Version", false}, {"APIVersion", false}, {"LoadType", false},
      {"Icon", false}, {"Locale", false}};
  for (const Attribute& attribute : kAttributes) {
    const bool present = Known(navigator, attribute.key);
    if (!present && !attribute.always) continue;
    out.attributes.emplace_back(
        attribute.key, present
                           ? WholeText(Entry(navigator, attribute.key),
                                       std::string("the navigator's ") + attribute.key, problems)
                           : "");
  }
  if (Known(navigator, "Strings")) {
    // Set before Names is looked up, so a Strings entry without a Names array gives an empty list
    // rather than none.
    out.strings.emplace();
    const VMRKCosObj strings = Entry(navigator, "Strings");
    if (Known(strings, "Names")) {
      const VMRKCosObj names = Entry(strings, "Names");
      if (TypeOf(names) == kVMRKCosArray) {
        const int32_t count = Call<VMRKCosArrayLengthProc>(kVMRKCos, 29, names);
        for (int32_t i = 0; i < count; ++i) {
          // A text that is too long still takes its place as an empty string, so the keys and
          // values after it keep their positions.
          out.strings->push_back(WholeText(Call<VMRKCosArrayGetProc>(kVMRKCos, 25, names, i),
                                           "a navigator string", problems));
        }
      }
    }
  }
  return out;
}

// A text object of the library for one use.
class Text {
 public:
  Text() : m_text(Call<VMRKNewTextProc>(kVMRKASExtra, 3)) {}
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() {
    // Called through the bare slot, since a PdfLibraryError thrown by Call would end the program
    // if it left a destructor.
    if (auto destroy = Slot<VMRKDestroyTextProc>(kVMRKASExtra, 12); destroy && m_text) {
      destroy(m_text);
    }
  }
  VMRKText Get() const { return m_text; }

 private:
  VMRKText m_text;
};

std::string AtomText(VMRKAtom atom) {
  if (atom == 0 || atom == kVMRKNoAtom) return {};
  const char* text = Call<VMRKAtomGetStringProc>(kVMRKCore, 7, atom);
  return text ? text : "";
}

}  // namespace

std::string EmbeddedFileName(const std::string& key) {
  const bool utf16 = key.size() > 2 && static_cast<uint8_t>(key[0]) == 0xFE &&
                     static_cast<uint8_t>(key[1]) == 0xFF;
  std::string name = meetrix::engine::PdfTextToUtf8(key);
  // The tag is cut after decoding, so the search runs on UTF-8 text: "<3>report.doc" has its ">"
  // at 2, loses three characters and becomes "report.doc". A key without the byte-order mark keeps
  // its brackets.
  if (utf16 && !name.empty() && name[0] == '<') {
    // A tag without its end keeps the whole name.
    if (const size_t end = name.find('>'); end != std::string::npos) name.erase(0, end + 1);
  }
  return name;
}

bool IsCollection(VMRKDocument doc) {
  const VMRKCollection collection = Call<VMRKDocCollectionProc>(kVMRKPDModel, 598, doc);
  return Call<VMRKCollectionIsValidProc>(kVMRKPDModel, 597, collection) != 0;
}

// Does not test whether the collection is valid; IsCollection answers that.
PortfolioDescription DescribePortfolio(VMRKDocument doc) {
  const VMRKCollection collection = Call<VMRKDocCollectionProc>(kVMRKPDModel, 598, doc);
  VMRKCollectionViewRecord view{};
  view.size = sizeof view;
  Call<VMRKCollectionViewProc>(kVMRKPDModel, 603, collection, &view);
  PortfolioDescription out;
  out.viewType = view.view_type;
  out.splitType = view.split_type;
  out.splitPosition = view.split_position;
  if (view.view_type == kVMRKViewCustom) {
    out.navigator = DescribeNavigator(view.navigator, out.problems);
  }

  const VMRKCollectionSchema schema = Call<VMRKCollectionSchemaProc>(kVMRKPDModel, 605, collection);
  const int32_t count = Call<VMRKSchemaFieldCountProc>(kVMRKPDModel, 607, schema);
  if (count > 0) {
    // One text object serves all fields, so its content is copied into the PortfolioField before
    // the next round uses it again.
    const Text text;
    for (int32_t i = 0; i < count; ++i) {
      VMRKCollectionFieldRecord field{};
      field.size = sizeof field;
      // AtomText turns this value, and the zero that `subtype` starts from, into an empty string.
      field.name = kVMRKNoAtom;
      field.index = i;
      field.text = text.Get();
      Call<VMRKSchemaFieldProc>(kVMRKPDModel, 608, schema, &field);
      const char* content = Call<VMRKTextGetStringProc>(kVMRKASExtra, 25, text.Get());
      out.fields.push_back(PortfolioField{.name = AtomText(field.name),
                                          .index = field.index,
                                          .subtype = AtomText(field.subtype),
                                          .text = content ? content : "",
                                          .visible = field.visible != 0,
                                          .canEdit = field.can_edit != 0});
    }
  }
  return out;
}

void WalkPortfolioTree(VMRKDocument doc, PortfolioTree tree, const PortfolioVisitor& visit) {
  const std::optional<VMRKCosObj> root = TreeRoot(doc, tree);
  // A document without this tree, or with something other than a dictionary in its place, ends
  // here quietly and the visitor is not called.
  if (!root || !IsDictionary(*root)) return;
  Walk walk{tree, &visit, nullptr};
  WalkNameTree(*root,
               [&](VMRKCosObj key, VMRKCosObj value) { return VisitEntry(walk, key, value); });
}

}  // namespace quorvel::pdf
