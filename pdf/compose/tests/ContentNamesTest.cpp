/*
 * Checks that names in a content stream are renamed by the operator that uses them, and that other
 * text stays as it was. One renaming map serves a table of inputs and expected outputs, which goes
 * through RenameContentResources; the collecting of names by ContentNameTokens is checked
 * separately.
 */
#include <gtest/gtest.h>

#include "pdf/compose/ContentNames_unit.h"

namespace pdfcompose {
namespace {

TEST(ContentNames, RenamesByTheOperatorAndNothingElse) {
  TNameRenaming r;
  r[size_t(TResourceCategory::Font)] = {{"F1", "F120"}};
  r[size_t(TResourceCategory::XObject)] = {{"F1", "IM7"}, {"Im0", "IM8"}};
  r[size_t(TResourceCategory::ColorSpace)] = {{"CS0", "CS9"}};
  // The stream spells this key /G#20S, so the lookup has to come after the #20 is decoded to a
  // space.
  r[size_t(TResourceCategory::ExtGState)] = {{"G S", "GS3"}  /* keys are decoded names */};
  r[size_t(TResourceCategory::Pattern)] = {{"P0", "P4"}};
  const struct {
    std::string in, out;
  } cases[] = {
      {"BT /F1 12 Tf (x) Tj ET", "BT /F120 12 Tf (x) Tj ET"},
      {"/F1 Do", "/IM7 Do"},                                   // one name, two categories
      {"/f1 12 Tf", "/f1 12 Tf"},                              // names compare with their case
      {"(/F1 12 Tf) Tj", "(/F1 12 Tf) Tj"},                    // inside a string
      {"(a \\) /F1 \\( (b) c) Tj /F1 1 Tf", "(a \\) /F1 \\( (b) c) Tj /F120 1 Tf"},
      {"% /F1 12 Tf\n/F1 1 Tf", "% /F1 12 Tf\n/F120 1 Tf"},   // comment
      {"BI /W 1 /H 1 /CS /CS0 /BPC 8 ID /F1 Tf EI /F1 2 Tf", "BI /W 1 /H 1 /CS /CS9 /BPC 8 ID /F1 Tf EI /F120 2 Tf"},
      {"/CS0 cs /P0 scn /G#20S gs", "/CS9 cs /P4 scn /GS3 gs"},
      {"/Span <</MCID 0 /F1 1>> BDC", "/Span <</MCID 0 /F1 1>> BDC"},  // other operators keep their names
      {"<2F46312031> Tj /F1[1]TJ", "<2F46312031> Tj /F1[1]TJ"},
      {"/Im0 Do/Im0 Do", "/IM8 Do/IM8 Do"},
      {"/F1", "/F1"},  // no operator
  };
  for (const auto& k : cases) EXPECT_EQ(RenameContentResources(k.in, r), k.out) << k.in;
  // /b sits in a string, /d in a comment and /f in inline image data, so none is collected; #41
  // decodes to A, giving cA.
  EXPECT_EQ(ContentNameTokens("/a (/b) /c#41 % /d\nBI /e ID /f EI"), (std::set<std::string>{"a", "cA", "e"}));
}

}  // namespace
}  // namespace pdfcompose
