// Importing some pages of a document with its parts, judged by qpdf.
#include <gtest/gtest.h>

#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "tests/support/PdfCorpus.h"

namespace {

using namespace pdfcore;
using namespace tessatest;

// Three pages: links, two fields, an outline, page labels, a layer and a
// thread with beads on pages 1 and 3.
std::string PartsPdf() {
  const std::string content = "<</Length 5>>stream\nBT ET\nendstream";
  return MakePdf(
      {"<</Type/Catalog/Pages 2 0 R/Outlines 10 0 R/AcroForm<</Fields[9 0 R 11 0 R]>>/Threads[13 0 R]"
       "/OCProperties<</OCGs[12 0 R]/D<</Order[12 0 R]>>>>/PageLabels<</Nums[0<</S/r>>]>>>>",
       "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3/MediaBox[0 0 200 200]>>",
       "<</Type/Page/Parent 2 0 R/Contents 6 0 R/Resources<</Properties<</L1 12 0 R>>>>/Annots[7 0 R 9 0 R]"
       "/B[14 0 R]>>",
       "<</Type/Page/Parent 2 0 R/Contents 6 0 R/Annots[8 0 R]>>",
       "<</Type/Page/Parent 2 0 R/Contents 6 0 R/Annots[11 0 R]/B[15 0 R]>>",
       content,
       "<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/P 3 0 R/Dest[5 0 R/Fit]>>",
       "<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/P 4 0 R/Dest[3 0 R/Fit]>>",
       "<</Type/Annot/Subtype/Widget/FT/Tx/T(FieldA)/Rect[0 0 50 20]/P 3 0 R>>",
       "<</Type/Outlines/First 16 0 R/Last 17 0 R/Count 2>>",
       "<</Type/Annot/Subtype/Widget/FT/Tx/T(FieldB)/Rect[0 0 50 20]/P 5 0 R>>",
       "<</Type/OCG/Name(Layer)>>",
       "<</Type/Thread/F 14 0 R/I<</Title(Thread)>>>>",
       "<</Type/Bead/T 13 0 R/N 15 0 R/V 15 0 R/P 3 0 R/R[0 0 100 100]>>",
       "<</Type/Bead/T 13 0 R/N 14 0 R/V 14 0 R/P 5 0 R/R[0 0 100 100]>>",
       "<</Title(ItemOne)/Parent 10 0 R/Next 17 0 R/Dest[3 0 R/FitH 500]>>",
       "<</Title(ItemThree)/Parent 10 0 R/Prev 16 0 R/Dest[5 0 R/Fit]>>"},
      "/Root 1 0 R");
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PDFReaderImport, SomePagesWithTheirParts) {
  TempFolder dir;
  const std::string input = dir / "parts.pdf", output = dir / "out.pdf";
  tessatest::WriteWholeFile(input, PartsPdf());
  {
    auto reader = TPDFReader::Create(input, "", false, false);
    reader->LoadAllObjects();
    auto writer = TPDFWriter::Create(output);
    reader->AddPage(writer.get(), 1);
    reader->AddPage(writer.get(), 2);
    reader->AddPage(writer.get(), 1);  // the same page twice: a copy under a new number
    reader->AddAnnotations(writer.get());
    reader->AddFormFields(writer.get());
    reader->AddOutlines(writer.get(), true);
    reader->AddPageLabels(writer.get());
    reader->AddLayers(writer.get());
    reader->AddArticleThreads(writer.get());
    EXPECT_THROW(reader->AddPageLabels(nullptr), std::exception);
    writer->BuildInfoDictionary();
    TSaveStep reached = TSaveStep::Catalog;
    writer->Save(reached);
  }
  const tessatest::RunResult check = tessatest::Run({"/usr/bin/qpdf", "--check", output});
  EXPECT_EQ(check.code, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--show-npages", output}).output, "3\n");
  const std::string json = tessatest::Run({"/usr/bin/qpdf", "--json", "--json-key=qpdf", output}).output;
  // The link to page 3 and the field on page 3 stay behind; the link back to
  // page 1 and the field on page 1 come along.
  EXPECT_EQ(Count(json, "\"/Subtype\": \"/Link\""), 1u) << json;
  EXPECT_NE(json.find("u:FieldA"), std::string::npos);
  EXPECT_EQ(json.find("u:FieldB"), std::string::npos);
  EXPECT_NE(json.find("\"/NeedAppearances\": true"), std::string::npos);
  // Only the outline item of a page taken; its /FitH destination normalised.
  EXPECT_NE(json.find("u:ItemOne"), std::string::npos);
  EXPECT_EQ(json.find("u:ItemThree"), std::string::npos);
  EXPECT_NE(json.find("-32768"), std::string::npos);
  EXPECT_EQ(json.find("/FitH"), std::string::npos);
  EXPECT_NE(json.find("\"/PageLabels\""), std::string::npos);
  EXPECT_NE(json.find("\"/OCProperties\""), std::string::npos);
  // The thread keeps the bead of page 1, pointing to itself.
  EXPECT_EQ(Count(json, "\"/Type\": \"/Bead\""), 1u);
  EXPECT_NE(json.find("\"/Threads\""), std::string::npos);
}

}  // namespace
