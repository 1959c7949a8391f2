/*
 * Draws a small picture of one stamp on an empty page. MakeStampPreview writes a blank PDF and a
 * stamp script to temporary files, lets the toolkit stamp the page, and passes the result to
 * ExtractThumbnail, which has Ghostscript render it to a PNG and loads that. Each step reads what
 * an earlier one left on disk, so their order is fixed, and a failed program run ends the preview
 * without a picture.
 */
#include "converter/dialogs/StampPreview.h"

#include <cmath>

#include "converter/config/ProgramSettings.h"
#include "converter/config/UtilsProcess.h"
#include "platform/fs.h"
#include "platform/ids.h"

namespace dialogs {

namespace {

constexpr int32_t kPreviewTimeLimit = 360;
constexpr int32_t kThumbnailTimeLimit = 60;

// Removes the files it names when it goes, whatever way the preview ends.
struct TempFiles {
  std::vector<std::string> names;
  ~TempFiles() {
    for (const std::string& n : names) platform::fs::RemoveRegularFile(n);
  }
};

}  // namespace

std::pair<float, float> PreviewPaperPoints(int paperIndex) {
  static constexpr std::pair<float, float> kSizes[] = {{612, 792},   {612, 1008},  {595, 842}, {842, 1191},
                                                      {1191, 1684}, {1684, 2384}, {2384, 3370}};
  return paperIndex >= 0 && paperIndex < 7 ? kSizes[paperIndex] : kSizes[0];
}

std::pair<int, int> PreviewPictureSize(float width, float height) {
  // Fits the page into about 166 x 265 pixels, keeping its proportions; 1.59 is roughly 265 / 166.
  // Letter (612 x 792, ratio 1.29) takes the full width and gives 166 x 215. Legal (612 x 1008,
  // ratio 1.65) would be too tall at that width, so the height limit sets it to 161 x 265.
  const int w = height / width < 1.59f ? 166 : int(std::lround(width / height * 265));
  return {w, int(std::lround(height * w / width))};
}

int32_t RunStampPreview(const std::string& blankPdf, const std::string& outputPdf, const std::string& script) {
  return config::RunPdfToolkit({"f8", blankPdf, outputPdf, script}, kPreviewTimeLimit);
}

std::optional<QImage> ExtractThumbnail(const std::string& file, int width, int height, int, int) {
  if (width <= 0 || height <= 0 || !platform::fs::FileExists(file)) return std::nullopt;
  TempFiles temp{{config::MakeTempFileName() + ".png"}};
  const std::string& png = temp.names[0];
  const int32_t r = config::RunProgramAndWait(
      {config::GhostscriptProgram(), "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dQUIET", "-sDEVICE=png16m",
       "-dFirstPage=1", "-dLastPage=1", "-dPDFFitPage", "-g" + std::to_string(width) + "x" + std::to_string(height),
       "-sOutputFile=" + png, file},
      {}, kThumbnailTimeLimit);
  QImage image;
  if (r != 0 || !image.load(QString::fromStdString(png), "PNG")) return std::nullopt;
  // The pixels are in memory by now, so the PNG can be removed when temp goes out of scope on
  // return.
  return image.convertToFormat(QImage::Format_ARGB32);
}

std::optional<QImage> MakeStampPreview(const config::StampBody& body, int paperIndex) {
  const auto [width, height] = PreviewPaperPoints(paperIndex);
  TempFiles temp;
  const std::string blank = config::MakeTempPdfName();
  // Every name is listed before its file is written, so an early return also removes a file that
  // was only partly made.
  temp.names.push_back(blank);
  if (config::CreateBlankPdf(blank, width, height) != 0) return std::nullopt;
  std::string pdfCopy;
  if (body.kind == config::kStampPdfPage && platform::fs::FileExists(body.pdfPath)) {
    // The toolkit reads its own copy: the user's file may change meanwhile.
    pdfCopy = config::MakeTempPdfName();
    temp.names.push_back(pdfCopy);
    if (!platform::fs::CopyFile(body.pdfPath, pdfCopy)) return std::nullopt;
  }
  std::vector<std::string> lines{"\\stamp 1", "\\stampname test"};
  // pdfCopy is still empty here unless the stamp is a PDF page whose file exists.
  const std::vector<std::string> stamp = config::WriteStampScript(body, pdfCopy);
  lines.insert(lines.end(), stamp.begin(), stamp.end());
  const std::string script = config::MakeTempFileName();
  temp.names.push_back(script);
  config::WriteStampScriptFile(script, lines);
  const auto [w, h] = PreviewPictureSize(width, height);
  // The blank PDF is both input and output: the stamped page replaces it, and the thumbnail is
  // drawn from the same name.
  if (RunStampPreview(blank, blank, script) != 0) return std::nullopt;
  return ExtractThumbnail(blank, w, h, 0, 32);
}

}  // namespace dialogs
