#pragma once
// The access adaptor: lets a connection in unless its URI names an origin
// that is not on the configured list.

#include <string>
#include <vector>

#include "qzt/IFCAccessAdaptor.h"

namespace meetrix::access {

class MeetrixQZTAccessAdaptor : public IFCAccessAdaptor {
 public:
  // Relative to the folder of the host executable.
  static const std::string CONF_PATH;
  static const std::string ALLOWED_ORIGINS;

  // Reads the configuration beside the host executable.
  explicit MeetrixQZTAccessAdaptor(IFCAccessContext* context);
  // Reads the configuration from config_path.
  MeetrixQZTAccessAdaptor(IFCAccessContext* context, const std::string& config_path);

  void getVersion(int& major, int& minor, int& micro) const override;
  const char* getDescription() const override;
  // Only reads members, so the server may call it from several threads.
  void onAccess(IFCAccess* access) override;

  const std::vector<std::string>& origins() const { return m_origins; }

 private:
  void init(const std::string& config_path);

  IFCAccessContext* m_context;  // kept for the server, never called
  std::vector<std::string> m_origins;
  // A configuration that exists but cannot be read lets nobody in.
  bool m_reject_all = false;
};

}  // namespace meetrix::access
