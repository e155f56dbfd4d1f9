#include "meetrix/recording/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "meetrix/recording/error.h"

namespace meetrix::recording {

namespace {
std::string Failure(const char* what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}
}  // namespace

OutputFile::OutputFile(std::filesystem::path path) : m_path(std::move(path)) {
  // The finished file is renamed over the name, which would put a plain file
  // in place of a device, a pipe or a folder (as root, even /dev/null); and a
  // link is followed, so the file it names gets the output.
  std::error_code ec;
  const auto status = std::filesystem::status(m_path, ec);
  if (std::filesystem::exists(status)) {
    if (!std::filesystem::is_regular_file(status)) {
      throw RecordingError("cannot replace " + m_path.string() + ": not a regular file");
    }
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(m_path, ec))) {
      auto target = std::filesystem::canonical(m_path, ec);
      if (ec) throw RecordingError("cannot resolve " + m_path.string() + ": " + ec.message());
      m_path = std::move(target);
    }
  }
  std::string pattern = m_path.string() + ".tmpXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw RecordingError(Failure("cannot create", m_path));
  m_temp = name.data();
  // mkstemp makes the file private; give it the mode a plain create would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  m_file = ::fdopen(fd, "wb");
  if (m_file == nullptr) {
    ::close(fd);
    ::unlink(m_temp.c_str());
    throw RecordingError(Failure("cannot create", m_path));
  }
  std::setvbuf(m_file, nullptr, _IOFBF, 1 << 20);
}

OutputFile::~OutputFile() {
  if (m_file != nullptr) std::fclose(m_file);
  if (!m_committed) ::unlink(m_temp.c_str());
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
    throw RecordingError(Failure("cannot write", m_path));
  }
  m_position += static_cast<std::int64_t>(bytes.size());
}

void OutputFile::Seek(std::int64_t offset, int origin) {
  if (m_file == nullptr) throw RecordingError(Failure("cannot seek in", m_path));
  if (origin == SEEK_CUR) {
    offset += m_position;
    origin = SEEK_SET;
  }
  if (origin == SEEK_SET && offset == m_position) return;
  const off_t position = ::fseeko(m_file, offset, origin) == 0 ? ::ftello(m_file) : -1;
  if (position < 0) throw RecordingError(Failure("cannot seek in", m_path));
  m_position = position;
}

std::int64_t OutputFile::Tell() {
  if (m_file == nullptr) throw RecordingError(Failure("cannot seek in", m_path));
  return m_position;
}

void OutputFile::Flush() {
  if (m_file == nullptr || std::fflush(m_file) != 0) {
    throw RecordingError(Failure("cannot write", m_path));
  }
}

void OutputFile::Commit() {
  if (std::fflush(m_file) != 0 || ::fsync(::fileno(m_file)) != 0) {
    throw RecordingError(Failure("cannot write", m_path));
  }
  const int closed = std::fclose(m_file);
  m_file = nullptr;
  if (closed != 0) throw RecordingError(Failure("cannot write", m_path));
  if (std::rename(m_temp.c_str(), m_path.c_str()) != 0) {
    throw RecordingError(Failure("cannot replace", m_path));
  }
  m_committed = true;
}

}  // namespace meetrix::recording
