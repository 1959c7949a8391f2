// Actions and annotations of the page creator, built from option texts.
#include <filesystem>
#include <mutex>

#include "pdf/compose/CreatorOptions_unit.h"
#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/core/PDFFont_unit.h"
#include "platform/log.h"
#include "platform/text.h"

namespace pdfcompose {

using namespace pdfcore;
namespace text = platform::text;

namespace {

TPDFIndirectObject* Ref(int32_t n) { return TPDFIndirectObject::CreateIndirect(n); }

// Numbers the object and stores it in the writer; the stored object is lent.
template <class T>
T* Store(TPDFWriter& w, T* obj) {
  obj->SetObjNum(w.NextObjNum());
  w.AddObject(obj, false);
  return obj;
}

TPDFString* Str(std::string_view s) { return new TPDFString(EncodePDFTextString(s)); }

// Exactly Count numbers from a list value, or nothing.
std::optional<std::vector<double>> Numbers(const std::string& value, size_t count) {
  const auto parts = SplitListPipeFirst(value);
  if (parts.size() < count) return std::nullopt;
  std::vector<double> out;
  for (size_t i = 0; i < count; ++i) out.push_back(ReadNumber(parts[i]).value_or(0));
  return out;
}

TPDFArray* NumberArray(const std::vector<double>& v, bool real) {
  auto* a = new TPDFArray();
  for (double d : v) a->Add(real ? TPDFNumber::CreateReal(d) : new TPDFNumber(int32_t(std::clamp(d, -2e9, 2e9))));
  return a;
}

int EncodingCode(const std::string& word) {
  static const char* const kWords[] = {"SYMBOL", "UNICODE", "SHIFT-JIS", "BIG5",       "PRC",       "WANSUNG",
                                       "JOHAB",  "IDENTITY-H", "IDENTITY-V", "WINANSI", "SPECIFIC"};
  const std::string upper = text::UpperCase(word);
  for (int i = 0; i < 11; ++i)
    if (upper == kWords[i]) return i;
  return 9;
}

std::string Quoted(const std::string& v) { return "\"" + v + "\""; }

}  // namespace

int32_t TPDFCreator::CreateAction(uint8_t kind, int32_t previous, std::string_view options) {
  std::string link, file, page, zoom, destName;
  std::vector<std::string> fields;
  int destPage = 0, destLeft = 0, destTop = 0;
  for (const auto& [key, value] : ReadOptionText(options)) {
    if (key == "link") link = value;
    else if (key == "file") file = value;
    else if (key == "page") page = value;
    else if (key == "zoom") zoom = text::LowerCase(value);
    else if (key == "fields") fields = SplitListPipeFirst(value);
    else if (key == "destpage") destPage = ReadInteger(value).value_or(0);
    else if (key == "destname") destName = value;
    else if (key == "destleft") destLeft = ReadInteger(value).value_or(0);
    else if (key == "desttop") destTop = ReadInteger(value).value_or(0);
  }
  std::lock_guard<std::recursive_mutex> guard(Writer->Lock);
  TPDFWriter& w = *Writer;
  auto action = MakePDFObject<TPDFDictionary>();
  auto fileSpec = [&](bool unicode) {
    auto* spec = new TPDFDictionary();
    spec->SetName("Type", "Filespec");
    spec->SetValue("F", Str(file));
    if (unicode) spec->SetValue("UF", Str(file));
    return Store(w, spec)->ObjNum;
  };
  if (kind == 0 && !link.empty()) {
    action->SetValue("URI", new TPDFString(link));
    action->SetName("S", "URI");
  } else if (kind == 1 && !file.empty()) {
    action->SetValue("F", Ref(fileSpec(false)));
    action->SetName("S", "Launch");
  } else if (kind == 4 && !file.empty()) {
    action->SetValue("F", Ref(fileSpec(true)));
    action->SetName("S", "GoToR");
    if (!destName.empty()) {
      action->SetValue("D", new TPDFName(destName));
    } else if (destPage > 0) {
      const double z = ReadNumber(zoom).value_or(100);
      action->SetValue("D", NumberArray({double(destPage - 1)}, false));
      auto* d = action->GetArray("D");
      d->Add(new TPDFName("XYZ"));
      d->Add(new TPDFNumber(destLeft));
      d->Add(new TPDFNumber(destTop));
      d->Add(TPDFNumber::CreateReal(z / 100));
    }
  } else if (kind == 2) {
    const int n = ReadInteger(page).value_or(1);
    TPDFDictionary* target = n >= 1 && n <= w.GetPageCount() ? w.GetPage(n) : nullptr;
    if (!target || target->ObjNum <= 0) return 0;
    TPDFRect box;
    w.GetMediaBox(n, box);
    auto* d = new TPDFArray();
    d->Add(Ref(target->ObjNum));
    auto real = [](double v) { return TPDFNumber::CreateReal(v); };
    if (zoom.empty() || zoom == "fitpage" || zoom == "fitwindow") {
      d->Add(new TPDFName("Fit"));
    } else if (zoom == "actualsize") {
      d->Add(new TPDFName("XYZ"));
      d->Add(new TPDFNumber(0));
      d->Add(real(box.Top));
      d->Add(new TPDFNumber(1));
    } else if (zoom == "fitwidth") {
      d->Add(new TPDFName("FitH"));
      d->Add(real(box.Top + 5));
    } else if (zoom == "fitheight") {
      d->Add(new TPDFName("FitV"));
      d->Add(real(box.Right + 5));
    } else if (zoom == "fitvisible") {
      d->Add(new TPDFName("FitBH"));
      d->Add(real(box.Top));
    } else {
      d->Add(new TPDFName("XYZ"));
      d->Add(new TPDFNumber(-32768));
      d->Add(real(-32768));
      d->Add(real(ReadNumber(zoom).value_or(100) / 100));
    }
    action->SetValue("D", d);
    action->SetName("S", "GoTo");
  } else if (kind == 3 && !link.empty()) {
    if (!fields.empty()) {
      auto* list = new TPDFArray();
      for (const std::string& f : fields) list->Add(Str(f));
      action->SetValue("Fields", list);
    }
    auto* f = new TPDFDictionary();
    f->SetValue("F", new TPDFString(link));
    f->SetName("FS", "URI");
    action->SetValue("F", f);
    action->SetName("S", "SubmitForm");
  } else {
    return 0;
  }
  const int32_t number = Store(w, action.Release())->ObjNum;
  if (previous > 0)
    if (TPDFObject* prev = w.GetObjectByNumber(previous); prev && prev->IsDictionary())
      static_cast<TPDFDictionary*>(prev)->SetValue("Next", Ref(number));
  return number;
}

int32_t TPDFCreator::AddAnnotation(uint8_t kind, int pageIndex, std::string_view options) {
  static const char* const kSubtypes[] = {"Text",      "Link",      "Sound",     "FreeText", "Stamp",
                                          "Square",    "Circle",    "StrikeOut", "Highlight", "Underline",
                                          "Ink",       "FileAttachment", "Popup"};
  TPDFWriter& w = *Writer;
  const int count = w.GetPageCount();
  TPDFDictionary* page = pageIndex <= count ? w.GetPage(pageIndex) : nullptr;
  if (!page || kind > 12) throw EPDFInvalidValue("Invalid Page Number :" + std::to_string(pageIndex));

  std::vector<double> rect{0, 0, 0, 0}, quad(8, 0);
  std::optional<std::vector<double>> border, fill, color;
  std::vector<double> textColor{0, 0, 0};
  std::string contents, title, subject, textValue, highlight, style = "solid", attachment, movie, icon;
  std::string fontName = "Helv", fontSize = "9", fontOptions;
  int encoding = 9;
  bool open = false, embedded = true;
  int32_t flags = 0, actionRef = 0, firstAction = 0, lastAction = 0;
  int borderWidth = 1;
  for (const auto& [key, value] : ReadOptionText(options)) {
    static const char* const kFlagWords[] = {"invisible", "hidden", "print",    "nozoom",      "norotate",
                                             "noview",    "readonly", "locked", "tooglenoview"};
    bool flagWord = false;
    for (int bit = 0; bit < 9; ++bit)
      if (key == kFlagWords[bit]) {
        flagWord = true;
        if (auto b = ReadTrueFalse(value)) *b ? SetBit(flags, bit) : ClearBit(flags, bit);
      }
    if (flagWord) continue;
    auto chain = [&](uint8_t k, const std::string& opts) {
      if (int32_t a = CreateAction(k, lastAction, opts)) {
        if (!firstAction) firstAction = a;
        lastAction = a;
      }
    };
    if (key == "rect") {
      if (auto v = Numbers(value, 4)) rect = *v;
    } else if (key == "quadpoints") {
      if (auto v = Numbers(value, 8)) quad = *v;
    } else if (key == "contents" || key == "content") {
      contents = value;
    } else if (key == "title" || key == "caption") {
      title = value;
    } else if (key == "subj" || key == "subject") {
      subject = value;
    } else if (key == "open") {
      open = ReadTrueFalse(value).value_or(open);
    } else if (key == "embedded" || key == "embedding") {
      embedded = ReadTrueFalse(value).value_or(embedded);
    } else if (key == "border") {
      if (auto v = Numbers(value, 3)) border = v;
    } else if (key == "fillcolor") {
      if (auto v = Numbers(value, 3)) fill = v;
    } else if (key == "color") {
      if (auto v = Numbers(value, 3)) color = v;
    } else if (key == "textcolor") {
      if (auto v = Numbers(value, 3)) textColor = *v;
    } else if (key == "annotationlags") {
      flags = ReadInteger(value).value_or(0);
    } else if (key == "action") {
      actionRef = ReadInteger(value).value_or(0);
    } else if (key == "borderwidth") {
      borderWidth = ReadInteger(value).value_or(1);
    } else if (key == "link") {
      chain(0, "link=" + Quoted(value));
    } else if (key == "destpage") {
      chain(2, "page=" + value);
    } else if (key == "openfile") {
      chain(1, "file=" + Quoted(value));
    } else if (key == "text") {
      textValue = value;
    } else if (key == "highlight") {
      highlight = value;
    } else if (key == "borderstyle") {
      style = value;
    } else if (key == "fileattachment") {
      attachment = value;
    } else if (key == "filename") {
      movie = value;
    } else if (key == "iconname") {
      icon = value;
    } else if (key == "fontname") {
      fontName = value;
    } else if (key == "fontsize") {
      fontSize = value;
    } else if (key == "fontencoding") {
      encoding = EncodingCode(value);
    } else if (key == "fontembedding") {
      fontOptions += "embedding=" + value + " ";
    } else if (key == "fontsubseting") {
      fontOptions += "subsetting=" + value + " ";
    }
  }

  std::lock_guard<std::recursive_mutex> guard(w.Lock);
  auto* annot = new TPDFDictionary();
  annot->SetName("Type", "Annot");
  annot->SetName("Subtype", kSubtypes[kind]);
  annot->SetValue("Rect", NumberArray({rect[0], rect[3], rect[2], rect[1]}, true));
  Store(w, annot);
  const int32_t number = annot->ObjNum;
  if (actionRef > 0) annot->SetValue("A", Ref(actionRef));
  if (firstAction > 0) annot->SetValue("A", Ref(firstAction));
  if (flags > 0) annot->SetInteger("F", flags);

  TPDFObject* annots = w.ResolveObject(page->GetValue("Annots"), 0);
  if (annots && annots->IsArray()) {
    static_cast<TPDFArray*>(annots)->Add(Ref(number));
  } else {
    auto* list = new TPDFArray();
    list->Add(Ref(number));
    page->SetValue("Annots", list);
  }

  if (!text::SameText(fontName, "Helv")) {
    try {
      const int index = AddFont(fontName, encoding, fontOptions);
      if (TPDFFont* font = GetFont(w, index)) fontName = font->FontName;
    } catch (const std::exception& e) {
      platform::log::Line(std::string("AddAnnotation -- font not added: ") + e.what());
    }
  }

  const std::string now = DateTimeToPDFDate(NowDateTime());
  auto borderStyle = [&]() {
    // A dictionary of a name and a number: no option word reaches the file raw.
    auto* bs = new TPDFDictionary();
    const std::string s = text::LowerCase(style);
    const std::string name = s == "solid" ? "S" : s == "dashed" ? "D" : s == "beveled" ? "B" : s == "inset" ? "I"
                             : s == "underline" ? "U" : text::UpperCase(style);
    bs->SetValue("S", new TPDFName(name));
    if (name == "D") bs->SetValue("D", NumberArray({3}, true));
    bs->SetInteger("W", borderWidth);
    bs->SetName("Type", "Border");
    return bs;
  };
  auto setColor = [&](const char* key, const std::optional<std::vector<double>>& c) {
    if (c) annot->SetValue(key, NumberArray(*c, true));
  };
  auto pageRef = [&]() { return Ref(page->ObjNum); };
  auto embedStream = [&](const std::string& path, bool compress) {
    return std::max(0, StoreEmbeddedFileStream(w, path, compress));
  };
  auto isFile = [](const std::string& p) {
    std::error_code ec;
    return !p.empty() && std::filesystem::is_regular_file(p, ec);
  };
  const std::string baseName = std::filesystem::path(attachment).filename().string();

  switch (kind) {
    case 0:
    case 4:
      annot->SetValue("Contents", Str(contents));
      annot->SetValue("T", Str(title));
      annot->SetValue("Subj", Str(subject));
      annot->SetValue("Open", new TPDFBoolean(open));
      setColor("C", color);
      annot->SetValue("Name", new TPDFName(icon.empty() ? (kind == 0 ? "Comment" : "Approved") : icon));
      break;
    case 1:
      annot->SetValue("BS", borderStyle());
      if (border) annot->SetValue("Border", NumberArray(*border, false));
      setColor("C", color);
      if (!highlight.empty()) {
        const std::string h = text::LowerCase(highlight);
        annot->SetName("H", h == "none" ? "N" : h == "invert" ? "I" : h == "outline" ? "O" : h == "inset" ? "P"
                                                                                      : text::UpperCase(highlight));
      }
      break;
    case 3: {
      annot->SetValue("Contents", Str(contents));
      setColor("C", color);
      annot->SetValue("M", new TPDFString(now));
      annot->SetValue("Text", Str(textValue));
      annot->SetValue("Subj", Str(subject));
      std::string da;
      for (double c : textColor) da += FormatReal("%8.3f", c) + " ";
      annot->SetValue("DA", new TPDFString(da + "rg /" + EscapePDFName(fontName) + " " + fontSize + " Tf"));
      break;
    }
    case 5:
    case 6:
      annot->SetValue("CreationDate", new TPDFString(now));
      annot->SetValue("P", pageRef());
      setColor("C", color);
      setColor("IC", fill);
      {
        auto* bs = new TPDFDictionary();
        bs->SetInteger("W", borderWidth);
        annot->SetValue("BS", bs);
      }
      break;
    case 7:
    case 8:
    case 9:
      annot->SetInteger("F", 4);
      annot->SetValue("CreationDate", new TPDFString(now));
      annot->SetValue("P", pageRef());
      setColor("C", color);
      annot->SetValue("T", Str(textValue));
      annot->SetValue("Subj", Str(subject));
      annot->SetValue("QuadPoints", NumberArray(quad, true));
      break;
    case 11:
      if (isFile(attachment)) {
        const int32_t data = embedStream(attachment, true);
        if (!data) break;
        auto* spec = new TPDFDictionary();
        spec->SetName("Type", "Filespec");
        spec->SetValue("F", Str(baseName));
        auto* ef = new TPDFDictionary();
        ef->SetValue("F", Ref(data));
        spec->SetValue("EF", ef);
        const int32_t specNumber = Store(w, spec)->ObjNum;
        setColor("C", color);
        annot->SetValue("Name", new TPDFName(icon.empty() ? "Paperclip" : icon));
        annot->SetValue("T", Str(title.empty() ? baseName : title));
        annot->SetValue("Contents", Str(contents.empty() ? baseName + " " : contents));
        annot->SetValue("FS", Ref(specNumber));
      }
      break;
    case 2:
      if (!movie.empty()) {
        auto* spec = new TPDFDictionary();
        spec->SetName("Type", "Filespec");
        spec->SetValue("F", Str(movie));
        const int32_t specNumber = Store(w, spec)->ObjNum;
        annot->SetName("Subtype", "Movie");
        annot->SetValue("BS", borderStyle());
        if (border) annot->SetValue("Border", NumberArray(*border, false));
        annot->SetValue("P", pageRef());
        annot->SetValue("T", Str("Annotation from" + attachment));
        auto* m = new TPDFDictionary();
        m->SetValue("F", Ref(specNumber));
        m->SetValue("Aspect", NumberArray({0, 0}, false));
        annot->SetValue("Movie", m);
      }
      if (isFile(attachment)) {
        auto* spec = new TPDFDictionary();
        spec->SetName("Type", "Filespec");
        if (embedded) {
          const int32_t data = embedStream(attachment, false);
          if (!data) {
            ReleasePDFObject(spec);
            break;
          }
          spec->SetValue("F", Str(baseName));
          auto* ef = new TPDFDictionary();
          ef->SetValue("F", Ref(data));
          spec->SetValue("EF", ef);
        } else {
          spec->SetValue("F", Str(attachment));
        }
        const int32_t specNumber = Store(w, spec)->ObjNum;
        auto* clip = new TPDFDictionary();
        clip->SetValue("D", Ref(specNumber));
        clip->SetValue("CT", new TPDFString("audio/mpeg"));
        clip->SetValue("N", Str("Media clip from " + baseName));
        clip->SetName("S", "MCD");
        auto* perm = new TPDFDictionary();
        perm->SetValue("TF", new TPDFString("TEMPACCESS"));
        clip->SetValue("P", perm);
        const int32_t clipNumber = Store(w, clip)->ObjNum;
        auto* rendition = new TPDFDictionary();
        rendition->SetValue("C", Ref(clipNumber));
        rendition->SetValue("N", Str("Rendition from " + baseName));
        rendition->SetName("S", "MR");
        auto* sp = new TPDFDictionary();
        auto* be = new TPDFDictionary();
        be->SetInteger("W", 2);
        sp->SetValue("BE", be);
        rendition->SetValue("SP", sp);
        const int32_t renditionNumber = Store(w, rendition)->ObjNum;
        auto* act = new TPDFDictionary();
        act->SetValue("R", Ref(renditionNumber));
        act->SetInteger("OP", 0);
        act->SetName("S", "Rendition");
        act->SetValue("AN", Ref(number));
        const int32_t actionNumber = Store(w, act)->ObjNum;
        const double width = std::fabs(rect[2] - rect[0]), height = std::fabs(rect[1] - rect[3]);
        auto* ap = new TPDFStream();
        ap->Dictionary->SetName("Type", "XObject");
        ap->Dictionary->SetName("Subtype", "Form");
        ap->Dictionary->SetValue("Resources", new TPDFDictionary());
        ap->Dictionary->SetValue("BBox", NumberArray({0, 0, width, height}, true));
        ap->SetStreamContent("0 G " + std::to_string(borderWidth) + " w 0.5 0.5 " + FormatReal("%8.3f", width - 1) +
                             " " + FormatReal("%8.3f", height - 1) + " re s");
        const int32_t apNumber = Store(w, ap)->ObjNum;
        annot->SetName("Subtype", "Screen");
        annot->SetValue("BS", borderStyle());
        if (border) annot->SetValue("Border", NumberArray(*border, false));
        auto* apd = new TPDFDictionary();
        apd->SetValue("N", Ref(apNumber));
        annot->SetValue("AP", apd);
        annot->SetValue("MK", new TPDFDictionary());
        annot->SetInteger("F", 4);
        annot->SetValue("T", Str("Annotation from " + baseName));
        annot->SetValue("P", pageRef());
        annot->SetValue("A", Ref(actionNumber));
      }
      break;
    default: break;
  }
  return number;
}

}  // namespace pdfcompose
