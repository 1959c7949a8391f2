/*
 * Draws texts, images, pages of another PDF and lines on the pages of a PDF and saves the
 * rewritten document. StampPDF takes the stamps from its record or from a script, checks how many
 * draws they make, then passes the pages one by one to a TStampDrawer. StampPage sets the page's
 * and the stamp's state in members that the Draw methods read, so it has to run before them.
 * Images, texts and PDF pages get their place from formulas in Position, and TurnWithPage converts
 * it to the stored page's coordinates before drawing. The shared creator then puts the content
 * over or under the page's own.
 */
#include "pdf/tool/StampPDF_unit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <map>
#include <tuple>
#include <vector>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/base/FastCode_unit.h"
#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "pdf/tool/CalcExpress_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/OverlayPDF_unit.h"
#include "pdf/tool/SharedOptions_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdftool {

using namespace pdfcore;
using pdfcompose::TPDFCreator;

namespace {

// The angle is first brought into 0..359, negative ones included: -90 gives (-90 + 360) % 360 =
// 270, so c = 0 and s = -1. Quarter turns come from the table because std::cos(pi / 2) is a tiny
// non-zero number, which would leave corners slightly off zero.
void CosSin(int angle, double& c, double& s) {
  const int a = ((angle % 360) + 360) % 360;
  switch (a) {
    case 0: c = 1, s = 0; return;
    case 90: c = 0, s = 1; return;
    case 180: c = -1, s = 0; return;
    case 270: c = 0, s = -1; return;
    default: {
      const double t = a * 3.14159265358979323846 / 180;
      c = std::cos(t), s = std::sin(t);
    }
  }
}

std::string Num(double v) { return FormatReal("%8.3f", v); }

// Names and values are parallel lists: value i belongs to name i. A formula the calculator rejects
// counts as 0, so a bad formula moves or shrinks a stamp instead of failing the whole run; other
// exceptions still pass through.
long double Evaluate(const std::string& formula, const std::vector<std::string>& names,
                     const std::vector<long double>& values) {
  try {
    TCalcExpress calc;
    calc.SetExpression(formula);
    calc.SetVariables(names);
    return calc.Evaluate(values);
  } catch (const ECalcError&) {
    return 0;
  }
}

// The result is an integer, so all places and sizes that go through here are whole points. The
// clamp keeps a runaway formula within 1e9 units either way before it is narrowed to float.
int32_t ToPoints(int32_t units, long double value) {
  return pdfbase::UnitsToPoints(units, static_cast<float>(std::clamp<long double>(value, -1e9L, 1e9L)));
}

std::string ReplaceText(const std::string& s, std::string_view variable, std::string_view value) {
  return pdfbase::StringReplace(s, variable, value, pdfbase::rfReplaceAll | pdfbase::rfIgnoreCase);
}

// Texts of the document that page variables stand for.
struct TDocumentTexts {
  // These are filled once, before the first page is drawn. An empty text makes its variable vanish
  // from the stamp.
  std::string Author, Title, Subject, Keywords, FileName;
  int32_t PageCount = 0;
};

// What the position words are made of: the turned box's spans and its
// reach right of and above (Max), left of and below (Below) its corner.
struct TBoxSpans {
  double SpanX = 0, MaxX = 0, BelowX = 0, SpanY = 0, MaxY = 0, BelowY = 0;
};
// SpanX and SpanY are the sum of the two signed extents, not the width: half of it is how far the
// box's middle lies from its corner. A box 100 wide and 20 high turned by 90 degrees reaches from
// -20 to 0 in x, so SpanX = -20, MaxX = 0 and BelowX = 20.
template <class F>
TBoxSpans Spans(const TRotatedExtents& e, F convert) {
  return {convert(e.MinX + e.MaxX), convert(e.MaxX), convert(-e.MinX),
          convert(e.MinY + e.MaxY), convert(e.MaxY), convert(-e.MinY)};
}

// Where a stamp's box lands on one page, in points of the page.
struct TStampPlace {
  int angle = 0;
  double X = 0, Y = 0;
};

// One drawer serves a whole run and refers to the writer, the creator and the texts without owning
// them, so they must outlive it.
class TStampDrawer {
public:
  TStampDrawer(TPDFWriter& writer, TPDFCreator& creator, const TDocumentTexts& texts, bool canUnstamp)
      : w_(writer), c_(creator), texts_(texts), canUnstamp_(canUnstamp) {}

  void StampPage(const STAMPSCollection& stamps, int32_t n);

private:
  TPDFWriter& w_;
  TPDFCreator& c_;
  const TDocumentTexts& texts_;
  bool canUnstamp_;
  // The three caches last for the run, so a stamp repeated on many pages adds its font or image to
  // the document once and opens its PDF file for measuring once. The indexes mean something only
  // to the creator that handed them out.
  std::map<std::tuple<std::string, int32_t, bool, bool>, int> fonts_;
  std::map<std::pair<std::string, int32_t>, int> images_;
  std::map<std::pair<std::string, int32_t>, TPDFRect> boxes_;

  // This page.
  int32_t n_ = 0;
  TPDFRect crop_, media_;
  int rotate_ = 0;

  // This stamp.
  const TSTAMPparams* p_ = nullptr;
  // With UseRotate these are the sizes as the page is displayed, so width and height trade places
  // on a page turned by 90 or 270 degrees.
  double pageW_ = 0, pageH_ = 0;  // in the stamp's units
  TPDFRect box_;                   // crop or media box
  // The content line that selects the opacity state; it stays empty for an opaque stamp, and then
  // nothing is written.
  std::string opacityLine_;

  int GetStampFont(const std::string& name, int32_t encoding, bool embed, bool subset);
  int GetStampImage(const std::string& file, int32_t page);
  TPDFRect GetOverlayPageBox(const std::string& file, int32_t page);

  // Names and Values must keep the same order and length, and callers that append a name have to
  // append its value too.
  std::vector<std::string> Names() const { return {"page_width", "page_height"}; }
  std::vector<long double> Values() const { return {pageW_, pageH_}; }
  // X and Y of a box whose turned extents (already in the units) are E.
  TStampPlace Position(std::vector<std::string> names, std::vector<long double> values, const TBoxSpans& e,
                       bool pdfPage);
  void TurnWithPage(TStampPlace& place, double spanX, double spanY, bool pdfPage) const;
  // Every draw and the content it adds count against the writer's budget.
  static constexpr int64_t kDrawBytes = 1024;  // a draw's objects and page entries, roughly
  void Charge(int64_t bytes);
  void Place(bool front);
  void Finish(bool front);
  void AddLinks(const std::string& rect);

  void DrawImage(bool front);
  void DrawTexts(bool front);
  void DrawPDFPage(bool front);
  void DrawLine(bool front);
};

int TStampDrawer::GetStampFont(const std::string& name, int32_t encoding, bool embed, bool subset) {
  const auto key = std::make_tuple(name, encoding, embed, subset);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  const int index = c_.AddFont(name, encoding,
                               std::string("embedding=") + (embed ? "true" : "false") +
                                   ", subsetting=" + (subset ? "true" : "false"));
  fonts_[key] = index;
  return index;
}

int TStampDrawer::GetStampImage(const std::string& file, int32_t page) {
  const auto key = std::make_pair(file, page);
  if (auto it = images_.find(key); it != images_.end()) return it->second;
  const int index = c_.AddImage(file, "compression=image,page=" + std::to_string(page));
  images_[key] = index;
  return index;
}

// A missing or empty file raises an error here, unlike an unreadable image, which is passed over.
// The page number is clamped to the file's range, so page 9 of a 5-page file measures page 5; the
// cache keeps that box under the number asked for.
TPDFRect TStampDrawer::GetOverlayPageBox(const std::string& file, int32_t page) {
  const auto key = std::make_pair(file, page);
  if (auto it = boxes_.find(key); it != boxes_.end()) return it->second;
  if (!platform::fs::FileExists(file)) pdfbase::RaiseError("The stamp's PDF file does not exist: " + file);
  std::unique_ptr<TPDFReader> reader = TPDFReader::Create(file, "", false, false);
  const int count = reader->GetPageCount();
  if (count < 1) pdfbase::RaiseError("The stamp's PDF file has no pages: " + file);
  TPDFRect box;
  reader->GetCropBox(std::clamp(page, 1, count), box);
  boxes_[key] = box;
  return box;
}

// The lists are taken by value because the position words are appended here and must not leak into
// the caller's. Callers may pass words of their own, such as image_width, and X and Y can then use
// them as well.
TStampPlace TStampDrawer::Position(std::vector<std::string> names, std::vector<long double> values,
                                   const TBoxSpans& e, bool pdfPage) {
  names.insert(names.end(), {"center", "right", "left"});
  // For a PDF page the words place the lower-left corner of the turned page's upright box at
  // quarter turns, hence left = 0. Otherwise they place the corner the box turns about: with a
  // page 600 wide and the 100 by 20 box at 90 degrees, center is (600 + 20) / 2 = 310, and the box
  // covers 290 to 310, its middle at 300.
  if (pdfPage)
    values.insert(values.end(), {(pageW_ - std::abs(e.SpanX)) / 2, pageW_ - std::abs(e.SpanX), 0});
  else
    values.insert(values.end(), {(pageW_ - e.SpanX) / 2, pageW_ - e.MaxX, e.BelowX});
  TStampPlace place;
  place.angle = p_->Rotate;
  place.X = ToPoints(p_->Units, Evaluate(p_->X, names, values));
  // The word center has one slot for both directions. Its index is taken before top and bottom are
  // appended, when it is third from the end, and its value is then replaced by the vertical one,
  // which is why X has to be evaluated first.
  const size_t center = names.size() - 3;
  names.insert(names.end(), {"top", "bottom"});
  if (pdfPage) {
    values[center] = (pageH_ - std::abs(e.SpanY)) / 2;
    values.insert(values.end(), {pageH_ - std::abs(e.SpanY), 0});
  } else {
    values[center] = (pageH_ - e.SpanY) / 2;
    values.insert(values.end(), {pageH_ - e.MaxY, e.BelowY});
  }
  place.Y = ToPoints(p_->Units, Evaluate(p_->Y, names, values));
  return place;
}

// Position works on the page as it is displayed, measured from the box's lower-left corner; this
// maps the result to the stored page. spanX and spanY are in points and count only for PDF pages.
void TStampDrawer::TurnWithPage(TStampPlace& place, double spanX, double spanY, bool pdfPage) const {
  if (p_->UseRotate && (rotate_ == 90 || rotate_ == 180 || rotate_ == 270)) {
    const double pw = ToPoints(p_->Units, pageW_), ph = ToPoints(p_->Units, pageH_);
    const double sx = pdfPage ? std::abs(spanX) : 0, sy = pdfPage ? std::abs(spanY) : 0;
    const double x = place.X, y = place.Y;
    // A stored page of 600 by 800 with rotation 90 is displayed as 800 by 600, so pw = 800 and ph
    // = 600. The displayed lower-left corner (0, 0) becomes (600, 0), the stored lower-right one,
    // and the extra 90 degrees counter-clockwise cancel the page's clockwise turn. A PDF page is
    // placed by its lower-left corner, which changes with the turn, so its span is taken off too.
    if (rotate_ == 90) {
      place.angle += 90;
      place.X = ph - y - sy;
      place.Y = x;
    } else if (rotate_ == 180) {
      place.angle += pdfPage ? 180 : -180;
      place.X = pw - x - sx;
      place.Y = ph - y - sy;
    } else {
      place.angle -= 90;
      place.X = y;
      place.Y = pw - x - sx;
    }
  }
  place.angle = ((place.angle % 360) + 360) % 360;
  // The box need not start at 0, and its corners may be given in either order, so the smaller edge
  // is the origin. This comes last because the turn above is reckoned relative to the box.
  place.X += std::min(box_.Left, box_.Right);
  place.Y += std::min(box_.Bottom, box_.Top);
}

// Marks the content just added with a key in its stream dictionary, if the stamp or the run asks
// for it. Place must come first, since the stream is found by its position in the page's Contents.
void TStampDrawer::Finish(bool front) {
  Place(front);
  if (!(p_->CanUnstamp || canUnstamp_)) return;
  TPDFDictionary* page = w_.GetPage(n_);
  TPDFObject* contents = page ? w_.ResolveObject(page->GetValue("Contents")) : nullptr;
  if (!contents || !contents->IsArray()) return;
  auto* list = static_cast<TPDFArray*>(contents);
  if (list->Count() == 0) return;
  // Content in front is the last item of the array and content behind is the first.
  TPDFObject* added = w_.ResolveObject(list->GetItem(front ? list->Count() - 1 : 0));
  if (added && added->IsStream()) {
    // The value is null, so the key's presence alone is the mark.
    const std::string mark = platform::text::Trim(p_->MarkName);
    static_cast<TPDFStream*>(added)->Dictionary->SetValue(mark.empty() ? "VPDFStamp" : mark, MakePDFObject<TPDFNull>());
  }
}

// The rectangle is in stored page coordinates, so callers pass the place only after TurnWithPage.
// A stamp with both a web link and a target page gets two annotations over the same area.
void TStampDrawer::AddLinks(const std::string& rect) {
  if (!p_->WebLink.empty()) c_.AddAnnotation(1, n_, "rect=" + rect + " link=\"" + p_->WebLink + "\"");
  if (!p_->GotoPage.empty()) c_.AddAnnotation(1, n_, "rect=" + rect + " destpage=" + p_->GotoPage);
}

void TStampDrawer::DrawImage(bool front) {
  const std::string page = ",page=" + std::to_string(p_->SourcePage);
  // An image that cannot be read (missing, damaged, no such page) has no
  // size to place or scale by: the stamp draws nothing.
  auto info = [&](const char* property) -> double {
    try {
      return c_.GetImageFileInfo(p_->ImageFile, property + page);
    } catch (const std::exception&) {
      return 0;
    }
  };
  const double width = info("width"), height = info("height");
  if (!(width > 0 && height > 0)) return;
  double xres = info("xres"), yres = info("yres");
  // An image without a stated resolution counts as 72 per inch, which makes one pixel one point.
  if (xres <= 0) xres = 72;
  if (yres <= 0) yres = 72;
  std::string wText = p_->Width, hText = p_->Height;
  // Both -1 and 0 ask for the image's own size in pixels, which then goes through the same
  // evaluation as a formula would.
  if (wText == "-1" || wText == "0") wText = std::to_string(int64_t(std::llround(width)));
  if (hText == "-1" || hText == "0") hText = std::to_string(int64_t(std::llround(height)));
  std::vector<std::string> names = Names();
  names.insert(names.end(), {"image_width", "image_height", "image_xres", "image_yres"});
  std::vector<long double> values = Values();
  values.insert(values.end(), {width, height, xres, yres});
  double w = ToPoints(1, Evaluate(wText, names, values) / xres);
  double h = ToPoints(1, Evaluate(hText, names, values) / yres);
  const double scale = p_->Scale / 100.0;
  // The box in inches; its extents in whole points, then in the units.
  const TRotatedExtents inches = RotatedExtents(p_->Rotate, scale * h / yres, scale * w / xres);
  auto units = [&](double v) { return double(pdfbase::PointsToUnits(p_->Units, float(ToPoints(1, v)))); };
  const TBoxSpans e = Spans(inches, units);
  TStampPlace place = Position(names, values, e, false);

  // Saving and restoring keeps the opacity from reaching whatever is drawn later in the same
  // content.
  c_.SaveGraphicsState();
  if (!opacityLine_.empty()) c_.WriteContentLine(opacityLine_);
  const int index = GetStampImage(p_->ImageFile, p_->SourcePage);
  if (w == -1 && h == -1) {
    w = width;
    h = height;
  } else if (h == -1) {
    h = w * height / width;
  } else if (w == -1) {
    w = h * width / height;
  }
  if (p_->Scale != 100) {
    w *= scale;
    h *= scale;
  }
  TurnWithPage(place, 0, 0, false);
  const double drawW = w * 72 / xres, drawH = h * 72 / yres;
  c_.DrawImage(index, place.angle, float(place.X), float(place.Y), float(drawW), float(drawH));
  c_.RestoreGraphicsState();
  Finish(front);
  AddLinks(RotatedBoxRect(place.angle, drawH, drawW, place.Y, place.X));
}

void TStampDrawer::DrawTexts(bool front) {
  std::string text = p_->Text, box = p_->TextBox;
  // Texts without a percent sign skip the replacements. %PAGE% cannot hit the start of %PAGES%,
  // because the closing percent sign is part of the name.
  if (text.find('%') != std::string::npos || box.find('%') != std::string::npos) {
    const std::string page = std::to_string(n_), pages = std::to_string(texts_.PageCount);
    text = ReplaceText(ReplaceText(text, "%PAGE%", page), "%PAGES%", pages);
    text = ReplaceBatesNumbers(text, n_);
    box = ReplaceText(ReplaceText(box, "%PAGE%", page), "%PAGES%", pages);
    const std::pair<const char*, const std::string*> fields[] = {{"%AUTHOR%", &texts_.Author},
                                                                 {"%TITLE%", &texts_.Title},
                                                                 {"%SUBJECT%", &texts_.Subject},
                                                                 {"%KEYWORDS%", &texts_.Keywords}};
    for (const auto& [name, value] : fields) {
      text = ReplaceText(text, name, *value);
      box = ReplaceText(box, name, *value);
    }
    text = ReplaceText(text, "%FILENAME%", texts_.FileName);
    box = ReplaceText(box, "%FNAME%", texts_.FileName);
  }
  int32_t encoding = p_->FontEncoding;
  // Checked after the replacements because a title or author may bring in high characters that the
  // stamp's own text lacks. Either of the two texts is enough to change the encoding, since both
  // are drawn in one font.
  if (encoding == 9 && (pdfbase::ContainsHighChars(text) || pdfbase::ContainsHighChars(box))) encoding = 1;
  // Subsetting without embedding is dropped, so both settings lead to the same cached font.
  const bool subset = p_->FontEmbed && p_->FontSubset;
  const int font = p_->FontName.empty() ? GetStampFont("Helvetica", 9, false, false)
                                        : GetStampFont(p_->FontName, encoding, p_->FontEmbed, subset);
  c_.SaveGraphicsState();
  // Font, size and spacing are set before the first TextWidth call, which receives only the text
  // and so measures with the current settings.
  c_.SetFont(font, float(p_->FontSize));
  c_.SetCharSpacing(0);
  c_.SetWordSpacing(0);
  if (p_->FillIsRGB) c_.SetFillRGB(p_->FillColor);
  if (p_->FillIsCMYK) c_.SetFillCMYK(p_->FillColor);
  if (p_->FillIsGray) c_.SetFillGray(uint8_t(p_->FillColor & 0xFF));
  if (p_->StrokeIsRGB) c_.SetStrokeRGB(p_->StrokeColor);
  if (p_->StrokeIsCMYK) c_.SetStrokeCMYK(p_->StrokeColor);
  if (p_->StrokeIsGray) c_.SetStrokeGray(uint8_t(p_->StrokeColor & 0xFF));
  // PDF defines the rendering modes 0 to 7; another number leaves the mode as it is, just as a
  // stroke width of -1 leaves the line width.
  if (p_->RenderMode >= 0 && p_->RenderMode <= 7) c_.SetTextRenderingMode(uint8_t(p_->RenderMode));
  if (p_->StrokeWidth != -1) c_.SetLineWidth(p_->StrokeWidth);
  if (!opacityLine_.empty()) c_.WriteContentLine(opacityLine_);
  auto units = [&](double v) { return double(pdfbase::PointsToUnits(p_->Units, float(v))); };
  auto extents = [&](double w, double h) { return Spans(RotatedExtents(p_->Rotate, h, w), units); };
  if (!text.empty()) {
    const double w = c_.TextWidth(text), h = c_.TextHeight(text);
    TStampPlace place = Position(Names(), Values(), extents(w, h), false);
    TurnWithPage(place, 0, 0, false);
    c_.ShowTextAt(text, place.angle, float(place.X), float(place.Y));
    AddLinks(RotatedBoxRect(place.angle, h, w, place.Y, place.X));
  }
  // First the natural size in points: the widest line plus one point, and the line heights with
  // LineSpacing between them. Lines end at a carriage return, with a line feed after it swallowed.
  // A text ending in one still counts an empty last line, because the loop also runs once with
  // start equal to the size.
  if (!box.empty()) {
    double naturalW = 0, naturalH = 0;
    size_t start = 0;
    for (bool first = true; start <= box.size(); first = false) {
      size_t end = box.find('\r', start);
      if (end == std::string::npos) end = box.size();
      const std::string line = box.substr(start, end - start);
      naturalW = std::max<double>(naturalW, c_.TextWidth(line) + 1);
      naturalH += c_.TextHeight(line) + (first ? 0 : p_->LineSpacing);
      start = end + 1;
      if (start < box.size() && box[start] == '\n') ++start;
      if (end == box.size()) break;
    }
    std::vector<std::string> names = Names();
    // The word text stands for the natural width in the Width formula. Its slot is then
    // overwritten with the natural height plus one point for the Height formula, so the two
    // evaluations cannot be swapped.
    names.push_back("text");
    std::vector<long double> values = Values();
    values.push_back(units(naturalW));
    const double boxW = ToPoints(p_->Units, Evaluate(p_->Width, names, values));
    values.back() = units(naturalH + 1);
    const double boxH = ToPoints(p_->Units, Evaluate(p_->Height, names, values));
    TStampPlace place = Position(names, values, extents(boxW, boxH), false);
    TurnWithPage(place, 0, 0, false);
    double co = 1, si = 0;
    CosSin(place.angle, co, si);
    // The place is the box's lower-left corner, while the transform's origin goes to its
    // upper-left one, boxH further along the turned upward direction (-sin, cos). For a box 50
    // high that is (X, Y + 50) at 0 degrees and (X - 50, Y) at 90 degrees.
    c_.ConcatTransform(place.angle, float(place.X - boxH * si), float(place.Y + boxH * co), 0, 0);
    c_.WrapTextInRect(pdfcompose::TTextRect{0, 0, float(boxW), float(boxH)}, box, p_->WordWrap, p_->TextBoxAlign,
                      p_->LineSpacing);
    AddLinks(RotatedBoxRect(place.angle, boxH, boxW, place.Y, place.X));
  }
  c_.RestoreGraphicsState();
  Finish(front);
}

// The page is not drawn into the creator's content but handed to StampPDFPages as an option
// string, so place, turn, scale and opacity all have to travel as text.
void TStampDrawer::DrawPDFPage(bool front) {
  const TPDFRect source = GetOverlayPageBox(p_->PDFFile, p_->SourcePage);
  const double scale = p_->Scale / 100.0;
  const double w = pdfbase::PointsToUnits(p_->Units, std::abs(source.Right - source.Left)) * scale;
  const double h = pdfbase::PointsToUnits(p_->Units, std::abs(source.Top - source.Bottom)) * scale;
  const TRotatedExtents e = RotatedExtents(p_->Rotate, h, w);
  // The sizes are already scaled and in the stamp's units, so the spans need no conversion here.
  TStampPlace place = Position(Names(), Values(), Spans(e, [](double v) { return v; }), true);
  const double spanX = ToPoints(p_->Units, e.MinX + e.MaxX), spanY = ToPoints(p_->Units, e.MinY + e.MaxY);
  TurnWithPage(place, spanX, spanY, true);
  // Centering and the top-left system are switched off because the origin given at the end is
  // already final.
  std::string options = "pagespersheet={1} stamprotate=" + std::to_string(place.angle) +
                        " lefttopsystem=false centerpages=false zoom=" + std::to_string(p_->Scale) +
                        " stamppages=" + std::to_string(n_) + " stamppagesorder=" + std::to_string(p_->SourcePage) +
                        " stamporder=" + (front ? "front" : "back") + " setorigin={" + Num(place.X) + "," +
                        Num(place.Y) + "}";
  if (p_->Opacity < 100) options += " opacity=" + std::to_string(p_->Opacity);
  const double sourceW = std::abs(source.Right - source.Left) * scale;
  const double sourceH = std::abs(source.Top - source.Bottom) * scale;
  AddLinks(RotatedBoxRect(0, sourceH, sourceW, place.Y, place.X));
  c_.StampPDFPages(p_->PDFFile, options);
}

// Width and Height are the distance from the start to the end point, not a box: in points, X = 10,
// Y = 50, Width = 100 and Height = 0 give a level line from (10, 50) to (110, 50). Negative values
// run left or down.
void TStampDrawer::DrawLine(bool front) {
  const std::vector<std::string> names = Names();
  const std::vector<long double> values = Values();
  const double x = ToPoints(p_->Units, Evaluate(p_->X, names, values));
  const double y = ToPoints(p_->Units, Evaluate(p_->Y, names, values));
  const double height = ToPoints(p_->Units, Evaluate(p_->Height, names, values));
  const double width = ToPoints(p_->Units, Evaluate(p_->Width, names, values));
  c_.SaveGraphicsState();
  if (p_->FillIsRGB) c_.SetFillRGB(p_->FillColor);
  if (p_->FillIsCMYK) c_.SetFillCMYK(p_->FillColor);
  if (p_->FillIsGray) c_.SetFillGray(uint8_t(p_->FillColor & 0xFF));
  c_.SetLineWidth(1);
  c_.DrawLine(float(x), float(y), float(x + width), float(y + height));
  c_.WriteContentLine("S");
  c_.RestoreGraphicsState();
  Place(front);
}

void TStampDrawer::Charge(int64_t bytes) {
  // What the stamps add lives in the writer until the save: it counts
  // against the document's budget like decoded data.
  if (!w_.ChargeDecoded(bytes))
    pdfbase::RaiseError("The stamps need more memory than the document's budget of " +
                        std::to_string(w_.DecodedBudget) + " bytes");
}

// The content is charged before it is added, so a stamp that breaks the budget fails without
// reaching the page.
void TStampDrawer::Place(bool front) {
  Charge(int64_t(c_.Content.size()));
  c_.AddToPage(n_, front);
}

// A page the writer cannot find is passed over. A stamp may carry several kinds of content at
// once; they are drawn one after another, with the same page size and side.
void TStampDrawer::StampPage(const STAMPSCollection& stamps, int32_t n) {
  n_ = n;
  TPDFDictionary* page = w_.GetPage(n);
  if (!page) return;
  w_.GetCropBox(n, crop_);
  w_.GetMediaBox(n, media_);
  rotate_ = w_.GetPageRotation(n) % 360;
  // The remainder keeps the sign, so a rotation of -90 arrives as -90 and becomes 270, the form
  // the later comparisons expect.
  if (rotate_ < 0) rotate_ += 360;
  for (const STAMPSC& stamp : stamps) {
    if (!PageInStampList(n, stamp.Pages) || stamp.Params.Disabled) continue;
    // Each draw costs a fixed amount, even one that turns out to draw nothing.
    Charge(kDrawBytes);
    p_ = &stamp.Params;
    box_ = p_->UseCropBox ? crop_ : media_;
    pageW_ = std::abs(box_.Right - box_.Left);
    pageH_ = std::abs(box_.Top - box_.Bottom);
    if (p_->UseRotate && (rotate_ == 90 || rotate_ == 270)) std::swap(pageW_, pageH_);
    pageW_ = pdfbase::PointsToUnits(p_->Units, float(pageW_));
    pageH_ = pdfbase::PointsToUnits(p_->Units, float(pageH_));
    const bool front = p_->Underlay == 0;
    opacityLine_.clear();
    // Opacity is a percentage: 40 becomes 0.4 in the state. A value of 100 or outside the range
    // adds no state at all.
    if (p_->Opacity >= 0 && p_->Opacity < 100) {
      std::string name;
      c_.AddOpacityState(name, p_->Opacity / 100.0f);
      opacityLine_ = "/" + name + " gs";
    }
    if (!p_->ImageFile.empty()) DrawImage(front);
    if (!p_->Text.empty() || !p_->TextBox.empty()) DrawTexts(front);
    if (!p_->PDFFile.empty()) DrawPDFPage(front);
    if (p_->LineMark == "line") DrawLine(front);
  }
}

// The record's text, else the input's Info entry when it is a text string.
std::string DocumentText(TPDFReader& reader, const std::string& own, const char* key) {
  if (!own.empty()) return own;
  TPDFObject* entry = reader.Trailer ? reader.ResolveObject(reader.Trailer->GetValue("Info")) : nullptr;
  if (!entry || !entry->IsDictionary()) return {};
  TPDFObject* value = reader.ResolveObject(static_cast<TPDFDictionary*>(entry)->GetValue(key));
  return value && value->IsString() ? PDFTextToWide(static_cast<TPDFString*>(value)->Value) : std::string();
}

}  // namespace

// The four corners are the origin, the end of the width, the end of the height and their sum. As
// the origin is among them, the minimum is at most 0 and the maximum at least 0.
TRotatedExtents RotatedExtents(int angle, double h, double w) {
  double c = 1, s = 0;
  CosSin(angle, c, s);
  const double xs[] = {0, w * c, -h * s, w * c - h * s};
  const double ys[] = {0, w * s, h * c, w * s + h * c};
  return {*std::min_element(std::begin(xs), std::end(xs)), *std::max_element(std::begin(xs), std::end(xs)),
          *std::min_element(std::begin(ys), std::end(ys)), *std::max_element(std::begin(ys), std::end(ys))};
}

// Height comes before width and y before x, in contrast to the usual order, so take care when
// adding a call.
std::string RotatedBoxRect(int angle, double h, double w, double y, double x) {
  const TRotatedExtents e = RotatedExtents(angle, h, w);
  return "{" + Num(x + e.MinX) + "," + Num(y + e.MinY) + "," + Num(x + e.MaxX) + "," + Num(y + e.MaxY) + "}";
}

TSTAMPparams StampCommandDefaults() {
  TSTAMPparams p;
  p.Opacity = 100;
  p.FontName = "Arial";
  p.FontSize = 40;
  p.FontEncoding = 9;
  p.StrokeWidth = 1;
  p.RenderMode = 1;
  p.Underlay = 0;
  p.Scale = 30;
  p.X = p.Y = "center";
  p.Width = p.Height = "-1";
  p.Rotate = 53;
  p.Units = 4;
  return p;
}

namespace {
// Atomic, so the limit can be set while a command runs on another thread. StampPDF reads it once,
// and a later change does not touch a run already under way.
std::atomic<int64_t> maxStampDraws{kDefaultMaxStampDraws};
}  // namespace

int64_t MaxStampDraws() { return maxStampDraws; }
void SetMaxStampDraws(int64_t draws) { maxStampDraws = draws; }

int32_t StampPDF(const std::string& inputFile, const std::string& outputFile, const TSTAMPparams& params,
                 const TNotifyRecord& notify) {
  std::vector<int32_t> inputPages;
  std::string file;
  // This first parse only splits the file name from the page list, as the page count is unknown
  // until the document is open. The list itself is parsed again below with the real count.
  ParseStampPageList(inputFile, inputPages, file, 0);
  if (!platform::fs::FileExists(file)) return -200;
  return RunRewrite([&](TDocumentRewrite& job) {
    job.Open(file, params.OpenPassword);
    HookProgress(job, notify);
    TPDFReader& reader = *job.Reader;
    TPDFWriter& w = *job.Writer;
    // The step code is set ahead of each stage, so that a failure inside it is reported under that
    // stage's number.
    job.Step = -205;
    STAMPSCollection stamps;
    if (params.StampFile.empty()) {
      STAMPSC one{params, {}};
      std::string ignored;
      if (!ParseStampPageList(inputFile, one.Pages, ignored, w.GetPageCount()))
        pdfbase::RaiseError("The page list of the input is too long");
      if (one.Pages.empty()) one.Pages.push_back(0);
      stamps.push_back(std::move(one));
    } else if (platform::fs::FileExists(params.StampFile)) {
      std::string error;
      if (!ParseStampScript(params.StampFile, reader.GetPageCount(), stamps, &error)) pdfbase::RaiseError(error);
    }
    // The product of stamps and pages is checked before drawing starts: 3 stamps on 100 pages each
    // make 300 draws.
    const int64_t limit = MaxStampDraws();
    if (CountStampDraws(stamps, w.GetPageCount(), limit) > limit)
      pdfbase::RaiseError("The stamps would be drawn more than " + std::to_string(limit) +
                          " times (stamps times selected pages)");
    ApplyVersionDigit(w, StampVersionDigit(params.PDFVersion), reader);
    job.Step = -211;
    if (reader.Aborted) {
      job.Step = -777;
      return;
    }
    TDocumentTexts texts;
    texts.FileName = platform::fs::ExtractFileName(params.DisplayFileName.empty() ? file : params.DisplayFileName);
    texts.Author = DocumentText(reader, params.Info.Author, "Author");
    texts.Title = DocumentText(reader, params.Info.Title, "Title");
    texts.Subject = DocumentText(reader, params.Info.Subject, "Subject");
    texts.Keywords = DocumentText(reader, params.Info.Keywords, "Keywords");
    texts.PageCount = w.GetPageCount();
    {
      // The block ends the drawer and then the creator before the document information is written
      // and the file saved.
      TPDFCreator creator(&w);
      TStampDrawer drawer(w, creator, texts, params.CanUnstamp);
      job.Step = -212;
      for (int32_t n = 1; n <= texts.PageCount; ++n) {
        // The abort flag is checked before each page, and returning here skips the save.
        if (reader.Aborted) {
          job.Step = -777;
          return;
        }
        drawer.StampPage(stamps, n);
      }
    }
    job.Step = -213;
    w.DocInfo.Producer = ProducerText();
    job.Step = -301;
    ApplyInfoStep(reader, w, params.Info);
    // One time for Info and packet, so a PDF/A keeps the two in agreement.
    if (w.Info) w.Info->SetValue("ModDate", MakePDFObject<TPDFString>(DateToPDFDate(w.DocInfo.ModDate)));
    ApplyXMPStep(reader, w, params.Info, TXMPRows{true, false, {}});
    job.Save(outputFile, params.Encryption, params.Viewer, params.Linearize);
  });
}

// With a script, the stamps come from it alone and the drawing values set here do not reach them;
// the record then supplies the settings of the document and the displayed name.
int32_t StampPreview(const std::string& inputFile, const std::string& outputFile, const std::string& scriptFile) {
  TSTAMPparams p = StampCommandDefaults();
  p.DisplayFileName = "file name";
  p.StampFile = scriptFile;
  p.Viewer.OpenAtPage = 0;
  p.FontSize = 60;
  p.Scale = 100;
  p.Underlay = 1;
  p.X = p.Y = "0";
  p.Rotate = p.RenderMode = 0;
  return StampPDF(inputFile, outputFile, p, TNotifyRecord());
}

// The options write straight into the line's record, so the line has to outlive the table. None of
// them sets a text, image or PDF page, which leaves the script given with -p2 as the source of
// anything drawn.
TOptionTable StampOptions(TStampCommandLine& line) {
  TSTAMPparams& p = line.Params;
  TOptionTable table;
  table.Add(DocumentOptions(p.Encryption, p.Info, p.Viewer))
      .Add(LinearizeOption(p.Linearize, TOtherText::False, false))
      .Add(VersionOption([&p](const std::string& text) { p.PDFVersion = VersionSelector(text); }))
      .Add(OpenPasswordOption(p.OpenPassword))
      .Add(Text({"-p2"}, p.StampFile).Named("SCRIPT"))
      .Add(Text({"-f1"}, p.DisplayFileName).Named("NAME"));
  return table;
}

int32_t RunStampCommand(const TCommandLine& args) {
  TStampCommandLine line;
  ReadOptions(args, StampOptions(line));
  const std::string input = args.WideArgStr(2);
  std::string output = args.WideArgStr(3);
  // A third argument that starts with a dash is an option, not a file name, and the input argument
  // then names the output too.
  if (output.empty() || output[0] == '-') output = input;
  return StampPDF(input, output, line.Params, TNotifyRecord());
}

// The preview reads no options: its arguments are input, output and script, by position.
int32_t RunStampPreview(const TCommandLine& args) { return StampPreview(args.WideArgStr(2), args.WideArgStr(3), args.WideArgStr(4)); }

}  // namespace pdftool
