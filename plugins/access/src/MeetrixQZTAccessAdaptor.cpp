/*
 * Decides whether a connection may proceed by comparing the host named in its URI with a
 * configured list. Both constructors go through init, which reads the configuration once, so later
 * changes to the file do not reach an existing adaptor. Events are then judged from that stored
 * state alone.
 */
#include "MeetrixQZTAccessAdaptor.h"

#include <cstdio>

#include "access_config.h"
#include "meetrix/platform/shared_library.h"
#include "meetrix/platform/text.h"

namespace meetrix::access {

const std::string MeetrixQZTAccessAdaptor::CONF_PATH = "../conf/accessConfig.ini";
const std::string MeetrixQZTAccessAdaptor::ALLOWED_ORIGINS = "ALLOWED_ORIGINS";

namespace {
constexpr const char* kRejectReason = "Origin Not Allowed";
}

MeetrixQZTAccessAdaptor::MeetrixQZTAccessAdaptor(IFCAccessContext* context) : m_context(context) {
  // Without the executable's folder the path is taken from the current directory.
  init(platform::ExecutableDirectory() + CONF_PATH);
}

MeetrixQZTAccessAdaptor::MeetrixQZTAccessAdaptor(IFCAccessContext* context,
                                                 const std::string& config_path)
    : m_context(context) {
  init(config_path);
}

void MeetrixQZTAccessAdaptor::init(const std::string& config_path) {
  ConfigFile config = ReadConfigFile(config_path);
  if (config.error) {
    m_reject_all = true;
    std::fprintf(stderr,
                 "MeetrixQZTAccessModule: cannot read %s: %s; every connection will be rejected\n",
                 config_path.c_str(), config.error->c_str());
  }
  m_origins = std::move(config.origins);
}

void MeetrixQZTAccessAdaptor::getVersion(int& major, int& minor, int& micro) const {
  major = 1;
  minor = 1;
  micro = 0;
}

const char* MeetrixQZTAccessAdaptor::getDescription() const {
  return "Orvex Meetrix QZT Access Connection Adaptor";
}

void MeetrixQZTAccessAdaptor::onAccess(IFCAccess* access) {
  if (access == nullptr || access->getEventKind() != 0) return;
  // Must come before the test for an empty list: a failed read leaves the list empty too, and that
  // test would accept everyone.
  if (m_reject_all) {
    access->reject(kRejectReason);
    return;
  }
  const char* field = access->getField("s-uri");
  // A missing field becomes empty text, in which OriginHost finds no host.
  const std::string_view uri = field != nullptr ? field : "";
  if (m_origins.empty()) {
    access->accept();
    return;
  }
  const auto host = OriginHost(uri);
  if (!host) {
    access->accept();
    return;
  }
  for (const auto& origin : m_origins) {
    // The whole host must match, port included: "host:8443" does not match the entry "host".
    if (platform::EqualsIgnoreAsciiCase(*host, origin)) {
      access->accept();
      return;
    }
  }
  access->reject(kRejectReason);
}

}  // namespace meetrix::access
