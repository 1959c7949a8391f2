#pragma once
// Raster, TIFF and fax targets: the Ghostscript switches of an image device,
// the names of the rendered files, the option text of the toolkit's image
// conversion, the size guard of multi-page TIFFs, and the delivery of the
// rendered pages into the output folder.
#include "converter/config/JobOptions.h"
#include "converter/config/UtilsProcess.h"

#include <functional>
#include <string>

namespace pipeline {

// Rendered files carry it in their names until delivery.
inline constexpr std::string_view kOrigNamePlaceholder = "-#@ORIGNAME@#-";
// Above this estimate a multi-page colour TIFF is rendered page by page.
inline constexpr double kMultiPageTiffLimit = 1500000000.0;

struct RasterPlan {
  config::TWordList switches;   // the target's switches up to the output file
  std::string outputExtension;  // ".png", ".tif" ...
  std::string imageTempFolder;  // WorkFolder + "tmp/"
  std::string renderedFile;     // Ghostscript's output name (pattern)
  std::string imageOptions;     // option text of the image conversion
  std::string width, height;    // the page size parts as given
  bool split = false;           // pages rendered one by one, joined afterwards
  bool mptiff = false;          // one multi-page TIFF is delivered
};

// The plan of a raster job; job.ImageDevice may be substituted (the caller
// keeps the device the job named). pageCount: the PDF's pages (1 unknown).
RasterPlan PlanRasterTarget(config::JobOptions& job, int32_t pageCount);

// The option text of the image conversion after rendering (ends " end"
// when not empty).
std::string FinalImageOptions(const config::JobOptions& job, const RasterPlan& plan);

// Delivers the rendered pages. Returns the job's result: 0, 1 (an image
// conversion failed), the join's code, or 259 when the time ran out. A
// failed conversion or join is logged with what the toolkit said of it.
int32_t DeliverRasterOutput(const config::JobOptions& job, const RasterPlan& plan, const std::string& options,
                            const std::function<int32_t()>& secondsLeft, bool verbose);

// One page's image conversion: converts source into destination, falling
// back to a plain copy when the conversion fails; source is deleted. The
// conversion's code; why: as for ToolkitImageCopy.
int32_t MIMGCopy(const std::string& source, const std::string& destination, const std::string& options,
                 const std::string& workFolder, int32_t seconds, std::string* why = nullptr);

// A delivery copy failed.
inline constexpr int32_t kResultCopyFailed = 32;

// A result that a program of ours (the toolkit) writes: it writes into the
// job's work folder (writer gets that path), and the file is then committed
// as the destination (CommitWorkResult), so the program never writes where
// another account may put a link, and an earlier result of the name is
// replaced only by the commit. A destination in the work folder is written
// in place. The writer's code when not 0, else 0 or kResultCopyFailed.
int32_t WriteResultInWork(const config::JobOptions& job, const std::string& destination,
                          const std::function<int32_t(const std::string&)>& writer);
// A finished file of the work folder (staged) committed as the destination
// in the output folder, whose subfolders are made and entered from the
// configured folder's descriptor; the staged file is removed. 0, or
// kResultCopyFailed with the reason logged.
int32_t CommitWorkResult(const config::JobOptions& job, const std::string& staged, const std::string& destination);

}  // namespace pipeline
