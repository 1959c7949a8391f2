#pragma once
// The page renderer: one headless browser per process, driven over its
// DevTools pipe.
//
// The browser starts on first use in its own process group with a private
// profile folder (0700) and talks NUL-terminated JSON on descriptors 3 and 4.
// One reader thread takes every message; calls wait for their own answer
// with a deadline, never longer. Each render gets a fresh browser context,
// disposed afterwards, so no cache, cookie or credential outlives it. A
// browser that stops answering (or dies) is killed with its group and
// started again by the next render.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::browser {

using Clock = std::chrono::steady_clock;

// Pages of the job reach the browser under this origin, answered by the
// render's own serve function; the name is reserved and never resolves, so
// nothing under it reaches the network.
inline constexpr const char* kLocalOrigin = "http://tessaline.invalid/";

struct Resource {
  int status = 200;
  std::string mimeType = "text/html";
  std::string body;
};

// The Content-Type a served resource goes out with: its own, except for an
// HTML page in valid UTF-8 that names no character set where the browser
// looks for one (its type, a byte-order mark, <meta charset>, <meta
// http-equiv> or an XML declaration), which is said to be UTF-8; the browser
// would read it as Windows-1252, as a page off the web that says nothing.
std::string ServedContentType(const Resource& resource);

// Page setup handed with the print call (all lengths in inches).
struct PrintSettings {
  double paperWidth = 8.5;
  double paperHeight = 11.0;
  bool landscape = false;
  double marginTop = 0.4, marginBottom = 0.4, marginLeft = 0.4, marginRight = 0.4;
  double scale = 1.0;  // 0.1 .. 2.0
  bool background = false;
  // Templates of the header and footer (HTML); both empty: none shown.
  std::string headerTemplate;
  std::string footerTemplate;
};

// Basic-auth credentials of one address: answered only to a challenge of
// that very origin ("http://host:port" as the browser names it), and only
// once, so a wrong pair fails instead of asking again.
struct Credentials {
  std::string user;
  std::string password;
  std::string origin;
};

// How far a render came; reported as each step is reached.
enum class RenderStage {
  kNone,
  kBrowserReady,  // the browser answers
  kContextReady,  // a fresh context with its page exists
  kSessionReady,  // the page's events are handled
  kNavigating,    // the load is about to start
  kNavigated,     // the navigation call has returned
  kLoaded,        // the load event came (and the insertions are done)
  kPrinting,      // the print call is about to start
  kPrinted,       // the print call has returned
  kSpooled,       // the whole PDF has been received
};

struct RenderRequest {
  std::string url;
  // Answers requests under kLocalOrigin (called on the reader thread);
  // nullopt: the request fails as not found.
  std::function<std::optional<Resource>(const std::string& url)> serve;
  // Whether addresses outside kLocalOrigin may load.
  bool allowNetwork = false;
  // Whether those may reach this machine's own services: loopback, link-local
  // and "this host" addresses (private ranges are always reachable).
  bool allowLocalAddresses = false;
  // Every http and https address goes to serve first, not only those under
  // kLocalOrigin (a page that brings its resources along).
  bool serveEverything = false;
  std::optional<Credentials> credentials;
  // The page's own scripts never run (the insertions below still work).
  bool disableScripts = false;
  // How long the page's scripts may run, from the start of the load; past
  // it they are ended and disabled, and the page prints as it stands.
  // Zero: until the deadlines.
  std::chrono::milliseconds scriptBudget{0};
  // HTML inserted at the start of each body ("afterbegin") and after it
  // ("afterend"), in the page and its frames; handed to the page as call
  // arguments, never as script text.
  std::string insertAfterBegin;
  std::string insertAfterEnd;
  // Bytes the page may receive in all and pages it may print; 0: no limit.
  int64_t maxBytes = 0;
  int32_t maxPages = 0;
  PrintSettings print;
  std::string pdfPath;
  // The navigation call, the wait for the load event and everything else
  // end at these points in time; unset ones take `deadline`.
  Clock::time_point navigateDeadline{};
  Clock::time_point loadDeadline{};
  Clock::time_point deadline;
  // Polled by every wait; true ends the render as stopped.
  std::function<bool()> stopRequested;
  // Told of every stage reached (on the rendering thread).
  std::function<void(RenderStage)> onStage;
};

enum class RenderStatus { kOk, kTimedOut, kFailed, kStopped };

struct RenderResult {
  RenderStatus status = RenderStatus::kFailed;
  RenderStage reached = RenderStage::kNone;
  // The main document's HTTP status (0 when none came).
  int httpStatus = 0;
  // The page's scripts were ended at their budget.
  bool scriptsStopped = false;
  std::string error;
};

// The renders of a parser kind; the browser below is the real one, tests may
// put a double in its place.
class PageRenderer {
public:
  virtual ~PageRenderer() = default;
  virtual RenderResult Render(const RenderRequest& request) = 0;
};

struct BrowserOptions {
  std::string program = "chromium-headless-shell";
  // Parent of the private profile folder; empty: the temporary folder.
  std::string workRoot;
  // How long the browser may take to answer a housekeeping call (start,
  // context dispose) before it counts as hung.
  std::chrono::milliseconds answerLimit{10000};
  // When we run as root: the account the browser runs as instead (empty or
  // unknown: none, the browser runs as root without its sandbox).
  std::string account{};
};

class Browser : public PageRenderer {
public:
  explicit Browser(BrowserOptions options = {});
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Loads request.url in a fresh context, waits for its load event and
  // prints it into request.pdfPath. Renders of several threads run side by
  // side, each in its own context (the callers bound how many).
  RenderResult Render(const RenderRequest& request) override;
  // Process id of the running browser (0 when none), for tests and shutdown.
  int Pid() const;
  // Ends the browser and its group.
  void Stop();
  // Kills the browser's group at once, also while a render runs (that
  // render fails; the next one starts a new browser).
  void Kill();
  // Kill, and the profile folder removed: for a process about to end.
  void End();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether a network address leads to this machine: its host (a literal or
// every address a name resolves to) is loopback (127.0.0.0/8, ::1), link-local
// (169.254.0.0/16, fe80::/10) or "this host" (0.0.0.0/8, ::). Addresses
// that are not http or https count as local.
bool IsLocalNetworkAddress(const std::string& url);

// The process's shared browser, started on its first render; its options
// come from the provider configured before (asked once, at first use, when
// the program's settings are known).
Browser& SharedBrowser();
void ConfigureSharedBrowser(std::function<BrowserOptions()> provider);
// Kills the shared browser's group when it has been started (the shutdown
// of the web-page kind); nothing else is touched.
void KillSharedBrowser();
// At the program's end (which runs no destructors): kills the shared
// browser's group and removes its profile folder.
void EndSharedBrowser();

}  // namespace platform::browser
