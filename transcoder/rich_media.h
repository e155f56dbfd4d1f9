#pragma once
// Rich media and links of one page: link annotations become link areas of
// the page's configuration text ("-g"); rich-media annotations ("-e") have
// their assets written beside the movies, their appearance placed as a
// poster clip and their configurations described, and leave the page so
// it is not drawn with them.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "hft_import.h"
#include "page_worker.h"

namespace quorvel {

// Converts the page's annotations; runs on the worker's thread with its
// PDF-library instance and open document. A raise of the PDF library, or a
// wrapper that yields no object, leaves at once (the page fails). Names and
// addresses that are refused are explained on `diagnostics` (null: silent)
// and left out.
RichMediaResult ConvertRichMedia(VMRKDocument document, const RichMediaRequest& request,
                                 std::ostream* diagnostics);

// Writes the embedded file of one name-tree entry (`key`, a file
// specification `value`) into `folder`, under the name the key stands for.
// The name written, or nothing when the entry has no file, its name is
// refused or the write failed (each explained on `diagnostics`). A file the
// run reads (`input`) is never written over.
std::optional<std::string> WriteEmbeddedFile(VMRKCosObj key, VMRKCosObj value,
                                             const std::string& folder, const std::string& input,
                                             std::ostream* diagnostics);

}  // namespace quorvel
