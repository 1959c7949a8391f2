#pragma once
// Drawing stamps (texts, text boxes, images, pages of another PDF, lines)
// on the pages of a PDF: the stamp command "f2" and its preview "f8".
#include <cstdint>
#include <string>

#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/CommandOptions_unit.h"
#include "pdf/tool/StampScript_unit.h"
#include "pdf/tool/VrimgMain_unit.h"

namespace pdftool {

// The corners of a W x H box turned by Angle degrees counter-clockwise about
// its lower-left corner, relative to that corner. Exact at quarter turns.
struct TRotatedExtents {
  double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
};
TRotatedExtents RotatedExtents(int angle, double h, double w);
// "{x1,y1,x2,y2}": the upright bounding box of that turned box placed at X, Y.
std::string RotatedBoxRect(int angle, double h, double w, double y, double x);

// The record of "f2" before its options are read: nothing to draw, only
// the document options.
TSTAMPparams StampCommandDefaults();

// Input may carry a page list ("a.pdf(2-4)") for the record's own stamp.
// 0 on success, -777 when aborted, -200 for a missing input (nothing
// written), else the negative code of the step that failed, with its message
// on standard output; never a positive value.
int32_t StampPDF(const std::string& inputFile, const std::string& outputFile, const TSTAMPparams& params,
                 const TNotifyRecord& notify);
// StampPDF with the preview's fixed settings ("%FILENAME%" reads "file name").
int32_t StampPreview(const std::string& inputFile, const std::string& outputFile, const std::string& scriptFile);

// Stamp draws (stamps times the pages each selects) one command may make;
// past it the command fails before it draws anything. The toolkit's
// VRIMG_MAXSTAMPDRAWS setting replaces the default.
inline constexpr int64_t kDefaultMaxStampDraws = 200000;
int64_t MaxStampDraws();
void SetMaxStampDraws(int64_t draws);

// What the command line of "f2" says.
struct TStampCommandLine {
  TSTAMPparams Params = StampCommandDefaults();
};
TOptionTable StampOptions(TStampCommandLine& line);

// "f2" and "f8": the command line into the record, then the bodies.
int32_t RunStampCommand(const TCommandLine& args);
int32_t RunStampPreview(const TCommandLine& args);

}  // namespace pdftool
