#pragma once
// Writes the files an e-learning movie carries in its metadata tags (code 995)
// into a folder. Each tag body is: a name length L, L bytes of UTF-16LE name,
// then the file's contents.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace meetrix::swfmeta {

// The program's outcome; negative codes reach the shell as their low byte.
enum ExitCode : int {
  kExtracted = 0,
  kUsage = -1,
  kBadMovie = -2,     // cannot be opened or read whole, not a SWF, or malformed
  kBadFolder = -3,    // the output folder cannot be examined
  kNoMetadata = -4,   // version above 6, or no metadata tag before the End tag
  kCannotWrite = -5,  // a carried file cannot be created or written whole
  kNoMemory = -99,
};

inline constexpr std::uint16_t kMetadataFileTag = 995;
inline constexpr std::uint8_t kHighestVersion = 6;

// The whole run after the folder was checked.
int ExtractMetadataFiles(const std::filesystem::path& swf, const std::filesystem::path& folder);

// Walks the tags of an uncompressed movie from `start`, writing each carried
// file into `folder`.
int WalkMetadataTags(std::span<const std::uint8_t> movie, std::size_t start,
                     const std::filesystem::path& folder);

// A name taken from the movie may only name a file directly inside the folder.
bool IsPlainFileName(std::u16string_view name);

}  // namespace meetrix::swfmeta
