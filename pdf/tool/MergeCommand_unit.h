#pragma once
// Joining PDF files, or pages of them, into one PDF with the document
// options ("f5"; "f5m" and "f16" build on the same body).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/CommandOptions_unit.h"
#include "pdf/tool/DocumentOptions_unit.h"
#include "pdf/tool/SharedOptions_unit.h"
#include "pdf/tool/VrimgMain_unit.h"

namespace pdftool {

struct TMERGEparams {
  char Version = 'd';  // '2'..'9' select; anything else keeps the first input's
  bool Linearize = false;
  std::string OpenPassword;  // of entries without their own
  std::string AttachFile;
  bool RemoveAnnotations = false, RemoveAcroForms = false, RemovePageLabels = false, RemoveLayers = false,
       RemoveArticleThreads = false;
  bool ObjectStreams = false;
  bool NewBookmarks = false;   // one bookmark per entry
  bool PageBookmarks = false;  // with NewBookmarks: one child per page
  std::string BookmarksFile;   // UTF-8, one title per line
  TEncryptParams Encryption;
  TInfoTexts Info;
  TViewerSettings Viewer;
};

// One item of an entry's page list: First..Last; Open: First to the end; a
// First of 0: every page after the last one taken.
struct TPageItem {
  int32_t First = 0, Last = 0;
  bool Open = false;
};

// "name.pdf(1-2,5,3-0,u:secret,b:Title)": the file name, the page items (a
// single {0} item for none), the "u:" password and the "b:" title. Numbers
// saturate at the largest 32-bit value; ranges stay ranges.
void ParseMergeItem(std::string_view entry, std::vector<TPageItem>& pages, std::string& password,
                    std::string& fileName, std::string& title);

// The pages (1-based, in order) that Items take from a document of Count
// pages; a range past the end takes the last page once.
std::vector<int32_t> SelectPages(const std::vector<TPageItem>& items, int32_t count);

// The entries of Inputs joined with "+" into Output. Names without a folder
// are found in BaseFolder (the first entry and the output) or beside the
// first entry (the others); an entry without ".pdf" gives no page (one line
// names it). Notify follows the entries (OnFileProgress with the entry's
// number, the count of entries and 1, and once more past the last) and the
// output writer's progress. 0 on success; a negative step code and one line
// on standard output otherwise; nothing is written when an entry is
// missing, does not open or leaves no page.
int32_t MergePDFs(const std::string& inputs, const std::string& output, const std::string& baseFolder,
                  const TMERGEparams& params, const TNotifyRecord& notify);

// What the command lines of "f5", "f5m" and "f16" say.
struct TMergeCommandLine {
  TMERGEparams Params;
  int32_t FirstPage = 1, LastPage = 1;  // "f16": the pages deleted
};
// The options of each code.
TOptionTable MergeOptions(TMergeCommandLine& line);
TOptionTable MergeListOptions(TMergeCommandLine& line);
TOptionTable DeletePagesOptions(TMergeCommandLine& line);

// "f5": the command line into TMERGEparams, then MergePDFs.
int32_t RunMergeCommand(const TCommandLine& args);

// "f5m": a list of entries joined with "+", with the bookmark and removal
// options.
int32_t RunMergeListCommand(const TCommandLine& args);

// "f16": deletes pages -fpage to -lpage (both 1 by default) by merging what
// is left; a document left without pages is not written.
int32_t RunDeletePagesCommand(const TCommandLine& args);

}  // namespace pdftool
