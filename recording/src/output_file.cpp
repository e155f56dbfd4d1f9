#include "meetrix/recording/output_file.h"

#include <cstdio>

#include "meetrix/platform/output_file.h"
#include "meetrix/recording/error.h"

namespace meetrix::recording {

OutputFile::OutputFile(std::filesystem::path path, const std::string& input) {
  const std::string inputs[] = {input};
  try {
    m_file = std::make_unique<platform::OutputFile>(path.string(),
                                                    std::span(inputs, input.empty() ? 0 : 1));
    std::setvbuf(m_file->Stream(), nullptr, _IOFBF, 1 << 20);
  } catch (const platform::OutputError& e) {
    throw RecordingError(e.what());
  }
}

OutputFile::~OutputFile() = default;

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  try {
    m_file->Write(bytes.data(), bytes.size());
  } catch (const platform::OutputError& e) {
    throw RecordingError(e.what());
  }
}

void OutputFile::Commit() {
  try {
    m_file->Commit();
  } catch (const platform::OutputError& e) {
    throw RecordingError(e.what());
  }
}

}  // namespace meetrix::recording
