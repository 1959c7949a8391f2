#pragma once
// The parts of a split mail message, merged into one PDF with a bookmark per
// part when the last of them ends, and the message's own job finished with
// that PDF.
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

}  // namespace pipeline
