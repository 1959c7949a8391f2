/*
 * Builds page content as PDF operators and turns it into pages. Drawing calls append lines to
 * Content, while State holds page size, spacing and font values that later calls read. NewPage
 * stores Content as a new page and AddToPage adds it to an existing one. Both end in FinishPage,
 * which registers the fonts, images, graphic states and layers the page used, then empties Content
 * and the per-page lists. Set the page size before NewPage, since the page box is taken from State
 * at that moment.
 */
#include "pdf/compose/PDFCreator_unit.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "pdf/base/Environment_unit.h"
#include "pdf/compose/CreatorOptions_unit.h"
#include "pdf/compose/PDFImages_unit.h"
#include "pdf/compose/PageImport_unit.h"
#include "pdf/core/PDFTypes_unit.h"
#include "pdf/raster/ImageInfo_unit.h"
#include "platform/log.h"
#include "platform/text.h"

namespace pdfcompose {

using namespace pdfcore;

namespace {


// Both ends are allowed. The test is negated so that NaN, which fails every comparison, is refused
// too.
void CheckRange(float value, float low, float high, const char* message) {
  if (!(value >= low && value <= high)) throw EPDFInvalidValue(message);
}

}  // namespace

// ---- state -----------------------------------------------------------------------------------

void TPDFCreatorAttribute::SetWordSpacing(float value) {
  // Written as a negated test for the same reason as CheckRange: NaN throws instead of being
  // stored.
  if (!(value >= 0)) throw EPDFInvalidValue("SetWordSpacing -- invalid word spacing");
  WordSpacing = value;
}

void TPDFCreatorAttribute::SetCharSpacing(float value) {
  CheckRange(value, -30, 300, "SetCharSpacing -- invalid char spacing");
  CharSpacing = value;
}

void TPDFCreatorAttribute::SetFontSize(float value) {
  CheckRange(value, 0, 300, "SetFontSize --invalid font size");
  FontSize = value;
}

void TPDFCreatorAttribute::SetLeading(float value) {
  CheckRange(value, 0, 300, "SetLeading --invalid font size");
  Leading = value;
}

// These defaults, close to A4 in points, go into State only. No operator is written, so Content
// still starts empty.
TPDFCreator::TPDFCreator(TPDFWriter* writer) : Writer(writer) {
  if (!writer) throw EPDFInvalidOperation("ERROR: PDFWriter is nil");
  State.PageWidth = 596;
  State.PageHeight = 842;
  State.SetLeading(16);
  State.SetFontSize(10);
}

// ---- numbers and operators -------------------------------------------------------------------

float TPDFCreator::Converted(float v) const {
  // Other values of Units mean that v is already in points.
  if (Units >= 1 && Units <= 3) return float(pdfbase::UnitsToPoints(Units, v));
  return v;
}

std::string TPDFCreator::Num(double v) const { return FormatReal("%8.3f", v); }

// PDF operators follow their operands, so {1, 0, 0, 1, 5, 5} with "cm" gives six numbers and then
// cm on one line.
void TPDFCreator::Operator(std::initializer_list<double> operands, std::string_view op) {
  std::string line;
  for (double v : operands) {
    line += Num(v);
    line += ' ';
  }
  line += op;
  WriteContentLine(line);
}

void TPDFCreator::WriteContentLine(std::string_view text) {
  Content.append(text);
  // The line end separates this operator from the next; without it "q" and "BT" would run together
  // into one unknown word.
  Content.push_back('\n');
}

void TPDFCreator::SaveGraphicsState() { WriteContentLine("q"); }
void TPDFCreator::RestoreGraphicsState() { WriteContentLine("Q"); }

// Takes its values as they are, with no unit conversion, so callers pass e and f in points.
void TPDFCreator::ConcatValues(float a, float b, float c, float d, float e, float f) {
  Operator({a, b, c, d, e, f}, "cm");
}

void TPDFCreator::ConcatMatrix(const TMatrix& m) { Operator({m.a, m.b, m.c, m.d, m.e, m.f}, "cm"); }

void TPDFCreator::SetLineWidth(float w) { Operator({Converted(w)}, "w"); }
void TPDFCreator::MoveTo(float x, float y) { Operator({Converted(x), Converted(y)}, "m"); }
void TPDFCreator::LineTo(float x, float y) { Operator({Converted(x), Converted(y)}, "l"); }

// Only builds the path; a later painting operator has to stroke it.
void TPDFCreator::DrawLine(float x1, float y1, float x2, float y2) {
  MoveTo(x1, y1);
  LineTo(x2, y2);
}

void TPDFCreator::SetCharSpacing(float s) {
  // State checks the range first, so a refused value throws before any operator reaches Content.
  State.SetCharSpacing(s);
  Operator({Converted(s)}, "Tc");
}

void TPDFCreator::SetWordSpacing(float s) {
  State.SetWordSpacing(s);
  Operator({Converted(s)}, "Tw");
}

void TPDFCreator::SetLeading(float l) {
  Operator({l}, "TL");
  State.SetLeading(l);
}

// The name must carry its leading slash, as SetFont passes it.
void TPDFCreator::WriteFontOperator(std::string_view name, float size) {
  WriteContentLine(std::string(name) + " " + Num(size) + " Tf");
  State.FontSize = size;
}

void TPDFCreator::SetTextRenderingMode(uint8_t mode) { WriteContentLine(std::to_string(mode) + " Tr"); }
void TPDFCreator::BeginText() { WriteContentLine("BT"); }
void TPDFCreator::EndText() { WriteContentLine("ET"); }
void TPDFCreator::MoveTextPosition(float x, float y) { Operator({Converted(x), Converted(y)}, "Td"); }

void TPDFCreator::SetTextMatrix(float a, float b, float c, float d, float e, float f) {
  Operator({a, b, c, d, e, f}, "Tm");
}

void TPDFCreator::PaintXObject(std::string_view name) {
  // FinishPage looks the name up here to register the image with the page. Painting one image
  // twice still leaves one entry.
  PageImages.insert(std::string(name));
  WriteContentLine("/" + std::string(name) + " Do");
}

// Bytes are counted from the low end: gray uses byte 0, RGB has red in byte 2, CMYK has cyan in
// byte 3. For example 0xFF8000 as RGB gives 1.000, 0.502 and 0.000, since 128 / 255 is 0.502.
std::string TPDFCreator::ColorToOperands(uint32_t color, int kind) {
  auto byte = [&](int i) { return FormatReal("%8.3f", double((color >> (8 * i)) & 0xFF) / 255); };
  if (kind == 1) return byte(0);
  if (kind == 4) return byte(3) + " " + byte(2) + " " + byte(1) + " " + byte(0);
  return byte(2) + " " + byte(1) + " " + byte(0);
}

// The divisor is a floating value on purpose: integer division would turn each gray below 255 into
// 0.
void TPDFCreator::SetStrokeGray(uint8_t g) { Operator({g / 255.0}, "G"); }
void TPDFCreator::SetFillGray(uint8_t g) { Operator({g / 255.0}, "g"); }
void TPDFCreator::SetStrokeRGB(uint32_t color) { WriteContentLine(ColorToOperands(color, 3) + " RG"); }
void TPDFCreator::SetFillRGB(uint32_t color) { WriteContentLine(ColorToOperands(color, 3) + " rg"); }
void TPDFCreator::SetStrokeCMYK(uint32_t color) { WriteContentLine(ColorToOperands(color, 4) + " K"); }
void TPDFCreator::SetFillCMYK(uint32_t color) { WriteContentLine(ColorToOperands(color, 4) + " k"); }

// Makes a graphic state with one opacity for both filling (ca) and stroking (CA), and hands its
// resource name back in name. Nothing is written to Content, so the caller must still select the
// state. FinishPage links the name to the current page only and then forgets it.
void TPDFCreator::AddOpacityState(std::string& name, float opacity) {
  name = Writer->MakeResourceName(-1, "GS");
  auto state = MakePDFObject<TPDFDictionary>();
  state->SetName("Type", "ExtGState");
  state->SetValue("ca", TPDFNumber::CreateReal(opacity));
  state->SetValue("CA", TPDFNumber::CreateReal(opacity));
  PageGraphicStates.emplace_back(name, StoreNewObject(*Writer, std::move(state))->ObjNum);
}

// ---- images ----------------------------------------------------------------------------------

int TPDFCreator::AddImage(const std::string& fileName, std::string_view options) {
  return FindOrAddImage(*Writer, fileName, options);
}

int32_t TPDFCreator::GetImageFileInfo(const std::string& fileName, const std::string& query) {
  return pdfraster::QueryImageInfo(fileName, query);
}

// Returns -1 for an unknown image and for an unknown property alike. Case and surrounding blanks
// in the property do not matter.
int32_t TPDFCreator::GetImageInfo(int index, std::string_view property) {
  TPDFImage* image = GetImage(*Writer, index);
  if (!image) return -1;
  const std::string word = platform::text::LowerCase(platform::text::Trim(property));
  const pdfraster::TImageInfo& i = image->Info;
  if (word == "width") return i.Width;
  if (word == "height") return i.Height;
  if (word == "xres") return i.XResolution;
  if (word == "yres") return i.YResolution;
  if (word == "samplesperpixel") return i.SamplesPerPixel;
  if (word == "bitspersample") return i.BitsPerSample;
  if (word == "pages") return i.PageCount;
  return -1;
}

void TPDFCreator::SetImageTransform(int index, std::string_view name, std::string_view value) {
  if (TPDFImage* image = GetImage(*Writer, index)) AddTransform(*image, name, value);
}

// Scales first, then rotates, then moves, so the turn is about the origin and x, y stays the place
// of the corner. With angle 0, scales 200 and 100 and offset 50, 60 the unit square ends up from
// (50, 60) to (250, 160).
void TPDFCreator::TransformMatrix(int angle, float x, float y, float sx, float sy, TMatrix& m) const {
  TMatrix scaling, rotation, translation, t;
  MatrixScaling(scaling, sx, sy);
  MatrixRotation(rotation, angle);
  MatrixTranslation(translation, x, y);
  MatrixMultiply(scaling, rotation, t);
  MatrixMultiply(t, translation, m);
}

void TPDFCreator::ConcatTransform(int angle, float x, float y, float sx, float sy) {
  TMatrix m;
  // Only the offsets are lengths; sx and sy are plain factors and stay unconverted.
  TransformMatrix(angle, Converted(x), Converted(y), sx, sy, m);
  ConcatMatrix(m);
}

// The index must name an existing image, which both callers check first. The settings are copied
// at each draw, so a later draw of the same image replaces those of an earlier one.
void TPDFCreator::HandImageSettings(int index) {
  TPDFImage* image = GetImage(*Writer, index);
  image->ColorCompression = ColorCompression;
  image->IndexedCompression = IndexedCompression;
  image->MonoCompression = MonoCompression;
  image->ColorQuality = ColorQuality;
  image->MonoQuality = MonoQuality;
  image->UseColorManagement = UseColorManagement;
}

void TPDFCreator::DrawImage(int index, int angle, float x, float y, float width, float height) {
  TPDFImage* image = GetImage(*Writer, index);
  if (!image) return;
  HandImageSettings(index);
  x = Converted(x);
  y = Converted(y);
  width = Converted(width);
  height = Converted(height);
  // Tested after conversion, so the pixel counts are used directly as points: a 300 by 200 pixel
  // image is drawn 300 by 200 points.
  if (width == 0 && height == 0) {
    width = float(image->Info.Width);
    height = float(image->Info.Height);
  }
  TMatrix m;
  TransformMatrix(angle, x, y, width, height, m);
  // An image fills the unit square, so the matrix alone gives its size and place. The save and
  // restore around it keep that matrix from bending whatever is drawn next.
  SaveGraphicsState();
  ConcatMatrix(m);
  PaintXObject(image->Name);
  RestoreGraphicsState();
}

// The mode decides the drawn size, and some modes also change the page size in State, so this must
// run before NewPage to affect the page box. A mode not matched below keeps the pixel size.
void TPDFCreator::PlaceImageOnPage(int index, std::string_view mode, float x, float y) {
  TPDFImage* image = GetImage(*Writer, index);
  if (!image) return;
  HandImageSettings(index);
  x = Converted(x);
  y = Converted(y);
  const pdfraster::TImageInfo& info = image->Info;
  // Without a resolution one pixel counts as one point.
  const double xres = info.XResolution > 0 ? info.XResolution : 72;
  const double yres = info.YResolution > 0 ? info.YResolution : 72;
  const int32_t unit = State.UserUnit;
  auto perUnit = [&](double v) { return unit > 1 ? v / unit : v; };
  double w = info.Width, h = info.Height;
  // With a user unit above 1 each page unit covers several points, so sizes shrink to match: 3000
  // pixels at unit 2 become 1500.
  if (unit > 1) {
    w = RoundHalfEven(info.Width / double(unit));
    h = RoundHalfEven(info.Height / double(unit));
  }
  // Starts again from the pixel counts, not from w and h, so the user unit is not divided out
  // twice. 2550 pixels at 300 per inch give 612, or 306 at unit 2.
  auto atResolution = [&]() {
    w = RoundHalfEven(perUnit(info.Width / xres * 72));
    h = RoundHalfEven(perUnit(info.Height / yres * 72));
  };
  if (mode == "fittopage") {
    // Width and height are fitted separately, so the image may be stretched. A page side that is
    // not above zero is instead derived from the image and kept in State.
    if (State.PageHeight > 0)
      h = State.PageHeight;
    else
      h = State.PageHeight = RoundHalfEven(h / yres * 72);
    if (State.PageWidth > 0)
      w = State.PageWidth;
    else
      w = State.PageWidth = RoundHalfEven(w / xres * 72);
  } else if (mode == "adjustpage-ignoreres" || mode == "adjustpage_ignoreres") {
    State.PageHeight = RoundHalfEven(h);
    State.PageWidth = RoundHalfEven(w);
  } else if (mode == "adjustpage") {
    atResolution();
    // atResolution has already rounded both values, so the casts drop nothing.
    State.PageHeight = int32_t(h);
    State.PageWidth = int32_t(w);
  } else if (mode.empty()) {
    atResolution();
  }
  SaveGraphicsState();
  ConcatValues(float(w), 0, 0, float(h), x, y);
  PaintXObject(image->Name);
  RestoreGraphicsState();
}

// ---- pages -----------------------------------------------------------------------------------

void TPDFCreator::SetPageSize(float w, float h) {
  // Page sides are kept in whole points.
  State.PageWidth = RoundHalfEven(Converted(w));
  State.PageHeight = RoundHalfEven(Converted(h));
  State.UserUnit = 0;
}

void TPDFCreator::SetPageSizeEx(int32_t userUnit, float w, float h) {
  // Must come first, because SetPageSize resets the user unit to 0.
  SetPageSize(w, h);
  State.UserUnit = userUnit;
}

void TPDFCreator::NewPage(int position) {
  if (position < 0) position = 0;
  // The lock has to be recursive: FinishPage below leads to AddPageLayers, which takes it again on
  // the same thread.
  std::lock_guard<std::recursive_mutex> guard(Writer->Lock);
  TPDFDictionary* page = StoreNewObject(*Writer, MakePDFObject<TPDFDictionary>());
  CurrentPage = page;
  page->SetName("Type", "Page");
  auto box = MakePDFObject<TPDFArray>();
  for (int32_t v : {0, 0, State.PageWidth, State.PageHeight}) box->Add(MakePDFObject<TPDFNumber>(v));
  page->SetValue("MediaBox", std::move(box));
  if (State.UserUnit > 0) page->SetInteger("UserUnit", State.UserUnit);
  page->SetValue("Resources", MakePDFObject<TPDFDictionary>());

  auto content = MakePDFObject<TPDFStream>();
  // An empty page gets a single blank so that its stream still has data.
  content->SetStreamContent(Content.empty() ? std::string_view(" ") : std::string_view(Content));
  content->EncodeContent("FlateDecode");
  page->SetValue("Contents", PDFRef(StoreNewObject(*Writer, std::move(content))->ObjNum));

  Writer->InsertPage(page, position - 1);
  const int count = Writer->GetPageCount();
  // The number the page really got, counted after the insertion. With 5 pages before, position 2
  // gives 2, while 0 and 9 both give 6, the new last page.
  const int n = position == 0 ? count : std::min(position, count);

  if (n != count) {
    // Pages from n on moved up by one: so do the page lists that name them.
    ShiftFontPages(n);
    for (auto& i : Writer->Images)
      if (auto* image = dynamic_cast<TPDFImage*>(i.get()))
        for (int32_t& p : image->Pages)
          if (p >= n) ++p;
  }
  // Must follow the shift above; otherwise the new page's own entries would be moved on to n + 1.
  FinishPage(n);
}

// Registers the page's fonts, images, graphic states and layers with page N
// and starts the next page's lists.
void TPDFCreator::FinishPage(int n) {
  AddFontPages(n);
  for (auto& i : Writer->Images)
    if (auto* image = dynamic_cast<TPDFImage*>(i.get()); image && PageImages.count(image->Name)) AddPageUse(*image, n);

  if (!PageGraphicStates.empty()) {
    // A page reached through AddToPage may already have graphic states; adding to its dictionary
    // keeps those working.
    TPDFDictionary* states = Writer->GetPageExtGStates(n);
    if (!states) {
      states = StoreNewObject(*Writer, MakePDFObject<TPDFDictionary>());
      EnsurePageResources(*Writer, n)->SetValue("ExtGState", PDFRef(states->ObjNum));
    }
    for (const auto& [name, number] : PageGraphicStates) states->SetValue(name, PDFRef(number));
  }
  Content.clear();
  AddPageLayers(n);
  // State is kept, but the next page starts with no font operator and an empty PageFonts, so
  // SetFont has to be called again before its text.
  PageFonts.clear();
  PageImages.clear();
  PageGraphicStates.clear();
}

void TPDFCreator::AddToPage(int index, bool wrap) {
  // An index outside the document makes a new page at the end: with 3 pages, index 7 adds page 4.
  if (index < 1 || index > Writer->GetPageCount()) {
    NewPage(index);
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(Writer->Lock);
  CurrentPage = Writer->GetPage(index);
  EnsurePageResources(*Writer, index);
  TPDFArray* list = PageContentsArray(*Writer, index);
  auto store = [&](std::string_view data, bool encode) {
    auto s = MakePDFObject<TPDFStream>();
    s->SetStreamContent(data);
    if (encode) s->EncodeContent("FlateDecode");
    return StoreNewObject(*Writer, std::move(s))->ObjNum;
  };
  const int32_t added = store(Content.empty() ? std::string_view(" ") : std::string_view(Content), true);
  if (wrap) {
    // The old content is enclosed between q and Q, so its graphics state changes are undone before
    // the new content, which is painted on top.
    list->Add(PDFRef(store("q", false)), 0);
    list->Add(PDFRef(store("Q", false)));
    list->Add(PDFRef(added));
  } else {
    // Placed first, the new content is painted beneath the old, and any graphics state it leaves
    // changed carries on into it.
    list->Add(PDFRef(added), 0);
  }
  FinishPage(index);
}

// Only records the layer and returns its key; the layer group itself is made when the next page is
// finished. Without a name option the third layer is called "Layer3", and an unreadable visibility
// value counts as visible.
void TPDFCreator::CreateLayer(std::string_view options, std::string& layerKey) {
  std::string name = "Layer" + std::to_string(Writer->Layers.size() + 1);
  bool visible = true;
  for (const auto& [key, value] : ReadOptionText(options)) {
    if (key == "layername" || key == "name") name = value;
    if (key == "layervisible" || key == "visible") visible = ReadBooleanText(value).value_or(true);
  }
  if (!PendingLayers) PendingLayers = MakePDFObject<TPDFDictionary>();
  layerKey = Writer->MakeResourceName(-1, "LayerID");
  // Page stays 0 until AddPageLayers finds the entry by this key.
  Writer->Layers.push_back(TLayerEntry{layerKey, 0, visible});
  PendingLayers->SetValue(layerKey, MakePDFObject<TPDFString>(name));
}

void TPDFCreator::AddPageLayers(int pageNumber) {
  if (!PendingLayers) return;
  std::lock_guard<std::recursive_mutex> guard(Writer->Lock);
  TPDFDictionary* properties = Writer->GetPageProperties(pageNumber);
  if (!properties) {
    TPDFDictionary* resources = EnsurePageResources(*Writer, pageNumber);
    if (resources) {
      auto newProperties = MakePDFObject<TPDFDictionary>();
      // The pointer is taken before the move passes ownership to the resources, so the dictionary
      // can still be filled below.
      properties = newProperties.get();
      resources->SetValue("Properties", std::move(newProperties));
    }
  }
  for (TPDFDictionaryElement* pair : PendingLayers->Pairs) {
    const std::string& name = pair->GetKey();
    for (TLayerEntry& layer : Writer->Layers)
      if (layer.Name == name) layer.Page = pageNumber;
    std::string display = name;
    if (pair->Value && pair->Value->IsString()) display = static_cast<TPDFString*>(pair->Value)->Value;
    auto group = MakePDFObject<TPDFDictionary>();
    group->SetName("Type", "OCG");
    group->SetValue("Intent", MakePDFObject<TPDFLiteral>("[/View/Design]"));
    group->SetValue("Name", MakePDFObject<TPDFString>(display));
    const int32_t groupNumber = StoreNewObject(*Writer, std::move(group))->ObjNum;
    if (properties) properties->SetValue(name, PDFRef(groupNumber));
  }
  // Emptied so that these layers are not added again to the next page; CreateLayer starts a new
  // dictionary when needed.
  PendingLayers.Reset();
}

}  // namespace pdfcompose
