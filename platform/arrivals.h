#pragma once
// Arrivals in folders: the kernel's notice that a file was written, moved
// or created in a folder, so that a watcher waiting between its passes over
// the folders looks again as soon as something comes instead of sleeping out
// its whole pause.
//
// Only a hint to look: the watcher still takes a document by its own looks.
// Folders whose file system sends no notice (network mounts) and folders
// beyond the system's limit of watches are simply not watched; the caller's
// pause still finds what arrives there.
//
// The notices also tell which files were renamed into a folder whole (the
// way a writer publishes a finished file) and not created or written there
// since: MovedIn.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace platform::arrivals {

class FolderArrivals {
public:
  FolderArrivals();
  ~FolderArrivals();
  FolderArrivals(const FolderArrivals&) = delete;
  FolderArrivals& operator=(const FolderArrivals&) = delete;

  // Watches exactly these folders from now on (each watched once, whatever
  // its trailing slash). Folders that cannot be watched are left out.
  void Watch(const std::set<std::string>& folders);
  // How many folders are watched (any thread).
  // A seam for tests: they count the folders Watch took.
  size_t Watched() const { return watched_.load(); }
  // Waits until something arrives in a watched folder, Interrupt is called
  // or the timeout passes; true only for an arrival. Every notice pending
  // when it returns is used up, so a burst of files wakes it once.
  bool WaitFor(std::chrono::milliseconds timeout);
  // Ends the running WaitFor, or else the next one, at once. Any thread.
  void Interrupt();
  // Reads the notices that came meanwhile without waiting, for MovedIn (an
  // arrival among them no longer wakes WaitFor).
  void Collect();
  // True when path (a watched folder's path with "/" and a name) was renamed
  // into its folder and the name was neither created nor written there
  // since, as far as the notices read so far say.
  bool MovedIn(const std::string& path) const;
  // The mark of MovedIn goes (the document was taken).
  void Forget(const std::string& path);

private:
  bool Drain();  // reads the pending notices; true when one names an arrival
  void NoteFile(int wd, const char* name, uint32_t mask);
  int notify_ = -1;
  int wake_ = -1;
  std::map<std::string, int> watches_;  // folder (no trailing slash) -> watch
  std::atomic<size_t> watched_{0};
  std::set<std::string> movedIn_;  // paths renamed in whole
};

}  // namespace platform::arrivals
