#include "converter/office/WebPageThread.h"

#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/kernel/JobEnd.h"
#include "converter/office/PageSetupCodes.h"
#include "converter/office/WebArchive.h"
#include "paper/PaperUtils.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "platform/text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <utility>

namespace office {

namespace browser = platform::browser;
namespace fs = platform::fs;
namespace stdfs = std::filesystem;
namespace text = platform::text;
using platform::log::Line;

namespace {

constexpr double kTenthsMmPerInch = 254.0;

std::string Encode(std::string_view path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string MimeTypeOf(const std::string& file) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"}, {".htm", "text/html"}, {".shtml", "text/html"},
      {".xhtml", "application/xhtml+xml"}, {".xht", "application/xhtml+xml"}, {".xml", "text/xml"},
      {".mht", "multipart/related"}, {".mhtml", "multipart/related"}, {".css", "text/css"},
      {".js", "text/javascript"}, {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
      {".gif", "image/gif"}, {".svg", "image/svg+xml"}, {".webp", "image/webp"}, {".bmp", "image/bmp"},
      {".ico", "image/x-icon"}, {".txt", "text/plain"}, {".woff", "font/woff"}, {".woff2", "font/woff2"},
      {".ttf", "font/ttf"}, {".otf", "font/otf"},
  };
  const std::string ext = text::LowerCase(fs::ExtractFileExt(file));
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

constexpr const char* kSharedPictures = "global.html.images";

}  // namespace

std::string LocalPages::PageAddress() const {
  return std::string(browser::kLocalOrigin) + Encode(fs::ExtractFileName(page));
}

std::optional<browser::Resource> LocalPages::Serve(const std::string& url) const {
  std::string_view rest(url);
  if (rest.rfind(browser::kLocalOrigin, 0) != 0) return std::nullopt;
  rest.remove_prefix(std::string_view(browser::kLocalOrigin).size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto relative = PercentDecode(rest);
  if (!relative || relative->empty() || relative->find('\0') != std::string::npos) return std::nullopt;
  for (const auto& part : stdfs::path(*relative))
    if (part == ".." || part == ".") return std::nullopt;
  // Each file is read into memory within what the job has left; the first
  // that would pass a limit refuses the page, and nothing more is read.
  auto read = [&](int fd, const std::string& file) -> std::optional<browser::Resource> {
    if (fd < 0) return std::nullopt;
    size_t room = size_t{1} << 31;
    {
      std::lock_guard<std::mutex> lock(served->mutex);
      if (served->refusal.empty() && maxFiles > 0 && served->files >= maxFiles)
        served->refusal = "it asks for more than " + std::to_string(maxFiles) + " of its own files";
      if (!served->refusal.empty()) {
        ::close(fd);
        return std::nullopt;
      }
      ++served->files;
      if (maxBytes > 0) room = static_cast<size_t>(maxBytes - served->bytes);
    }
    auto body = fs::ReadDescriptor(fd, room, file);
    const int err = errno;
    ::close(fd);
    std::lock_guard<std::mutex> lock(served->mutex);
    // Reads that ran side by side each had the room left before them: what
    // they read together is held to the budget here.
    const bool over = body && maxBytes > 0 && served->bytes + static_cast<int64_t>(body->size()) > maxBytes;
    if (!body || over) {
      if ((over || err == EFBIG) && served->refusal.empty())
        served->refusal = "its own files exceed " + std::to_string(maxBytes) + " bytes (" + file + ")";
      return std::nullopt;
    }
    served->bytes += static_cast<int64_t>(body->size());
    return browser::Resource{200, MimeTypeOf(file), std::move(*body)};
  };
  if (*relative == fs::ExtractFileName(page)) return read(fs::OpenRegularFile(page, nullptr, true), page);
  // A ticket is never a picture, whatever folder holds it.
  if (text::LowerCase(fs::ExtractFileExt(*relative)) == ".$$$") return std::nullopt;
  for (const auto& folder : pictureFolders) {
    if (!folder) continue;
    // Pictures are named bare or under their folder's name.
    std::string name = *relative;
    const std::string own = fs::ExtractFileName(fs::ExcludeTrailingSlash(folder->Path())) + "/";
    if (name.rfind(own, 0) == 0) name.erase(0, own.size());
    if (name.empty()) continue;
    // Reached from the held folder one name at a time: a link anywhere on
    // the way (put there before or swapped in now) ends the look-up.
    std::string why;
    const int fd = folder->OpenDocument(name, &why);
    if (fd < 0 && errno == EMLINK) {
      std::lock_guard<std::mutex> lock(served->mutex);
      served->refusedPictures.push_back(why);
    }
    if (auto res = read(fd, folder->Path() + name)) return res;
  }
  return std::nullopt;
}

std::string LocalPages::Refusal() const {
  std::lock_guard<std::mutex> lock(served->mutex);
  return served->refusal;
}

std::vector<std::string> LocalPages::TakeRefusedPictures() const {
  std::lock_guard<std::mutex> lock(served->mutex);
  return std::exchange(served->refusedPictures, {});
}

browser::PrintSettings WebPrintSettings(const config::JobOptions& job, std::time_t now) {
  const auto& o = job.ParserInfo.ExplorerConfig;
  browser::PrintSettings p;
  int width = 0, length = 0;  // tenths of a millimetre, as a printer's paper
  if (o.PaperSize >= 1) {
    width = static_cast<int>(std::lround(paper::PaperWidthByIndex(o.PaperSize) * kTenthsMmPerInch / 72.0));
    length = static_cast<int>(std::lround(paper::PaperHeightByIndex(o.PaperSize) * kTenthsMmPerInch / 72.0));
  } else if (!job.UsePrinter.empty()) {
    const config::TPaperDimensions d = config::GetPrinterPaperDimensions(job.UsePrinter);
    width = d.Width;
    length = d.Length;
  }
  if (width > 0 && length > 0) {
    p.paperWidth = width / kTenthsMmPerInch;
    p.paperHeight = length / kTenthsMmPerInch;
  }
  p.landscape = o.Orientation == 2;
  if (o.LeftMargin >= 0) p.marginLeft = o.LeftMargin;
  if (o.RightMargin >= 0) p.marginRight = o.RightMargin;
  if (o.TopMargin >= 0) p.marginTop = o.TopMargin;
  if (o.BottomMargin >= 0) p.marginBottom = o.BottomMargin;
  p.scale = o.Scaling > 0 ? std::clamp(o.Scaling, 10, 200) / 100.0 : 1.0;
  p.background = o.ConvertBackground;
  p.headerTemplate = PageSetupTemplate(o.Header, now);
  p.footerTemplate = PageSetupTemplate(o.Footer, now);
  return p;
}

TIEThread::TIEThread(config::JobOptions job, browser::PageRenderer& renderer)
    : TAppParserThread(std::move(job), config::ParserKind::HTML, kWebPageCreator), renderer_(renderer) {}

bool TIEThread::HoldPageFiles() {
  const std::string name = fs::ExtractFileName(Job.InputFile);
  std::string why = "the document's folder cannot be opened";
  pageFolder_ = kernel::InputFolderOf(Job);
  if (pageFolder_) {
    // Once, here: a link under either name is refused, and a folder
    // exchanged for one later is still the folder held.
    auto hold = [this](const std::string& folder) -> std::shared_ptr<const fs::JobFolder> {
      if (auto held = pageFolder_->OpenFolder(folder)) return std::make_shared<const fs::JobFolder>(std::move(*held));
      return nullptr;
    };
    ownPictures_ = hold(name + ".imgs");
    sharedPictures_ = hold(kSharedPictures);
  }
  if (!text::SameText(Job.DocumentFile, Job.InputFile)) return true;
  // A page converted where it lies is read from the document as the job
  // holds it, into its work copy, and from there on only that copy is read.
  int fd = Job.SourceLockHandle;
  const bool opened = fd < 0 && pageFolder_;
  if (opened) fd = pageFolder_->OpenDocument(name, &why);
  const std::string copy = fs::IncludeTrailingSlash(Job.WorkFolder) + name;
  const bool copied = fd >= 0 && fs::CopyWorkFile(fd, Job.InputFile, copy, &why);
  if (opened && fd >= 0) ::close(fd);
  if (!copied) {
    Line("Unable to make the work copy of " + Job.InputFile + ": " + why);
    return false;
  }
  Job.DocumentFile = copy;
  return true;
}

bool TIEThread::HoldShortcutTarget(WebAddress& address) {
  std::string why = "the watched folder cannot be opened";
  std::shared_ptr<const fs::JobFolder> watched = Job.WatchedFolderHandle;
  if (!watched && !Job.InputFolder.empty())
    if (auto opened = fs::JobFolder::OpenConfigured(Job.InputFolder, &why))
      watched = std::make_shared<const fs::JobFolder>(std::move(*opened));
  int fd = -1;
  if (watched) {
    // The address was checked with every link resolved; the page is then
    // reached below the held watched folder by those names, none a link.
    const std::string resolved = fs::ResolvedPath(fs::ExcludeTrailingSlash(watched->Path()), /*mustExist=*/true);
    const std::string root = fs::IncludeTrailingSlash(resolved);
    why = "it lies outside the watched folder";
    if (!resolved.empty() && address.url.size() > root.size() && address.url.compare(0, root.size(), root) == 0)
      fd = watched->OpenDocument(address.url.substr(root.size()), &why);
  }
  const std::string folder = fs::IncludeTrailingSlash(Job.WorkFolder) + "page/";
  const std::string copy = folder + fs::ExtractFileName(address.url);
  const bool copied = fd >= 0 && fs::ForceDirectories(folder, 0700, &why) && fs::CopyWorkFile(fd, address.url, copy, &why);
  if (fd >= 0) ::close(fd);
  if (!copied) {
    Line("Unable to load the shortcut's address, " + why + ": " + Job.InputFile);
    return false;
  }
  address.url = copy;
  return true;
}

browser::RenderRequest TIEThread::Request(const WebAddress& address, std::string* error) {
  const auto settings = config::Settings();
  const auto& o = Job.ParserInfo.ExplorerConfig;
  browser::RenderRequest r;
  r.maxBytes = int64_t{settings->WebPageMaxMegabytes} << 20;
  r.maxPages = settings->WebPageMaxPages;
  // One budget for the job: an attempt after a failed one gets what the
  // earlier ones left.
  if (!pages_) {
    pages_ = std::make_shared<LocalPages>();
    pages_->maxBytes = r.maxBytes;
    pages_->maxFiles = settings->WebPageMaxFiles;
  }
  std::shared_ptr<LocalPages> pages = pages_;
  const std::string document = address.local ? address.url : Job.DocumentFile;
  const bool web = !address.local && text::LowerCase(fs::ExtractFileExt(Job.DocumentFile)) == ".url";
  // Local pages and remote ones alike reach the network unless the job
  // works offline; this machine's own services only when allowed.
  r.allowNetwork = !o.WorkOffline;
  r.allowLocalAddresses = settings->WebPageAllowLocalAddresses;
  r.scriptBudget = std::chrono::seconds(std::max(0, settings->WebPageScriptSeconds));
  if (web) {
    r.url = address.url;
    r.credentials = address.credentials;
    // A remote page gets nothing of this machine's files.
    pages.reset();
  } else {
    pages->page = document;
    pages->pictureFolders.clear();
    for (const auto& held : {ownPictures_, sharedPictures_})
      if (held) pages->pictureFolders.push_back(held);
    r.url = pages->PageAddress();
  }
  // The job's own page is a page whatever its name says.
  r.serve = [pages, main = r.url](const std::string& url) -> std::optional<browser::Resource> {
    if (!pages) return std::nullopt;
    auto res = pages->Serve(url);
    if (res && url == main && res->mimeType == "application/octet-stream") res->mimeType = "text/html";
    return res;
  };
  const std::string ext = text::LowerCase(fs::ExtractFileExt(document));
  if (!web && (ext == ".mht" || ext == ".mhtml")) {
    // A web archive brings its resources: every address is answered from
    // its parts (the page at its own address, so that its links resolve as
    // saved), and nothing reaches the network.
    std::string why;
    auto text = fs::ReadFile(document, static_cast<size_t>(std::max<int64_t>(r.maxBytes, 1 << 20)), &why);
    auto archive = text ? ParseWebArchive(*text, &why) : std::nullopt;
    if (!archive) {
      *error = "the web archive cannot be read (" + why + ")";
      r.url.clear();
      return r;
    }
    auto shared = std::make_shared<WebArchive>(std::move(*archive));
    const bool ownAddress =
        shared->mainLocation.rfind("http://", 0) == 0 || shared->mainLocation.rfind("https://", 0) == 0;
    const std::string main = ownAddress ? shared->mainLocation : r.url;
    r.url = main;
    // Its resources came with it: nothing leaves the machine.
    r.serveEverything = true;
    r.allowNetwork = false;
    r.serve = [shared, main](const std::string& url) -> std::optional<browser::Resource> {
      const std::string key = url.substr(0, url.find('#'));
      if (key == main) return shared->page;
      auto it = shared->parts.find(key);
      if (it == shared->parts.end()) return std::nullopt;
      return it->second;
    };
  }
  r.disableScripts = o.DisableScripts;
  r.insertAfterBegin = o.HTMLHeader;
  r.insertAfterEnd = o.HTMLFooter;
  r.print = WebPrintSettings(Job, std::chrono::system_clock::to_time_t(kernel::Now()));
  if (o.Scaling > 0 && (o.Scaling < 10 || o.Scaling > 200))
    Line("Scaling " + std::to_string(o.Scaling) + "% is outside 10-200%, printed at " +
         std::to_string(std::clamp(o.Scaling, 10, 200)) + "%: " + Job.InputFile);
  r.pdfPath = SpoolFile;
  // The budgets of the page's waits: the load call ten seconds before the
  // job's end, the load event five, everything else the job's end.
  const auto now = browser::Clock::now();
  const int32_t left = SecondsLeft();
  r.navigateDeadline = now + std::chrono::seconds(std::max(left - 10, 1));
  r.loadDeadline = now + std::chrono::seconds(std::max(left - 5, 1));
  r.deadline = now + std::chrono::seconds(std::max(left, 1));
  r.stopRequested = [this] { return StopRequested(); };
  return r;
}

void TIEThread::Attempt(const WebAddress& address) {
  ResultCode = kStepAttempt;
  const bool debug = Debug();
  try {
    SpoolFile = platform::ids::UniqueName(fs::IncludeTrailingSlash(Job.WorkFolder), ".pdf");
    std::string error = "the page lies outside the job's folders";
    browser::RenderRequest request = Request(address, &error);
    if (request.url.empty()) {
      // Nothing to load: no attempt is made, none follows.
      Line("Unable to convert the page, " + error + ": " + Job.InputFile);
      return;
    }
    ResultCode = kStepBeforeBrowser;
    request.onStage = [&](browser::RenderStage stage) {
      switch (stage) {
        case browser::RenderStage::kNone: break;
        case browser::RenderStage::kBrowserReady: ResultCode = kStepBrowserAsked; break;
        case browser::RenderStage::kContextReady: ResultCode = kStepContext; break;
        case browser::RenderStage::kSessionReady:
          ResultCode = kStepEvents;
          LogStep("Opening: ");
          break;
        case browser::RenderStage::kNavigating: ResultCode = kStepBeforeLoad; break;
        case browser::RenderStage::kNavigated: ResultCode = kStepNavigated; break;
        case browser::RenderStage::kLoaded:
          ResultCode = kStepLoaded;
          if (debug) LogStep("End loading ");
          // Printing is possible as soon as the page has loaded.
          ResultCode = kStepPrintReady;
          if (debug) LogStep("Ready for Printing: ");
          break;
        case browser::RenderStage::kPrinting:
          ResultCode = kStepBeforePrint;
          LogStartPrinting();
          break;
        case browser::RenderStage::kPrinted:
          ResultCode = kStepPrinted;
          if (debug) LogStep("Checking temporary PS file: ");
          break;
        case browser::RenderStage::kSpooled: ResultCode = kStepSpooled; break;
      }
    };
    const browser::RenderResult result = renderer_.Render(request);
    if (pages_) {
      for (const std::string& why : pages_->TakeRefusedPictures()) Line("Picture refused, " + why + ": " + Job.InputFile);
      // A page whose own files pass the job's limits is refused whole, and
      // no attempt follows: each would ask for the same.
      if (const std::string why = pages_->Refusal(); !why.empty()) {
        Line("Unable to convert the page, " + why + ": " + Job.InputFile);
        ResultCode = kStepAttempt;
        return;
      }
    }
    if (result.scriptsStopped)
      Line("Page scripts ended after " + std::to_string(request.scriptBudget.count() / 1000) +
           " s, the page printed as it stood: " + Job.InputFile);
    switch (result.status) {
      case browser::RenderStatus::kOk: break;
      case browser::RenderStatus::kTimedOut:
        if (result.reached < browser::RenderStage::kLoaded) LogStep("IE Timeout: ");
        else if (debug) LogStep("IE TimeOut: ");
        ResultCode = kernel::kResultTimedOut;
        return;
      case browser::RenderStatus::kStopped: ResultCode = kernel::kResultTimedOut; return;
      case browser::RenderStatus::kFailed:
        // The attempt ends at its step; no error page is ever printed.
        Line("Unable to convert the page (" + result.error + "): " + Job.InputFile);
        return;
    }
    if (!PrintingJob()) LogStep("End printing: ");
    // The page setup went with the print call: nothing to restore, so the
    // result goes from 0 straight to the pipeline's.
    if (config::IsFileNonEmpty(SpoolFile)) ResultCode = kernel::kResultOk;
    HandOn(kernel::RenderInput::PDF, true);
    if (PrintingJob() && ResultCode == kernel::kResultOk) LogStep("End printing: ");
  } catch (const std::exception& e) {
    if (ResultCode == kernel::kResultOk) ResultCode = kStepLateException;
    LogFailure(e);
  }
}

void TIEThread::Execute() {
  ResultCode = kStepAttempt;
  if (!HoldPageFiles()) return;
  WebAddress address;
  address.url = Job.DocumentFile;
  if (text::SameText(fs::ExtractFileExt(Job.DocumentFile), ".url")) {
    address = ParseWebAddress(ReadInternetShortcut(Job.DocumentFile), Job.InputFolder);
    if (Debug()) Line("URL: " + address.masked);
    if (!address.error.empty()) {
      Line("Unable to load the shortcut's address, " + address.error + ": " + Job.InputFile);
      return;
    }
    if (address.local && !HoldShortcutTarget(address)) return;
  }
  for (;;) {
    ++attempts_;
    Attempt(address);
    const int32_t r = ResultCode;
    if (r == kStepAttempt || r == kernel::kResultOk || r == kernel::kResultTimedOut) break;
    if (attempts_ >= 3 || SecondsLeft() < 1 || StopRequested()) break;
  }
  // The pictures saved beside the page go with it: the folder held, and
  // only while its name still is that folder.
  if (ownPictures_ && pageFolder_)
    config::DeleteFolderTree(*pageFolder_, fs::ExtractFileName(Job.InputFile) + ".imgs", *ownPictures_, true);
}

}  // namespace office
