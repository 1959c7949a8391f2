/*
 * Turns a report snapshot into printed pages or into input for the output pipeline. Execute works
 * on a private copy, has ReadPages unpack the page metafiles, and then takes one of two routes:
 * RunViewer lets the external viewer print the copy and uses the first page only to choose the
 * paper, while DrawPages passes every page to a helper program that makes a PDF. SpoolFile links
 * the steps: it names the page files, receives the result and is deleted once the result has been
 * handed on. Both routes report 0 for success.
 */
#include "converter/office/SnapshotParser.h"

#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/config/UtilsProcess.h"
#include "paper/PaperUtils.h"
#include "platform/docfile.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "platform/metafile.h"
#include "platform/spooler.h"
#include "platform/text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <mutex>
#include <optional>
#include <set>

namespace office {

namespace fs = platform::fs;
namespace docfile = platform::docfile;

namespace {

constexpr const char* kCompoundName = "_AccRpt_.snp";
constexpr const char* kDrawingProgram = "snapsift";
// What one snapshot may bring: pages, bytes of one page (all of them
// together: kSnapshotBudgetBytes).
constexpr int kMaxPages = 5000;
constexpr uint64_t kMaxPageBytes = 64ull << 20;

// An inch is 25.4 mm or 72 points, so 210 mm become about 595.28 points.
double MmToPoints(double mm) { return mm * 72.0 / 25.4; }

// The page's frame in millimetres; nullopt when the file holds no metafile.
std::optional<std::pair<double, double>> PageFrame(const std::string& file) {
  const auto data = fs::ReadFile(file, kMaxPageBytes);
  if (!data) return std::nullopt;
  const auto frame = platform::metafile::EnhancedFrame(*data);
  if (!frame) return std::nullopt;
  // The frame counts hundredths of a millimetre: 21000 becomes 210 mm.
  return std::make_pair(frame->width / 100.0, frame->height / 100.0);
}

// Rounds to two decimals, though the text shows six: 595.2756 becomes 595.280000.
std::string Number(double v) { return std::to_string(std::lround(v * 100) / 100.0); }

}  // namespace

// The size is chosen first and turned afterwards, so a table row follows the orientation too. A
// frame of 297 x 210 mm with paperSize 0 and orientation 1 starts as 841.89 x 595.28 points and is
// swapped to 595.28 x 841.89. A square page is left alone.
SnapshotPaper SnapshotPagePaper(double frameWidth, double frameHeight, int paperSize, int orientation) {
  SnapshotPaper p{MmToPoints(frameWidth), MmToPoints(frameHeight)};
  if (paperSize > 0) p = {double(paper::PaperWidthByIndex(paperSize)), double(paper::PaperHeightByIndex(paperSize))};
  const bool landscape = orientation == 2 || (orientation != 1 && frameWidth > frameHeight);
  if (landscape != (p.width > p.height) && p.width != p.height) std::swap(p.width, p.height);
  return p;
}

// Rounding to whole points absorbs the fractions left by the millimetre conversion: 841.89 x
// 595.28 is compared as 842 x 595 and also matches a row of 595 x 842. Of several rows with the
// same size the lowest wins.
int SnapshotPaperRow(double pageWidth, double pageHeight) {
  const long w = std::lround(pageWidth), h = std::lround(pageHeight);
  for (int row = 1; row <= 118; ++row) {
    const long rw = paper::PaperWidthByIndex(row), rh = paper::PaperHeightByIndex(row);
    if ((rw == w && rh == h) || (rw == h && rh == w)) return row;
  }
  return 0;
}

// For an upright or square page the value keeps its meaning; for a wide page it is reversed. On a
// page of 842 x 595, orientation 1 gives 2 and orientation 2 gives 1.
int SnapshotOrientation(int orientation, double pageWidth, double pageHeight) {
  if (orientation <= 0) return orientation;
  if (pageWidth <= pageHeight) return orientation == 1 ? 1 : 2;
  return orientation == 2 ? 1 : 2;
}

TSnapShotThread::TSnapShotThread(config::JobOptions job)
    : TAppParserThread(std::move(job), config::ParserKind::Snapshot, "Varnel Tessaline - MS Snapshot parser") {
  // Only the viewer prints; the own route draws its pages into a PDF.
  if (ViewerRoute()) ChoosePrinter(true);
}

// Without loaded settings the answer is false and the pages are drawn here. A UseParser other than
// 0 also forces that route, even when a viewer is configured and enabled.
bool TSnapShotThread::ViewerRoute() const {
  const auto s = config::Settings();
  return s && !s->Snapshot.path.empty() && s->App(config::kAppSNAPSHOT).Enabled &&
         Job.ParserInfo.SnapshotConfig.UseParser == 0;
}

bool TSnapShotThread::ReadPages(std::vector<std::string>& pages, bool firstOnly, std::string& why) {
  const std::string work = fs::IncludeTrailingSlash(Job.WorkFolder);
  compoundFile_ = work + kCompoundName;
  // A file left under this fixed name must not be taken for the one about to be extracted.
  fs::DeleteFile(compoundFile_);
  // Only the compound file is taken out: whatever else the cabinet holds is
  // never written.
  if (!config::RunExtractTool(Job.DocumentFile, work, {kCompoundName}, kSnapshotBudgetBytes, &why)) return false;
  if (!docfile::IsCompoundFile(compoundFile_)) {
    why = std::string(kCompoundName) + " is no compound file";
    return false;
  }
  auto storage = docfile::OpenCompoundFile(compoundFile_, docfile::AccessMode::Read, &why);
  if (!storage) return false;
  std::set<std::string> streams;
  for (const auto& e : storage->Children())
    if (!e.storage) streams.insert(e.name);
  // SpoolFile must be set by now: its name without the ending becomes the stem, so a spool file
  // x.pdf gives x_1.emf, x_2.emf and so on.
  const std::string stem = work + fs::ChangeFileExt(fs::ExtractFileName(SpoolFile), "");
  struct stat st {};
  // The extracted file counts towards the budget before the first page does.
  uint64_t total = ::stat(compoundFile_.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
  // Pages are looked up by number, not by the order of the streams, and the first gap ends the
  // document: streams 1, 2 and 4 give two pages.
  for (int n = 1; streams.count(std::to_string(n)) && !(firstOnly && n > 1); ++n) {
    if (n > kMaxPages) {
      why = "the snapshot has more than " + std::to_string(kMaxPages) + " pages";
      return false;
    }
    std::string bytes;
    if (!docfile::ReadStreamText(*storage, std::to_string(n), bytes, kMaxPageBytes)) {
      why = "page " + std::to_string(n) + " cannot be read or exceeds " + std::to_string(kMaxPageBytes) + " bytes";
      return false;
    }
    total += bytes.size();
    if (total > kSnapshotBudgetBytes) {
      why = "the snapshot's pages exceed " + std::to_string(kSnapshotBudgetBytes) + " bytes";
      return false;
    }
    const std::string page = stem + "_" + std::to_string(n) + ".emf";
    // Listed before it is written, so that DeletePageFiles also removes what a failed write may
    // have left.
    pages.push_back(page);
    if (!fs::WriteFileAtomic(page, bytes, {}, &why)) return false;
  }
  return true;
}

void TSnapShotThread::DeletePageFiles(const std::vector<std::string>& pages) const {
  for (const auto& p : pages) fs::DeleteFile(p);
  if (!compoundFile_.empty()) fs::DeleteFile(compoundFile_);
}

// ResultCode stays -1 until a route has finished, so each early return reports a failure. Those
// returns also remove the private printer themselves, since they bypass the common end.
void TSnapShotThread::Execute() {
  ResultCode = -1;
  const std::string work = fs::IncludeTrailingSlash(Job.WorkFolder);
  // The snapshot is worked on under a name of its own.
  const std::string copy = platform::ids::UniqueName(work, fs::ExtractFileExt(Job.InputFile));
  if (!fs::CopyWorkFile(Job.DocumentFile, copy)) {
    platform::log::Line("Cannot copy the document: " + Job.InputFile);
    RemovePrivatePrinter();
    return;
  }
  // The job's input itself is never deleted here, only an intermediate document that the copy
  // replaces.
  if (Job.DocumentFile != Job.InputFile) fs::DeleteFile(Job.DocumentFile);
  Job.DocumentFile = copy;
  const bool viewer = ViewerRoute();
  // The own route's "printer" is a PDF document of the work folder.
  if (!viewer) SpoolFile = platform::ids::UniqueName(work, ".pdf");

  std::vector<std::string> pages;
  std::string why;
  // The viewer prints the whole copy itself, so one page is enough for it; it also goes on when
  // the list is empty, with the paper settings untouched.
  const bool readable = ReadPages(pages, viewer, why);
  if (!readable || (!viewer && pages.empty())) {
    // An unreadable snapshot, or one without a page, prints nothing.
    if (!readable) {
      if (!why.empty()) platform::log::Line("Error: " + why + ": " + Job.InputFile);
      LogStep("Error parsing: ");
    }
    DeletePageFiles(pages);
    fs::DeleteFile(copy);
    RemovePrivatePrinter();
    return;
  }
  const int32_t printed = viewer ? RunViewer(pages) : DrawPages(pages);
  DeletePageFiles(pages);
  fs::DeleteFile(copy);
  if (PrinterTarget() || printed != 0) {
    // The pages went to the print system, or nothing was made.
    ResultCode = printed;
    LogFaxing();
    RemovePrivatePrinter();
  } else {
    ResultCode = 0;
    HandOn(viewer ? kernel::RenderInput::PS : kernel::RenderInput::PDF, true);
  }
  if (!SpoolFile.empty()) fs::DeleteFile(SpoolFile);
  // This format gets its closing log line here, after success only; the two routes write it
  // themselves for the other formats.
  if (Format() == OutputFormat::VRPRINT && ResultCode == 0) LogStep("End printing: ");
}

// The helper's arguments are the output file followed by width, height and metafile for each page.
// One page without a readable frame fails the whole document before the helper starts.
int32_t TSnapShotThread::DrawPages(const std::vector<std::string>& pages) {
  const auto& o = Job.ParserInfo.SnapshotConfig;
  config::TWordList words{SpoolFile};
  for (const std::string& page : pages) {
    const auto frame = PageFrame(page);
    if (!frame) {
      LogStep("Error parsing: ");
      return -1;
    }
    const SnapshotPaper p = SnapshotPagePaper(frame->first, frame->second, o.PaperSize, o.Orientation);
    words.insert(words.end(), {Number(p.width), Number(p.height), page});
  }
  LogStartPrinting();
  const std::string messages = platform::ids::UniqueName(fs::IncludeTrailingSlash(Job.WorkFolder), ".log");
  // With the time used up, the helper still gets one second rather than a limit of zero or less.
  const int32_t drawn = config::RunProgramRedirected(config::ModuleProgram(kDrawingProgram), words, Job.WorkFolder,
                                                     messages, std::max<int32_t>(SecondsLeft(), 1));
  std::string why = platform::text::Trim(fs::ReadFile(messages, 4096).value_or(""));
  fs::DeleteFile(messages);
  // An exit code of 0 is not enough: an empty or absent PDF is a failure too. A timeout keeps its
  // own code, and other failures become -1.
  if (drawn != 0 || !config::IsFileNonEmpty(SpoolFile)) {
    platform::log::Line((why.empty() ? "The pages cannot be drawn:" : why) + " " + Job.InputFile);
    return drawn == kernel::kResultTimedOut ? drawn : -1;
  }
  int32_t result = 0;
  if (PrinterTarget()) {
    // Printing jobs reach their printer only when the print system took
    // every page.
    std::lock_guard<platform::locks::TurnLock> lock(config::DefaultPrinterLock());
    std::string failure;
    if (!platform::spooler::PrintFileAndWait(Job.UsePrinter, SpoolFile, fs::ExtractFileName(Job.InputFile),
                                             std::max<int32_t>(SecondsLeft(), 1), &failure)) {
      platform::log::Line("Error printing: " + Job.InputFile + (failure.empty() ? "" : " (" + failure + ")"));
      result = -1;
    }
  }
  if (Format() != OutputFormat::VRPRINT) LogStep("End printing: ");
  return result;
}

// Writes the derived paper and orientation back into the job's options, so they remain in force
// after the viewer has ended. A paper size given by the job is kept.
int32_t TSnapShotThread::RunViewer(const std::vector<std::string>& pages) {
  auto& o = Job.ParserInfo.SnapshotConfig;
  bool firstRead = false;
  if (!pages.empty()) {
    if (const auto frame = PageFrame(pages.front())) {
      firstRead = true;
      const double w = MmToPoints(frame->first), h = MmToPoints(frame->second);
      if (o.PaperSize <= 0)
        if (const int row = SnapshotPaperRow(w, h)) o.PaperSize = row;
      o.Orientation = SnapshotOrientation(o.Orientation, w, h);
      if (o.Orientation == 2) Job.PDFOrientation = 3;
    }
  }
  bool spooled = false;
  int32_t ran = -1;
  {
    // Declared outside the try so that the lock, when taken, covers the paper change, the viewer's
    // run, the wait for the spool file and the restoring of the paper. Releasing it earlier would
    // let another holder of the lock meet this job's settings.
    std::optional<std::lock_guard<platform::locks::TurnLock>> lock;
    if (Job.ParserInfo.UseStaticPrinterPool) lock.emplace(config::DefaultPrinterLock());
    std::optional<config::TPrinterPaperSettings> kept;
    try {
      if (firstRead && !PrinterTarget()) {
        // The old settings must be read before the change below; they are put back after the try
        // block, even when the run throws.
        if (OnSharedPrinter()) kept = config::GetPrinterPaperSettings(PrinterName);
        config::ChangePrinterPaperByIndex(PrinterName, o.PaperSize, o.Orientation, 100);
      }
      ClearSharedPort();
      LogStartPrinting();
      const auto settings = config::Settings();
      ran = config::RunProgramRedirected(settings->Snapshot.path, {"/pt", Job.DocumentFile, PrinterName}, Job.WorkFolder,
                                         {}, std::max<int32_t>(SecondsLeft(), 1));
      if (Format() != OutputFormat::VRPRINT) LogStep("End printing: ");
      // The spool file is awaited only after a clean exit, and a shared port that cannot be freed
      // turns the result back into a failure.
      if (ran == 0 && !PrinterTarget()) {
        spooled = WaitForSpoolFile();
        if (spooled && Job.ParserInfo.UseStaticPrinterPool) spooled = FreeSharedPort();
      }
    } catch (const std::exception& e) {
      LogFailure(e);
    }
    if (kept) Guarded([&] { config::ChangePrinterPaperSettings(PrinterName, *kept); });
  }
  if (PrinterTarget()) return ran == 0 ? 0 : -1;
  // A viewer that left no PostScript: the pipeline's missing input.
  return spooled ? 0 : 1;
}

}  // namespace office
