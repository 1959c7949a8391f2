#pragma once
// Stamp scripts: the line-oriented files the toolkit's stamp commands read,
// the stamp files (*.vstp) of the input folders that hold several named
// stamps, and the body of one stamp as the stamp editor binds it.
#include <cstdint>
#include <string>
#include <vector>

namespace config {

// ---- the file layer ------------------------------------------------------------------
// Every script is written UTF-16LE with the byte-order mark FF FE, each line
// (the last included) ending in CR LF, whole through the atomic file. Throws
// std::runtime_error with the file layer's reason when it cannot be written.
void WriteStampScriptFile(const std::string& fileName, const std::vector<std::string>& lines);
// Reads a script of UTF-16 in either byte order (by its mark), UTF-8 with its
// mark, else Windows-1252; lines split at CR LF, LF or CR. A file larger than
// the bound or unreadable throws std::runtime_error.
std::vector<std::string> ReadStampScriptFile(const std::string& fileName);

// ---- stamp files -----------------------------------------------------------------------
enum TStampKind : uint8_t { kStampText = 0, kStampTextBox = 1, kStampImage = 2, kStampPdfPage = 3 };

struct TStamp {
  std::string name;
  uint8_t kind = kStampText;
  std::vector<std::string> body;  // the command lines after the name and "\disabled " lines
  std::string pages = "0";       // "0": every page
  bool enabled = true;
  bool operator==(const TStamp&) const = default;
};
using TStamps = std::vector<TStamp>;

// Deletes the file, then writes every stamp (allStamps) or only the enabled
// ones; with no stamp to write the file stays deleted.
void SaveStampFile(const std::string& fileName, const TStamps& stamps, bool allStamps);
// Appends the stamps of the file.
void LoadStampFile(const std::string& fileName, TStamps& stamps);

// ---- the body of one stamp ---------------------------------------------------------------
// Colour spaces of the editor's colours.
enum TStampColorSpace : uint8_t { kColorGray = 0, kColorRgb = 1, kColorCmyk = 2 };
enum TStampAction : uint8_t { kActionNone = 0, kActionHyperlink = 1, kActionGotoPage = 2 };

// What the stamp editor shows; the defaults are those of a new stamp.
struct StampBody {
  uint8_t kind = kStampText;
  // text page
  std::string text;
  int textMode = 0;  // rendering mode 0..3
  std::string textStrokeWidth = "1";
  // text box page
  std::vector<std::string> boxLines;
  uint8_t boxAlign = 1;  // 1 left, 2 right, 3 center
  bool wordWrap = false;
  int boxMode = 0;
  std::string boxStrokeWidth = "1";
  std::string boxWidth = "100", boxHeight = "100";
  // image page
  std::string imagePath, imageWidth, imageHeight;
  std::string imageScale = "100";
  // PDF page
  std::string pdfPath;
  std::string pdfPage = "1";
  std::string pdfScale = "100";
  // font and colours
  std::string fontName = "Arial";
  double fontSize = 60;
  bool fontEmbed = false, fontSubset = false;
  double lineSpacing = 0;
  uint8_t textColorSpace = kColorRgb, strokeColorSpace = kColorRgb;
  uint32_t textColor = 0, strokeColor = 0;
  // position
  int units = 0;  // 0 points, 1 inches, 2 cm, 3 mm; 4 names none
  std::string x = "center", y = "center";
  std::string rotate = "0";  // free box; PDF pages use 0, 90, 180, 270
  bool overlay = true;       // "Stamp"; false "Watermark"
  int opacity = 100;
  uint8_t action = kActionNone;
  std::string link;  // URL or page number
  bool useCropBox = true, useRotate = true, canUnstamp = true;
};

// The body's command lines for the body's kind. Single-line arguments lose
// CR and LF; a text-box line that begins with "\endtextbox" throws
// std::invalid_argument (it would turn the following lines into commands).
// An image or PDF page whose file does not exist gets no kind line. With
// pdfCopy the PDF page line names that path (the preview's copy) instead.
std::vector<std::string> WriteStampScript(const StampBody& body, const std::string& pdfCopy = {});
// Reads a body into `into` (the caller's current controls): embed and subset
// on, "Stamp", crop box, rotation, removal and word wrap off before the
// lines are read.
void ReadStampScript(const std::vector<std::string>& lines, StampBody& into);

// The encoding code the writers give a text: 1 when a character is above 255.
int StampFontEncoding(const std::string& text);

}  // namespace config
