// vrimg run as a program, the way the other deliverables start it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>

#include "pdf/tool/tests/VrimgTestSupport.h"
#include "tests/support/PdfCorpus.h"
#include "tests/support/TestSupport.h"
#include "pdf/tool/VrimgMain_unit.h"
#include "platform/registry.h"

namespace {

using namespace vrimgtest;
using tessatest::CorpusFile;
using tessatest::PdfCorpus;
namespace fs = std::filesystem;

const std::string& OutlinedFile() {
  const CorpusFile* f = PdfCorpus::Get().Find("outlined");
  EXPECT_TRUE(f) << PdfCorpus::Get().Error;
  static const std::string none;
  return f ? f->path : none;
}

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Block(const std::string& marker, const std::string& name) {
  const std::string start = "#$@" + name + "@START$#", end = "#$@" + name + "@END$#";
  auto a = marker.find(start), b = marker.find(end);
  if (a == std::string::npos || b == std::string::npos) return "<missing>";
  return marker.substr(a + start.size(), b - a - start.size());
}

TEST(VrimgProgram, DispatchAndResults) {
  TempFolder folder;
  const std::string notes = folder.Path("notes.txt");
  std::ofstream(notes) << "text";
  const std::string junk = folder.Path("junk.pdf");
  std::ofstream(junk) << "%PDF-1.4 nothing else";
  // A three-page fax TIFF made by an independent writer.
  const std::string fax = folder.Path("scan.FAX");
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "8x8", "xc:white", "xc:black", "xc:white", "-compress",
                            "Group4", "tiff:" + fax})
                .code,
            0);
  const std::string list = pdftool::CommandUsage({}), f20 = pdftool::CommandUsage("f20");
  struct Case {
    std::vector<std::string> args;
    int32_t result;
    std::string message;  // the one line on standard output, then the usage on standard error
  } cases[] = {
      {{}, -1, list},                  // no arguments
      {{"f20"}, -1, f20},              // a code without the spare word counts as none
      // Codes are case-sensitive; an unknown code is a failure, not a silent success.
      {{"F20", notes, "end"}, -1, "Unknown function code: F20\n" + list},
      {{"f99", notes, "end"}, -1, "Unknown function code: f99\n" + list},
      {{"f20", notes, "end"}, 1, ""},  // neither PDF nor TIFF
      {{"f20", fax, "end"}, 3, ""},
      {{"f20", folder.Path("missing.tif"), "end"}, -1, ""},
      {{"f20", folder.Path("missing.pdf"), "end"}, -1, ""},
      {{"f20", junk, "end"}, -1, ""},
      {{"f19", folder.Path("missing.pdf"), "end"}, 0, ""},
      {{"f19", junk, "end"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    RunOutcome r = Vrimg(c.args);
    EXPECT_TRUE(r.fromChannel);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.output, c.message);
  }
  // Without a result channel a person still sees the low 8 bits.
  RunOutcome plain = Vrimg({}, {}, false);
  EXPECT_FALSE(plain.fromChannel);
  EXPECT_EQ(plain.result, -1);
}

// A word a command does not take is named on standard error and changes
// nothing; a value that begins with "-" is no such word.
TEST(VrimgProgram, UnknownOptionsAreNamedAndIgnored) {
  TempFolder folder;
  const std::string input = folder.Path("in.pdf");
  tessatest::WriteWholeFile(input, TaggedPdf("P", 3));
  const std::string warning = "vrimg f5: unknown option \"-linn\" ignored (\"vrimg f5\" alone lists the options)\n";
  struct Case {
    std::vector<std::string> options;
    std::string output;
    const char* optimized;
  } cases[] = {
      {{"-lin", "false"}, "", "no"},
      {{"-lin", "false", "-linn", "true"}, warning, "no"},
      {{"-linn", "false"}, warning, "yes"},  // "-lin" keeps its default
      {{"-lin", "false", "-title", "-linn"}, "", "no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    const std::string out = folder.Path("out.pdf");
    std::vector<std::string> args = {"f5", input, out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("end");
    const RunOutcome r = Vrimg(args);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(PdfInfo(out, "")["Optimized"], c.optimized);
    EXPECT_EQ(QpdfPageCount(out, ""), 3);
  }
  // A command that reads no option names every word that looks like one.
  const RunOutcome count = Vrimg({"f19", input, "-openpwd", "x", "end"});
  EXPECT_EQ(count.result, 0);
  EXPECT_EQ(count.output, "vrimg f19: unknown option \"-openpwd\" ignored (f19 takes no options)\n");
}

// The marker file of a file with outlines, a page layout and a title outside
// Latin-1, plain and with the password in the environment.
TEST(VrimgProgram, InformationReport) {
  TempFolder folder;
  for (const char* name : {"outlined", "outlined-aes-256-r6"}) {
    SCOPED_TRACE(name);
    const CorpusFile* found = PdfCorpus::Get().Find(name);
    ASSERT_TRUE(found) << PdfCorpus::Get().Error;
    const CorpusFile& f = *found;
    auto judge = PdfInfo(f.path, f.password);
    const std::string report = folder.Path(f.name + ".info");
    ASSERT_EQ(Vrimg({"f21", f.path, report, "aaa"}, {"VRIMG_OPENPWD=" + f.password}).result, 0);
    const std::string marker = ReadAll(report);
    EXPECT_EQ(Block(marker, "TITLE"), judge["Title"]);
    EXPECT_EQ(Block(marker, "TITLE"), tessatest::kOutlinedTitle);
    EXPECT_EQ(Block(marker, "AUTHOR"), judge["Author"]);
    EXPECT_EQ(Block(marker, "SUBJECT"), judge["Subject"]);
    EXPECT_EQ(Block(marker, "KEYWORDS"), judge["Keywords"]);
    EXPECT_EQ(Block(marker, "ENCRYPTED"), f.revision ? "True" : "False");
    EXPECT_EQ(Block(marker, "PAGENUM"), "1");
    EXPECT_EQ(Block(marker, "PAGELAYOUT"), "3");
    EXPECT_EQ(Block(marker, "HASBOOKMARKS"), "True");
    EXPECT_EQ(Block(marker, "HASMETADATA"), "False");
  }
}

TEST(VrimgProgram, InformationReportOnFailures) {
  TempFolder folder;
  for (const CorpusFile& f : PdfCorpus::Get().Files) {
    if (f.password.empty() || f.revision > 5) continue;
    SCOPED_TRACE(f.name);
    const std::string report = folder.Path(f.name + ".info");
    // A refused password is 22 for every handler, RC4 included.
    EXPECT_EQ(Vrimg({"f21", f.path, report, "-openpwd", "wrong", "aaa"}).result, 22);
    const std::string marker = ReadAll(report);
    EXPECT_EQ(Block(marker, "TITLE"), "");
    EXPECT_EQ(Block(marker, "PAGENUM"), "1");
    EXPECT_EQ(Block(marker, "ENCRYPTED"), "False");
  }
  // A file that is no PDF still gets its report.
  const std::string junk = folder.Path("junk.pdf"), report = folder.Path("junk.info");
  std::ofstream(junk) << "no pdf at all";
  EXPECT_EQ(Vrimg({"f21", junk, report, "aaa"}).result, 2);
  EXPECT_EQ(Block(ReadAll(report), "HASBOOKMARKS"), "False");
  // No catalog to be found, not even by a scan (qpdf gives up on them too),
  // or a page tree without pages: no document to report on.
  const std::vector<std::pair<std::string, std::string>> catalogLess = tessatest::CatalogLessPdfs();
  std::vector<std::pair<std::string, std::string>> unusable = catalogLess;
  unusable.emplace_back("no-pages.pdf", tessatest::MakePdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>"},
                                                           "/Root 1 0 R"));
  for (const auto& [name, bytes] : unusable) {
    SCOPED_TRACE(name);
    const std::string file = folder.Path(name), info = file + ".info";
    std::ofstream(file, std::ios::binary) << bytes;
    EXPECT_EQ(Vrimg({"f21", file, info, "aaa"}).result, 2);
    EXPECT_EQ(Block(ReadAll(info), "PAGENUM"), "1");
  }
  for (const auto& [name, bytes] : catalogLess)
    EXPECT_NE(tessatest::Run({"/usr/bin/qpdf", "--check", folder.Path(name)}).code, 0) << name;
  // A report that cannot be created ends with 1.
  RunOutcome r = Vrimg({"f21", OutlinedFile(), folder.Path("no/such/folder/x.info"), "aaa"});
  EXPECT_EQ(r.result, 1);
  EXPECT_FALSE(r.output.empty());
}

// A report or a rewritten PDF replaces the old file whole or not at all:
// writes that fail half-way (a file-size limit the child inherits, as a full
// disk) leave the old file and no temporary file; a replaced PDF keeps its
// mode, a new one is 0666 less the umask.
TEST(VrimgProgram, OutputsWrittenWholeOrNotAtAll) {
  TempFolder folder;
  const std::string input = OutlinedFile();
  const std::string report = folder.Path("kept.info"), pdf = folder.Path("kept.pdf");
  std::ofstream(report) << "old report";
  std::ofstream(pdf) << "old pdf";
  {
    tessatest::ScopedFileSizeLimit limit(64);
    EXPECT_EQ(Vrimg({"f21", input, report, "aaa"}).result, 1);
    EXPECT_LT(Vrimg({"f22", input, pdf, "end"}).result, 0);
  }
  EXPECT_EQ(ReadAll(report), "old report");
  EXPECT_EQ(ReadAll(pdf), "old pdf");
  EXPECT_EQ(tessatest::FolderEntries(folder.Root().string()), (std::vector<std::string>{"kept.info", "kept.pdf"}));

  ASSERT_EQ(::chmod(pdf.c_str(), 0640), 0);
  ASSERT_EQ(Vrimg({"f22", input, pdf, "end"}).result, 0);
  EXPECT_EQ(tessatest::ModeOf(pdf), mode_t(0640));
  const std::string fresh = folder.Path("fresh.pdf");
  ASSERT_EQ(Vrimg({"f22", input, fresh, "end"}).result, 0);
  EXPECT_EQ(tessatest::ModeOf(fresh), mode_t(0666 & ~tessatest::CurrentUmask()));
}

// The TIFF writer's Software tag carries the program's version text from
// start-up on (read back by libtiff's own tiffinfo).
TEST(VrimgProgram, TIFFSoftwareTextSetAtStartUp) {
  TempFolder folder;
  const std::string png = folder.Path("in.png"), tif = folder.Path("out.tif");
  ASSERT_EQ(vrimgtest::Run({"/usr/bin/convert", "-size", "16x16", "xc:blue", png}, {}, false).result, 0);
  ASSERT_EQ(Vrimg({"f0", png, tif, "-of", "tif", "end"}).result, 0);
  const RunOutcome info = vrimgtest::Run({"/usr/bin/tiffinfo", tif}, {}, false);
  EXPECT_NE(info.output.find("Software: Tessaline PDF Toolkit v6.1"), std::string::npos) << info.output;
}

// With no library folder configured, refresh writes into the private
// fallback folder and nowhere else.
TEST(VrimgProgram, RefreshWithoutLibraryFolder) {
  TempFolder folder;
  fs::create_directories(folder.Root() / "registry");
  fs::create_directories(folder.Root() / "work");
  RunOutcome r = Vrimg({"refresh", "end"},
                       {"TESSALINE_REGISTRY=" + folder.Path("registry"),
                        "XDG_CACHE_HOME=" + folder.Path("cache"), "HOME=" + folder.Path("home")},
                       true, folder.Path("work"));
  EXPECT_EQ(r.result, 0);
  EXPECT_TRUE(fs::is_empty(folder.Root() / "work"));
  EXPECT_FALSE(fs::exists(folder.Root() / "home"));
  for (const char* name : {"/gray.icm", "/srgb.icm", "/cmyk.icm"}) EXPECT_FALSE(fs::exists(name));
  for (const auto& entry : fs::recursive_directory_iterator(folder.Root() / "registry"))
    ADD_FAILURE() << "written into the registry: " << entry.path();
}

// With a library folder configured, refresh writes the profiles beside it
// and the fonts, maps and profiles into it; a second run rewrites nothing.
TEST(VrimgProgram, RefreshWritesLibraryFiles) {
  TempFolder folder;
  fs::permissions(folder.Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(folder.Root() / "Resource");
  fs::permissions(folder.Root() / "Resource", fs::perms::owner_all | fs::perms::group_read |
                                                  fs::perms::group_exec | fs::perms::others_read |
                                                  fs::perms::others_exec);
  platform::registry::TRegistry hklm(folder.Path("registry/HKLM"));
  // A "lib" folder in the setting names its sibling "Resource".
  ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "LIB_PATH", folder.Path("lib")));
  const std::vector<std::string> environment{"TESSALINE_REGISTRY=" + folder.Path("registry"),
                                             "XDG_CACHE_HOME=" + folder.Path("cache")};
  auto listing = [&] {
    std::map<std::string, fs::file_time_type> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder.Root()))
      if (entry.is_regular_file() && entry.path().parent_path().filename() != "HKLM")
        files[fs::relative(entry.path(), folder.Root()).string()] = entry.last_write_time();
    return files;
  };
  RunOutcome first = Vrimg({"refresh", "end"}, environment);
  EXPECT_EQ(first.result, 0) << first.output;
  EXPECT_EQ(first.output, "");
  const auto written = listing();
  for (const char* name : {"lib/gray.icm", "lib/srgb.icm", "lib/cmyk.icm", "Resource/ICC/srgb.icm",
                           "Resource/CMAPS/Adobe-Japan1.cidToUnicode", "Resource/FNTS/Helvetica.afm",
                           "Resource/FNTS/ZapfDingbats.cff", "Resource/LIBS/typeonex.lib",
                           "Resource/LIBS/metricx.lib", "Resource/glyphatlas.res"}) {
    ASSERT_TRUE(written.count(name)) << name;
    EXPECT_GT(fs::file_size(folder.Root() / name), 100u) << name;
  }
  EXPECT_TRUE(fs::is_directory(folder.Root() / "Resource/LIBS"));
  EXPECT_FALSE(fs::exists(folder.Root() / "cache"));
  for (const auto& [name, time] : written) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

  RunOutcome second = Vrimg({"refresh", "end"}, environment);
  EXPECT_EQ(second.result, 0) << second.output;
  EXPECT_EQ(listing(), written);
}

}  // namespace
