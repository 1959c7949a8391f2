// The font tools against the URW fonts' own metrics (read by fontTools), a
// lone PFB and a PFM made by FontForge, and the failures of typeonex played
// by the recording fake.
#include <gtest/gtest.h>

#include <filesystem>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/core/FontMap_unit.h"
#include "pdf/core/FontReaders_unit.h"
#include "pdf/core/PDFFont_unit.h"
#include "tests/support/PdfCorpus.h"
#include "pdf/core/tests/FontTestSupport.h"
#include "platform/fs.h"

namespace pdfcore {
namespace {

using namespace fonttest;
namespace fs = std::filesystem;

// Prints the names whose widths differ between two AFMs (fontTools' reader),
// or "same N" with the number of names compared.
constexpr const char* kCompareWidths = R"(
import sys
from fontTools.afmLib import AFM
ours, theirs = AFM(sys.argv[1]), AFM(sys.argv[2])
names = [n for n in ours.chars() if n != '.notdef']
bad = [n for n in names if n not in theirs.chars() or ours[n][1] != theirs[n][1]]
print("differ " + " ".join(bad[:10]) if bad else "same %d" % len(names))
)";

// A real PFB (binary segments) of the URW font, made by fontTools.
std::string MakePfb(const std::string& path) {
  const tessatest::RunResult run = RunPython(
      "import sys\nfrom fontTools.t1Lib import T1Font\nf = T1Font(sys.argv[1])\nf.saveAs(sys.argv[2], 'PFB')\n",
      {kUrwT1, path});
  EXPECT_EQ(run.code, 0) << run.output;
  return path;
}

class FontTools : public ::testing::Test {
protected:
  void SetUp() override { Environment(); }
  tessatest::TempFolder out_;
};

TEST_F(FontTools, TypeonexMetricsAreTheUrwMetrics) {
  const std::string pfb = MakePfb(out_ / "urw.pfb");
  const std::string afm = out_ / "urw.afm";
  const tessatest::RunResult run = tessatest::Run({TypeonexPath(), "-h", "-afm", pfb, afm});
  ASSERT_EQ(run.code, 0) << run.output;
  const tessatest::RunResult widths = RunPython(kCompareWidths, {afm, kUrwAfm});
  EXPECT_EQ(widths.code, 0) << widths.output;
  EXPECT_EQ(widths.output.rfind("same 8", 0), 0u) << widths.output;  // hundreds of names, all alike
}

TEST_F(FontTools, LonePfbGetsMadeMetricsInTheCache) {
  const std::string pfb = MakePfb(out_ / "lone.pfb");
  auto w = TPDFWriter::CreateInMemory();
  const int n = AddFont(*w, pfb, 9, "embedding=true, subsetting=true");
  EXPECT_EQ(GetFont(*w, n)->Kind, fkType1);
  EXPECT_FALSE(fs::exists(out_ / "lone.afm"));
  bool cached = false;
  for (const auto& entry : fs::directory_iterator(Environment().LibraryFolder + "AFM"))
    cached |= entry.path().filename().string().rfind("lone-", 0) == 0;
  EXPECT_TRUE(cached);
  AddTextPage(*w, {{n, U"Café € ’ – x"}});
  const std::string pdf = out_ / "lone.pdf";
  SaveTo(*w, pdf);
  auto rows = PdfFonts(pdf);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Type, "Type 1C");
  EXPECT_EQ(rows[0].Emb, "yes");
  EXPECT_EQ(rows[0].Sub, "yes");
  EXPECT_NE(PdfText(pdf).find("Café € ’ – x"), std::string::npos);
  EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--check", pdf}).code, 0);
}

TEST_F(FontTools, MetricxReadsAFontForgePfm) {
  const std::string pfb = out_ / "ff.pfb";
  const tessatest::RunResult made = RunPython(
      "import sys, fontforge\nf = fontforge.open(sys.argv[1])\nf.generate(sys.argv[2], flags=('pfm',))\n",
      {kUrwT1, pfb});
  ASSERT_EQ(made.code, 0) << made.output;
  const std::string pfm = out_ / "ff.pfm";
  ASSERT_TRUE(fs::exists(pfm));
  const std::string afm = out_ / "made.afm";
  const tessatest::RunResult run = tessatest::Run({MetricxPath(), pfm, afm});
  ASSERT_EQ(run.code, 0) << run.output;
  const tessatest::RunResult widths = RunPython(kCompareWidths, {afm, kUrwAfm});
  EXPECT_EQ(widths.output.rfind("same 2", 0), 0u) << widths.output;  // the Windows-1252 set

  // The PFM as a font: metrics through metricx, outlines from the PFB beside.
  auto w = TPDFWriter::CreateInMemory();
  const int n = AddFont(*w, pfm, 9, "embedding=true");
  AddTextPage(*w, {{n, U"Tête-à-tête €5"}});
  const std::string pdf = out_ / "pfm.pdf";
  SaveTo(*w, pdf);
  auto rows = PdfFonts(pdf);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Type, "Type 1C");
  EXPECT_NE(PdfText(pdf).find("Tête-à-tête €5"), std::string::npos);
  EXPECT_FALSE(fs::exists(out_ / "ff.afm"));
}

// The fake stands in for typeonex; the installer that would put the real
// tool back is replaced while it does.
class FakeTypeonex : public FontTools {
protected:
  void SetUp() override {
    FontTools::SetUp();
    pdfbase::SetFontToolsInstaller([] {});
    const std::string tool = TypeonexPath();
    fs::remove(tool);
    fs::copy_file(TESSA_FAKE_PROGRAM, tool);
    fs::permissions(tool, fs::perms::owner_all);
    log_ = out_ / "calls.log";
    script_ = out_ / "script";
    ::setenv("TESSAFAKE_SCRIPT", script_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TESSAFAKE_SCRIPT");
    pdfbase::SetToolTimeLimit(600);
    fs::remove(TypeonexPath());
    pdfbase::SetFontToolsInstaller(InstallFontTools);
    pdfbase::EnsureFontTools();
  }
  // Saves a page in the URW OpenType font, embedded and subset; false when
  // the save failed.
  bool Save(const std::string& pdf) {
    auto w = TPDFWriter::CreateInMemory();
    const int n = AddFont(*w, kUrwOtf, 1, "embedding=true, subsetting=true");
    AddTextPage(*w, {{n, U"AB"}});
    try {
      SaveTo(*w, pdf);
      return true;
    } catch (const pdfbase::EPDFError& e) {
      error_ = e.what();
      return false;
    }
  }
  std::string script_, log_, error_;
};

TEST_F(FakeTypeonex, CommandLineIsAnArgumentList) {
  tessatest::WriteWholeFile(script_, "[typeonex.lib]\nlog=" + log_ + "\ncreate=$6\n");
  const std::string pdf = out_ / "ok.pdf";
  Save(pdf);
  const std::string log = tessatest::ReadWholeFile(log_);
  EXPECT_NE(log.find("arg=-g\narg=0,"), std::string::npos) << log;
  for (const char* arg : {"arg=-cff\n", "arg=+E\n"})
    EXPECT_NE(log.find(arg), std::string::npos) << arg << "\n" << log;
  EXPECT_NE(log.find(std::string("arg=") + kUrwOtf + "\n"), std::string::npos) << log;
}

TEST_F(FakeTypeonex, FailuresAreNeverEmbedded) {
  const struct {
    const char* Name;
    std::string Script;
    int TimeLimit;
  } cases[] = {
      {"non-zero exit with output", "[typeonex.lib]\ncreate=$6\nexit=3\n", 600},
      {"no output", "[typeonex.lib]\nexit=0\n", 600},
      {"time limit", "[typeonex.lib]\ncreate=$6\nsleep=5\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    tessatest::WriteWholeFile(script_, c.Script);
    pdfbase::SetToolTimeLimit(c.TimeLimit);
    const std::string pdf = out_ / "failed.pdf";
    EXPECT_FALSE(Save(pdf));
    EXPECT_NE(error_.find("typeonex"), std::string::npos) << error_;
    EXPECT_FALSE(fs::exists(pdf));
  }
}

}  // namespace
}  // namespace pdfcore
