// Drawing pages of another document onto the creator's pages: overlays,
// underlays and sheets of several pages.
#include <cmath>
#include <mutex>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/compose/CreatorOptions_unit.h"
#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/compose/PageImport_unit.h"
#include "pdf/core/PDFReader_unit.h"
#include "platform/text.h"

namespace pdfcompose {

using namespace pdfcore;
namespace text = platform::text;

namespace {

// Most cells one sheet may hold.
constexpr int64_t kMaxSheetCells = 10000;

// Filled by ParseStampOptions and then only read by the run. Each default holds unless an option
// gives a usable value for it.
struct TStampPageOptions {
  // 0 fills column by column and 1 row by row, both from the left; 2 and 3 do the same from the
  // right.
  int PageOrder = 1;
  TStampOrder StampOrder = TStampOrder::Front;
  int Columns = 1, Rows = 1;
  bool CenterPages = true;
  bool DrawCropMarks = false;
  bool UseRotate = false;
  bool OriginTopLeft = true;
  double OriginX = 0, OriginY = 0;
  // Quarter turns counterclockwise: 1 is 90 degrees, 2 is 180, 3 is 270. Any other value draws the
  // page unturned.
  int RotationCode = 0;
  std::string SourcePageList, TargetPageList;
  double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  double SpaceX = 0, SpaceY = 0;
  std::optional<double> Zoom;  // percent; none: fit
  // 0 to 1 once the option is given; negative means no opacity state is written at all.
  double Opacity = -1;
  bool CreateLayers = false;
};

double NumberOr(const std::string& s, double def) { return ReadNumber(s).value_or(def); }

// False when a margin or space value is short: nothing is placed then.
bool ParseStampOptions(std::string_view optionText, TStampPageOptions& o) {
  // Options apply in the order they are read, so a later one overrides an earlier one for the same
  // field. Unknown keys are passed over.
  for (const auto& option : ReadOptionText(optionText)) {
    // Named, not bound: a lambda below reads the value.
    const std::string& key = option.first;
    const std::string& value = option.second;
    const std::string lower = text::LowerCase(value);
    // An unreadable value leaves the field as it was. The inverted form lets the bottom-left keys
    // drive the same field as the top-left ones: "leftbottom" true sets OriginTopLeft to false.
    auto flag = [&](bool& field, bool invert = false) {
      if (auto b = ReadTrueFalse(value)) field = invert ? !*b : *b;
    };
    if (key == "pageorder") {
      // Both numbers and words are taken, and "4" and "5" are further spellings of 2 and 3. A word
      // not in the table keeps the order already set.
      static const std::pair<const char*, int> words[] = {
          {"vertical", 0}, {"0", 0}, {"horizontal", 1}, {"1", 1}, {"vertical-reversed", 2}, {"2", 2},
          {"horizontal-reversed", 3}, {"3", 3}, {"verticalreversed", 2}, {"4", 2}, {"horizontalreversed", 3},
          {"5", 3}};
      for (const auto& [w, v] : words)
        if (lower == w) o.PageOrder = v;
    } else if (key == "stamporder") {
      if (lower == "front") o.StampOrder = TStampOrder::Front;
      if (lower == "back") o.StampOrder = TStampOrder::Back;
    } else if (key == "pagespersheet") {
      const auto parts = SplitListXFirst(value);
      auto grid = [](const std::string& s) {
        const auto n = ReadNumber(s);
        return n ? *n : 1.0;
      };
      const double c = grid(parts[0]);
      // A single number gives a square grid, so "2" means 2 columns and 2 rows.
      const double r = parts.size() > 1 ? grid(parts[1]) : c;
      // Below 1 counts as 1; huge values are caught by the cell limit.
      o.Columns = int(std::clamp(std::trunc(c), 1.0, 1e9));
      o.Rows = int(std::clamp(std::trunc(r), 1.0, 1e9));
    } else if (key == "centerpages" || key == "center") {
      flag(o.CenterPages);
    } else if (key == "drawcropmarks") {
      flag(o.DrawCropMarks);
    } else if (key == "userotate") {
      flag(o.UseRotate);
    } else if (key == "lefttop" || key == "lefttopsystem") {
      flag(o.OriginTopLeft);
    } else if (key == "leftbottom" || key == "leftbottomsystem") {
      flag(o.OriginTopLeft, true);
    } else if (key == "setorigin") {
      const auto parts = SplitListXFirst(value);
      if (parts.size() == 2) {
        o.OriginX = NumberOr(parts[0], 0);
        o.OriginY = NumberOr(parts[1], 0);
      }
    } else if (key == "stamprotate") {
      const int angle = ReadInteger(StripBrackets(value)).value_or(0);
      // Degrees become codes, and other numbers pass through unchanged, so 1, 2 and 3 can also be
      // given directly as codes.
      o.RotationCode = angle == 90 ? 1 : angle == 180 ? 2 : (angle == 270 || angle == -90) ? 3 : angle;
    } else if (key == "stamppagesorder") {
      o.SourcePageList = StripBrackets(value);
    } else if (key == "stamppages") {
      o.TargetPageList = StripBrackets(value);
    } else if (key == "margin") {
      const auto parts = SplitListXFirst(value);
      if (parts.size() < 4) return false;
      o.MarginLeft = NumberOr(parts[0], 0);
      o.MarginTop = NumberOr(parts[1], 0);
      o.MarginRight = NumberOr(parts[2], 0);
      o.MarginBottom = NumberOr(parts[3], 0);
    } else if (key == "space") {
      const auto parts = SplitListXFirst(value);
      if (parts.size() < 2) return false;
      o.SpaceX = NumberOr(parts[0], 0);
      o.SpaceY = NumberOr(parts[1], 0);
    } else if (key == "zoom") {
      const auto z = ReadNumber(StripBrackets(value));
      // An unreadable zoom or -1 returns to fitting, even after an earlier zoom option. Other
      // values of 0 or less raise.
      if (!z || *z == -1) {
        o.Zoom.reset();
      } else {
        if (!(*z > 0)) throw EPDFInvalidValue("StampPDFPages -- invalid zoom " + value);
        o.Zoom = *z;
      }
    } else if (key == "opacity") {
      // Percent to fraction: 50 becomes 0.5, and 250 is held at 1. An unreadable value counts as
      // 100.
      o.Opacity = std::clamp(NumberOr(StripBrackets(value), 100) / 100, 0.0, 1.0);
    } else if (key == "createlayers") {
      o.CreateLayers = ReadBooleanText(value).value_or(false);
    }
  }
  // Each factor is at most 1e9, so the 64-bit product stays at or below 1e18 and cannot overflow
  // before it is compared.
  if (int64_t(o.Columns) * o.Rows > kMaxSheetCells)
    throw EPDFInvalidValue("StampPDFPages -- more than " + std::to_string(kMaxSheetCells) + " cells a sheet");
  return true;
}

// The list with the page-count words replaced and every 0 expanded to all
// pages of a document with Count pages.
std::vector<int> ExpandPageList(const std::string& list, int count) {
  // Longer words must be replaced before the words they contain. With 12 pages, replacing "pages"
  // first would turn "totalpages" into "total12", and "last" first would turn "lastpage" into
  // "12page".
  std::string s = text::LowerCase(list);
  for (const char* word : {"totalpages", "lastpage", "pages", "last"})
    s = text::ReplaceAll(s, word, std::to_string(count));
  std::vector<int> out;
  for (int32_t v : pdfbase::ParsePageList(s)) {
    if (v == 0 && count > 0) {
      // The limit is tested before every push because a single 0 can add a whole document's pages,
      // and a list may hold many zeros.
      for (int p = 1; p <= count; ++p) {
        if (out.size() >= size_t(TPDFReader::kMaxPageCount))
          throw EPDFInvalidValue("StampPDFPages -- page list too long");
        out.push_back(p);
      }
    } else {
      out.push_back(v);
    }
    if (out.size() > size_t(TPDFReader::kMaxPageCount)) throw EPDFInvalidValue("StampPDFPages -- page list too long");
  }
  return out;
}

// Mirrors the box across the diagonal, as a quarter turn needs: 0 0 612 792 becomes 0 0 792 612. A
// second call restores it.
void SwapAxes(TPDFRect& r) {
  std::swap(r.Left, r.Bottom);
  std::swap(r.Right, r.Top);
}

std::string Num(double v) { return FormatReal("%8.3f", v); }

// One stamping call. The source pages form a queue that runs on across the target sheets, and
// current_ is its head. The creator, reader and options are held by reference and the option text
// as a view, so all of them must outlive the run.
class TStampRun {
public:
  TStampRun(TPDFCreator& creator, TPDFReader& source, const TStampPageOptions& o, std::string_view optionText)
      : c_(creator), src_(source), o_(o), options_(optionText), import_(source, *creator.Writer, o.Opacity) {}

  // Each target takes up to Columns * Rows source pages. Ten pages on 2 by 2 sheets fill three
  // targets with 4, 4 and 2; a fourth target finds the queue empty and ends the loop.
  void Run() {
    sourceCount_ = src_.GetPageCount();
    sourceList_ = ExpandPageList(o_.SourcePageList, sourceCount_);
    // Expanded once, before any stamping, so pages added during the run do not lengthen the target
    // list.
    const std::vector<int> targets = ExpandPageList(o_.TargetPageList, c_.Writer->GetPageCount());
    // Must be set before NextSourcePage, whose ReadBoxes call swaps the axes according to it.
    rotation_ = o_.RotationCode;
    current_ = NextSourcePage();
    for (int target : targets) {
      // Place may have taken over the rotation of the previous target page, so each sheet starts
      // again from the option's value.
      rotation_ = o_.RotationCode;
      if (current_ > sourceCount_ || current_ < 0) break;
      if (target < 1) continue;  // a target below 1 places nothing
      ComputeSheetScale(target);
      // The zoom replaces only the scale. ComputeSheetScale still has to run first, since
      // FillSheet needs the page and cell sizes it sets.
      if (o_.Zoom) z_ = *o_.Zoom / 100;
      // Margins larger than the page give a negative scale and end here; NaN fails the comparison
      // too.
      if (!std::isfinite(z_) || !(z_ > 0)) throw EPDFInvalidValue("StampPDFPages -- the pages cannot be fitted");
      FillSheet(target);
      pdfbase::ProcessMessages();
    }
  }

private:
  TPDFCreator& c_;
  TPDFReader& src_;
  const TStampPageOptions& o_;
  std::string_view options_;
  TPageImportState import_;
  int sourceCount_ = 0;
  std::vector<int> sourceList_;
  int current_ = -1;
  int rotation_ = 0;
  // Boxes of the source page in hand, with the axes already swapped for a quarter turn.
  TPDFRect crop_{}, media_{};
  // pw_ and ph_ are the sheet size, w_ and h_ the unscaled cell size, z_ the scale from source to
  // sheet, cx_ and cy_ the centring offsets in sheet units.
  double pw_ = 0, ph_ = 0, w_ = 0, h_ = 0, z_ = 1, cx_ = 0, cy_ = 0;

  void ReadBoxes(int page) {
    src_.GetMediaBox(page, media_);
    src_.GetCropBox(page, crop_);
    if (rotation_ == 1 || rotation_ == 3) {
      SwapAxes(media_);
      SwapAxes(crop_);
    }
  }

  // Takes the first positive entry and overwrites it with -1, so a page listed twice is stamped
  // twice. A number beyond the source is returned as well, but without reading its boxes; callers
  // must test it. -1 means the queue is empty.
  int NextSourcePage() {
    for (int& entry : sourceList_)
      if (entry > 0) {
        const int page = entry;
        entry = -1;
        if (page <= sourceCount_) ReadBoxes(page);
        return page;
      }
    return -1;
  }

  void ComputeSheetScale(int target) {
    z_ = 1;
    w_ = h_ = 0;
    // A target that does not exist yet keeps the creator's current page size.
    if (c_.Writer->GetPageCount() >= target) {
      TPDFRect box;
      c_.Writer->GetCropBox(target, box);
      if (box.Right != 0) c_.SetPageWidth(int32_t(std::clamp<double>(box.Right, -1e9, 1e9)));
      if (box.Top != 0) c_.SetPageHeight(int32_t(std::clamp<double>(box.Top, -1e9, 1e9)));
    }
    pw_ = c_.GetPageWidth();
    ph_ = c_.GetPageHeight();
    const TPDFRect saved = crop_;
    const int first = std::max(current_, 1);
    const int64_t last = std::min<int64_t>(int64_t(first) + int64_t(o_.Columns) * o_.Rows - 1, sourceCount_);
    // The cell takes the greatest width and the greatest height separately, possibly from
    // different pages. With current_ at 5, 2 by 2 cells and a 6-page source, pages 5 and 6 are
    // measured.
    for (int i = first; i <= last; ++i) {
      TPDFRect b;
      src_.GetCropBox(i, b);
      if (rotation_ == 1 || rotation_ == 3) SwapAxes(b);
      h_ = std::max<double>(h_, b.Top - b.Bottom);
      w_ = std::max<double>(w_, b.Right - b.Left);
    }
    crop_ = saved;
    if (!(w_ > 0) || !(h_ > 0) || !(pw_ > 0) || !(ph_ > 0))
      throw EPDFInvalidValue("StampPDFPages -- a page of zero size");
    // The smaller ratio wins, so the proportions are kept. Without margins or spaces, a 600 by 800
    // sheet with 2 by 2 cells of 500 by 700 gives 0.6 across and 0.571 down, so z_ is 0.571.
    const double zy = (ph_ - (o_.MarginTop + o_.MarginBottom) - o_.SpaceY) / ((h_ + o_.SpaceY) * o_.Rows);
    const double zx = (pw_ - (o_.MarginLeft + o_.MarginRight) - o_.SpaceX) / ((w_ + o_.SpaceX) * o_.Columns);
    z_ = zy >= zx ? zx : zy;
    if (o_.CenterPages) {
      cx_ = (pw_ - std::trunc(o_.MarginLeft + o_.MarginRight) - (o_.Columns - 1) * o_.SpaceX - w_ * z_ * o_.Columns) / 2;
      cy_ = (ph_ - std::trunc(o_.MarginTop + o_.MarginBottom) - (o_.Rows - 1) * o_.SpaceY - h_ * z_ * o_.Rows) / 2;
    } else {
      cx_ = cy_ = 0;
    }
  }

  // The source page is used up even when its number is out of range or its import fails: the cell
  // stays empty and the next cell gets the next page.
  void Cell(int target, double x, double y) {
    if (current_ > 0 && current_ <= sourceCount_ && import_.ImportSourcePage(current_)) {
      ReadBoxes(current_);  // as the working turn has them now
      Place(target, x, y);
    }
    current_ = NextSourcePage();
  }

  // x and y are the lower left corner of a cell in sheet units; the spaces are not scaled. On a
  // 600 by 800 sheet with 2 by 2 cells of 300 by 400, order 1 from the top left visits (0,400),
  // (300,400), (0,0), (300,0); order 3 starts at (300,400) and goes left.
  void FillSheet(int target) {
    const double dx = w_ * z_, dy = h_ * z_;
    const bool reversed = o_.PageOrder == 2 || o_.PageOrder == 3;
    const double colStart = reversed ? pw_ - dx : 0;
    const double rowStart = o_.OriginTopLeft ? ph_ - dy : 0;
    const double hstep = (reversed ? -1 : 1) * (dx + o_.SpaceX);
    const double vstep = (o_.OriginTopLeft ? -1 : 1) * (dy + o_.SpaceY);
    double x = colStart, y = rowStart;
    if (o_.PageOrder == 0 || o_.PageOrder == 2) {
      for (int col = 0; col < o_.Columns; ++col, x += hstep, y = rowStart)
        for (int row = 0; row < o_.Rows; ++row, y += vstep) Cell(target, x, y);
    } else {
      for (int row = 0; row < o_.Rows; ++row, y += vstep, x = colStart)
        for (int col = 0; col < o_.Columns; ++col, x += hstep) Cell(target, x, y);
    }
  }

  std::string CropMarks(double x1, double y1, double x2, double y2) const {
    // A mark's length is the space less the 3 unit gap, else the smaller margin, else 12. A space
    // of 10 gives 7.
    double lx = o_.SpaceX - 3;
    if (!(lx > 0)) lx = std::min(o_.MarginLeft, o_.MarginRight);
    if (!(lx > 0)) lx = 12;
    double ly = o_.SpaceY - 3;
    if (!(ly > 0)) ly = std::min(o_.MarginTop, o_.MarginBottom);
    if (!(ly > 0)) ly = 12;
    std::string s = "q\r\n1 1 1 1 K\r\n0 w\r\n[] 0 d\r\n0 J\r\n";
    auto stroke = [&](double ax, double ay, double bx, double by) {
      s += Num(ax) + " " + Num(ay) + " m\r\n" + Num(bx) + " " + Num(by) + " l\r\n";
    };
    stroke(x1 - 3, y1, x1 - 3 - lx, y1);
    stroke(x1 - 3, y2, x1 - 3 - lx, y2);
    stroke(x2 + 3, y1, x2 + 3 + lx, y1);
    stroke(x2 + 3, y2, x2 + 3 + lx, y2);
    stroke(x1, y1 - 3, x1, y1 - 3 - ly);
    stroke(x1, y2 + 3, x1, y2 + 3 + ly);
    stroke(x2, y1 - 3, x2, y1 - 3 - ly);
    stroke(x2, y2 + 3, x2, y2 + 3 + ly);
    return s + "S Q\r\n";
  }

  // Expects crop_ to hold the current page's box and import_ its content, as Cell arranges just
  // before the call.
  void Place(int target, double x, double y) {
    TPDFWriter& w = *c_.Writer;
    if (target > w.GetPageCount()) {
      target = w.GetPageCount() + 1;
      c_.NewPage(0);
    }
    if (o_.UseRotate) {
      const int r = w.GetPageRotation(target);
      // An unrotated target gives -1 and leaves the rotation from the options in force.
      const int code = r == 90 ? 1 : (r == 180 || r == -180) ? 2 : (r == 270 || r == -90) ? 3 : -1;
      if (code > 0) {
        rotation_ = code;
        ReadBoxes(target <= sourceCount_ ? target : current_);
      }
    }
    TPDFStream* placed = import_.PrepareTargetPage(target, o_.StampOrder);
    std::string gs;
    if (o_.Opacity >= 0) {
      std::string name;
      c_.AddOpacityState(name, float(o_.Opacity));
      c_.AddToPage(target, true);
      gs = "/" + name + " gs\n";
    }
    const double x1 = crop_.Left, y1 = crop_.Bottom, x2 = crop_.Right, y2 = crop_.Top;
    double d = 0, e = 0, cx = 0, cy = 0;
    if (o_.CenterPages || o_.Columns != 1 || o_.Rows != 1) {
      // Centres a page smaller than the cell: 500 wide in a cell of 600 at scale 0.5 moves 25 to
      // the right.
      d = ((w_ - (x2 - x1)) / 2) * z_;
      e = ((h_ - (y2 - y1)) / 2) * z_;
      cx = cx_;
      cy = cy_;
    }
    // Subtracting x1 * z_ brings the crop box's own corner, not the source origin, to the cell.
    // With the origin at the top left, the vertical origin, margin and centring offsets count
    // downwards and are therefore subtracted below.
    const double tx = o_.OriginX + x + cx + o_.MarginLeft - x1 * z_ + d;
    const double ty = o_.OriginTopLeft ? -o_.OriginY + y - cy - o_.MarginTop - y1 * z_ + e
                                       : o_.OriginY + y + cy + o_.MarginBottom - y1 * z_ + e;
    std::string body = "q " + Num(z_) + " 0 0 " + Num(z_) + " " + Num(tx) + " " + Num(ty) + " cm\r\n";
    // The marks lie outside the crop box, so they must be drawn before the clip that follows. They
    // also precede the opacity state and the page's turn.
    if (o_.DrawCropMarks) body += CropMarks(x1, y1, x2, y2);
    body += Num(x1) + " " + Num(y1) + " " + Num(x2 - x1) + " " + Num(y2 - y1) + " re\r\nW\r\nn\r\n";
    auto turn = [&](double degrees, double e2, double f2) {
      const double r = degrees * M_PI / 180;
      body += Num(std::cos(r)) + " " + Num(std::sin(r)) + " " + Num(-std::sin(r)) + " " + Num(std::cos(r)) + " " +
              Num(e2) + " " + Num(f2) + " cm\r\n";
    };
    // Turning about the origin throws the page out of its box, and the offsets bring it back. For
    // a 612 by 792 page turned by 90, crop_ is 792 by 612: corner (0,0) lands on (792,0) and
    // (612,792) on (0,612).
    if (rotation_ == 1) turn(90, x2 + x1, 0);
    if (rotation_ == 2) turn(180, x2 + x1, y2 + y1);
    if (rotation_ == 3) turn(-90, 0, y2 + y1);
    body += gs + import_.SourceContent + " Q\r\n";
    if (o_.CreateLayers) {
      std::string key;
      c_.CreateLayer(options_, key);
      // The marked content encloses the whole q to Q block, so the crop marks belong to the layer
      // too.
      body = "/OC /" + key + " BDC\n" + body + "EMC\n";
      c_.AddPageLayers(target);
    }
    TPageImportState::FillPlacedStream(placed, body);
  }
};

}  // namespace

// The result is 0 both after a finished run and when a short margin or space value stops it early.
// Invalid zoom and grid values raise before the source file is opened.
int TPDFCreator::StampPDFPages(const std::string& fileName, std::string_view options) {
  TStampPageOptions o;
  if (!ParseStampOptions(options, o)) return 0;
  std::unique_ptr<TPDFReader> source = TPDFReader::CreateFromFile(fileName);
  source->StreamsInMemory = true;
  source->LoadAllObjects();
  TStampRun(*this, *source, o, options).Run();
  return 0;
}

}  // namespace pdfcompose
