#pragma once
// "f11": image files (and PDF files) into a PDF, one page per selected image
// page, with page size, fit, position, orientation, colour conversion,
// compression, down-sampling, encryption, PDF/A and viewer settings.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/compose/PDFCreator_unit.h"

#include "pdf/tool/VrimgMain_unit.h"

namespace pdftool {

struct TIMGParams {
  uint8_t Threads = 4;
  bool Linearize = false;
  uint8_t PDFVersion = 4;
  std::string OpenPassword;
  bool AttachOriginal = false;
  bool AdjustPage = true;
  bool FitToPage = false;
  bool Proportional = false;
  bool Mono = false, Gray = false, RGB = false, CMYK = false;
  bool PDFA = false;
  std::string OutputIntent = "srgb";
  std::string ColorCompression = "jpg";
  std::string MonoCompression = "fax";
  std::string IndexedCompression = "zip";
  uint8_t ColorQuality = 75;
  uint8_t MonoQuality = 5;
  int32_t Orientation = 0;
  int32_t Alignment = 0;
  bool NoICC = false;
  float PageWidth = 0;
  float PageHeight = 0;
  int32_t Units = 1;
  std::string Resize;
  std::vector<int32_t> PageList;
  bool Encrypt = false;
  bool AES = false;
  bool EncryptMetadata = true;
  int32_t KeyLength = 40;
  std::string OwnerPassword, UserPassword;
  std::string Permissions;
  bool HideMenubar = false, HideToolbar = false, HideWindowUI = false, FitWindow = false, CenterWindow = false;
  int32_t OpenAtPage = 0;
  int32_t OpenMagnification = 0;
  std::string PageMode, PageLayout;
  std::string Title, Author, Creator = "Varnel Frametuck plugin", Subject, Keywords;
  int32_t MaxResolution = 0;
  bool AutoRotate = false;
  bool Straighten = false;
  // Colour conversions of the page images through profiles (off for the
  // image commands unless asked for).
  bool UseColorManagement = false;
};

// Takes a page selection in parentheses off the end of Argument
// ("scan.tif(1,3-5,7-0)") into PageList and returns the file name. A
// selection that holds no number selects every page (PageList stays empty).
std::string ReadPageSelection(const std::string& argument, std::vector<int32_t>& pageList);
// Page N (1-based) is selected: the list is empty, holds N, or holds 0
// after an entry not above N (a range to the last page).
bool PageSelected(int32_t page, const std::vector<int32_t>& pageList);

// ---- the steps that the OCR variant shares ----
// The input is a file of at least one byte, and Target (Output, or the
// input's name with ".pdf" when Output is empty or begins with "-") does not
// name it: else a message line and false.
bool CheckImagesInputAndOutput(const std::string& input, const std::string& output, std::string& target);
// The last colour flag set in the order mono, gray, RGB, CMYK wins.
void MakeColourFlagsExclusive(TIMGParams& params);
// Version, document information, encryption, viewer settings, linearization
// and PDF/A; the thread setting only WithThreads.
void ApplyImagesWriterSettings(pdfcore::TPDFWriter& writer, const TIMGParams& params, bool withThreads);
// Source attached when AttachOriginal asks for it (raises when it cannot
// be); units, compressions, qualities and colour management.
void ApplyImagesCreatorSettings(pdfcompose::TPDFCreator& creator, const TIMGParams& params,
                                const std::string& source);
// Where the image of a page landed, in points from the lower left corner.
struct TPlacedImage {
  double X = 0, Y = 0, Width = 0, Height = 0;
};
// Adds page Page of the image, sizes the page and draws the image on it
// (the page is not yet made); returns the image's index. Raises for a page
// that cannot be read.
int PlaceImagePage(pdfcompose::TPDFCreator& creator, const std::string& input, int32_t page, TIMGParams& params,
                   TPlacedImage& placed);
// Makes the composed page and turns it as the orientation mode asks.
void FinishImagePage(pdfcompose::TPDFCreator& creator, const TIMGParams& params);
// A GoTo of OpenAtPage (the first page when it is outside the document)
// with the zoom of OpenMagnification as the document's /OpenAction.
void SetOpenAction(pdfcore::TPDFWriter& writer, const TIMGParams& params);
// The save sequence: 0, -303 .. -307 by failing step, -399 after the
// close, -777 when the writer was aborted; failures print their message.
int32_t SaveImagesPDF(std::unique_ptr<pdfcore::TPDFWriter> writer);

// 0 success; -1 input missing or empty, output naming the input, or the
// outside image tool failed; -4 the MDI conversion failed; -888 no page
// selected or none in the input (nothing written); -303 .. -307 a failing
// save step; -399 a failure after the file was closed; -777 the writer was
// aborted. Failures print one line on standard output.
int32_t ImagesToPDF(const std::string& input, const std::string& output, TIMGParams params,
                    const TNotifyRecord& notify);

}  // namespace pdftool
