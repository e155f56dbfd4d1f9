#pragma once
// Small PDF files written at test time, and the outside tools that check
// what the library reads from them.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "meetrix/testing/pdf_file.h"
#include "meetrix/testing/testkit.h"

namespace quorvel::pdf::testing {

// Writes a PDF of numbered objects ("1 0 obj" is objects[0]); object 1 must
// be the catalog. The cross-reference table is computed here.
inline void WritePdf(const std::filesystem::path& path, const std::vector<std::string>& objects) {
  std::ofstream(path, std::ios::binary) << meetrix::testing::PdfBytes(objects);
}

inline std::string Stream(const std::string& dict, const std::string& data) {
  return meetrix::testing::PdfStream(dict, data);
}

// Runs a command; its standard output, and its exit status in `status`.
inline std::string RunTool(const std::string& command, int* status = nullptr) {
  meetrix::testing::ProgramResult result = meetrix::testing::RunShell(command);
  if (status) *status = result.status;
  return std::move(result.out);
}

// What `mutool show` prints for a path into the document ("trailer/Root",
// "pages/1/Annots/2"), trailing blanks cut; with `bytes`, a stream's
// decoded data.
inline std::string MutoolShow(const std::filesystem::path& pdf, const std::string& path,
                              bool bytes = false) {
  std::string out = RunTool(std::string("mutool show ") + (bytes ? "-b '" : "'") + pdf.string() +
                            "' " + path + " 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace quorvel::pdf::testing
