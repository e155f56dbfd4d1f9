/*
 * Turns the command line into two lists of equal length, in which an input and its output share an
 * index. The plain form, file names alone, is tried first; if one argument does not fit it, the
 * whole line is read again as options.
 */
#include "app/Arguments.h"

#include <cstring>

#include "base/TCFormat.h"

namespace tagscribe {

namespace {

// At least five characters means one before ".flv". The input keeps its spelling, while the output
// is made from the trimmed name: " a.FLV" gives "a.xml".
bool FilesOnly(int argc, const char* const* argv, std::vector<TCString>& inputs,
               std::vector<TCString>& outputs) {
  for (int i = 1; i < argc; ++i) {
    TCString trimmed(argv[i]);
    trimmed.Trim();
    const std::size_t length = trimmed.Length();
    if (length < 5 ||
        !trimmed.Mid(static_cast<std::ptrdiff_t>(length - 4)).EqualsNoCase(TCString(".flv")))
      return false;
    inputs.emplace_back(argv[i]);
    outputs.push_back(trimmed.Left(length - 4) + ".xml");
  }
  return true;
}

}  // namespace

bool ParseArguments(int argc, const char* const* argv, std::vector<TCString>& inputs,
                    std::vector<TCString>& outputs) {
  inputs.clear();
  outputs.clear();
  if (argc < 2) return false;
  if (FilesOnly(argc, argv, inputs, outputs)) return true;
  // FilesOnly may have added entries before it met an argument that did not fit.
  inputs.clear();
  outputs.clear();
  for (int i = 1; i < argc; ++i) {
    const bool is_input = std::strcmp(argv[i], "-i") == 0;
    const bool is_output = std::strcmp(argv[i], "-o") == 0;
    if (std::strcmp(argv[i], "-help") == 0) return false;
    if (!is_input && !is_output) continue;
    // The word after an option is taken as its value, even if it looks like an option.
    if (i + 1 >= argc) return false;
    (is_input ? inputs : outputs).emplace_back(argv[++i]);
  }
  // Inputs and outputs are paired by position; an unpaired one has nowhere
  // to go or nothing to write.
  return !inputs.empty() && inputs.size() == outputs.size();
}

void PrintUsage() {
  TCPrintf("tagscribe [-i flvfile] [-o xmlfile] | [flvfile1] [filefile2] ... [flvfileN]\n");
  TCPrintf("-i\t\tpath and name of the input flv file\n");
  TCPrintf("-o\t\tpath and name of the output xml file\n");
  TCPrintf("-help\tDisplay this message\n");
}

}  // namespace tagscribe
