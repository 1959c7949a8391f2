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

struct RenderRequest {
  std::string url;
  // Answers requests under kLocalOrigin (called on the reader thread);
  // nullopt: the request fails as not found.
  std::function<std::optional<Resource>(const std::string& url)> serve;
  // Whether addresses outside kLocalOrigin may load.
  bool allowNetwork = false;
  PrintSettings print;
  std::string pdfPath;
  Clock::time_point deadline;
};

enum class RenderStatus { kOk, kTimedOut, kFailed };

struct RenderResult {
  RenderStatus status = RenderStatus::kFailed;
  std::string error;
};

struct BrowserOptions {
  std::string program = "chromium-headless-shell";
  // Parent of the private profile folder; empty: the temporary folder.
  std::string workRoot;
  // How long the browser may take to answer a housekeeping call (start,
  // context dispose) before it counts as hung.
  std::chrono::milliseconds answerLimit{10000};
};

class Browser {
public:
  explicit Browser(BrowserOptions options = {});
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Loads request.url in a fresh context, waits for its load event and
  // prints it into request.pdfPath. Renders are serialised.
  RenderResult Render(const RenderRequest& request);
  // Process id of the running browser (0 when none), for tests and shutdown.
  int Pid() const;
  // Ends the browser and its group.
  void Stop();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process's shared browser, started on its first render.
Browser& SharedBrowser();

}  // namespace platform::browser
