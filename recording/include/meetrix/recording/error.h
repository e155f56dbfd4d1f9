#pragma once

#include <stdexcept>
#include <string>

namespace meetrix::recording {

// Every failure inside the analyser; the program's main flow turns it into
// a message on stderr and exit code 1.
class RecordingError : public std::runtime_error {
 public:
  explicit RecordingError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace meetrix::recording
