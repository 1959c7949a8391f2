#pragma once
// Stamp scripts: the text files that describe stamps (texts, text boxes,
// images, pages of another PDF, lines) and the pages they go on. Reading a
// script yields one STAMPSC per "\stamp" line; drawing happens elsewhere.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/tool/DocumentOptions_unit.h"

namespace pdftool {

// Settings of one stamp, and of the stamp command ("f2") that draws it.
// Text is UTF-8 throughout.
struct TSTAMPparams {
  bool Disabled = false;
  std::string MarkName;
  bool CanUnstamp = false;
  std::string Text;
  std::string TextBox;
  uint8_t TextBoxAlign = 0;  // 0 left, 1 right, 2 centre
  std::string ImageFile;
  std::string PDFFile;
  std::string LineMark;
  int32_t SourcePage = 0;
  uint32_t FillColor = 0;    // 0x00RRGGBB, 0xCCMMYYKK or one gray byte
  uint32_t StrokeColor = 0;
  bool FillIsRGB = false, FillIsCMYK = false, FillIsGray = false;
  bool StrokeIsRGB = false, StrokeIsCMYK = false, StrokeIsGray = false;
  float StrokeWidth = 0;
  int32_t RenderMode = 0;
  int32_t Opacity = 0;
  float LineSpacing = 0;
  std::string WebLink;
  std::string GotoPage;
  std::string FontName;
  double FontSize = 0;
  bool FontEmbed = false, FontSubset = false;
  int32_t FontEncoding = 0;
  int32_t Units = 0;
  std::string X, Y, Width, Height;
  int32_t Scale = 0;
  int32_t Rotate = 0;
  int32_t Underlay = 0;
  bool WordWrap = false, UseCropBox = false, UseRotate = false;

  // ---- the command's own fields (a script's stamps leave them as they are) ----
  int32_t PDFVersion = 0;  // 0 the input's; 3..7 PDF 1.x; 8 1.7 extension level 3; else 1.4
  std::string OpenPassword;
  bool Linearize = false;
  std::string DisplayFileName;  // its file-name part stands for the input's in texts
  std::string StampFile;        // the stamp script; empty: this record is the one stamp
  TEncryptParams Encryption;
  TInfoTexts Info;
  std::string Creator;  // read only by the overlay
  TViewerSettings Viewer;
};

// The values a "\stamp" line gives a new stamp.
TSTAMPparams NewStampParams();

struct STAMPSC {
  TSTAMPparams Params;
  std::vector<int32_t> Pages;
};
using STAMPSCollection = std::vector<STAMPSC>;

// Local wall time, read once per script so every stamp shows the same moment.
struct StampClockReading {
  int Year = 2000, Month = 1, Day = 1;  // month 1-12
  int Hour = 0, Minute = 0, Second = 0;
};
StampClockReading ReadStampClock();

// Bounds on what one script may ask for; past them the script is refused.
constexpr size_t kMaxStampScriptBytes = 4u << 20;
constexpr size_t kMaxStamps = 10000;
constexpr size_t kMaxStampPageEntries = 4u << 20;

// Empties stamps and appends one record per "\stamp" line. PageCount stands
// for "last". Returns false with a message when the file cannot be read or is
// past the bounds above (stamps is then empty). `now` replaces the clock.
bool ParseStampScript(const std::string& fileName, int32_t pageCount, STAMPSCollection& stamps,
                      std::string* error = nullptr, const StampClockReading* now = nullptr);
// The same for a script already in memory (its bytes as the file holds them).
bool ParseStampScriptBytes(std::string_view bytes, int32_t pageCount, STAMPSCollection& stamps,
                           std::string* error = nullptr, const StampClockReading* now = nullptr);

// Splits "name.pdf(list)" into the name and the page numbers. A range never
// reaches past pageLimit (its first page is kept, so a range wholly past the
// limit still matches no page); numbers saturate at the largest 32-bit value.
// Returns false when the list would exceed kMaxStampPageEntries (pages then
// holds the entries read so far).
bool ParseStampPageList(std::string_view text, std::vector<int32_t>& pages, std::string& fileName,
                        int32_t pageLimit);
bool PageInStampList(int32_t page, const std::vector<int32_t>& pages);
// How many of a document's pages each stamp draws on, summed over the
// stamps that are not disabled; counting stops once the sum passes limit
// (the result is then limit + 1).
int64_t CountStampDraws(const STAMPSCollection& stamps, int32_t pageCount, int64_t limit);

// A colour keyword (any case, surrounding blanks allowed) becomes "$RRGGBB";
// any other text is returned unchanged.
std::string ReplaceColorNames(std::string_view text);

// The date and time variables of "\text" lines and text boxes.
// A seam for tests: a fixed clock reading in place of the stamp's own.
std::string ReplaceStampDateVariables(std::string_view text, const StampClockReading& now);

// Bates numbers of text stamps on page n (1-based): "%BATES%" is n in six
// digits; the first "%BATES#START=s#DIGITS=d%" token sets the start and width
// of every occurrence of that token. The width is capped at kMaxBatesDigits
// and the number cannot overflow.
constexpr int32_t kMaxBatesDigits = 32;
std::string ReplaceBatesNumbers(std::string_view text, int32_t n);
// Decimal text of value ("0" when negative), zeros in front up to digits
// characters (at most kMaxBatesDigits); a longer number is not cut.
std::string ZeroPad(int64_t value, int32_t digits);

// "\", blanks, quotes and control characters of a link address made safe for
// an option text: "\" becomes "/", the text is trimmed, the rest is
// percent-encoded.
std::string StampWebLink(std::string_view argument);

}  // namespace pdftool
