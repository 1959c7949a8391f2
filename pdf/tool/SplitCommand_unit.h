#pragma once
// Cutting one PDF into pieces of given page counts, or at the bookmarks of
// one outline level, each piece a PDF of its own ("f5s").
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/CommandOptions_unit.h"
#include "pdf/tool/DocumentOptions_unit.h"
#include "pdf/tool/MergeCommand_unit.h"

namespace pdftool {

struct TSPLITparams {
  bool Linearize = false;
  char Version = 'd';  // '2'..'9' select; anything else keeps the input's
  std::string OpenPassword;
  bool RemoveAnnotations = false, RemoveAcroForms = false, RemovePageLabels = false, RemoveLayers = false,
       RemoveArticleThreads = true;
  bool SplitByBookmarks = false;
  int32_t BookmarkLevel = 0;  // top level = 1; 0: one piece
  bool NameByBookmark = false;
  std::string PiecePages;  // the piece sizes, in the page-list syntax
  TEncryptParams Encryption;
  TInfoTexts Info;
  TViewerSettings Viewer;
};

// "name.pdf(2-4,{2;3})": the page items (as for merging) and the piece
// sizes in braces.
void ParseSplitItem(std::string_view input, std::vector<TPageItem>& pages, std::vector<int32_t>& sizes,
                    std::string& fileName, std::string& password);

// A pattern with "%": "%d" and "%<width>d" (1..99) become the number, padded
// with zeros to the width; without "%": the extension becomes "-N.pdf"
// ("-bkN.pdf" in bookmark mode).
std::string MakePieceFileName(const std::string& pattern, int32_t number, bool bookmarkMode = false);

// A bookmark title as a file name: no path or wildcard characters, dots,
// ellipses or control characters, at most 200 bytes (whole characters).
std::string StripBookmarkTitle(std::string_view title);

// 0, or a negative step code with one line on standard output. Nothing is
// written over the input or over an earlier piece.
int32_t SplitPDF(const std::string& input, const std::string& output, const TSPLITparams& params);

// The options of "f5s".
TOptionTable SplitOptions(TSPLITparams& params);

// "f5s": the command line into TSPLITparams, then SplitPDF.
int32_t RunSplitCommand(const TCommandLine& args);

}  // namespace pdftool
