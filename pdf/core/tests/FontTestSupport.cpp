/*
 * Sets up a throwaway font environment for tests, writes text pages through the PDF writer and
 * reads finished files back with external tools. Environment changes process-wide state
 * (environment variables and the library path), so it has to run before any code that depends on
 * them. A test then fills a writer with AddTextPage and stores it with SaveTo, and PdfFonts or
 * PdfText inspects the file at that path.
 */
#include "pdf/core/tests/FontTestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "pdf/base/Environment_unit.h"
#include "pdf/core/FontMap_unit.h"
#include "tests/support/PdfCorpus.h"
#include "platform/text.h"

namespace pdfcore::fonttest {

namespace fs = std::filesystem;

// The lambda runs on the first call only; later calls return a reference to the same object.
const FontEnvironment& Environment() {
  static const FontEnvironment env = [] {
    FontEnvironment e;
    char pattern[] = "/tmp/fonttest.XXXXXX";
    // mkdtemp replaces the X characters inside pattern itself, so from here on the array holds the
    // real folder name.
    e.Root = ::mkdtemp(pattern);
    ::chmod(e.Root.c_str(), 0700);
    // Each test runs in its own process and the carried library lands in here:
    // leaving it behind would fill the temporary folder over a whole run.
    static char root[sizeof pattern];
    // atexit takes a plain function, so its lambda can capture nothing and needs the path in
    // static storage. It must not read env instead: env finishes construction after this
    // registration and is therefore destroyed before the handler runs.
    std::memcpy(root, pattern, sizeof pattern);
    std::atexit([] {
      // With an error code, a failed removal is reported in ec instead of being thrown during
      // exit.
      std::error_code ec;
      fs::remove_all(root, ec);
    });
    e.FontsFolder = e.Root + "/fonts";
    fs::create_directories(e.FontsFolder);
    for (const char* font : {kDejaVu, kDejaVuBold, kUrwOtf, kNotoCjk})
      fs::create_symlink(font, e.FontsFolder + "/" + fs::path(font).filename().string());
    tessatest::WriteWholeFile(e.Root + "/fonts.conf",
                          "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n<dir>" +
                              e.FontsFolder + "</dir>\n<cachedir>" + e.Root + "/fc-cache</cachedir>\n</fontconfig>\n");
    ::setenv("FONTCONFIG_FILE", (e.Root + "/fonts.conf").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (e.Root + "/cache").c_str(), 1);
    pdfbase::SetLibraryPath("");
    e.LibraryFolder = pdfbase::GetLibraryFolder();
    // The font tools, for tests that run them directly.
    RegisterFontLayer();
    pdfbase::EnsureFontTools();
    return e;
  }();
  return env;
}

namespace {
// digits is a minimum width padded with zeros: 0x41 gives "41" for 2 and "0041" for 4. A larger
// value is not cut.
std::string Hex(int32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}
}  // namespace

int AddTextPage(TPDFWriter& writer, const std::vector<TextRun>& runs) {
  // TL sets the leading that T* moves down by, so the runs have their baselines at 750, 738, 726
  // and so on.
  std::string content = "BT 12 TL 72 750 Td\n";
  for (const TextRun& run : runs) {
    TPDFFont* font = GetFont(writer, run.Font);
    content += "/" + font->ResourceName + " 12 Tf <";
    for (char32_t c : run.Text) content += Hex(font->MapChar(c), font->IsComposite() ? 4 : 2);
    content += "> Tj T*\n";
  }
  content += "ET";
  auto* stream = new TPDFStream();
  stream->SetStreamContent(content);
  {
    // The number must be set before the page's Contents reference is made from stream->ObjNum
    // below.
    stream->SetObjNum(writer.NextObjNum());
    writer.AddObject(stream, false);
  }
  auto* page = new TPDFDictionary();
  page->SetName("Type", "Page");
  auto* box = new TPDFArray();
  for (int v : {0, 0, 612, 792}) box->Add(MakePDFObject<TPDFNumber>(v));
  page->SetValue("MediaBox", PPDFObject(box));
  page->SetValue("Resources", MakePDFObject<TPDFDictionary>());
  page->SetValue("Contents", TPDFIndirectObject::CreateIndirect(stream->ObjNum));
  page->SetObjNum(writer.NextObjNum());
  writer.AddObject(page, false);
  writer.InsertPage(page, -1);
  const int number = writer.GetPageCount();
  for (const TextRun& run : runs) GetFont(writer, run.Font)->AddPage(number);
  return number;
}

void SaveTo(TPDFWriter& writer, const std::string& path) {
  writer.SetOutputFile(path);
  writer.BuildInfoDictionary();
  TSaveStep reached = TSaveStep::Catalog;
  writer.Save(reached);
}

tessatest::RunResult RunPython(const std::string& code, const std::vector<std::string>& args) {
  // Python sees "-c" as sys.argv[0], so the first of args is sys.argv[1].
  std::vector<std::string> argv{kPython, "-c", code};
  argv.insert(argv.end(), args.begin(), args.end());
  return tessatest::Run(argv);
}

std::vector<FontRow> PdfFonts(const std::string& pdf) {
  const tessatest::RunResult run = tessatest::Run({"/usr/bin/pdffonts", pdf});
  EXPECT_EQ(run.code, 0) << run.output;
  const std::string& out = run.output;
  std::vector<FontRow> rows;
  size_t pos = 0;
  int line = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::string l = out.substr(pos, end - pos);
    pos = end + 1;
    // The first two lines are the column titles and the dashes under them.
    if (line++ < 2) continue;
    // name type... encoding emb sub uni num gen; only the type has blanks.
    std::vector<std::string> words;
    for (size_t i = 0; i < l.size();) {
      size_t j = l.find(' ', i);
      if (j == std::string::npos) j = l.size();
      if (j > i) words.push_back(l.substr(i, j - i));
      i = j + 1;
    }
    if (words.size() < 8) continue;
    const size_t n = words.size();
    std::string type;
    // Fields after the type are counted from the end. For "F CID TrueType Identity-H yes yes yes
    // 12 0", n is 9: words 1 and 2 form the type, word 3 (the encoding) is passed over, and words
    // 4 to 6 are emb, sub and uni.
    for (size_t i = 1; i + 6 < n; ++i) type += (type.empty() ? "" : " ") + words[i];
    rows.push_back({words[0], type, words[n - 5], words[n - 4], words[n - 3]});
  }
  return rows;
}

std::string PdfText(const std::string& pdf) {
  const tessatest::RunResult run = tessatest::Run({"/usr/bin/pdftotext", "-enc", "UTF-8", pdf, "-"});
  EXPECT_EQ(run.code, 0) << run.output;
  return run.output;
}

}  // namespace pdfcore::fonttest
