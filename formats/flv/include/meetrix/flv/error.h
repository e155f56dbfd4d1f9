#pragma once

#include <stdexcept>
#include <string>

namespace meetrix::flv {

// Raised for a file that cannot be opened or read; truncation is not an error
// here, the reader reports it as a status.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace meetrix::flv
