#pragma once
// Files, folders and path texts.
//
// Paths use "/" and a folder path ends with "/" wherever the code keeps one in
// a variable; program names carry no ".exe". Tree copies and deletes never
// follow a symbolic link, and a file that others read is replaced atomically
// through AtomicFile (below), so a failure never leaves a truncated file in
// place of the original.
//
// Operations report failure by their result; the optional `error` receives a
// message naming the path and the system's reason.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace platform::fs {

// ---- path texts -------------------------------------------------------------
// "a/b" -> "a/b/"; an empty text stays empty.
std::string IncludeTrailingSlash(std::string_view path);
// "a/b/" -> "a/b"; "/" stays "/".
std::string ExcludeTrailingSlash(std::string_view path);
// The folder part with its trailing "/" ("a/b.txt" -> "a/"), empty without one.
std::string ExtractFilePath(std::string_view path);
// The part after the last "/".
std::string ExtractFileName(std::string_view path);
// The extension with its dot (".pdf"), empty when the name has none.
std::string ExtractFileExt(std::string_view path);
// Replaces (or adds, or with an empty ext removes) the extension.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// A program's name or path as the system knows it: a trailing ".exe" (any
// letter case) is dropped ("modules/vrimg.exe" -> "modules/vrimg").
std::string ProgramName(std::string_view nameOrPath);

// ---- queries ----------------------------------------------------------------
// A regular file (following links, as a user of the path would).
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder with every missing parent. True when it exists afterwards.
bool ForceDirectories(const std::string& path, mode_t mode = 0755, std::string* error = nullptr);
// The user's home folder: $HOME when it is absolute, else the account's
// entry, else "/".
std::string HomeFolder();
// A base folder of the XDG base-directory rules with "/": the variable's
// value when it is absolute (relative values are ignored, as the rules say),
// else the home folder + homeRelative (".config", ".local/share").
std::string XdgBaseFolder(const char* variable, std::string_view homeRelative);

// ---- plain calls by path ----------------------------------------------------
// For names that only we may change: our private work folders (made 0700),
// the installation's own settings, a file a user names on a command line.
// A name below a folder that others may write (a watched folder, OUT,
// ERROR, ORIG, a parts folder) is reached from that folder's descriptor
// (JobFolder, OpenBeneath below) and never through these.
//
// Opens the path as open(2) does, close-on-exec always; the descriptor (the
// caller closes it), or -1 with errno set and the reason in error.
int OpenFile(const std::string& path, int flags, mode_t mode = 0644, std::string* error = nullptr);
// Removes a file or a link (never followed), never a folder. False, with
// the reason, when nothing was removed (a missing path too).
bool DeleteFile(const std::string& path, std::string* error = nullptr);
// Makes one folder, whose parent must exist. False when it could not be
// made, also when the name is taken.
bool MakeFolder(const std::string& path, mode_t mode = 0755, std::string* error = nullptr);
// Removes a folder only when it is empty.
bool RemoveEmptyFolder(const std::string& path);
// Makes a symbolic link at path that names target (never replacing anything).
bool MakeLink(const std::string& target, const std::string& path, std::string* error = nullptr);
// The size of the regular file at path (links followed); nothing for
// anything else.
std::optional<uint64_t> FileSize(const std::string& path);
// Whether two paths name the same file or folder (links followed).
bool SameFile(const std::string& a, const std::string& b);
// The path made absolute, "." and ".." taken out and the links of its
// existing part followed; a missing rest is kept as written unless
// mustExist. Empty when it cannot be resolved.
std::string ResolvedPath(const std::string& path, bool mustExist = false);
// This program's own file, as the system started it; empty when unknown.
std::string OwnProgramPath();

// ---- whole files --------------------------------------------------------------
// Opens a regular file for reading, never blocking on what is not one: the
// open uses O_NONBLOCK, then the opened file is checked, so a FIFO, a device
// or a link to one is refused at once. Returns the descriptor (blocking again,
// close-on-exec; the caller closes it), or -1 with the reason in error. With
// noFollow a symbolic link at the path is refused too.
int OpenRegularFile(const std::string& path, std::string* error = nullptr, bool noFollow = false);
// Reads a whole file of at most maxSize bytes; a larger file is an error, not
// a partial read.
std::optional<std::string> ReadFile(const std::string& path, size_t maxSize,
                                    std::string* error = nullptr);
// The same from an open descriptor, read from its current position; path
// only names the file in the error.
std::optional<std::string> ReadDescriptor(int fd, size_t maxSize, const std::string& path,
                                          std::string* error = nullptr);

struct WriteOptions {
  // Mode of a file that does not exist yet (before the umask).
  mode_t newFileMode = 0644;
  // The file holds a secret: it is 0600 afterwards, also when it existed with
  // another mode.
  bool secret = false;
  // The file is a copy of a document (data, never a program): no set-user-id,
  // set-group-id or execute bit, neither from newFileMode nor from the mode
  // of a file it replaces.
  bool document = false;
  // AtomicFile only: Commit places the file only where none exists (a file
  // that appeared meanwhile stays, and Commit fails with errno EEXIST).
  bool keepExisting = false;
};

// Creates or truncates the file and writes data. Never writes through a
// symbolic link. For work files nobody else reads while they are written.
bool WriteFile(const std::string& path, std::string_view data, const WriteOptions& options = {},
               std::string* error = nullptr);
// Copies a regular file into a job's own work folder (created or truncated,
// 0600, never through a link), without the flushes of the atomic file: the
// copy lives only as long as the job and nobody else reads it.
bool CopyWorkFile(const std::string& source, const std::string& dest, std::string* error = nullptr);
// Every copy from a descriptor (here and below) reads the whole file at
// offsets of its own, never moving the descriptor's: threads may copy from
// one descriptor at once.
bool CopyWorkFile(int source, const std::string& sourceName, const std::string& dest, std::string* error = nullptr);

// ---- the one atomic file ----------------------------------------------------------
// Every file that others read is written whole through AtomicFile: the data
// goes to a temporary file in the target's folder, and Commit makes it the
// target (flush to disk, rename over the target, flush the folder), so a
// reader sees the old file or the new one, never a part, and a save that
// fails half-way leaves the old file as it was and no temporary behind.
//
// Temporary names follow one rule, which IsAtomicTempName states: a hidden
// name "." + <target name, cut at 200 bytes> + "." + 6 random characters +
// ".$$$". The folder watcher passes such names over (they end in the ticket
// extension and are hidden).
//
// Modes: a replaced regular file keeps its mode (and its owner where the
// process may keep it); a new file gets options.newFileMode masked by the
// umask; a file with options.secret is 0600 afterwards in either case. A
// symbolic link at the target is replaced by the file, never written through.
bool IsAtomicTempName(std::string_view fileName);

class JobFolder;

class AtomicFile {
public:
  explicit AtomicFile(std::string path, WriteOptions options = {});
  // The same in a folder held open: the temporary file and the name are
  // made in it through its descriptor, whatever its path names by then.
  // Such a file commits itself, also while a FolderSyncBatch lives.
  AtomicFile(std::shared_ptr<const JobFolder> folder, std::string name, WriteOptions options = {});
  // An uncommitted temporary file is removed; the target stays as it was.
  ~AtomicFile();
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file with its final mode. False (with the reason in
  // error) when the folder does not take it.
  bool Open(std::string* error = nullptr);
  // A seam for tests: false once the file is committed or taken over.
  bool IsOpen() const { return fd_ >= 0; }
  // The temporary file's descriptor for streamed writers (-1 when not open).
  // It stays ours: never close it; write, seek and read through it freely.
  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }
  // Empty for an unnamed file of a FolderSyncBatch.
  const std::string& TempPath() const { return temp_; }
  // Whether a regular file stands at the target's name now, looked at where
  // the commit will put it (in the held folder), never through a link.
  bool TargetExists() const;
  // Appends at the descriptor's position.
  bool Write(std::string_view data, std::string* error = nullptr);
  // fsync, close, rename over the target, fsync of the folder. On failure the
  // temporary file is gone and the target unchanged. The object is closed
  // afterwards either way.
  bool Commit(std::string* error = nullptr);
  // As Commit, but the file takes a name only where none exists (no
  // replace); false with EEXIST in *existed when the name is taken.
  bool CommitNoReplace(bool* existed, std::string* error = nullptr);
  // Removes the temporary file; the target stays as it was.
  void Discard();

private:
  // The folder's descriptor (or the current folder) and the names relative
  // to it, for the *at calls.
  int Dir() const;
  const std::string& Target() const { return folder_ ? name_ : path_; }
  const std::string& Temp() const { return folder_ ? tempName_ : temp_; }
  void SyncTarget() const;

  std::string path_;
  WriteOptions options_;
  std::shared_ptr<const JobFolder> folder_;
  std::string name_;      // in folder_
  std::string tempName_;  // in folder_
  std::string temp_;
  int fd_ = -1;
  int slot_ = -1;  // entry in the table of open temporaries (signal clean-up)
  bool nameless_ = false;  // an unnamed file (O_TMPFILE) for a batch
};

// Starts writing the file's changed data to the disk without waiting for it,
// so that a later flush of a large file finds most of it there already.
void StartWriteBack(int fd);

// Many files committed into the same folders by one command (the pieces of
// a split): while a batch lives on a thread, AtomicFile::Commit on that
// thread hands the complete file to the batch. The batch's own thread takes
// the files waiting whenever it is free and at least kHandFiles wait (at
// most kBatchFiles), flushes their data at once (one flush of their file
// system instead of one per file), then gives them their names, so each
// file is complete on disk before its name appears, while the committing
// thread writes the next ones; Finish does so for the rest and then syncs
// every folder it saw once, so all names are on disk when it returns true.
// The destructor finishes what Finish did not. A flush of a file system
// waits for everything written to it, also by other programs, so each flush
// takes all the files written while the one before ran: a split of a
// thousand pages flushes a handful of times, and Finish waits for the files
// of the last one only, not for the last full chunk.
// Where the file system makes unnamed files (O_TMPFILE), an AtomicFile
// opened by path on the batch's thread has no name at all (TempPath is
// empty) until the batch links it under its own: one entry written in the
// folder per file instead of three, and a killed command leaves nothing
// behind. The batch then holds each waiting file's descriptor, in two
// chunks of at most a quarter of what the process may open at once, and a
// few new unnamed files that its own thread makes ahead (TakeUnnamed).
class FolderSyncBatch {
public:
  static constexpr size_t kBatchFiles = 512, kHandFiles = 64, kSpareFiles = 16;
  FolderSyncBatch();
  ~FolderSyncBatch();
  FolderSyncBatch(const FolderSyncBatch&) = delete;
  FolderSyncBatch& operator=(const FolderSyncBatch&) = delete;
  // Takes over a closed, complete temporary file that becomes Path; its slot
  // in the table of temporaries stays claimed until then.
  void Defer(std::string temp, std::string path, int slot);
  // Takes over the descriptor of a complete unnamed file, opened with a new
  // file's mode under Options, that becomes Path.
  void DeferNameless(int fd, std::string path, const WriteOptions& options);
  // Whether a file opened under the batch may start with no name.
  bool TakesNameless() const { return namelessLimit_ > 0; }
  // A new unnamed file in Folder with Mode that the batch made ahead, -1
  // when none is ready: the caller opens one itself, and the batch starts
  // making a few ahead for that folder and mode (those nobody takes vanish
  // at Finish).
  int TakeUnnamed(const std::string& folder, mode_t mode);
  // Publishes the waiting files and syncs the folders; false (with the first
  // failure in error) when a file could not be put in place or a folder not
  // synced, also for a failure met while earlier files were published.
  bool Finish(std::string* error = nullptr);

private:
  struct Waiting {
    std::string Temp, Path;
    int Slot;
    int Fd = -1;  // an unnamed file's descriptor, kept open until it is linked
    WriteOptions Options{};  // an unnamed file's, for a file that stands at Path
  };
  struct State;
  void Offer();
  void MakeSpares();
  void StopSpares();
  void Work();
  static void Publish(std::vector<Waiting>& files, std::vector<std::string>& folders, std::string& failure);
  std::vector<Waiting> waiting_;
  size_t nameless_ = 0, namelessLimit_ = 0;
  std::unique_ptr<State> state_;
  FolderSyncBatch* outer_;
};

// Replaces the file atomically with data (an AtomicFile written whole).
bool WriteFileAtomic(const std::string& path, std::string_view data,
                     const WriteOptions& options = {}, std::string* error = nullptr);

// Removes every temporary file of an AtomicFile still open in this process.
// Async-signal-safe: a program's handler for SIGTERM or SIGINT may call it.
void RemoveOpenTempFiles();
// Installs handlers for SIGTERM and SIGINT that call RemoveOpenTempFiles and
// then end the program as the signal would have. For programs without
// handlers of their own; call it once early in main.
void RemoveTempFilesOnTermination();

// ---- copy and delete ------------------------------------------------------------
// Copies one file's content and mode; an existing destination is replaced
// atomically. The destination is never written through a symbolic link.
bool CopyFile(const std::string& source, const std::string& dest, std::string* error = nullptr);
// Copies a document: content only, from the descriptor's start (CopyDocument
// with a path opens it once, refusing a symbolic link and anything but a
// regular file). The copy is a new file 0666 less the umask, or the replaced
// file's mode, in both cases without set-id and execute bits; an existing
// destination is replaced atomically, never written through a link, and a
// folder of that name is never replaced.
bool CopyDocument(int source, const std::string& sourceName, const std::string& dest,
                  std::string* error = nullptr);
bool CopyDocument(const std::string& source, const std::string& dest, std::string* error = nullptr);
// CopyDocument in two steps, for a caller that names the copy later or on
// another thread: the content is written whole into an AtomicFile of dest
// (opened as CopyDocument opens it), neither flushed nor named; its Commit()
// does both. Nothing on failure, and no file is left.
std::optional<AtomicFile> PrepareDocumentCopy(int source, const std::string& sourceName, const std::string& dest,
                                              std::string* error = nullptr);
std::optional<AtomicFile> PrepareDocumentCopy(const std::string& source, const std::string& dest,
                                              std::string* error = nullptr);
// The same into a folder held open.
std::optional<AtomicFile> PrepareDocumentCopy(int source, const std::string& sourceName,
                                              std::shared_ptr<const JobFolder> folder, const std::string& name,
                                              std::string* error = nullptr);
// The same for a result below a configured folder that others may write
// (an output folder): the configured folder is opened by its path, the
// folders from there to dest made and entered one name at a time, never
// through a link, and the copy written into the last one held. A dest
// outside the configured folder (or no configured folder) is copied by path.
std::optional<AtomicFile> PrepareDocumentCopyBelow(const std::string& source, const std::string& configured,
                                                   const std::string& dest, std::string* error = nullptr);
// The same from a file held open (sourceName names it in messages).
std::optional<AtomicFile> PrepareDocumentCopyBelow(int source, const std::string& sourceName,
                                                   const std::string& configured, const std::string& dest,
                                                   std::string* error = nullptr);
// Removes the path only when it is a regular file: a folder, a link or
// anything else of that name stays. A missing path is success.
bool RemoveRegularFile(const std::string& path, std::string* error = nullptr);
// "stem (n).ext" of a file name (n from 2 on); an ending longer than 15
// characters, or a leading dot, counts as part of the stem.
std::string NumberedName(const std::string& name, int n);
// Copies source into dest's folder without ever replacing a file: dest when
// free, else the first free NumberedName of it. A taken name that already
// holds the same bytes counts as the copy (nothing is lost). chosen: the
// path that holds the copy.
// The copy is a document copy as CopyDocument makes it.
bool CopyFileToFreeName(const std::string& source, const std::string& dest, std::string* chosen = nullptr,
                        std::string* error = nullptr);
bool CopyDocumentToFreeName(int source, const std::string& sourceName, const std::string& dest,
                            std::string* chosen = nullptr, std::string* error = nullptr);
// The same into a folder held open, under name or a free numbered name.
bool CopyDocumentToFreeName(int source, const std::string& sourceName, std::shared_ptr<const JobFolder> folder,
                            const std::string& name, std::string* chosen = nullptr, std::string* error = nullptr);
// Removes a file, a link or a folder tree. A link is removed, never followed.
// A missing path is success.
bool DeleteTree(const std::string& path, std::string* error = nullptr);

// ---- placing --------------------------------------------------------------------
// Moves a finished file or folder to its final name on the same file system
// in one step, never replacing what is there: an existing target fails
// (EEXIST) and stays as it was. The reason goes into error.
bool RenameNoReplace(const std::string& from, const std::string& to, std::string* error = nullptr);

// ---- names below a held folder ---------------------------------------------------
// Opens relative (plain names joined by "/") below the folder dirFd, never
// through a link and never out of it: openat2 with RESOLVE_BENEATH |
// RESOLVE_NO_SYMLINKS, or, where the kernel refuses openat2 (ENOSYS, EPERM),
// openat one component at a time with O_NOFOLLOW (O_DIRECTORY on the way).
// An empty name, "." or ".." components and absolute paths are refused
// (EINVAL). flags are openat's; O_CLOEXEC is always added. Returns the
// descriptor or -1 with errno set.
int OpenBeneath(int dirFd, std::string_view relative, int flags, mode_t mode = 0);
// Tests: walk one component at a time, as on a kernel without openat2.
void UseComponentWalkForTests(bool on);

// ---- a job's own folder ------------------------------------------------------------
// A folder a job writes into is held open and written only through its
// descriptor: opened without following a link, each file created with
// openat under O_NOFOLLOW | O_EXCL, each move a rename that replaces
// nothing, each removal done inside it without following links. A name that
// others may set in the folder's parent (a link planted where the folder is
// to be, or swapped in later) can therefore never send a job's files
// elsewhere. Names passed to the methods are plain names, without "/".
class JobFolder {
public:
  // Creates the folder (its parent must exist). A name that is already a
  // real folder of this process's user (made earlier for this job, by the
  // job's own side) is opened instead; a link, a file or a folder of another
  // user at that name is refused.
  static std::optional<JobFolder> Make(const std::string& path, mode_t mode = 0755, std::string* error = nullptr);
  // An existing folder of this process's user (see Make), never a link.
  static std::optional<JobFolder> OpenOwn(const std::string& path, std::string* error = nullptr);
  // An existing folder that the job did not make (the watched folder a
  // document came from): any owner, but never a link.
  static std::optional<JobFolder> Open(const std::string& path, std::string* error = nullptr);
  // A folder the configuration names (a watched folder, OUT, ERROR, ORIG):
  // opened by that path as its administrator wrote it, links in it
  // followed, so a link put there on purpose keeps working. Everything below
  // it is then reached through the descriptor only.
  static std::optional<JobFolder> OpenConfigured(const std::string& path, std::string* error = nullptr);

  ~JobFolder();
  JobFolder(JobFolder&& other) noexcept;
  JobFolder& operator=(JobFolder&& other) noexcept;
  JobFolder(const JobFolder&) = delete;
  JobFolder& operator=(const JobFolder&) = delete;

  int Descriptor() const { return fd_; }
  // The path it was opened by, with a trailing "/" (for messages only).
  const std::string& Path() const { return path_; }

  // Whether an entry of that name exists (a link counts, and is not followed).
  bool Has(const std::string& name) const;

  // ---- below a folder that others may write -------------------------------
  // Every name below the folder is resolved once, from its descriptor, one
  // component at a time, never through a link and never out of it
  // (OpenBeneath); from then on only the descriptor is used. A name that
  // someone exchanges for a link between a look and a use therefore reaches
  // nothing outside. relative: plain names joined by "/".
  //
  // A subfolder below, held as a folder of its own (an empty relative: this
  // folder, held once more).
  std::optional<JobFolder> OpenFolder(std::string_view relative, std::string* error = nullptr) const;
  // A regular file below, opened for reading (a FIFO or device is refused at
  // once, never waited on): the descriptor, close-on-exec, which the caller
  // closes; -1 with the reason on failure. A file of several links is
  // refused where the kernel lets any account link any file (errno EMLINK;
  // platform/hardlinks.h says when).
  int OpenDocument(std::string_view relative, std::string* error = nullptr) const;
  // The entries inside, as the folder lists them, each looked at without
  // following a link: file (a regular file), folder (a real folder), neither
  // (a link, a FIFO, a device ...); born: the creation time where the file
  // system keeps one, else the modification time.
  struct Entry {
    std::string name;
    bool file = false;
    bool folder = false;
    int64_t born = 0;
  };
  std::vector<Entry> List(bool* ok = nullptr) const;
  // Removes name only when it is a regular file: a folder, a link or
  // anything else of that name stays. A missing name is success.
  bool RemoveFile(const std::string& name, std::string* error = nullptr) const;
  // Removes name only while it still is the file held open in fd (same file,
  // a regular file): a file put in its place meanwhile stays. A missing name
  // is success.
  bool RemoveHeldFile(const std::string& name, int fd, std::string* error = nullptr) const;
  // Removes the subfolder name with all it holds, only while it still is the
  // folder held in sub; the walk never follows a link. Without withSubfolders
  // only what is not a folder goes, and the folder only when that empties it.
  bool RemoveHeldFolder(const std::string& name, const JobFolder& sub, bool withSubfolders = true,
                        std::string* error = nullptr) const;
  // Removes the subfolder name only while it still is the folder held in
  // sub, and only when it is empty.
  bool RemoveHeldEmptyFolder(const std::string& name, const JobFolder& sub) const;
  // Removes the empty folders inside, deepest first; folders that hold
  // anything stay.
  void RemoveEmptyFolders() const;
  // Whether the descriptor names the same folder as other does.
  // A seam for tests: they check that a reopened folder is the same one.
  bool SameFolder(const JobFolder& other) const;
  // A new file (never an existing name, never through a link): the
  // descriptor, close-on-exec, which the caller closes; -1 on failure.
  int CreateFile(const std::string& name, mode_t mode, std::string* error = nullptr) const;
  bool WriteNewFile(const std::string& name, std::string_view data, mode_t mode, std::string* error = nullptr) const;
  // Copies a regular file (never read through a link) into a new file.
  bool CopyFileIn(const std::string& source, const std::string& name, mode_t mode,
                  std::string* error = nullptr) const;
  // Copies a folder tree into a new subfolder: links recreated as links,
  // never followed; other special files skipped.
  bool CopyTreeIn(const std::string& source, const std::string& name, std::string* error = nullptr) const;
  // The subfolders of relative, each made where missing and each reached
  // from the one above it, never through a link; the last one held (an
  // empty relative: this folder, held once more).
  std::optional<JobFolder> MakeFolders(std::string_view relative, mode_t mode, std::string* error = nullptr) const;
  // A new subfolder, held as a job folder of its own.
  std::optional<JobFolder> MakeFolder(const std::string& name, mode_t mode, std::string* error = nullptr) const;
  // A subfolder made now, or a real folder of this process's user already
  // there (as Make takes it); a link, a file or another user's folder at the
  // name is refused.
  std::optional<JobFolder> MakeOwnFolder(const std::string& name, mode_t mode, std::string* error = nullptr) const;
  // Moves a file or folder of the job's work folder in under a name that is
  // free (same file system only; EXDEV in errno otherwise).
  bool MoveIn(const std::string& source, const std::string& name, std::string* error = nullptr) const;
  // Moves an entry between two held folders without replacing anything
  // (EEXIST in errno when the name is taken).
  static bool Move(const JobFolder& from, const std::string& fromName, const JobFolder& to, const std::string& toName,
                   std::string* error = nullptr);
  // Removes a file, a link or a folder tree; a missing name is success.
  bool Remove(const std::string& name, std::string* error = nullptr) const;
  // Removes everything inside.
  bool Clear(std::string* error = nullptr) const;
  // Flushes the folder's entries to disk.
  bool Sync() const;

private:
  JobFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // Whether name here is (still) the folder held in sub.
  bool NamesHeld(const std::string& name, const JobFolder& sub) const;
  int fd_ = -1;
  std::string path_;
};

// A folder that results go into: the configured folder, made with its
// parents by its path (links in it followed), then the folders below it
// (the keep-structure subfolder) made and entered from its descriptor one
// name at a time, never through a link. The last one held.
std::optional<JobFolder> MakeResultFolder(const std::string& configured, std::string_view below,
                                          std::string* error = nullptr);

}  // namespace platform::fs
