#pragma once
// DWF and DWG drawings: `cadsheet` prints the chosen sheets, one PostScript
// file each with its title in "bookmarks.txt"; each becomes a PDF through the
// output pipeline, the PDFs are merged with a bookmark per sheet, and the
// merged PDF is rendered into the job's target. Jobs that share the printer
// "Varnel DWFtoPDF" (and its one port file) run `cadsheet` one at a time.
#include "converter/office/AppParserThread.h"

namespace office {

// Makes the shared CAD printer "Varnel DWFtoPDF" (port "dwprint.ps" in the
// work root, the converter printer's driver and settings) when it is missing.
void EnsureDesignReviewPrinter();
// Points the DWG viewer's current profile (HKCU) at the fixed profile of the
// modules folder.
void InstallDWGTrueViewProfile();

class TDesignReviewThread : public TAppParserThread {
public:
  explicit TDesignReviewThread(config::JobOptions job);

protected:
  void Execute() override;

private:
  // Renders the sheets' PostScript files to PDFs and merges them into
  // SpoolFile with their titles; the result.
  int32_t MergeSheets(const std::string& psFolder);
};

}  // namespace office
