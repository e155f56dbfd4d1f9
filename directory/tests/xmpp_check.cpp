// Reads one XMPP address a line from standard input and writes, for each,
// "valid" or "invalid" (node and domain rules) and the address as composed
// back, for the side-by-side benchmark with another implementation.

#include <cstdio>
#include <iostream>
#include <string>

#include "meetrix/platform/text.h"
#include "xmpp_address.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  std::string out;
  while (std::getline(std::cin, line)) {
    const dirbind::XmppAddress address(meetrix::platform::Utf8ToUtf16(line));
    out += address.IsValid(false) ? "valid\t" : "invalid\t";
    out += meetrix::platform::Utf16ToUtf8(address.ToString(true));
    out += '\n';
    if (out.size() > (1 << 16)) {
      std::cout << out;
      out.clear();
    }
  }
  std::cout << out;
  return 0;
}
