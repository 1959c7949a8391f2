#pragma once
// Image files are written under a temporary name beside the target and
// renamed over it only when complete, so a failed save leaves no partial file
// and keeps the file that was there before.
#include <string>

namespace pdfraster {

class TAtomicSaveFile {
public:
  // Creates the temporary file (0600) in the target's folder; raises EPDFError
  // when it cannot be created.
  explicit TAtomicSaveFile(std::string targetName);
  // Removes the temporary file unless Commit succeeded.
  ~TAtomicSaveFile();
  TAtomicSaveFile(const TAtomicSaveFile&) = delete;
  TAtomicSaveFile& operator=(const TAtomicSaveFile&) = delete;

  // Where the writer puts the data.
  const std::string& TempName() const { return tempName_; }
  // Gives the file the mode of the file it replaces (0644 for a new one) and
  // renames it over the target; raises EPDFError on failure.
  void Commit();

private:
  std::string targetName_;
  std::string tempName_;
  bool committed_ = false;
};

}  // namespace pdfraster
