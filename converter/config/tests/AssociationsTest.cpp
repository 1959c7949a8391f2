/*
 * Compares the built-in association table with a tab-separated fixture, once for every set of
 * present applications in ChoiceCases. A parser cell of one letter is resolved through the choices
 * of the case, while other cells are compared as they stand. The remaining tests look at single
 * outcomes: the first rule for an extension, the text tag, the published presence and the flags of
 * ApplicationPresence. Most pass their own presence to FillDefaultAssociations; the one that
 * relies on the published presence saves it and puts it back.
 */
#include "converter/config/Associations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using config::ApplicationPresence;
using config::ametki;

// The built-in rules as data: the parser column holds a kind, or one of the
// letters R, D, X, P, W, C, A for a kind chosen from the present applications.
struct FixtureRow {
  // Twelve cells: rule number, parser, document type, then kind, offset, count and pattern of the
  // first test, the same four of the second, and the extra text.
  std::vector<std::string> cells;
};

// Blank lines and lines starting with # are skipped. A file that cannot be opened fails the
// expectation and yields no rows, so the size check in the caller stops the test.
std::vector<FixtureRow> ReadRules() {
  std::ifstream in(std::string(TESSA_SOURCE_DIR) + "/converter/config/tests/data/associations.tsv");
  EXPECT_TRUE(in.good());
  std::vector<FixtureRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    FixtureRow row;
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      // The piece after the last tab is kept even when empty: "a", tab, end of line gives "a" and
      // "". Rules without an extra text need this to reach twelve cells.
      row.cells.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(row);
  }
  return rows;
}

// SetPresent returns false for a kind that has no presence flag, so such a name fails here, with
// its text in the message, instead of dropping out of the case unnoticed.
ApplicationPresence With(std::initializer_list<const char*> kinds) {
  ApplicationPresence p;
  for (const char* kind : kinds) EXPECT_TRUE(p.SetPresent(config::ParserId(kind).Folded().Kind(), true)) << kind;
  return p;
}

// XPS and ZIP are left out because SetPresent refuses them.
ApplicationPresence Everything() {
  return With({"PSPDF", "IMAGE/OCR", "EMAIL", "RTFTXT", "WORD", "EXCEL", "POWERPOINT", "PUBLISHER",
               "ILLUSTRATOR", "WORDPERFECT", "HTML", "MSPROJECT", "DESIGNREVIEW", "SOLIDWORKS",
               "SNAPSHOT", "CORELDRAW", "INDESIGN", "AUTOCAD", "LOTUS123", "OPENOFFICE", "VISIO",
               "WORDPRO"});
}

struct ChoiceCase {
  const char* name;
  ApplicationPresence present;
  // Needs all seven letters, since the lookup uses at(), which throws on a missing one.
  std::map<std::string, std::string> choices;  // letter -> kind
};

// Read together, the cases fix the order of each choice. D tries Word, OpenOffice, then
// WordPerfect, and falls back to Word when none is present; W tries WordPerfect, Word, then
// OpenOffice, and falls back to WordPerfect. C takes DESIGNREVIEW only when AutoCAD is absent.
std::vector<ChoiceCase> ChoiceCases() {
  return {
      {"none present",
       {},
       {{"R", "RTFTXT"}, {"D", "WORD"}, {"X", "EXCEL"}, {"P", "POWERPOINT"}, {"W", "WORDPERFECT"},
        {"C", "AUTOCAD"}, {"A", "PSPDF"}}},
      {"only OpenOffice",
       With({"OPENOFFICE"}),
       {{"R", "OPENOFFICE"}, {"D", "OPENOFFICE"}, {"X", "OPENOFFICE"}, {"P", "OPENOFFICE"},
        {"W", "OPENOFFICE"}, {"C", "AUTOCAD"}, {"A", "PSPDF"}}},
      {"DWF viewer without AutoCAD",
       With({"DESIGNREVIEW"}),
       {{"R", "RTFTXT"}, {"D", "WORD"}, {"X", "EXCEL"}, {"P", "POWERPOINT"}, {"W", "WORDPERFECT"},
        {"C", "DESIGNREVIEW"}, {"A", "PSPDF"}}},
      {"start-up kinds and WordPerfect without Word",
       With({"PSPDF", "IMAGE/OCR", "EMAIL", "RTFTXT", "WORDPERFECT"}),
       {{"R", "RTFTXT"}, {"D", "WORDPERFECT"}, {"X", "EXCEL"}, {"P", "POWERPOINT"},
        {"W", "WORDPERFECT"}, {"C", "AUTOCAD"}, {"A", "PSPDF"}}},
      {"Word without WordPerfect",
       With({"WORD"}),
       {{"R", "WORD"}, {"D", "WORD"}, {"X", "EXCEL"}, {"P", "POWERPOINT"}, {"W", "WORD"},
        {"C", "AUTOCAD"}, {"A", "PSPDF"}}},
      // Candidates later in a choice's order lose to earlier ones.
      {"OpenOffice, WordPerfect and the text parser",
       With({"OPENOFFICE", "WORDPERFECT", "RTFTXT"}),
       {{"R", "RTFTXT"}, {"D", "OPENOFFICE"}, {"X", "OPENOFFICE"}, {"P", "OPENOFFICE"},
        {"W", "WORDPERFECT"}, {"C", "AUTOCAD"}, {"A", "PSPDF"}}},
      {"Word and OpenOffice",
       With({"WORD", "OPENOFFICE", "DESIGNREVIEW", "AUTOCAD"}),
       {{"R", "WORD"}, {"D", "WORD"}, {"X", "OPENOFFICE"}, {"P", "OPENOFFICE"}, {"W", "WORD"},
        {"C", "AUTOCAD"}, {"A", "PSPDF"}}},
      {"everything present",
       Everything(),
       {{"R", "WORD"}, {"D", "WORD"}, {"X", "EXCEL"}, {"P", "POWERPOINT"}, {"W", "WORDPERFECT"},
        {"C", "AUTOCAD"}, {"A", "ILLUSTRATOR"}}},
  };
}

TEST(Associations, BuiltInRulesMatchFixtureForEveryChoice) {
  const auto rows = ReadRules();
  ASSERT_EQ(rows.size(), config::kDefaultAssociationCount);
  for (const auto& c : ChoiceCases()) {
    SCOPED_TRACE(c.name);
    ametki table{config::metka{}};  // replaced, not appended to
    config::FillDefaultAssociations(table, c.present);
    ASSERT_EQ(table.size(), config::kDefaultAssociationCount);
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto& f = rows[i].cells;
      ASSERT_EQ(f.size(), 12u) << "fixture row " << i + 1;
      SCOPED_TRACE("rule " + f[0] + " " + f[2]);
      // The numbers count from one and must follow the row order, so a lost or moved row is
      // reported here and not as a run of wrong values.
      ASSERT_EQ(std::stoul(f[0]), i + 1);
      // With only OpenOffice present, a cell holding D is expected as OPENOFFICE, while a cell
      // holding HTML stays HTML.
      const std::string parser = f[1].size() == 1 ? c.choices.at(f[1]) : f[1];
      const config::metka& r = table[i];
      EXPECT_EQ(r.parserID.Text(), parser);
      EXPECT_EQ(r.docType, f[2]);
      EXPECT_EQ(r.Test1Kind, std::stoi(f[3]));
      EXPECT_EQ(r.Test1Offset, std::stoi(f[4]));
      EXPECT_EQ(r.Test1Count, std::stoi(f[5]));
      EXPECT_EQ(r.Test1Pattern, f[6]);
      EXPECT_EQ(r.Test2Kind, std::stoi(f[7]));
      EXPECT_EQ(r.Test2Offset, std::stoi(f[8]));
      EXPECT_EQ(r.Test2Count, std::stoi(f[9]));
      EXPECT_EQ(r.Test2Pattern, f[10]);
      EXPECT_EQ(r.Extra, f[11]);
    }
  }
}

// Parser of the first extension rule for an extension, "" when none.
std::string ByExtension(const ametki& table, const std::string& ext) {
  // The search stops at the first match in table order, so a later rule for the same extension has
  // to be reached by its index.
  for (const auto& r : table)
    if (r.Test1Kind == config::kTestExtension && r.Test1Pattern == ext) return r.parserID.Text();
  return "";
}

TEST(Associations, ExtensionOutcomes) {
  struct Case {
    const char* name;
    ApplicationPresence present;
    std::vector<std::pair<std::string, std::string>> expect;  // extension -> parser
  } cases[] = {
      {"Word present", With({"WORD", "OPENOFFICE", "RTFTXT"}),
       {{".RTF", "WORD"}, {".TXT", "WORD"}, {".DOC", "WORD"}, {".CPP", "WORD"}, {".JS", "WORD"}}},
      {"only OpenOffice", With({"OPENOFFICE"}),
       {{".RTF", "OPENOFFICE"}, {".TXT", "OPENOFFICE"}, {".DOC", "OPENOFFICE"}, {".PY", "OPENOFFICE"}}},
      {"neither", With({"RTFTXT"}), {{".RTF", "RTFTXT"}, {".TXT", "RTFTXT"}, {".DOC", "WORD"}}},
      {"Illustrator absent", {},
       {{".AI", "PSPDF"}, {".DXF", "ILLUSTRATOR"}, {".PSD", "ILLUSTRATOR"}, {".SVG", "ILLUSTRATOR"}}},
      {"DWF viewer without AutoCAD", With({"DESIGNREVIEW"}),
       {{".DWG", "DESIGNREVIEW"}, {".DWF", "DESIGNREVIEW"}, {".DWGX", "DESIGNREVIEW"},
        {".DWFX", "DESIGNREVIEW"}, {".DXF", "ILLUSTRATOR"}}},
      {"signature only", Everything(),
       {{".PDF", ""}, {".PRN", ""}, {".FDF", ""}, {".DOT", ""}, {".WPS", ""}, {".WRI", ""},
        {".XLT", ""}, {".XLW", ""}, {".MPP", ""}, {".MPT", ""}, {".VSD", ""}, {".WPD", ""},
        {".P65", ""}, {".SNP", ""}, {".XML", "HTML"}, {".XPS", "XPS"}, {".ZIP", "ZIP"}}},
  };
  // An empty expected parser means that the table has no extension rule at all for that extension,
  // even with everything present.
  for (const auto& c : cases) {
    ametki table;
    config::FillDefaultAssociations(table, c.present);
    for (const auto& [ext, parser] : c.expect)
      EXPECT_EQ(ByExtension(table, ext), parser) << c.name << " " << ext;
  }
  // The second ".DXF" rule follows the AutoCAD choice.
  ametki table;
  // Index 195 is rule 196 in the fixture's count. With this presence the first .DXF rule still
  // gives ILLUSTRATOR, as the case above shows, and this one gives DESIGNREVIEW.
  config::FillDefaultAssociations(table, With({"DESIGNREVIEW"}));
  EXPECT_EQ(table[195].Test1Pattern, ".DXF");
  EXPECT_EQ(table[195].parserID.Text(), "DESIGNREVIEW");
}

TEST(Associations, TextTagOnPlainTextAndSourceRules) {
  ametki table;
  config::FillDefaultAssociations(table, {});
  for (size_t i = 0; i < table.size(); ++i) {
    const int rule = static_cast<int>(i) + 1;
    // Rule numbers count from one, so fourteen rules are tagged. Adding or removing a rule before
    // them shifts these numbers as well as those in the fixture.
    const bool tagged = rule == 9 || rule == 10 || (rule >= 211 && rule <= 222);
    EXPECT_EQ(table[i].Extra, tagged ? "text" : "") << rule;
  }
}

TEST(Associations, GlobalPresenceIsUsed) {
  // The published presence outlives this test, so it is kept here and restored as soon as the
  // table is filled.
  const auto saved = config::AppPresence();
  config::PublishAppPresence(With({"ILLUSTRATOR"}));
  ametki table;
  config::FillDefaultAssociations(table);
  config::PublishAppPresence(*saved);
  EXPECT_EQ(ByExtension(table, ".AI"), "ILLUSTRATOR");
}

TEST(Associations, MakeAssociationStoresEveryValue) {
  config::metka rule;
  // Each argument has a value of its own, so two swapped parameters of the same type would break
  // the equality.
  config::MakeAssociation(config::ParserId("P"), "T", 2, 3, 4, "AB", 1, 5, 6, "x", "text", rule);
  const config::metka expected{config::ParserId("P"), "T", 2, 3, 4, "AB", 1, 5, 6, "x", "text"};
  EXPECT_EQ(rule, expected);
}

TEST(AppPresence, FlagsOnlyForKindsWithOne) {
  using K = config::ParserKind;
  // The result of SetPresent tells whether the kind has a flag. Setting one kind must not show on
  // another, and a refused kind must still read as absent.
  ApplicationPresence p;
  EXPECT_TRUE(p.SetPresent(K::ImageOCR, true));
  EXPECT_TRUE(p.IsPresent(K::ImageOCR));
  EXPECT_FALSE(p.IsPresent(K::Word));
  EXPECT_FALSE(p.SetPresent(K::XPS, true));
  EXPECT_FALSE(p.IsPresent(K::XPS));
  EXPECT_FALSE(p.SetPresent(K::Zip, true));
  EXPECT_FALSE(p.SetPresent(K::Custom, true));
}

}  // namespace
