// qzt_access_host: loads an access plug-in as the media server does and
// passes it one connection event per URI, printing what the plug-in decided.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "meetrix/platform/shared_library.h"
#include "qzt/IFCAccessAdaptor.h"

namespace {

// Passed to the plug-in's factory, which may keep the pointer, so the object has to outlive the
// adaptor. Its methods do nothing.
class HostContext final : public IFCAccessContext {
 public:
  void reserved1() override {}
  void reserved2() override {}
  void reserved3() override {}
};

// One event; records the plug-in's decision.
class HostAccess final : public IFCAccess {
 public:
  // Keeps only the pointer, so the string must outlive the event. A null pointer makes "s-uri" an
  // absent field, which differs from an empty one.
  HostAccess(int kind, const std::string* uri) : m_kind(kind), m_uri(uri) {}

  int getEventKind() override { return m_kind; }
  const char* getField(const char* name) override {
    if (m_uri != nullptr && std::strcmp(name, "s-uri") == 0) return m_uri->c_str();
    return nullptr;
  }
  void reserved3() override {}
  void reserved4() override {}
  void reserved5() override {}
  void accept() override { m_decisions.push_back("accept"); }
  void reject(const char* reason) override {
    // A null reason is replaced because building a string from a null pointer is undefined.
    m_decisions.push_back(std::string("reject\t") + (reason != nullptr ? reason : "(null)"));
  }
  void reserved8() override {}

  // "none" when the plug-in neither accepted nor rejected; several decisions
  // for one event are all shown, since the server would refuse them.
  std::string Decision() const {
    if (m_decisions.empty()) return "none";
    std::string all = m_decisions.front();
    // An accept followed by a reject reads "accept + reject", a tab and the reason.
    for (size_t i = 1; i < m_decisions.size(); ++i) all += " + " + m_decisions[i];
    return all;
  }

 private:
  int m_kind;
  const std::string* m_uri;
  std::vector<std::string> m_decisions;
};

void Usage() {
  std::fprintf(stderr,
               "usage: qzt_access_host [--module FILE] [--kind N] [--no-uri] [URI...]\n"
               "Without URIs, one URI per line is read from standard input.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string module = meetrix::platform::ExecutableDirectory() + "MeetrixQZTAccessModule.so";
  int kind = 0;
  bool no_uri = false;
  std::vector<std::string> uris;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // When the option is the last argument and has no value, this test fails and the "--" branch
    // below prints the usage and returns 2.
    if (arg == "--module" && i + 1 < argc) {
      module = argv[++i];
    } else if (arg == "--kind" && i + 1 < argc) {
      char* end = nullptr;
      kind = static_cast<int>(std::strtol(argv[++i], &end, 10));
      // strtol stops at the first character that does not belong to the number, so "1x" leaves end
      // at "x" and is refused.
      if (*end != '\0') {
        Usage();
        return 2;
      }
    } else if (arg == "--no-uri") {
      no_uri = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (arg.rfind("--", 0) == 0) {
      Usage();
      return 2;
    } else {
      uris.push_back(arg);
    }
  }
  if (uris.empty() && !no_uri) {
    std::ios::sync_with_stdio(false);
    for (std::string line; std::getline(std::cin, line);) uris.push_back(line);
  }
  // Replaces any URIs given with one empty entry, so the loop below runs once; that event gets a
  // null URI.
  if (no_uri) uris.assign(1, "");

  try {
    // Has to outlive the adaptor, whose code lives in the loaded module.
    meetrix::platform::SharedLibrary library(module);
    auto create = library.Find<IFCCreateAccessAdaptorFn>("IFCCreateAccessAdaptor");
    if (create == nullptr) {
      std::fprintf(stderr, "qzt_access_host: %s exports no IFCCreateAccessAdaptor\n",
                   module.c_str());
      return 1;
    }
    HostContext context;
    IFCAccessAdaptor* adaptor = nullptr;
    // Both signs of success are required: the answer 1 and a stored adaptor.
    if (create(&context, adaptor) != 1 || adaptor == nullptr) {
      std::fprintf(stderr, "qzt_access_host: the plug-in made no adaptor\n");
      return 1;
    }
    int major = 0, minor = 0, micro = 0;
    adaptor->getVersion(major, minor, micro);
    std::printf("# %s %d.%d.%d\n", adaptor->getDescription(), major, minor, micro);
    for (const auto& uri : uris) {
      HostAccess access(kind, no_uri ? nullptr : &uri);
      // The event lasts for one pass of the loop and its decision is read right after this call,
      // so a plug-in has to decide before it returns.
      adaptor->onAccess(&access);
      std::printf("%s\t%s\n", access.Decision().c_str(), uri.c_str());
    }
    // Runs the plug-in's destructor while the library and context still exist.
    delete adaptor;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qzt_access_host: %s\n", e.what());
    return 1;
  }
  return 0;
}
