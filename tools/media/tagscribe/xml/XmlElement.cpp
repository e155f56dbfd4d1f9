/*
 * Serialises a tree of elements to a stdio stream, and settles what the tree holds while it is
 * being built. SetText and AddChild each clear what the other set, so Write meets either children
 * or a text. Write recurses depth first; each element wraps the same stream in its own Out, which
 * remembers a failed write, and the results are joined on the way back up. Attribute values are
 * written with entities, while leaf text goes through CDATA sections.
 */
#include "xml/XmlElement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace tagscribe {

namespace {

// Takes an unsigned char so that bytes above 0x7F compare as large values rather than negative
// ones. Each byte is judged alone: both bytes of a two-byte UTF-8 character are dropped.
bool KeptInText(unsigned char c) {
  return c == 9 || c == 10 || c == 13 || (c >= 0x20 && c <= 0x7F);
}

// Borrows the stream without closing it. A failure sticks in m_ok, so callers can make many Put
// calls and ask Ok once at the end.
class Out {
 public:
  explicit Out(std::FILE* file) : m_file(file) {}
  void Put(std::string_view text) {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), m_file) != text.size())
      m_ok = false;
  }
  void Indent(int depth) {
    for (int i = 0; i < depth; ++i) Put("    ");
  }
  bool Ok() const { return m_ok; }

 private:
  std::FILE* m_file;
  bool m_ok = true;
};

// The view borrows the string's buffer, so it must not outlive s.
std::string_view View(const TCString& s) {
  return {s.CStr(), s.Length()};
}

// Copies the run before each special character, then its entity, and goes on after it: "v&w" is
// written as "v", "&amp;" and "w".
void PutEscaped(Out& out, const TCString& value) {
  std::string_view rest = View(value);
  while (!rest.empty()) {
    const std::size_t at = rest.find_first_of("<>&'\"");
    out.Put(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    switch (rest[at]) {
      case '<':
        out.Put("&lt;");
        break;
      case '>':
        out.Put("&gt;");
        break;
      case '&':
        out.Put("&amp;");
        break;
      case '\'':
        out.Put("&apos;");
        break;
      // Only the double quote is left here, as find_first_of stops at no other character.
      default:
        out.Put("&quot;");
        break;
    }
    rest.remove_prefix(at + 1);
  }
}

// A "]]>" in the text would end the section early; it is split between two
// sections so the reader gets the text back unchanged.
void PutCdata(Out& out, const TCString& text) {
  std::string_view rest = View(text);
  out.Put("<![CDATA[");
  for (std::size_t at; (at = rest.find("]]>")) != std::string_view::npos;) {
    // The two brackets stay in this section and the ">" opens the next: for "a]]>b", at is 1,
    // "a]]" is written and ">b" remains.
    out.Put(rest.substr(0, at + 2));
    out.Put("]]><![CDATA[");
    rest.remove_prefix(at + 2);
  }
  out.Put(rest);
  out.Put("]]>");
}

void PutComment(Out& out, int depth, const TCString& comment) {
  out.Indent(depth);
  out.Put("<!--");
  out.Put(View(comment));
  out.Put("-->\n");
}

}  // namespace

XmlElement::XmlElement(const TCString& name) : m_name(name) {}

void XmlElement::SetText(const TCString& text) {
  m_children.clear();
  TCString trimmed = text;
  trimmed.Trim();
  std::string kept;
  kept.reserve(trimmed.Length());
  for (std::size_t i = 0; i < trimmed.Length(); ++i) {
    const auto c = static_cast<unsigned char>(trimmed.CStr()[i]);
    if (KeptInText(c)) kept.push_back(static_cast<char>(c));
  }
  m_text.Assign(kept.data(), static_cast<std::ptrdiff_t>(kept.size()));
}

bool XmlElement::SetAttribute(const TCString& name, const TCString& value) {
  m_attributes.insert_or_assign(name, value);
  return true;
}

void XmlElement::AddChild(XmlElement* child, int position) {
  // Returns before the text is emptied, so an ignored child leaves the element unchanged.
  if (child == nullptr || child == this) return;
  if (m_children.empty()) m_text.Empty();
  TCRefPtr<XmlElement> held(child);
  if (position >= 0 && static_cast<std::size_t>(position) < m_children.size())
    m_children.insert(m_children.begin() + position, std::move(held));
  else
    m_children.push_back(std::move(held));
}

bool XmlElement::Write(std::FILE* file, int depth) const {
  Out out(file);
  for (const TCString& comment : m_opening_comments) PutComment(out, depth, comment);
  out.Indent(depth);
  out.Put("<");
  out.Put(View(m_name));
  for (const auto& [name, value] : m_attributes) {
    out.Put(" ");
    out.Put(View(name));
    out.Put("=\"");
    PutEscaped(out, value);
    out.Put("\"");
  }
  out.Put(">");
  bool ok = true;
  if (!m_children.empty()) {
    out.Put("\n");
    // The child is written before ok is tested; the other way round, && would skip the remaining
    // children after one failure.
    for (const auto& child : m_children) ok = child->Write(file, depth + 1) && ok;
    if (!m_closing_comments.empty()) {
      out.Put("\n");
      for (const TCString& comment : m_closing_comments) PutComment(out, depth + 1, comment);
    }
    out.Indent(depth);
  } else {
    PutCdata(out, m_text);
    // Kept on the leaf's own line, since a line break or indent here would read back as part of
    // its text.
    for (const TCString& comment : m_closing_comments) {
      out.Put("<!--");
      out.Put(View(comment));
      out.Put("-->");
    }
  }
  out.Put("</");
  out.Put(View(m_name));
  out.Put(">\n");
  return ok && out.Ok();
}

}  // namespace tagscribe
