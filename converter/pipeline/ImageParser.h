#pragma once
// Raster and metafile images (and PDFs the association table sends here)
// into the job's target. An image target needs one toolkit image copy; every
// other target goes through the toolkit's images-to-PDF step (with OCR when
// asked), the stamp, and, unless the target is PDF, the output pipeline.
// Images the toolkit cannot read pass through the image add-on's TIFF first.
#include "converter/config/OutputFormat.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/ParserThread.h"
#include "converter/pipeline/Toolkit.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pipeline {

inline constexpr int32_t kResultNoWorkCopy = -10;
inline constexpr int32_t kResultNoPdfMade = -11;
inline constexpr int32_t kResultNoImageAddOn = -13;
inline constexpr int32_t kResultNoOcrImage = -2;
inline constexpr int32_t kResultStampInputGone = 2;

// "png", "gif", "bmp", "jpg", "tif" by the first bytes, else the extension
// (lower case, "jpeg" -> "jpg", "tiff" -> "tif", "wmf" -> "emf"); a file
// under 14 bytes has no kind.
std::string DetectImageKind(const std::string& file);
// The OCR engine's language code of an OCRlang index (English otherwise).
int32_t OcrLanguageCode(int32_t index);

// The toolkit words of the image device and of the rotation of an image copy.
config::TWordList ImageDeviceWords(const config::JobOptions& job);
config::TWordList RotationWords(int32_t rotate);

// The size and resolution an image copy is made at (empty: not set).
struct ImageGeometry {
  std::string width, height, xres, yres;
};
// The image copy of workFile into output with extension ext.
ToolkitCall ImageCopyCall(const std::string& workFile, const std::string& output, const std::string& ext,
                          const ImageGeometry& geometry, const config::JobOptions& job, int32_t rotate);
// The images-to-PDF words of file into out; ocrImage is the page images of a
// PDF input that is read by OCR (empty otherwise).
ToolkitCall ImageToPdfCall(const std::string& file, const std::string& out, const config::JobOptions& job,
                           const std::string& ocrImage);

// Makes the PDF of file for job, stamps it and places it in the output
// folder. 0 or the step's error code.
int32_t ConvertImageToPdf(const std::string& file, const config::JobOptions& job);
// Where the image parser writes the job's result (a PDF, or an image target
// it writes directly).
std::string ImageOutputPath(const config::JobOptions& job);

using config::GetImageInfoFromInfoObject;
// The pixel size of an image's first page through the document probe;
// width and height stay as they were when it cannot tell.
void GetImageSizeFromInfoObject(const std::string& file, std::string& width, std::string& height);

class TImageThread : public kernel::TSimpleThread {
public:
  explicit TImageThread(config::JobOptions job);

protected:
  void Execute() override;

private:
  // Sets the job up for its target (a fax, a printer, a file) and logs the
  // start; a fax turns the pages.
  void SetUpTarget(std::optional<config::OutputFormat> savedFormat, bool faxing, const std::string& work,
                   int32_t& rotation);
  // The file the toolkit reads: the work copy, or the image add-on's TIFF
  // of a kind the toolkit cannot read (madeWorkFile then). False, with the
  // result set, when there is none.
  bool PrepareWorkFile(const std::string& work, std::string& workFile, std::string& marker,
                       std::string& madeWorkFile, int32_t& result);
  // For a target other than PDF: the settings of the PDF made first, the
  // size and resolution it is made at, and its path.
  void SetUpIntermediate(config::JobOptions& w, ImageGeometry& g, std::optional<config::OutputFormat> format,
                         const std::string& work, std::string& intermediate);
  // That PDF into the job's target (and to the fax).
  void RenderIntermediate(config::JobOptions& w, const std::string& workFile, const std::string& intermediate,
                          const std::string& work, bool faxing, int32_t& result);
};

}  // namespace pipeline
