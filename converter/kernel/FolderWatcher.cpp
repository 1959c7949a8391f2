#include "converter/kernel/FolderWatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <set>
#include <random>
#include <utility>

#include "converter/config/ProgramSettings.h"
#include "converter/config/Schedule.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/Classifier.h"
#include "converter/kernel/RestartDrain.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace kernel {

namespace fs = platform::fs;
namespace text = platform::text;

namespace {

// The longest yield between passes that found work.
constexpr int kWorkYieldMs = 20;
// How long a pass woken by an arrival waits for the rest of a burst of
// copies.
constexpr std::chrono::milliseconds kArrivalGather(5);
// Passes woken by arrivals start at most this often, and never take more
// than half the watcher's time: a program that keeps writing into a watched
// folder must not keep the watcher passing over a large one.
constexpr std::chrono::milliseconds kArrivalPassGap(50);
// The least time between the two looks that find a document unchanged: long
// enough for a writer to change its size or time, far below the scanning
// delay a dropped document would otherwise wait twice.
constexpr std::chrono::milliseconds kSettleLook(250);
// Refused documents logged by name, at most: a sender making new names
// without end costs no more memory than this.
constexpr size_t kMaxRefusedLogged = 4096;

struct Entry {
  std::string name;
  bool folder = false;
  std::string key;  // sort key
};

// DOS date and time packed as date * 65536 + time (two-second steps).
uint32_t DosDateTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  const uint32_t date = uint32_t(((tm.tm_year - 80) & 0x7f) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  const uint32_t time = uint32_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return date << 16 | time;
}

bool IsPictureFolder(const std::string& name) {
  const std::string lower = text::LowerCase(name);
  auto ends = [&](std::string_view s) { return lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0; };
  return lower == "global.html.images" || ends(".htm.imgs") || ends(".url.imgs") || ends(".html.imgs");
}

// A fetched message's parts: scanned whatever ProcessSubfolders says.
constexpr std::string_view kPartsSuffix = ".files";
bool IsMessagePartsFolder(const std::string& name) { return text::EndsText(kPartsSuffix, name); }

// Only plain files and real folders, looked at through the folder's
// descriptor; links, FIFOs and devices are passed over.
std::vector<Entry> ListFolder(const fs::JobFolder& folder, int order) {
  std::vector<Entry> out;
  for (const fs::JobFolder::Entry& e : folder.List()) {
    if (!e.file && !e.folder) continue;
    std::string key = e.name;
    if (order == 1) {
      char stamp[16];
      std::snprintf(stamp, sizeof stamp, "%.8x ", DosDateTime(std::time_t(e.born)));
      key = stamp + e.name;
    }
    out.push_back({e.name, e.folder, std::move(key)});
  }
  if (order != 0)
    std::stable_sort(out.begin(), out.end(),
                     [](const Entry& a, const Entry& b) { return text::CompareText(a.key, b.key) < 0; });
  return out;
}

// A descriptor closed when it goes out of scope, unless handed on.
struct HeldFd {
  int fd;
  ~HeldFd() {
    if (fd >= 0) ::close(fd);
  }
  int Release() { return std::exchange(fd, -1); }
};

}  // namespace

// ---- the watcher ----------------------------------------------------------------------
TFolderWatcherThread::TFolderWatcherThread() { thread_ = std::thread([this] { Execute(); }); }

TFolderWatcherThread::~TFolderWatcherThread() {
  Terminate();
  if (thread_.joinable()) thread_.join();
}

void TFolderWatcherThread::Resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  suspended_ = false;
  cv_.notify_all();
}

void TFolderWatcherThread::Suspend() { suspended_ = true; }

void TFolderWatcherThread::Terminate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_ = true;
    cv_.notify_all();
  }
  WakeJobEndWaiters();
  arrivals_.Interrupt();
}

void TFolderWatcherThread::Execute() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [&] { return terminated_ || !suspended_; });
      if (terminated_) return;
    }
    const uint64_t ended = JobsEnded(), finished = JobsFinished();
    const auto passStart = std::chrono::steady_clock::now();
    try {
      ScanAllFolders();
    } catch (const std::exception& e) {
      LogLine(std::string("Error: ") + e.what());
    }
    const auto passTime = std::chrono::steady_clock::now() - passStart;
    if (workFound_) {
      // A pass that found work starts the next at once: while the thread
      // limits hold documents back, as soon as a job ends (one that ended
      // during the pass included), else after a short yield.
      WaitForJobEnd(ended, std::chrono::milliseconds(kWorkYieldMs), &terminated_);
      if (terminated_) return;
      continue;
    }
    const std::chrono::milliseconds scanningDelay(std::max(config::Settings()->ScanningDelay, 10));
    if (jobsHeld_) {
      // While the restart waits arrivals wait for the next instance: what
      // changes now is a job's end (a message's parts come, the last job
      // ends).
      WaitForJobFinish(finished, scanningDelay, &terminated_);
      if (terminated_) return;
      continue;
    }
    // A quiet pass waits the scanning delay, less when a document seen still
    // being written is due for its next look, and ends the wait when a file
    // arrives in a watched folder.
    std::chrono::milliseconds delay = scanningDelay;
    if (settling_) {
      const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(settleDue_ - std::chrono::steady_clock::now());
      delay = std::clamp(due, std::chrono::milliseconds(1), scanningDelay);
    }
    if (arrivals_.WaitFor(delay)) {
      // A burst of copies lands before the pass that takes it.
      const auto now = std::chrono::steady_clock::now();
      const auto next = std::max({now + kArrivalGather, passStart + kArrivalPassGap, now + passTime});
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait_until(lock, next, [&] { return terminated_.load(); });
    }
    if (terminated_) return;
  }
}

bool TFolderWatcherThread::ThreadLimitReached() const {
  return CountersSnapshot().RunningJobs >= config::Settings()->TotalThreadsLimit;
}

bool TFolderWatcherThread::StillBeingWritten(const std::string& path, int fd) {
  // A document some program holds open for writing is still being written,
  // however long it has not changed. One renamed into the folder was
  // published whole: once nobody holds it so or locked it, it is finished at
  // its first look. Where the kernel cannot say, two looks a gap apart
  // decide.
  const std::optional<bool> writing = platform::locks::IsOpenForWriting(fd);
  if (writing == false && arrivals_.MovedIn(path) && !platform::locks::IsDescriptorLocked(fd)) {
    looks_.erase(path);
    return false;
  }
  platform::locks::FileLook& look = looks_[path];
  if (!platform::locks::IsStillBeingWritten(fd, look, kSettleLook) && writing != true) return false;
  // Its next look: when the gap since the look that saw it as it is has
  // passed, or a whole gap from now for a file held locked or open.
  const auto now = std::chrono::steady_clock::now();
  auto due = look.at + kSettleLook;
  if (due <= now) due = now + kSettleLook;
  settleDue_ = std::min(settleDue_, due);
  return true;
}

void TFolderWatcherThread::ScanAllFolders() {
  settling_ = false;
  settleDue_ = std::chrono::steady_clock::time_point::max();
  workFound_ = true;
  if (ThreadLimitReached()) return;
  workFound_ = false;
  // Past a limit of the restart (conversions, failures in a row) only the
  // parts of messages under way are taken; once nothing runs the restart is
  // asked for and nothing more is.
  const RestartGate gate = LookAtRestartGate();
  jobsHeld_ = gate != RestartGate::Open;
  if (gate == RestartGate::RestartAsked) return;
  arrivals_.Collect();
  passFolders_.clear();
  passWhole_ = true;
  const auto list = config::FolderList();
  const auto settings = config::Settings();
  for (const config::JobOptions& f : list->FolderSettings) {
    if (terminated_) break;
    if (text::Trim(f.InputFolder).empty()) continue;
    if (!(f.InputFolderStatus == 0 || (f.InputFolderStatus == 2 && config::IsInSchedule(f.Schedule)))) continue;
    const int perPass = f.filesToList < 1 ? 5 : f.filesToList;
    int offset = 0;
    if (settings->EnableClustering) {
      std::random_device rd;
      offset = int(std::uniform_int_distribution<int>(0, 2 * settings->TotalThreadsLimit)(rd));
    }
    // The watched folder is opened by the path its settings give (an
    // administrator's link there is followed); everything below it is
    // reached from this descriptor only.
    std::optional<fs::JobFolder> opened = fs::JobFolder::OpenConfigured(f.InputFolder);
    if (!opened) continue;
    auto watched = std::make_shared<const fs::JobFolder>(std::move(*opened));
    ScanFolder(watched, watched, f, settings->EnableClustering, f.sortOrder, perPass, offset);
  }
  // A pass cut short knows only some of the folders; the watches stay as
  // the last whole pass left them.
  if (passWhole_ && !terminated_) arrivals_.Watch(passFolders_);
}

void TFolderWatcherThread::Relist(const fs::JobFolder& held, FolderQueue& queue, int sortOrder, int startOffset) {
  const std::string& folder = held.Path();
  std::vector<Entry> entries = ListFolder(held, sortOrder);
  queue.subfolders.clear();
  std::vector<std::string> files;
  for (Entry& e : entries) (e.folder ? queue.subfolders : files).push_back(std::move(e.name));
  // A clustered node starts further into the listing than its peers.
  const size_t first = files.empty() ? 0 : size_t(std::max(startOffset - 1, 0)) % files.size();
  for (size_t i = 0; i < files.size(); ++i) queue.files.push_back({files[(first + i) % files.size()], {}});
  // Looks of this folder's files that are gone are dropped, so the table
  // stays the size of the folders.
  std::set<std::string_view> listed(files.begin(), files.end());
  for (auto it = looks_.lower_bound(folder); it != looks_.end() && it->first.compare(0, folder.size(), folder) == 0;) {
    const std::string_view rest = std::string_view(it->first).substr(folder.size());
    it = rest.find('/') == std::string_view::npos && !listed.count(rest) ? looks_.erase(it) : std::next(it);
  }
}

int TFolderWatcherThread::ScanFolder(const std::shared_ptr<const fs::JobFolder>& watched,
                                     const std::shared_ptr<const fs::JobFolder>& here, const config::JobOptions& job,
                                     bool cluster, int sortOrder, int filesPerPass, int startOffset) {
  if (!(job.InputFolderStatus == 0 || (job.InputFolderStatus == 2 && config::IsInSchedule(job.Schedule)))) return 0;
  const std::string& folder = here->Path();
  passFolders_.insert(folder);
  int looked = 0;
  // One listing feeds the passes until each of its documents has been looked
  // at once: a pass takes up where the last one stopped, so a folder of many
  // files costs each of them one look per listing, not one per pass.
  FolderQueue& queue = queues_[folder];
  // While the restart waits a folder's documents stay for the next
  // instance, unless they are the parts of a message under way. A folder
  // that holds such a message is listed again at each pass, so that it
  // shows the parts folder its split has just made; any other folder keeps
  // its listing, subfolders included: relisting a large backlog at every
  // pass of the hold would take nothing from it.
  const bool partsUnderWay = IsPartsFolderOfKeptMessage(folder);
  if (jobsHeld_ && HoldsKeptMessage(folder)) queue.files.clear();
  if (queue.files.empty()) Relist(*here, queue, sortOrder, startOffset);

  std::set<config::ParserId> busyKinds;  // kinds found busy in this pass
  int dispatched = 0;
  for (size_t budget = queue.files.size(); budget > 0 && !queue.files.empty(); --budget) {
    // Stop parks the pass here; Start lets it go on where it was.
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [&] { return terminated_ || !suspended_; });
    }
    if (terminated_ || config::ApplicationTerminating() || ThreadLimitReached()) {
      passWhole_ = false;
      return looked;
    }
    // A limit of the restart reached by this pass's own jobs (or their
    // failures): the rest waits, the subfolders are still looked through
    // for parts under way.
    if (!partsUnderWay && (jobsHeld_ || NewJobsHeld())) {
      jobsHeld_ = true;
      break;
    }
    QueuedFile e = std::move(queue.files.front());
    queue.files.pop_front();
    ++looked;
    // A document whose kind is busy waits at the end of the queue for a
    // later pass; the others are looked at now. What is not ready yet (being
    // written, in progress, parked) comes back with the next listing.
    if (!e.kind.empty() && busyKinds.count(e.kind)) {
      workFound_ = true;
      queue.files.push_back(std::move(e));
      continue;
    }
    const std::string path = folder + e.name;
    if (fs::IsAtomicTempName(e.name)) continue;
    if (IsInProgressLocked(path)) continue;
    // The name is resolved once, here, from the folder's descriptor: every
    // look, the attributes and the dispatcher's copies then go through this
    // descriptor, whatever the name is made to name meanwhile.
    std::string why;
    HeldFd document{here->OpenDocument(e.name, &why)};
    if (document.fd < 0) {
      // Never read, so never copied to the error folder either: its reason
      // is logged once; the rest (gone meanwhile, a link) passes unsaid.
      if (errno == EMLINK && refused_.size() < kMaxRefusedLogged && refused_.insert(path).second) LogLine(why);
      continue;
    }
    if (StillBeingWritten(path, document.fd)) {
      settling_ = true;
      continue;
    }
    if (IsDocumentParked(path, document.fd)) continue;
    const Classification c = ClassifyFile(document.fd, path, job);
    using K = config::ParserKind;
    const K kind = c.ParserID.Kind();
    if (kind == K::NoFile || kind == K::JobTicket || kind == K::LockFile) continue;
    if (kind == K::Unknown && !job.ProcessAllFiles) continue;
    workFound_ = true;
    if (IsParserBusy(c.ParserID, job)) {
      busyKinds.insert(c.ParserID);
      e.kind = c.ParserID;
      queue.files.push_back(std::move(e));
      continue;
    }
    config::ClearFileAttributes(document.fd);
    DispatchFile(FileInfo{job.InputFolder, path}, cluster, HeldDocument{document.Release(), watched, here});
    looks_.erase(path);
    arrivals_.Forget(path);
    if (++dispatched >= filesPerPass) break;
  }

  // Subfolders: the picture folders of web pages never, a message's parts
  // folder always.
  const std::vector<std::string> subfolders = queue.subfolders;
  for (const std::string& name : subfolders) {
    if (IsPictureFolder(name)) continue;
    if (!job.ProcessSubfolders && !IsMessagePartsFolder(name)) continue;
    // A split still running (its lock there, or its message taken up and not
    // kept yet): its parts would end before the split does, the last of them
    // could not close the message, and a merged message's parts left by a
    // killed run would end as nobody's parts while the split is done again.
    std::optional<fs::JobFolder> opened = here->OpenFolder(name);
    if (!opened) continue;  // gone, or a link put in its place
    if (IsMessagePartsFolder(name) && (opened->Has(config::kSplitLockFile) ||
                                       IsSplitUnderWay(folder + name.substr(0, name.size() - kPartsSuffix.size()))))
      continue;
    if (ThreadLimitReached() || terminated_) {
      passWhole_ = false;
      break;
    }
    auto sub = std::make_shared<const fs::JobFolder>(std::move(*opened));
    if (IsMessagePartsFolder(name) && config::IsFolderFreeOfDocuments(*sub)) {
      FinishLeftParts(FileInfo{job.InputFolder, folder + name + "/"}, watched, sub);
      continue;
    }
    looked += ScanFolder(watched, sub, job, cluster, sortOrder, filesPerPass, 0);
  }
  return looked;
}

}  // namespace kernel
