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
//
// An archive unpacked out of an archive is no new allowance: what the outer
// one has left (entries and bytes, its ratio included) goes into the inner
// archives' tickets, shared among them, with their depth; past the depth
// setting an archive is not unpacked.
#include "converter/kernel/ParserThread.h"

#include <cstdint>
#include <functional>
#include <memory>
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
  // What the archive's allowance has left after a complete unpacking.
  uint64_t entriesLeft = 0;
  uint64_t bytesLeft = 0;
};

// The allowance an archive's ticket carries from the archive it came out of.
struct CarriedAllowance {
  int32_t depth = 0;  // 0: not unpacked out of an archive
  uint64_t entries = UINT64_MAX;
  uint64_t bytes = UINT64_MAX;
};
// Read from the ticket's "Archive" section (none: the full allowance).
CarriedAllowance ReadCarriedAllowance(const std::string& ticket);
// The limits narrowed to what is carried.
ArchiveLimits NarrowedLimits(ArchiveLimits limits, const CarriedAllowance& carried);
// Whether a file starts like an archive that the archive kinds unpack.
bool LooksLikeArchive(const std::string& file);

// Unpacks the archive into request.staging.
UnpackResult UnpackArchive(const UnpackRequest& request);

// Places the unpacked files into the held input folder: subfolders made
// inside it (each reached from its descriptor, never through a link), the
// ticket copied to <name>.$$$ first when ticket is not empty (archiveTicket
// instead for a file that LooksLikeArchive, when not empty), then the file,
// each under a free name and never replacing anything. False (with why)
// after removing every copy and folder this call made.
bool PlaceUnpackedFiles(const std::string& staging, const std::vector<std::string>& files,
                        std::shared_ptr<const platform::fs::JobFolder> input, const std::string& ticket,
                        std::string& why, const std::string& archiveTicket = "");

class TArchiveThread : public kernel::TSimpleThread {
public:
  // Takes [Main] ZipPassword when the job has no password of its own.
  TArchiveThread(config::JobOptions job, bool rar);
  ArchiveLimits Limits;  // tests narrow them

protected:
  void Execute() override;

private:
  // The ticket of the archives among the unpacked files: the archive's own
  // ticket with the allowance left and their depth; "" when there is none
  // among them, kNoTicket (with why) when it cannot be written.
  static constexpr const char* kNoTicket = "\n";
  std::string NestedTicket(const std::string& ticket, const UnpackResult& unpacked, int32_t depth, std::string& why);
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
