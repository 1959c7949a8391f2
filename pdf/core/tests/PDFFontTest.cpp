/*
 * Saves one-page PDFs in many fonts and lets outside programs judge them, so the checks do not
 * rest on the writer's own reading of its output. Each test hands a table of cases to CheckPages,
 * which takes every case through a new writer: add the font, add a page of text, save, then
 * inspect the file. The row from pdffonts must match the expected type and flags, the extracted
 * text must hold the expected string, and qpdf must accept the file. The tests differ only in
 * their tables: TrueType fonts, standard fonts left out of the file, and embedded CFF programs.
 */
#include "pdf/core/PDFFont_unit.h"

#include <gtest/gtest.h>

#include "pdf/base/BaseRoutines_unit.h"
#include "tests/support/PdfCorpus.h"
#include "pdf/core/tests/FontTestSupport.h"

namespace pdfcore {
namespace {

using namespace fonttest;

struct PageCase {
  std::string Font;
  int Mode;
  std::string Options;
  std::u32string Text;
  // Compared as text with the columns of pdffonts: the font type, then yes or no for embedded,
  // subset and a ToUnicode map.
  std::string Type, Emb, Sub, Uni;
  std::string Expected;  // what pdftotext must find (UTF-8)
};

// Each case: one font on one page of its own file, judged by pdffonts,
// pdftotext and qpdf --check.
void CheckPages(const std::vector<PageCase>& cases, const std::string& stem) {
  tessatest::TempFolder out;
  int n = 0;
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.Font + " mode " + std::to_string(c.Mode) + " " + c.Options);
    auto w = TPDFWriter::CreateInMemory();
    const int font = AddFont(*w, c.Font, c.Mode, c.Options);
    AddTextPage(*w, {{font, c.Text}});
    // The slash binds before the plus, so the number and the extension are appended to the
    // finished path.
    const std::string pdf = out / stem + std::to_string(n++) + ".pdf";
    SaveTo(*w, pdf);
    auto rows = PdfFonts(pdf);
    // Guards rows[0] below. A failure here leaves CheckPages at once, so the remaining cases of
    // the table do not run, while a failed EXPECT lets them go on.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Type, c.Type);
    EXPECT_EQ(rows[0].Emb, c.Emb);
    EXPECT_EQ(rows[0].Sub, c.Sub);
    EXPECT_EQ(rows[0].Uni, c.Uni);
    EXPECT_NE(PdfText(pdf).find(c.Expected), std::string::npos) << PdfText(pdf);
    const tessatest::RunResult run = tessatest::Run({"/usr/bin/qpdf", "--check", pdf});
    EXPECT_EQ(run.code, 0) << run.output;
  }
}

class FontPages : public ::testing::Test {
protected:
  void SetUp() override { Environment(); }
};

TEST_F(FontPages, TrueTypeSimpleAndComposite) {
  const std::u32string latin = U"Café € ’ – x";
  // The Cyrillic letters have no Windows-1252 code, so this text goes only to the composite modes
  // 1 and 7. The simple mode 9 gets the other text, where each character has such a code.
  const std::u32string mixed = U"Héllo € ’ – Привет";
  CheckPages(
      {
          {kDejaVu, 1, "embedding=true, subsetting=true", mixed, "CID TrueType", "yes", "yes", "yes",
           "Héllo € ’ – Привет"},
          {kDejaVu, 1, "embedding=true", mixed, "CID TrueType", "yes", "no", "yes", "Héllo € ’ – Привет"},
          {kDejaVu, 7, "", mixed, "CID TrueType", "no", "no", "yes", "Héllo € ’ – Привет"},
          {kDejaVu, 9, "embedding=true; subsetting=true", latin, "TrueType", "yes", "yes", "no", "Café € ’ – x"},
          {kDejaVu, 9, "embedding=true", latin, "TrueType", "yes", "no", "no", "Café € ’ – x"},
          {"DejaVu Sans Bold", 1, "embedding=true, subsetting=true", mixed, "CID TrueType", "yes", "yes", "yes",
           "Héllo € ’ – Привет"},
      },
      "tt");
}

TEST_F(FontPages, StandardFontsUnembedded) {
  // Without options nothing is embedded. Symbol is the one case here that needs a ToUnicode map
  // for its Greek letters, and an unknown name still yields a readable page in a Type 1 font.
  CheckPages(
      {
          {"Helvetica", 9, "", U"Café € ’ – x", "Type 1", "no", "no", "no", "Café € ’ – x"},
          {"Times-Roman", 9, "", U"Café € ’ – x", "Type 1", "no", "no", "no", "Café € ’ – x"},
          {"Symbol", 9, "", U"αβγ", "Type 1", "no", "no", "yes", "αβγ"},
          {"no such font anywhere", 9, "", U"Abc", "Type 1", "no", "no", "no", "Abc"},
      },
      "std");
}

TEST_F(FontPages, CffAndType1Embedded) {
  const std::u32string latin = U"Café € ’ – x";
  // The same OpenType file gives CID Type 0C in mode 1 and Type 1C in mode 9. Standard fonts asked
  // for with embedding also arrive as Type 1C. The ",0" picks a collection member by number,
  // whereas the NotoSansCJKkr case finds its font by name.
  CheckPages(
      {
          {"Helvetica", 9, "embedding=true, subsetting=true", latin, "Type 1C", "yes", "yes", "no", "Café € ’ – x"},
          {"Times-Bold", 9, "embedding=true", latin, "Type 1C", "yes", "no", "no", "Café € ’ – x"},
          {"Symbol", 9, "embedding=true, subsetting=true", U"αβγ", "Type 1C", "yes", "yes", "yes", "αβγ"},
          {kUrwOtf, 1, "embedding=true, subsetting=true", latin, "CID Type 0C", "yes", "yes", "yes", "Café € ’ – x"},
          {kUrwOtf, 9, "embedding=true, subsetting=true", latin, "Type 1C", "yes", "yes", "no", "Café € ’ – x"},
          {"NimbusSans-Regular", 1, "embedding=true", latin, "CID Type 0C", "yes", "no", "yes", "Café € ’ – x"},
          {std::string(kNotoCjk) + ",0", 1, "embedding=true, subsetting=true", U"日本語 中文 한국어",
           "CID Type 0C", "yes", "yes", "yes", "日本語 中文 한국어"},
          {"NotoSansCJKkr-Regular", 1, "embedding=true, subsetting=true", U"한국어 Ωμέγα", "CID Type 0C", "yes",
           "yes", "yes", "한국어 Ωμέγα"},
      },
      "cff");
}

}  // namespace
}  // namespace pdfcore
