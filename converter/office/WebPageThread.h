#pragma once
// Web pages and Internet shortcuts: the page loads in a headless browser,
// prints to PDF with the folder's paper, margins, header and footer, and the
// output pipeline turns the PDF into the folder's target.
//
// Each attempt gets a fresh browser context; a failed attempt (not a time-out)
// is tried again while time is left, at most three in all. The result follows
// the steps reached, so that a failure tells where the job stopped.
#include "converter/office/AppParserThread.h"
#include "converter/office/WebAddress.h"
#include "platform/browser.h"

#include <ctime>
#include <string>

namespace office {

inline constexpr const char* kWebPageCreator = "Varnel Tessaline - HTML parser";

// Step codes of an attempt.
enum WebStep : int32_t {
  kStepAttempt = -1,
  kStepBeforeBrowser = -2,
  kStepBrowserAsked = -3,
  kStepContext = -4,
  kStepEvents = -5,
  kStepBeforeLoad = -6,
  kStepNavigated = -7,
  kStepLoaded = -8,
  kStepPrintReady = -9,
  kStepBeforePrint = -10,
  kStepPrinted = -11,
  kStepSpooled = -12,
  kStepRestored = -13,  // not reached apart: nothing is restored, 0 goes on to the pipeline
  kStepLateException = -14,
};

// The job's skeleton is the application parsers' one; SpoolFile is the PDF
// the browser printed, PrinterName stays empty (no printer is involved).
class TIEThread : public TAppParserThread {
public:
  TIEThread(config::JobOptions job, platform::browser::PageRenderer& renderer);

  // Attempts made (for tests and the log).
  int Attempts() const { return attempts_; }

protected:
  void Execute() override;

private:
  void PrepareDocument();
  void Attempt(const WebAddress& address);
  // The render of the job's page; an empty url (with *error) when there is
  // nothing to load.
  platform::browser::RenderRequest Request(const WebAddress& address, std::string* error);

  platform::browser::PageRenderer& renderer_;
  int attempts_ = 0;
};

// The print call's page setup of a job (paper from the paper table or the
// job's printer, orientation, margins in inches, scale clamped to 10-200 %,
// background, header and footer templates).
platform::browser::PrintSettings WebPrintSettings(const config::JobOptions& job, std::time_t now);

// Answers the browser's requests under the reserved origin from the job's
// work folder ("work/...") and its watched folder tree ("in/..."); nothing
// outside them, no link out of them, regular files up to maxBytes only.
struct LocalPages {
  std::string workFolder;
  std::string watchedFolder;
  int64_t maxBytes = 0;
  std::optional<platform::browser::Resource> Serve(const std::string& url) const;
  // The reserved-origin address of a file inside one of the two folders;
  // empty when it lies in neither.
  std::string AddressOf(const std::string& file) const;
};

}  // namespace office
