// libFuzzer harness: a settings file and peer URIs made of arbitrary bytes.
// The input is the file's text, a zero byte, then one URI a line. The file is
// read by the adaptor as the server would; each URI must get exactly one
// decision, and that decision must follow from the parsed list.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "MeetrixQZTAccessAdaptor.h"
#include "access_config.h"
#include "fuzz_scratch.h"

namespace {

namespace fs = std::filesystem;

class Event final : public IFCAccess {
 public:
  explicit Event(std::string uri) : m_uri(std::move(uri)) {}
  int getEventKind() override { return 0; }
  const char* getField(const char* name) override {
    return std::string_view(name) == "s-uri" ? m_uri.c_str() : nullptr;
  }
  void reserved3() override { std::abort(); }
  void reserved4() override { std::abort(); }
  void reserved5() override { std::abort(); }
  void accept() override { Decide(true); }
  void reject(const char* reason) override {
    if (reason == nullptr || std::string_view(reason) != "Origin Not Allowed") std::abort();
    Decide(false);
  }
  void reserved8() override { std::abort(); }

  int decisions = 0;
  bool accepted = false;

 private:
  void Decide(bool accept) {
    ++decisions;
    accepted = accept;
  }
  std::string m_uri;
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view text = input.substr(0, split);
  std::string_view uris =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const fs::path path = meetrix::fuzz::ScratchDir() / "accessConfig.ini";
  meetrix::fuzz::WriteFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  meetrix::access::MeetrixQZTAccessAdaptor adaptor(nullptr, path.string());
  const auto& origins = adaptor.origins();
  if (origins != meetrix::access::ParseAllowedOrigins(text)) std::abort();
  for (const std::string& origin : origins) {
    if (origin.empty() || origin.find('\n') != std::string::npos) std::abort();
    if (origin.find_first_of(" \t\r\v\f") == 0 ||
        origin.find_last_of(" \t\r\v\f") == origin.size() - 1)
      std::abort();
  }

  while (!uris.empty()) {
    const std::size_t newline = uris.find('\n');
    const std::string uri(uris.substr(0, newline));
    uris = newline == std::string_view::npos ? std::string_view() : uris.substr(newline + 1);
    const auto host = meetrix::access::OriginHost(uri);
    if (host &&
        (host->data() < uri.data() || host->data() + host->size() > uri.data() + uri.size()))
      std::abort();
    bool expected = origins.empty() || !host;
    for (const std::string& origin : origins)
      expected = expected || SameIgnoringCase(*host, origin);
    Event event(uri);
    adaptor.onAccess(&event);
    // The URI the adaptor sees ends at its first zero byte, as a C string would.
    if (event.decisions != 1) std::abort();
    if (uri.find('\0') == std::string::npos && event.accepted != expected) std::abort();
  }
  return 0;
}
