#pragma once
// PDF files written by hand at test time, so a fixture does not depend on
// the PDF code it tests.

#include <cstdio>
#include <string>
#include <vector>

namespace meetrix::testing {

// A PDF file of numbered objects ("1 0 obj" is objects[0]) whose catalog is
// object `root`, with a correct cross-reference table.
inline std::string PdfBytes(const std::vector<std::string>& objects, size_t root = 1) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root " +
         std::to_string(root) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A stream object: its dictionary entries, /Length added, and its data.
inline std::string PdfStream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

}  // namespace meetrix::testing
