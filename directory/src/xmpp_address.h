#pragma once
// An XMPP address node@domain/resource, as the product checks what an
// administrator types: node and domain are kept lower-cased (A-Z only, one
// UTF-16 code unit at a time), the resource as given. Two escaping schemes
// ride along: "#hh;" forms for characters a node may not hold, and XML text.

#include <string>

namespace dirbind {

class XmppAddress {
 public:
  using Text = std::u16string;
  static constexpr size_t kMaxPartLength = 1024;  // code units

  XmppAddress() = default;
  explicit XmppAddress(const Text& address);
  XmppAddress(const Text& node, const Text& domain, const Text& resource);

  void Assign(const XmppAddress& other) { *this = other; }
  void Set(const Text& node, const Text& domain, const Text& resource);

  const Text& node() const { return m_node; }
  const Text& domain() const { return m_domain; }
  const Text& resource() const { return m_resource; }

  bool operator==(const XmppAddress&) const = default;

  Text ToString(bool with_resource) const;
  bool IsValid(bool check_resource) const;
  bool IsNodeValid() const { return NodeIsValid(m_node); }
  bool IsDomainValid() const { return DomainIsValid(m_domain); }
  bool IsResourceValid() const { return ResourceIsValid(m_resource); }

  static Text NodeOf(Text address);
  static Text DomainOf(Text address);
  static Text ResourceOf(Text address);
  static Text Compose(Text node, Text domain, Text resource);
  static bool IsValidText(Text address, bool check_resource);
  static bool NodeIsValid(Text node);
  static bool DomainIsValid(Text domain);
  static bool ResourceIsValid(Text resource);
  static Text ReplaceAll(Text text, const Text& search, const Text& replacement);
  static Text EscapeNode(Text node);
  static Text UnescapeNode(Text node);
  static Text EscapeNodeOf(Text address);
  static Text UnescapeNodeOf(Text address);
  static Text XmlEscape(Text text);
  static Text XmlUnescape(Text text);

 private:
  Text m_node;
  Text m_domain;
  Text m_resource;
};

}  // namespace dirbind
