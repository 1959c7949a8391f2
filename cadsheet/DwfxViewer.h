#pragma once
// DWFx drawings, whose 2D sheets are XPS fixed pages, read with libgxps:
// every page a plotted sheet, titled from the package's outline (else
// "Sheet <n>"), printed as PostScript drawn on cairo at the paper it is given
// (else its own) through the print system. The package's entries are
// bounded before the reader sees it; DWF 6 and DWG drawings, and anything
// else, are refused.
#include "cadsheet/SheetViewer.h"

#include <memory>
#include <string>

namespace cadsheet {

// Opens the drawing for printing on `printer` (each sheet's PostScript made
// in workFolder first); null (with the reason in why) when it is no DWFx
// drawing this viewer can read.
std::unique_ptr<SheetViewer> OpenDwfx(const std::string& drawing, const std::string& printer,
                                      const std::string& workFolder, int timeLimitSeconds, std::string* why);

}  // namespace cadsheet
