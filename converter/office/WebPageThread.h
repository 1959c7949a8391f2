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
#include "platform/fs.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

struct LocalPages;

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
  // The page's folders, held from here on: the one that holds the page and
  // its picture folders beside it, each opened once without following a
  // link; a page that lies in the input folder becomes a work copy made from
  // its held descriptor. False when the page cannot be copied.
  bool HoldPageFiles();
  // A local page a shortcut names, copied into the work folder from below
  // the held watched folder (never through a link); the copy is what loads.
  bool HoldShortcutTarget(WebAddress& address);
  void Attempt(const WebAddress& address);
  // The render of the job's page; an empty url (with *error) when there is
  // nothing to load.
  platform::browser::RenderRequest Request(const WebAddress& address, std::string* error);

  platform::browser::PageRenderer& renderer_;
  int attempts_ = 0;
  std::shared_ptr<const platform::fs::JobFolder> pageFolder_;
  std::shared_ptr<const platform::fs::JobFolder> ownPictures_, sharedPictures_;
  // The page's own files, served to every attempt within one budget.
  std::shared_ptr<LocalPages> pages_;
};

// The print call's page setup of a job (paper from the paper table or the
// job's printer, orientation, margins in inches, scale clamped to 10-200 %,
// background, header and footer templates).
platform::browser::PrintSettings WebPrintSettings(const config::JobOptions& job, std::time_t now);

// Answers the browser's requests under the reserved origin with the job's
// own page and the pictures that belong to it, nothing else: never a ticket,
// another document of the watched tree or a file reached through a link.
// Each picture is opened below its held folder, never through a link and
// never out of it, whatever the folder's name points to by then, and read
// from there into memory: nothing is copied to disk.
//
// What the page may ask for is bounded for the whole job (every attempt
// counts): maxBytes of files read in all, maxFiles files (0: no limit). A
// file is counted by the bytes actually read, so a sparse file or one that
// grows while it is read costs no more than the bound. Past either limit
// nothing more is served and Refusal() says why.
struct LocalPages {
  std::string page;  // the job's document (its copy in the work folder)
  // its picture folders, held open, looked up in order
  std::vector<std::shared_ptr<const platform::fs::JobFolder>> pictureFolders;
  int64_t maxBytes = 0;
  int32_t maxFiles = 0;
  // The page's own address under the reserved origin: its file name, so
  // that the page's relative references name its pictures.
  std::string PageAddress() const;
  std::optional<platform::browser::Resource> Serve(const std::string& url) const;
  // Why the page is refused: the limit its files passed; empty while within.
  std::string Refusal() const;
  // The reasons of pictures refused since the last call (a hard link the
  // kernel lets anyone make to another account's file; see OpenDocument).
  std::vector<std::string> TakeRefusedPictures() const;

  // What the job's requests have taken so far (shared by the copies the
  // render's callbacks hold).
  struct Served {
    std::mutex mutex;
    int64_t bytes = 0;
    int32_t files = 0;
    std::string refusal;
    std::vector<std::string> refusedPictures;
  };
  std::shared_ptr<Served> served = std::make_shared<Served>();
};

}  // namespace office
