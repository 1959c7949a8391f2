/*
 * Checks that needed folders exist and can be used by this account, then helps the user put right
 * those that do not. FolderProblems only looks and returns the bad ones with a reason;
 * ResolveFolderProblems shows them together and creates what can be created after a confirmation.
 * Its result tells the caller whether it may go on.
 */
#include "converter/dialogs/MissingFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QWidget>

#include <cerrno>
#include <cstring>

#include "converter/dialogs/DialogKit.h"
#include "platform/fs.h"

namespace dialogs {

namespace fs = platform::fs;

namespace {

// The nearest folder above path that exists, and whether this account may
// make folders in it.
bool ParentTakesFolders(const std::string& path) {
  std::string up = fs::ExcludeTrailingSlash(path);
  for (;;) {
    const std::string next = fs::ExcludeTrailingSlash(fs::ExtractFilePath(up));
    // Stops when the path cannot be shortened further, which keeps the loop from running forever.
    if (next.empty() || next == up) return false;
    up = next;
    struct stat st {};
    if (::stat(up.c_str(), &st) != 0) {
      // Only a missing folder sends the search upwards. For "/data/a/b" with just "/data" present,
      // "/data/a" is passed over and "/data" is tested.
      if (errno == ENOENT) continue;
      return false;
    }
    // Making an entry in a folder takes both write and search permission on it.
    return S_ISDIR(st.st_mode) && ::access(up.c_str(), W_OK | X_OK) == 0;
  }
}

std::string Describe(const FolderProblem& p) {
  return "Invalid \"" + p.Folder.Label + "\"!\n    " + p.Folder.Path + ": " + p.Why;
}

}  // namespace

// Keeps the order of the input and leaves out usable folders, so an empty result means all is
// well. Nothing is created or changed here.
std::vector<FolderProblem> FolderProblems(const std::vector<NeededFolder>& folders) {
  std::vector<FolderProblem> problems;
  for (const NeededFolder& f : folders) {
    FolderProblem p{f, {}, false};
    struct stat st {};
    if (::stat(f.Path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode))
        p.Why = "is not a folder";
      else if (::access(f.Path.c_str(), (f.Read ? R_OK : 0) | W_OK | X_OK) != 0)
        p.Why = std::string("no access for this account (") + (f.Read ? "it must read and write it" : "it must write it") + ")";
      else
        continue;
    } else if (errno == ENOENT) {
      p.Creatable = ParentTakesFolders(f.Path);
      p.Why = p.Creatable ? "does not exist" : "does not exist, and this account cannot create it there";
    } else if (errno == ENOTDIR) {
      p.Why = "a part of its path is not a folder";
    } else if (errno == EACCES) {
      p.Why = "no access for this account to a folder above it";
    } else {
      p.Why = std::strerror(errno);
    }
    problems.push_back(std::move(p));
  }
  return problems;
}

// Returns true only if there was no problem or every problem was a missing folder that has now
// been created.
bool ResolveFolderProblems(const std::vector<FolderProblem>& problems) {
  if (problems.empty()) return true;
  std::string text;
  bool creatable = false, blocked = false;
  for (const FolderProblem& p : problems) {
    text += (text.empty() ? "" : "\n") + Describe(p);
    creatable = creatable || p.Creatable;
    blocked = blocked || !p.Creatable;
  }
  // Moves the focus to the first listed field that exists and is enabled. With false it skips the
  // creatable folders and so lands on one the user must correct.
  auto focusFirst = [&](bool creatableToo) {
    for (const FolderProblem& p : problems)
      if ((creatableToo || !p.Creatable) && p.Folder.Box && p.Folder.Box->isEnabled()) {
        p.Folder.Box->setFocus();
        return;
      }
  };
  // With nothing to create there is no question to ask, so the text is only shown.
  if (!creatable) {
    Prompt().Message(MessageKind::Information, "Information", text);
    focusFirst(true);
    return false;
  }
  text += blocked ? "\n\nCreate the folders that do not exist now? The others must be mended first."
                  : "\n\nCreate the folders that do not exist now?";
  if (!Prompt().Ask("Confirm", text)) {
    focusFirst(true);
    return false;
  }
  std::string failed;
  for (const FolderProblem& p : problems) {
    if (!p.Creatable) continue;
    std::string why;
    // A failure does not end the loop: the remaining folders are still tried and all failures are
    // reported in one message.
    if (!fs::ForceDirectories(p.Folder.Path, 0755, &why))
      failed += (failed.empty() ? "" : "\n") + p.Folder.Path + ": " + why;
  }
  if (!failed.empty()) {
    Prompt().Message(MessageKind::Error, "Error", "These folders could not be created:\n" + failed);
    focusFirst(true);
    return false;
  }
  // The missing folders exist by now, so the focus goes to a problem that creation could not
  // solve, and the result stays false.
  if (blocked) focusFirst(false);
  return !blocked;
}

}  // namespace dialogs
