/*
 * Pins how an XMPP address is split, validated, composed, compared and escaped, mostly through
 * tables of UTF-16 input and expected output. Parsing comes first, since the validity, equality
 * and escaping checks build on the parts it yields. Where a rule is offered both on an object and
 * as a static function, the same row is run through both so that they cannot drift apart. Failure
 * messages are converted to UTF-8 to be readable.
 */
#include "xmpp_address.h"

#include <gtest/gtest.h>

#include "meetrix/platform/text.h"

namespace dirbind {
namespace {

using Text = XmppAddress::Text;
using meetrix::platform::Utf16ToUtf8;

std::string U8(const Text& text) {
  return Utf16ToUtf8(text);
}

// The first "@" ends the node, and the first "/" after it starts the resource. So "a@b@c" gives
// node "a" and domain "b@c", and "HostA/Desk/Two" keeps "Desk/Two" as one resource. Missing parts
// come back empty, not as errors; judging them is left to the validity checks.
TEST(XmppAddressTest, ParsesIntoLowerCasedNodeAndDomainAndVerbatimResource) {
  const struct {
    Text text;
    Text node, domain, resource;
  } cases[] = {
      {u"Alice@HostA/Desk", u"alice", u"hosta", u"Desk"},
      {u"hosta", u"", u"hosta", u""},
      {u"HostA/Desk/Two", u"", u"hosta", u"Desk/Two"},
      {u"a@b@c", u"a", u"b@c", u""},
      {u"a/b@Host/R", u"a/b", u"host", u"R"},  // a "/" before the "@" stays in the node
      {u"@host", u"", u"host", u""},
      {u"node@", u"node", u"", u""},
      {u"", u"", u"", u""},
      {u"\u00C9LAN@Host", u"\u00C9lan", u"host", u""},  // only A-Z are lowered
      {u"n@h/", u"n", u"h", u""},
  };
  for (const auto& c : cases) {
    const XmppAddress address(c.text);
    EXPECT_EQ(address.node(), c.node) << U8(c.text);
    EXPECT_EQ(address.domain(), c.domain) << U8(c.text);
    EXPECT_EQ(address.resource(), c.resource) << U8(c.text);
    EXPECT_EQ(XmppAddress::NodeOf(c.text), c.node) << U8(c.text);
    EXPECT_EQ(XmppAddress::DomainOf(c.text), c.domain) << U8(c.text);
    EXPECT_EQ(XmppAddress::ResourceOf(c.text), c.resource) << U8(c.text);
  }
}

// A valid address needs a node and a domain; the resource counts only when asked for, and then it
// must not be empty. Each part may be exactly kMaxPartLength characters long, and one more makes
// it invalid. IsDomainValid ignores the node, so "a:b@host" passes it while the address as a whole
// fails.
TEST(XmppAddressTest, ValidityRules) {
  const Text max_domain(XmppAddress::kMaxPartLength, u'd');
  const Text max_node(XmppAddress::kMaxPartLength, u'n');
  const Text max_resource(XmppAddress::kMaxPartLength, u'r');
  const struct {
    Text text;
    bool valid;          // IsValid(false)
    bool with_resource;  // IsValid(true)
    bool domain;         // IsDomainValid
  } cases[] = {
      {u"Alice@HostA/Desk", true, true, true},
      {u"alice@hosta", true, false, true},   // resource checked only when asked
      {u"hosta", false, false, true},        // no node
      {u"a@b@c", false, false, false},       // second "@" lands in the domain
      {u"my name@host", true, false, true},  // a blank is allowed in a node
      {u"a:b@host", false, false, true},
      {u"a\\b@host", false, false, true},
      {u"a/b@host", false, false, true},
      {u"n@exa_mple.com", false, false, false},
      {u"n@ex ample", false, false, false},
      {u"n@" + max_domain, true, false, true},
      {u"n@" + max_domain + u"d", false, false, false},
      {max_node + u"@h", true, false, true},
      {max_node + u"n@h", false, false, true},
      {u"n@h/" + max_resource, true, true, true},
      {u"n@h/" + max_resource + u"r", true, false, true},
      {u"n@", false, false, false},
  };
  for (const auto& c : cases) {
    const XmppAddress address(c.text);
    EXPECT_EQ(address.IsValid(false), c.valid) << U8(c.text);
    EXPECT_EQ(address.IsValid(true), c.with_resource) << U8(c.text);
    EXPECT_EQ(address.IsDomainValid(), c.domain) << U8(c.text);
    EXPECT_EQ(XmppAddress::IsValidText(c.text, false), c.valid) << U8(c.text);
    EXPECT_EQ(XmppAddress::IsValidText(c.text, true), c.with_resource) << U8(c.text);
  }
  // Every one of the thirteen characters a node may not hold.
  for (char16_t c : Text(u"()<>@,;:\\/\"[]")) {
    // The character is placed between two letters, so a refusal can only come from the character
    // itself, not from an empty node or its position.
    EXPECT_FALSE(XmppAddress::NodeIsValid(Text(u"a") + c + u"b")) << static_cast<int>(c);
  }
  for (char16_t c : Text(u"#&'!~\u00E9")) {
    EXPECT_TRUE(XmppAddress::NodeIsValid(Text(u"a") + c + u"b")) << static_cast<int>(c);
  }
}

// Composing lowers node and domain and leaves the resource as given. Without a node the "@" is
// omitted as well, so "HostA" and "Desk" give "hosta/Desk".
TEST(XmppAddressTest, ComposeAndToString) {
  const struct {
    Text node, domain, resource, expected;
  } cases[] = {
      {u"Alice", u"HostA", u"Desk", u"alice@hosta/Desk"},
      {u"", u"HostA", u"Desk", u"hosta/Desk"},
      {u"Alice", u"", u"Desk", u"alice"},  // no domain: the resource is dropped
      {u"", u"", u"", u""},
      {u"Alice", u"HostA", u"", u"alice@hosta"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XmppAddress::Compose(c.node, c.domain, c.resource), c.expected) << U8(c.expected);
  }
  const XmppAddress address(u"Alice@HostA/Desk");
  EXPECT_EQ(address.ToString(true), u"alice@hosta/Desk");
  EXPECT_EQ(address.ToString(false), u"alice@hosta");
}

// The resource is compared with case, so "Desk" and "desk" differ, and an address built from parts
// equals the same address parsed from text.
TEST(XmppAddressTest, EqualityIgnoresCaseOfNodeAndDomainOnly) {
  EXPECT_EQ(XmppAddress(u"ALICE@HOSTA/Desk"), XmppAddress(u"alice@hosta/Desk"));
  EXPECT_NE(XmppAddress(u"alice@hosta/Desk"), XmppAddress(u"alice@hosta/desk"));
  EXPECT_EQ(XmppAddress(u"Bob", u"HostB", u"R"), XmppAddress(u"bob@hostb/R"));
  XmppAddress copy;
  copy.Assign(XmppAddress(u"x@y/z"));
  EXPECT_EQ(copy, XmppAddress(u"x@y/z"));
}

// With "a" replaced by "aa", "aaa" must give six letters; rescanning the output would never end.
// An empty search text matches nothing and returns the input unchanged.
TEST(XmppAddressTest, ReplaceAllNeverRescansItsOwnReplacement) {
  EXPECT_EQ(XmppAddress::ReplaceAll(u"aaa", u"a", u"aa"), u"aaaaaa");
  EXPECT_EQ(XmppAddress::ReplaceAll(u"abcabc", u"bc", u""), u"aa");
  EXPECT_EQ(XmppAddress::ReplaceAll(u"xyz", u"q", u"r"), u"xyz");
  EXPECT_EQ(XmppAddress::ReplaceAll(u"aaaaa", u"aa", u"b"), u"bba");  // leftmost, no overlap
  EXPECT_EQ(XmppAddress::ReplaceAll(u"ab", u"", u"x"), u"ab");
}

// Text made of nothing but matches, as a hostile address can be: each
// escape and its reverse over 400,000 of them (replacing in place moved the
// rest of the text at every match, which took minutes).
TEST(XmppAddressTest, EscapesTextFullOfMatches) {
  // Each "#" becomes four characters and each "&" five, so the escaped texts are 1,600,000 and
  // 2,000,000 characters long.
  const size_t count = 400000;
  const Text hashes(count, u'#');
  Text escaped;
  for (size_t i = 0; i < count; ++i) escaped += u"#23;";
  const Text ampersands(count, u'&');
  Text xml;
  for (size_t i = 0; i < count; ++i) xml += u"&amp;";

  EXPECT_EQ(XmppAddress::EscapeNode(hashes), escaped);
  EXPECT_EQ(XmppAddress::UnescapeNode(escaped), hashes);
  EXPECT_EQ(XmppAddress::XmlEscape(ampersands), xml);
  EXPECT_EQ(XmppAddress::XmlUnescape(xml), ampersands);
}

// The "#" has to be escaped before the other characters: in "a#b c", doing the blank first would
// give "#20;", whose own "#" would then be escaped again. Unescaping needs the reverse order, or
// "#23;20;" would first become "#20;" and then a blank.
TEST(XmppAddressTest, NodeEscaping) {
  const struct {
    Text plain, escaped;
  } cases[] = {
      {u"a#b c", u"a#23;b#20;c"},
      {u"\"q\" & 'a'", u"#22;q#22;#20;#26;#20;#27;a#27;"},
      {u"x/y:z<w>", u"x#2f;y#3a;z#3c;w#3e;"},
      {u"#20;", u"#23;20;"},  // an escaped-looking plain text survives a round trip
      {u"at@sign", u"at@sign"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XmppAddress::EscapeNode(c.plain), c.escaped) << U8(c.plain);
    EXPECT_EQ(XmppAddress::UnescapeNode(c.escaped), c.plain) << U8(c.plain);
  }
  EXPECT_EQ(XmppAddress::UnescapeNode(u"a#2F;b#3A;"), u"a#2F;b#3A;");  // only lower-case forms
  // Only the node is escaped: the blank in "John Doe" becomes "#20;", while the one in "Res 1"
  // stays. Node and domain are lowered on the way.
  EXPECT_EQ(XmppAddress::EscapeNodeOf(u"John Doe@Host/Res 1"), u"john#20;doe@host/Res 1");
  EXPECT_EQ(XmppAddress::UnescapeNodeOf(u"john#20;doe@host/R"), u"john doe@host/R");
}

TEST(XmppAddressTest, XmlEscaping) {
  EXPECT_EQ(XmppAddress::XmlEscape(u"<a href=\"x\">&'</a>"),
            u"&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;");
  EXPECT_EQ(XmppAddress::XmlUnescape(u"&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;"),
            u"<a href=\"x\">&'</a>");
  // "&amp;" goes last, so an escaped entity comes back as its text.
  EXPECT_EQ(XmppAddress::XmlUnescape(u"&amp;lt;"), u"&lt;");
  // The ampersand of text that already looks like an entity is escaped too, so one unescape
  // restores exactly what went in.
  EXPECT_EQ(XmppAddress::XmlEscape(u"&lt;"), u"&amp;lt;");
}

}  // namespace
}  // namespace dirbind
