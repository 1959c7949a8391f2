// Results in a running converter (the `make run` layout): a document that
// fails never costs the user the result an earlier document of the same
// name left, not even when the compression tool its ticket asks for fails,
// and a PDF that is no readable document is filed as failed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "platform/registry.h"

#include "tests/support/InstallRoot.h"
#include "tests/support/PdfCorpus.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using kerneltest::Drop;
using kerneltest::Names;
using kerneltest::ReadAll;
using kerneltest::RunningConverter;
using kerneltest::WaitFor;
using kerneltest::WriteAll;

std::string Text(const std::string& pdf) { return tessatest::Run({"/usr/bin/pdftotext", pdf, "-"}).output; }

std::string Page(const std::string& words) {
  return "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (" + words + ") show showpage\n";
}

// A one-cell OpenDocument spreadsheet, zipped as the office suite writes it.
const char kSpreadsheet[] = R"PY(
import sys, zipfile
ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"')
content = ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content ' + ns + '><office:body>'
           '<office:spreadsheet><table:table table:name="One"><table:table-row>'
           '<table:table-cell office:value-type="string"><text:p>' + sys.argv[2] + '</text:p></table:table-cell>'
           '</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>\n')
manifest = ('<?xml version="1.0" encoding="UTF-8"?>\n<manifest:manifest '
            'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
            '<manifest:file-entry manifest:full-path="/" '
            'manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
            '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
            '</manifest:manifest>\n')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.spreadsheet')
    z.writestr('content.xml', content, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('META-INF/manifest.xml', manifest, compress_type=zipfile.ZIP_DEFLATED)
)PY";

// Phase one converts a PostScript page and a spreadsheet. Phase two drops a
// broken document of each one's base name (a PDF whose catalog is nowhere,
// a spreadsheet cut in half), the other catalog-less PDFs and a PDF without
// pages: all fail with their reasons, and the results of phase one stay byte for byte,
// with no "Replaced: " line. Phase three converts a new page of the first
// name, which takes the old result's place and logs it.
TEST(ResultRun, AFailedDocumentLeavesTheEarlierResultOfItsNameAsItWas) {
  RunningConverter converter;
  const std::string sheetFile = converter.base.path + "sheet.ods";
  const tessatest::RunResult made = tessatest::Run({"/usr/bin/python3", "-c", kSpreadsheet, sheetFile, "Alpha cell"});
  ASSERT_EQ(made.code, 0) << made.output;
  const std::string sheet = ReadAll(sheetFile);
  const auto catalogLess = tessatest::CatalogLessPdfs();
  ASSERT_EQ(catalogLess.size(), 3u);

  struct Case {
    std::string first, firstBytes, words;  // the document that converts, and what its result shows
    std::string broken, brokenBytes;       // the failing one of the same base name
    std::string result;
  };
  const Case cases[] = {
      {"x.ps", Page("First words"), "First words", "x.pdf", catalogLess[1].second, "x.pdf"},
      {"a.ods", sheet, "Alpha cell", "a.xlsx", sheet.substr(0, sheet.size() / 2), "a.pdf"},
  };

  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out(), error = converter.Error();
  const auto filed = [&](const std::string& name) { return converter.Filed(name); };
  for (const Case& c : cases) Drop(in, c.first, c.firstBytes);
  ASSERT_TRUE(WaitFor([&] { return filed(cases[0].first) == 1 && filed(cases[1].first) == 1; }, 240s))
      << converter.Log() << ReadAll(converter.output);
  std::map<std::string, std::string> first;
  for (const Case& c : cases) {
    first[c.result] = ReadAll(out + c.result);
    EXPECT_NE(Text(out + c.result).find(c.words), std::string::npos) << c.result << "\n" << converter.Log();
  }

  for (const Case& c : cases) Drop(in, c.broken, c.brokenBytes);
  for (const int i : {0, 2}) Drop(in, catalogLess[i].first, catalogLess[i].second);
  Drop(in, "no-pages.pdf",
       tessatest::MakePdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>"}, "/Root 1 0 R"));
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& name : {cases[0].broken, cases[1].broken, catalogLess[0].first, catalogLess[2].first,
                                    std::string("no-pages.pdf")})
      if (filed(name) != 1) return false;
    return true;
  }, 240s)) << converter.Log() << ReadAll(converter.output);
  std::string log = converter.Log();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.broken);
    EXPECT_EQ(ReadAll(out + c.result), first[c.result]);
    EXPECT_EQ(ReadAll(error + c.broken), c.brokenBytes);
    EXPECT_NE(log.find("] Error converting: " + in + c.broken + " | "), std::string::npos) << log;
    EXPECT_EQ(log.find("Replaced: " + out + c.result), std::string::npos) << log;
  }
  for (const std::string& pdf : {cases[0].broken, catalogLess[0].first, catalogLess[2].first, std::string("no-pages.pdf")}) {
    EXPECT_NE(log.find("] Error reading file info: " + in + pdf + " | error=2"), std::string::npos) << log;
  }
  EXPECT_EQ(Names(out), (std::vector<std::string>{"a.pdf", "x.pdf"}));
  EXPECT_EQ(Names(error).size(), 5u) << testing::PrintToString(Names(error));

  Drop(in, "x.ps", Page("Second words"));
  EXPECT_TRUE(WaitFor([&] { return filed("x.ps") == 2; }, 240s)) << converter.Log();
  EXPECT_NE(Text(out + "x.pdf").find("Second words"), std::string::npos);
  log = converter.Log();
  EXPECT_NE(log.find("] Replaced: " + out + "x.pdf\r\n"), std::string::npos) << log;
  tessatest::ExpectQpdfClean(out + "x.pdf");
  converter.Stop();
}

// A first pp.ps converts. A second one of that name, whose ticket asks for
// the compression tool, fails to the error folder while the tool is missing
// and again while it exits 3 after writing over the file it was given, and
// so does a picture pp.png on the image parser's way; each time the first
// result stays byte for byte and nothing is "Replaced: ".
// Last, a tool that succeeds: its reworked file is the result, named over
// the first. The tool is always handed a file outside the output folder.
TEST(ResultRun, AFailingPostProcessingToolLeavesTheEarlierResultAsItWas) {
  RunningConverter converter;
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out(), error = converter.Error();
  const std::string tools = converter.base.path + "shrinkwell/", program = tools + "cmdLine/shrinkcli";
  const std::string calls = converter.base.path + "shrinkcli.calls";
  std::filesystem::create_directories(tools + "cmdLine");
  // The tool's folder is read from the installation's hive at start and at
  // every reload.
  platform::registry::TRegistry hklm(converter.root + "registry/HKLM/");
  ASSERT_TRUE(hklm.WriteString("SOFTWARE\\VarnelPDF\\Shrinkwell", "PATH", tools));
  ::kill(converter.ConverterPid(), SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return converter.Log().find("] Configuration reloaded\r\n") != std::string::npos; }, 30s))
      << converter.Log();

  Drop(in, "pp.ps", Page("First words"));
  ASSERT_TRUE(WaitFor([&] { return converter.Filed("pp.ps") == 1; }, 120s)) << converter.Log();
  const std::string first = ReadAll(out + "pp.pdf");
  ASSERT_NE(Text(out + "pp.pdf").find("First words"), std::string::npos) << converter.Log();

  // A picture of the same base name takes the image parser's way to pp.pdf.
  const std::string picture = converter.base.path + "pp.png";
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "40x30", "xc:red", picture}).code, 0);
  struct Case {
    const char* name;
    std::string tool;  // the program's text; empty: no program
    std::string document, bytes;
  };
  const std::string failing = "#!/bin/sh\necho \"$1\" >> " + calls + "\nprintf 'half a file' > \"$1\"\nexit 3\n";
  const Case cases[] = {
      {"missing tool", "", "pp.ps", Page("Second words")},
      {"failing tool", failing, "pp.ps", Page("Second words")},
      {"failing tool on a picture", failing, "pp.png", ReadAll(picture)},
  };
  std::map<std::string, size_t> filed{{"pp.ps", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.tool.empty()) {
      WriteAll(program, c.tool);
      ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    }
    Drop(in, c.document + ".$$$", "[SHRINKWELL]\r\nCI=1\r\n");
    Drop(in, c.document, c.bytes);
    const size_t done = ++filed[c.document];
    ASSERT_TRUE(WaitFor([&] { return converter.Filed(c.document) == done; }, 120s)) << converter.Log();
    const std::string log = converter.Log();
    const std::string line = "] Shrinkwell error: " + in + c.document + " | error code=" + (c.tool.empty() ? "-1" : "3");
    EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] Error converting: " + in + c.document + " | "), std::string::npos) << log;
    EXPECT_EQ(log.find("Replaced: " + out + "pp.pdf"), std::string::npos) << log;
    EXPECT_EQ(ReadAll(out + "pp.pdf"), first);
    EXPECT_EQ(Names(out), std::vector<std::string>{"pp.pdf"});
    EXPECT_EQ(ReadAll(error + c.document), c.bytes);
    std::filesystem::remove(error + c.document);
  }
  ASSERT_NE(ReadAll(calls), "");

  // The tool appends a line to the PDF it is given.
  WriteAll(program, "#!/bin/sh\necho \"$1\" >> " + calls + "\necho '%reworked' >> \"$1\"\n");
  Drop(in, "pp.ps.$$$", "[SHRINKWELL]\r\nCI=1\r\n");
  Drop(in, "pp.ps", Page("Third words"));
  ASSERT_TRUE(WaitFor([&] { return converter.Filed("pp.ps") == filed["pp.ps"] + 1; }, 120s)) << converter.Log();
  const std::string log = converter.Log();
  EXPECT_NE(log.find("] End converting: " + in + "pp.ps | "), std::string::npos) << log;
  EXPECT_NE(log.find("] Replaced: " + out + "pp.pdf\r\n"), std::string::npos) << log;
  const std::string third = ReadAll(out + "pp.pdf");
  ASSERT_GT(third.size(), 10u);
  EXPECT_EQ(third.substr(third.size() - 10), "%reworked\n");
  EXPECT_NE(Text(out + "pp.pdf").find("Third words"), std::string::npos);
  std::istringstream handed(ReadAll(calls));
  for (std::string file; std::getline(handed, file);) EXPECT_NE(file.rfind(out, 0), 0u) << file;
  converter.Stop();
}

}  // namespace
