#pragma once
// Whole-file scan of an FLV recording into samples, for the index analysis
// and the forced repair.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "meetrix/flv/format.h"
#include "meetrix/recording/amf.h"

namespace meetrix::flv {
class TagReader;
}

namespace meetrix::recording {

class IMediaFileSample {
 public:
  virtual ~IMediaFileSample() = default;
  virtual std::int64_t GetOffset() const = 0;
  virtual std::uint32_t GetDataSize() const = 0;
  virtual std::int64_t GetTimestamp() const = 0;
  virtual void SetTimestamp(std::int64_t time) = 0;
  virtual std::uint8_t GetTagType() const = 0;
  virtual std::uint8_t GetSoundFormat() const = 0;
  virtual std::uint8_t GetSoundRate() const = 0;
  virtual std::uint8_t GetSoundSize() const = 0;
  virtual std::uint8_t GetSoundType() const = 0;
  virtual std::uint8_t GetFrameType() const = 0;
  virtual std::uint8_t GetCodecId() const = 0;
};

class CFlvSample final : public IMediaFileSample {
 public:
  CFlvSample(std::int64_t offset, const flv::RawTagHeader& header, std::uint8_t first_byte)
      : m_header(header), m_offset(offset), m_first_byte(first_byte) {}

  std::int64_t GetOffset() const override { return m_offset; }
  std::uint32_t GetDataSize() const override { return flv::TagDataSize(m_header); }
  std::int64_t GetTimestamp() const override { return flv::TagTime(m_header); }
  // A negative time is stored as 0.
  void SetTimestamp(std::int64_t time) override;
  std::uint8_t GetTagType() const override { return flv::TagType(m_header); }
  std::uint8_t GetSoundFormat() const override {
    return flv::ParseAudioFields(m_first_byte).sound_format;
  }
  std::uint8_t GetSoundRate() const override {
    return flv::ParseAudioFields(m_first_byte).sound_rate;
  }
  std::uint8_t GetSoundSize() const override {
    return flv::ParseAudioFields(m_first_byte).sound_size;
  }
  std::uint8_t GetSoundType() const override {
    return flv::ParseAudioFields(m_first_byte).sound_type;
  }
  std::uint8_t GetFrameType() const override {
    return flv::ParseVideoFields(m_first_byte).frame_type;
  }
  std::uint8_t GetCodecId() const override { return flv::ParseVideoFields(m_first_byte).codec_id; }

  const flv::RawTagHeader& Header() const { return m_header; }
  bool Modified() const { return m_modified; }

 private:
  flv::RawTagHeader m_header;
  std::int64_t m_offset;
  std::uint8_t m_first_byte;
  bool m_modified = false;
};

using SampleHandle = std::shared_ptr<CFlvSample>;

class IMediaFileReader {
 public:
  virtual ~IMediaFileReader() = default;
  virtual std::string GetFileName() const = 0;
  virtual bool Open() = 0;
  virtual std::int64_t GetMinTimestamp() const = 0;
  virtual std::int64_t GetMaxTimestamp() const = 0;
  virtual void ReadAll() = 0;
  virtual const std::vector<SampleHandle>& GetSamples() const = 0;
  virtual SampleHandle GetSample(std::size_t index) const = 0;
  virtual std::shared_ptr<CBuffer> ReadSampleData(const SampleHandle& sample,
                                                  bool with_trailer) = 0;
  virtual std::shared_ptr<CBuffer> GetHeader() const = 0;
};

class CFlvFileReader final : public IMediaFileReader {
 public:
  // A missing file, a directory or an empty name leaves the reader without a
  // file (its scan finds nothing); an existing file that cannot be read or is
  // not FLV with a 9-byte header raises RecordingError.
  explicit CFlvFileReader(std::filesystem::path path);
  ~CFlvFileReader() override;

  std::string GetFileName() const override;
  bool Open() override;
  std::int64_t GetMinTimestamp() const override { return m_min_time; }
  std::int64_t GetMaxTimestamp() const override { return m_max_time; }
  // Scans the tags up to the first one that is cut short or of a type no
  // recording holds; nothing after it is listed.
  void ReadAll() override;
  const std::vector<SampleHandle>& GetSamples() const override { return m_samples; }
  SampleHandle GetSample(std::size_t index) const override { return m_samples.at(index); }
  // The payload (and the PreviousTagSize bytes when asked), or null when the
  // file does not hold it whole.
  std::shared_ptr<CBuffer> ReadSampleData(const SampleHandle& sample, bool with_trailer) override;
  std::shared_ptr<CBuffer> GetHeader() const override { return m_header; }
  const flv::FileHeader& FileHeader() const { return m_file_header; }

  static bool IsRecordedTagType(std::uint8_t type);

 private:
  bool ReadHeader();

  std::filesystem::path m_path;
  std::unique_ptr<flv::TagReader> m_file;
  std::shared_ptr<CBuffer> m_header;
  flv::FileHeader m_file_header;
  std::vector<SampleHandle> m_samples;
  std::int64_t m_min_time = 0;
  std::int64_t m_max_time = 0;
};

}  // namespace meetrix::recording
