/*
 * Object bodies are collected under numbers, so one object can refer to another before that one is
 * written, and Build turns them into file bytes. MakeFixtureDocument reserves the catalog and page
 * tree first, adds pages that point back at the tree, and fills the two reserved bodies last, once
 * the page numbers are known. FixturePages is matched to those pages by position alone, so a page
 * added or moved in one needs the same change in the other.
 */
#pragma once
// PDF documents written by the tests: pages of given boxes, rotations,
// images and transparency groups, with the thumbnail sizes they must give.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "meetrix/testing/pdf_file.h"

namespace quorvel::thumbnail_test {

// Objects numbered from 1 in the order added; Build writes the file with a
// correct cross-reference table.
class PdfBuilder {
 public:
  // The empty body holds the place, so the new length is the object's number, 1 for the first
  // call. Without a later Set, Build passes the empty body on.
  int Reserve() {
    m_objects.emplace_back();
    return static_cast<int>(m_objects.size());
  }
  // at() throws for 0 or for a number not yet reserved.
  void Set(int number, std::string body) { m_objects.at(number - 1) = std::move(body); }
  int Add(std::string body) {
    const int number = Reserve();
    Set(number, std::move(body));
    return number;
  }
  int AddStream(const std::string& dictionary, const std::string& data) {
    return Add(meetrix::testing::PdfStream(dictionary, data));
  }
  std::string Build(int root) const {
    return meetrix::testing::PdfBytes(m_objects, static_cast<size_t>(root));
  }

 private:
  std::vector<std::string> m_objects;
};

struct FixturePage {
  const char* what;
  // The pixel size at 72 and at 150 dpi, as the crop box rounded outwards
  // to whole points gives it.
  int width72, height72;
  // The fractional box runs from 0.5 to 100.2 across, which widens to 0 to 101 points; 101 * 150 /
  // 72 is 210.4, hence 210 pixels.
  int width150, height150;
};

// The pages of the document MakeFixtureDocument writes.
inline const std::vector<FixturePage>& FixturePages() {
  static const std::vector<FixturePage> pages = {
      {"letter page with text and paths", 612, 792, 1275, 1650},
      {"page rotated by 90 degrees", 288, 192, 600, 400},
      {"crop box offset from the origin", 540, 696, 1125, 1450},
      {"RGB image, gray and CMYK fills", 240, 240, 500, 500},
      {"transparency groups", 360, 240, 750, 500},
      {"fractional crop box", 101, 51, 210, 106},
  };
  return pages;
}

// Packed RGB, 768 bytes: red grows along a row, green down the rows, and blue alternates between 0
// and 255 like a chessboard, so a flipped or shifted image looks different.
inline std::string ImageData() {
  std::string data;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      data += static_cast<char>(x * 16);
      data += static_cast<char>(y * 16);
      data += static_cast<char>(((x + y) % 2) * 255);
    }
  }
  return data;
}

inline void MakeFixtureDocument(const std::string& path) {
  PdfBuilder pdf;
  const int catalog = pdf.Reserve();
  const int pages = pdf.Reserve();
  const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const std::string fonts = "/Font << /F1 " + std::to_string(font) + " 0 R >>";
  std::vector<int> kids;
  // A call uses two object numbers, the content stream's and then the page's. The order of calls
  // is the page order, as kids becomes /Kids.
  auto page = [&](const std::string& boxes, const std::string& resources,
                  const std::string& content) {
    const int contents = pdf.AddStream("", content);
    kids.push_back(pdf.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R " + boxes +
                           " /Resources << " + fonts + " " + resources + " >> /Contents " +
                           std::to_string(contents) + " 0 R >>"));
  };

  page("/MediaBox [0 0 612 792]", "",
       "1 0 0 rg 72 600 200 120 re f\n"
       "0 0 1 RG 4 w 100 100 m 300 500 400 50 500 400 c S\n"
       "BT /F1 36 Tf 0.1 0.5 0.2 rg 72 700 Td (Thumbnail page one) Tj ET\n"
       "BT /F1 12 Tf 0 g 72 680 Td (The quick brown fox jumps over the lazy dog 0123456789) Tj "
       "ET\n");
  // Red marks the top left and blue the bottom right of the unrotated page; the expected size
  // stays 288 by 192 despite /Rotate.
  page("/MediaBox [0 0 288 192] /Rotate 90", "",
       "1 0 0 rg 0 142 50 50 re f\n"
       "0 0 1 rg 238 0 50 30 re f\n"
       "BT /F1 20 Tf 0 g 60 90 Td (Rotated) Tj ET\n");
  // The yellow and green boxes cross opposite corners of the crop box, so a wrong offset changes
  // how much of them is seen.
  page("/MediaBox [0 0 612 792] /CropBox [36 48 576 744]", "",
       "0.2 0.6 0.9 rg 0 0 612 792 re f\n"
       "1 1 0 rg 20 30 100 100 re f\n"
       "0 0.5 0 rg 500 700 100 80 re f\n"
       "BT /F1 24 Tf 1 0 0 rg 100 400 Td (Crop box) Tj ET\n");
  const int image = pdf.AddStream(
      "/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8",
      ImageData());
  page("/MediaBox [0 0 240 240]", "/XObject << /Im1 " + std::to_string(image) + " 0 R >>",
       "q 200 0 0 200 20 20 cm /Im1 Do Q\n"
       "0.5 g 0 0 20 20 re f\n"
       "0 0 0 0 k 220 0 20 20 re f\n"
       "0.2 0.4 0.6 0.1 k 220 220 20 20 re f\n");
  const int form = pdf.AddStream(
      "/Type /XObject /Subtype /Form /BBox [0 0 360 240] "
      "/Group << /S /Transparency /I true /K false >> "
      "/Resources << /ExtGState << /GM << /BM /Multiply /ca 0.7 >> >> >>",
      "/GM gs 0 1 0 rg 200 20 120 200 re f\n");
  page("/MediaBox [0 0 360 240] /Group << /S /Transparency /CS /DeviceRGB /I true >>",
       "/ExtGState << /GS1 << /ca 0.5 >> >> /XObject << /Fm1 " + std::to_string(form) + " 0 R >>",
       "1 0 0 rg 40 40 160 160 re f\n"
       "/GS1 gs 0 0 1 rg 120 80 160 120 re f\n"
       "/Fm1 Do\n");
  page("/MediaBox [0 0 200 100] /CropBox [0.5 0.5 100.2 50.7]", "",
       "0 0.5 1 rg 10 10 60 30 re f\n"
       "0 g 2 w 0 0 m 200 100 l S\n");

  std::string list;
  // The list comes out as 5, 7, 9, 12, 15 and 17: content streams take numbers in between, as do
  // the image (10) and the form (13).
  for (int kid : kids) list += std::to_string(kid) + " 0 R ";
  pdf.Set(pages,
          "<< /Type /Pages /Kids [" + list + "] /Count " + std::to_string(kids.size()) + " >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  std::ofstream(path, std::ios::binary) << pdf.Build(catalog);
}

}  // namespace quorvel::thumbnail_test
