#pragma once
// The end of a job: error copy, events, removal of the input and its work
// folder, the result's log line, the result mail, the restart after too
// many failures in a row (held until the jobs under way have ended).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "converter/config/JobOptions.h"
#include "platform/fs.h"

namespace kernel {

// Files one job's result; never throws. Runs on the job's thread (or the
// watchdog's, for a forced end).
void FinishJob(int32_t result, config::JobOptions job);
// The end of a grouped mail message that a kill cut short after its last
// part had gone: job is one of its parts' tickets left in the parts folder,
// read over the folder's settings. Gathers the results, sends the result
// mail and removes the parts folder, converting nothing; false (nothing
// done) when the ticket is not a trusted part of such a message.
bool FinishLeftMessage(config::JobOptions job);
// The log text of a failed job.
std::string DescribeJobError(const config::ParserId& parserID, int32_t code);
// "onBeginConversion", unless the job is a part of a fetched mail message.
void RaiseBeginConversion(config::JobOptions& job);
// A part of a split mail message ("ORIGPARSERID" "EMAIL" or "MSGFILE") is
// finished as one only when its ticket's paths hold together: the part lies
// in "ORIGMSGFILE" + ".files/", the message in the job's watched folder, the
// part's output folder strictly below "ORIGOUTPUTFOLDER" (links followed);
// for "EMAIL" the message is kept in progress with that very output root,
// for "MSGFILE" the root lies in the watched folder's own output folder.
// Tickets are outside input: anything else ends as an ordinary job.
bool IsTrustedMessagePart(const config::JobOptions& job);
// Copies the file into the error folder under name (empty: its own name),
// whole or not at all; another file's copy of that name is never replaced
// (a free numbered name is taken). base is the configured error folder the
// error folder lies in (its keep-structure subfolder below it; empty: the
// error folder is the configured one): it is made and opened by its path,
// and every folder below it made and entered from its descriptor, never
// through a link.
bool CopyIntoErrorFolder(const std::string& file, const std::string& errorFolder, const std::string& base,
                         std::string& why, const std::string& name = {});
// The same for a file held open (fd; file names it).
bool CopyIntoErrorFolder(int fd, const std::string& file, const std::string& errorFolder, const std::string& base,
                         std::string& why, const std::string& name = {});
// Removes the first-level subfolder of root on folder's path once it holds no
// documents (its empty subfolders first). Root is a folder ("/" at the end)
// or a mail message file whose parts lie in root + ".files/"; folder must
// begin with root, compared exactly.
void RemoveEmptiedSubfolder(const std::string& folder, const std::string& root);
// The same below a held folder (the watched folder of the job) whose path
// begins the root: everything below it is reached from its descriptor.
void RemoveEmptiedSubfolder(const std::string& folder, const std::string& root, const platform::fs::JobFolder& base);
// A folder at or below the job's watched folder, reached from the watched
// folder the watcher held (one name at a time, never through a link);
// nothing for a path outside it. A job that did not come from a watched
// folder opens the path as it stands.
std::optional<platform::fs::JobFolder> FolderBelowWatched(const config::JobOptions& job, const std::string& folder);
// The folder that holds the input: as the watcher found it, or for a job
// that did not come from a watched folder, opened by its path. Everything
// a job places beside its input goes through it.
std::shared_ptr<const platform::fs::JobFolder> InputFolderOf(const config::JobOptions& job);
// Copies the job's document into its own work folder: from the descriptor
// the dispatcher opened (else from the held input folder, never through a
// link), never by opening the input's path again. asDocument: a document
// copy (CopyDocument's modes) in place of a private work file.
bool CopyInputToWork(const config::JobOptions& job, const std::string& dest, bool asDocument,
                     std::string* why = nullptr);
// A folder at or below the job's configured output folder (OutputFolderBase,
// else the output folder of its watched folder): that one opened by its
// path, everything below it reached from its descriptor one name at a time,
// never through a link. A path below neither is opened as it stands.
std::optional<platform::fs::JobFolder> FolderBelowOutput(const config::JobOptions& job, const std::string& folder,
                                                         std::string* why = nullptr);
// The job's output folder (with its keep-structure subfolder), held so.
std::optional<platform::fs::JobFolder> OutputFolderOf(const config::JobOptions& job, std::string* why = nullptr);

// Names a result written whole: one rename takes the place of an earlier
// file of that name, so until then (and after any failure) the earlier
// result stays as it was. Logs "Replaced: " + its path when it took an
// earlier file's place.
bool CommitResult(platform::fs::AtomicFile& file, std::string* error);
// A copy of source named dest the same way (a document copy as
// platform::fs::CopyDocument makes it).
// within: the configured folder dest lies in (the job's output folder),
// whose subfolders others may exchange for links: they are entered from its
// descriptor, never through a link.
bool CopyResult(const std::string& source, const std::string& dest, std::string* error = nullptr,
                const std::string& within = {});

// The originals folder's copy of a job's document is written, flushed and
// named (copy, which logs its own failure) on another thread while the job
// runs, so the job does not wait for the disk before it starts. The end of
// the job waits for it before the input may go.
void CopyOriginalAlongside(const std::string& workFolder, std::function<void()> copy);
// Waits until the copy of the job with that work folder (if any) is named
// or has failed.
void WaitForOriginal(const std::string& workFolder);

// Documents that could not be filed stay in the input folder, parked: the
// watcher passes them over until they change or the configuration reloads.
// fd: the document held open, looked at instead of its path.
void ParkDocument(const std::string& path, int fd = -1);
bool IsDocumentParked(const std::string& path, int fd);
void ClearParkedDocuments();

}  // namespace kernel
