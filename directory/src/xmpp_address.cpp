/*
 * Splits an address into node, domain and resource, checks the parts and joins them back into
 * text. The constructor and the whole-address functions share the same splitters, which look for
 * the first "@" and then a "/" after it. Node and domain are lower-cased on the way in, so
 * comparing two objects ignores ASCII case there but not in the resource. Parsing reports no
 * errors; validity is a separate call.
 */
#include "xmpp_address.h"

#include <utility>

namespace dirbind {
namespace {

using Text = XmppAddress::Text;

Text LowerAscii(Text text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  }
  return text;
}

bool IsForbiddenInNode(char16_t c) {
  static constexpr char16_t kForbidden[] = u"()<>@,;:\\/\"[]";
  for (char16_t f : kForbidden) {
    // The array also holds the literal's terminating zero, which this test skips.
    if (f != 0 && c == f) return true;
  }
  return false;
}

// Ports and non-ASCII letters do not pass: "example.com:5222" fails on the colon.
bool IsDomainCharacter(char16_t c) {
  return c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
         (c >= u'a' && c <= u'z');
}

struct Escape {
  const char16_t* plain;
  const char16_t* escaped;
};

// "#" goes first when escaping and last when unescaping, so an escaped form
// never gets escaped again and no unescaped "#" starts a false form.
constexpr Escape kNodeEscapes[] = {
    {u"#", u"#23;"}, {u" ", u"#20;"}, {u"\"", u"#22;"}, {u"&", u"#26;"}, {u"'", u"#27;"},
    {u"/", u"#2f;"}, {u":", u"#3a;"}, {u"<", u"#3c;"},  {u">", u"#3e;"},
};

}  // namespace

XmppAddress::XmppAddress(const Text& address)
    : m_node(NodeOf(address)), m_domain(DomainOf(address)), m_resource(ResourceOf(address)) {}

XmppAddress::XmppAddress(const Text& node, const Text& domain, const Text& resource) {
  Set(node, domain, resource);
}

// Takes the parts as already split and does not validate them.
void XmppAddress::Set(const Text& node, const Text& domain, const Text& resource) {
  m_node = LowerAscii(node);
  m_domain = LowerAscii(domain);
  m_resource = resource;
}

XmppAddress::Text XmppAddress::ToString(bool with_resource) const {
  return Compose(m_node, m_domain, with_resource ? m_resource : Text());
}

bool XmppAddress::IsValid(bool check_resource) const {
  return IsNodeValid() && IsDomainValid() && (!check_resource || IsResourceValid());
}

XmppAddress::Text XmppAddress::NodeOf(Text address) {
  const size_t at = address.find(u'@');
  // Without "@" the whole text belongs to the domain, so "Example.com" has an empty node.
  if (at == Text::npos) return Text();
  address.resize(at);
  return LowerAscii(std::move(address));
}

XmppAddress::Text XmppAddress::DomainOf(Text address) {
  const size_t at = address.find(u'@');
  Text domain = at == Text::npos ? std::move(address) : address.substr(at + 1);
  // The search runs on the text after "@", so a slash inside the node does not cut the domain.
  const size_t slash = domain.find(u'/');
  if (slash != Text::npos) domain.resize(slash);
  return LowerAscii(std::move(domain));
}

XmppAddress::Text XmppAddress::ResourceOf(Text address) {
  const size_t at = address.find(u'@');
  const size_t slash = address.find(u'/', at == Text::npos ? 0 : at + 1);
  if (slash == Text::npos) return Text();
  return address.substr(slash + 1);
}

XmppAddress::Text XmppAddress::Compose(Text node, Text domain, Text resource) {
  // Without a domain the result is the bare node, with no "@" and the resource dropped. Parsed
  // again, that text would be read as a domain.
  if (domain.empty()) return LowerAscii(std::move(node));
  Text text;
  if (!node.empty()) text = std::move(node) + u"@";
  // Lower-casing happens before the resource is appended, so the resource keeps its case.
  text = LowerAscii(std::move(text) + domain);
  if (!resource.empty()) text += u"/" + resource;
  return text;
}

bool XmppAddress::IsValidText(Text address, bool check_resource) {
  return NodeIsValid(NodeOf(address)) && DomainIsValid(DomainOf(address)) &&
         (!check_resource || ResourceIsValid(ResourceOf(address)));
}

bool XmppAddress::NodeIsValid(Text node) {
  if (node.empty() || node.size() > kMaxPartLength) return false;
  for (char16_t c : node) {
    if (IsForbiddenInNode(c)) return false;
  }
  return true;
}

bool XmppAddress::DomainIsValid(Text domain) {
  if (domain.empty() || domain.size() > kMaxPartLength) return false;
  for (char16_t c : domain) {
    if (!IsDomainCharacter(c)) return false;
  }
  return true;
}

bool XmppAddress::ResourceIsValid(Text resource) {
  // An empty resource fails, so asking for the resource check makes one mandatory.
  return !resource.empty() && resource.size() <= kMaxPartLength;
}

XmppAddress::Text XmppAddress::ReplaceAll(Text text, const Text& search, const Text& replacement) {
  // An empty search text would match at the same position forever in the loop below.
  if (search.empty()) return text;
  // One pass into a new string: replacing in place moves the whole tail at
  // every match, quadratic on text full of matches.
  size_t pos = text.find(search);
  if (pos == Text::npos) return text;
  Text out;
  out.reserve(text.size());
  size_t from = 0;
  for (; pos != Text::npos; pos = text.find(search, from)) {
    out.append(text, from, pos - from).append(replacement);
    // Continue after the match in the source text; inserted replacements are never searched, so a
    // replacement may contain the search text, as "&amp;" does.
    from = pos + search.size();
  }
  out.append(text, from, Text::npos);
  return out;
}

XmppAddress::Text XmppAddress::EscapeNode(Text node) {
  // "a b#" first becomes "a b#23;" and then "a#20;b#23;". With "#" handled last, the new "#20;"
  // would itself turn into "#23;20;".
  for (const Escape& e : kNodeEscapes) node = ReplaceAll(std::move(node), e.plain, e.escaped);
  return node;
}

XmppAddress::Text XmppAddress::UnescapeNode(Text node) {
  constexpr size_t kCount = std::size(kNodeEscapes);
  for (size_t i = 1; i <= kCount; ++i) {
    // With nine entries the index runs 1 to 8 and then 0. So "#23;20;" ends as the literal "#20;"
    // and not as a space.
    const Escape& e = kNodeEscapes[i % kCount];  // "#" comes last
    node = ReplaceAll(std::move(node), e.escaped, e.plain);
  }
  return node;
}

XmppAddress::Text XmppAddress::EscapeNodeOf(Text address) {
  return Compose(EscapeNode(NodeOf(address)), DomainOf(address), ResourceOf(address));
}

XmppAddress::Text XmppAddress::UnescapeNodeOf(Text address) {
  // NodeOf lower-cases first, so "#2F;" is recognised here, while UnescapeNode alone matches just
  // the lower-case form.
  return Compose(UnescapeNode(NodeOf(address)), DomainOf(address), ResourceOf(address));
}

XmppAddress::Text XmppAddress::XmlEscape(Text text) {
  // "&" goes first; otherwise the "&lt;" made from "<" would become "&amp;lt;".
  text = ReplaceAll(std::move(text), u"&", u"&amp;");
  text = ReplaceAll(std::move(text), u"'", u"&apos;");
  text = ReplaceAll(std::move(text), u"\"", u"&quot;");
  text = ReplaceAll(std::move(text), u"<", u"&lt;");
  return ReplaceAll(std::move(text), u">", u"&gt;");
}

XmppAddress::Text XmppAddress::XmlUnescape(Text text) {
  text = ReplaceAll(std::move(text), u"&apos;", u"'");
  text = ReplaceAll(std::move(text), u"&quot;", u"\"");
  text = ReplaceAll(std::move(text), u"&lt;", u"<");
  text = ReplaceAll(std::move(text), u"&gt;", u">");
  // "&amp;" goes last, so "&amp;lt;" yields the text "&lt;" and is not unescaped a second time to
  // "<".
  return ReplaceAll(std::move(text), u"&amp;", u"&");
}

}  // namespace dirbind
