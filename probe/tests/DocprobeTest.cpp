// The information object driven through its member table in process, its
// answers judged by qpdf, pdfinfo, pdffonts and tiffinfo on files made here.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/automation_server.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/registry.h"
#include "probe/Docprobe.h"
#include "tests/support/PdfCorpus.h"
#include "tests/support/TestSupport.h"

namespace {

namespace automation = platform::automation;
using automation::Variant;

// Each call builds a fresh object behind its own dispatch, so no test sees a document opened by
// another.
std::shared_ptr<automation::Dispatch> NewProbe(probe::Build build = probe::Build::InProcess) {
  return std::make_shared<automation::TableDispatch>(std::make_shared<probe::Tdocprobe>(build));
}

// Returns the code the object gives for the read, 0 when the document was opened. Without a
// password the member still gets its second argument, as an empty string.
int32_t Open(automation::Dispatch& d, const std::string& file, const std::string& password = {}) {
  return int32_t(d.Call("openPDF1", {Variant(file), Variant(password)}).AsInt());
}

// pdfinfo's box of one page: "Page    N MediaBox:  l b r t".
std::vector<double> PdfinfoBox(const std::string& file, int page, const std::string& box) {
  // The same number for -f and -l limits the answer to one page, so at most that page's line can
  // match below.
  const auto r = tessatest::Run({"/usr/bin/pdfinfo", "-box", "-f", std::to_string(page), "-l", std::to_string(page), file});
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    // The space before and the colon after keep the match to the whole box name, and the start
    // test drops lines that aren't about a page.
    if (line.find(" " + box + ":") == std::string::npos || line.rfind("Page", 0) != 0) continue;
    // Reads left, bottom, right and top from behind the first colon, the order in which Box()
    // lists them, so that the two vectors compare directly.
    std::istringstream fields(line.substr(line.find(':') + 1));
    std::vector<double> v(4);
    fields >> v[0] >> v[1] >> v[2] >> v[3];
    return v;
  }
  // An empty vector never equals the four numbers of Box(), so output without the wanted line
  // fails the comparison.
  return {};
}

// Takes the number from the "Page N rot:" line. When there is no such line the result is -999,
// which no page built here has as its rotation, so the comparison fails.
int PdfinfoRotation(const std::string& file, int page) {
  const auto r = tessatest::Run({"/usr/bin/pdfinfo", "-f", std::to_string(page), "-l", std::to_string(page), file});
  std::smatch m;
  std::regex re("Page +" + std::to_string(page) + " rot: +(-?[0-9]+)");
  return std::regex_search(r.output, m, re) ? std::stoi(m[1]) : -999;
}

// std::get throws when the variant holds another type, so a box side handed out as an integer or a
// string fails the test instead of being converted.
double Number(const Variant& v) { return std::get<double>(v.value); }

std::vector<double> Box(automation::Dispatch& page, const char* member) {
  auto box = page.Get(member).AsDispatch();
  return {Number(box->Get("Left")), Number(box->Get("Bottom")), Number(box->Get("Right")), Number(box->Get("Top"))};
}

// Pages with their own media boxes (one written upside down), crop boxes
// and rotations: every page tells itself apart.
std::string MakeBoxesPdf(int pages) {
  // The object number is the position in this list plus one. Slot 2, the page tree, stays empty
  // until the loop has collected the page references for it.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 1; i <= pages; ++i) {
    // With two bodies already there, page 1 becomes object 3 and page i object i + 2.
    const int n = int(bodies.size()) + 1;
    kids += std::to_string(n) + " 0 R ";
    // Page 1 measures 201 by 301 and page 300 measures 500 by 600, so a box taken from the wrong
    // page shows.
    std::string media = "[0 0 " + std::to_string(200 + i) + " " + std::to_string(300 + i) + "]";
    // Page 2 names its upper right corner first; a reader has to sort the corners to get 0 0 612
    // 792.
    if (i == 2) media = "[612 792 0 0]";
    // The crop top also moves with the page, 151 on page 1 and 450 on page 300. The rotation runs
    // 90, 180, 270, 0 and starts again.
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + media + " /CropBox [10 20 100 " +
                     std::to_string(150 + i) + "] /Rotate " + std::to_string((i % 4) * 90) + " >>");
  }
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return tessatest::MakePdf(bodies, "/Root 1 0 R");
}

TEST(Docprobe, ANewObjectAnswersFromTheEmptyState) {
  auto d = NewProbe();
  EXPECT_EQ(d->Get("version").AsString(), "3.4");
  // The odd spellings here and below are deliberate input: member names are found whatever their
  // letter case.
  EXPECT_EQ(d->Get("VERSIONMAJOR").AsInt(), 3);
  EXPECT_EQ(d->Get("versionminor").AsInt(), 4);
  EXPECT_EQ(d->Get("PDFversion").AsInt(), 2);
  EXPECT_EQ(d->Get("PDFPermissions").AsString(), "");
  EXPECT_EQ(d->Get("FontCount").AsInt(), 0);
  EXPECT_EQ(d->Get("PageCount").AsInt(), 0);
  // An index with nothing behind it gives an empty value and not an error, also when no document
  // was ever opened.
  EXPECT_TRUE(d->Get("Pages", {Variant(1)}).IsEmpty());
  EXPECT_TRUE(d->Get("Fonts", {Variant(-1)}).IsEmpty());
  for (const char* flag : {"isEncrypted", "isLinearized", "hasBookmarks", "hasAcroForms", "hasMetadata", "isTagged",
                           "hasOpenPassword", "HideToolbar", "FitWindow", "isRepaired"})
    EXPECT_FALSE(d->Get(flag).AsBool()) << flag;
}

TEST(Docprobe, PermissionLetters) {
  // In 16 bits -44 is 0xFFD4, with the PDF modify (8) and annotate (32) bits clear, so c and a are
  // left out. -3904 is 0xF0C0: it still has bits set, but none that stands for a letter.
  const std::pair<int32_t, std::string> cases[] = {{0xFFFF, "pcsaiedq"}, {-44, "psiedq"}, {-3904, ""}, {0, ""}};
  for (const auto& [bits, letters] : cases) EXPECT_EQ(probe::PermissionLetters(bits), letters) << bits;
}

TEST(Docprobe, PagesAndBoxesAgreeWithPdfinfo) {
  platform::ids::TempDir t;
  const std::string file = t / "boxes.pdf";
  tessatest::WriteWholeFile(file, MakeBoxesPdf(300));
  auto d = NewProbe();
  ASSERT_EQ(Open(*d, file), 0);
  EXPECT_EQ(d->Get("PageCount").AsInt(), 300);
  EXPECT_EQ(d->Get("PageCount").AsInt(), tessatest::QpdfPageCount(file));
  // An unencrypted document grants every letter, unlike the empty string of an object that has
  // read nothing.
  EXPECT_EQ(d->Get("PDFPermissions").AsString(), "pcsaiedq");
  EXPECT_EQ(d->Get("PDFEncryptionType").AsString(), "");
  // Pages 1, 2 and 3 carry the rotations 90, 180 and 270, while 256 and 300 carry 0; page 2 also
  // has the reversed box.
  for (int n : {1, 2, 3, 256, 300}) {
    auto page = d->Get("Pages", {Variant(n)}).AsDispatch();
    EXPECT_EQ(Box(*page, "MediaBox"), PdfinfoBox(file, n, "MediaBox")) << n;
    EXPECT_EQ(Box(*page, "CropBox"), PdfinfoBox(file, n, "CropBox")) << n;
    EXPECT_EQ(page->Get("Rotation").AsInt(), PdfinfoRotation(file, n)) << n;
  }
  // Checked against fixed numbers too, so the sorting of the corners doesn't rest on pdfinfo
  // alone.
  EXPECT_EQ(Box(*d->Get("Pages", {Variant(2)}).AsDispatch(), "MediaBox"), (std::vector<double>{0, 0, 612, 792}));
  // Pages count from 1, so 0 and 301 lie just outside the 300 pages on either side.
  EXPECT_TRUE(d->Get("Pages", {Variant(0)}).IsEmpty());
  EXPECT_TRUE(d->Get("Pages", {Variant(301)}).IsEmpty());

  // A box written through the page is the page's box.
  auto page = d->Get("Pages", {Variant(1)}).AsDispatch();
  page->Get("MediaBox").AsDispatch()->Put("Left", Variant(12.5));
  // The box is fetched anew here, so the value must have reached the page and not just the box
  // object that was written to.
  EXPECT_EQ(Number(page->Get("MediaBox").AsDispatch()->Get("Left")), 12.5);

  // A second read describes the second document only.
  const std::string small = t / "small.pdf";
  tessatest::WriteWholeFile(small, tessatest::MakeClassicPdf(3, "Small", "Me"));
  // The same object is used again on purpose: pages left over from the first document would show
  // in the count.
  ASSERT_EQ(Open(*d, small), 0);
  EXPECT_EQ(d->Get("PageCount").AsInt(), 3);
  EXPECT_EQ(d->Get("DocumentTitle").AsString(), "Small");
}

TEST(Docprobe, BadInputGivesItsCodeAndTheObjectStillAnswers) {
  platform::ids::TempDir t;
  const std::string good = t / "good.pdf";
  tessatest::WriteWholeFile(good, tessatest::MakeClassicPdf(2, "Kept", "A"));
  const std::string whole = tessatest::ReadWholeFile(good);
  // The first 40 bytes lack the end of the file, where a classic PDF keeps its cross-reference
  // table and trailer.
  tessatest::WriteWholeFile(t / "truncated.pdf", whole.substr(0, 40));
  tessatest::WriteWholeFile(t / "text.pdf", "just some words\n");
  auto d = NewProbe();
  ASSERT_EQ(Open(*d, good), 0);
  // A folder in place of a file gets the same code as a path that doesn't exist.
  EXPECT_EQ(Open(*d, t.path()), probe::kReadMissingFile);
  // The failed read has dropped the good document opened before it: the count goes from 2 to 0.
  EXPECT_EQ(d->Get("PageCount").AsInt(), 0);
  EXPECT_EQ(Open(*d, t / "missing.pdf"), probe::kReadMissingFile);
  EXPECT_EQ(Open(*d, t / "truncated.pdf"), 2);
  EXPECT_EQ(Open(*d, t / "text.pdf"), 2);
  EXPECT_EQ(d->Get("version").AsString(), "3.4");
  // The one-argument form opens the file without a password, and the object works again after four
  // failed reads.
  EXPECT_EQ(d->Call("openPDF", {Variant(good)}).AsInt(), 0);
  EXPECT_EQ(d->Get("PageCount").AsInt(), 2);
}

TEST(Docprobe, EncryptedDocumentsAgreeWithQpdfAndPdfinfo) {
  platform::ids::TempDir t;
  const std::string source = t / "source.pdf";
  tessatest::WriteWholeFile(source, tessatest::MakeClassicPdf(4, "Locked", "Keeper"));
  // Runs the same checks on each derived file; an empty method marks one that isn't encrypted, an
  // empty password one that opens without any.
  for (const tessatest::CorpusFile& f : tessatest::DeriveWithQpdf(source, t.path())) {
    SCOPED_TRACE(f.name);
    auto d = NewProbe();
    const auto info = tessatest::PdfInfo(f.path, f.password);
    if (!f.password.empty()) {
      const int32_t wrong = Open(*d, f.path, "not it");
      // Either code is accepted for a wrong password; what matters is that the document doesn't
      // open.
      EXPECT_TRUE(wrong == 22 || wrong == 2) << wrong;
      EXPECT_EQ(d->Call("openPDF", {Variant(f.path)}).AsInt() == 0, false);
    }
    // The same object must open the file after the refused attempts. A failure here ends the whole
    // test, so the remaining files go unchecked.
    ASSERT_EQ(Open(*d, f.path, f.password), 0);
    EXPECT_EQ(d->Get("PageCount").AsInt(), tessatest::QpdfPageCount(f.path, f.password));
    EXPECT_EQ(d->Get("isEncrypted").AsBool(), !f.method.empty());
    EXPECT_EQ(d->Get("PDFEncryptionType").AsString(), f.method);
    // "Optimized" is pdfinfo's word for a linearized file.
    EXPECT_EQ(d->Get("isLinearized").AsBool(), info.at("Optimized") == "yes");
    EXPECT_EQ(d->Get("DocumentTitle").AsString(), info.at("Title"));
    if (!f.method.empty()) {
      // qpdf shows the permissions it read from /P; the letters follow them.
      const auto show = tessatest::Run({"/usr/bin/qpdf", "--show-encryption", "--password=" + f.password, f.path});
      // Only the print permission is compared: the letter p must be there exactly when qpdf
      // reports low resolution printing as allowed.
      const bool print = show.output.find("print low resolution: allowed") != std::string::npos;
      EXPECT_EQ(d->Get("PDFPermissions").AsString().find('p') != std::string::npos, print) << show.output;
    }
  }
}

TEST(Docprobe, TextsAreHandedOutAsStored) {
  platform::ids::TempDir t;
  const std::string file = t / "cjk.pdf";
  // UTF-16BE Title: 日本語 and an e with acute accent.
  tessatest::WriteWholeFile(file, tessatest::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                                                      "<< /Title <FEFF65E5672C8A9E00E9> /Author (Ren\\351) >>",
                                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"},
                                                     "/Root 1 0 R /Info 3 0 R"));
  auto d = NewProbe();
  ASSERT_EQ(Open(*d, file), 0);
  EXPECT_EQ(d->Get("DocumentTitle").AsString(), tessatest::PdfInfo(file).at("Title"));
  // The leading FEFF marks the title as UTF-16BE; the units 65E5, 672C, 8A9E and 00E9 must come
  // out as these four characters, without the mark.
  EXPECT_EQ(d->Get("DocumentTitle").AsString(), "\u65e5\u672c\u8a9e\u00e9");
  // The author has no such mark, so its octal escape 351 is the single byte E9, the accented e of
  // PDFDocEncoding.
  EXPECT_EQ(d->Get("DocumentAuthor").AsString(), "Ren\u00e9");
}

TEST(Docprobe, FontsAgreeWithPdffonts) {
  platform::ids::TempDir t;
  const std::string file = t / "fonts.pdf";
  // Helvetica on both pages (one entry), a subset TrueType with its program
  // and a Type 1 font named but not embedded.
  const std::string resources =
      "/Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 8 0 R >> >>";
  // Objects 3 and 4 are the pages, 5 is Helvetica, 6 the TrueType font with descriptor 7 and
  // program 9, and 8 the Type 1 font whose descriptor 10 names no program.
  tessatest::WriteWholeFile(
      file, tessatest::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + resources + " >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> >>",
                                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                                "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Gadget /FirstChar 32 /LastChar 32 "
                                "/Widths [250] /FontDescriptor 7 0 R /Encoding /WinAnsiEncoding >>",
                                "<< /Type /FontDescriptor /FontName /ABCDEF+Gadget /Flags 32 /FontBBox [0 0 1000 1000] "
                                "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 9 0 R >>",
                                "<< /Type /Font /Subtype /Type1 /BaseFont /Widget /FirstChar 32 /LastChar 32 /Widths [250] "
                                "/FontDescriptor 10 0 R >>",
                                tessatest::StreamBody("", "not really a font"),
                                "<< /Type /FontDescriptor /FontName /Widget /Flags 32 /FontBBox [0 0 1000 1000] "
                                "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>"},
                               "/Root 1 0 R"));
  auto d = NewProbe();
  ASSERT_EQ(Open(*d, file), 0);
  // pdffonts: the name first, then the columns "emb sub uni object ID" last.
  const auto r = tessatest::Run({"/usr/bin/pdffonts", file});
  // Font name without its subset prefix, mapped to the embedded and subset flags.
  std::map<std::string, std::pair<bool, bool>> expected;
  std::istringstream lines(r.output);
  std::string line;
  // Skips the column titles up to and including the dashed rule; the fonts start on the line after
  // it.
  while (std::getline(lines, line) && line.rfind("---", 0) != 0) {
  }
  while (std::getline(lines, line)) {
    if (line.find("Error") != std::string::npos) continue;  // its complaint about the stand-in program
    std::istringstream w(line);
    std::vector<std::string> words;
    for (std::string x; w >> x;) words.push_back(x);
    ASSERT_GE(words.size(), 7u) << line;
    std::string name = words[0];
    // "ABCDEF+Gadget" becomes "Gadget", the form in which the object gives the name. The length
    // test keeps index 6 in range and leaves at least one letter.
    if (name.size() > 7 && name[6] == '+') name = name.substr(7);
    // Counted from the end because a type such as "Type 1" is two words. In "Helvetica Type 1
    // WinAnsi no no no 5 0" there are nine words, so emb is word 4 and sub word 5, from zero.
    expected[name] = {words[words.size() - 5] == "yes", words[words.size() - 4] == "yes"};
  }
  ASSERT_EQ(expected.size(), 3u) << r.output;
  // Helvetica is used by both pages but counts once, hence three fonts and not four.
  ASSERT_EQ(size_t(d->Get("FontCount").AsInt()), expected.size()) << r.output;
  for (int i = 1; i <= int(expected.size()); ++i) {
    auto font = d->Get("Fonts", {Variant(i)}).AsDispatch();
    const std::string name = font->Get("Name").AsString();
    // Must come before the lookups below, since operator[] would add an unknown name with both
    // flags false and could let it pass.
    ASSERT_TRUE(expected.count(name)) << name << "\n" << r.output;
    EXPECT_EQ(font->Get("Embedded").AsBool(), expected[name].first) << name;
    EXPECT_EQ(font->Get("Subset").AsBool(), expected[name].second) << name;
  }
  EXPECT_TRUE(d->Get("Fonts", {Variant(4)}).IsEmpty());
}

TEST(Docprobe, ImageMembersAgreeWithTiffinfo) {
  platform::ids::TempDir t;
  const std::string tiff = t / "two.tif";
  // Two images in one call make a two-page TIFF, 40 by 30 and then 70 by 90, so the pages can be
  // told apart by width.
  const auto made = tessatest::Run({"/usr/bin/convert", "-size", "40x30", "xc:white", "-size", "70x90", "xc:black",
                                    tiff});
  ASSERT_TRUE(made.exited && made.code == 0) << made.output;
  const auto info = tessatest::Run({"/usr/bin/tiffinfo", tiff}).output;
  // Confirms through tiffinfo that the file has the expected first page before the object is
  // judged by it.
  ASSERT_NE(info.find("Image Width: 40 Image Length: 30"), std::string::npos) << info;
  auto d = NewProbe();
  const Variant size = d->Call("getImageWidthHeight", {Variant(tiff)});
  const auto& values = size.AsList();
  // The list holds width, height and a code, 0 for success; a missing file still gives a list,
  // with -1 as the code.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].AsInt(), 40);
  EXPECT_EQ(values[1].AsInt(), 30);
  EXPECT_EQ(values[2].AsInt(), 0);
  EXPECT_EQ(d->Call("getImageWidthHeight", {Variant(t / "missing.tif")}).AsList().at(2).AsInt(), -1);
  EXPECT_EQ(d->Call("getImageInfo", {Variant(tiff), Variant("pages")}).AsInt(), 2);
  // The page number counts from 1: page 2 is the 70 wide image.
  EXPECT_EQ(d->Call("getImageInfo", {Variant(tiff), Variant("width,page=2")}).AsInt(), 70);
  // An unknown word gives the same -1 as a missing file.
  EXPECT_EQ(d->Call("getImageInfo", {Variant(tiff), Variant("colour")}).AsInt(), -1);
  EXPECT_EQ(d->Call("getImageInfo", {Variant(t / "missing.tif"), Variant("width")}).AsInt(), -1);
}

TEST(Docprobe, ObjectsOnEightThreadsGiveTheSingleThreadAnswers) {
  platform::ids::TempDir t;
  const std::string file = t / "boxes.pdf";
  tessatest::WriteWholeFile(file, MakeBoxesPdf(40));
  auto single = NewProbe();
  ASSERT_EQ(Open(*single, file), 0);
  const auto expected = Box(*single->Get("Pages", {Variant(40)}).AsDispatch(), "MediaBox");
  std::vector<std::thread> threads;
  // One int per thread: different elements may be written at the same time, which the packed bits
  // of std::vector<bool> would not allow.
  std::vector<int> good(8, 0);
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] {
      // Each thread has its own object; the threads share just the file and the expected box,
      // which they only read.
      auto d = NewProbe();
      good[size_t(k)] = Open(*d, file) == 0 && d->Get("PageCount").AsInt() == 40 &&
                        Box(*d->Get("Pages", {Variant(40)}).AsDispatch(), "MediaBox") == expected;
    });
  // The results may be read only after all threads have been joined.
  for (auto& th : threads) th.join();
  EXPECT_EQ(good, std::vector<int>(8, 1));
}

}  // namespace
