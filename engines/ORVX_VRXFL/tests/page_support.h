#pragma once
// A PDF page drawn through an SWF port of the back end into a movie: the
// whole road of a transcoded page (the PDF engine's vector device, the
// graphics library's sink port, the movie writer). Skips while the graphics
// library has no sink ports.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "meetrix/client/port.h"
#include "meetrix/engine/pdf.h"
#include "meetrix/engines/orvx_vrxfl.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"
#include "meetrix/klu/names.h"
#include "meetrix/swf/names.h"
#include "meetrix/swf/procs.h"
#include "meetrix/testing/pdf_file.h"
#include "meetrix/vrx/sink_port_names.h"

namespace swf_page {

// A one-page PDF of `size` points square with the content and resources.
inline std::string OnePagePdf(int size, const std::string& content, const std::string& resources,
                              const std::vector<std::string>& extra) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(size) + " " +
          std::to_string(size) + "] /Resources " + resources + " /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  objects.insert(objects.end(), extra.begin(), extra.end());
  return meetrix::testing::PdfBytes(objects);
}

// Shapes, a curve stroked with round caps, a clip, text in a standard font
// and a multiply group with alpha.
inline std::string SamplePage() {
  return OnePagePdf(
      200,
      "1 0 0 rg 20 20 100 60 re f 0 0 1 RG 4 w 1 J 30 150 m 80 190 120 110 170 150 c S "
      "q 100 100 m 150 100 l 125 140 l h W n 0 1 0 rg 90 90 80 80 re f Q "
      "BT /F1 28 Tf 10 92 Td (Hello SWF) Tj ET q /G gs 0 0 1 rg 140 10 50 50 re f Q",
      "<< /Font << /F1 5 0 R >> /ExtGState << /G << /BM /Multiply /ca 0.6 >> >> >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

template <typename Procs>
void BindProcs(KLULookupProc lookup, const KLUInterfaceNames& names, Procs& procs) {
  for (uint32_t i = 0; i < names.count; ++i) {
    KLUProcAddr p = lookup(names.interface_name, names.pairs[i].method, names.pairs[i].procedure);
    ASSERT_NE(p, nullptr) << names.interface_name << " " << names.pairs[i].method;
    std::memcpy(reinterpret_cast<char*>(&procs) + i * sizeof p, &p, sizeof p);
  }
}

class PageRoad : public klu_test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_EQ(ZUOStart(lookup, 0), 1);
    ASSERT_EQ(VRXStart(lookup, 0x41E14, 0, 0), 1);
    ASSERT_TRUE(meetrix::engine::StartThread());
    ASSERT_EQ(ORVXVRXFLStart(lookup), 1);
    const auto& names = vrx_names::kSinkPort;
    has_sink_ports =
        lookup(names.interface_name, names.pairs[0].method, names.pairs[0].procedure) != nullptr;
    BindProcs(lookup, swf_names::kAnimation, anim);
    BindProcs(lookup, swf_names::kNewPort, port);
    BindProcs(lookup, klu_names::kContainer, containers);
    BindProcs(lookup, klu_names::kStreamFactory, streams);
  }
  void TearDown() override {
    ORVXVRXFLStop();
    meetrix::engine::EndThread();
    VRXStop();
    ZUOStop();
    ClientTest::TearDown();
  }

  // The page at `pdf` as the movie `swf`, version 10, as the transcoder
  // draws it; false (with a failure) when a step fails.
  bool Transcode(const std::string& pdf, const std::string& swf, int size) {
    KLUContainer a = anim.NewSWFAnimation();
    containers.AddRef(a);
    EXPECT_EQ(anim.SetSwfVersion(a, 10), nullptr);
    EXPECT_EQ(anim.SetCubicCurveTolerance(a, 10.0), nullptr);
    EXPECT_EQ(anim.SetFrameDimensions(a, size, size), nullptr);
    KLUContainer frame = anim.NewFrame(a);
    KLUContainer p = port.NewPort5(size, size, 9, frame, frame, a, nullptr);
    EXPECT_NE(p, nullptr);
    bool drawn = false;
    if (p) {
      KLU_T_MT::CVRXGStatePort gport(p);
      KLU_T_MT::CVRXGraphixToGStatePort graphix(gport);
      meetrix::engine::Document* doc = meetrix::engine::OpenDocument(pdf);
      meetrix::engine::Page* page = meetrix::engine::LoadPage(doc, 0);
      drawn = meetrix::engine::DrawPage(page, graphix.GetContainer(), nullptr, nullptr);
      meetrix::engine::DropPage(page);
      meetrix::engine::CloseDocument(doc);
      depth_after = port.GetCurrentDepth(p);
    }
    KLUContainer stream = nullptr;
    EXPECT_EQ(streams.NewPositionableFileStream(&stream, swf.c_str(), "wb+"), nullptr);
    containers.AddRef(stream);
    KLUError error = anim.Export2(a, stream, 1);
    containers.Release(stream);
    containers.Release(a);
    EXPECT_EQ(error, nullptr);
    return drawn && !error;
  }

  bool has_sink_ports = false;
  int32_t depth_after = 0;
  SWFPortAnimationProcs anim{};
  VRXSWFNewPortProcs port{};
  KLUContainerProcs containers{};
  KLUStreamFactoryProcs streams{};
};

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace swf_page
