// Actions and annotations of the page creator, built from option texts.
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>

#include "pdf/compose/CreatorOptions_unit.h"
#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/core/PDFFont_unit.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"

namespace pdfcompose {

using namespace pdfcore;
namespace text = platform::text;

namespace {


// For text that a reader shows or that names a file. Strings that must stay as they are, such as
// URIs and dates, are built as a plain TPDFString instead.
TPDFOwned<TPDFString> Str(std::string_view s) { return MakePDFObject<TPDFString>(EncodePDFTextString(s)); }

// Exactly Count numbers from a list value, or nothing.
std::optional<std::vector<double>> Numbers(const std::string& value, size_t count) {
  // Parts beyond count are ignored and an unreadable one counts as 0, but a list that is too short
  // gives nothing, so the caller keeps its default: for count 3, "1|2" fails and "1|2|3|4" gives
  // 1, 2, 3.
  const auto parts = SplitListPipeFirst(value);
  if (parts.size() < count) return std::nullopt;
  std::vector<double> out;
  for (size_t i = 0; i < count; ++i) out.push_back(ReadNumber(parts[i]).value_or(0));
  return out;
}

// With real false the numbers are cut to integers, 0.7 to 0; the clamp keeps the cast within
// int32_t.
TPDFOwned<TPDFArray> NumberArray(const std::vector<double>& v, bool real) {
  auto a = MakePDFObject<TPDFArray>();
  for (double d : v) {
    if (real)
      a->Add(TPDFNumber::CreateReal(d));
    else
      a->Add(MakePDFObject<TPDFNumber>(int32_t(std::clamp(d, -2e9, 2e9))));
  }
  return a;
}

// The code is the word's position, so the order of the table must stay. An unknown word gives 9,
// the place of WINANSI, which is also the default in TAnnotationFields.
int EncodingCode(const std::string& word) {
  static const char* const kWords[] = {"SYMBOL", "UNICODE", "SHIFT-JIS", "BIG5",       "PRC",       "WANSUNG",
                                       "JOHAB",  "IDENTITY-H", "IDENTITY-V", "WINANSI", "SPECIFIC"};
  const std::string upper = text::UpperCase(word);
  for (int i = 0; i < 11; ++i)
    if (upper == kWords[i]) return i;
  return 9;
}

// Regroups a value that has been through ReadOptionText once, so that its blanks survive the
// second reading in CreateAction.
std::string Quoted(const std::string& v) { return "\"" + v + "\""; }

}  // namespace

// Builds one action and returns its object number, or 0 when a needed word is missing or the page
// does not exist. Kind 0 opens a URI, 1 launches a file, 2 goes to a page of this document, 3
// submits a form and 4 goes to another file.
int32_t TPDFCreator::CreateAction(uint8_t kind, int32_t previous, std::string_view options) {
  std::string link, file, page, zoom, destName;
  std::vector<std::string> fields;
  int destPage = 0, destLeft = 0, destTop = 0;
  // Words are taken in order, so a repeated one overwrites the earlier value. A number that cannot
  // be read becomes 0, which for destpage means no page.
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
  // Stores the file spec as an object of its own and returns its number. It is called only inside
  // the branches that use it, so a refused action leaves no stray spec in the writer.
  auto fileSpec = [&](bool unicode) {
    auto spec = MakePDFObject<TPDFDictionary>();
    spec->SetName("Type", "Filespec");
    spec->SetValue("F", Str(file));
    if (unicode) spec->SetValue("UF", Str(file));
    return StoreNewObject(w, std::move(spec))->ObjNum;
  };
  if (kind == 0 && !link.empty()) {
    action->SetValue("URI", MakePDFObject<TPDFString>(link));
    action->SetName("S", "URI");
  } else if (kind == 1 && !file.empty()) {
    action->SetValue("F", PDFRef(fileSpec(false)));
    action->SetName("S", "Launch");
  } else if (kind == 4 && !file.empty()) {
    action->SetValue("F", PDFRef(fileSpec(true)));
    action->SetName("S", "GoToR");
    // A named destination wins over a page number; with neither, D is left out.
    if (!destName.empty()) {
      action->SetValue("D", MakePDFObject<TPDFName>(destName));
    } else if (destPage > 0) {
      const double z = ReadNumber(zoom).value_or(100);
      // A page in another file is given by its index from 0, not by a reference: destpage 3 with
      // zoom 150 gives [2 /XYZ left top 1.5]. The array is stored first and then extended through
      // the pointer GetArray returns.
      action->SetValue("D", NumberArray({double(destPage - 1)}, false));
      auto* d = action->GetArray("D");
      d->Add(MakePDFObject<TPDFName>("XYZ"));
      d->Add(MakePDFObject<TPDFNumber>(destLeft));
      d->Add(MakePDFObject<TPDFNumber>(destTop));
      d->Add(TPDFNumber::CreateReal(z / 100));
    }
  } else if (kind == 2) {
    // A page word that is missing or unreadable means page 1; a number out of range ends here with
    // nothing stored.
    const int n = ReadInteger(page).value_or(1);
    TPDFDictionary* target = n >= 1 && n <= w.GetPageCount() ? w.GetPage(n) : nullptr;
    if (!target || target->ObjNum <= 0) return 0;
    TPDFRect box;
    w.GetMediaBox(n, box);
    auto d = MakePDFObject<TPDFArray>();
    d->Add(PDFRef(target->ObjNum));
    auto real = [](double v) { return TPDFNumber::CreateReal(v); };
    if (zoom.empty() || zoom == "fitpage" || zoom == "fitwindow") {
      d->Add(MakePDFObject<TPDFName>("Fit"));
    } else if (zoom == "actualsize") {
      d->Add(MakePDFObject<TPDFName>("XYZ"));
      d->Add(MakePDFObject<TPDFNumber>(0));
      d->Add(real(box.Top));
      d->Add(MakePDFObject<TPDFNumber>(1));
    } else if (zoom == "fitwidth") {
      d->Add(MakePDFObject<TPDFName>("FitH"));
      d->Add(real(box.Top + 5));
    } else if (zoom == "fitheight") {
      d->Add(MakePDFObject<TPDFName>("FitV"));
      d->Add(real(box.Right + 5));
    } else if (zoom == "fitvisible") {
      d->Add(MakePDFObject<TPDFName>("FitBH"));
      d->Add(real(box.Top));
    } else {
      d->Add(MakePDFObject<TPDFName>("XYZ"));
      d->Add(MakePDFObject<TPDFNumber>(-32768));
      d->Add(real(-32768));
      // Other zoom texts are read as a percentage: 75 gives 0.75, and one that is not a number
      // gives 1.
      d->Add(real(ReadNumber(zoom).value_or(100) / 100));
    }
    action->SetValue("D", std::move(d));
    action->SetName("S", "GoTo");
  } else if (kind == 3 && !link.empty()) {
    if (!fields.empty()) {
      auto list = MakePDFObject<TPDFArray>();
      for (const std::string& f : fields) list->Add(Str(f));
      action->SetValue("Fields", std::move(list));
    }
    auto f = MakePDFObject<TPDFDictionary>();
    f->SetValue("F", MakePDFObject<TPDFString>(link));
    f->SetName("FS", "URI");
    action->SetValue("F", std::move(f));
    action->SetName("S", "SubmitForm");
  } else {
    return 0;
  }
  const int32_t number = StoreNewObject(w, std::move(action))->ObjNum;
  // The link can only be set now that the new number is known. A previous number that finds no
  // dictionary is ignored, and the new action is still returned.
  if (previous > 0)
    if (TPDFObject* prev = w.GetObjectByNumber(previous); prev && prev->IsDictionary())
      static_cast<TPDFDictionary*>(prev)->SetValue("Next", PDFRef(number));
  return number;
}

namespace {

// The option words of an annotation, with their defaults.
struct TAnnotationFields {
  // Rect holds left, top, right, bottom in the order of the option; AddAnnotation reorders it for
  // the file.
  std::vector<double> Rect{0, 0, 0, 0}, Quad = std::vector<double>(8, 0);
  std::optional<std::vector<double>> Border, Fill, Color;
  std::vector<double> TextColor{0, 0, 0};
  std::string Contents, Title, Subject, TextValue, Highlight, Style = "solid", Attachment, Movie, Icon;
  std::string FontName = "Helv", FontSize = "9", FontOptions;
  int Encoding = 9;
  bool Open = false, Embedded = true;
  int32_t Flags = 0, ActionRef = 0;
  int BorderWidth = 1;
};

// Reads the option text; Chain builds an action of a kind from its own
// option text and links it after the ones built before.
TAnnotationFields ReadAnnotationFields(std::string_view options,
                                       const std::function<void(uint8_t kind, const std::string& options)>& chain) {
  // The position is the bit in the annotation's F entry, so the order must stay: print is bit 2,
  // value 4.
  static const char* const kFlagWords[] = {"invisible", "hidden", "print",    "nozoom",      "norotate",
                                           "noview",    "readonly", "locked", "tooglenoview"};
  TAnnotationFields o;
  for (const auto& [key, value] : ReadOptionText(options)) {
    bool flagWord = false;
    for (int bit = 0; bit < 9; ++bit)
      if (key == kFlagWords[bit]) {
        flagWord = true;
        // A value other than true or false leaves the bit alone, yet the word still counts as
        // handled.
        if (auto b = ReadTrueFalse(value)) *b ? SetBit(o.Flags, bit) : ClearBit(o.Flags, bit);
      }
    if (flagWord) continue;
    if (key == "rect") {
      if (auto v = Numbers(value, 4)) o.Rect = *v;
    } else if (key == "quadpoints") {
      if (auto v = Numbers(value, 8)) o.Quad = *v;
    } else if (key == "contents" || key == "content") {
      o.Contents = value;
    } else if (key == "title" || key == "caption") {
      o.Title = value;
    } else if (key == "subj" || key == "subject") {
      o.Subject = value;
    } else if (key == "open") {
      o.Open = ReadTrueFalse(value).value_or(o.Open);
    } else if (key == "embedded" || key == "embedding") {
      o.Embedded = ReadTrueFalse(value).value_or(o.Embedded);
    } else if (key == "border") {
      if (auto v = Numbers(value, 3)) o.Border = v;
    } else if (key == "fillcolor") {
      if (auto v = Numbers(value, 3)) o.Fill = v;
    } else if (key == "color") {
      if (auto v = Numbers(value, 3)) o.Color = v;
    } else if (key == "textcolor") {
      if (auto v = Numbers(value, 3)) o.TextColor = *v;
    } else if (key == "annotationlags") {
      // Replaces the whole set, so flag words before it are lost while later ones still change
      // single bits.
      o.Flags = ReadInteger(value).value_or(0);
    } else if (key == "action") {
      o.ActionRef = ReadInteger(value).value_or(0);
    } else if (key == "borderwidth") {
      o.BorderWidth = ReadInteger(value).value_or(1);
    } else if (key == "link") {
      // This word, destpage and openfile build an action at once, in the order of the text,
      // instead of setting a field. CreateAction parses the text anew, so a link with blanks has
      // to be quoted again.
      chain(0, "link=" + Quoted(value));
    } else if (key == "destpage") {
      chain(2, "page=" + value);
    } else if (key == "openfile") {
      chain(1, "file=" + Quoted(value));
    } else if (key == "text") {
      o.TextValue = value;
    } else if (key == "highlight") {
      o.Highlight = value;
    } else if (key == "borderstyle") {
      o.Style = value;
    } else if (key == "fileattachment") {
      o.Attachment = value;
    } else if (key == "filename") {
      o.Movie = value;
    } else if (key == "iconname") {
      o.Icon = value;
    } else if (key == "fontname") {
      o.FontName = value;
    } else if (key == "fontsize") {
      o.FontSize = value;
    } else if (key == "fontencoding") {
      o.Encoding = EncodingCode(value);
    } else if (key == "fontembedding") {
      // Collected as option text for AddFont; the blank at the end separates the next word.
      o.FontOptions += "embedding=" + value + " ";
    } else if (key == "fontsubseting") {
      o.FontOptions += "subsetting=" + value + " ";
    }
  }
  return o;
}

// One annotation being built: its stored dictionary and what the kinds'
// writers read.
struct TAnnotationBuild {
  TPDFWriter& W;
  TPDFDictionary& Annot;
  const TPDFDictionary& Page;
  const TAnnotationFields& O;
  uint8_t Kind;
  int32_t Number;
  std::string FontName;  // as the font resource names it
  std::string Now = DateTimeToPDFDate(NowDateTime());
  // Reads O, so it has to stay below it in the record. Directories are dropped: "in/clip.mp3"
  // gives "clip.mp3", which keeps the local path out of the entries that use it.
  std::string BaseName = std::filesystem::path(O.Attachment).filename().string();

  void SetColor(const char* key, const std::optional<std::vector<double>>& c) {
    if (c) Annot.SetValue(key, NumberArray(*c, true));
  }
  PPDFObject PageRef() const { return PDFRef(Page.ObjNum); }
  // A dictionary of a name and a number: no option word reaches the file raw.
  TPDFOwned<TPDFDictionary> BorderStyle() const {
    auto bs = MakePDFObject<TPDFDictionary>();
    const std::string s = text::LowerCase(O.Style);
    // An unknown word goes out upper-cased as the name. The dash array is chosen by the resulting
    // name, so "dashed" and "d" both get it.
    const std::string name = s == "solid" ? "S" : s == "dashed" ? "D" : s == "beveled" ? "B" : s == "inset" ? "I"
                             : s == "underline" ? "U" : text::UpperCase(O.Style);
    bs->SetValue("S", MakePDFObject<TPDFName>(name));
    if (name == "D") bs->SetValue("D", NumberArray({3}, true));
    bs->SetInteger("W", O.BorderWidth);
    bs->SetName("Type", "Border");
    return bs;
  }
  void SetBorder() {
    Annot.SetValue("BS", BorderStyle());
    // Border is written only when the option gave it, with its numbers cut to integers; BS is
    // written either way.
    if (O.Border) Annot.SetValue("Border", NumberArray(*O.Border, false));
  }
  int32_t EmbedStream(const std::string& path, bool compress) const {
    return std::max(0, StoreEmbeddedFileStream(W, path, compress));
  }
  bool AttachmentIsFile() const {
    return !O.Attachment.empty() && platform::fs::FileExists(O.Attachment);
  }
};

// "Text" (kind 0) and "Stamp" (kind 4).
void WriteNote(TAnnotationBuild& b) {
  b.Annot.SetValue("Contents", Str(b.O.Contents));
  b.Annot.SetValue("T", Str(b.O.Title));
  b.Annot.SetValue("Subj", Str(b.O.Subject));
  b.Annot.SetValue("Open", MakePDFObject<TPDFBoolean>(b.O.Open));
  b.SetColor("C", b.O.Color);
  b.Annot.SetValue("Name", MakePDFObject<TPDFName>(b.O.Icon.empty() ? (b.Kind == 0 ? "Comment" : "Approved") : b.O.Icon));
}

void WriteLink(TAnnotationBuild& b) {
  b.SetBorder();
  b.SetColor("C", b.O.Color);
  if (!b.O.Highlight.empty()) {
    const std::string h = text::LowerCase(b.O.Highlight);
    b.Annot.SetName("H", h == "none" ? "N" : h == "invert" ? "I" : h == "outline" ? "O" : h == "inset" ? "P"
                                                                                  : text::UpperCase(b.O.Highlight));
  }
}

void WriteFreeText(TAnnotationBuild& b) {
  b.Annot.SetValue("Contents", Str(b.O.Contents));
  b.SetColor("C", b.O.Color);
  b.Annot.SetValue("M", MakePDFObject<TPDFString>(b.Now));
  b.Annot.SetValue("Text", Str(b.O.TextValue));
  b.Annot.SetValue("Subj", Str(b.O.Subject));
  std::string da;
  for (double c : b.O.TextColor) da += FormatReal("%8.3f", c) + " ";
  // The DA string is content stream text, a fill colour followed by a font choice, so the font
  // name has to be escaped as a name and must be the one AddAnnotation got from the font.
  b.Annot.SetValue("DA", MakePDFObject<TPDFString>(da + "rg /" + EscapePDFName(b.FontName) + " " + b.O.FontSize + " Tf"));
}

// "Square" and "Circle".
void WriteShape(TAnnotationBuild& b) {
  b.Annot.SetValue("CreationDate", MakePDFObject<TPDFString>(b.Now));
  b.Annot.SetValue("P", b.PageRef());
  b.SetColor("C", b.O.Color);
  b.SetColor("IC", b.O.Fill);
  auto bs = MakePDFObject<TPDFDictionary>();
  bs->SetInteger("W", b.O.BorderWidth);
  b.Annot.SetValue("BS", std::move(bs));
}

// "StrikeOut", "Highlight" and "Underline".
void WriteTextMarkup(TAnnotationBuild& b) {
  // 4 is the print flag; this runs after AddAnnotation has written the flags from the options.
  b.Annot.SetInteger("F", 4);
  b.Annot.SetValue("CreationDate", MakePDFObject<TPDFString>(b.Now));
  b.Annot.SetValue("P", b.PageRef());
  b.SetColor("C", b.O.Color);
  // T takes the "text" word here, not "title" as in WriteNote.
  b.Annot.SetValue("T", Str(b.O.TextValue));
  b.Annot.SetValue("Subj", Str(b.O.Subject));
  b.Annot.SetValue("QuadPoints", NumberArray(b.O.Quad, true));
}

void WriteFileAttachment(TAnnotationBuild& b) {
  // The annotation is already stored and listed on the page, so returning here or after a failed
  // embedding leaves it with the common entries only.
  if (!b.AttachmentIsFile()) return;
  const int32_t data = b.EmbedStream(b.O.Attachment, true);
  if (!data) return;
  auto spec = MakePDFObject<TPDFDictionary>();
  spec->SetName("Type", "Filespec");
  spec->SetValue("F", Str(b.BaseName));
  auto ef = MakePDFObject<TPDFDictionary>();
  ef->SetValue("F", PDFRef(data));
  spec->SetValue("EF", std::move(ef));
  const int32_t specNumber = StoreNewObject(b.W, std::move(spec))->ObjNum;
  b.SetColor("C", b.O.Color);
  b.Annot.SetValue("Name", MakePDFObject<TPDFName>(b.O.Icon.empty() ? "Paperclip" : b.O.Icon));
  b.Annot.SetValue("T", Str(b.O.Title.empty() ? b.BaseName : b.O.Title));
  b.Annot.SetValue("Contents", Str(b.O.Contents.empty() ? b.BaseName + " " : b.O.Contents));
  b.Annot.SetValue("FS", PDFRef(specNumber));
}

// A movie named by "filename": the annotation becomes a "Movie".
void WriteMovie(TAnnotationBuild& b) {
  auto spec = MakePDFObject<TPDFDictionary>();
  spec->SetName("Type", "Filespec");
  spec->SetValue("F", Str(b.O.Movie));
  const int32_t specNumber = StoreNewObject(b.W, std::move(spec))->ObjNum;
  b.Annot.SetName("Subtype", "Movie");
  b.SetBorder();
  b.Annot.SetValue("P", b.PageRef());
  b.Annot.SetValue("T", Str("Annotation from" + b.O.Attachment));
  auto m = MakePDFObject<TPDFDictionary>();
  m->SetValue("F", PDFRef(specNumber));
  m->SetValue("Aspect", NumberArray({0, 0}, false));
  b.Annot.SetValue("Movie", std::move(m));
}

// The file spec of a sound clip: embedded, or its path; 0 when embedding
// failed.
int32_t StoreClipFileSpec(TAnnotationBuild& b) {
  auto spec = MakePDFObject<TPDFDictionary>();
  spec->SetName("Type", "Filespec");
  if (b.O.Embedded) {
    // The spec is stored only at the end, so a failed embedding leaves no unused one behind.
    const int32_t data = b.EmbedStream(b.O.Attachment, false);
    if (!data) return 0;
    spec->SetValue("F", Str(b.BaseName));
    auto ef = MakePDFObject<TPDFDictionary>();
    ef->SetValue("F", PDFRef(data));
    spec->SetValue("EF", std::move(ef));
  } else {
    spec->SetValue("F", Str(b.O.Attachment));
  }
  return StoreNewObject(b.W, std::move(spec))->ObjNum;
}

// A sound file named by "fileattachment": the annotation becomes a
// "Screen" whose action plays a rendition of the clip.
void WriteScreen(TAnnotationBuild& b) {
  // Builds a chain from the inside out, because each object refers to the one before it by number:
  // file spec, media clip, rendition, action and at last the annotation. If the file spec fails,
  // the annotation stays as it was.
  const int32_t specNumber = StoreClipFileSpec(b);
  if (!specNumber) return;
  auto clip = MakePDFObject<TPDFDictionary>();
  clip->SetValue("D", PDFRef(specNumber));
  clip->SetValue("CT", MakePDFObject<TPDFString>("audio/mpeg"));
  clip->SetValue("N", Str("Media clip from " + b.BaseName));
  clip->SetName("S", "MCD");
  auto perm = MakePDFObject<TPDFDictionary>();
  perm->SetValue("TF", MakePDFObject<TPDFString>("TEMPACCESS"));
  clip->SetValue("P", std::move(perm));
  const int32_t clipNumber = StoreNewObject(b.W, std::move(clip))->ObjNum;
  auto rendition = MakePDFObject<TPDFDictionary>();
  rendition->SetValue("C", PDFRef(clipNumber));
  rendition->SetValue("N", Str("Rendition from " + b.BaseName));
  rendition->SetName("S", "MR");
  auto sp = MakePDFObject<TPDFDictionary>();
  auto be = MakePDFObject<TPDFDictionary>();
  be->SetInteger("W", 2);
  sp->SetValue("BE", std::move(be));
  rendition->SetValue("SP", std::move(sp));
  const int32_t renditionNumber = StoreNewObject(b.W, std::move(rendition))->ObjNum;
  auto act = MakePDFObject<TPDFDictionary>();
  act->SetValue("R", PDFRef(renditionNumber));
  act->SetInteger("OP", 0);
  act->SetName("S", "Rendition");
  // Points back to the annotation, whose number exists because AddAnnotation stores it before the
  // writers run.
  act->SetValue("AN", PDFRef(b.Number));
  const int32_t actionNumber = StoreNewObject(b.W, std::move(act))->ObjNum;
  const std::vector<double>& rect = b.O.Rect;
  const double width = std::fabs(rect[2] - rect[0]), height = std::fabs(rect[1] - rect[3]);
  auto ap = MakePDFObject<TPDFStream>();
  ap->Dictionary->SetName("Type", "XObject");
  ap->Dictionary->SetName("Subtype", "Form");
  ap->Dictionary->SetValue("Resources", MakePDFObject<TPDFDictionary>());
  ap->Dictionary->SetValue("BBox", NumberArray({0, 0, width, height}, true));
  // The border is drawn half a unit inside the box: a 100 x 50 annotation gets a rectangle of 99 x
  // 49 at 0.5, 0.5.
  ap->SetStreamContent("0 G " + std::to_string(b.O.BorderWidth) + " w 0.5 0.5 " + FormatReal("%8.3f", width - 1) +
                       " " + FormatReal("%8.3f", height - 1) + " re s");
  const int32_t apNumber = StoreNewObject(b.W, std::move(ap))->ObjNum;
  b.Annot.SetName("Subtype", "Screen");
  b.SetBorder();
  auto apd = MakePDFObject<TPDFDictionary>();
  apd->SetValue("N", PDFRef(apNumber));
  b.Annot.SetValue("AP", std::move(apd));
  b.Annot.SetValue("MK", MakePDFObject<TPDFDictionary>());
  b.Annot.SetInteger("F", 4);
  b.Annot.SetValue("T", Str("Annotation from " + b.BaseName));
  b.Annot.SetValue("P", b.PageRef());
  // Set after the actions from the option words, so the one that plays the clip is the last
  // written to A.
  b.Annot.SetValue("A", PDFRef(actionNumber));
}

// "Sound" (kind 2): a movie, a sound clip, or both (the clip wins the subtype).
void WriteMedia(TAnnotationBuild& b) {
  // The movie comes first because WriteScreen then sets Subtype anew; if the clip cannot be
  // embedded, the movie's entries stand. With neither file the annotation remains a plain "Sound".
  if (!b.O.Movie.empty()) WriteMovie(b);
  if (b.AttachmentIsFile()) WriteScreen(b);
}

struct TAnnotationKind {
  const char* Subtype;
  void (*Write)(TAnnotationBuild& build);  // nullptr: the common entries only
};

// The index is the kind passed to AddAnnotation, 0 to 12, so entries must not be moved; WriteNote
// also tests for kind 0.
constexpr TAnnotationKind kAnnotationKinds[] = {
    {"Text", WriteNote},        {"Link", WriteLink},           {"Sound", WriteMedia},
    {"FreeText", WriteFreeText}, {"Stamp", WriteNote},          {"Square", WriteShape},
    {"Circle", WriteShape},     {"StrikeOut", WriteTextMarkup}, {"Highlight", WriteTextMarkup},
    {"Underline", WriteTextMarkup}, {"Ink", nullptr},          {"FileAttachment", WriteFileAttachment},
    {"Popup", nullptr},
};

}  // namespace

// Creates an annotation and returns its object number. The order is fixed by what needs what:
// actions from the options, the stored dictionary with the common entries, the page's list, the
// font, then the kind's own writer, which may replace entries set before. Pages count from 1; a
// page that is not found or an unknown kind throws before anything is stored.
int32_t TPDFCreator::AddAnnotation(uint8_t kind, int pageIndex, std::string_view options) {
  TPDFWriter& w = *Writer;
  const int count = w.GetPageCount();
  TPDFDictionary* page = pageIndex <= count ? w.GetPage(pageIndex) : nullptr;
  if (!page || kind >= std::size(kAnnotationKinds))
    throw EPDFInvalidValue("Invalid Page Number :" + std::to_string(pageIndex));

  // The first action goes into the annotation, the others hang on it through Next: a link followed
  // by openfile gives a URI action whose Next is the launch. An action that could not be built
  // returns 0 and is skipped without breaking the chain.
  int32_t firstAction = 0, lastAction = 0;
  const TAnnotationFields o = ReadAnnotationFields(options, [&](uint8_t actionKind, const std::string& text) {
    if (int32_t a = CreateAction(actionKind, lastAction, text)) {
      if (!firstAction) firstAction = a;
      lastAction = a;
    }
  });

  std::lock_guard<std::recursive_mutex> guard(w.Lock);
  auto newAnnot = MakePDFObject<TPDFDictionary>();
  newAnnot->SetName("Type", "Annot");
  newAnnot->SetName("Subtype", kAnnotationKinds[kind].Subtype);
  // PDF wants the lower left corner first: an option of 10|200|110|150 is written as [10 150 110
  // 200].
  newAnnot->SetValue("Rect", NumberArray({o.Rect[0], o.Rect[3], o.Rect[2], o.Rect[1]}, true));
  // Stored before it is complete, because the page's list and the action in WriteScreen need its
  // number; later entries are added through annot.
  TPDFDictionary* annot = StoreNewObject(w, std::move(newAnnot));
  const int32_t number = annot->ObjNum;
  if (o.ActionRef > 0) annot->SetValue("A", PDFRef(o.ActionRef));
  // Actions built from the options win over the object number in the "action" word.
  if (firstAction > 0) annot->SetValue("A", PDFRef(firstAction));
  if (o.Flags > 0) annot->SetInteger("F", o.Flags);

  // Annots may be a reference to an array, so it is resolved first; the new annotation then joins
  // the existing list instead of replacing it.
  TPDFObject* annots = w.ResolveObject(page->GetValue("Annots"), 0);
  if (annots && annots->IsArray()) {
    static_cast<TPDFArray*>(annots)->Add(PDFRef(number));
  } else {
    auto list = MakePDFObject<TPDFArray>();
    list->Add(PDFRef(number));
    page->SetValue("Annots", std::move(list));
  }

  std::string fontName = o.FontName;
  if (!text::SameText(fontName, "Helv")) {
    try {
      const int index = AddFont(fontName, o.Encoding, o.FontOptions);
      if (TPDFFont* font = GetFont(w, index)) fontName = font->FontName;
    } catch (const std::exception& e) {
      // A font that fails does not stop the annotation; the name asked for is kept.
      platform::log::Line(std::string("AddAnnotation -- font not added: ") + e.what());
    }
  }

  TAnnotationBuild build{w, *annot, *page, o, kind, number, fontName};
  if (kAnnotationKinds[kind].Write) kAnnotationKinds[kind].Write(build);
  return number;
}

}  // namespace pdfcompose
