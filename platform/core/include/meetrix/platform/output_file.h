#pragma once
// The one way the programs write a file. An output is checked before
// anything is opened for writing, written under a short temporary name in
// the folder of the file it will replace, and renamed over that file only
// when complete: a failure, a full disk or a signal never leaves a half file
// under the final name, and an input is never overwritten.

#include <cstddef>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>

namespace meetrix::platform {

// An output refused or not written; what() is the message for the user and
// names the path.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Refuses, before any of them is opened: an output that is one of the
// inputs or another of the outputs (same device and inode, whatever path or
// link leads there), and an existing output that is not a regular file,
// "/dev/null" excepted. A missing input is left to its reader.
void CheckOutputs(std::span<const std::string> outputs, std::span<const std::string> inputs);

class OutputFile {
 public:
  // Checks `path` as CheckOutputs does against `inputs`, then creates the
  // temporary file. A symbolic link stays a link: the file it names (which
  // need not exist yet) is the one replaced. "/dev/null" is written
  // directly and stays the device.
  explicit OutputFile(const std::string& path, std::span<const std::string> inputs = {});
  // Removes the temporary file unless Commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The temporary file, for writers that need a descriptor or a name of
  // their own; what they write there is what Commit() puts in place.
  int Descriptor() const { return m_fd; }
  const std::string& TemporaryPath() const { return m_temp; }
  // A buffered stream over the descriptor, owned by this object.
  std::FILE* Stream();
  // Writes all of `bytes` or throws.
  void Write(const void* bytes, std::size_t size);
  // Flushes and closes, failing on any write error met so far, then renames
  // the temporary file over the final one.
  void Commit();

  const std::string& Path() const { return m_path; }

 private:
  [[noreturn]] void Fail(const char* what) const;

  std::string m_path;    // as given, for messages
  std::string m_target;  // the file replaced, links followed
  std::string m_temp;
  int m_fd = -1;
  std::FILE* m_file = nullptr;
  int m_slot = -1;  // in the table a fatal signal clears
  bool m_direct = false;
  bool m_committed = false;
};

// Flushes standard output; anything it could not take (a full disk, a
// closed pipe) throws OutputError.
void FinishStandardOutput();

// Ends a program's run: when standard output could not take everything,
// says so on standard error ("program: reason") and turns a `status` of 0
// into `failure`; other statuses stay.
int FinishRun(const char* program, int status, int failure);

}  // namespace meetrix::platform
