// vrimg run as a program, the way the other deliverables start it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "VrimgTestSupport.h"

namespace {

using namespace vrimgtest;
namespace fs = std::filesystem;

std::string ReadAll(const std::string& file) {
  // Binary mode keeps the bytes as written. A file that cannot be opened reads as empty text,
  // which Block then reports as missing.
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Block(const std::string& marker, const std::string& name) {
  const std::string start = "#$@" + name + "@START$#", end = "#$@" + name + "@END$#";
  auto a = marker.find(start), b = marker.find(end);
  // Distinct from an empty block, so a test that expects "" still fails when the markers
  // themselves are absent.
  if (a == std::string::npos || b == std::string::npos) return "<missing>";
  // For "#$@PAGENUM@START$#1#$@PAGENUM@END$#" a is 0, the start marker is 18 long and b is 19,
  // which leaves one character, "1".
  return marker.substr(a + start.size(), b - a - start.size());
}

TEST(VrimgProgram, DispatchAndResults) {
  TempFolder folder;
  const std::string notes = folder.Path("notes.txt");
  std::ofstream(notes) << "text";
  struct Case {
    std::vector<std::string> args;
    int32_t result;
  } cases[] = {
      {{}, -1},                       // no arguments
      {{"f20"}, -1},                  // a code without the spare word counts as none
      {{"F20", notes, "end"}, 0},     // codes are case-sensitive: unknown, nothing done
      {{"f99", notes, "end"}, 0},
      {{"f20", notes, "end"}, 1},     // neither PDF nor TIFF
      {{"f20", folder.Path("missing.pdf"), "end"}, -1},
      {{"f19", folder.Path("missing.pdf"), "end"}, 0},
  };
  for (const Case& c : cases) {
    RunOutcome r = Vrimg(c.args);
    // Proves that the result came over the channel and not from the exit status, which could not
    // carry a full 32-bit value.
    EXPECT_TRUE(r.fromChannel);
    EXPECT_EQ(r.result, c.result) << (c.args.empty() ? "" : c.args[0]);
  }
  // Without a result channel a person still sees the low 8 bits.
  RunOutcome plain = Vrimg({}, {}, false);
  EXPECT_FALSE(plain.fromChannel);
  // The low 8 bits of -1 are 255, so getting -1 back means that they are read as a signed value.
  EXPECT_EQ(plain.result, -1);
}

// Compares f20 with qpdf's count for each corpus file, giving the password as an option, then in
// the environment, then as the owner's.
TEST(VrimgProgram, PageCountsMatchQpdf) {
  for (const CorpusFile& f : SharedCorpus()) {
    SCOPED_TRACE(f.name);
    const int expected = QpdfPageCount(f.path, f.password);
    // Fatal, so that a wrong corpus or a failing qpdf ends the test before vrimg is measured
    // against a bad number.
    ASSERT_EQ(expected, kPages);
    std::vector<std::string> args{"f20", f.path};
    // Options go before the closing spare word, which is added last.
    if (!f.password.empty()) args.insert(args.end(), {"-openpwd", f.password});
    args.push_back("end");
    EXPECT_EQ(Vrimg(args).result, expected);
    if (f.password.empty()) continue;
    // The form in-project callers use: the password in the environment.
    EXPECT_EQ(Vrimg({"f20", f.path, "end"}, {"VRIMG_OPENPWD=" + f.password}).result, expected);
    // Every corpus file with a password must also open with the word "owner", so a new one has to
    // be made with it.
    EXPECT_EQ(Vrimg({"f20", f.path, "-openpwd", "owner", "end"}).result, expected);
    // Without the password the count cannot be known.
    EXPECT_EQ(Vrimg({"f20", f.path, "-openpwd", "wrong", "end"}).result, -1);
  }
}

// No password is passed here: f19 has to recognise encryption without opening the document. Its 0
// does not prove a readable PDF, since junk gives 0 as well.
TEST(VrimgProgram, EncryptionTest) {
  TempFolder folder;
  const std::string junk = folder.Path("junk.pdf");
  std::ofstream(junk) << "%PDF-1.4 nothing else";
  EXPECT_EQ(Vrimg({"f19", junk, "end"}).result, 0);
  for (const CorpusFile& f : SharedCorpus()) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(Vrimg({"f19", f.path, "end"}).result, f.revision ? 1 : 0);
  }
}

TEST(VrimgProgram, InformationReport) {
  TempFolder folder;
  for (const CorpusFile& f : SharedCorpus()) {
    SCOPED_TRACE(f.name);
    auto judge = PdfInfo(f.path, f.password);
    const std::string report = folder.Path(f.name + ".info");
    std::vector<std::string> args{"f21", f.path, report};
    if (!f.password.empty()) args.insert(args.end(), {"-openpwd", f.password});
    args.push_back("aaa");
    // Fatal because there may be no report to read after a failure; it ends the whole test, so
    // later corpus files go unchecked.
    ASSERT_EQ(Vrimg(args).result, 0);
    const std::string marker = ReadAll(report);
    EXPECT_EQ(Block(marker, "TITLE"), judge["Title"]);
    EXPECT_EQ(Block(marker, "AUTHOR"), judge["Author"]);
    EXPECT_EQ(Block(marker, "SUBJECT"), judge["Subject"]);
    EXPECT_EQ(Block(marker, "KEYWORDS"), judge["Keywords"]);
    EXPECT_EQ(Block(marker, "ENCRYPTED"), f.revision ? "True" : "False");
    // This and the next three values are fixed, so every file in the corpus must share the same
    // layout, bookmarks and lack of metadata.
    EXPECT_EQ(Block(marker, "PAGENUM"), "1");
    EXPECT_EQ(Block(marker, "PAGELAYOUT"), "3");
    EXPECT_EQ(Block(marker, "HASBOOKMARKS"), "True");
    EXPECT_EQ(Block(marker, "HASMETADATA"), "False");
  }
}

TEST(VrimgProgram, InformationReportOnFailures) {
  TempFolder folder;
  for (const CorpusFile& f : SharedCorpus()) {
    // Without a password there is nothing to refuse, so only protected files up to revision 5 are
    // tried.
    if (f.password.empty() || f.revision > 5) continue;
    SCOPED_TRACE(f.name);
    const std::string report = folder.Path(f.name + ".info");
    const int32_t expected = f.revision == 5 ? 22 : 2;
    EXPECT_EQ(Vrimg({"f21", f.path, report, "-openpwd", "wrong", "aaa"}).result, expected);
    // The report is written although the file was not opened, and holds defaults. "False" under
    // ENCRYPTED therefore says nothing about the file, which is in fact encrypted.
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
  // A report that cannot be created ends with 1.
  RunOutcome r = Vrimg({"f21", SharedCorpus()[0].path, folder.Path("no/such/folder/x.info"), "aaa"});
  EXPECT_EQ(r.result, 1);
  // The failure must also be told in words, not by the result alone.
  EXPECT_FALSE(r.output.empty());
}

// With no library folder configured, refresh writes into the private
// fallback folder and nowhere else.
TEST(VrimgProgram, RefreshWithoutLibraryFolder) {
  TempFolder folder;
  // Left empty, so that no library folder is configured; it must exist for the directory walk at
  // the end, which throws on a missing folder.
  fs::create_directories(folder.Root() / "registry");
  fs::create_directories(folder.Root() / "work");
  RunOutcome r = Vrimg({"refresh", "end"},
                       {"TESSALINE_REGISTRY=" + folder.Path("registry"),
                        "XDG_CACHE_HOME=" + folder.Path("cache"), "HOME=" + folder.Path("home")},
                       true, folder.Path("work"));
  EXPECT_EQ(r.result, 0);
  // The program runs in this folder, so a file written under a relative path would show up here.
  EXPECT_TRUE(fs::is_empty(folder.Root() / "work"));
  // Never created by the test, so its mere existence would mean that refresh used HOME although
  // XDG_CACHE_HOME is set.
  EXPECT_FALSE(fs::exists(folder.Root() / "home"));
  // An empty library path joined to "/gray.icm" would land in the root folder, which these names
  // would reveal.
  for (const char* name : {"/gray.icm", "/srgb.icm", "/cmyk.icm"}) EXPECT_FALSE(fs::exists(name));
  for (const auto& entry : fs::recursive_directory_iterator(folder.Root() / "registry"))
    ADD_FAILURE() << "written into the registry: " << entry.path();
}

}  // namespace
