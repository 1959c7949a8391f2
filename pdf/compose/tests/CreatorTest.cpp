/*
 * Checks the content-stream text the page creator writes, its starting state and the limits of its
 * state setters. The operator cases form a table: for each entry ContentLinesInEveryLocale makes a
 * fresh in-memory writer and creator, runs the entry's function and compares the whole Content
 * with the expected text. That loop runs under two process-wide locales, which are set back at the
 * end so that later tests don't inherit them.
 */
#include "pdf/compose/PDFCreator_unit.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <locale>

#include "pdf/compose/PDFImages_unit.h"
#include "pdf/compose/tests/ComposeTestSupport.h"

namespace pdfcompose {
namespace {

using namespace testsupport;

// content is the complete text expected after run, so a surplus operator fails as much as a
// missing one. run may also hold expectations of its own, on exceptions or on State.
struct ContentCase {
  const char* name;
  std::function<void(TPDFCreator&)> run;
  const char* content;
};

const ContentCase kContentCases[] = {
    {"move in points", [](TPDFCreator& c) { c.MoveTo(10.25, 20); }, "10.250 20.000 m\n"},
    {"move in millimetres",
     [](TPDFCreator& c) {
       // 10 mm is 28.35 points and 20 mm is 56.69; millimetres are rounded to whole points, hence
       // 28 and 57.
       c.Units = 3;
       c.MoveTo(10, 20);
     },
     "28.000 57.000 m\n"},
    {"line width in millimetres",
     [](TPDFCreator& c) {
       // 0.5 mm is 1.42 points, which rounds to 1.
       c.Units = 3;
       c.SetLineWidth(0.5);
     },
     "1.000 w\n"},
    {"line in inches",
     [](TPDFCreator& c) {
       // 72 points to the inch: 0.5 gives 36 and 1.25 gives 90.
       c.Units = 1;
       c.DrawLine(0.5, 1, 1.25, 2);
     },
     "36.000 72.000 m\n90.000 144.000 l\n"},
    {"unknown unit keeps fractions",
     [](TPDFCreator& c) {
       // A unit without a conversion passes the numbers through, with no rounding to whole points.
       c.Units = 7;
       c.LineTo(1.5, -3);
     },
     "1.500 -3.000 l\n"},
    {"fill rgb", [](TPDFCreator& c) { c.SetFillRGB(0xFF8000); }, "1.000 0.502 0.000 rg\n"},
    {"stroke cmyk zero", [](TPDFCreator& c) { c.SetStrokeCMYK(0); }, "0.000 0.000 0.000 0.000 K\n"},
    {"fill cmyk", [](TPDFCreator& c) { c.SetFillCMYK(0xFF000080); }, "1.000 0.000 0.000 0.502 k\n"},
    {"stroke rgb", [](TPDFCreator& c) { c.SetStrokeRGB(0x0000FF); }, "0.000 0.000 1.000 RG\n"},
    {"grays",
     [](TPDFCreator& c) {
       c.SetFillGray(128);
       c.SetStrokeGray(255);
     },
     "0.502 g\n1.000 G\n"},
    {"rendering mode", [](TPDFCreator& c) { c.SetTextRenderingMode(7); }, "7 Tr\n"},
    {"char spacing at its limit", [](TPDFCreator& c) { c.SetCharSpacing(-30); }, "-30.000 Tc\n"},
    {"char spacing rejected before writing",
     [](TPDFCreator& c) { EXPECT_THROW(c.SetCharSpacing(-30.5), EPDFInvalidValue); }, ""},
    {"word spacing rejected before writing",
     [](TPDFCreator& c) { EXPECT_THROW(c.SetWordSpacing(-0.1), EPDFInvalidValue); }, ""},
    {"word spacing", [](TPDFCreator& c) { c.SetWordSpacing(2.5); }, "2.500 Tw\n"},
    {"leading written, then rejected",
     [](TPDFCreator& c) {
       // The operator is written before the range check, so its line stays in Content although the
       // call throws, while State keeps the initial 16.
       EXPECT_THROW(c.SetLeading(300.5), EPDFInvalidValue);
       EXPECT_EQ(c.State.Leading, 16);
     },
     "300.500 TL\n"},
    {"leading not converted",
     [](TPDFCreator& c) {
       // In inches a converted 12 would come out as 864.
       c.Units = 1;
       c.SetLeading(12);
       EXPECT_EQ(c.State.Leading, 12);
     },
     "12.000 TL\n"},
    {"font operator skips the range check",
     [](TPDFCreator& c) {
       // 400 is above the 300 that SetFontSize accepts, yet it is both written and stored.
       c.WriteFontOperator("/R1", 400);
       EXPECT_EQ(c.State.FontSize, 400);
     },
     "/R1 400.000 Tf\n"},
    {"text operators",
     [](TPDFCreator& c) {
       c.BeginText();
       c.MoveTextPosition(1, 2);
       c.SetTextMatrix(1, 0, 0, 1, 5.5, 6);
       c.EndText();
     },
     "BT\n1.000 2.000 Td\n1.000 0.000 0.000 1.000 5.500 6.000 Tm\nET\n"},
    {"graphics state and matrix",
     [](TPDFCreator& c) {
       c.SaveGraphicsState();
       TMatrix m;
       MatrixTranslation(m, 3, -4);
       c.ConcatMatrix(m);
       c.ConcatValues(0.5, 0, 0, 0.5, 0, 0);
       c.RestoreGraphicsState();
     },
     "q\n1.000 0.000 0.000 1.000 3.000 -4.000 cm\n0.500 0.000 0.000 0.500 0.000 0.000 cm\nQ\n"},
    {"transform in points", [](TPDFCreator& c) { c.ConcatTransform(0, 100, 200, 2, 3); },
     "2.000 0.000 0.000 3.000 100.000 200.000 cm\n"},
    {"pure rotation about a point", [](TPDFCreator& c) { c.ConcatTransform(90, 10, 20, 0, 0); },
     "0.000 1.000 -1.000 0.000 10.000 20.000 cm\n"},
    {"rotated and scaled", [](TPDFCreator& c) { c.ConcatTransform(30, 0, 0, 2, 4); },
     "1.732 1.000 -2.000 3.464 0.000 0.000 cm\n"},
    {"opacity writes nothing",
     [](TPDFCreator& c) {
       std::string name;
       c.AddOpacityState(name, 0.5);
       EXPECT_EQ(name.rfind("GS", 0), 0u);
     },
     ""},
    {"painting an xobject", [](TPDFCreator& c) { c.PaintXObject("Im1"); }, "/Im1 Do\n"},
};

TEST(Creator, FreshState) {
  EXPECT_THROW(TPDFCreator(nullptr), EPDFInvalidOperation);
  auto w = TPDFWriter::CreateInMemory();
  TPDFCreator c(w.get());
  EXPECT_EQ(c.GetPageWidth(), 596);
  EXPECT_EQ(c.GetPageHeight(), 842);
  EXPECT_EQ(c.State.Leading, 16);
  EXPECT_EQ(c.State.FontSize, 10);
  EXPECT_EQ(c.State.Font, nullptr);
  EXPECT_EQ(c.State.CharSpacing, 0);
  EXPECT_EQ(c.State.WordSpacing, 0);
  EXPECT_EQ(c.Units, 0);
  EXPECT_EQ(c.ColorCompression, "jpg");
  EXPECT_EQ(c.IndexedCompression, "zip");
  EXPECT_EQ(c.MonoCompression, "fax");
  EXPECT_EQ(c.ColorQuality, 75);
  EXPECT_EQ(c.MonoQuality, 5);
}

TEST(Creator, StateSetterLimits) {
  TPDFCreatorAttribute s;
  EXPECT_NO_THROW(s.SetFontSize(300));
  EXPECT_THROW(s.SetFontSize(300.5), EPDFInvalidValue);
  EXPECT_THROW(s.SetFontSize(-1), EPDFInvalidValue);
  // A rejected value leaves the last accepted one in place.
  EXPECT_EQ(s.FontSize, 300);
  EXPECT_NO_THROW(s.SetCharSpacing(300));
  EXPECT_THROW(s.SetCharSpacing(300.5), EPDFInvalidValue);
  EXPECT_THROW(s.SetLeading(-0.5), EPDFInvalidValue);
  EXPECT_THROW(s.SetWordSpacing(-0.1), EPDFInvalidValue);
  try {
    s.SetFontSize(1000);
  } catch (const EPDFInvalidValue& e) {
    EXPECT_STREQ(e.what(), "SetFontSize --invalid font size");
  }
  TMatrix m;
  // One zero factor is enough to leave both diagonal entries at 1; the 2 is not applied either.
  MatrixScaling(m, 0, 2);
  EXPECT_EQ(m.a, 1);
  EXPECT_EQ(m.d, 1);
}

TEST(Creator, ContentLinesInEveryLocale) {
  // German uses a decimal comma, which would break PDF numbers if formatting followed the locale.
  for (const char* localeName : {"C", "de_DE.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_ALL, localeName), nullptr) << localeName;
    // setlocale governs the C formatting functions and locale::global the C++ streams, so both are
    // switched.
    std::locale::global(std::locale(localeName));
    for (const ContentCase& k : kContentCases) {
      SCOPED_TRACE(std::string(localeName) + ": " + k.name);
      auto w = TPDFWriter::CreateInMemory();
      TPDFCreator c(w.get());
      k.run(c);
      EXPECT_EQ(c.Content, k.content);
    }
    // One component takes the low byte: 0x56 is 86, and 86 / 255 is 0.337.
    EXPECT_EQ(TPDFCreator::ColorToOperands(0x123456, 1), "0.337");
    // An unlisted component count is treated as RGB, and the top byte 0x80 is ignored.
    EXPECT_EQ(TPDFCreator::ColorToOperands(0x80FF0000, 9), "1.000 0.000 0.000");
  }
  std::setlocale(LC_ALL, "C");
  std::locale::global(std::locale::classic());
}

}  // namespace
}  // namespace pdfcompose
