#pragma once
// The folders a folder editor needs, checked as a whole before it saves:
// one message names every folder that cannot be used and why, and offers
// to create those that merely do not exist yet.
#include <string>
#include <vector>

class QWidget;

namespace dialogs {

struct NeededFolder {
  std::string Label;  // as the editor names it: "Folder to scan", "Destination folder" ...
  std::string Path;
  bool Read = false;  // listed (the folder to scan), not only written
  QWidget* Box = nullptr;  // focused when this folder stands in the way
};

struct FolderProblem {
  NeededFolder Folder;
  std::string Why;  // "does not exist", "is not a folder", "no access ..."
  bool Creatable = false;  // missing, below a folder this account may write
};

// The folders among these that cannot be used as they are, in their order.
std::vector<FolderProblem> FolderProblems(const std::vector<NeededFolder>& folders);

// Says what stands in the way (nothing when the list is empty) and, where
// some can be made, asks to create them and does so. True when every
// folder can be used now; otherwise the first one left in the way has the
// focus.
bool ResolveFolderProblems(const std::vector<FolderProblem>& problems);

}  // namespace dialogs
