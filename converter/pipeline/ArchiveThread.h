#pragma once
// The archive kinds: a ZIP or RAR archive arriving in an input folder is not
// converted; its documents are unpacked into that folder, each with a copy
// of the archive's ticket, and the folder watcher takes them from there.
//
// An archive is outside input. Unpacking is bounded (entries, sizes and the
// ratio of unpacked to packed bytes) and confined: an entry that names a
// place outside its folder, a link or a device fails the whole archive.
// Everything is unpacked into the job's work folder first; only a complete,
// accepted set is placed into the input folder, each file under a hidden
// temporary name renamed into place, its ticket before it. A failure
// removes whatever was placed.
#include "converter/kernel/ParserThread.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pipeline {

struct ArchiveLimits {
  uint64_t maxEntries = 10000;
  uint64_t maxEntrySize = 2ull << 30;
  uint64_t maxTotalSize = 4ull << 30;
  // Unpacked bytes allowed per archive byte; an archive may always unpack
  // ratioAllowance bytes however small it is.
  uint64_t maxRatio = 100;
  uint64_t ratioAllowance = 64ull << 20;
};

struct UnpackRequest {
  std::string archive;       // the work copy of the archive
  std::string password;      // tried on protected entries (a passphrase, never logged)
  bool rar = false;          // RAR formats, else ZIP
  bool keepFolders = true;   // false: every file by its own name only (flat)
  std::string staging;       // an empty folder of the work folder
  ArchiveLimits limits;
  std::function<bool()> keepGoing;  // false: time is up or the job is stopped
};

struct UnpackResult {
  int32_t code = -1;               // 0, -1, or 259 when keepGoing ended it
  std::vector<std::string> files;  // relative names under staging, in archive order
  std::string why;                 // what failed, for the log
};

// Unpacks the archive into request.staging.
UnpackResult UnpackArchive(const UnpackRequest& request);

// Places the unpacked files into the input folder: subfolders made inside
// it (never through a link), the ticket copied to <name>.$$$ first when
// ticket is not empty, then the file. False (with why) after removing every
// copy this call made.
bool PlaceUnpackedFiles(const std::string& staging, const std::vector<std::string>& files,
                        const std::string& inputFolder, const std::string& ticket, std::string& why);

class TArchiveThread : public kernel::TSimpleThread {
public:
  // Takes [Main] ZipPassword when the job has no password of its own.
  TArchiveThread(config::JobOptions job, bool rar);
  ArchiveLimits Limits;  // tests narrow them

protected:
  void Execute() override;

private:
  bool rar_;
};

class TZipThread : public TArchiveThread {
public:
  explicit TZipThread(config::JobOptions job) : TArchiveThread(std::move(job), false) {}
};

class TWinRarThread : public TArchiveThread {
public:
  explicit TWinRarThread(config::JobOptions job) : TArchiveThread(std::move(job), true) {}
};

}  // namespace pipeline
