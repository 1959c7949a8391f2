// The web-page parser on the real browser against a web site on loopback
// started by the test, judged by pdftotext, pdfinfo and pdfimages.
#include "converter/config/FolderConfig.h"
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/ParserThread.h"
#include "converter/office/WebPageThread.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tests/support/PdfCorpus.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

namespace browser = platform::browser;
namespace process = platform::process;
using namespace std::chrono_literals;

struct Outcome {
  int32_t result = 0;
  int attempts = 0;
  double seconds = 0;
  std::string pdf;  // the PDF handed to the pipeline, empty when none
};

// The cases share one browser and the two sites (the suite is one test of
// its whole): each render has a fresh context of its own.
class WebPageLoopback : public ::testing::Test {
protected:
  struct Site {
    process::Child child;
    int port = 0;
    std::string log;
  };

  static void StartSite(Site& site, const std::string& name) {
    site.log = (*dir_) / (name + ".log");
    process::StartOptions o;
    o.resultChannel = false;
    o.outputFile = (*dir_) / (name + ".out");
    site.child = process::Start({"/usr/bin/python3", TESSA_WEB_SERVER, site.log}, o);
    ASSERT_TRUE(site.child.Started());
    tessatest::WaitUntil([&] {
      auto out = tessatest::TryReadWholeFile(o.outputFile);
      if (out && out->find('\n') != std::string::npos) site.port = std::stoi(*out);
      return site.port > 0;
    }, 10s);
    ASSERT_GT(site.port, 0) << "the test's web server did not start";
  }

  static void SetUpTestSuite() {
    dir_ = new tessatest::TempFolder("webloop");
    sites_ = new Site[2];
    StartSite(sites_[0], "site");
    StartSite(sites_[1], "other");
    browser_ = new browser::Browser({.workRoot = dir_->path()});
  }
  static void TearDownTestSuite() {
    delete browser_;
    for (int i = 0; i < 2; ++i) {
      sites_[i].child.KillGroup();
      sites_[i].child.Wait();
    }
    delete[] sites_;
    delete dir_;
  }

  // The test's sites live on loopback, which pages reach only when allowed.
  static config::ProgramSettingsRec LoopbackAllowed() {
    config::ProgramSettingsRec settings;
    settings.WebPageAllowLocalAddresses = true;
    return settings;
  }

  void SetUp() override {
    config::PublishSettings(LoopbackAllowed());
    std::filesystem::create_directories((*dir_) / "in");
    std::filesystem::create_directories((*dir_) / "out");
    kernel::KernelHooks hooks;
    hooks.ProduceJobOutput = [](kernel::RenderInput, const std::string& file, config::JobOptions job, bool) {
      const std::string out = (*dir_) / ("out/" + platform::fs::ExtractFileName(job.InputFile) + ".pdf");
      return platform::fs::CopyFile(file, out) ? 0 : -2;
    };
    kernel::InstallHooks(hooks);
  }
  void TearDown() override {
    kernel::SetClock({});
    kernel::InstallHooks({});
    config::PublishSettings(config::ProgramSettingsRec{});
  }

  static std::string Url(const std::string& path, int site = 0) {
    return "http://127.0.0.1:" + std::to_string(sites_[site].port) + path;
  }

  class Exposed : public office::TIEThread {
  public:
    using office::TIEThread::Execute;
    using office::TIEThread::TIEThread;
  };

  // A job for the document `name` in the input folder (written from content
  // first when given); .url documents get the address as their content.
  static Outcome Convert(const std::string& name, const std::string& content, int timeout = 60,
                         std::function<void(config::JobOptions&)> adjust = {},
                         std::function<void(Exposed&)> during = {}) {
    const std::string input = (*dir_) / ("in/" + name);
    const std::string work = (*dir_) / ("work-" + name + "/");
    std::filesystem::create_directories(work);
    const bool shortcut = name.size() > 4 && name.substr(name.size() - 4) == ".url";
    tessatest::WriteWholeFile(input, shortcut ? "[InternetShortcut]\r\nURL=" + content + "\r\n" : content);
    EXPECT_TRUE(platform::fs::CopyFile(input, work + name));
    const std::string pdf = (*dir_) / ("out/" + name + ".pdf");
    std::filesystem::remove(pdf);
    config::JobOptions job;
    job.InputFolder = (*dir_) / "in";
    job.InputFile = input;
    job.DocumentFile = work + name;
    job.WorkFolder = work;
    job.JobType = "PDF";
    job.ParserID = config::ParserId("HTML");
    job.ParserInfo.ParserTimeout = timeout;
    auto& o = job.ParserInfo.ExplorerConfig;
    o.LeftMargin = o.RightMargin = o.TopMargin = o.BottomMargin = 0.5f;
    if (adjust) adjust(job);
    // A thread that no dispatcher started counts its time from the clock's
    // epoch: the kernel's clock starts there with this job.
    kernel::SetClock([t0 = std::chrono::system_clock::now()] {
      return kernel::Moment{} + (std::chrono::system_clock::now() - t0);
    });
    auto thread = std::make_shared<Exposed>(job, *browser_);
    const auto started = std::chrono::steady_clock::now();
    std::thread side;
    if (during) side = std::thread([&] { during(*thread); });
    thread->Execute();
    if (side.joinable()) side.join();
    Outcome out;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    out.result = thread->ResultCode;
    out.attempts = thread->Attempts();
    if (tessatest::TryReadWholeFile(pdf)) out.pdf = pdf;
    platform::fs::DeleteTree(platform::fs::ExcludeTrailingSlash(work));
    return out;
  }

  static std::string Text(const std::string& pdf) {
    auto r = tessatest::Run({"/usr/bin/pdftotext", "-layout", pdf, "-"});
    EXPECT_EQ(r.code, 0) << r.output;
    return r.output;
  }
  static int Images(const std::string& pdf) {
    auto r = tessatest::Run({"/usr/bin/pdfimages", "-list", pdf});
    EXPECT_EQ(r.code, 0) << r.output;
    return static_cast<int>(std::count(r.output.begin(), r.output.end(), '\n')) - 2;
  }
  // Whether the PDF holds a picture of that size (a picture that failed
  // to load shows as the browser's small broken-image sign instead).
  static bool HasImage(const std::string& pdf, int width, int height) {
    auto r = tessatest::Run({"/usr/bin/pdfimages", "-list", pdf});
    EXPECT_EQ(r.code, 0) << r.output;
    // Rows: page, num, type, width, height, ...
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream row(line);
      std::string page, num, type;
      int w = 0, h = 0;
      if (row >> page >> num >> type >> w >> h && std::isdigit(static_cast<unsigned char>(page[0])) && w == width &&
          h == height)
        return true;
    }
    return false;
  }
  static std::pair<double, double> PageSize(const std::string& pdf) { return tessatest::PdfPageSize(pdf); }
  // A script that opens a WebSocket to the first site, seen in its log.
  static std::string SocketScript() {
    return "<script>new WebSocket('ws://127.0.0.1:" + std::to_string(sites_[0].port) + "/ws-probe');</script>";
  }
  static std::string SiteLog(int site) { return tessatest::TryReadWholeFile(sites_[site].log).value_or(""); }

  static tessatest::TempFolder* dir_;
  static Site* sites_;
  static browser::Browser* browser_;
};
tessatest::TempFolder* WebPageLoopback::dir_ = nullptr;
WebPageLoopback::Site* WebPageLoopback::sites_ = nullptr;
browser::Browser* WebPageLoopback::browser_ = nullptr;

TEST_F(WebPageLoopback, PagePrintsWithThePageSetupHeaderFooterAndInsertions) {
  for (bool background : {true, false}) {
    SCOPED_TRACE(background ? "background" : "no background");
    const std::string name = background ? "with-bg.url" : "without-bg.url";
    Outcome r = Convert(name, Url("/page.html"), 60, [&](config::JobOptions& job) {
      auto& o = job.ParserInfo.ExplorerConfig;
      o.PaperSize = 9;  // A4
      o.Orientation = 2;
      o.ConvertBackground = background;
      o.Header = "&w&bPage &p of &P";
      o.Footer = "Tom && Jerry";
      o.HTMLHeader = "<p>Inserted top</p>";
      o.HTMLFooter = "<p>Inserted bottom</p>";
      // As a folder file gives the entry back.
      config::JobOptions folder;
      folder.InputFolder = (*dir_) / "in/";
      job.ParserInfo.ParserID = config::ParserId("HTML");
      folder.aparsers = {job.ParserInfo};
      const std::string file = (*dir_) / "folder.cfg";
      config::WriteFolderConfig(file, folder);
      config::JobOptions read;
      config::ReadFolderConfig(file, read);
      ASSERT_EQ(read.aparsers.size(), 1u);
      const int32_t timeout = job.ParserInfo.ParserTimeout;
      job.ParserInfo = read.aparsers[0];
      job.ParserInfo.ParserTimeout = timeout;
    });
    ASSERT_EQ(r.result, 0);
    ASSERT_FALSE(r.pdf.empty());
    const std::string text = Text(r.pdf);
    for (const char* word : {"Harbour ledger words", "Ledger title", "Page 1 of ", "Tom & Jerry", "Inserted top",
                             "Inserted bottom"})
      EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
    EXPECT_EQ(Images(r.pdf) > 0, background);
    auto [w, h] = PageSize(r.pdf);
    EXPECT_NEAR(w, 841.89, 1.0);
    EXPECT_NEAR(h, 595.28, 1.0);
  }
}

TEST_F(WebPageLoopback, DisabledScriptsNeverRunAndTheInsertionsStillWork) {
  for (bool disable : {true, false}) {
    SCOPED_TRACE(disable ? "scripts off" : "scripts on");
    Outcome r = Convert(disable ? "off.url" : "on.url", Url("/script.html"), 60, [&](config::JobOptions& job) {
      job.ParserInfo.ExplorerConfig.DisableScripts = disable;
      // Script in the inserted text is never run either way.
      job.ParserInfo.ExplorerConfig.HTMLHeader = "<p>Inserted anyway</p><img src=x onerror=\"document.title='hit'\">"
                                                 "<script>document.write('Injected script')</script>";
    });
    ASSERT_EQ(r.result, 0);
    ASSERT_FALSE(r.pdf.empty());
    const std::string text = Text(r.pdf);
    EXPECT_NE(text.find("Static words"), std::string::npos);
    EXPECT_NE(text.find("Inserted anyway"), std::string::npos) << text;
    EXPECT_EQ(text.find("Injected script"), std::string::npos) << text;
    EXPECT_EQ(text.find("Script ran") != std::string::npos, !disable) << text;
  }
}

TEST_F(WebPageLoopback, CredentialsGoToTheirOriginOnlyAndNeverToTheLog) {
  config::ProgramSettingsRec settings = LoopbackAllowed();
  settings.Debug = true;
  config::PublishSettings(settings);
  platform::log::Capture log;
  const std::string secret = "/secret.html?other=" + std::to_string(sites_[1].port);
  // With the credentials and, at the same time, a job without them: that one
  // is refused (nothing of the other's login is shared).
  Outcome without;
  Outcome with = Convert("vault.url", "http://ann:s3cret@127.0.0.1:" + std::to_string(sites_[0].port) + secret, 60,
                         {}, [&](Exposed&) { without = Convert("nologin.url", Url(secret)); });
  EXPECT_EQ(with.result, 0);
  ASSERT_FALSE(with.pdf.empty());
  EXPECT_NE(Text(with.pdf).find("Vault contents"), std::string::npos);
  EXPECT_NE(without.result, 0);
  EXPECT_NE(without.result, 259);
  EXPECT_TRUE(without.pdf.empty());
  EXPECT_NE(SiteLog(0).find("/secret.html Basic "), std::string::npos) << SiteLog(0);
  // The second origin challenged too, and never got them.
  EXPECT_NE(SiteLog(1).find("/challenge.png"), std::string::npos) << SiteLog(1);
  EXPECT_EQ(SiteLog(1).find("Basic"), std::string::npos) << SiteLog(1);
  bool urlLogged = false;
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.text;
    urlLogged |= line.text.rfind("URL: ", 0) == 0;
  }
  EXPECT_TRUE(urlLogged);

  // A wrong password fails and is tried once per attempt, never in a loop.
  std::filesystem::remove(sites_[0].log);
  Outcome wrong = Convert("wrong.url", "http://ann:nope@127.0.0.1:" + std::to_string(sites_[0].port) + "/secret.html");
  EXPECT_NE(wrong.result, 0);
  const std::string seen = SiteLog(0);
  size_t tries = 0;
  for (size_t at = seen.find("Basic"); at != std::string::npos; at = seen.find("Basic", at + 1)) ++tries;
  EXPECT_GE(tries, 1u);
  EXPECT_LE(tries, static_cast<size_t>(wrong.attempts));
}

TEST_F(WebPageLoopback, PagesThatLoadBadlyFailAndOddOnesConvert) {
  struct Case {
    const char* name;
    std::string path;
    const char* word;  // null: the job fails
  };
  const Case cases[] = {
      {"loop.url", "/loop", nullptr},
      {"missing.url", "/missing", nullptr},
      {"broken.url", "/broken", nullptr},
      {"download.url", "/download", nullptr},
      {"dialogs.url", "/dialogs.html", "Dialogs done"},
      {"popup.url", "/popup.html", "Popup page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = Convert(c.name, Url(c.path));
    if (!c.word) {
      EXPECT_NE(r.result, 0);
      EXPECT_NE(r.result, 259);
      EXPECT_TRUE(r.pdf.empty());
      continue;
    }
    EXPECT_EQ(r.result, 0);
    ASSERT_FALSE(r.pdf.empty());
    EXPECT_NE(Text(r.pdf).find(c.word), std::string::npos);
  }
  // Offline, a web address loads nothing.
  Outcome offline = Convert("offline.url", Url("/page.html"), 60,
                            [](config::JobOptions& job) { job.ParserInfo.ExplorerConfig.WorkOffline = true; });
  EXPECT_NE(offline.result, 0);
  EXPECT_TRUE(offline.pdf.empty());
}

TEST_F(WebPageLoopback, PagesThatNeverFinishEndWith259InTimeAndTheNextJobIsFine) {
  struct Case {
    const char* name;
    std::string path;
    int timeout;
  };
  // The load call ends 10 s before the job's time, the load event 5 s.
  const Case cases[] = {
      {"slow.url", "/slow.html", 12},
      {"silent.url", "/silent", 13},
      {"endless.url", "/endless.html", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::log::Capture log;
    Outcome r = Convert(c.name, Url(c.path), c.timeout);
    EXPECT_EQ(r.result, 259);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_GE(r.seconds, c.timeout - 10 - 0.5);
    EXPECT_LT(r.seconds, c.timeout - 5 + 8 * tessatest::TimeScale());
    EXPECT_TRUE(log.Contains("IE Timeout: "));
  }
  Outcome fine = Convert("after.url", Url("/page.html"));
  EXPECT_EQ(fine.result, 0);
}

TEST_F(WebPageLoopback, OversizedPagesFailInTime) {
  config::ProgramSettingsRec settings = LoopbackAllowed();
  settings.WebPageMaxMegabytes = 8;
  settings.WebPageMaxPages = 3;
  config::PublishSettings(settings);
  Outcome pages = Convert("long.url", Url("/long.html"));
  EXPECT_NE(pages.result, 0);
  EXPECT_TRUE(pages.pdf.empty());
  settings.WebPageMaxPages = 30;
  config::PublishSettings(settings);
  pages = Convert("long-allowed.url", Url("/long.html"));
  EXPECT_EQ(pages.result, 0);
  ASSERT_FALSE(pages.pdf.empty());
  // Within the higher limit it prints whole: more pages than the lower one.
  const int count = std::stoi(tessatest::PdfInfo(pages.pdf)["Pages"]);
  EXPECT_GT(count, 3);
  EXPECT_LE(count, 30);

  Outcome r = Convert("big.url", Url("/big.html"), 120);
  EXPECT_NE(r.result, 0);
  EXPECT_TRUE(r.pdf.empty());
  // The size ended it, before the job's own 120 s.
  EXPECT_LT(r.seconds, std::min(60 * tessatest::TimeScale(), 120.0));
  EXPECT_EQ(Convert("after-big.url", Url("/page.html")).result, 0);
}

TEST_F(WebPageLoopback, ABrowserKilledMidJobIsReplacedByTheNextAttempt) {
  Outcome r = Convert("killed.url", Url("/page.html"), 60, {}, [](Exposed& t) {
    // Once the page has loaded, the browser dies under the job.
    tessatest::WaitUntil([&] { return t.ResultCode <= office::kStepNavigated; }, 60s, 5ms);
    browser_->Kill();
  });
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.attempts, 2);
  ASSERT_FALSE(r.pdf.empty());
  EXPECT_NE(Text(r.pdf).find("Harbour ledger words"), std::string::npos);
}

TEST_F(WebPageLoopback, LocalPagesStayInsideTheirFolders) {
  std::filesystem::create_directories((*dir_) / "in/sub");
  tessatest::WriteWholeFile((*dir_) / "in/sub/local.html", "<html><body>Local neighbour</body></html>");
  const std::string framing =
      "<html><body><p>Framing page</p><iframe src='file:///etc/passwd'></iframe>"
      "<iframe src='/etc/passwd'></iframe><iframe src='../../../../../../../etc/passwd'></iframe>"
      "<iframe src='http://tessaline.invalid/in/../../etc/passwd'></iframe></body></html>";
  Outcome page = Convert("framing.html", framing);
  EXPECT_EQ(page.result, 0);
  ASSERT_FALSE(page.pdf.empty());
  std::string text = Text(page.pdf);
  EXPECT_NE(text.find("Framing page"), std::string::npos);
  EXPECT_EQ(text.find("root:"), std::string::npos) << text;

  for (const char* url : {"/etc/passwd", "file:///etc/passwd"}) {
    SCOPED_TRACE(url);
    Outcome r = Convert("passwd.url", url);
    EXPECT_EQ(r.result, -1);
    EXPECT_TRUE(r.pdf.empty());
  }
  Outcome neighbour = Convert("neighbour.url", (*dir_) / "in/sub/local.html");
  EXPECT_EQ(neighbour.result, 0);
  ASSERT_FALSE(neighbour.pdf.empty());
  EXPECT_NE(Text(neighbour.pdf).find("Local neighbour"), std::string::npos);
}

TEST_F(WebPageLoopback, AWebArchivePrintsFromItsOwnPartsOnly) {
  auto png = tessatest::Run({"/usr/bin/convert", "-size", "30x20", "xc:green", "png:-"});
  ASSERT_EQ(png.code, 0);
  std::string base64 = platform::text::Base64Encode(png.output);
  const std::string archive =
      "From: <Saved by the browser>\r\nSubject: Archived\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/related; type=\"text/html\"; boundary=\"B\"\r\n\r\n"
      "--B\r\nContent-Type: text/html\r\nContent-Location: http://archive.test/dir/page.html\r\n\r\n"
      "<html><head><link rel=stylesheet href='style.css'></head><body><p class=w>Archived words</p>"
      "<img src='pic.png'><iframe src='" + Url("/page.html") + "'></iframe></body></html>\r\n"
      "--B\r\nContent-Type: text/css\r\nContent-Location: http://archive.test/dir/style.css\r\n\r\n"
      ".w{font-size:20px}\r\n"
      "--B\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Location: http://archive.test/dir/pic.png\r\n\r\n" + base64 + "\r\n--B--\r\n";
  std::filesystem::remove(sites_[0].log);
  Outcome r = Convert("saved.mht", archive);
  EXPECT_EQ(r.result, 0);
  ASSERT_FALSE(r.pdf.empty());
  const std::string text = Text(r.pdf);
  EXPECT_NE(text.find("Archived words"), std::string::npos) << text;
  // The frame's live page was never fetched.
  EXPECT_EQ(text.find("Harbour ledger"), std::string::npos) << text;
  EXPECT_EQ(SiteLog(0).find("/page.html"), std::string::npos) << SiteLog(0);
  EXPECT_EQ(Images(r.pdf), 1);

  Outcome damaged = Convert("damaged.mht", "Content-Type: text/plain\r\n\r\nplain");
  EXPECT_EQ(damaged.result, -1);
  EXPECT_EQ(damaged.attempts, 1);
}

// Parts named only by their Content-ID, as mail programs save them: a frame
// page and a picture, reached through "cid:" in either letter case and in
// escaped form.
TEST_F(WebPageLoopback, AWebArchiveServesThePartsItsPageNamesByContentId) {
  auto png = tessatest::Run({"/usr/bin/convert", "-size", "30x20", "xc:red", "png:-"});
  ASSERT_EQ(png.code, 0);
  const std::string archive =
      "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"B\"\r\n\r\n"
      "--B\r\nContent-Type: text/html\r\nContent-ID: <main@archive>\r\n\r\n"
      "<html><body><p>Outer words</p><img src=\"CID:pic%40archive\">"
      "<iframe src='cid:frame@archive' width=400 height=200></iframe></body></html>\r\n"
      "--B\r\nContent-Type: text/html\r\nContent-ID: <frame@archive>\r\n\r\n"
      "<html><body><p>Framed words</p></body></html>\r\n"
      "--B\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <pic@archive>\r\n\r\n" +
      platform::text::Base64Encode(png.output) + "\r\n--B--\r\n";
  Outcome r = Convert("mail.mhtml", archive);
  EXPECT_EQ(r.result, 0);
  ASSERT_FALSE(r.pdf.empty());
  const std::string text = Text(r.pdf);
  EXPECT_NE(text.find("Outer words"), std::string::npos) << text;
  EXPECT_NE(text.find("Framed words"), std::string::npos) << text;
  EXPECT_EQ(Images(r.pdf), 1);
}

TEST_F(WebPageLoopback, PicturesBesideThePageShowAndTheirFolderGoes) {
  const std::string imgs = (*dir_) / "in/pics.html.imgs";
  std::filesystem::create_directories(imgs);
  auto r = tessatest::Run({"/usr/bin/convert", "-size", "40x30", "xc:blue", imgs + "/pic.png"});
  ASSERT_EQ(r.code, 0) << r.output;
  Outcome page = Convert("pics.html", "<html><body><p>Picture page</p><img src='pic.png'></body></html>");
  EXPECT_EQ(page.result, 0);
  ASSERT_FALSE(page.pdf.empty());
  EXPECT_EQ(Images(page.pdf), 1);
  EXPECT_FALSE(std::filesystem::exists(imgs));
}

// Neither a page beside them nor a remote page reaches another job's
// ticket or document, or any file of the work folder but its own.
TEST_F(WebPageLoopback, PagesGetTheirOwnDocumentAndPicturesOnly) {
  tessatest::WriteWholeFile((*dir_) / "in/other.html", "<html><body>Other job words</body></html>");
  tessatest::WriteWholeFile((*dir_) / "in/other.html.$$$", "[JO]\r\nTicketSecret=Ticket words\r\n");
  tessatest::WriteWholeFile((*dir_) / "in/own.html.$$$", "[JO]\r\nTicketSecret=Own ticket words\r\n");
  const std::string imgs = (*dir_) / "in/own.html.imgs";
  std::filesystem::create_directories(imgs);
  tessatest::WriteWholeFile(imgs + "/note.html", "<html><body>Picture folder words</body></html>");
  tessatest::WriteWholeFile(imgs + "/t.$$$", "Ticket in pictures");
  std::string frames;
  for (const char* src : {"other.html", "other.html.$$$", "own.html.$$$", "in/other.html", "work/own.html",
                          "own.html.imgs/t.$$$", "t.$$$", "../in/other.html", "note.html"})
    frames += std::string("<iframe src='") + src + "'></iframe><iframe src='http://tessaline.invalid/" + src +
              "'></iframe>";
  Outcome local = Convert("own.html", "<html><body><p>Own words</p>" + frames + "</body></html>");
  EXPECT_EQ(local.result, 0);
  ASSERT_FALSE(local.pdf.empty());
  std::string text = Text(local.pdf);
  EXPECT_NE(text.find("Own words"), std::string::npos) << text;
  EXPECT_NE(text.find("Picture folder words"), std::string::npos) << text;
  for (const char* word : {"Other job words", "Ticket words", "Ticket in pictures"})
    EXPECT_EQ(text.find(word), std::string::npos) << word << "\n" << text;

  // A remote page names the reserved origin: nothing is served to it.
  Outcome remote = Convert("remote.url", Url("/reserved.html"));
  EXPECT_EQ(remote.result, 0);
  ASSERT_FALSE(remote.pdf.empty());
  text = Text(remote.pdf);
  EXPECT_NE(text.find("Reserved page"), std::string::npos) << text;
  for (const char* word : {"Other job words", "Ticket words", "InternetShortcut"})
    EXPECT_EQ(text.find(word), std::string::npos) << word << "\n" << text;
}

TEST_F(WebPageLoopback, LoopbackIsReachedOnlyWhenTheSettingAllowsIt) {
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "allowed" : "refused");
    config::ProgramSettingsRec settings;
    settings.WebPageAllowLocalAddresses = allowed;
    config::PublishSettings(settings);
    std::filesystem::remove(sites_[0].log);
    Outcome shortcut = Convert("loop.url", Url("/page.html"));
    EXPECT_EQ(shortcut.result == 0, allowed) << shortcut.result;
    EXPECT_EQ(shortcut.pdf.empty(), !allowed);
    Outcome named = Convert("named.url", "http://localhost:" + std::to_string(sites_[0].port) + "/page.html");
    EXPECT_EQ(named.result == 0, allowed) << named.result;
    std::filesystem::remove(sites_[0].log);
    Outcome page = Convert("local-img.html", "<html><body><p>Local words</p><img src='" + Url("/bg.png") +
                                                 "'>" + SocketScript() + "</body></html>");
    EXPECT_EQ(page.result, 0);
    ASSERT_FALSE(page.pdf.empty());
    EXPECT_EQ(HasImage(page.pdf, 64, 64), allowed);
    EXPECT_EQ(SiteLog(0).find("/bg.png") != std::string::npos, allowed) << SiteLog(0);
    // A page's WebSocket passes no request interception; the proxy holds it.
    EXPECT_EQ(SiteLog(0).find("/ws-probe") != std::string::npos, allowed) << SiteLog(0);
  }
}

TEST_F(WebPageLoopback, ALocalPageLoadsWebResourcesUnlessOffline) {
  for (bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "online");
    std::filesystem::remove(sites_[0].log);
    Outcome page = Convert(offline ? "offline.html" : "online.html",
                           "<html><body><p>Local words</p><img src='" + Url("/bg.png") + "'>" + SocketScript() +
                               "</body></html>",
                           60,
                           [&](config::JobOptions& job) { job.ParserInfo.ExplorerConfig.WorkOffline = offline; });
    EXPECT_EQ(page.result, 0);
    ASSERT_FALSE(page.pdf.empty());
    EXPECT_NE(Text(page.pdf).find("Local words"), std::string::npos);
    EXPECT_EQ(HasImage(page.pdf, 64, 64), !offline);
    EXPECT_EQ(SiteLog(0).empty(), offline) << SiteLog(0);
  }
}

// Pages whose scripts never end are printed as they stand once the scripts'
// budget is spent, and they do not hold a plain page dropped with them.
TEST_F(WebPageLoopback, EndlessScriptsEndAtTheirBudgetWhileOtherPagesGoOn) {
  config::ProgramSettingsRec settings = LoopbackAllowed();
  settings.WebPageScriptSeconds = 4;
  config::PublishSettings(settings);
  platform::log::Capture log;
  std::filesystem::remove(sites_[0].log);
  std::mutex m;
  std::vector<std::string> finished;
  Outcome endless[3];
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&, i] {
      endless[i] = Convert("endless" + std::to_string(i) + ".url", Url("/endless.html"), 60);
      std::lock_guard<std::mutex> l(m);
      finished.push_back("endless");
    });
  // The plain page starts once the endless ones are loading.
  EXPECT_TRUE(tessatest::WaitUntil([] {
    const std::string seen = SiteLog(0);
    size_t n = 0;
    for (size_t at = seen.find("/endless.html"); at != std::string::npos; at = seen.find("/endless.html", at + 1)) ++n;
    return n >= 3;
  }, 30s)) << SiteLog(0);
  Outcome plain = Convert("plain.url", Url("/page.html"), 60);
  {
    std::lock_guard<std::mutex> l(m);
    finished.push_back("plain");
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(plain.result, 0);
  ASSERT_EQ(finished.size(), 4u);
  EXPECT_EQ(finished[0], "plain");
  for (const Outcome& r : endless) {
    EXPECT_EQ(r.result, 0);
    ASSERT_FALSE(r.pdf.empty());
    EXPECT_NE(Text(r.pdf).find("Never"), std::string::npos);
  }
  EXPECT_TRUE(log.Contains("Page scripts ended after 4 s"));
}

}  // namespace
