#pragma once
// The parts of a split mail message, merged into one PDF with a bookmark per
// part when the last of them ends, and the message's own job finished with
// that PDF. The merge routines serve the CAD parsers too.
#include <cstdint>
#include <string>

#include "converter/config/JobOptions.h"

namespace pipeline {

// Called by the end of every job whose "ORIGPARSERID" is "EMAIL"; works on a
// copy. The last part (the one that finds the parts folder free of documents
// and wins its claim file) merges and finishes the message.
void FinishFetchedMailPart(const config::JobOptions& job, int32_t result);

// Every subfolder first becomes "<subfolder>.pdf" beside the files, then the
// folder's PDFs are merged into outputPdf with their bookmarks. Always 0.
int32_t MergeFolderPdfs(const std::string& folder, const std::string& outputPdf, const std::string& workFolder,
                        int32_t seconds);
// The merge list of the folder's PDFs (the message body first, then the
// others in listing order) joined with "+", and one bookmark title per entry
// appended to bookmarksFile. A part whose path the list cannot carry is
// linked under a new name into linkFolder first. Empty on any failure.
std::string BuildMergeList(const std::string& folder, const std::string& prefix, const std::string& bookmarksFile,
                           const std::string& linkFolder);
// The toolkit's "f5m" over the "+"-joined inputs, one bookmark per input from
// bookmarksFile when one is given. The toolkit's result.
int32_t ApplyBookmarksFile(const std::string& inputList, const std::string& outputPdf,
                           const std::string& bookmarksFile, int32_t seconds);

}  // namespace pipeline
