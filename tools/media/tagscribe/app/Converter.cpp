/*
 * Converts one FLV file into an XML file, adding an element for each tag that is neither audio nor
 * video. The output is opened first, then the tree is built in memory from the header and the tags
 * in file order, and it is written and committed at the end. Script and command payloads are
 * parsed into AMF messages and handed to a renderer shared by the whole file, so its element
 * budget spans the tags. Problems go to stderr; a truncated file still yields XML.
 */
#include "app/Converter.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "amf/AmfMessage.h"
#include "app/Progress.h"
#include "app/ScriptRenderer.h"
#include "base/MessageBuffer.h"
#include "meetrix/flv/error.h"
#include "meetrix/flv/tag_reader.h"
#include "meetrix/platform/output_file.h"
#include "xml/XmlElement.h"

namespace tagscribe {

namespace {

// Elements that containers repeated through references may add to one file.
constexpr std::uint64_t kRepeatedElementBudget = 100000;

void Report(const TCString& input, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Ends a line of progress dots first, so the message starts on its own line. Text beyond 1023
// characters is cut.
void Report(const TCString& input, const char* format, ...) {
  ProgressDots::BreakLine();
  char text[1024];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "tagscribe: %s: %s\n", input.CStr(), text);
}

// The format must consume exactly one unsigned long, as "%lu" does.
TCString Formatted(const char* format, unsigned long value) {
  TCString text;
  text.Format(format, value);
  return text;
}

void AddLeaf(XmlElement& parent, const char* name, const TCString& text) {
  TCRefPtr<XmlElement> leaf(new XmlElement(name));
  leaf->SetText(text);
  parent.AddChild(leaf.Get());
}

// The words carry a trailing space and the last one is trimmed: audio and video together give
// "audio video", no known flag gives empty text.
TCString FlagWords(std::uint8_t flags) {
  TCString words;
  if (flags & meetrix::flv::kFlagAudio) words.Append("audio ");
  if (flags & meetrix::flv::kFlagVideo) words.Append("video ");
  if (flags & meetrix::flv::kFlagData) words.Append("data ");
  words.Trim();
  return words;
}

// Types without a word appear as their decimal number.
TCString TypeWord(std::uint8_t type) {
  if (type == meetrix::flv::kTagScript) return TCString("data");
  if (type == meetrix::flv::kTagCommand) return TCString("command");
  return Formatted("%lu", type);
}

TCRefPtr<XmlElement> MakeMessage(const meetrix::flv::TagHeader& header) {
  TCRefPtr<XmlElement> message(new XmlElement("Message"));
  TCString time;
  time.Format("%d", header.time);
  message->SetAttribute("time", time);
  message->SetAttribute("type", TypeWord(header.Type()));
  return message;
}

// Made for a single file: the offset, the count of broken messages and the renderer's budget run
// on from tag to tag. It keeps references to the input name and the reader, so both must outlive
// it.
class FileConverter {
 public:
  FileConverter(const TCString& input, meetrix::flv::TagReader& reader)
      : m_input(input), m_reader(reader), m_renderer(kRepeatedElementBudget) {}

  // Fills root; false (reported) when the header is not FLV.
  bool Fill(XmlElement& root);

 private:
  bool AddHeader(XmlElement& root);
  void AddTag(XmlElement& root, const meetrix::flv::TagInfo& tag);
  void AddCutTag(XmlElement& root, std::uint64_t offset);

  const TCString& m_input;
  meetrix::flv::TagReader& m_reader;
  ScriptRenderer m_renderer;
  // Where the next tag header should start; needed to locate a tag that the reader reports as
  // truncated.
  std::uint64_t m_next_offset = 0;
  unsigned m_broken_messages = 0;
};

// The signature is checked on its own before the header is read, so a foreign file and a short FLV
// header get different messages.
bool FileConverter::AddHeader(XmlElement& root) {
  std::array<std::uint8_t, 3> signature{};
  if (!m_reader.ReadAt(0, signature) || std::memcmp(signature.data(), "FLV", 3) != 0) {
    Report(m_input, "not an FLV file (no \"FLV\" signature)");
    return false;
  }
  const auto header = m_reader.ReadFileHeader();
  if (!header) {
    Report(m_input, "FLV header cut short (%llu bytes)",
           static_cast<unsigned long long>(m_reader.FileSize()));
    return false;
  }
  if (header->flags == 0) {
    Report(m_input, "FLV header has no flags set");
    return false;
  }
  AddLeaf(root, "Signature", "FLV");
  AddLeaf(root, "Version", Formatted("%lu", header->version));
  AddLeaf(root, "Flag", FlagWords(header->flags));
  AddLeaf(root, "DataPos", Formatted("%lu", header->data_offset));
  // A data offset smaller than the header is raised to the header size. The trailer added to it is
  // the size field that stands before the first tag.
  m_next_offset = std::max<std::uint64_t>(header->data_offset, meetrix::flv::kFileHeaderSize) +
                  meetrix::flv::kTrailerSize;
  return true;
}

// Audio and video leave no trace in the XML. A tag of unknown type gets an element with time and
// type but no content.
void FileConverter::AddTag(XmlElement& root, const meetrix::flv::TagInfo& tag) {
  const std::uint8_t type = tag.header.Type();
  if (type == meetrix::flv::kTagAudio || type == meetrix::flv::kTagVideo) return;
  TCRefPtr<XmlElement> message = MakeMessage(tag.header);
  root.AddChild(message.Get());
  if (type != meetrix::flv::kTagScript && type != meetrix::flv::kTagCommand) return;
  // ReadPayload is not told which tag is meant, so it has to come before the next call to Next.
  const std::vector<std::uint8_t> payload = m_reader.ReadPayload();
  MessageBufferRef buffer(new MessageBuffer(256));
  // Set before AmfMessage is constructed, since its parsing depends on the type.
  buffer->SetType(type);
  buffer->SetTime(static_cast<std::uint32_t>(tag.header.time));
  buffer->Append(payload.data(), payload.size());
  const AmfMessage amf(buffer);
  m_renderer.AddMessage(*message, amf);
  if (amf.Broken()) ++m_broken_messages;
}

// Tells two cuts apart: if not even the tag header can be read there is nothing to add, otherwise
// the header still supplies time and type.
void FileConverter::AddCutTag(XmlElement& root, std::uint64_t offset) {
  meetrix::flv::RawTagHeader raw{};
  if (!m_reader.ReadAt(offset, raw)) {
    Report(m_input,
           "file ends inside the tag header at offset %llu; the XML holds the tags before it",
           static_cast<unsigned long long>(offset));
    return;
  }
  // A tag whose payload is cut still gets its element, without content.
  const meetrix::flv::TagHeader header = meetrix::flv::ParseTagHeader(raw);
  if (header.Type() != meetrix::flv::kTagAudio && header.Type() != meetrix::flv::kTagVideo)
    root.AddChild(MakeMessage(header).Get());
  Report(m_input,
         "file ends inside the payload of the tag at offset %llu; the XML holds the tags before it",
         static_cast<unsigned long long>(offset));
}

bool FileConverter::Fill(XmlElement& root) {
  if (!AddHeader(root)) return false;
  meetrix::flv::TagInfo tag;
  meetrix::flv::TagStatus status;
  while ((status = m_reader.Next(tag)) == meetrix::flv::TagStatus::kTag) {
    AddTag(root, tag);
    // Moved on only after a complete tag, so on truncation it still points at the start of the cut
    // one.
    m_next_offset = tag.EndOffset();
  }
  // Truncation, broken messages and a spent budget are reported, but the result stays true and the
  // XML is written.
  if (status == meetrix::flv::TagStatus::kTruncated) AddCutTag(root, m_next_offset);
  if (m_broken_messages > 0)
    Report(
        m_input,
        "%u script message(s) hold an AMF0 value that cannot be read (record set, XML document or "
        "unknown marker); their values before it are kept",
        m_broken_messages);
  if (m_renderer.BudgetExhausted())
    Report(
        m_input,
        "references repeat script data more than %llu elements' worth; the repeats beyond it are "
        "written empty",
        static_cast<unsigned long long>(kRepeatedElementBudget));
  return true;
}

}  // namespace

// False means that the reason has already been printed. Failures before the write step return
// without touching the output stream, and Commit is reached only after the whole tree was written.
bool ConvertFile(const TCString& input, const TCString& output,
                 std::span<const std::string> run_inputs) {
  // Refused before anything is read or written: an output that is this or
  // another input of the run (however spelled or linked), or that is not a
  // regular file.
  std::optional<meetrix::platform::OutputFile> out;
  try {
    out.emplace(output.CStr(), run_inputs);
  } catch (const meetrix::platform::OutputError& e) {
    struct stat in {};
    struct stat same {};
    // Equal device and inode numbers identify one file under two names. This only picks the
    // clearer message; the output was already refused.
    if (::stat(input.CStr(), &in) == 0 && ::stat(output.CStr(), &same) == 0 &&
        in.st_dev == same.st_dev && in.st_ino == same.st_ino) {
      Report(input, "not converted: the output \"%s\" is the input file itself", output.CStr());
    } else {
      Report(input, "not converted: %s", e.what());
    }
    return false;
  }
  TCRefPtr<XmlElement> root(new XmlElement("root"));
  root->AddOpeningComment("This is the opening comment");
  try {
    meetrix::flv::TagReader reader(input.CStr());
    FileConverter converter(input, reader);
    // Fill has reported the reason itself, so nothing is printed here.
    if (!converter.Fill(*root)) return false;
  } catch (const meetrix::flv::Error& e) {
    // The message names the file already.
    ProgressDots::BreakLine();
    std::fprintf(stderr, "tagscribe: %s\n", e.what());
    return false;
  }
  root->AddClosingComment("This is a closing comment");
  try {
    // Cleared so that an older error is not blamed on this write. If the write fails without
    // setting errno, EIO stands in.
    errno = 0;
    if (!root->Write(out->Stream())) {
      Report(input, "cannot write \"%s\": %s", output.CStr(),
             std::strerror(errno != 0 ? errno : EIO));
      return false;
    }
    // Inside the try because committing can fail with an OutputError as well.
    out->Commit();
  } catch (const meetrix::platform::OutputError& e) {
    Report(input, "%s", e.what());
    return false;
  }
  return true;
}

}  // namespace tagscribe
