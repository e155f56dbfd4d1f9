// libFuzzer harness: arbitrary text through the XMPP address parsing and both
// escapes, the display specifiers' page order, the paths built from a
// server argument, the keytab text's decoding and the settings file. The input's bytes are read as
// UTF-16 code units for the address and as bytes for the rest: a server, a line feed, a name.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "display_specifier.h"
#include "keytab_crypto.h"
#include "meetrix/platform/directory.h"
#include "schema.h"
#include "settings.h"
#include "xmpp_address.h"

namespace {

using dirbind::XmppAddress;
using Text = XmppAddress::Text;

void Check(bool ok) {
  if (!ok) std::abort();
}

void Address(const Text& text) {
  const XmppAddress address(text);
  Check(address.node() == XmppAddress::NodeOf(text));
  Check(address.domain() == XmppAddress::DomainOf(text));
  Check(address.resource() == XmppAddress::ResourceOf(text));
  Check(address.IsValid(true) == XmppAddress::IsValidText(text, true));
  // A valid address reads back the same from its own text.
  if (address.IsValid(true)) Check(XmppAddress(address.ToString(true)) == address);
  if (address.IsValid(false)) {
    const XmppAddress bare(address.ToString(false));
    Check(bare.node() == address.node() && bare.domain() == address.domain());
  }

  const Text escaped = XmppAddress::EscapeNode(text);
  Check(escaped.find_first_of(u" \"&'/:<>") == Text::npos);
  Check(XmppAddress::UnescapeNode(escaped) == text);
  const Text xml = XmppAddress::XmlEscape(text);
  Check(xml.find_first_of(u"<>\"'") == Text::npos);
  Check(XmppAddress::XmlUnescape(xml) == text);
  XmppAddress::UnescapeNodeOf(text);
  XmppAddress::EscapeNodeOf(text);
  XmppAddress::XmlUnescape(text);
}

void Paths(const std::string& text) {
  dirbind::AdminPageOrder(text);
  const std::string server = text.substr(0, text.find('\n'));
  const std::string rest = text.size() > server.size() ? text.substr(server.size() + 1) : "";
  const dirbind::Binding binding = dirbind::Binding::From(nullptr, nullptr, server.c_str());
  if (!binding.ServerUsable()) return;
  // What the schema extension binds: the server it was given and the name.
  for (const std::string& name : {std::string("rootDSE"), "CN=User," + rest}) {
    meetrix::platform::directory::Path path;
    Check(meetrix::platform::directory::ParsePath(binding.PathTo(name), path) ==
          meetrix::platform::com::S_OK);
    Check(path.server == binding.server);
    Check(path.dn == (name == "rootDSE" ? "" : name));
  }
}

void KeytabText(const std::string& text) {
  dirbind::Bytes decoded;
  if (dirbind::Base64DecodeBuffer(text, decoded)) {
    // What decodes encodes back to bytes that decode the same.
    std::string again;
    Check(dirbind::Base64EncodeBuffer(decoded.data(), decoded.size(), again));
    dirbind::Bytes twice;
    Check(dirbind::Base64DecodeBuffer(again, twice) && twice == decoded);
  }
  dirbind::SsoDeploymentSettings settings;
  std::string error;
  const std::uint32_t code = dirbind::ParseSettings(text, "fuzz", settings, error);
  Check((code == 0) == error.empty());
  if (code == 0 && settings.keytab_passphrase) {
    Check(dirbind::IsGuidText(*settings.keytab_passphrase));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Text text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  Address(text);
  Paths(std::string(reinterpret_cast<const char*>(data), size));
  KeytabText(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
