/*
 * Indexes an FLV recording in memory: each sample keeps its tag header, file offset and first
 * payload byte, while payloads stay on disk until ReadSampleData fetches them. The constructor
 * opens the file and checks its header, and ReadAll then walks the tags and tracks the lowest and
 * highest timestamps. Both reading methods depend on m_file and do nothing useful while it is
 * null.
 */
#include "meetrix/recording/flv_file_reader.h"

#include <algorithm>
#include <system_error>

#include "meetrix/flv/error.h"
#include "meetrix/flv/tag_reader.h"
#include "meetrix/recording/error.h"

namespace meetrix::recording {

namespace fs = std::filesystem;

void CFlvSample::SetTimestamp(std::int64_t time) {
  // Negative times become 0, and larger ones keep their low 32 bits, so 4294967297 is stored as 1.
  flv::SetTagTime(m_header,
                  time < 0 ? 0 : static_cast<std::int32_t>(static_cast<std::uint32_t>(time)));
  m_modified = true;
}

CFlvFileReader::CFlvFileReader(fs::path path) : m_path(std::move(path)) {
  std::error_code ec;
  // A path that is empty, missing or a directory leaves the reader closed without an error.
  if (m_path.empty() || !fs::exists(m_path, ec) || fs::is_directory(m_path, ec)) return;
  if (!Open()) throw RecordingError(m_path.string() + ": not an FLV file with a 9-byte header");
}

CFlvFileReader::~CFlvFileReader() = default;

std::string CFlvFileReader::GetFileName() const {
  return m_file ? m_path.string() : std::string();
}

bool CFlvFileReader::Open() {
  if (m_path.empty()) return false;
  try {
    m_file = std::make_unique<flv::TagReader>(m_path);
  } catch (const flv::Error& e) {
    throw RecordingError(e.what());
  }
  if (!ReadHeader()) {
    m_file.reset();
    return false;
  }
  return true;
}

bool CFlvFileReader::ReadHeader() {
  m_header = std::make_shared<CBuffer>(flv::kFirstTagOffset);
  // A short file leaves zeros, which the signature test rejects.
  m_file->ReadAt(
      0, {m_header->Data(), std::min<std::uint64_t>(m_file->FileSize(), flv::kFirstTagOffset)});
  auto header = m_file->ReadFileHeader();
  if (!header || !header->HasStandardDataOffset()) return false;
  m_file_header = *header;
  return true;
}

bool CFlvFileReader::IsRecordedTagType(std::uint8_t type) {
  switch (type) {
    case flv::kTagAudio:
    case flv::kTagVideo:
    case flv::kTagAmf3Data:
    case flv::kTagAmf3Command:
    case flv::kTagScript:
    case flv::kTagCommand:
    case flv::kTagServer40:
    case flv::kTagServer41:
    case flv::kTagServer50:
      return true;
    default:
      return false;
  }
}

void CFlvFileReader::ReadAll() {
  if (!m_file) return;
  // Samples are appended to the list, so this is meant to run once per reader.
  m_file->Seek(flv::kFirstTagOffset);
  flv::TagInfo tag;
  while (m_file->Next(tag) == flv::TagStatus::kTag) {
    const std::uint8_t type = tag.header.Type();
    // An unlisted type ends the walk instead of being skipped: samples before it are kept, nothing
    // after it is read.
    if (!IsRecordedTagType(type)) break;
    std::uint8_t first_byte = 0;
    if (type == flv::kTagAudio || type == flv::kTagVideo) {
      first_byte = m_file->ReadFirstPayloadByte().value_or(0);
    }
    auto sample =
        std::make_shared<CFlvSample>(static_cast<std::int64_t>(tag.offset), tag.raw, first_byte);
    m_min_time = std::min(m_min_time, sample->GetTimestamp());
    m_max_time = std::max(m_max_time, sample->GetTimestamp());
    m_samples.push_back(std::move(sample));
  }
}

std::shared_ptr<CBuffer> CFlvFileReader::ReadSampleData(const SampleHandle& sample,
                                                        bool with_trailer) {
  if (!m_file || !sample) return nullptr;
  auto buffer = std::make_shared<CBuffer>(
      sample->GetDataSize() + (with_trailer ? static_cast<std::uint32_t>(flv::kTrailerSize) : 0));
  // The payload follows the 11-byte tag header, so a tag at offset 13 has its payload at 24.
  const auto at = static_cast<std::uint64_t>(sample->GetOffset()) + flv::kTagHeaderSize;
  if (!m_file->ReadAt(at, {buffer->Data(), buffer->Length()})) return nullptr;
  return buffer;
}

}  // namespace meetrix::recording
