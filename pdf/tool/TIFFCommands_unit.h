#pragma once
// The multi-page TIFF commands: join numbered page files ("f1", "f1b"),
// merge a list of TIFFs ("f1m"), split one into page files ("f1s") and
// extract a range of pages ("f1e"). Each reads its positions and options
// from the command line and returns 0, or -1 after its one message line.
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/CommandOptions_unit.h"

namespace pdftool {

// TIFF compression number of a joined or merged output, from the library
// compression code of its first page.
uint16_t JoinedCompression(uint32_t firstPageCompression, bool merge);

// The names of an "f1m" list: every ".tif+" (any case) ends a name, which
// keeps its extension as written (file names are case-sensitive here).
std::vector<std::string> SplitTIFFList(const std::string& list);

// What the command lines of "f1" and "f1e" say: the pages.
struct TTIFFPagesCommandLine {
  int32_t Count = 1;             // "f1": "-p"
  int32_t First = 1, Last = 1;   // "f1e": "-pf", "-pt"
};
TOptionTable JoinTIFFPagesOptions(TTIFFPagesCommandLine& line);
TOptionTable ExtractTIFFPagesOptions(TTIFFPagesCommandLine& line);

int32_t RunJoinTIFFPages(const TCommandLine& args);          // "f1": pages 1 .. "-p"
int32_t RunJoinExistingTIFFPages(const TCommandLine& args);  // "f1b": pages 1 .. the first missing one
int32_t RunMergeTIFFFiles(const TCommandLine& args);         // "f1m"
int32_t RunSplitTIFFFile(const TCommandLine& args);          // "f1s"
int32_t RunExtractTIFFPages(const TCommandLine& args);       // "f1e"

}  // namespace pdftool
