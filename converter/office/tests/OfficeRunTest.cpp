// Office documents and web pages dropped into a running converter (the
// `make run` layout): what one job may reach, and what one job may hold up.
#include "converter/office/tests/SampleDocuments.h"
#include "platform/fs.h"
#include "platform/office_suite.h"
#include "converter/kernel/tests/ServiceDump.h"
#include "tests/support/InstallRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using kerneltest::Names;
using kerneltest::ReadAll;
using kerneltest::RunningConverter;
using kerneltest::WaitFor;
using kerneltest::WriteAll;

// The test's web site on loopback (every request recorded in its log).
struct Site {
  explicit Site(const std::string& folder) : log(folder + "site.log") {
    platform::process::StartOptions o;
    o.resultChannel = false;
    o.outputFile = folder + "site.out";
    child = platform::process::Start({"/usr/bin/python3", TESSA_WEB_SERVER, log}, o);
    WaitFor([&] { return ReadAll(o.outputFile).find('\n') != std::string::npos; }, 10s);
    const std::string first = ReadAll(o.outputFile);
    port = first.empty() ? 0 : std::atoi(first.c_str());
  }
  ~Site() {
    child.KillGroup();
    child.Wait();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  platform::process::Child child;
  std::string log;
  int port = 0;
};

// Places a finished file in the input folder under its name at once.
void Drop(const std::string& in, const std::string& name, const std::string& data) {
  WriteAll(in + ".drop.tmp", data);
  ASSERT_EQ(std::rename((in + ".drop.tmp").c_str(), (in + name).c_str()), 0);
}

std::string Text(const std::string& pdf) { return tessatest::Run({"/usr/bin/pdftotext", pdf, "-"}).output; }

// The lines of the pictures' table pdfimages prints (two heading lines).
long PictureRows(const std::string& pdf) {
  const std::string list = tessatest::Run({"/usr/bin/pdfimages", "-list", pdf}).output;
  return std::count(list.begin(), list.end(), '\n') - 2;
}

// Phase one: a page beside another job's ticket and document, and a remote
// page naming them, print neither. Phase two: three pages whose scripts never
// end and a plain page dropped together; the plain page is not held for the
// endless pages' time limit, and the endless ones print as they stand.
TEST(OfficeRun, PagesReachOnlyTheirOwnDocumentAndEndlessScriptsHoldNoOtherPage) {
  kerneltest::Root scratch;
  Site site(scratch.path);
  ASSERT_GT(site.port, 0);
  RunningConverter converter("[HTML]\r\nEnabled=1\r\nScriptTimeout=15\r\nAllowLocalAddresses=1\r\n");
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out();

  // The other job runs until its scripts' budget is spent, so its ticket and
  // document wait in the folder while the two pages print.
  Drop(in, "other.html.$$$", "[JO]\r\nJobType=PDF\r\nNote=Ticket words\r\n");
  Drop(in, "other.html", "<html><body><p>Other job words</p><script>for(;;){}</script></body></html>");
  ASSERT_TRUE(WaitFor([&] { return converter.Log().find("Opening: " + in + "other.html") != std::string::npos; }, 60s))
      << converter.Log();
  std::string frames;
  for (const char* src : {"other.html", "other.html.$$$", "../IN/other.html", "/other.html.$$$"})
    frames += std::string("<iframe src='") + src + "'></iframe><iframe src='http://tessaline.invalid/" + src + "'></iframe>";
  Drop(in, "own.html", "<html><body><p>Own words</p>" + frames + "</body></html>");
  Drop(in, "remote.url", "[InternetShortcut]\r\nURL=" + site.Url("/reserved.html") + "\r\n");
  const bool printed = WaitFor([&] {
    return Names(in).empty() && platform::fs::FileExists(out + "own.pdf") &&
           platform::fs::FileExists(out + "remote.pdf") && platform::fs::FileExists(out + "other.pdf");
  }, 120s);
  ASSERT_TRUE(printed) << testing::PrintToString(Names(out)) << "\n" << converter.Log() << ReadAll(converter.output);
  const std::string own = Text(out + "own.pdf"), remote = Text(out + "remote.pdf");
  EXPECT_NE(own.find("Own words"), std::string::npos) << own;
  EXPECT_NE(remote.find("Reserved page"), std::string::npos) << remote;
  for (const char* word : {"Other job words", "Ticket words", "InternetShortcut"}) {
    EXPECT_EQ(own.find(word), std::string::npos) << word << "\n" << own;
    EXPECT_EQ(remote.find(word), std::string::npos) << word << "\n" << remote;
  }
  EXPECT_NE(Text(out + "other.pdf").find("Other job words"), std::string::npos);
  // Both printed while the other job's files were there to be asked for.
  const std::string printedLog = converter.Log();
  const size_t otherEnd = printedLog.find("End converting: " + in + "other.html");
  EXPECT_LT(printedLog.find("End converting: " + in + "own.html"), otherEnd) << printedLog;
  EXPECT_LT(printedLog.find("End converting: " + in + "remote.url"), otherEnd) << printedLog;

  for (int i = 0; i < 3; ++i)
    Drop(in, "endless" + std::to_string(i) + ".html",
         "<html><body><p>Never " + std::to_string(i) + "</p><script>for(;;){}</script></body></html>");
  Drop(in, "plain.html", "<html><body><p>Plain words</p></body></html>");
  // The endless pages' time limit is the folder's (minutes); the plain page
  // comes well before it, once at most one script budget has passed.
  ASSERT_TRUE(WaitFor([&] { return platform::fs::FileExists(out + "plain.pdf"); }, 120s)) << converter.Log();
  EXPECT_NE(Text(out + "plain.pdf").find("Plain words"), std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return Names(in).empty(); }, 120s)) << converter.Log();
  for (int i = 0; i < 3; ++i) {
    const std::string pdf = out + "endless" + std::to_string(i) + ".pdf";
    EXPECT_NE(Text(pdf).find("Never " + std::to_string(i)), std::string::npos) << pdf;
  }
  const std::string log = converter.Log();
  EXPECT_NE(log.find("Page scripts ended after 15 s"), std::string::npos) << log;
  EXPECT_TRUE(Names(converter.Error()).empty()) << log;
  converter.Stop();
}

// The bytes on disk of every file below folder (what a sparse file really
// takes), 0 for a folder that is not there.
int64_t DiskBytesBelow(const std::string& folder) {
  int64_t bytes = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += int64_t(st.st_blocks) * 512;
  }
  return bytes;
}

// Pages whose own files would cost more than the settings allow: a sparse
// picture of 5 GB (free to its sender), one that grows while it is read, and
// more pictures than the page may ask for. Each is refused with its reason
// or converted within the bound, in one attempt; nothing of them is copied,
// so the work folder never holds more than the bound while they run; a page
// within the bounds prints its pictures.
TEST(OfficeRun, PagesWhoseOwnFilesPassTheirBoundsAreRefusedAndCostNoDisk) {
  constexpr int64_t kBound = 2 << 20;
  RunningConverter converter("[HTML]\r\nEnabled=1\r\nMaxMegabytes=2\r\nMaxFiles=4\r\n");
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out();
  const auto pictures = [&](const std::string& page, int count) {
    std::filesystem::create_directories(in + page + ".imgs");
    std::string tags;
    for (int i = 0; i < count; ++i) {
      const std::string name = "p" + std::to_string(i) + ".png";
      EXPECT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "30x20", "xc:blue", in + page + ".imgs/" + name}).code, 0);
      tags += "<img src='" + name + "'>";
    }
    return tags;
  };
  std::filesystem::create_directories(in + "sparse.html.imgs");
  WriteAll(in + "sparse.html.imgs/huge.png", "");
  std::filesystem::resize_file(in + "sparse.html.imgs/huge.png", uintmax_t{5} << 30);
  // The growing picture: appended to in pieces until the test ends (at most
  // 64 MB), already 1 MB when its page arrives.
  std::filesystem::create_directories(in + "growing.html.imgs");
  const std::string growing = in + "growing.html.imgs/grow.png", stop = converter.base.path + "stop-growing";
  kerneltest::Server writer = kerneltest::StartProgram(
      {"/usr/bin/python3", "-c",
       "import os, sys, time\n"
       "with open(sys.argv[1], 'wb') as f:\n"
       "    for i in range(1024):\n"
       "        if os.path.exists(sys.argv[2]): break\n"
       "        f.write(b'\\x89PNG' * 16384); f.flush(); time.sleep(0.01)\n",
       growing, stop},
      converter.base.path + "writer.out");
  ASSERT_TRUE(WaitFor([&] { return platform::fs::FileSize(growing).value_or(0) >= (1u << 20); }, 30s));

  std::atomic<bool> sampling{true};
  std::atomic<int64_t> most{0};
  std::thread sampler([&] {
    while (sampling) {
      most = std::max<int64_t>(most, DiskBytesBelow(converter.root + "temp/VRTL/"));
      std::this_thread::sleep_for(20ms);
    }
  });
  Drop(in, "sparse.html", "<html><body><p>Sparse page</p><img src='huge.png'></body></html>");
  Drop(in, "growing.html", "<html><body><p>Growing page</p><img src='grow.png'></body></html>");
  Drop(in, "many.html", "<html><body><p>Many pictures</p>" + pictures("many.html", 6) + "</body></html>");
  Drop(in, "fine.html", "<html><body><p>Fine page</p>" + pictures("fine.html", 2) + "</body></html>");
  const bool done = WaitFor([&] {
    const std::vector<std::string> left = Names(in);
    return std::none_of(left.begin(), left.end(), [](const std::string& n) { return n.ends_with(".html"); });
  }, 240s);
  sampling = false;
  sampler.join();
  WriteAll(stop, "");
  writer.Wait(30);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << testing::PrintToString(Names(in)) << "\n" << log << ReadAll(converter.output);
  EXPECT_LT(most, kBound) << log;

  const std::vector<std::string> errors = Names(converter.Error());
  const auto failed = [&](const std::string& name) { return std::count(errors.begin(), errors.end(), name) == 1; };
  EXPECT_TRUE(failed("sparse.html")) << log;
  EXPECT_NE(log.find("Unable to convert the page, its own files exceed 2097152 bytes (" + in +
                     "sparse.html.imgs/huge.png): " + in + "sparse.html"),
            std::string::npos)
      << log;
  EXPECT_TRUE(failed("many.html")) << log;
  EXPECT_NE(log.find("Unable to convert the page, it asks for more than 4 of its own files: " + in + "many.html"),
            std::string::npos)
      << log;
  // The growing picture is cut at the bound, or read whole before it.
  if (failed("growing.html"))
    EXPECT_NE(log.find("Unable to convert the page, its own files exceed 2097152 bytes (" + growing + "): "),
              std::string::npos)
        << log;
  else
    EXPECT_NE(Text(out + "growing.pdf").find("Growing page"), std::string::npos) << log;
  for (const char* page : {"sparse.html", "growing.html", "many.html"})
    EXPECT_EQ(tessatest::Occurrences(log, std::string("Opening: ") + in + page), 1u) << page << "\n" << log;
  EXPECT_NE(Text(out + "fine.pdf").find("Fine page"), std::string::npos) << log;
  EXPECT_EQ(PictureRows(out + "fine.pdf"), 2);
  converter.Stop();
}

// An OpenDocument package made from its content (mimetype, content.xml and
// the manifest), written by Python's zipfile.
std::string Package(const std::string& folder, const std::string& kind, const std::string& body) {
  const std::string ns =
      R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
      R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
      R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2")";
  const std::string mime = "application/vnd.oasis.opendocument." + kind;
  const std::string content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content " + ns +
                              "><office:body>" + body + "</office:body></office:document-content>";
  const std::string manifest =
      R"(<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">)"
      R"(<manifest:file-entry manifest:full-path="/" manifest:media-type=")" + mime + R"("/>)"
      R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>)";
  const std::string file = folder + "package." + kind;
  const auto made = tessatest::Run(
      {"/usr/bin/python3", "-c",
       "import sys, zipfile\n"
       "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
       "    z.writestr(zipfile.ZipInfo('mimetype'), sys.argv[2])\n"
       "    z.writestr('content.xml', sys.argv[3], zipfile.ZIP_DEFLATED)\n"
       "    z.writestr('META-INF/manifest.xml', sys.argv[4], zipfile.ZIP_DEFLATED)\n",
       file, mime, content, manifest});
  EXPECT_EQ(made.code, 0) << made.output;
  return ReadAll(file);
}

// Three office documents at once: a spreadsheet that makes its worker
// allocate without end fails at the workers' memory cap; beside it a text
// document converts, and one whose pictures are linked (a file in a folder
// closed to others, an address on this machine) converts without either.
TEST(OfficeRun, AWorkerAtItsMemoryCapFailsOnlyItsJobAndLinkedPicturesStayOut) {
  kerneltest::Root scratch;
  Site site(scratch.path);
  ASSERT_GT(site.port, 0);
  const std::string secret = scratch.path + "secret/";
  std::filesystem::create_directories(secret);
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "64x64", "xc:red", secret + "red.png"}).code, 0);
  std::filesystem::permissions(secret, std::filesystem::perms::owner_all);
  RunningConverter converter("[OPENOFFICE]\r\nEnabled=1\r\nWorkerMaxMegabytes=1536\r\n");
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out();

  const std::string hog = Package(
      scratch.path, "spreadsheet",
      R"(<office:spreadsheet><table:table table:name="S"><table:table-row>)"
      R"(<table:table-cell table:formula="of:=1" table:number-matrix-columns-spanned="1024" )"
      R"(table:number-matrix-rows-spanned="1048576" office:value-type="float" office:value="1"/>)"
      R"(</table:table-row></table:table></office:spreadsheet>)");
  const std::string words = Package(scratch.path, "text", "<office:text><text:p>Plain office words</text:p></office:text>");
  const auto picture = [](const std::string& name, const std::string& href) {
    return R"(<draw:frame draw:name=")" + name +
           R"(" svg:width="2cm" svg:height="2cm" text:anchor-type="as-char"><draw:image xlink:href=")" + href +
           R"(" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame>)";
  };
  const std::string linked = Package(
      scratch.path, "text",
      "<office:text><text:p>Linked pictures" + picture("a", platform::office::FileUrl(secret + "red.png")) +
          picture("b", site.Url("/bg.png")) + "</text:p></office:text>");
  Drop(in, "hog.ods", hog);
  Drop(in, "words.odt", words);
  Drop(in, "linked.odt", linked);

  const bool done = WaitFor([&] { return Names(in).empty(); }, 240s);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << testing::PrintToString(Names(in)) << "\n" << log << ReadAll(converter.output);
  EXPECT_EQ(Names(converter.Error()), std::vector<std::string>{"hog.ods"}) << log;
  EXPECT_EQ(ReadAll(converter.Error() + "hog.ods"), hog);
  // The job's line names the cap the worker met.
  EXPECT_NE(log.find("The office worker reached its memory limit of 1536 MB"), std::string::npos) << log;
  EXPECT_EQ(Names(out), (std::vector<std::string>{"linked.pdf", "words.pdf"})) << log;
  EXPECT_NE(Text(out + "words.pdf").find("Plain office words"), std::string::npos);
  EXPECT_NE(Text(out + "linked.pdf").find("Linked pictures"), std::string::npos);
  EXPECT_EQ(PictureRows(out + "linked.pdf"), 0);
  EXPECT_EQ(ReadAll(site.log), "");
  converter.Stop();
}

// A process as /proc tells it.
struct ProcessState {
  pid_t pid = 0, parent = 0, group = 0;
  char state = 0;
};

std::vector<ProcessState> Processes() {
  std::vector<ProcessState> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = ReadAll(e.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    ProcessState p;
    long parent = 0, group = 0;
    if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &p.state, &parent, &group) != 3)
      continue;
    p.pid = pid_t(std::atoi(e.path().filename().c_str()));
    p.parent = pid_t(parent);
    p.group = pid_t(group);
    out.push_back(p);
  }
  return out;
}

// The office processes of a root: their profiles lie below it.
std::vector<ProcessState> OfficesOf(const std::string& root) {
  std::vector<ProcessState> out;
  for (const ProcessState& p : Processes()) {
    const std::string base = "/proc/" + std::to_string(p.pid);
    std::string cmd = ReadAll(base + "/cmdline");
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    if (p.state != 'Z' && ReadAll(base + "/comm").rfind("soffice", 0) == 0 && cmd.find(root) != std::string::npos)
      out.push_back(p);
  }
  return out;
}

std::vector<pid_t> Pids(const std::vector<ProcessState>& list) {
  std::vector<pid_t> out;
  for (const ProcessState& p : list) out.push_back(p.pid);
  return out;
}

// A minimal workbook whose footer prints the document's path and name.
std::string FooterWorkbook(const std::string& folder) {
  const std::string file = folder + "footer.xlsx";
  const auto made = tessatest::Run(
      {"/usr/bin/python3", "-c",
       "import sys, zipfile\n"
       "m = 'application/vnd.openxmlformats-'\n"
       "r = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'\n"
       "parts = {\n"
       " '[Content_Types].xml': '<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">'\n"
       "  '<Default Extension=\"rels\" ContentType=\"' + m + 'package.relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>'\n"
       "  '<Override PartName=\"/xl/workbook.xml\" ContentType=\"' + m + 'officedocument.spreadsheetml.sheet.main+xml\"/>'\n"
       "  '<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"' + m + 'officedocument.spreadsheetml.worksheet+xml\"/></Types>',\n"
       " '_rels/.rels': '<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">'\n"
       "  '<Relationship Id=\"rId1\" Type=\"' + r + '/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>',\n"
       " 'xl/workbook.xml': '<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"' + r + '\">'\n"
       "  '<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>',\n"
       " 'xl/_rels/workbook.xml.rels': '<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">'\n"
       "  '<Relationship Id=\"rId1\" Type=\"' + r + '/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>',\n"
       " 'xl/worksheets/sheet1.xml': '<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>'\n"
       "  '<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Hotel cell</t></is></c></row></sheetData>'\n"
       "  '<headerFooter><oddFooter>&amp;LAt &amp;Z&amp;F</oddFooter></headerFooter></worksheet>',\n"
       "}\n"
       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
       "    for name, text in parts.items(): z.writestr(name, '<?xml version=\"1.0\" encoding=\"UTF-8\"?>' + text)\n",
       file});
  EXPECT_EQ(made.code, 0) << made.output;
  return ReadAll(file);
}

// Office workers through the running converter: a warm worker serves the
// next document, the converter keeps no zombie and no office it does not
// lead, a footer prints the user's path, and no office outlives its
// converter, neither a stopped nor one killed outright.
TEST(OfficeRun, WorkersStayWarmForTheNextJobAndEndWithTheirConverter) {
  RunningConverter converter("[OPENOFFICE]\r\nEnabled=1\r\nThreads=3\r\n");
  kerneltest::Root scratch;
  const std::string src = scratch.path + "src/";
  std::filesystem::create_directories(src);
  WriteAll(src + "words.fodt", officetest::FlatDocument(
                                   "text", "<office:body><office:text><text:p>India warm words</text:p></office:text></office:body>"));
  officetest::ConvertBySuite(src, "docx", {"words.fodt"});
  const std::string words = ReadAll(src + "words.docx");
  ASSERT_FALSE(words.empty());
  const std::string footer = FooterWorkbook(src);
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out();
  const std::string root = converter.root;

  // Started with the converter, before any document: as many workers as
  // the kind runs jobs at once, and the first documents find them.
  ASSERT_TRUE(WaitFor([&] { return OfficesOf(root).size() == 3; }, 180s)) << converter.Log();
  std::vector<pid_t> warm = Pids(OfficesOf(root));
  std::sort(warm.begin(), warm.end());
  auto now = [&] {
    std::vector<pid_t> pids = Pids(OfficesOf(root));
    std::sort(pids.begin(), pids.end());
    return pids;
  };
  // One after the other: the second document finds the first one's worker.
  Drop(in, "first.docx", words);
  ASSERT_TRUE(WaitFor([&] { return platform::fs::FileExists(out + "first.pdf"); }, 180s)) << converter.Log();
  EXPECT_EQ(now(), warm);
  Drop(in, "second.docx", words);
  ASSERT_TRUE(WaitFor([&] { return platform::fs::FileExists(out + "second.pdf"); }, 180s)) << converter.Log();
  EXPECT_EQ(now(), warm);

  // Eight more at once, among them the workbook whose footer prints its path.
  Drop(in, "footer.xlsx", footer);
  for (int i = 0; i < 7; ++i) Drop(in, "more" + std::to_string(i) + ".docx", words);
  ASSERT_TRUE(WaitFor([&] { return Names(in).empty() && Names(out).size() == 10; }, 300s))
      << converter.Log() << testing::PrintToString(Names(out));
  EXPECT_TRUE(Names(converter.Error()).empty()) << converter.Log();
  EXPECT_NE(Text(out + "more6.pdf").find("India warm words"), std::string::npos);
  const std::string printed = Text(out + "footer.pdf");
  EXPECT_NE(printed.find("Hotel cell"), std::string::npos) << printed;
  EXPECT_NE(printed.find("At file://" + in + "footer.xlsx"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("/temp/"), std::string::npos) << printed;

  // Every helper the jobs started is reaped, and each office is a child of
  // the converter leading a group of its own.
  const pid_t self = converter.ConverterPid();
  ASSERT_GT(self, 0);
  EXPECT_TRUE(WaitFor([&] {
    const auto all = Processes();
    return std::none_of(all.begin(), all.end(), [&](const ProcessState& p) { return p.parent == self && p.state == 'Z'; });
  }, 30s));
  const std::vector<ProcessState> offices = OfficesOf(root);
  EXPECT_FALSE(offices.empty());
  EXPECT_LE(offices.size(), 3u);
  for (const ProcessState& p : offices) {
    EXPECT_EQ(p.parent, self) << p.pid;
    EXPECT_EQ(p.group, p.pid) << p.pid;
  }
  converter.Stop();
  EXPECT_TRUE(OfficesOf(root).empty());

  // Killed outright with a warm worker: the worker goes with it, and the
  // next start and stop on the root leave none.
  converter.Start();
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  Drop(in, "again.docx", words);
  ASSERT_TRUE(WaitFor([&] { return platform::fs::FileExists(out + "again.pdf") && Names(in).empty(); }, 180s))
      << converter.Log();
  const std::vector<pid_t> before = Pids(OfficesOf(root));
  ASSERT_FALSE(before.empty());
  // Killed outright, the instance takes its offices with it; its starter
  // starts a fresh one, which finds nothing of them left.
  const pid_t killed = converter.ConverterPid();
  ASSERT_NE(killed, 0);
  ::kill(killed, SIGKILL);
  auto anyLeft = [&] {
    for (pid_t p : Pids(OfficesOf(root)))
      if (std::find(before.begin(), before.end(), p) != before.end()) return true;
    return false;
  };
  EXPECT_TRUE(WaitFor([&] { return !anyLeft(); }, 30s)) << testing::PrintToString(Pids(OfficesOf(root)));
  ASSERT_TRUE(WaitFor([&] {
    const pid_t now = converter.ConverterPid();
    return now != 0 && now != killed;
  }, 90s)) << ReadAll(converter.output);
  converter.Stop();
  EXPECT_TRUE(OfficesOf(root).empty());
}

// What qpdf --check says of a PDF that passes (empty when it passes).
std::string CheckFailure(const std::string& pdf) {
  const tessatest::RunResult r = tessatest::Run({"/usr/bin/qpdf", "--check", pdf});
  return r.code == 0 ? "" : r.output;
}

std::string Info(const std::string& pdf) { return tessatest::Run({"/usr/bin/pdfinfo", pdf}).output; }

// The running jobs of each kind named are back at 0, and no job runs.
void ExpectKindsIdle(const std::string& root, const std::vector<std::string>& kinds) {
  const std::string dump = kerneltest::DumpWhenIdle(root);
  EXPECT_NE(dump.find("] Active threads: 0\r\n"), std::string::npos) << dump;
  for (const std::string& kind : kinds) EXPECT_NE(dump.find("] " + kind + ": 0\r\n"), std::string::npos) << dump;
}

// `make run` with the four Office applications off: word-processor,
// spreadsheet and presentation files go to the office suite, a publication
// fails with its reason.
TEST(OfficeRun, OfficeDocumentsGoToTheSuiteWhileTheOfficeApplicationsAreOff) {
  // The documents are made while the converter starts.
  RunningConverter converter;
  kerneltest::Root scratch;
  const std::string src = scratch.path + "src/";
  std::filesystem::create_directories(src);
  WriteAll(src + "words.fodt", officetest::FlatDocument(
                                   "text", "<office:body><office:text><text:p>Alpha office words</text:p></office:text></office:body>"));
  WriteAll(src + "sheet.fods",
           officetest::FlatDocument(
               "spreadsheet",
               R"(<office:body><office:spreadsheet><table:table table:name="One"><table:table-row><table:table-cell office:value-type="string"><text:p>Bravo cell</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>)"));
  WriteAll(src + "slides.fodp",
           officetest::FlatDocument(
               "presentation",
               R"(<office:body><office:presentation><draw:page draw:name="one"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="5cm"><draw:text-box><text:p>Charlie slide</text:p></draw:text-box></draw:frame></draw:page></office:presentation></office:body>)"));
  for (const auto& [format, source] :
       {std::pair{"docx", "words.fodt"}, {"xlsx", "sheet.fods"}, {"pptx", "slides.fodp"}})
    officetest::ConvertBySuite(src, format, {source});
  const std::pair<const char*, const char*> converted[] = {
      {"words.docx", "Alpha office words"}, {"sheet.xlsx", "Bravo cell"}, {"slides.pptx", "Charlie slide"}};
  for (const auto& [name, words] : converted) ASSERT_TRUE(platform::fs::FileExists(src + name)) << name;

  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out(), error = converter.Error();
  for (const auto& [name, words] : converted) Drop(in, name, ReadAll(src + name));
  const std::string publication = std::string("\xE8\xAC\xAC\x00 publication", 16);
  Drop(in, "flyer.pub", publication);
  ASSERT_TRUE(WaitFor([&] { return Names(in).empty(); }, 180s)) << converter.Log() << ReadAll(converter.output);
  const std::string log = converter.Log();
  for (const auto& [name, words] : converted) {
    const std::string pdf = out + std::filesystem::path(name).stem().string() + ".pdf";
    EXPECT_EQ(CheckFailure(pdf), "") << name;
    EXPECT_NE(Text(pdf).find(words), std::string::npos) << name << "\n" << log;
  }
  EXPECT_EQ(Names(error), std::vector<std::string>{"flyer.pub"}) << log;
  EXPECT_EQ(ReadAll(error + "flyer.pub"), publication);
  EXPECT_NE(log.find("Microsoft Publisher parser is not enabled: " + in + "flyer.pub"), std::string::npos) << log;
  ExpectKindsIdle(converter.root, {"OPENOFFICE", "PUBLISHER", "WORD", "EXCEL", "POWERPOINT"});
  converter.Stop();
}

// A folder installed with the Word application on sends a Word document to
// it: there is none on this system, the document fails naming the missing
// class, and the converter goes on.
TEST(OfficeRun, AWordDocumentFailsNamingTheMissingApplicationAndTheNextOneConverts) {
  RunningConverter converter("[MSWORD]\r\nEnabled=1\r\n");
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out(), error = converter.Error();
  // A compound file's head: the application is asked for before the document is read.
  const std::string letter = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0') + "letter";
  Drop(in, "letter.doc", letter);
  ASSERT_TRUE(WaitFor([&] { return platform::fs::FileExists(error + "letter.doc"); }, 60s)) << converter.Log();
  EXPECT_EQ(ReadAll(error + "letter.doc"), letter);
  const std::string log = converter.Log();
  EXPECT_NE(log.find("Invalid class string: Word.Application"), std::string::npos) << log;
  Drop(in, "after.ps", "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Delta after words) show showpage\n");
  ASSERT_TRUE(WaitFor([&] { return platform::fs::FileExists(out + "after.pdf"); }, 120s)) << converter.Log();
  EXPECT_NE(Text(out + "after.pdf").find("Delta after words"), std::string::npos);
  ExpectKindsIdle(converter.root, {"PSPDF", "WORD"});
  converter.Stop();
}

// `make run`'s drawing kinds: a report snapshot, a Visio drawing on the
// suite's drawing program and a DWFx drawing printed sheet by sheet through
// the private print server come out as PDF; a cut snapshot and a DWG drawing
// land in the error folder as they came, each with its reason. The root
// lies in a folder closed to others, as a test's does: the print server's
// filters still reach their files.
TEST(OfficeRun, DrawingsOfTheEnabledKindsConvertAndUnreadableOnesFailWithTheirReasons) {
  // The drawings are made while the converter starts.
  RunningConverter converter;
  kerneltest::Root scratch;
  const std::string src = scratch.path + "src/";
  std::filesystem::create_directories(src);
  ASSERT_TRUE(officetest::MakeSnapshot(src + "snapshot/", src + "report.snp", officetest::DrawMetafilePages(src)));
  ASSERT_EQ(tessatest::Run({"/usr/bin/python3", TESSA_MAKE_DWFX, src + "plan.dwfx"}).code, 0);
  const std::string report = ReadAll(src + "report.snp");
  const std::string cut = report.substr(0, report.size() / 2);
  const std::string dwg = std::string("AC1032\0\0\0\0 drawing", 17);

  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out(), error = converter.Error();
  Drop(in, "report.snp", report);
  Drop(in, "cut.snp", cut);
  Drop(in, "diagram.vst", officetest::kVisioXml);
  Drop(in, "plan.dwfx.$$$", "[DESIGNREVIEW]\r\nSpaceToConvert=all\r\n");
  Drop(in, "plan.dwfx", ReadAll(src + "plan.dwfx"));
  Drop(in, "part.dwg", dwg);
  ASSERT_TRUE(WaitFor([&] { return Names(in).empty(); }, 240s)) << converter.Log() << ReadAll(converter.output);
  const std::string log = converter.Log();
  EXPECT_EQ(Names(out), (std::vector<std::string>{"diagram.pdf", "plan.pdf", "report.pdf"})) << log;
  for (const char* name : {"diagram.pdf", "plan.pdf", "report.pdf"}) EXPECT_EQ(CheckFailure(out + name), "") << name;

  EXPECT_NE(Info(out + "report.pdf").find("Pages:           2"), std::string::npos) << Info(out + "report.pdf");
  const std::string reportText = Text(out + "report.pdf");
  EXPECT_LT(reportText.find("Alpha portrait"), reportText.find("Bravo landscape")) << reportText;
  EXPECT_NE(reportText.find("Bravo landscape"), std::string::npos) << reportText;

  EXPECT_NE(Text(out + "diagram.pdf").find("Golf diagram words"), std::string::npos);
  EXPECT_NE(Info(out + "diagram.pdf").find("841.89 x 595.276 pts (A4)"), std::string::npos) << Info(out + "diagram.pdf");

  EXPECT_NE(Info(out + "plan.pdf").find("Pages:           3"), std::string::npos) << Info(out + "plan.pdf");
  const std::string outline = tessatest::Run({"/usr/bin/qpdf", "--json", "--json-key=outlines", out + "plan.pdf"}).output;
  const size_t floor = outline.find("\"Floor plan\""), section = outline.find("\"Section A\""),
               model = outline.find("\"Model\"");
  ASSERT_NE(model, std::string::npos) << outline;
  EXPECT_LT(floor, section);
  EXPECT_LT(section, model);

  EXPECT_EQ(Names(error), (std::vector<std::string>{"cut.snp", "part.dwg"})) << log;
  EXPECT_EQ(ReadAll(error + "cut.snp"), cut);
  EXPECT_EQ(ReadAll(error + "part.dwg"), dwg);
  EXPECT_NE(log.find("Error parsing: " + in + "cut.snp"), std::string::npos) << log;
  EXPECT_NE(log.find("Unable to read the drawing: DWFx sheets only"), std::string::npos) << log;
  ExpectKindsIdle(converter.root, {"SNAPSHOT", "VISIO", "DESIGNREVIEW"});
  converter.Stop();
}

// `make run`'s Word Pro and 1-2-3 kinds, served by the suite: a text of two
// pages and a workbook whose second sheet is a legend come out with the
// pages and the words of the suite's own export; a raster ticket gives a
// page of the workbook per sheet.
TEST(OfficeRun, WordProAndLotusDocumentsKeepThePagesAndTheTextOfTheSuitesExport) {
  // The suite's own exports are made while the converter starts.
  RunningConverter converter;
  kerneltest::Root scratch;
  const std::string src = scratch.path + "src/";
  std::filesystem::create_directories(src);
  const std::string text = officetest::WordProText(80);
  const std::string workbook =
      officetest::LotusWorkbook({{"Figures sheet words", "Quarter one"}, {"Legend sheet words", "Key to figures"}});
  WriteAll(src + "notes.sam", text);
  WriteAll(src + "figures.wk3", workbook);
  officetest::ConvertBySuite(src, "pdf", {"notes.sam", "figures.wk3"});

  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out();
  Drop(in, "notes.sam", text);
  Drop(in, "figures.wk3", workbook);
  Drop(in, "raster.wk3.$$$", "[JO]\r\nJobType=TIF\r\n");
  Drop(in, "raster.wk3", workbook);
  ASSERT_TRUE(WaitFor([&] { return Names(in).empty(); }, 180s)) << converter.Log() << ReadAll(converter.output);
  const std::string log = converter.Log();
  EXPECT_EQ(Names(out), (std::vector<std::string>{"figures.pdf", "notes.pdf", "raster.tif"})) << log;
  for (const char* name : {"figures.pdf", "notes.pdf"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CheckFailure(out + name), "");
    // The suite's export and the result: two pages each.
    for (const std::string& pdf : {src + name, out + name})
      EXPECT_NE(Info(pdf).find("Pages:           2\n"), std::string::npos) << Info(pdf);
    EXPECT_EQ(Text(out + name), Text(src + name));
  }
  const std::string frames = tessatest::Run({"/usr/bin/tiffinfo", out + "raster.tif"}).output;
  size_t directories = 0;
  for (size_t at = frames.find("TIFF Directory"); at != std::string::npos; at = frames.find("TIFF Directory", at + 1))
    ++directories;
  EXPECT_EQ(directories, 2u) << frames;
  ExpectKindsIdle(converter.root, {"WORDPRO", "LOTUS123"});
  converter.Stop();
}

// Six copies of one drawing dropped at once take their turns at the shared
// sheet printer: each clears the printer's port file only in its own turn,
// so every one converts and none loses its sheet to a neighbour.
TEST(OfficeRun, DrawingsDroppedTogetherAllConvert) {
  RunningConverter converter;
  kerneltest::Root scratch;
  const std::string source = scratch.path + "plan.dwfx";
  ASSERT_EQ(tessatest::Run({"/usr/bin/python3", TESSA_MAKE_DWFX, source}).code, 0);
  const std::string drawing = ReadAll(source);

  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out();
  std::vector<std::string> results;
  // Every sheet: each job's turn fills the port file three times.
  for (int n = 1; n <= 6; ++n) {
    const std::string name = "plan" + std::to_string(n);
    Drop(in, name + ".dwfx.$$$", "[DESIGNREVIEW]\r\nSpaceToConvert=all\r\n");
    Drop(in, name + ".dwfx", drawing);
    results.push_back(name + ".pdf");
  }
  const auto filed = [&] {
    const std::string log = converter.Log();
    size_t n = 0;
    for (const char* end : {"] End converting: ", "] Error converting: "})
      for (size_t at = log.find(end + in + "plan"); at != std::string::npos; at = log.find(end + in + "plan", at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return filed() == 6; }, 240s)) << converter.Log() << ReadAll(converter.output);
  const std::string log = converter.Log();
  EXPECT_EQ(log.find("A chosen sheet of the drawing was not printed"), std::string::npos) << log;
  EXPECT_EQ(Names(out), results) << log;
  EXPECT_TRUE(Names(converter.Error()).empty()) << log;
  for (const std::string& name : results) {
    EXPECT_EQ(CheckFailure(out + name), "") << name;
    EXPECT_NE(Info(out + name).find("Pages:           3"), std::string::npos) << Info(out + name);
  }
  ExpectKindsIdle(converter.root, {"DESIGNREVIEW"});
  converter.Stop();
}

}  // namespace
