#pragma once
// An element of the XML tree tagscribe writes: a name, attributes ordered by
// name, opening and closing comments, and either children or a text. The
// writer puts every leaf's text in CDATA and indents four spaces a level.

#include <cstddef>
#include <cstdio>
#include <map>
#include <vector>

#include "base/TCRefCounted.h"
#include "base/TCString.h"

namespace tagscribe {

class XmlElement : public TCRefCounted {
 public:
  explicit XmlElement(const TCString& name);

  // Drops every child; the text is trimmed and keeps only tab, line feed,
  // carriage return and bytes 0x20 to 0x7F.
  void SetText(const TCString& text);
  TCString GetText() const { return m_text; }
  bool SetAttribute(const TCString& name, const TCString& value);
  // Takes a reference; inserts before position when it is a child's index,
  // else appends. The first child empties the text.
  void AddChild(XmlElement* child, int position = -1);
  void AddOpeningComment(const TCString& comment) { m_opening_comments.push_back(comment); }
  void AddClosingComment(const TCString& comment) { m_closing_comments.push_back(comment); }

  const TCString& Name() const { return m_name; }
  std::size_t ChildCount() const { return m_children.size(); }
  XmlElement* Child(std::size_t index) const { return m_children.at(index).Get(); }

  // Writes the element at the given depth; false when a write failed.
  bool Write(std::FILE* out, int depth = 0) const;

 protected:
  ~XmlElement() override = default;

 private:
  struct NameLess {
    bool operator()(const TCString& a, const TCString& b) const { return a < b; }
  };

  TCString m_name;
  TCString m_text;
  std::vector<TCRefPtr<XmlElement>> m_children;
  std::map<TCString, TCString, NameLess> m_attributes;
  std::vector<TCString> m_opening_comments;
  std::vector<TCString> m_closing_comments;
};

}  // namespace tagscribe
