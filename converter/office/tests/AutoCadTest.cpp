// AutoCAD driven as a scripted object: the layouts it is told to plot, their
// order and paper, the bookmarked merge by the real toolkit (judged by
// qpdf --json), and the plotter configurations' installation.
#include "converter/config/ProgramSettings.h"
#include "converter/config/tests/RunnerInstallation.h"
#include "converter/kernel/ParserThread.h"
#include "converter/office/AutoCadParser.h"
#include "converter/office/tests/ThreadTestSupport.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "tests/fakes/ScriptedAutomation.h"

#include <gtest/gtest.h>

namespace {

namespace automation = platform::automation;
using automation::Variant;
using fakes::ScriptedObject;

// The pointer is upcast to Dispatch first, so that the Variant is built from the interface type
// and shares ownership of the scripted object with the caller.
Variant Object(const std::shared_ptr<ScriptedObject>& o) { return Variant(std::shared_ptr<automation::Dispatch>(o)); }

// A one-page PDF with a correct cross-reference table.
std::string OnePagePdf() {
  // An object's number is its position plus one, and the references 2 0 R, 3 0 R and the trailer's
  // Root 1 0 R rely on that order. Another object would also change the counts of 4 in the xref
  // header and in Size.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it is the byte at which "1 0 obj" and
    // so on begins. The header line is nine bytes long, which puts the first object at offset 9.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // Entry 0 is the head of the free list that the format demands, so three objects make a section
  // of four entries.
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[24];
    // A cross-reference entry has to be exactly 20 bytes: ten digits, a space, five digits, a
    // space, the letter, a space and the newline. The buffer of 24 leaves room for the terminating
    // zero.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Runs the AutoCAD parser against a scripted application. A test publishes a version, registers a
// Drawing under the matching class name and calls Convert; the plot callbacks fill plotted_, the
// output hook fills handed_ and leaves the merged file where Bookmarks reads it.
class AutoCad : public runner_test::RunnerInstallation {
protected:
  void SetUp() override {
    RunnerInstallation::SetUp();
    Install(TESSA_VRIMG_PROGRAM, "vrimg");
    for (const char* sub : {"in", "out", "work"}) ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / sub));
    input_ = dir_ / "in/plan.dwg";
    tessatest::WriteWholeFile(input_, "drawing");
    // The hooks are copied twice: saved_ stays untouched for TearDown, while the working copy has
    // only ProduceJobOutput replaced and keeps the other hooks as they were.
    saved_ = *kernel::Hooks();
    auto hooks = saved_;
    // Stands in for the renderer and records each call before it acts. PostScript input is not
    // interpreted: a one-page PDF appears under the job's output name. Other input is taken as the
    // finished merge and copied to out/plan.pdf.
    hooks.ProduceJobOutput = [this](kernel::RenderInput input, const std::string& file, config::JobOptions job, bool) {
      const std::string type(kernel::RenderInputText(input));
      handed_.push_back({type, job.PdfDeviceWords});
      // A plotted PostScript layout becomes the PDF of its name.
      const std::string out = type == "PS" ? job.OutputFolder + job.OutputBaseName + ".pdf" : dir_ / "out/plan.pdf";
      tessatest::WriteWholeFile(out, type == "PS" ? OnePagePdf() : *platform::fs::ReadFile(file, 1 << 24));
      return 0;
    };
    kernel::InstallHooks(hooks);
  }
  // Hooks and settings belong to the whole process, so both are put back here; otherwise the next
  // test would run with a hook whose captured fixture is gone.
  void TearDown() override {
    kernel::InstallHooks(saved_);
    config::PublishSettings(config::ProgramSettingsRec{});
  }

  // Starts from a default record, so a call replaces whatever settings were published before. It
  // has to come before Convert, because the version decides which class name the parser asks for.
  void Version(double version) {
    config::ProgramSettingsRec s;
    s.App(config::kAppAUTOCAD).Version = version;
    config::PublishSettings(s);
  }

  // A drawing with these layouts (in collection order), each of
  // `width` x `height` mm; the active one is the first.
  std::shared_ptr<ScriptedObject> Drawing(const std::vector<std::string>& names, double width = 210,
                                          double height = 297) {
    auto app = std::make_shared<ScriptedObject>(log_, "acad");
    auto documents = std::make_shared<ScriptedObject>(log_, "documents");
    auto document = std::make_shared<ScriptedObject>(log_, "doc");
    auto plot = std::make_shared<ScriptedObject>(log_, "plot");
    app->Returns("Documents", Object(documents)).Returns("Quit", {});
    documents->Returns("Open", Object(document));
    std::vector<std::pair<std::string, Variant>> items;
    for (const std::string& name : names) {
      auto layout = std::make_shared<ScriptedObject>(log_, name);
      layout->Returns("Name", name).Returns("PlotRotation", 0);
      layout->Returns("GetPaperSize", Variant(Variant::List{width, height}));
      layout->Returns("GetCanonicalMediaNames", Variant(Variant::List{"ISO_A4"}));
      items.emplace_back(name, Object(layout));
    }
    auto layouts = std::make_shared<ScriptedObject>(log_, "layouts");
    layouts->Collection(items);
    // The list of names must not be empty, since front() needs an element. With Layout1, Model,
    // Layout2 the active layout is Layout1, so a test can tell the active layout from the model
    // space.
    document->Returns("Layouts", Object(layouts)).Returns("ActiveLayout", items.front().second);
    document->Returns("Plot", Object(plot)).Returns("Activate", {}).Returns("Close", {});
    // The argument is a list, of which the first name is recorded. The parser is thus expected to
    // select one layout for each plot, and plotted_ shows the order of those selections.
    plot->On("SetLayoutsToPlot", [this](const std::vector<Variant>& a) {
      plotted_.push_back(a.at(0).AsList().at(0).AsString());
      return Variant();
    });
    // The file belongs to the layout selected last, so SetLayoutsToPlot has to be called before
    // this. A layout that fails is already in plotted_ by then: the list holds attempts, not
    // successes.
    plot->On("PlotToFile", [this](const std::vector<Variant>& a) {
      if (plotted_.back() == failing_) throw automation::AutomationError("Plotter offline");
      tessatest::WriteWholeFile(a.at(0).AsString(), OnePagePdf());
      return Variant();
    });
    return app;
  }

  // Runs one whole job and returns its result code. The drawing is copied to the work folder anew
  // for each call, so a test may convert twice with the same scripted application.
  int32_t Convert(int convertView, const std::string& layoutName = "", bool native = true) {
    config::JobOptions job;
    job.InputFile = input_;
    job.DocumentFile = dir_ / "work/plan.dwg";
    platform::fs::CopyFile(input_, job.DocumentFile);
    job.WorkFolder = dir_ / "work/";
    job.JobType = "PDF";
    job.ParserInfo.ParserTimeout = 60;
    // The members are set by position, so the order here has to follow that of the configuration's
    // declaration.
    job.ParserInfo.AutoCadConfig = {native, convertView, layoutName};
    return officetest::RunJob<office::TAutoCADThread>(clock_, job);
  }

  // Picks the titles out of the JSON text in the order in which they stand there. The searched key
  // with its opening quote is 10 characters long, hence the offset; a title ends at the next
  // quote, so titles with escaped quotes would be cut short.
  std::vector<std::string> Bookmarks() {
    const std::string json = tessatest::Run({"/usr/bin/qpdf", "--json", "--json-key=outlines", dir_ / "out/plan.pdf"}).output;
    std::vector<std::string> titles;
    for (size_t at = json.find("\"title\": \""); at != std::string::npos; at = json.find("\"title\": \"", at + 1)) {
      const size_t from = at + 10;
      titles.push_back(json.substr(from, json.find('"', from) - from));
    }
    return titles;
  }

  struct Handed {
    std::string type;
    std::vector<std::string> deviceWords;
  };
  std::string input_;
  kernel::KernelHooks saved_;
  std::vector<Handed> handed_;
  std::vector<std::string> plotted_;
  std::string failing_;
  std::shared_ptr<fakes::AutomationLog> log_ = std::make_shared<fakes::AutomationLog>();
  officetest::JobClock clock_;
};

// The model space is second in the collection yet has to be plotted first, while the two layouts
// keep their order. The bookmarks must follow the plotting order, and qpdf --check has to accept
// the merged file.
TEST_F(AutoCad, TheModelSpaceComesFirstAndEveryLayoutGetsItsBookmark) {
  Version(17);
  fakes::ScopedClass cls("AutoCAD.Application.17", Drawing({"Layout1", "Model", "Layout2"}));
  EXPECT_EQ(Convert(1), 0);
  EXPECT_EQ(plotted_, (std::vector<std::string>{"Model", "Layout1", "Layout2"}));
  EXPECT_EQ(Bookmarks(), (std::vector<std::string>{"Model", "Layout1", "Layout2"}));
  EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--check", dir_ / "out/plan.pdf"}).code, 0);
}

TEST_F(AutoCad, NamedLayoutsAreChosenAndALayoutLeftOutIsLogged) {
  Version(17);
  fakes::ScopedClass cls("AutoCAD.Application.17", Drawing({"Model", "Layout1", "Layout2", "Layout3"}));
  failing_ = "Layout3";
  platform::log::Capture lines;
  // The requested names differ from the layouts in case and still match. Layout3 is tried and
  // fails, but the job returns 0 because Layout1 was plotted.
  EXPECT_EQ(Convert(4, "layout1,LAYOUT3"), 0);
  EXPECT_EQ(plotted_, (std::vector<std::string>{"Layout1", "Layout3"}));
  EXPECT_TRUE(lines.Contains(input_ + " - error plotting Layout3 Plotter offline"));
  // The merge holds what came.
  EXPECT_EQ(Bookmarks(), std::vector<std::string>{"Layout1"});
  // The recorded layouts are cleared for a second run, in which no layout has the requested name.
  // That ends the job with -3, unlike a single plot that fails.
  plotted_.clear();
  EXPECT_EQ(Convert(4, "Sheet9"), -3);
  EXPECT_TRUE(lines.Contains(input_ + " - layout [Sheet9] not found!"));
}

TEST_F(AutoCad, ThePostScriptRouteGivesEachLayoutItsPaper) {
  // Release 16 always plots PostScript, whatever the option says.
  Version(16);
  fakes::ScopedClass cls("AutoCAD.Application.16", Drawing({"Layout1"}));
  EXPECT_EQ(Convert(0, "", true), 0);
  ASSERT_EQ(handed_.size(), 2u);
  EXPECT_EQ(handed_[0].type, "PS");
  // The paper is given in points: 210 mm * 72 / 25.4 is 595.3 and 297 mm gives 841.9. The expected
  // 842 shows that the size is rounded, not cut off.
  EXPECT_EQ(handed_[0].deviceWords, (std::vector<std::string>{"-dDEVICEWIDTHPOINTS=595", "-dDEVICEHEIGHTPOINTS=842"}));
  EXPECT_EQ(handed_[1].type, "PDF");
  // The second call hands over the merged PDF, whose pages already have their sizes, so no device
  // words may come with it.
  EXPECT_TRUE(handed_[1].deviceWords.empty());
}

// Whole releases such as 17 and 20 get a numbered class. A fractional version such as 17.1, or 0,
// falls back to the name without a number.
TEST(AutoCadClass, EachReleaseHasItsClassName) {
  EXPECT_EQ(office::AutoCADProgID(17), "AutoCAD.Application.17");
  EXPECT_EQ(office::AutoCADProgID(20), "AutoCAD.Application.20");
  EXPECT_EQ(office::AutoCADProgID(17.1), "AutoCAD.Application");
  EXPECT_EQ(office::AutoCADProgID(0), "AutoCAD.Application");
}

TEST_F(AutoCad, PlotterConfigurationsAreInstalledOnceAndNeverReplaced) {
  Version(17);
  // Without the registry keys written below, there is no folder to install into and the call
  // reports false.
  EXPECT_FALSE(office::InstallAutoCADPlotterConfigs());
  platform::registry::TRegistry hkcu(platform::registry::Hive::CurrentUser);
  const std::string root = "SOFTWARE\\Autodesk\\AutoCAD";
  // The folder is found through a chain: CurVer names the release key, that key's CurVer names the
  // product key, the default value of Profiles names the profile, and its General key holds
  // PrinterConfigDir.
  ASSERT_TRUE(hkcu.WriteString(root, "CurVer", "R17.0"));
  ASSERT_TRUE(hkcu.WriteString(root + "\\R17.0", "CurVer", "ACAD-5001:409"));
  ASSERT_TRUE(hkcu.WriteString(root + "\\R17.0\\ACAD-5001:409\\Profiles", "", "Plain"));
  ASSERT_TRUE(hkcu.WriteString(root + "\\R17.0\\ACAD-5001:409\\Profiles\\Plain\\General", "PrinterConfigDir",
                               "%USERPROFILE%/plotters"));
  // The configured folder begins with %USERPROFILE%, and the files are expected below this HOME,
  // so the variable has to be expanded from it.
  tessatest::ScopedEnv home("HOME", std::string(dir_ / "home"));
  ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "home/plotters"));
  tessatest::WriteWholeFile(modules_ + "Tessaline.pc3", "postscript plotter");
  tessatest::WriteWholeFile(modules_ + "vrPDF.pc3", "pdf plotter");
  EXPECT_TRUE(office::InstallAutoCADPlotterConfigs());
  EXPECT_EQ(tessatest::ReadWholeFile(dir_ / "home/plotters/Tessaline.pc3"), "postscript plotter");
  EXPECT_EQ(tessatest::ReadWholeFile(dir_ / "home/plotters/vrPDF.pc3"), "pdf plotter");
  // A changed file shows the difference between skipping and overwriting: the second call still
  // reports true, but must leave this text alone and add no further file.
  tessatest::WriteWholeFile(dir_ / "home/plotters/Tessaline.pc3", "edited by the user");
  EXPECT_TRUE(office::InstallAutoCADPlotterConfigs());
  EXPECT_EQ(tessatest::ReadWholeFile(dir_ / "home/plotters/Tessaline.pc3"), "edited by the user");
  EXPECT_EQ(tessatest::FolderEntries(dir_ / "home/plotters"), (std::vector<std::string>{"Tessaline.pc3", "vrPDF.pc3"}));
}

}  // namespace
