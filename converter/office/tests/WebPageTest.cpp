// The web-page parser: its addresses, header codes and the course of its
// attempts on the scripted DevTools double.
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/ParserThread.h"
#include "converter/office/PageSetupCodes.h"
#include "converter/office/WebArchive.h"
#include "converter/office/WebAddress.h"
#include "converter/office/WebPageThread.h"
#include "platform/log.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace browser = platform::browser;
using office::ParseWebAddress;

TEST(WebAddress, ShortcutAddressesAreSortedOutBeforeLoading) {
  tessatest::TempFolder dir("webaddr");
  const std::string watched = dir / "in";
  std::filesystem::create_directories(watched + "/sub");
  tessatest::WriteWholeFile(watched + "/sub/page.html", "<p>x</p>");
  std::filesystem::create_symlink("/etc/passwd", watched + "/passwd-link");
  struct Case {
    std::string address;
    std::string url{};  // empty: refused
    std::string masked{};
    std::string user{}, password{}, origin{};  // credentials (user empty: none)
  };
  const Case cases[] = {
      {"http://example.test/a?b=c", "http://example.test/a?b=c", "http://example.test/a?b=c"},
      {"http://jo:se cret@Example.test:80/p", "http://Example.test:80/p", "http://***@Example.test:80/p", "jo",
       "se cret", "http://example.test"},
      {"https://jo:%20pw@host.test:8443/", "https://host.test:8443/", "https://***@host.test:8443/", "jo", " pw",
       "https://host.test:8443"},
      {"http://jo:  pw@host.test", "http://host.test", "http://***@host.test", "jo", "pw", "http://host.test"},
      // "@" outside the authority is no credential.
      {"http://host.test/login?next=a@b", "http://host.test/login?next=a@b", "http://host.test/login?next=a@b"},
      {"about:blank", "about:blank", "about:blank"},
      {watched + "/sub/page.html", watched + "/sub/page.html", watched + "/sub/page.html"},
      {"file://" + watched + "/sub/page.html", watched + "/sub/page.html", watched + "/sub/page.html"},
      {"/etc/passwd", ""},
      {"file:///etc/passwd", ""},
      {watched + "/sub/../../../etc/passwd", ""},
      {watched + "/passwd-link", ""},
      {"file://otherhost/share/x.html", ""},
      {"\\\\server\\share\\x.html", ""},
      {"C:\\pages\\x.html", ""},
      {"ftp://host.test/x", ""},
      {"javascript:alert(1)", ""},
      {"data:text/html,hi", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    office::WebAddress a = ParseWebAddress(c.address, watched);
    if (c.url.empty()) {
      EXPECT_FALSE(a.error.empty()) << a.url;
      continue;
    }
    ASSERT_TRUE(a.error.empty()) << a.error;
    EXPECT_EQ(a.url, c.url);
    EXPECT_EQ(a.masked, c.masked);
    EXPECT_EQ(a.masked.find("se cret"), std::string::npos);
    ASSERT_EQ(a.credentials.has_value(), !c.user.empty());
    if (a.credentials) {
      EXPECT_EQ(a.credentials->user, c.user);
      EXPECT_EQ(a.credentials->password, c.password);
      EXPECT_EQ(a.credentials->origin, c.origin);
    }
  }
}

TEST(WebAddress, ShortcutFilesGiveTheirUrl) {
  tessatest::TempFolder dir("weburl");
  const std::pair<std::string, std::string> cases[] = {
      {"[InternetShortcut]\r\nURL=http://host.test/x\r\n", "http://host.test/x"},
      {"[Other]\r\nA=1\r\n", "about:blank"},
  };
  for (const auto& [content, url] : cases) {
    tessatest::WriteWholeFile(dir / "a.url", content);
    EXPECT_EQ(office::ReadInternetShortcut(dir / "a.url"), url);
  }
  EXPECT_EQ(office::ReadInternetShortcut(dir / "missing.url"), "about:blank");
  ::mkfifo((dir / "fifo.url").c_str(), 0600);
  EXPECT_EQ(office::ReadInternetShortcut(dir / "fifo.url"), "");
}

TEST(WebArchive, PartsAreDecodedAndNamedByTheirLocation) {
  const std::string archive =
      "From: <Saved>\r\nSnapshot-Content-Location: http://site.test/b.html\r\n"
      "Content-Type: multipart/related;\r\n\ttype=\"text/html\"; boundary=\"----=_Part\"\r\n\r\n"
      "preamble\r\n"
      "------=_Part\r\nContent-Type: text/html\r\nContent-Location: http://site.test/a.html\r\n\r\n"
      "<p>first</p>\r\n"
      "------=_Part\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n"
      "Content-Location: http://site.test/b.html#top\r\n\r\n<p class=3D\"x\">sec=\r\nond</p>\r\n"
      "------=_Part\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Location: http://site.test/i.png\r\n\r\naGVs\r\nbG8=\r\n"
      "------=_Part--\r\nepilogue";
  std::string error;
  auto a = office::ParseWebArchive(archive, &error);
  ASSERT_TRUE(a) << error;
  EXPECT_EQ(a->mainLocation, "http://site.test/b.html");
  EXPECT_EQ(a->page.body, "<p class=\"x\">second</p>");
  EXPECT_EQ(a->page.mimeType, "text/html; charset=utf-8");
  ASSERT_EQ(a->parts.count("http://site.test/i.png"), 1u);
  EXPECT_EQ(a->parts.at("http://site.test/i.png").body, "hello");
  EXPECT_EQ(a->parts.at("http://site.test/a.html").body, "<p>first</p>");

  const char* broken[] = {
      "Content-Type: text/html\r\n\r\n<p>not an archive</p>",
      "Content-Type: multipart/related\r\n\r\n--x\r\n\r\nno boundary\r\n",
      "Content-Type: multipart/related; boundary=x\r\n\r\n--x\r\nContent-Type: image/png\r\n\r\npng\r\n--x--\r\n",
      "",
  };
  for (const char* text : broken) {
    error.clear();
    EXPECT_FALSE(office::ParseWebArchive(text, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

TEST(PageSetupCodes, CodesBecomeTemplatePartsAndTextIsEscaped) {
  const std::time_t when = 1797519600;  // a fixed moment
  struct Case {
    const char* codes;
    std::vector<std::string> present;
  };
  const Case cases[] = {
      {"&w&bPage &p of &P", {"class=\"title\"", "Page <span class=\"pageNumber\"></span> of <span class=\"totalPages\"></span>"}},
      {"&u", {"class=\"url\""}},
      {"Tom && Jerry <b>", {"Tom &amp; Jerry &lt;b&gt;"}},
      {"&T", {":"}},
      {"&D", {"2026"}},
      {"a&bb&bc", {"text-align:left\">a<", "text-align:center\">b<", "text-align:right\">c<"}},
      {"left&bright", {"text-align:left\">left<", "text-align:center\"><", "text-align:right\">right<"}},
      {"&q", {"&amp;q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    const std::string html = office::PageSetupTemplate(c.codes, when);
    for (const auto& p : c.present) EXPECT_NE(html.find(p), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos);
  }
  EXPECT_EQ(office::PageSetupTemplate("", when), "");
}

TEST(WebPrintSettings, PaperOrientationMarginsAndScaleOfTheJob) {
  config::JobOptions job;
  auto& o = job.ParserInfo.ExplorerConfig;
  o.PaperSize = 9;  // A4
  o.Orientation = 2;
  o.LeftMargin = 1.5f;
  o.TopMargin = -1;
  o.Scaling = 500;
  o.ConvertBackground = true;
  browser::PrintSettings p = office::WebPrintSettings(job, 0);
  EXPECT_NEAR(p.paperWidth, 8.27, 0.01);
  EXPECT_NEAR(p.paperHeight, 11.69, 0.01);
  EXPECT_TRUE(p.landscape);
  EXPECT_DOUBLE_EQ(p.marginLeft, 1.5);
  EXPECT_DOUBLE_EQ(p.marginTop, browser::PrintSettings{}.marginTop);
  EXPECT_DOUBLE_EQ(p.scale, 2.0);
  EXPECT_TRUE(p.background);
  o.Scaling = 5;
  EXPECT_DOUBLE_EQ(office::WebPrintSettings(job, 0).scale, 0.1);
}

TEST(LocalPages, OnlyThePageAndItsPicturesAreServed) {
  tessatest::TempFolder dir("webserve");
  std::filesystem::create_directories(dir / "work");
  std::filesystem::create_directories(dir / "in/page one.html.imgs/sub");
  std::filesystem::create_directories(dir / "in/global.html.images");
  tessatest::WriteWholeFile(dir / "work/page one.html", "<p>one</p>");
  tessatest::WriteWholeFile(dir / "work/tmpJB.$$$", "ticket");
  tessatest::WriteWholeFile(dir / "work/other.html", "work file");
  tessatest::WriteWholeFile(dir / "in/page one.html.imgs/sub/p.png", "png");
  tessatest::WriteWholeFile(dir / "in/page one.html.imgs/x.$$$", "ticket");
  tessatest::WriteWholeFile(dir / "in/global.html.images/g.css", "css");
  tessatest::WriteWholeFile(dir / "in/other.html", "other document");
  tessatest::WriteWholeFile(dir / "in/other.html.$$$", "other ticket");
  tessatest::WriteWholeFile(dir / "outside.html", "secret");
  std::filesystem::create_symlink(dir / "outside.html", dir / "in/page one.html.imgs/link.html");
  auto held = [](const std::string& folder) {
    auto opened = platform::fs::JobFolder::Open(folder);
    EXPECT_TRUE(opened) << folder;
    return std::make_shared<const platform::fs::JobFolder>(std::move(*opened));
  };
  office::LocalPages pages{dir / "work/page one.html",
                           {held(dir / "in/page one.html.imgs"), held(dir / "in/global.html.images")},
                           1 << 20};
  const std::string o = browser::kLocalOrigin;
  EXPECT_EQ(pages.PageAddress(), o + "page%20one.html");
  struct Case {
    std::string url;
    const char* body;  // null: refused
    const char* type;
  };
  const Case cases[] = {
      {o + "page%20one.html?x=1#top", "<p>one</p>", "text/html"},
      {o + "sub/p.png", "png", "image/png"},
      {o + "page%20one.html.imgs/sub/p.png", "png", "image/png"},
      {o + "g.css", "css", "text/css"},
      {o + "x.$$$", nullptr, nullptr},
      {o + "page%20one.html.imgs/x.$$$", nullptr, nullptr},
      {o + "tmpJB.$$$", nullptr, nullptr},
      {o + "other.html", nullptr, nullptr},
      {o + "other.html.$$$", nullptr, nullptr},
      {o + "in/other.html", nullptr, nullptr},
      {o + "work/other.html", nullptr, nullptr},
      {o + "../outside.html", nullptr, nullptr},
      {o + "%2e%2e/outside.html", nullptr, nullptr},
      {o + "link.html", nullptr, nullptr},
      {o + "sub", nullptr, nullptr},
      {o + "missing.html", nullptr, nullptr},
      {o + "bad%zz", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = pages.Serve(c.url);
    ASSERT_EQ(r.has_value(), c.body != nullptr);
    if (r) {
      EXPECT_EQ(r->body, c.body);
      EXPECT_EQ(r->mimeType, c.type);
    }
  }
  // The folders are held: once their names point elsewhere (a folder of
  // secrets), the pictures still come from the folders held, and a
  // subfolder exchanged for a link there reaches nothing.
  std::filesystem::create_directories(dir / "secrets/sub");
  tessatest::WriteWholeFile(dir / "secrets/sub/p.png", "secret");
  tessatest::WriteWholeFile(dir / "secrets/s.png", "secret");
  std::filesystem::rename(dir / "in/page one.html.imgs", dir / "in/moved");
  std::filesystem::create_directory_symlink(dir / "secrets", dir / "in/page one.html.imgs");
  auto moved = pages.Serve(o + "sub/p.png");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->body, "png");
  EXPECT_FALSE(pages.Serve(o + "s.png"));
  std::filesystem::rename(dir / "in/moved/sub", dir / "in/moved/sub-real");
  std::filesystem::create_directory_symlink(dir / "secrets/sub", dir / "in/moved/sub");
  EXPECT_FALSE(pages.Serve(o + "sub/p.png"));
  EXPECT_FALSE(pages.Serve(o + "page%20one.html.imgs/sub/p.png"));
  EXPECT_EQ(pages.Refusal(), "");
}

// The files a page asks for share one budget of bytes read and files: a
// sparse file that claims more than is left is refused unread, and once a
// limit is passed nothing more is served, whatever it would cost.
TEST(LocalPages, ThePagesOwnFilesShareOneBudget) {
  tessatest::TempFolder dir("webbudget");
  std::filesystem::create_directories(dir / "in/page.html.imgs");
  std::filesystem::create_directories(dir / "work");
  tessatest::WriteWholeFile(dir / "work/page.html", "<p>page</p>");
  for (const char* name : {"a.png", "b.png", "c.png"})
    tessatest::WriteWholeFile(dir / "in/page.html.imgs/" + name, std::string(1000, 'x'));
  tessatest::WriteWholeFile(dir / "in/page.html.imgs/sparse.png", "");
  std::filesystem::resize_file(dir / "in/page.html.imgs/sparse.png", uintmax_t{5} << 30);
  auto opened = platform::fs::JobFolder::Open(dir / "in/page.html.imgs");
  ASSERT_TRUE(opened);
  auto held = std::make_shared<const platform::fs::JobFolder>(std::move(*opened));
  const std::string o = browser::kLocalOrigin;

  office::LocalPages bytes{dir / "work/page.html", {held}, 2500};
  EXPECT_TRUE(bytes.Serve(o + "a.png"));
  EXPECT_TRUE(bytes.Serve(o + "a.png"));
  EXPECT_FALSE(bytes.Serve(o + "sparse.png"));
  EXPECT_NE(bytes.Refusal().find("its own files exceed 2500 bytes"), std::string::npos) << bytes.Refusal();
  EXPECT_FALSE(bytes.Serve(o + "b.png")) << "nothing after the refusal";
  EXPECT_FALSE(bytes.Serve(o + "page.html"));

  office::LocalPages files{dir / "work/page.html", {held}, 0, 3};
  for (const char* name : {"page.html", "a.png", "b.png"}) EXPECT_TRUE(files.Serve(o + name)) << name;
  EXPECT_EQ(files.Refusal(), "");
  EXPECT_FALSE(files.Serve(o + "c.png"));
  EXPECT_EQ(files.Refusal(), "it asks for more than 3 of its own files");
}

// The parser's course on the scripted DevTools double.
class WebPageOnDouble : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "in");
    std::filesystem::create_directories(dir_ / "work");
    tessatest::WriteWholeFile(dir_ / "in/page.html", "<p>page</p>");
    tessatest::WriteWholeFile(dir_ / "work/page.html", "<p>page</p>");
    kernel::KernelHooks hooks;
    hooks.ProduceJobOutput = [this](kernel::RenderInput input, const std::string& file, config::JobOptions,
                                    bool) {
      const std::string type(kernel::RenderInputText(input));
      produced_.push_back(type + " " + (tessatest::TryReadWholeFile(file) ? "file" : "missing"));
      return produceResult_;
    };
    kernel::InstallHooks(hooks);
  }
  // A thread that no dispatcher started counts its time from the clock's
  // epoch: each job starts the kernel's clock there anew.
  static void StartClock() {
    kernel::SetClock([t0 = std::chrono::system_clock::now()] {
      return kernel::Moment{} + (std::chrono::system_clock::now() - t0);
    });
  }
  void TearDown() override {
    kernel::SetClock({});
    kernel::InstallHooks({});
    config::PublishSettings(config::ProgramSettingsRec{});
  }

  config::JobOptions Job(int timeout) {
    StartClock();
    config::JobOptions job;
    job.InputFolder = dir_ / "in";
    job.InputFile = dir_ / "in/page.html";
    job.DocumentFile = dir_ / "work/page.html";
    job.WorkFolder = dir_ / "work/";
    job.JobType = "PDF";
    job.ParserID = config::ParserId("HTML");
    job.ParserInfo.ParserTimeout = timeout;
    return job;
  }

  class Exposed : public office::TIEThread {
  public:
    using office::TIEThread::Execute;
    using office::TIEThread::TIEThread;
  };

  // Runs one job on a fresh double scripted as given.
  std::shared_ptr<Exposed> RunJob(const std::string& script, int timeout = 60,
                                  std::function<void(config::JobOptions&)> adjust = {}) {
    tessatest::WriteWholeFile(dir_ / "script.json",
                              "{\"log\": \"" + (dir_ / "calls.log") + "\"" + (script.empty() ? "" : ", ") + script + "}");
    std::filesystem::remove(dir_ / "calls.log");
    tessatest::ScopedEnv env("DEVTOOLS_DOUBLE_SCRIPT", dir_ / "script.json");
    browser::Browser fake({.program = TESSA_DEVTOOLS_DOUBLE, .workRoot = dir_.path(), .answerLimit = std::chrono::seconds(5)});
    config::JobOptions job = Job(timeout);
    if (adjust) adjust(job);
    auto thread = std::make_shared<Exposed>(job, fake);
    thread->Execute();
    fake.Stop();
    return thread;
  }

  std::string Calls() { return tessatest::TryReadWholeFile(dir_ / "calls.log").value_or(""); }

  tessatest::TempFolder dir_{"webdouble"};
  std::vector<std::string> produced_;
  int32_t produceResult_ = 0;
};

TEST_F(WebPageOnDouble, StepCodesAndAttemptsFollowWhereTheAttemptStopped) {
  struct Case {
    const char* name;
    std::string script;
    int32_t produce;       // the pipeline's result
    int32_t result;
    int attempts;
    size_t produced;       // pipeline calls
    const char* logged;
  };
  const Case cases[] = {
      {"printed", "", 0, 0, 1, 1, "End printing: "},
      {"pipeline-fails", "", 22, 22, 3, 3, "Start printing: "},
      {"navigation-error", "\"navigate\": \"error\"", 0, office::kStepBeforeLoad, 3, 0, "ERR_CONNECTION_REFUSED"},
      {"status-404", "\"status\": 404", 0, office::kStepNavigated, 3, 0, "status 404"},
      {"print-fails", "\"print\": \"fail\"", 0, office::kStepBeforePrint, 3, 0, "Printing failed"},
      {"too-many-pages", "\"pages\": 4", 0, office::kStepPrinted, 3, 0, "more than 3 pages"},
      {"dies-once", "\"print\": \"die\", \"dieOnce\": \"" + (dir_ / "died") + "\"", 0, 0, 2, 1, "has ended"},
  };
  config::ProgramSettingsRec settings;
  settings.WebPageMaxPages = 3;
  config::PublishSettings(settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    produced_.clear();
    produceResult_ = c.produce;
    platform::log::Capture log;
    auto thread = RunJob(c.script);
    EXPECT_EQ(thread->ResultCode, c.result);
    EXPECT_EQ(thread->Attempts(), c.attempts);
    EXPECT_EQ(produced_.size(), c.produced);
    for (const auto& p : produced_) EXPECT_EQ(p, "PDF file");
    EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    EXPECT_TRUE(log.Contains("Opening: " + (dir_ / "in/page.html")));
    EXPECT_EQ(thread->Job.PDFCreator, office::kWebPageCreator);
  }
}

TEST_F(WebPageOnDouble, TimeOutsEndWith259AndNoSecondAttempt) {
  struct Case {
    const char* name;
    const char* script;
    int timeout;
    double seconds;  // when the wait ends: the job's time less the step's margin
    const char* call;  // a call the double saw
  };
  const Case cases[] = {
      {"navigation-hangs", "\"navigate\": \"hang\"", 12, 2, "Page.stopLoading"},
      {"never-loads", "\"load\": \"never\"", 8, 3, "Page.navigate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    produced_.clear();
    platform::log::Capture log;
    const auto started = std::chrono::steady_clock::now();
    auto thread = RunJob(c.script, c.timeout);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(thread->ResultCode, 259);
    EXPECT_EQ(thread->Attempts(), 1);
    EXPECT_TRUE(produced_.empty());
    EXPECT_TRUE(log.Contains("IE Timeout: "));
    EXPECT_GE(took, c.seconds - 0.5);
    // The step's margin ended the wait, never the job's own time.
    EXPECT_LT(took, std::min(c.seconds + 4 * tessatest::TimeScale(), double(c.timeout)));
    EXPECT_NE(Calls().find(c.call), std::string::npos) << Calls();
  }
}

TEST_F(WebPageOnDouble, AStopEndsTheWaitAt259) {
  tessatest::WriteWholeFile(dir_ / "script.json", "{\"load\": \"never\"}");
  tessatest::ScopedEnv env("DEVTOOLS_DOUBLE_SCRIPT", dir_ / "script.json");
  browser::Browser fake({.program = TESSA_DEVTOOLS_DOUBLE, .workRoot = dir_.path()});
  auto thread = std::make_shared<Exposed>(Job(300), fake);
  const auto started = std::chrono::steady_clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    thread->RequestStop();
  });
  thread->Execute();
  stopper.join();
  EXPECT_EQ(thread->ResultCode, 259);
  EXPECT_EQ(thread->Attempts(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, tessatest::Scaled(std::chrono::seconds(10)));
}

TEST_F(WebPageOnDouble, ScriptsAndInsertionsFollowTheJobsOptions) {
  struct Case {
    bool disable;
    const char* header;
    bool expectDisabled, expectInsert;
  };
  const Case cases[] = {{false, "", false, false}, {true, "<b>Top</b>", true, true}, {false, "x", false, true}};
  for (const Case& c : cases) {
    RunJob("", 60, [&](config::JobOptions& job) {
      job.ParserInfo.ExplorerConfig.DisableScripts = c.disable;
      job.ParserInfo.ExplorerConfig.HTMLHeader = c.header;
    });
    const std::string calls = Calls();
    EXPECT_EQ(calls.find("Emulation.setScriptExecutionDisabled") != std::string::npos, c.expectDisabled) << calls;
    EXPECT_EQ(calls.find("Runtime.callFunctionOn") != std::string::npos, c.expectInsert) << calls;
    EXPECT_NE(calls.find("Browser.setDownloadBehavior"), std::string::npos);
  }
}

TEST_F(WebPageOnDouble, AWindowThePageOpensIsClosedAtOnce) {
  auto thread = RunJob("\"popup\": true");
  EXPECT_EQ(thread->ResultCode, 0);
  const std::string calls = Calls();
  const size_t closed = calls.find("Target.closeTarget");
  ASSERT_NE(closed, std::string::npos) << calls;
  // Before the page is printed.
  EXPECT_LT(closed, calls.find("Page.printToPDF")) << calls;
}

TEST_F(WebPageOnDouble, PicturesBesideThePageStayInTheirFoldersWhichGoWithoutFollowingLinks) {
  std::filesystem::create_directories(dir_ / "in/page.html.imgs/deep");
  tessatest::WriteWholeFile(dir_ / "in/page.html.imgs/pic.png", "png");
  tessatest::WriteWholeFile(dir_ / "in/page.html.imgs/deep/more.png", "png");
  std::filesystem::create_directories(dir_ / "keep");
  tessatest::WriteWholeFile(dir_ / "keep/precious.txt", "keep");
  std::filesystem::create_directory_symlink(dir_ / "keep", dir_ / "in/page.html.imgs/link");
  std::filesystem::create_directories(dir_ / "in/global.html.images");
  tessatest::WriteWholeFile(dir_ / "in/global.html.images/logo.gif", "gif");
  auto thread = RunJob("");
  EXPECT_EQ(thread->ResultCode, 0);
  // They are served from their held folders: nothing of them is copied.
  for (const char* copied : {"work/pic.png", "work/deep", "work/logo.gif", "work/link"})
    EXPECT_FALSE(std::filesystem::exists(dir_ / copied)) << copied;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "in/page.html.imgs"));
  EXPECT_TRUE(tessatest::TryReadWholeFile(dir_ / "keep/precious.txt"));
  // The shared folder stays for the other pages of the input folder.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "in/global.html.images"));

  // A link named like the pictures' folder is neither read nor deleted through.
  std::filesystem::create_directory_symlink(dir_ / "keep", dir_ / "in/page.html.imgs");
  thread = RunJob("");
  EXPECT_EQ(thread->ResultCode, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "work/precious.txt"));
  EXPECT_TRUE(tessatest::TryReadWholeFile(dir_ / "keep/precious.txt"));
}

TEST_F(WebPageOnDouble, RefusedShortcutsFailWithoutAnAttempt) {
  const char* urls[] = {"/etc/passwd", "file:///etc/passwd", "\\\\server\\share\\a.html", "ftp://x.test/"};
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    tessatest::WriteWholeFile(dir_ / "work/link.url", std::string("[InternetShortcut]\r\nURL=") + url + "\r\n");
    platform::log::Capture log;
    auto thread = RunJob("", 60, [&](config::JobOptions& job) {
      job.InputFile = dir_ / "in/link.url";
      job.DocumentFile = dir_ / "work/link.url";
    });
    EXPECT_EQ(thread->ResultCode, -1);
    EXPECT_EQ(thread->Attempts(), 0);
    EXPECT_TRUE(log.Contains("Unable to load the shortcut's address"));
  }
}

}  // namespace
