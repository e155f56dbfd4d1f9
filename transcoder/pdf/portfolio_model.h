#pragma once
// What the portfolio conversion reads of a PDF collection: the view, the
// navigator and the schema it describes in "collection.xml", and the
// entries of its name trees it writes out as files.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// A navigator entry given as an attribute: its name and text (UTF-8).
using PortfolioAttribute = std::pair<std::string, std::string>;

struct PortfolioNavigator {
  // SWF, Name and ID always (empty when missing), the other entries when
  // present, in the order of the description.
  std::vector<PortfolioAttribute> attributes;
  // The texts of the Strings entry's Names array, keys and values alike;
  // none when the navigator has no Strings entry.
  std::optional<std::vector<std::string>> strings;
};

struct PortfolioField {
  std::string name;
  int32_t index = 0;
  std::string subtype;
  std::string text;
  bool visible = false;
  bool canEdit = false;
};

struct PortfolioDescription {
  uint16_t viewType = 0;   // 0x1000 tile, 0x1001 details, 0x1002 custom
  uint16_t splitType = 0;  // 0x2000 default ... 0x2004 preview
  int32_t splitPosition = 0;
  // Only for a custom view with a navigator dictionary.
  std::optional<PortfolioNavigator> navigator;
  std::vector<PortfolioField> fields;
  // Texts left out because they were too long to read whole.
  std::vector<std::string> problems;
};

// The name trees a portfolio's files come from.
enum class PortfolioTree {
  kNavigatorResources,  // the custom navigator's Resources
  kResources,           // the collection's Resources
  kEmbeddedFiles,       // the catalog's Names / EmbeddedFiles
};

// One entry of a name tree, valid during its visit only.
struct PortfolioEntry {
  // The key as text (UTF-8). Embedded files: a UTF-16 key loses a leading
  // tag in angle brackets. Resources: "/" separates folders.
  std::string name;
  // Why the key could not be read whole; the entry is then left out.
  std::string problem;
  // The entry has data to write (an embedded file's EF/F stream, a
  // resource's stream).
  bool hasData = false;
  // Reads the decoded data: fills up to `size` bytes, 0 at the end; raises
  // when the data cannot be read.
  std::function<size_t(char* buffer, size_t size)> read;
};

// Answers false to end the walk.
using PortfolioVisitor = std::function<bool(PortfolioEntry&)>;

}  // namespace quorvel
