#pragma once
// The page creator: composes one content stream of drawing, text and image
// operators on top of a writer and turns it into a new page. Lengths are in
// the creator's Units (0 points, 1 inches, 2 centimetres, 3 millimetres;
// other units land on whole points); every number is written with three
// decimals and "." whatever the locale.
//
// The writer is lent and outlives the creator. Fonts, images and the state
// carry over from page to page; the composed content and the page's lists
// of fonts, images and graphic states start empty after each page.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/compose/MatrixOperations_Unit.h"
#include "pdf/core/PDFWriter_unit.h"

namespace pdfcore {
class TPDFFont;
}

namespace pdfcompose {

using pdfcore::EPDFInvalidOperation;
using pdfcore::EPDFInvalidValue;
using pdfcore::TPDFWriter;

// Text and page state with range-checked setters.
class TPDFCreatorAttribute {
public:
  float WordSpacing = 0;
  float CharSpacing = 0;
  float FontSize = 10;
  pdfcore::TPDFFont* Font = nullptr;  // one of the writer's fonts (lent)
  float Leading = 16;
  uint16_t HorizontalScaling = 0;  // percent; 0 and 100 mean none
  int32_t PageWidth = 596;
  int32_t PageHeight = 842;
  int32_t UserUnit = 0;

  // Raise EPDFInvalidValue and keep the stored value for a value out of range.
  void SetWordSpacing(float value);
  void SetCharSpacing(float value);
  void SetFontSize(float value);
  void SetLeading(float value);

  // In points, in the current font and size.
  float TextWidth(std::string_view text) const;
  float TextHeight(std::string_view text) const;
  // xMin, yMin, xMax, yMax in points, rounded; zeros without a font.
  void GetCharBox(char32_t ch, int32_t box[4]) const;
};

// Left, Top, Width, Height in points; the rectangle spans Top - Height to Top.
struct TTextRect {
  float Left = 0, Top = 0, Width = 0, Height = 0;
};

class TPDFCreator {
public:
  // Raises EPDFInvalidOperation "ERROR: PDFWriter is nil" for a nil writer.
  explicit TPDFCreator(TPDFWriter* writer);
  TPDFCreator(const TPDFCreator&) = delete;
  TPDFCreator& operator=(const TPDFCreator&) = delete;

  TPDFWriter* Writer;
  std::string Content;  // the content being composed
  pdfcore::TPDFDictionary* CurrentPage = nullptr;  // lent
  TPDFCreatorAttribute State;
  std::string ColorCompression = "jpg";
  std::string IndexedCompression = "zip";
  std::string MonoCompression = "fax";
  uint8_t ColorQuality = 75;
  uint8_t MonoQuality = 5;
  // Colour conversions of the images drawn from now on go through profiles.
  bool UseColorManagement = true;
  // Layer resource names added since the last page; a string value is the
  // layer's display name (the name itself otherwise).
  pdfcore::TPDFOwned<pdfcore::TPDFDictionary> PendingLayers;
  std::set<std::string> PageFonts;
  std::set<std::string> PageImages;
  // Resource name -> object number of each ExtGState made for this page.
  std::vector<std::pair<std::string, int32_t>> PageGraphicStates;
  int32_t Units = 0;

  // ---- state ----
  void SetPageWidth(int32_t w) { State.PageWidth = w; }
  void SetPageHeight(int32_t h) { State.PageHeight = h; }
  int32_t GetPageWidth() const { return State.PageWidth; }
  int32_t GetPageHeight() const { return State.PageHeight; }

  // ---- content ----
  void WriteContentLine(std::string_view text);
  void SaveGraphicsState();
  void RestoreGraphicsState();
  void ConcatValues(float a, float b, float c, float d, float e, float f);
  void ConcatMatrix(const TMatrix& m);
  void SetLineWidth(float w);
  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  void DrawLine(float x1, float y1, float x2, float y2);
  void SetCharSpacing(float s);
  void SetWordSpacing(float s);
  // Writes the line first, then checks: a rejected leading stays written.
  void SetLeading(float l);
  void WriteFontOperator(std::string_view name, float size);
  void SetTextRenderingMode(uint8_t mode);
  void BeginText();
  void EndText();
  void MoveTextPosition(float x, float y);
  void SetTextMatrix(float a, float b, float c, float d, float e, float f);
  void PaintXObject(std::string_view name);
  void SetStrokeGray(uint8_t g);
  void SetFillGray(uint8_t g);
  void SetStrokeRGB(uint32_t color);
  void SetFillRGB(uint32_t color);
  void SetStrokeCMYK(uint32_t color);
  void SetFillCMYK(uint32_t color);
  // Kind 1 gray (byte 0), 3 RGB (0x00RRGGBB), 4 CMYK (0xCCMMYYKK); others as 3.
  static std::string ColorToOperands(uint32_t color, int kind);
  // An ExtGState of constant opacity for the next page; writes nothing.
  void AddOpacityState(std::string& name, float opacity);

  // ---- fonts and text ----
  int AddFont(std::string_view fontName, int encoding, std::string_view options);
  void SetFont(int index, float size);
  void ShowText(std::string_view text);
  void ShowTextAt(std::string_view text, int angle, float x, float y);
  void WrapTextInRect(const TTextRect& rect, std::string_view text, bool wordWrap, uint8_t align, float lineGap);
  float TextWidth(std::string_view text) const { return State.TextWidth(text); }
  float TextHeight(std::string_view text) const { return State.TextHeight(text); }
  void GetCharBox(char32_t ch, int32_t box[4]) const { State.GetCharBox(ch, box); }

  // ---- images ----
  int AddImage(const std::string& fileName, std::string_view options);
  int32_t GetImageFileInfo(const std::string& fileName, const std::string& query);
  int32_t GetImageInfo(int index, std::string_view property);
  void SetImageTransform(int index, std::string_view name, std::string_view value);
  void ConcatTransform(int angle, float x, float y, float sx, float sy);
  void DrawImage(int index, int angle, float x, float y, float width, float height);
  void PlaceImageOnPage(int index, std::string_view mode, float x, float y);

  // ---- pages ----
  void SetPageSize(float w, float h);
  void SetPageSizeEx(int32_t userUnit, float w, float h);
  // Position is 1-based; 0, a negative value or one past the end appends.
  void NewPage(int position);
  // Adds the composed content to page Index (1-based): over the old content,
  // which is kept inside q/Q, when Wrap is set, else under it. An Index
  // naming no page makes a new page there (NewPage(Index)).
  void AddToPage(int index, bool wrap);
  void AddPageLayers(int pageNumber);
  // Registers a layer (options "layername"/"name", "layervisible"/"visible")
  // for the next page and returns its key, the name content marks it with.
  void CreateLayer(std::string_view options, std::string& layerKey);

  // ---- pages of another document ----
  // Draws pages of FileName onto the writer's pages as the option text says
  // (overlay, underlay, several to a sheet, turns, crop marks, opacity,
  // layers); 0. Raises for a source that cannot be opened and for options
  // no sheet can be laid out with.
  int StampPDFPages(const std::string& fileName, std::string_view options);

  // ---- actions, annotations, attachments, outlines ----
  // Kind 0 URI, 1 Launch, 2 GoTo, 3 SubmitForm, 4 GoToR; the object number
  // of the new action, 0 when nothing was built.
  int32_t CreateAction(uint8_t kind, int32_t previous, std::string_view options);
  // Kind 0..12; PageIndex 1-based, 0 or less the last page. Raises
  // EPDFInvalidValue for a page that does not exist.
  int32_t AddAnnotation(uint8_t kind, int pageIndex, std::string_view options);
  // The file specification's object number; -1 for a missing file, a folder
  // or a file too large to embed.
  int32_t EmbedFile(const std::string& fileName);

  // Fills the writer's form from an FDF file or, failing that, an XML or
  // XFDF file, with new appearance streams; the result of storing the XFA
  // datasets (0 stored), -1 without them.
  int FillFormFromFile(const std::string& fileName);

private:
  float Converted(float v) const;
  std::string Num(double v) const;
  void Operator(std::initializer_list<double> operands, std::string_view op);
  void TransformMatrix(int angle, float x, float y, float sx, float sy, TMatrix& m) const;
  void HandImageSettings(int index);
  void FinishPage(int n);
  void ShiftFontPages(int from);
  void AddFontPages(int page);
  void DrawWrappedLine(std::string_view line, const TTextRect& rect, bool wordWrap, uint8_t align, float lineGap,
                       float& y, bool& below);
};

// The text in visual order: left-to-right paragraph, runs of one embedding
// level in display order, right-to-left runs reversed by code point. No
// character is mirrored or removed. On failure the text stays as it is and
// a line is logged.
std::string ReorderBidiText(std::string_view text);

// The next piece of Text from 0-based Pos: up to and including the next
// space, the LF of a CR LF, or the last character; Pos moves behind it.
std::string NextWrapToken(std::string_view text, size_t& pos);

// Stores the file's bytes as a stream of the writer with /Params /Size and
// /DL of the file's size, compressed as an /EmbeddedFile or kept as it is
// (media clips); its number, or -1 for a missing file, a folder or a file
// of 2 GiB or more.
int32_t StoreEmbeddedFileStream(TPDFWriter& writer, const std::string& path, bool compress);

}  // namespace pdfcompose
