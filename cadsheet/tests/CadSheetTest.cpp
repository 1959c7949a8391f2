// The sheet printer's run over a scripted viewer: the choice, the numbering
// of the collected files, the paper each sheet is given, the titles list and
// the results.
#include "cadsheet/cadsheet_unit.h"
#include "platform/fs.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

using namespace cadsheet;

// Sections as scripted; printing writes the port file unless the section is
// one that never prints.
class ScriptedViewer : public SheetViewer {
public:
  std::vector<SheetSection> sections;
  // Sheets that print without leaving a port file, as if the printer gave none.
  std::set<int> silent;
  std::string port;
  struct Printed {
    int n;
    int32_t width, length;
  };
  std::vector<Printed> printed;

  int Count() override { return int(sections.size()); }
  // Not 1, so a run that took the first sheet for the current one would show.
  int Current() override { return 2; }
  SheetSection Section(int n) override { return sections.at(size_t(n - 1)); }
  void Print(int n, int32_t width, int32_t length) override {
    // Recorded before the silent check, so the list holds every print asked for, with or without a
    // file.
    printed.push_back({n, width, length});
    if (!silent.count(n)) std::ofstream(port) << "%!PS sheet " << n << "\n";
  }
};

class CadSheetRun : public ::testing::Test {
protected:
  void SetUp() override {
    viewer_.port = dir_ / "port.ps";
    args_.drawing = dir_ / "plan.dwfx";
    args_.printer = "Plotter";
    args_.folder = dir_ / "out/";
    platform::fs::ForceDirectories(args_.folder);
    viewer_.sections = {{kPlottedSheet, "Floor plan", {16.5, 11.7, 1}},
                        {kPlottedSheet, "Model", {11.7, 8.3, 1}},
                        {kPlottedSheet, "Détail ", {8.3, 11.7, 1}}};
  }
  int32_t Run(const std::string& choice) {
    args_.choice = choice;
    // A wait of 1 second instead of 30 keeps the silent sheets cheap.
    return RunCadSheet(args_, viewer_, viewer_.port, 1);
  }
  std::string File(const std::string& name) {
    return platform::fs::ReadFile(args_.folder + name, 1 << 20).value_or("<none>");
  }

  tessatest::TempFolder dir_{"cadsheet"};
  ScriptedViewer viewer_;
  CadSheetArgs args_;
};

// A number from 1 up is compared with n alone. "0" is not, so it matches only a sheet titled "0".
// "Model" need only appear somewhere in the title, while "Floor" must equal the whole title and so
// misses "Floor plan".
TEST(CadSheetChoice, ChoicesPickSheetsAsTheyAreMeant) {
  struct Case {
    std::string choice;
    int n;
    std::string title;
    bool chosen;
  } cases[] = {{"3", 3, "x", true},         {"3", 2, "x", false},         {"0", 1, "0", true},
               {"0", 1, "x", false},        {"Model", 2, "model space", true}, {"model", 1, "Plan", false},
               {" floor PLAN ", 1, "Floor plan  ", true}, {"all", 5, "x", true}, {"", 4, "x", true},
               {"Floor", 1, "Floor plan", false}};
  for (const Case& c : cases)
    EXPECT_EQ(SheetChosen(c.choice, c.n, c.title), c.chosen) << c.choice << " / " << c.title;
}

TEST(CadSheetArguments, OptionNamesIgnoreCaseAndOtherWordsAreSkipped) {
  // "x9" is no number, so the paper stays -1; "aaa" stands last without a value and is never
  // looked at as an option.
  const auto a = ParseCadSheetArgs({"-FTP", "/d/plan.dwfx", "-Prn", "Plotter", "-ofld", "/out", "-cspace", " Model ",
                                    "-page", "x9", "aaa"});
  EXPECT_EQ(a.drawing, "/d/plan.dwfx");
  EXPECT_EQ(a.printer, "Plotter");
  EXPECT_EQ(a.folder, "/out/");
  EXPECT_EQ(a.choice, "Model");
  EXPECT_EQ(a.paper, -1);
  EXPECT_EQ(ParseCadSheetArgs({"-page", "9"}).paper, 9);
}

TEST_F(CadSheetRun, ASheetWithoutItsFileGivesItsNumberToTheNext) {
  // Sheet 2 is still asked to print, but its wait runs out, so the counter stays at 2 for sheet 3.
  viewer_.silent = {2};
  EXPECT_EQ(Run("all"), kCadSheetNotPrinted);
  EXPECT_EQ(File("1.ps"), "%!PS sheet 1\n");
  EXPECT_EQ(File("2.ps"), "%!PS sheet 3\n");
  EXPECT_EQ(File("3.ps"), "<none>");
  // UTF-8 titles, trimmed, each ending in CR LF.
  EXPECT_EQ(File("bookmarks.txt"), "Floor plan\r\nDétail\r\n");
}

TEST_F(CadSheetRun, DefaultPrintsTheCurrentSheetAndNoMatchIsAFailure) {
  // The stale list shows that a run starts its own instead of appending to the old one.
  tessatest::WriteWholeFile(args_.folder + "bookmarks.txt", "stale\r\n");
  EXPECT_EQ(Run("default"), 0);
  ASSERT_EQ(viewer_.printed.size(), 1u);
  EXPECT_EQ(viewer_.printed[0].n, 2);
  EXPECT_EQ(File("bookmarks.txt"), "Model\r\n");
  // The list goes even when nothing matches, as it is deleted before the sheets are chosen.
  EXPECT_EQ(Run("Elevation"), kCadSheetNoMatch);
  EXPECT_EQ(File("bookmarks.txt"), "<none>");
}

TEST_F(CadSheetRun, OtherSectionsTakeTheirPaperOrTheTablesTurned) {
  viewer_.sections = {{"com.autodesk.dwf.eModel", "Wide", {297, 210, 2}},
                      {"com.autodesk.dwf.eModel", "Flat", {297, 0, 2}},
                      {"com.autodesk.dwf.eModel", "Inches", {11, 17, 1}}};
  EXPECT_EQ(Run("all"), kCadSheetNotPrinted);  // the sheet without paper gives no file
  // Only two prints: "Flat" has no height and is turned down before the viewer is asked to print.
  ASSERT_EQ(viewer_.printed.size(), 2u);
  EXPECT_EQ(viewer_.printed[0].width, 2970);
  EXPECT_EQ(viewer_.printed[0].length, 2100);
  EXPECT_EQ(viewer_.printed[1].width, 2794);
  EXPECT_EQ(viewer_.printed[1].length, 4318);
  EXPECT_EQ(File("bookmarks.txt"), "Wide\r\nInches\r\n");
  // With the table's A4 the landscape sheet gets it turned; plotted sheets
  // take it as it is.
  viewer_.printed.clear();
  // Row 9 gives 2100 x 2970. "Wide" is wider than high, so its sides are swapped; "Inches" is
  // upright and keeps them.
  args_.paper = 9;
  // Wider than high too, yet as a plotted sheet it gets 2100 x 2970 unturned.
  viewer_.sections.push_back({kPlottedSheet, "Plot", {16.5, 11.7, 1}});
  Run("all");
  ASSERT_EQ(viewer_.printed.size(), 3u);
  EXPECT_EQ(viewer_.printed[0].width, 2970);
  EXPECT_EQ(viewer_.printed[0].length, 2100);
  EXPECT_EQ(viewer_.printed[1].width, 2100);
  EXPECT_EQ(viewer_.printed[1].length, 2970);
  EXPECT_EQ(viewer_.printed[2].width, 2100);
  EXPECT_EQ(viewer_.printed[2].length, 2970);
}

}  // namespace
