// The information object as other processes meet it: docprobe on a private
// bus (activated through what "/RegServer" registered, reached by autocall
// and by the automation client), and the toolkit read, which runs the real
// toolkit from a private installation.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <memory>
#include <thread>

#include "platform/automation.h"
#include "platform/automation_server.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "probe/Docprobe.h"
#include "tests/support/PdfCorpus.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestSupport.h"

namespace {

namespace automation = platform::automation;
namespace fs = platform::fs;
using automation::Variant;

// Shared by all tests here and filled once by ServerEnvironment::SetUp. Names are joined straight
// onto base and root, so both must end in a slash.
struct World {
  std::string base;  // everything below it is removed at the end
  std::string root;  // the installation ("Path"), with the toolkit in modules/
  std::unique_ptr<tessatest::PrivateBus> bus;
};
// Null until SetUp has run, so it may be used inside tests but not in initialisers at namespace
// scope.
World* gWorld = nullptr;

class ServerEnvironment : public ::testing::Environment {
public:
  // The order matters. The folders come first, then the variables that name them, then the
  // registry write that depends on TESSALINE_REGISTRY, then the bus with its address, and last the
  // registration. Programs started later inherit these variables, which is how the server and
  // autocall meet the same hive and the same bus.
  void SetUp() override {
    static World w;
    gWorld = &w;
    w.base = platform::ids::MakeTempDir("/tmp/", "probetest");
    ::chmod(w.base.c_str(), 0755);
    w.root = w.base + "inst/";
    for (const std::string& f : {w.root + "modules/", w.base + "services/", w.base + "registry/"})
      ASSERT_TRUE(fs::ForceDirectories(f));
    ASSERT_EQ(::symlink(TESSA_VRIMG_PROGRAM, (w.root + "modules/vrimg").c_str()), 0);
    ::setenv("TESSALINE_REGISTRY", (w.base + "registry").c_str(), 1);
    ::setenv("TESSALINE_DBUS_SERVICES", (w.base + "services").c_str(), 1);
    // Must follow the setenv of TESSALINE_REGISTRY, or the value would go to a hive outside the
    // test's folder.
    SetInstallation(w.root);
    w.bus = std::make_unique<tessatest::PrivateBus>(w.base, w.base + "services");
    ASSERT_FALSE(w.bus->Address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", w.bus->Address().c_str(), 1);
    // Runs as a separate process, as an installer would start it. The mixed case of the switch
    // also covers the rule that switches are read in any case.
    const auto reg = tessatest::Run({TESSA_DOCPROBE_PROGRAM, "/RegServer"});
    ASSERT_TRUE(reg.exited && reg.code == 0) << reg.output;
  }
  void TearDown() override {
    // The bus goes first because its files and its services folder lie below base, which is
    // deleted next.
    gWorld->bus.reset();
    fs::DeleteTree(gWorld->base);
  }
  // Public and static because tests switch to an installation of their own for a while. Whoever
  // does so must set gWorld->root again before ending, since later tests in the same process read
  // the same hive value.
  static void SetInstallation(const std::string& root) {
    platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
    ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "Path", root));
  }
};

// The initialiser runs before main, so the environment is known before RUN_ALL_TESTS starts.
// googletest takes ownership of the object, so it is not deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// Requires the answer to hold a double: std::get throws on any other alternative, so a box side
// that came back as an integer or text fails the test instead of being converted.
double Number(const Variant& v) { return std::get<double>(v.value); }

// Reads in this process what the /RegServer run wrote in another. All five classes carry the main
// class's ProgID as BusName, because one server process on one bus name serves them all.
TEST(DocprobeServer, RegistrationWritesTheClassesAndTheAppIDKey) {
  platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
  for (const char* progID : {"Varnel.docprobe", "Varnel.Font", "Varnel.Page", "Varnel.MediaBox", "Varnel.CropBox"})
    EXPECT_EQ(hklm.ReadString(std::string("SOFTWARE\\Classes\\") + progID, "BusName").value_or(""),
              "Varnel.docprobe")
        << progID;
  EXPECT_TRUE(fs::FileExists(gWorld->base + "services/Varnel.docprobe.service"));
}

// No test starts docprobe itself; the bus does, from the activation file, when autocall asks for
// the class.
TEST(DocprobeServer, AutocallReadsThroughTheActivatedServer) {
  platform::ids::TempDir t;
  const std::string file = t / "f.pdf";
  tessatest::WriteWholeFile(file, tessatest::MakeClassicPdf(3, "On the bus", "Me"));
  // A lone ";" ends one call and begins the next on the same object, and each answer is printed on
  // its own line. So the output reads 0 from openPDF, then 3 pages, the title and the version.
  const auto r = tessatest::Run({TESSA_AUTOCALL_PROGRAM, "Varnel.docprobe", "openPDF", file, ";", "PageCount", ";",
                                 "DocumentTitle", ";", "version"});
  ASSERT_TRUE(r.exited) << r.output;
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, "0\n3\nOn the bus\n3.4\n");
}

TEST(DocprobeServer, PagesAndBoxesByPathGiveTheInProcessAnswers) {
  platform::ids::TempDir t;
  const std::string file = t / "f.pdf";
  tessatest::WriteWholeFile(file, tessatest::MakeClassicPdf(5, "Paths", "Me"));
  auto remote = automation::CreateOleObject("Varnel.docprobe");
  // The reference object is compiled into the test and never touches the bus, so a difference
  // between the two sides must arise on the way through the server.
  auto local = std::make_shared<automation::TableDispatch>(std::make_shared<probe::Tdocprobe>(probe::Build::InProcess));
  ASSERT_EQ(remote->Call("openPDF", {Variant(file)}).AsInt(), 0);
  ASSERT_EQ(local->Call("openPDF", {Variant(file)}).AsInt(), 0);
  EXPECT_EQ(remote->Get("PageCount").AsInt(), local->Get("PageCount").AsInt());
  EXPECT_EQ(remote->Get("PDFPermissions").AsString(), local->Get("PDFPermissions").AsString());
  // Pages counts from 1: in this five-page file 4 is valid and 6, asked for below, gives an empty
  // answer and no error.
  auto page = remote->Get("Pages", {Variant(4)}).AsDispatch();
  auto same = local->Get("Pages", {Variant(4)}).AsDispatch();
  for (const char* side : {"Left", "Bottom", "Right", "Top"})
    EXPECT_EQ(Number(page->Get("MediaBox").AsDispatch()->Get(side)),
              Number(same->Get("MediaBox").AsDispatch()->Get(side)))
        << side;
  // The write goes through one fetched box and the check fetches the box again. It reads 7 only
  // because the page hands out the same box each time; a fresh box per request would show the
  // file's value.
  page->Get("MediaBox").AsDispatch()->Put("Left", Variant(7.0));
  EXPECT_EQ(Number(page->Get("MediaBox").AsDispatch()->Get("Left")), 7.0);
  EXPECT_TRUE(remote->Get("Pages", {Variant(6)}).IsEmpty());
  // The path here is an existing folder. It gets the same code as a file that is not there.
  EXPECT_EQ(remote->Call("openPDF", {Variant(t.path())}).AsInt(), probe::kReadMissingFile);
}

// ---- the toolkit read -------------------------------------------------------------------------

TEST(DocprobeToolkitRead, AgreesWithTheInProcessReadAndLeavesNoReport) {
  platform::ids::TempDir t;
  const std::string source = t / "source.pdf";
  tessatest::WriteWholeFile(source, tessatest::MakeClassicPdf(6, "Toolkit title", "Writer"));
  for (const tessatest::CorpusFile& f : tessatest::DeriveWithQpdf(source, t.path())) {
    if (f.name != "classic" && f.name != "aes-256-r6" && f.name != "linearized") continue;
    SCOPED_TRACE(f.name);
    // Both builds are run because they differ in how they hand the password to the toolkit. The
    // encrypted variant is the one that would show a mistake there.
    for (probe::Build build : {probe::Build::InProcess, probe::Build::LocalServer}) {
      probe::Tdocprobe viaToolkit(build);
      auto inProcess = std::make_shared<automation::TableDispatch>(std::make_shared<probe::Tdocprobe>(build));
      ASSERT_EQ(inProcess->Call("openPDF1", {Variant(f.path), Variant(f.password)}).AsInt(), 0);
      ASSERT_EQ(viaToolkit.openPDFt(f.path, f.password, 60), 0);
      // TableDispatch wants a shared_ptr, but viaToolkit lives on the stack, so the deleter does
      // nothing. d is declared after viaToolkit and therefore destroyed before it; keep that
      // order, here and in the tests below.
      automation::TableDispatch d(std::shared_ptr<probe::Tdocprobe>(&viaToolkit, [](probe::Tdocprobe*) {}));
      for (const char* member : {"DocumentTitle", "DocumentAuthor", "PDFEncryptionType"})
        EXPECT_EQ(d.Get(member).AsString(), inProcess->Get(member).AsString()) << member;
      EXPECT_EQ(d.Get("isEncrypted").AsBool(), inProcess->Get("isEncrypted").AsBool());
      EXPECT_EQ(d.Get("PageCount").AsInt(), 6);
      // The title is also compared with pdfinfo, so both reads agreeing on the same wrong title
      // would still fail. A missing Title makes at() throw.
      EXPECT_EQ(d.Get("DocumentTitle").AsString(), tessatest::PdfInfo(f.path, f.password).at("Title"));
    }
  }
  // Checked after all rounds: each toolkit process must have ended and been collected by the time
  // openPDFt returns.
  EXPECT_TRUE(platform::process::LiveChildren().empty());
}

// Both reads tell a document the reader had to repair from one read as it
// stands.
TEST(DocprobeToolkitRead, BothReadsTellARepairedDocument) {
  platform::ids::TempDir t;
  const std::string clean = tessatest::MakeClassicPdf(2, "Whole", "Writer");
  std::string damaged = clean;
  // "/Count 2" is eight characters long. Cutting it removes the page count and also moves
  // everything behind it eight bytes forward, away from the offsets written in the file. The open
  // must still succeed, with isRepaired as the only sign.
  damaged.replace(damaged.find("/Count 2"), 8, "");
  const std::pair<std::string, bool> cases[] = {{clean, false}, {damaged, true}};
  for (const auto& [bytes, repaired] : cases) {
    SCOPED_TRACE(repaired);
    const std::string file = t / "doc.pdf";
    tessatest::WriteWholeFile(file, bytes);
    probe::Tdocprobe viaToolkit(probe::Build::InProcess);
    ASSERT_EQ(viaToolkit.openPDFt(file, "", 60), 0);
    automation::TableDispatch d(std::shared_ptr<probe::Tdocprobe>(&viaToolkit, [](probe::Tdocprobe*) {}));
    EXPECT_EQ(d.Get("isRepaired").AsBool(), repaired);
    auto inProcess = std::make_shared<automation::TableDispatch>(std::make_shared<probe::Tdocprobe>(probe::Build::InProcess));
    ASSERT_EQ(inProcess->Call("openPDF1", {Variant(file), Variant("")}).AsInt(), 0);
    EXPECT_EQ(inProcess->Get("isRepaired").AsBool(), repaired);
  }
}

// Both reads name a page whose content stream does not decode (qpdf's
// check fails on it), and none in a document whose pages all decode.
TEST(DocprobeToolkitRead, BothReadsTellAContentFault) {
  platform::ids::TempDir t;
  const std::string clean = tessatest::MakeClassicPdf(2, "Whole", "Writer");
  // Object 4 declares FlateDecode over six bytes that do not inflate, while the page tree around
  // it is whole. That keeps the fault in the page's content, so the document itself still opens.
  const std::string damaged = tessatest::MakePdf(
      {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R>>",
       tessatest::StreamBody("/Filter/FlateDecode", "\x93\x1f\xa2\x07\xc4\x5e")},
      "/Root 1 0 R");
  const std::pair<std::string, bool> cases[] = {{clean, false}, {damaged, true}};
  for (const auto& [bytes, fault] : cases) {
    SCOPED_TRACE(fault);
    const std::string file = t / "doc.pdf";
    tessatest::WriteWholeFile(file, bytes);
    // Checks the test file against a second reader: qpdf ends with 2 when it found errors and with
    // 0 when it found none.
    EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--check", file}).code, fault ? 2 : 0);
    probe::Tdocprobe viaToolkit(probe::Build::InProcess);
    // The result is 0 for the damaged file too. A content fault is told through ContentFault and
    // does not count as a failed read.
    ASSERT_EQ(viaToolkit.openPDFt(file, "", 60), 0);
    automation::TableDispatch d(std::shared_ptr<probe::Tdocprobe>(&viaToolkit, [](probe::Tdocprobe*) {}));
    EXPECT_EQ(d.Get("ContentFault").AsString().empty(), !fault) << d.Get("ContentFault").AsString();
    auto inProcess = std::make_shared<automation::TableDispatch>(std::make_shared<probe::Tdocprobe>(probe::Build::InProcess));
    ASSERT_EQ(inProcess->Call("openPDF1", {Variant(file), Variant("")}).AsInt(), 0);
    // Compares the texts, not just whether there is one, so both reads have to name the same page
    // in the same words.
    EXPECT_EQ(inProcess->Get("ContentFault").AsString(), d.Get("ContentFault").AsString());
  }
}

// Both reads say why a document cannot be read: one encrypted for its
// recipients' certificates (qpdf: "unsupported encryption filter"), one
// without pages; a readable one has no such reason.
TEST(DocprobeToolkitRead, BothReadsTellWhyADocumentCannotBeRead) {
  platform::ids::TempDir t;
  const std::vector<std::string> pages = {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                          "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>"};
  // Objects are numbered by their place in the list, so the fourth entry becomes object 4, which
  // the trailer's /Encrypt 4 0 R refers to. An entry put in before it would break that reference.
  std::vector<std::string> sealed = pages;
  sealed.push_back("<</Filter/Adobe.PubSec/SubFilter/adbe.pkcs7.s5/V 4/CF<</DefaultCryptFilter<</CFM/AESV2"
                   "/Recipients[<3082>]>>>>/StmF/DefaultCryptFilter/StrF/DefaultCryptFilter>>");
  const struct {
    std::string bytes;
    int32_t code;
    const char* reason;  // part of the reason; empty for none
  } cases[] = {
      {tessatest::MakePdf(pages, "/Root 1 0 R"), 0, ""},
      {tessatest::MakePdf(sealed, "/Root 1 0 R/Encrypt 4 0 R/ID[<00112233445566778899AABBCCDDEEFF>"
                                  "<00112233445566778899AABBCCDDEEFF>]"),
       2, "public-key security handler Adobe.PubSec"},
      {tessatest::MakePdf({pages[0], "<</Type/Pages/Kids[2 0 R]/Count 1>>"}, "/Root 1 0 R"), 2, "no page"},
  };
  // The three files end with 0, 2 and 2. In the last one the page tree node lists itself as its
  // only kid, so the read has to notice the circle and report that there is no page, where
  // following the references blindly would never end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::string file = t / "doc.pdf";
    tessatest::WriteWholeFile(file, c.bytes);
    probe::Tdocprobe viaToolkit(probe::Build::InProcess);
    ASSERT_EQ(viaToolkit.openPDFt(file, "", 60), c.code);
    automation::TableDispatch d(std::shared_ptr<probe::Tdocprobe>(&viaToolkit, [](probe::Tdocprobe*) {}));
    const std::string reason = d.Get("OpenError").AsString();
    // An empty reason needs its own branch: searching any text for an empty string succeeds at
    // position 0, so the find below would accept every error text.
    if (*c.reason) {
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    } else {
      EXPECT_EQ(reason, "");
    }
    auto inProcess = std::make_shared<automation::TableDispatch>(std::make_shared<probe::Tdocprobe>(probe::Build::InProcess));
    ASSERT_EQ(inProcess->Call("openPDF1", {Variant(file), Variant("")}).AsInt(), c.code);
    EXPECT_EQ(inProcess->Get("OpenError").AsString(), reason);
  }
  // Shows that another reader refuses the certificate-encrypted file for the same cause, so the
  // expected code 2 does not rest on a file that is broken in some other way.
  const std::string sealedFile = t / "sealed.pdf";
  tessatest::WriteWholeFile(sealedFile, cases[1].bytes);
  const tessatest::RunResult qpdf = tessatest::Run({"/usr/bin/qpdf", "--check", sealedFile});
  EXPECT_NE(qpdf.output.find("unsupported encryption filter"), std::string::npos) << qpdf.output;
}

// The boxes pdfinfo shows per page: "MediaBox" and "CropBox" of pages 1..n.
std::vector<std::map<std::string, std::vector<double>>> PdfinfoBoxes(const tessatest::CorpusFile& f, int pages) {
  std::vector<std::string> argv{"/usr/bin/pdfinfo", "-box", "-f", "1", "-l", std::to_string(pages)};
  if (!f.password.empty()) argv.insert(argv.end(), {"-upw", f.password});
  // Where infoFrom is set, pdfinfo reads that file in place of the one under test. The file name
  // goes last, behind the options and the password.
  argv.push_back(f.infoFrom.empty() ? f.path : f.infoFrom);
  // One map per page, page 1 at index 0. A page for which no box line was read keeps an empty map,
  // and the caller's at() then throws.
  std::vector<std::map<std::string, std::vector<double>>> boxes(static_cast<size_t>(pages));
  std::istringstream lines(tessatest::Run(argv).output);
  for (std::string line; std::getline(lines, line);) {
    int page = 0;
    char name[16] = {};
    double l, b, r, t;
    // Six conversions are needed: page, name and four numbers. A line such as "Page 1 size: 612 x
    // 792 pts" stops at the "x" after three and is skipped. The width 15 leaves room for the
    // closing zero in name, and the page check keeps the index inside the vector.
    if (std::sscanf(line.c_str(), "Page %d %15[A-Za-z]: %lf %lf %lf %lf", &page, name, &l, &b, &r, &t) == 6 &&
        page >= 1 && page <= pages)
      boxes[size_t(page - 1)][name] = {l, b, r, t};
  }
  return boxes;
}

// pdfinfo's "PDF version" as the one number PDFversion gives.
int VersionNumber(const std::string& text) {
  int major = 0, minor = 0;
  // Text without two numbers around a dot gives -1, which no real version can equal.
  if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) != 2) return -1;
  // Below 2 only the minor number counts, so "1.7" gives 7; from 2 on both do, so "2.0" gives 20.
  // The two ranges cannot meet as long as the minor number of 1.x stays below 20.
  return major >= 2 ? major * 10 + minor : minor;
}

// Every property the object reports, through both reads, as pdfinfo sees
// the file: the corpus, a PDF 2.0 file and a file with a form.
TEST(DocprobeToolkitRead, EveryCorpusFileAsPdfinfoSeesIt) {
  const tessatest::PdfCorpus& corpus = tessatest::PdfCorpus::Get();
  ASSERT_TRUE(corpus.Error.empty()) << corpus.Error;
  platform::ids::TempDir t;
  std::vector<tessatest::CorpusFile> files = corpus.Files;
  // The form has no fields, yet its AcroForm entry alone must count. Its crop box also differs
  // from its media box on all four sides, so boxes or sides that were mixed up would show.
  tessatest::CorpusFile form;
  form.name = "form";
  form.path = t / "form.pdf";
  tessatest::WriteWholeFile(form.path,
                            tessatest::MakePdf({"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[]>>>>",
                                                "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                                "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 400]"
                                                "/CropBox[10 20 290 380]>>"},
                                               "/Root 1 0 R"));
  files.push_back(form);
  // Looked up in the corpus and not in files, because push_back on files may move its elements and
  // leave a pointer into it dangling.
  const tessatest::CorpusFile* gs = corpus.Find("gs");
  ASSERT_NE(gs, nullptr);
  tessatest::CorpusFile v20;
  v20.name = "pdf-2.0";
  v20.path = t / "v20.pdf";
  const auto made = tessatest::Run({"/usr/bin/qpdf", "--force-version=2.0", gs->path, v20.path});
  ASSERT_EQ(made.code, 0) << made.output;
  files.push_back(v20);
  for (const tessatest::CorpusFile& f : files) {
    SCOPED_TRACE(f.name);
    // A copy that is not const, because operator[] adds missing keys. A line pdfinfo did not print
    // therefore reads as empty: no Title matches an empty title, and no Pages becomes 0 and stops
    // at the check below.
    std::map<std::string, std::string> info = tessatest::PdfInfo(f);
    const int pages = std::atoi(info["Pages"].c_str());
    ASSERT_GT(pages, 0);
    const auto boxes = PdfinfoBoxes(f, pages);
    // One object takes both reads, the in-process one first. Its pages are therefore present when
    // the toolkit read begins, and the empty answer expected afterwards proves that they were
    // dropped.
    auto object = std::make_shared<probe::Tdocprobe>(probe::Build::InProcess);
    automation::TableDispatch d(object);
    for (bool toolkit : {false, true}) {
      SCOPED_TRACE(toolkit ? "openPDFt" : "openPDF1");
      if (toolkit)
        ASSERT_EQ(object->openPDFt(f.path, f.password, 60), 0);
      else
        ASSERT_EQ(d.Call("openPDF1", {Variant(f.path), Variant(f.password)}).AsInt(), 0);
      EXPECT_EQ(d.Get("PageCount").AsInt(), pages);
      EXPECT_EQ(d.Get("PDFversion").AsInt(), VersionNumber(info["PDF version"])) << info["PDF version"];
      // Compared with "no" because pdfinfo adds details after "yes" for an encrypted file, so a
      // test for equality with "yes" would fail.
      EXPECT_EQ(d.Get("isEncrypted").AsBool(), info["Encrypted"] != "no") << info["Encrypted"];
      EXPECT_EQ(d.Get("DocumentTitle").AsString(), info["Title"]);
      EXPECT_EQ(d.Get("DocumentAuthor").AsString(), info["Author"]);
      EXPECT_EQ(d.Get("isLinearized").AsBool(), info["Optimized"] == "yes");
      EXPECT_EQ(d.Get("hasAcroForms").AsBool(), info["Form"] != "none") << info["Form"];
      if (toolkit) {
        // No report carries the pages: unknown rather than an earlier read's.
        EXPECT_TRUE(d.Get("Pages", {Variant(1)}).IsEmpty());
        continue;
      }
      for (int p = 1; p <= pages; ++p)
        for (const char* box : {"MediaBox", "CropBox"}) {
          const std::vector<double>& want = boxes[size_t(p - 1)].at(box);
          auto got = d.Get("Pages", {Variant(p)}).AsDispatch()->Get(box).AsDispatch();
          // The order left, bottom, right, top is the one in which pdfinfo prints a box. For the
          // form's crop box that is 10, 20, 290, 380.
          const double have[] = {Number(got->Get("Left")), Number(got->Get("Bottom")), Number(got->Get("Right")),
                                 Number(got->Get("Top"))};
          // pdfinfo prints two decimals, so exact equality would fail on sizes with more; 0.01
          // covers that rounding.
          for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(have[k], want[k], 0.01) << "page " << p << " " << box << " " << k;
        }
    }
  }
}

TEST(DocprobeToolkitRead, MissingInputOrToolkitAndAWrongPassword) {
  platform::ids::TempDir t;
  const std::string source = t / "source.pdf";
  tessatest::WriteWholeFile(source, tessatest::MakeClassicPdf(1, "x", "y"));
  probe::Tdocprobe d(probe::Build::InProcess);
  EXPECT_EQ(d.openPDFt(t / "missing.pdf", "", 30), probe::kReadMissingFile);
  for (const tessatest::CorpusFile& f : tessatest::DeriveWithQpdf(source, t.path()))
    if (f.name == "aes-128") {
      // Two codes are accepted for a wrong password. What matters is that the read does not end
      // with 0.
      const int32_t r = d.openPDFt(f.path, "wrong", 30);
      EXPECT_TRUE(r == 22 || r == 2) << r;
    }
  // This folder has no modules/vrimg, so the process cannot be started and the start failure must
  // come back as the result. The check that follows is an EXPECT so that the installation is set
  // back even when it fails.
  ServerEnvironment::SetInstallation(t.path());
  EXPECT_EQ(d.openPDFt(source, "", 30), platform::process::kResultStartFailed);
  ServerEnvironment::SetInstallation(gWorld->root);
}

TEST(DocprobeToolkitRead, AHungToolkitEndsAtTheLimit) {
  platform::ids::TempDir t;
  ASSERT_TRUE(fs::ForceDirectories(t / "modules/"));
  tessatest::WriteWholeFile(t / "modules/vrimg", "#!/bin/sh\nprintf '#$@TITLE@START$#partial#$@TITLE@END$#' > \"$3\"\n"
                                                 "sleep 30\n");
  ::chmod((t / "modules/vrimg").c_str(), 0755);
  const std::string source = t / "source.pdf";
  tessatest::WriteWholeFile(source, tessatest::MakeClassicPdf(1, "x", "y"));
  ServerEnvironment::SetInstallation(t.path());
  probe::Tdocprobe d(probe::Build::LocalServer);
  EXPECT_EQ(d.openPDFt(source, "", 2), probe::kReadTimedOut);
  // Set back before the checks. The object needs the installation only while reading, and view
  // below just looks at the fields it already took over.
  ServerEnvironment::SetInstallation(gWorld->root);
  EXPECT_TRUE(platform::process::LiveChildren().empty());
  automation::TableDispatch view(std::shared_ptr<probe::Tdocprobe>(&d, [](probe::Tdocprobe*) {}));
  EXPECT_EQ(view.Get("DocumentTitle").AsString(), "partial") << "a partial report is still taken over";
}

TEST(DocprobeToolkitRead, ThePasswordTravelsOnlyInTheEnvironment) {
  platform::ids::TempDir t;
  ASSERT_TRUE(fs::ForceDirectories(t / "modules/"));
  // The stand-in records its arguments and the password variable, then
  // reports nothing.
  tessatest::WriteWholeFile(t / "modules/vrimg", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (t / "args") +
                                                 "\"\nprintf '%s|%s' \"${VRIMG_OPENPWD-unset}\" > \"" + (t / "env") +
                                                 "\"\nexit 0\n");
  ::chmod((t / "modules/vrimg").c_str(), 0755);
  const std::string source = t / "source.pdf";
  tessatest::WriteWholeFile(source, tessatest::MakeClassicPdf(1, "x", "y"));
  ServerEnvironment::SetInstallation(t.path());
  struct Case {
    probe::Build build;
    const char* password;
    const char* seen;
  };
  // The script prints the variable followed by "|", and its "-unset" default applies only when the
  // variable does not exist. That separates the two blank cases: the local server passes an empty
  // password as an empty variable, while the in-process build passes no variable for one of spaces
  // only.
  for (const Case& c : {Case{probe::Build::LocalServer, "s3cret pw", "s3cret pw|"},
                        Case{probe::Build::LocalServer, "", "|"}, Case{probe::Build::InProcess, "s3cret pw", "s3cret pw|"},
                        Case{probe::Build::InProcess, "   ", "unset|"}}) {
    probe::Tdocprobe d(c.build);
    EXPECT_EQ(d.openPDFt(source, c.password, 30), 0);
    const std::string args = tessatest::ReadWholeFile(t / "args");
    EXPECT_EQ(args.find("s3cret"), std::string::npos) << args;
    // Position 0 ties down the start of the command line: the command f21 first, then the input
    // file. The password must not appear anywhere in the arguments.
    EXPECT_EQ(args.find("f21\n" + source + "\n"), 0u) << args;
    EXPECT_EQ(tessatest::ReadWholeFile(t / "env") + "|", std::string(c.seen) + "|") << c.password;
  }
  ServerEnvironment::SetInstallation(gWorld->root);
}

// ---- the in-process library ---------------------------------------------------------------

// The library registered by autocall in a hive of its own.
class DocprobeLibrary : public ::testing::Test {
protected:
  // registry_ has already switched to a hive of this test's own, which starts empty. The
  // installation path must therefore be written again, although the global environment wrote it to
  // the shared hive.
  void SetUp() override {
    ASSERT_TRUE(fs::ForceDirectories(dir_ / "registry"));
    ServerEnvironment::SetInstallation(gWorld->root);
    char resolved[PATH_MAX];
    // The registered path is compared as text, so links and relative parts are resolved first.
    // realpath needs a buffer of PATH_MAX bytes.
    ASSERT_NE(::realpath(TESSA_DOCPROBELIB, resolved), nullptr);
    library_ = resolved;
  }
  // A missing key and a missing value both read as empty, so the checks for "" below mean that the
  // entry is gone.
  static std::string Value(const std::string& progID, const char* name) {
    platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
    return hklm.ReadString("SOFTWARE\\Classes\\" + progID, name).value_or("");
  }
  static tessatest::RunResult Autocall(std::vector<std::string> args) {
    args.insert(args.begin(), TESSA_AUTOCALL_PROGRAM);
    return tessatest::Run(args);
  }
  platform::ids::TempDir dir_{"probelib"};
  tessatest::ScopedEnv registry_{"TESSALINE_REGISTRY", dir_ / "registry"};
  std::string library_;
};

// Follows one hive through library, server and library removal; each check depends on the
// registrations before it. Four class names are shared by both builds and belong to whichever
// registered last, while the two main classes have names of their own and can stand side by side.
TEST_F(DocprobeLibrary, RegistrationGoesToTheBuildRegisteredLast) {
  const auto reg = Autocall({"--regserver", TESSA_DOCPROBELIB});
  ASSERT_TRUE(reg.exited && reg.code == 0) << reg.output;
  for (const char* progID : {"Varnel.docprobelib", "Varnel.Font", "Varnel.Page", "Varnel.MediaBox", "Varnel.CropBox"}) {
    EXPECT_EQ(Value(progID, "InprocServer"), library_) << progID;
    EXPECT_EQ(Value(progID, "ThreadingModel"), "Apartment") << progID;
    // A class identifier has 32 hex digits, 4 hyphens and 2 braces, 38 characters in all.
    EXPECT_EQ(Value(progID, "CLSID").size(), 38u) << progID;
  }
  EXPECT_NE(Value("Varnel.docprobelib", "CLSID"), Value("Varnel.Font", "CLSID"));
  // The local server registered after it takes the four shared classes.
  const auto server = tessatest::Run({TESSA_DOCPROBE_PROGRAM, "/regserver"});
  ASSERT_TRUE(server.exited && server.code == 0) << server.output;
  EXPECT_EQ(Value("Varnel.Font", "InprocServer"), "");
  EXPECT_EQ(Value("Varnel.Font", "BusName"), "Varnel.docprobe");
  EXPECT_EQ(Value("Varnel.docprobelib", "InprocServer"), library_);
  // Unregistering the library removes only what still names it.
  const auto unreg = Autocall({"--unregserver", TESSA_DOCPROBELIB});
  // The library still lists the four shared classes when it unregisters, but they now name the
  // server. Removing them by name alone would cut off the server, which the BusName check below
  // guards against.
  ASSERT_TRUE(unreg.exited && unreg.code == 0) << unreg.output;
  EXPECT_EQ(Value("Varnel.docprobelib", "InprocServer"), "");
  EXPECT_EQ(Value("Varnel.Font", "BusName"), "Varnel.docprobe");
  EXPECT_THROW(automation::CreateOleObject("Varnel.docprobelib"), automation::AutomationError);
  const auto missing = Autocall({"--regserver", dir_ / "no-such.so"});
  EXPECT_EQ(missing.code, 1) << missing.output;
}

TEST_F(DocprobeLibrary, GivesTheAnswersOfTheInProcessClasses) {
  std::string error;
  // The false asks for registration, not removal. The call loads the library into the test's own
  // process, unlike the autocall run in the test above.
  ASSERT_TRUE(automation::CallLibraryRegistration(TESSA_DOCPROBELIB, false, &error)) << error;
  platform::ids::TempDir t;
  const std::string file = t / "f.pdf";
  tessatest::WriteWholeFile(file, tessatest::MakeClassicPdf(5, "In process", "Me"));
  const auto r = Autocall({"Varnel.docprobelib", "openPDF", file, ";", "PageCount", ";", "DocumentTitle", ";",
                           "version"});
  EXPECT_TRUE(r.exited && r.code == 0) << r.output;
  EXPECT_EQ(r.output, "0\n5\nIn process\n3.4\n");

  auto lib = automation::CreateOleObject("Varnel.docprobelib");
  auto local = std::make_shared<automation::TableDispatch>(std::make_shared<probe::Tdocprobe>(probe::Build::InProcess));
  // The capitals are deliberate: member names are matched without regard to case.
  ASSERT_EQ(lib->Call("OPENPDFT", {Variant(file), Variant(""), Variant(60)}).AsInt(), 0);
  EXPECT_EQ(lib->Get("PageCount").AsInt(), 5);
  EXPECT_EQ(lib->Get("DocumentTitle").AsString(), "In process");
  ASSERT_EQ(lib->Call("openPDF", {Variant(file)}).AsInt(), 0);
  ASSERT_EQ(local->Call("openPDF", {Variant(file)}).AsInt(), 0);
  auto page = lib->Get("Pages", {Variant(4)}).AsDispatch();
  for (const char* side : {"Left", "Bottom", "Right", "Top"})
    EXPECT_EQ(Number(page->Get("MediaBox").AsDispatch()->Get(side)),
              Number(local->Get("Pages", {Variant(4)}).AsDispatch()->Get("MediaBox").AsDispatch()->Get(side)));
  page->Get("MediaBox").AsDispatch()->Put("Left", Variant(7.0));
  EXPECT_EQ(Number(page->Get("MediaBox").AsDispatch()->Get("Left")), 7.0);
  // The library's failures arrive as this process's automation errors.
  try {
    lib->Call("noSuchMember");
    ADD_FAILURE() << "no error";
  } catch (const automation::AutomationError& e) {
    EXPECT_NE(std::string(e.what()).find("noSuchMember"), std::string::npos) << e.what();
  }
  // Objects share nothing: eight threads, each with its own object.
  std::vector<std::thread> threads;
  // Elements are int because each thread writes its own one without a lock. A vector<bool> packs
  // neighbours into shared words, and those writes would race.
  std::vector<int> good(8, 0);
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] {
      // Created inside the thread, so that making the object, reading and releasing it all run at
      // the same time as in the other seven.
      auto d = automation::CreateOleObject("Varnel.docprobelib");
      good[size_t(k)] = d->Call("openPDF", {Variant(file)}).AsInt() == 0 && d->Get("PageCount").AsInt() == 5 &&
                        d->Get("DocumentTitle").AsString() == "In process";
    });
  // All results are written and all eight objects released once the threads have joined; the
  // comparison and the unload check below depend on both.
  for (auto& th : threads) th.join();
  EXPECT_EQ(good, std::vector<int>(8, 1));
  // The library may go only when no object of its factories lives.
  void* handle = ::dlopen(library_.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so null here would
  // mean a second copy or none was in use. The handle adds a reference, which dlclose gives back
  // at the end.
  ASSERT_NE(handle, nullptr);
  auto canUnloadNow = reinterpret_cast<automation::CanUnloadNowEntry>(::dlsym(handle, "DllCanUnloadNow"));
  ASSERT_NE(canUnloadNow, nullptr);
  EXPECT_FALSE(canUnloadNow());
  // The threads' objects are gone, so lib is the last one made by a factory. Releasing it runs the
  // factory's deleter, the count falls from 1 to 0 and the answer changes.
  lib.reset();
  EXPECT_TRUE(canUnloadNow());
  ::dlclose(handle);
}

}  // namespace
