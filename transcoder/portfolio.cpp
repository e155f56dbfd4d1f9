/*
 * Turns an open PDF collection into files and folders, then converts the PDF documents among them.
 * The description is written as collection.xml first; after it the name trees are walked, with one
 * TreeWriter per tree turning entries into files and remembering the names it wrote. The list kept
 * for the embedded files drives the last stage, which reads those files back from disk and hands
 * each PDF to the supplied conversion and thumbnail callbacks. A bad entry costs only itself,
 * while a failed or aborted member ends the loop.
 */
#include "portfolio.h"

#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "run_state.h"
#include "safe_names.h"
#include "xml_text.h"

namespace quorvel {
namespace {

// The leading space lets calls be chained straight after an element name or another attribute.
// Values are escaped here, so callers pass them plain.
std::string Attribute(const std::string& name, const std::string& value) {
  return " " + name + "=\"" + EscapeXML(value) + "\"";
}

const char* ViewTypeText(uint16_t type) {
  switch (type) {
    case 0x1000:
      return "Tile";
    case 0x1001:
      return "Details";
    case 0x1002:
      return "Custom";
    default:
      return "";
  }
}

const char* SplitTypeText(uint16_t type) {
  static const char* const kNames[] = {"Default", "Horizontal", "Vertical", "None", "Preview"};
  // The range test guards the array index: 0x2002 gives index 2, "Vertical", while 0x2005 gives an
  // empty text.
  return type >= 0x2000 && type <= 0x2004 ? kNames[type - 0x2000] : "";
}

// A name from a document as a message may show it: control characters
// become "?".
std::string Shown(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

// A folder below the output prefix: the prefix, one separator, the name.
// Without a prefix the outputs go to the current folder.
std::string Below(const std::string& prefix, const char* name) {
  // The prefixes "out" and "out/" both lead to "out/Resources". The empty case must go first,
  // since back() needs at least one character.
  if (prefix.empty()) return name;
  return prefix + (prefix.back() == '/' ? "" : "/") + name;
}

bool EndsWithPdf(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  // Only A to Z are lowered, whatever the locale is, so "A.PDF" counts as a PDF name.
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return end == ".pdf";
}

// Writes the entries of one name tree into a folder made when the first
// entry is written. Entries that cannot be written are reported and left
// out; the walk goes on.
class TreeWriter {
 public:
  // Writes into the folder `name` below the output prefix; no link is
  // followed from the prefix's folder on.
  TreeWriter(const std::string& prefix, const char* name, bool foldersInNames,
             std::ostream* diagnostics)
      : m_base(prefix),
        m_name(name),
        m_path(Below(prefix, name)),
        m_foldersInNames(foldersInNames),
        m_diagnostics(diagnostics) {}

  // The names written, in the order of the tree.
  const std::vector<std::string>& Written() const { return m_written; }

  // Returns true on each path, so a bad entry does not end the walk. What is thrown in the try
  // block, from a refused name to a failed write, ends in one report for this entry.
  bool Visit(PortfolioEntry& entry) {
    if (!entry.problem.empty()) {
      Report("an entry", entry.problem);
      return true;
    }
    if (!entry.hasData) {
      // An entry without data is reported only where names hold folders; among the embedded files
      // it is passed over in silence.
      if (m_foldersInNames) Report(entry.name, "it has no data");
      return true;
    }
    try {
      std::vector<std::string> pieces = Pieces(entry.name);
      if (pieces.empty()) throw std::runtime_error("the name is empty");
      // The pieces are all judged before a folder is made, so a name with one refused piece leaves
      // nothing behind.
      for (const std::string& piece : pieces) {
        if (const std::string why = UnsafeNameReason(piece); !why.empty()) {
          throw std::runtime_error(why);
        }
      }
      // When making the folder throws, m_folder stays empty and the next entry tries again.
      if (!m_folder) m_folder.emplace(OutputFolder(m_base.empty() ? "." : m_base).Child(m_name));
      std::optional<OutputFolder> inner;
      for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        // The child is built before emplace destroys the folder it was reached from. For
        // "a/b/c.png" inner is first "a", then "b" within it, and the last piece is left for
        // WriteFile.
        inner.emplace((inner ? *inner : *m_folder).Child(pieces[i]));
      }
      (inner ? *inner : *m_folder).WriteFile(pieces.back(), entry.read);
      // Reached only when WriteFile did not throw; ConvertPortfolio relies on this list to find
      // its members.
      m_written.push_back(entry.name);
    } catch (const std::exception& error) {
      Report(entry.name, error.what());
    }
    return true;
  }

  const std::string& Path() const { return m_path; }

 private:
  // The name's folders and file: split at "/" for resources, where a run
  // of slashes counts as one and leading or trailing ones give no piece.
  std::vector<std::string> Pieces(const std::string& name) const {
    // An embedded file's name stays one piece, slashes included, and is judged whole.
    if (!m_foldersInNames) return {name};
    std::vector<std::string> pieces;
    size_t start = 0;
    // For "/a//b" the empty stretches at 0 and 3 give nothing, and "a" and "b" are kept. The last
    // piece ends at size(), which puts start one past it and stops the loop.
    while (start <= name.size()) {
      const size_t end = std::min(name.find('/', start), name.size());
      if (end > start) pieces.push_back(name.substr(start, end - start));
      start = end + 1;
    }
    return pieces;
  }

  void Report(const std::string& name, const std::string& why) const {
    if (!m_diagnostics) return;
    *m_diagnostics << "quorvelapp: " << Shown(m_path) << ": skipped \"" << Shown(name)
                   << "\": " << why << '\n';
  }

  std::string m_base;
  std::string m_name;
  std::string m_path;
  bool m_foldersInNames;
  std::ostream* m_diagnostics;
  std::optional<OutputFolder> m_folder;
  std::vector<std::string> m_written;
};

void WriteTree(PdfDocument& document, PortfolioTree tree, TreeWriter& writer) {
  document.WalkPortfolioTree(tree, [&](PortfolioEntry& entry) { return writer.Visit(entry); });
}

}  // namespace

std::string CollectionText(const PortfolioDescription& portfolio) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Document version=\"1.0\">\r\n";
  text += "<View" + Attribute("Type", ViewTypeText(portfolio.viewType)) +
          Attribute("Split", SplitTypeText(portfolio.splitType)) +
          Attribute("SplitPos", std::to_string(portfolio.splitPosition));
  // The same view type makes ConvertPortfolio write the navigator's resources. The Navigator
  // element is written even when the document describes none; it then has no attributes and no
  // content.
  if (portfolio.viewType == 0x1002) {
    text += "><Navigator";
    if (portfolio.navigator) {
      for (const auto& [name, value] : portfolio.navigator->attributes) {
        text += Attribute(name, value);
      }
    }
    text += ">";
    // A list that is present but empty still gives a Strings element; an absent list gives none.
    if (portfolio.navigator && portfolio.navigator->strings) {
      text += "<Strings>";
      for (const std::string& item : *portfolio.navigator->strings) {
        text += "<String>" + EscapeXML(item) + "</String>";
      }
      text += "</Strings>";
    }
    text += "</Navigator></View>";
  } else {
    text += "/>";
  }
  if (!portfolio.fields.empty()) {
    text += "<Schema>";
    for (const PortfolioField& field : portfolio.fields) {
      text += "<Field" + Attribute("fieldName", field.name) +
              Attribute("index", std::to_string(field.index)) +
              Attribute("subtype", field.subtype) + Attribute("fieldText", field.text) +
              Attribute("visible", field.visible ? "true" : "false") +
              Attribute("canEdit", field.canEdit ? "true" : "false") + "/>";
    }
    text += "</Schema>";
  }
  text += "</Document>\r\n";
  return text;
}

// The search finds the first ".pdf", not the last: "a.pdf.b.pdf" gives "a". "A.PDF" has no match
// and loses four characters, which also gives "A". A name shorter than four characters gives an
// empty string.
std::string MemberName(const std::string& fileName) {
  if (const size_t found = fileName.find(".pdf"); found != std::string::npos) {
    return fileName.substr(0, found);
  }
  return fileName.size() >= 4 ? fileName.substr(0, fileName.size() - 4) : std::string();
}

bool ConvertPortfolio(PdfDocument& document, const ConversionRequest& request,
                      const PortfolioServices& services, bool& needsPassword, bool& aborted) {
  aborted = false;
  const std::string& prefix = request.outputDir;
  // One level, as for the movies; a failure shows when the file is written.
  if (!prefix.empty()) ::mkdir(prefix.c_str(), 0777);

  const PortfolioDescription description = document.DescribePortfolio();
  for (const std::string& problem : description.problems) {
    if (services.diagnostics)
      *services.diagnostics << "quorvelapp: collection.xml: " << problem << '\n';
  }
  const std::string inputs[] = {request.input};
  WriteFileAtomically(prefix + "collection.xml", CollectionText(description), inputs);

  if (description.viewType == 0x1002) {
    TreeWriter navigator(prefix, "NavigatorResources", true, services.diagnostics);
    WriteTree(document, PortfolioTree::kNavigatorResources, navigator);
  }
  TreeWriter resources(prefix, "Resources", true, services.diagnostics);
  WriteTree(document, PortfolioTree::kResources, resources);
  TreeWriter files(prefix, "EmbeddedFiles", false, services.diagnostics);
  WriteTree(document, PortfolioTree::kEmbeddedFiles, files);

  // Only what this run wrote: a stale file of an earlier run is no member.
  for (const std::string& file : files.Written()) {
    if (!EndsWithPdf(file)) continue;
    // Asked before each PDF member, so an abort already requested stops the loop before the next
    // member's folder or movies are begun. The result is still true: callers must look at aborted
    // to tell this from a full run.
    if (PageRun().Aborted()) {
      aborted = true;
      return true;
    }
    const std::string converted = Below(prefix, "ConvertedFiles");
    ::mkdir(converted.c_str(), 0777);
    // The copy keeps the request's other options; the assignments below replace what belongs to
    // the outer document, such as its input, output prefix, page range and portfolio flag.
    ConversionRequest member = request;
    member.input = files.Path() + "/" + file;
    member.outputDir = converted + "/" + MemberName(file);
    member.minPage = 0;
    member.maxPage = 1000000;
    member.portfolio = false;
    member.inlineInput = false;
    member.maxFailures = -1;
    member.as2 = false;
    bool memberAborted = false;
    if (!services.convertDocument(member, needsPassword, memberAborted)) return false;
    // Tested after the return value, so a member that fails outright gives false, and one that was
    // merely aborted gives true with the flag set.
    if (memberAborted) {
      aborted = true;
      return true;
    }
    // Made only after the member's own conversion succeeded, from the same file and into the same
    // output prefix.
    const ThumbnailRequest thumbnail{.input = member.input,
                                     .outputDir = member.outputDir,
                                     .dpi = 72,
                                     .minPage = 0,
                                     .maxPage = 1000000,
                                     .firstPageOnly = true,
                                     .password = request.password,
                                     .pageTimeLimit = request.pageTimeLimit};
    if (!services.createThumbnails(thumbnail, needsPassword)) return false;
  }
  return true;
}

decltype(ConversionServices::convertPortfolio) MakePortfolioConverter(
    const ProgramServices& services, std::ostream* diagnostics) {
  // The program's services are held by reference and the stream by pointer, so both must outlive
  // the returned function. The inner callbacks refer to this call's context and are used only
  // until ConvertPortfolio returns.
  return [&services, diagnostics](ConversionContext& context, PdfDocument& document,
                                  const ConversionRequest& request, bool& needsPassword,
                                  bool& aborted) {
    PortfolioServices portfolio;
    portfolio.convertDocument = [&](const ConversionRequest& member, bool& needs,
                                    bool& memberAborted) {
      return ConvertDocument(context, member, services.conversion, needs, memberAborted);
    };
    portfolio.createThumbnails = [&](const ThumbnailRequest& thumbnail, bool& needs) {
      // Calling an empty std::function would throw bad_function_call; this gives a readable
      // message instead. It is raised when the first member needs its thumbnail, after that member
      // was converted.
      if (!services.createThumbnails) throw std::runtime_error("thumbnails are not available");
      return services.createThumbnails(context, thumbnail, needs);
    };
    portfolio.diagnostics = diagnostics;
    return ConvertPortfolio(document, request, portfolio, needsPassword, aborted);
  };
}

}  // namespace quorvel
