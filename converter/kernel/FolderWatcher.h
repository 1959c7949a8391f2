#pragma once
// The folder watcher: passes over the input folders, takes the documents
// that are complete, and hands them to the dispatcher within the limits.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "converter/config/JobOptions.h"
#include "converter/kernel/ParserThread.h"
#include "platform/arrivals.h"
#include "platform/fs.h"
#include "platform/locks.h"

namespace kernel {

// A document as the watcher found it: opened from the descriptor of the
// folder that holds it, with that folder and the watched folder above it.
struct HeldDocument {
  int fd = -1;  // the dispatcher takes it over (closed by the job's end)
  std::shared_ptr<const platform::fs::JobFolder> watched, folder;
};
// Turns one document into a running job (the dispatcher). FileInfo.Folder
// is the watched root; CheckLock claims the document (cluster mode).
void DispatchFile(const FileInfo& info, bool checkLock, HeldDocument document);
// A message's parts folder that holds its parts' tickets only: the end of
// the message, cut short by a kill after its last part had gone, runs from
// them now (nothing while a part of it is still ending).
void FinishLeftParts(const FileInfo& info, const std::shared_ptr<const platform::fs::JobFolder>& watched,
                     const std::shared_ptr<const platform::fs::JobFolder>& parts);
// The dispatcher's enabling rule of a kind (its application or helper is
// present and switched on); unknown kinds are not enabled.
bool ParserKindEnabled(const config::ParserId& parserID);

class TFolderWatcherThread {
public:
  TFolderWatcherThread();
  ~TFolderWatcherThread();  // ends the thread
  // Start and Stop: the watcher passes only while resumed.
  void Resume();
  void Suspend();
  void Terminate();
  // One pass over every folder (the thread's loop; tests call it directly).
  void ScanAllFolders();
  // How many folders of the last whole pass wake the watcher when a file
  // arrives in them.
  // A seam for tests: they wait until the watcher watches their folder.
  size_t WatchedFolders() const { return arrivals_.Watched(); }

private:
  void Execute();
  int ScanFolder(const std::shared_ptr<const platform::fs::JobFolder>& watched,
                 const std::shared_ptr<const platform::fs::JobFolder>& here, const config::JobOptions& job,
                 bool cluster, int sortOrder, int filesPerPass, int startOffset);
  bool ThreadLimitReached() const;
  // One folder's listing, looked at pass by pass in its order.
  struct QueuedFile {
    std::string name;
    config::ParserId kind;  // the classifier's kind once it was found busy
  };
  struct FolderQueue {
    std::deque<QueuedFile> files;
    std::vector<std::string> subfolders;
  };
  void Relist(const platform::fs::JobFolder& held, FolderQueue& queue, int sortOrder, int startOffset);
  bool StillBeingWritten(const std::string& path, int fd);

  std::atomic<bool> workFound_{false};
  // New jobs are held for the restart: set by a pass, kept for the wait
  // after it.
  bool jobsHeld_ = false;
  // The last pass passed over a document because it was still being
  // written or seen for the first time: the next pass comes soon, for its
  // second look, instead of after the scanning delay.
  std::atomic<bool> settling_{false};
  std::atomic<bool> suspended_{true};
  std::atomic<bool> terminated_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, platform::locks::FileLook> looks_;
  // The documents refused unread (a link another account may have made),
  // each logged once; the names stay in their folder.
  std::set<std::string> refused_;
  // When the earliest document seen still being written gets its next look.
  std::chrono::steady_clock::time_point settleDue_;
  // The folders a pass went over, watched for arrivals once the pass went
  // over all of them.
  std::set<std::string> passFolders_;
  bool passWhole_ = true;
  platform::arrivals::FolderArrivals arrivals_;
  std::map<std::string, FolderQueue> queues_;
  std::thread thread_;
};

}  // namespace kernel
