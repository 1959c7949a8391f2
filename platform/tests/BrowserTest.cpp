/*
 * Runs a real browser through Browser::Render and checks the PDF it prints, mostly by reading the
 * text back with pdftotext. The fixture shares one browser and one temporary folder among its
 * tests, and pages come from maps in memory through a serve callback, so most tests need no web
 * server. The tests cover page setup, refused loads, deadlines, character sets, recovery after a
 * kill and the account the browser runs as. Two plain tests at the end call ServedContentType and
 * IsLocalNetworkAddress directly, with no browser at all.
 */
#include "platform/browser.h"
#include "tests/support/PdfCorpus.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

using namespace platform::browser;
using namespace std::chrono_literals;

namespace {

// The browser outlives each single test, so a test that stalls or kills it hands the same object
// on to the next one, which must still be able to render.
class BrowserTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    root_ = new tessatest::TempFolder("browser");
    browser_ = new Browser({.workRoot = root_->path()});
  }
  static void TearDownTestSuite() {
    // The browser goes first because its work root is the folder that root_ removes.
    delete browser_;
    delete root_;
  }

  // Serves the given pages under the reserved origin.
  static RenderRequest Request(const std::map<std::string, std::string>& pages, const std::string& first,
                               const std::string& pdf, std::chrono::seconds limit = 60s) {
    RenderRequest r;
    r.url = std::string(kLocalOrigin) + first;
    // The pages are captured by value, so the callback does not depend on the caller's map, which
    // is often a temporary.
    r.serve = [pages](const std::string& url) -> std::optional<Resource> {
      // Cuts the origin off the address to get the map key: kLocalOrigin followed by frame.html
      // looks up "frame.html". A page not in the map gives nullopt, which is how a missing
      // resource is played.
      auto it = pages.find(url.substr(std::string(kLocalOrigin).size()));
      if (it == pages.end()) return std::nullopt;
      return Resource{200, "text/html", it->second};
    };
    r.pdfPath = pdf;
    // The time runs from this call, not from Render, so build the request just before it is
    // rendered.
    r.deadline = Clock::now() + limit;
    return r;
  }

  // The "-" makes pdftotext write to its standard output. A failed run is recorded with EXPECT,
  // since ASSERT cannot be used in a function that returns a value, and the caller still gets the
  // output to search.
  static std::string Text(const std::string& pdf) {
    auto r = tessatest::Run({"/usr/bin/pdftotext", "-layout", pdf, "-"});
    EXPECT_EQ(r.code, 0) << r.output;
    return r.output;
  }

  static std::pair<double, double> PageSize(const std::string& pdf) { return tessatest::PdfPageSize(pdf); }

  // Static because GoogleTest makes a new fixture object for each test, while the suite setup runs
  // once.
  static tessatest::TempFolder* root_;
  static Browser* browser_;
};
tessatest::TempFolder* BrowserTest::root_ = nullptr;
Browser* BrowserTest::browser_ = nullptr;

// The first frame must appear in print, the file: frame must not, and the image that is not served
// must not fail the render.
const std::map<std::string, std::string> kSite{
    {"index.html",
     "<html><body><p>Quarterly harbour report</p><iframe src=\"frame.html\"></iframe>"
     "<iframe src=\"file:///etc/passwd\"></iframe><img src=\"/missing.png\"></body></html>"},
    {"frame.html", "<html><body>Framed appendix</body></html>"},
};

TEST_F(BrowserTest, PrintsLocalPagesWithThePageSetup) {
  struct Case {
    const char* name;
    double width, height;  // inches, as given
    bool landscape;
    double expectWidth, expectHeight;  // points on the printed page
  };
  // The paper size is given upright and landscape swaps it: 11.69 in times 72 is 841.68 points
  // wide, against 841.89 expected, which the tolerance of one point allows.
  const Case cases[] = {
      {"a4-landscape", 8.27, 11.69, true, 841.89, 595.28},
      {"letter-portrait", 8.5, 11.0, false, 612.0, 792.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pdf = (*root_) / (std::string(c.name) + ".pdf");
    RenderRequest r = Request(kSite, "index.html", pdf);
    r.print.paperWidth = c.width;
    r.print.paperHeight = c.height;
    r.print.landscape = c.landscape;
    r.print.headerTemplate = "<span style=\"font-size:10px\">Header mark</span>";
    r.print.footerTemplate = "<span style=\"font-size:10px\">Page <span class=\"pageNumber\"></span></span>";
    RenderResult result = browser_->Render(r);
    ASSERT_EQ(result.status, RenderStatus::kOk) << result.error;
    std::string text = Text(pdf);
    EXPECT_NE(text.find("Quarterly harbour report"), std::string::npos) << text;
    EXPECT_NE(text.find("Framed appendix"), std::string::npos) << text;
    EXPECT_NE(text.find("Header mark"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 1"), std::string::npos) << text;
    // The browser never opens a file: address.
    EXPECT_EQ(text.find("root:"), std::string::npos) << text;
    auto [w, h] = PageSize(pdf);
    EXPECT_NEAR(w, c.expectWidth, 1.0);
    EXPECT_NEAR(h, c.expectHeight, 1.0);
  }
  // The profile folder is private.
  auto entries = tessatest::FolderEntries(root_->path());
  // The count also keeps the mode check from passing unnoticed when no folder matches the prefix.
  // Two renders leave one profile, as both went through the same browser.
  int profiles = 0;
  for (const auto& e : entries)
    if (e.rfind("browser-", 0) == 0) {
      ++profiles;
      EXPECT_EQ(tessatest::ModeOf((*root_) / e) & 0777, 0700u);
    }
  EXPECT_EQ(profiles, 1);
}

TEST_F(BrowserTest, FailedLoadsAreErrorsAndLeaveNoFile) {
  struct Case {
    const char* name;
    std::string url;
  };
  // The first address is under the local origin but not in kSite, so the callback answers nullopt.
  // The other two lie outside that origin, and the request is not given any leave for them.
  const Case cases[] = {
      {"not-served", std::string(kLocalOrigin) + "missing.html"},
      {"file-address", "file:///etc/passwd"},
      {"network-without-leave", "http://127.0.0.1:9/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pdf = (*root_) / (std::string(c.name) + ".pdf");
    RenderRequest r = Request(kSite, "index.html", pdf);
    // Only the address is replaced; the callback still serves kSite, so a failure comes from the
    // address and not from an empty site.
    r.url = c.url;
    RenderResult result = browser_->Render(r);
    EXPECT_EQ(result.status, RenderStatus::kFailed);
    EXPECT_FALSE(result.error.empty());
    // A caller may take a file at this path for a finished print, so a failed render must leave
    // none, not even a partial one.
    EXPECT_FALSE(tessatest::TryReadWholeFile(pdf).has_value());
  }
}

TEST_F(BrowserTest, MissedDeadlineEndsTheCallAndTheNextRenderWorks) {
  // The script never returns, so the first page cannot finish loading and only the deadline can
  // end the call. The second page then shows that the same browser is usable afterwards.
  const std::map<std::string, std::string> site{
      {"endless.html", "<html><body>Never<script>for(;;){}</script></body></html>"},
      {"fine.html", "<html><body>After the storm</body></html>"}};
  std::string late = (*root_) / "late.pdf";
  auto started = Clock::now();
  RenderResult result = browser_->Render(Request(site, "endless.html", late, 3s));
  EXPECT_EQ(result.status, RenderStatus::kTimedOut) << result.error;
  // Ended at its deadline, not by some longer limit.
  EXPECT_LT(Clock::now() - started, 20s);
  EXPECT_FALSE(tessatest::TryReadWholeFile(late).has_value());

  std::string pdf = (*root_) / "after.pdf";
  result = browser_->Render(Request(site, "fine.html", pdf));
  ASSERT_EQ(result.status, RenderStatus::kOk) << result.error;
  EXPECT_NE(Text(pdf).find("After the storm"), std::string::npos);
}

// A page that names no character set is read as UTF-8 when its bytes are
// UTF-8; what a page declares, and a page in some other set, stay the
// browser's reading. pdftotext reads what the browser printed.
TEST_F(BrowserTest, PagesThatNameNoCharacterSetAreReadAsUtf8WhenTheyAre) {
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows, and "e" is one.
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Grüße Привет
  const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";                                               // Привет
  const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  // The UTF-8 bytes of "Привет" read as Windows-1251.
  const std::string privetAs1251 = "\xD0\xA0\xD1\x9F\xD0\xA1\xD0\x82\xD0\xA0\xD1\x91\xD0\xA0\xD0\x86\xD0\xA0"
                                   "\xC2\xB5\xD0\xA1\xE2\x80\x9A";  // РџСЂРёРІРµС‚
  // Padded to at least 1500 bytes so that the declaration placed after it lies beyond the first
  // 1024.
  std::string longHead = "<html><head><title>Notes</title><style>";
  while (longHead.size() < 1500) longHead += "p { margin: 0 }\n";
  longHead += "</style>";
  struct Case {
    const char* name;
    std::string page;
    std::string expected;
  };
  // Undeclared pages must come out right both in UTF-8 and in a single-byte set, while declared
  // ones follow their declaration even where the bytes are really UTF-8. Expected texts are in
  // UTF-8 throughout, as that is how they are compared with the output of pdftotext.
  const Case cases[] = {
      {"utf8-undeclared", "<html><body><p>" + utf8 + "</p></body></html>", utf8},
      {"russian-lines", [&] {
         std::string page = "<html><body>";
         // The numbers run from 0 to 49 and the test looks for the last line, so the whole page
         // has to be read correctly, not just its start.
         for (int i = 0; i < 50; ++i) page += "<p>" + privet + " " + std::to_string(i) + "</p>\n";
         return page + "</body></html>";
       }(), privet + " 49"},
      {"meta-charset-1251-over-utf8-bytes", "<html><head><meta charset=\"windows-1251\"></head><body>" + privet +
                                                "</body></html>", privetAs1251},
      {"http-equiv-1251", "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                          "</head><body>" + cp1251 + "</body></html>", privet},
      {"declared-late-in-a-long-head", longHead + "<meta charset=\"windows-1251\"></head><body>" + privet +
                                           "</body></html>", privetAs1251},
      {"windows-1252-bytes", "<html><body>Gr\xFC\xDF" "e</body></html>", "Gr\xC3\xBC\xC3\x9F" "e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = (*root_) / (std::string(c.name) + ".pdf");
    RenderResult result = browser_->Render(Request({{"page.html", c.page}}, "page.html", pdf));
    ASSERT_EQ(result.status, RenderStatus::kOk) << result.error;
    const std::string text = Text(pdf);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
}

TEST_F(BrowserTest, KilledBrowserIsStartedAgain) {
  const std::map<std::string, std::string> site{{"a.html", "<html><body>Second life</body></html>"}};
  std::string pdf = (*root_) / "first.pdf";
  ASSERT_EQ(browser_->Render(Request(site, "a.html", pdf)).status, RenderStatus::kOk);
  int pid = browser_->Pid();
  // Needed before the kill: with a pid of 0, the negated value would send SIGKILL to the test's
  // own process group.
  ASSERT_GT(pid, 0);
  // A negative pid signals a whole process group, so the browser's helper processes in it die too.
  // The call succeeds only if the browser leads a group of its own.
  ASSERT_EQ(::kill(-pid, SIGKILL), 0);
  pdf = (*root_) / "second.pdf";
  // The render that meets the dead browser may fail; the next one works.
  RenderResult result = browser_->Render(Request(site, "a.html", pdf));
  if (result.status != RenderStatus::kOk) result = browser_->Render(Request(site, "a.html", pdf));
  ASSERT_EQ(result.status, RenderStatus::kOk) << result.error;
  // A different pid shows that a new process did the work, not one that survived the kill.
  EXPECT_NE(browser_->Pid(), pid);
  EXPECT_NE(Text(pdf).find("Second life"), std::string::npos);
}

TEST_F(BrowserTest, StartedByRootItRunsAsTheGivenAccount) {
  ASSERT_EQ(::geteuid(), 0u) << "the tests run as root";
  // A second browser, because the shared one was set up without an account.
  Browser other({.workRoot = root_->path(), .account = "nobody"});
  const std::map<std::string, std::string> site{{"a.html", "<html><body>Without rights</body></html>"}};
  std::string pdf = (*root_) / "nobody.pdf";
  RenderResult result = other.Render(Request(site, "a.html", pdf));
  ASSERT_EQ(result.status, RenderStatus::kOk) << result.error;
  EXPECT_NE(Text(pdf).find("Without rights"), std::string::npos);
  // Has to be read while the browser is still running; after Stop there would be no such entry in
  // /proc.
  std::string status = tessatest::ReadWholeFile("/proc/" + std::to_string(other.Pid()) + "/status");
  const size_t uid = status.find("Uid:");
  ASSERT_NE(uid, std::string::npos) << status;
  // Skips the four characters of "Uid:". The kernel lists the real id first and the effective one
  // second, and both must be those of nobody, so that root is not merely set aside.
  std::istringstream ids(status.substr(uid + 4));
  std::string real, effective;
  ids >> real >> effective;
  EXPECT_EQ(real, "65534");
  EXPECT_EQ(effective, "65534");
  other.Stop();
}

}  // namespace

// Where the browser finds no character set, a page in UTF-8 is said to be
// one; whatever may be a declaration leaves the page as it is.
TEST(ServedContentType, OnlyUndeclaredHtmlInUtf8GetsACharset) {
  const std::string umlaut = "Gr\xC3\xBC\xC3\x9F" "e";
  // The script holds the text <body> inside a string. Taking it for the tag would end the head too
  // early and miss the declaration that a case below places after the padding.
  std::string longHead = "<html><head><script>var tag = '<body>';</script><style>";
  while (longHead.size() < 1500) longHead += "p { margin: 0 }\n";
  longHead += "</style>";
  // Here the padding is in the body, where a late declaration no longer counts, so the charset is
  // still added.
  std::string longBody = "<html><body>";
  while (longBody.size() < 1500) longBody += "<p>" + umlaut + "</p>";
  const std::string utf8 = "text/html; charset=utf-8";
  // An unchanged type means that the page is left to the browser; otherwise the charset is
  // appended to the type as it was written, so Text/HTML keeps its capitals. The UTF-16 page is
  // given with its length of 6, as its zero bytes would otherwise end the string after the first
  // character. The tag that never closes is followed by 3000 more openings and must still get an
  // answer.
  struct Case {
    const char* name;
    std::string type, page, expected;
  } cases[] = {
      {"undeclared", "text/html", "<p>" + umlaut + "</p>", utf8},
      {"plain ascii", "text/html", "<p>Hello</p>", utf8},
      {"type in capitals", "Text/HTML", "<p>" + umlaut + "</p>", "Text/HTML; charset=utf-8"},
      {"type names a set", "text/html; charset=windows-1251", umlaut, "text/html; charset=windows-1251"},
      {"no page", "text/css", umlaut, "text/css"},
      {"byte-order mark", "text/html", "\xEF\xBB\xBF" + umlaut, "text/html"},
      {"not utf-8", "text/html", "Gr\xFC\xDF" "e", "text/html"},
      {"utf-16 without its mark", "text/html", std::string("<\0p\0>\0", 6), "text/html"},
      {"meta charset", "text/html", "<META CharSet=koi8-r>" + umlaut, "text/html"},
      {"http-equiv", "text/html", "<meta http-equiv=content-type content='text/html;charset=x'>" + umlaut, "text/html"},
      {"quoted > before the charset", "text/html", "<meta name=\"a>b\" charset=\"x\">" + umlaut, "text/html"},
      {"xml declaration", "text/html", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><p>" + umlaut, "text/html"},
      {"meta written in a script", "text/html", "<script>w('<meta charset=x>')</script>" + umlaut, "text/html"},
      {"in the head past the first KiB", "text/html", longHead + "<meta charset=x></head>" + umlaut, "text/html"},
      {"meta in a comment", "text/html", "<!-- <meta charset=x> -->" + umlaut, utf8},
      {"meta in the body past the first KiB", "text/html", longBody + "<meta charset=x>", utf8},
      {"tag never closed", "text/html", "<p " + std::string(3000, '<') + umlaut, utf8},
  };
  for (const Case& c : cases) EXPECT_EQ(ServedContentType({200, c.type, c.page}), c.expected) << c.name;
}

TEST(LocalNetworkAddress, LoopbackLinkLocalAndThisHostAreLocalPrivateRangesAreNot) {
  // The addresses vary scheme, account, port, brackets and capitals around the host, since none of
  // these may hide it. An ftp address in 10.x is expected to be local although the http one is
  // not, so the scheme counts too. The .invalid name is reserved and never resolves, and such a
  // host is expected to be not local.
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1/", true},
      {"http://127.9.8.7:8080/page.html", true},
      {"https://user:pw@127.0.0.1:443/x", true},
      {"http://[::1]:8000/", true},
      {"http://[::ffff:127.0.0.1]/", true},
      {"http://169.254.169.254/latest/meta-data/", true},
      {"http://[fe80::1]/", true},
      {"http://0.0.0.0:80/", true},
      {"http://[::]/", true},
      {"http://localhost/", true},
      {"HTTP://LOCALHOST./", true},
      {"ftp://10.0.0.1/", true},
      {"http://10.1.2.3/", false},
      {"http://192.168.1.10:8080/intranet", false},
      {"http://172.16.0.1/", false},
      {"http://[fd00::1]/", false},
      {"http://93.184.216.34/", false},
      {"http://name.invalid/", false},
  };
  for (const auto& [url, local] : cases) EXPECT_EQ(IsLocalNetworkAddress(url), local) << url;
}
