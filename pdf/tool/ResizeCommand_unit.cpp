/*
 * Fits selected pages of a PDF to one paper size by scaling their boxes and wrapping their content
 * in a transformation. RunResizeCommand lets the option table write into a TResizeParams and
 * passes that to ResizePDFPages, which settles the paper size before the document is opened.
 * Inside RunRewrite it then goes page by page through rotation, boxes, content and annotations,
 * and the document information and the save follow.
 */
#include "pdf/tool/ResizeCommand_unit.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <array>
#include <map>
#include <optional>
#include <vector>

#include "pdf/base/Environment_unit.h"
#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/MergeCommand_unit.h"
#include "pdf/tool/Papers_unit.h"
#include "pdf/tool/SharedOptions_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdftool {

using namespace pdfcore;
namespace text = platform::text;

namespace {

constexpr int32_t kLargestPaper = 14400;  // points: 200 inches

// Writes operands of content streams: 0.5 becomes 0.500 with blanks in front, which PDF reads as
// plain separators.
std::string F(double value) { return FormatReal("%8.3f", value); }

// A reference is not followed: an array stored as an object of its own gives null.
TPDFArray* DirectArray(TPDFDictionary* dict, const char* key) {
  TPDFObject* v = dict->GetValue(key);
  return v && v->IsArray() ? static_cast<TPDFArray*>(v) : nullptr;
}

// On false the numbers may be filled in part, so callers must not use them.
bool FourNumbers(TPDFArray* a, double (&v)[4]) {
  if (!a || a->Count() != 4) return false;
  for (int i = 0; i < 4; ++i) {
    TPDFObject* o = a->Items[size_t(i)];
    if (!o || !o->IsNumber()) return false;
    auto* n = static_cast<TPDFNumber*>(o);
    v[i] = n->IsReal() ? n->RealValue : n->IntValue;
  }
  return true;
}

void SetBox(TPDFDictionary* dict, const char* key, const double (&v)[4]) {
  auto a = MakePDFObject<TPDFArray>();
  for (double x : v) a->Add(TPDFNumber::CreateReal(x));
  dict->SetValue(key, std::move(a));
}

// Scales about the origin: [0 0 612 792] by 0.5 both ways becomes [0 0 306 396]. A box the page
// lacks stays absent.
void ScaleBox(TPDFDictionary* dict, const char* key, double sx, double sy) {
  double v[4];
  if (!FourNumbers(DirectArray(dict, key), v)) return;
  const double scaled[4] = {v[0] * sx, v[1] * sy, v[2] * sx, v[3] * sy};
  SetBox(dict, key, scaled);
}

void OffsetBox(TPDFDictionary* dict, const char* key, double dx, double dy) {
  double v[4];
  if (!FourNumbers(DirectArray(dict, key), v)) return;
  const double moved[4] = {v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy};
  SetBox(dict, key, moved);
}

// The alignment word as it reads on a page turned by R.
std::string TurnedAlignment(const std::string& word, int r) {
  // The columns are for turns of 90, 180 and 270 degrees. On a page turned by 90, the corner seen
  // at the left bottom is the right bottom one in the page's own coordinates. "center" has no row
  // because a turn does not move it.
  static const std::map<std::string, std::array<const char*, 3>> kTurned = {
      {"left-bottom", {"right-bottom", "right-top", "left-top"}},
      {"right-bottom", {"right-top", "left-top", "left-bottom"}},
      {"left-top", {"left-bottom", "right-bottom", "right-top"}},
      {"right-top", {"left-top", "left-bottom", "right-bottom"}},
      {"left-center", {"center-bottom", "right-center", "center-top"}},
      {"right-center", {"center-top", "left-center", "center-bottom"}},
      {"center-top", {"left-center", "center-bottom", "right-center"}},
      {"center-bottom", {"right-center", "center-top", "left-center"}},
  };
  const auto it = kTurned.find(word);
  if (it == kTurned.end() || (r != 90 && r != 180 && r != 270)) return word;
  return it->second[size_t(r / 90 - 1)];
}

// A /Rotate value of a "-p9" text; none unless a multiple of 90.
std::optional<int32_t> RotationValue(std::string_view value) {
  const auto n = text::TryStrToInt(std::string(value));
  // -90 and 450 pass, 45 does not. Without a value the pages keep the rotation they have.
  if (!n || *n % 90 != 0 || std::abs(*n) > 3600) return std::nullopt;
  return int32_t(*n);
}

TPDFStream* NewContentStream(TPDFWriter& writer, const std::string& data) {
  auto stream = MakePDFObject<TPDFStream>();
  stream->SetStreamContent(data);
  // The stream needs its number here, since WrapContents refers to it by that number. The import
  // then hands the stream to the writer.
  stream->SetObjNum(writer.NextObjNum());
  return static_cast<TPDFStream*>(writer.ImportObject(std::move(stream), true));
}

// The page's content between a new prefix and suffix stream: existing
// streams, which other pages may share or which may not decode, stay as
// they are.
void WrapContents(TPDFWriter& writer, TPDFDictionary* page, const std::string& prefix) {
  TPDFObject* held = page->GetValue("Contents");
  TPDFObject* contents = writer.ResolveObject(held);
  if (!contents || !(contents->IsStream() || contents->IsArray())) return;
  auto items = MakePDFObject<TPDFArray>();
  items->Add(TPDFIndirectObject::CreateIndirect(NewContentStream(writer, prefix)->ObjNum));
  if (contents->IsStream()) {
    if (contents->ObjNum <= 0) return;
    items->Add(TPDFIndirectObject::CreateIndirect(contents->ObjNum));
  } else {
    // The references go into a new array, so an array that other pages share is not changed.
    for (TPDFObject* item : static_cast<TPDFArray*>(contents)->Items)
      if (item && item->IsReference()) items->Add(TPDFIndirectObject::CreateIndirect(item->ObjNum));
  }
  // Ends the graphics state saved by the q of the prefix; without it the scaling and clipping
  // would also hold for content added later.
  items->Add(TPDFIndirectObject::CreateIndirect(NewContentStream(writer, "Q\r\n")->ObjNum));
  page->SetValue("Contents", std::move(items));
}

// Sizes in whole points. An H of 0 asks for a height in proportion to the page's crop box.
struct TPageSize {
  int32_t W = 0, H = 0;
};

}  // namespace

void SetResizeDefaults(TResizeParams& params) {
  params = TResizeParams();
  params.PaperName = "LETTER";
  params.Units = 4;
}

int32_t ResizePDFPages(const std::string& input, const std::string& output, const TResizeParams& params) {
  std::vector<TPageItem> items;
  std::string password, file, title;
  ParseMergeItem(input, items, password, file, title);
  TPageSize paper;
  // A paper name wins over width and height, which are then not looked at.
  if (!params.PaperName.empty()) {
    const TPaperSize size = PaperSizeFromName(params.PaperName);
    paper = {size.Width, size.Height};
    if (paper.W <= 0) {
      std::cout << "Unknown paper name: " << params.PaperName << std::endl;
      return -2;
    }
  } else if (!text::Trim(params.PaperWidth).empty() && !text::Trim(params.PaperHeight).empty()) {
    auto number = [&](const std::string& t, float def) {
      // Text that is no finite number below 1e7 in size gives the default.
      const auto v = text::TryStrToFloat(text::Trim(t));
      return pdfbase::UnitsToPoints(params.Units, v && std::isfinite(*v) && std::abs(*v) < 1e7 ? float(*v) : def);
    };
    paper = {number(params.PaperWidth, 596), number(params.PaperHeight, 842)};
  } else {
    std::cout << "Error, no paper name selected!" << std::endl;
    return -2;
  }
  // A height of 0 passes only when the size came from width and height, since a named paper has a
  // height of its own.
  if (paper.W <= 0 || paper.W > kLargestPaper || paper.H < 0 || paper.H > kLargestPaper ||
      (paper.H == 0 && params.PaperName.size())) {
    std::cout << "Paper size out of range: " << paper.W << " x " << paper.H << std::endl;
    return -2;
  }
  return RunRewrite([&](TDocumentRewrite& job) {
    job.Open(file, params.OpenPassword);
    TPDFWriter& w = *job.Writer;
    ApplyVersionDigit(w, 'd', *job.Reader);
    bool scale = params.ScaleContent, keep = params.KeepProportions;
    const std::string alignment = text::LowerCase(text::Trim(params.Alignment));
    // A ">" in the text, as in ">90", limits the turn to pages that lie on their side and are
    // wider than the paper. It is taken out before the number is read.
    const bool widerOnly = params.PageRotation.find('>') != std::string::npos;
    std::string rotationText = params.PageRotation;
    rotationText.erase(std::remove(rotationText.begin(), rotationText.end(), '>'), rotationText.end());
    const std::optional<int32_t> rotation = RotationValue(text::Trim(rotationText));
    const int32_t count = w.GetPageCount();
    // Pages count from 1, so slot 0 stays unused. Marking them means that a page named twice is
    // resized once instead of being scaled again.
    std::vector<bool> selected(size_t(std::max(count, 0)) + 1, false);
    for (int32_t page : SelectPages(items, count)) selected[size_t(page)] = true;
    for (int32_t k = 1; k <= count; ++k) {
      if (!selected[size_t(k)]) continue;
      TPDFDictionary* d = w.GetPage(k);
      if (!d) continue;
      double W = paper.W, H = paper.H;
      // Set before the rotation is read below, so the paper's sides are swapped to suit the page
      // as it will be shown.
      if (rotation && !widerOnly) d->SetInteger("Rotate", *rotation);
      // ScaleBox looks in the page's own dictionary, so boxes inherited from the page tree have to
      // be brought there first.
      job.Reader->InheritPageAttributes(d);
      int r = w.GetPageRotation(k);
      TPDFRect c;
      w.GetCropBox(k, c);
      double cw = c.Right - c.Left, ch = c.Top - c.Bottom;
      if (!(cw > 0 && ch > 0)) continue;  // an empty crop box: nothing to fit
      if (rotation && widerOnly) {
        TPDFRect m;
        w.GetMediaBox(k, m);
        const double mw = std::abs(m.Right - m.Left), mh = std::abs(m.Top - m.Bottom);
        // Judged as the page is displayed: after a quarter turn the taller side is the wider one.
        const bool lying = (r == 90 || r == 270) ? mh > mw : mw > mh;
        if (lying && cw > W) {
          d->SetInteger("Rotate", *rotation);
          r = w.GetPageRotation(k);
        }
      }
      // A crop box wider than the paper is scaled in proportion whatever the options say, as it
      // would not fit otherwise.
      if (cw > W) scale = keep = true;
      // A width of 595 and a crop box of 612 x 792 give a height of 770.
      if (H == 0) H = std::round(W * ch / cw);
      // The paper is given as seen, the boxes in the page's unturned coordinates, so a quarter
      // turn swaps its sides.
      if (r == 90 || r == 270) std::swap(W, H);
      const std::string word = TurnedAlignment(alignment, r);
      double sx = W / cw, sy = H / ch, dx = 0, dy = 0;
      // The boxes take the full factors even when the content is not scaled, so the crop box
      // becomes exactly W x H.
      for (const char* key : {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"}) ScaleBox(d, key, sx, sy);
      if (!scale) {
        // Moves the unscaled content with the crop box's corner: a left edge of 10 scaled by 2
        // lies at 20, so dx is 10. The factors are needed for this and are set to 1 only
        // afterwards.
        dx = c.Left * sx - c.Left;
        dy = c.Bottom * sy - c.Bottom;
        sx = sy = 1;
      } else if (keep) {
        // The smaller factor lets both sides fit. For 612 x 792 on 595 x 842 it is 595/612, which
        // leaves 72 points of free height for the alignment below.
        const double s = std::min(sx, sy);
        dx = (sx - s) * c.Left;
        dy = (sy - s) * c.Bottom;
        sx = sy = s;
      }
      // The free space is negative where unscaled content is larger than the paper; "center" then
      // cuts both sides equally. "left-bottom" and unknown words add nothing.
      const double freeX = W - cw * sx, freeY = H - ch * sy;
      if (word == "center") dx += freeX / 2, dy += freeY / 2;
      else if (word == "center-top") dx += freeX / 2, dy += freeY;
      else if (word == "center-bottom") dx += freeX / 2;
      else if (word == "left-center") dy += freeY / 2;
      else if (word == "right-center") dx += freeX, dy += freeY / 2;
      else if (word == "left-top") dy += freeY;
      else if (word == "right-top") dx += freeX, dy += freeY;
      else if (word == "right-bottom") dx += freeX;
      // The clip rectangle comes after the cm, so it is given in the old coordinates. It keeps
      // content hidden outside the old crop box from showing in the new margins.
      const std::string prefix = "q " + F(sx) + " 0 0 " + F(sy) + " " + F(dx) + " " + F(dy) + " cm\r\n" +
                                 F(c.Left) + " " + F(c.Bottom) + " " + F(cw) + " " + F(ch) + " re\r\nW\r\nn\r\n";
      WrapContents(w, d, prefix);
      // Annotations are not part of the content stream, so their rectangles get the same
      // transformation here: scaled first, then moved, as the cm does.
      if (TPDFObject* annots = w.ResolveObject(d->GetValue("Annots")); annots && annots->IsArray())
        for (TPDFObject* item : static_cast<TPDFArray*>(annots)->Items)
          if (TPDFObject* a = w.ResolveObject(item); a && a->IsDictionary()) {
            ScaleBox(static_cast<TPDFDictionary*>(a), "Rect", sx, sy);
            OffsetBox(static_cast<TPDFDictionary*>(a), "Rect", dx, dy);
          }
    }
    w.DocInfo.Producer = ProducerText();
    job.Step = -301;
    ApplyInfoStep(*job.Reader, w, params.Info);
    // Follows ApplyInfoStep, so the date set here is the one that stays in the Info dictionary.
    if (w.Info) w.Info->SetValue("ModDate", MakePDFObject<TPDFString>(DateToPDFDate(w.DocInfo.ModDate)));
    ApplyXMPStep(*job.Reader, w, params.Info, TXMPRows{true, false, {}});
    job.Save(output, params.Encryption, params.Viewer, params.Linearize);
  });
}

// The options write straight into p, which therefore has to outlive the table.
TOptionTable ResizeOptions(TResizeParams& p) {
  TOptionTable table;
  table.Add(DocumentOptions(p.Encryption, p.Info, p.Viewer))
      .Add(LinearizeOption(p.Linearize, TOtherText::False, false))
      .Add(OpenPasswordOption(p.OpenPassword))
      .Add(Ansi({"-p2"}, p.PaperName).Named("PAPER"))
      .Add(Ansi({"-p3"}, p.PaperWidth).Named("WIDTH"))
      .Add(Ansi({"-p4"}, p.PaperHeight).Named("HEIGHT"))
      .Add(Ansi({"-p5"}, p.Alignment).Named("ALIGNMENT"))
      .Add(Boolean({"-p6"}, p.ScaleContent))
      .Add(Boolean({"-p7"}, p.KeepProportions))
      .Add(Ansi({"-p9"}, p.PageRotation).Named("ROTATION"))
      .Add(Integer({"-p10"}, p.Units, 0).Named("UNITS"));
  return table;
}

int32_t RunResizeCommand(const TCommandLine& args) {
  TResizeParams params;
  SetResizeDefaults(params);
  // Replaces the defaults set above. With the default name left in place, a width and height given
  // as options would not be looked at.
  params.Units = 0;
  params.PaperName.clear();
  ReadOptions(args, ResizeOptions(params));
  std::string input, output;
  if (!ReadFilePositions(args, input, output)) return -1;
  return ResizePDFPages(input, output, params);
}

}  // namespace pdftool
