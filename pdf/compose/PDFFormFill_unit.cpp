// Filling the writer's form fields from a data file, with appearance
// streams that show the values without the viewer regenerating them.
#include <cmath>
#include <mutex>
#include <set>

#include "pdf/compose/CreatorOptions_unit.h"
#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/core/FDFReader_unit.h"
#include "pdf/core/PDFFont_unit.h"
#include "pdf/core/XFAform_unit.h"
#include "platform/escape.h"
#include "platform/log.h"
#include "platform/text.h"

namespace pdfcompose {

using namespace pdfcore;
namespace text = platform::text;

namespace {

// Deepest field tree walked.
constexpr int kMaxFieldDepth = 64;


// Null covers both a missing object and one of another kind, so the result of a lookup can go
// straight in and one null check after it is enough.
TPDFDictionary* AsDict(TPDFObject* o) { return o && o->IsDictionary() ? static_cast<TPDFDictionary*>(o) : nullptr; }

// Strings go through the text decoding and names come back as stored; null and other kinds give an
// empty text, which callers treat like a missing entry.
std::string TextOf(TPDFObject* o) {
  if (!o) return {};
  if (o->IsString()) return DecodePDFTextString(static_cast<TPDFString*>(o)->Value);
  if (o->IsName()) return static_cast<TPDFName*>(o)->Value;
  return {};
}

std::string NameOrNothing(TPDFDictionary* d, const char* key) {
  TPDFName* n = d ? d->GetName(key) : nullptr;
  return n ? n->Value : std::string();
}

// The width of 8 pads short numbers with leading blanks, so 2 becomes "   2.000"; between operands
// of a content stream extra blanks do no harm.
std::string Num(double v) { return FormatReal("%8.3f", v); }

// Fills one form from one data file. Run stores the XFA data, then Walk visits the field tree and
// hands each dictionary to Fill, which writes the values and has Appearance draw them. Fields with
// a calculation script are noted on the way and go through Fill again after the walk. The writer
// and the reader are lent and must outlive the object.
class TFormFill {
public:
  TFormFill(TPDFWriter& writer, TFDFReader& reader) : w_(writer), r_(reader) {}

  // The result speaks of the XFA datasets alone: it stays -1 without a form, without /Fields,
  // without an /XFA array or when storing fails, even if the ordinary fields were filled.
  int Run() {
    TPDFDictionary* form = w_.AcroForm;
    if (!form) return -1;
    TPDFObject* fields = w_.ResolveObject(form->GetValue("Fields"), 0);
    if (!fields) return -1;
    // LayOutText looks up the font named by a default appearance here; null is allowed and leaves
    // the width to the estimate in Measure.
    drFonts_ = w_.GetFormFontResources();
    int result = -1;
    if (TPDFObject* xfa = w_.ResolveObject(form->GetValue("XFA"), 0); xfa && xfa->IsArray()) {
      try {
        TXfaForm data(nullptr);
        for (int i = 0; i < r_.FieldCount; ++i) data.SetFieldValue(r_.GetFieldName(i), r_.GetFieldValue(i));
        result = data.StoreDatasets(&w_);
      } catch (const std::exception& e) {
        // The form's own fields are still filled.
        platform::log::Line(std::string("FillForm -- XFA data not stored: ") + e.what());
        result = -1;
      }
    }
    // Text is measured with a creator on a separate in-memory writer, so the fonts added for
    // measuring do not end up in the document being filled.
    measuringWriter_ = TPDFWriter::CreateInMemory();
    measuring_ = std::make_unique<TPDFCreator>(measuringWriter_.get());
    // While this is set, Scripts only notes fields that have a calculation. A calculation may draw
    // on fields that the walk reaches later, so it has to wait until their new values are stored.
    collecting_ = true;
    Walk(fields, "", 0);
    // Must be cleared before the loop below: with it set, Scripts would append to calculated_
    // while that vector is being iterated.
    collecting_ = false;
    for (const auto& [name, field] : calculated_) Fill(field, name);
    calculated_.clear();
    return result;
  }

private:
  TPDFWriter& w_;
  TFDFReader& r_;
  TPDFDictionary* drFonts_ = nullptr;
  std::unique_ptr<TPDFWriter> measuringWriter_;
  std::unique_ptr<TPDFCreator> measuring_;
  bool collecting_ = false;
  // Full name and dictionary of each field with a calculation, in the order the walk met them; the
  // dictionaries belong to the document.
  std::vector<std::pair<std::string, TPDFDictionary*>> calculated_;
  // Resolved objects already walked, compared by address. An object reachable by two paths is
  // therefore filled once, under the name of the first path.
  std::set<const TPDFObject*> visited_;

  // Builds the full name on the way down: a field with /T "addr" and a kid with /T "zip" give
  // "addr.zip". A kid without /T, such as a bare widget, keeps its parent's name and so receives
  // the same value.
  void Walk(TPDFObject* node, const std::string& parentName, int depth) {
    // Bounds the recursion for deeply nested trees, which the visited set does not stop. The
    // /Fields array takes depth 0 and its entries depth 1; each generation of kids adds one more.
    if (depth > kMaxFieldDepth) return;
    TPDFObject* o = w_.ResolveObject(node, 0);
    if (!o || !visited_.insert(o).second) return;  // a loop in /Kids ends here
    if (o->IsArray()) {
      for (TPDFObject* e : static_cast<TPDFArray*>(o)->Items) Walk(e, parentName, depth + 1);
      return;
    }
    TPDFDictionary* d = AsDict(o);
    if (!d) return;
    const std::string t = TextOf(d->GetValue("T"));
    const std::string full = parentName.empty() ? t : t.empty() ? parentName : parentName + "." + t;
    // Inner nodes are filled as well as leaves; Fill returns at once when the data holds no value
    // for the name.
    Fill(d, full);
    if (TPDFObject* kids = w_.ResolveObject(d->GetValue("Kids"), 0); kids && kids->IsArray())
      for (TPDFObject* kid : static_cast<TPDFArray*>(kids)->Items) Walk(kid, full, depth + 1);
  }

  // Writes the value into /AS, /V and /DV as far as the field uses them, then redraws text and
  // choice fields. An empty value returns before anything is touched, so the data cannot blank out
  // a field.
  void Fill(TPDFDictionary* field, const std::string& fullName) {
    const std::string value = r_.GetFieldValueByName(fullName);
    if (value.empty()) return;
    const std::string type = NameOrNothing(field, "FT");
    const bool asName = type == "Btn";
    // A widget with /AS shows one of the states under /AP /N. With the states Yes and Off, the
    // value "Yes" selects /Yes, while "2" matches no state and selects /Off. Without a matching
    // state and without an Off state, /AS takes the value itself.
    if (field->GetValue("AS")) {
      TPDFDictionary* ap = AsDict(w_.ResolveObject(field->GetValue("AP"), 0));
      TPDFDictionary* normal = ap ? AsDict(w_.ResolveObject(ap->GetValue("N"), 0)) : nullptr;
      std::string state;
      if (normal)
        for (TPDFDictionaryElement* p : normal->Pairs) {
          if (text::SameText(p->GetKey(), value)) state = value;
        }
      if (!state.empty()) {
        field->SetValue("AS", MakePDFObject<TPDFName>(state));
        field->SetValue("V", MakePDFObject<TPDFName>(state));
      } else if (normal && [&] {
                   for (TPDFDictionaryElement* p : normal->Pairs)
                     if (text::SameText(p->GetKey(), "off")) return true;
                   return false;
                 }()) {
        field->SetValue("AS", MakePDFObject<TPDFName>("Off"));
        field->SetValue("V", MakePDFObject<TPDFName>("Off"));
      } else {
        field->SetValue("AS", MakePDFObject<TPDFName>(value));
      }
    }
    // Decides only whether the appearance is redrawn. It turns false when a name in /V, or the
    // default in /DV, already equals the new value; the entries are written in either case.
    bool changed = true;
    TPDFObject* v = field->GetValue("V");
    TPDFObject* dv = field->GetValue("DV");
    const std::string encoded = EncodePDFTextString(value);
    if (v) {
      if (v->IsName()) {
        if (EscapePDFName(static_cast<TPDFName*>(v)->Value) == EscapePDFName(value)) changed = false;
        field->SetValue("V", MakePDFObject<TPDFName>(value));
      } else if (v->IsString()) {
        field->SetValue("V", MakePDFObject<TPDFString>(encoded));
      }
    }
    if (dv) {
      // The new default keeps the kind of the old one, name or string; a default of another kind
      // is left alone.
      if (dv->IsName() || dv->IsString()) {
        if (TextOf(dv) == value) changed = false;
        field->SetValue("DV", dv->IsName() ? PPDFObject(MakePDFObject<TPDFName>(value)) : PPDFObject(MakePDFObject<TPDFString>(encoded)));
      }
    }
    // From here on v and dv only tell whether an entry existed: the objects behind them may have
    // been replaced above and must not be read. A field with neither gets both, as names for a
    // button and as strings otherwise.
    if (!v && !dv) {
      for (const char* key : {"V", "DV"})
        field->SetValue(key, asName ? PPDFObject(MakePDFObject<TPDFName>(value)) : PPDFObject(MakePDFObject<TPDFString>(encoded)));
    }
    // A button shows one of its ready-made states, chosen through /AS above, so no text is drawn
    // for it.
    if (type == "Btn") return;
    if (type == "Ch") {
      TPDFArray* opt = nullptr;
      if (TPDFObject* o = w_.ResolveObject(field->GetValue("Opt"), 0); o && o->IsArray())
        opt = static_cast<TPDFArray*>(o);
      // /I lists the selected positions in /Opt, counted from 0, and is refreshed only where the
      // field already has it. An option given as a pair is compared by its second element, the
      // text shown: with [(1) (One)] [(2) (Two)] the value "Two" gives /I [1], while "2" gives an
      // empty array.
      if (field->GetValue("I") && opt) {
        auto index = MakePDFObject<TPDFArray>();
        for (int i = 0; i < opt->Count(); ++i) {
          TPDFObject* e = w_.ResolveObject(opt->GetItem(i), 0);
          if (e && e->IsArray() && static_cast<TPDFArray*>(e)->Count() == 2)
            e = w_.ResolveObject(static_cast<TPDFArray*>(e)->GetItem(1), 0);
          if (TextOf(e) == value && e && e->IsString()) {
            index->Add(MakePDFObject<TPDFNumber>(i));
            break;
          }
        }
        // Written even when no option matched, so that the old selection does not stay beside the
        // new value.
        field->SetValue("I", std::move(index));
      }
      // A choice field is redrawn even if its value was there before.
      changed = true;
    }
    if (!changed) return;
    Appearance(field, value, fullName);
  }

  // Width or height in points of text that is already escaped for a literal string. Escapes have
  // to be undone first, otherwise their characters would count towards the width.
  double Measure(TPDFObject* fontRes, const std::string& shown, double size, bool height) {
    std::string plain;
    for (size_t i = 0; i < shown.size(); ++i) {
      // These are the two octal codes that LayOutText puts in for the euro sign. Four characters
      // become one "$", so "\200 5" is measured as "$ 5".
      if (shown.compare(i, 4, "\\240") == 0 || shown.compare(i, 4, "\\200") == 0) {
        plain += '$';
        i += 3;
      } else if (shown[i] != '\\') {
        plain += shown[i];
      }
    }
    // The estimate that stands when the font has no /BaseFont or cannot be measured: half the size
    // for each character, so 10 characters at size 12 give 60 points. The height has no estimate
    // and stays 0.
    double result = height ? 0 : double(plain.size()) * size * 500 / 1000;
    TPDFDictionary* font = AsDict(w_.ResolveObject(fontRes, 0));
    const std::string base = font ? TextOf(font->GetValue("BaseFont")) : std::string();
    if (base.empty()) return result;
    try {
      const int index = measuring_->AddFont(base, 1, "");
      // The measuring font is selected directly: sizes past the content
      // operators' range are not asked for (the size search stays below 300).
      measuring_->SetFont(index, float(std::clamp(size, 0.0, 300.0)));
      // Drops whatever selecting the font composed, so the scratch content does not build up over
      // the many measurements of a size search.
      measuring_->Content.clear();
      // Measured as Windows-1252 text decoded to UTF-8.
      const std::string utf8 = PDFTextToWide(plain);
      result = height ? measuring_->TextHeight(utf8) : measuring_->TextWidth(utf8);
    } catch (const std::exception& e) {
      platform::log::Line(std::string("FillForm -- font not measured: ") + e.what());
    }
    return result;
  }

  // Runs the field's calculation (/C), then its format (/F). The calculation comes first because
  // the format functions get the field, not the text, and so need the calculated value in /V. On a
  // result, display is replaced and formatted is set; otherwise both keep what the caller put in.
  void Scripts(TPDFDictionary* field, const std::string& fullName, std::string& display, bool& formatted) {
    TPDFDictionary* aa = AsDict(w_.ResolveObject(field->GetValue("AA"), 0));
    if (!aa) return;
    // A script may be held as a string or as a stream; anything else reads as an empty script.
    auto scriptOf = [&](const char* key) -> std::string {
      TPDFDictionary* action = AsDict(w_.ResolveObject(aa->GetValue(key), 0));
      if (!action) return {};
      TPDFObject* js = w_.ResolveObject(action->GetValue("JS"), 0);
      if (js && js->IsString()) return DecodePDFTextString(static_cast<TPDFString*>(js)->Value);
      if (js && js->IsStream()) return GetStreamContentAsString(static_cast<TPDFStream*>(js), true);
      return {};
    };
    if (aa->GetValue("C")) {
      if (collecting_) {
        calculated_.emplace_back(fullName, field);
      } else {
        const std::string js = text::Trim(scriptOf("C"));
        if (js.empty()) return;
        std::vector<std::string> statements;
        SplitToStringList(";", js + ";", &statements);
        for (const std::string& s : statements)
          if (text::PosText("afsimple_calculate", s) != std::string::npos) {
            std::string result;
            CalculateAFSimple(&w_, field, s, result);
            if (!result.empty()) {
              display = result;
              formatted = true;
              field->SetValue("V", MakePDFObject<TPDFString>(EncodePDFTextString(result)));
            }
          }
      }
    }
    if (aa->GetValue("F")) {
      std::vector<std::string> statements;
      SplitToStringList(";", scriptOf("F"), &statements);
      for (const std::string& s : statements) {
        std::string result;
        // The order counts for the dates: "afdate_format" is also found inside "afdate_formatex",
        // so the longer name has to be tried first.
        if (text::PosText("afnumber_format", s) != std::string::npos)
          FormatAFNumber(field, s, result);
        else if (text::PosText("afpercent_format", s) != std::string::npos)
          FormatAFPercent(field, s, result);
        else if (text::PosText("afspecial_format", s) != std::string::npos)
          FormatAFSpecial(field, s, result);
        else if (text::PosText("aftime_format", s) != std::string::npos)
          FormatAFTime(field, s, result);
        else if (text::PosText("afdate_formatex", s) != std::string::npos)
          FormatAFDateEx(field, s, result);
        else if (text::PosText("afdate_format", s) != std::string::npos)
          FormatAFDate(field, s, result);
        // A statement that yields nothing leaves the earlier text in place; with several results
        // the last one stays.
        if (!result.empty()) {
          display = result;
          formatted = true;
        }
      }
    }
  }

  // The text shown, ready for a literal string, and the colour operator
  // that a format's sign marker asks for (empty: the appearance's own).
  std::string DisplayText(TPDFDictionary* field, const std::string& value, const std::string& fullName,
                          std::string& colour) {
    // Appearance text is Windows-1252 in a literal string.
    std::string display = WideToCodePage(value, 1252);
    bool formatted = false;
    Scripts(field, fullName, display, formatted);
    // Only the plain value is escaped here. A result from Scripts goes into the literal string as
    // it stands, so it must come back ready for one.
    if (!formatted) display = platform::escape::PdfLiteral(display);
    // The marker is an instruction, not text: it is cut out before measuring and drawing, and its
    // colour operator is kept instead. Red is tested after black and wins if both are present.
    auto takeMarker = [&](const std::string& marker, const char* op) {
      if (display.find(marker) == std::string::npos) return;
      colour = op;
      display = text::ReplaceAll(display, marker, "");
    };
    takeMarker(kMarkerBlack, "0 0 0 rg");
    takeMarker(kMarkerRed, "1 0 0 rg");
    return display;
  }

  // Width and height of the widget's rectangle, huge or broken values tamed.
  std::pair<double, double> WidgetSize(TPDFDictionary* field) {
    // Stays all zeros, hence a size of 0 by 0, when /Rect is not an array of four.
    TPDFRect rect{0, 0, 0, 0};
    if (TPDFObject* r = w_.ResolveObject(field->GetValue("Rect"), 0); r && r->IsArray() &&
                                                                          static_cast<TPDFArray*>(r)->Count() == 4)
      ArrayToRect(r, rect);
    auto finite = [](double v) { return std::isfinite(v) ? std::clamp(v, -1e7, 1e7) : 0.0; };
    // Taking absolute values lets /Rect name its corners in either order: [100 700 250 720] and
    // [250 720 100 700] both give 150 by 20.
    return {std::fabs(finite(rect.Right) - finite(rect.Left)), std::fabs(finite(rect.Top) - finite(rect.Bottom))};
  }

  // The field's default appearance, else its parent's.
  std::string DefaultAppearance(TPDFDictionary* field) {
    if (TPDFObject* o = w_.ResolveObject(field->GetValue("DA"), 0); o && o->IsString())
      return static_cast<TPDFString*>(o)->Value;
    // One level up is searched, which serves a widget whose text settings sit on its field. With
    // nothing found the empty text makes LayOutText keep its defaults.
    if (TPDFDictionary* parent = AsDict(w_.ResolveObject(field->GetValue("Parent"), 0)))
      if (TPDFObject* p = w_.ResolveObject(parent->GetValue("DA"), 0); p && p->IsString())
        return static_cast<TPDFString*>(p)->Value;
    return {};
  }

  // The defaults hold when the default appearance has no "Tf": size 8, no font and a width of 0.
  // fontRes is lent from the form's resources.
  struct TTextLayout {
    std::string fontName;
    TPDFObject* fontRes = nullptr;
    double size = 8, width = 0;
  };

  // Font and size from the "Tf" of da; size 0 (fit the box) is resolved
  // and written back into da. The euro marker becomes the font's code.
  TTextLayout LayOutText(std::string& da, std::string& display, double W, double H) {
    TTextLayout t;
    const size_t tf = da.find(" Tf");
    if (tf == std::string::npos) return t;
    std::vector<std::string> words;
    std::string word;
    for (char ch : da.substr(0, tf)) {
      if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += ch;
      }
    }
    if (!word.empty()) words.push_back(word);
    const std::string sizeText = words.empty() ? "" : words.back();
    // The operands are taken from the end, since other operators may come first: in "0 g /Helv 12
    // Tf" the last word, 12, is the size and the one before it the font, kept without its slash.
    if (words.size() >= 2) t.fontName = words[words.size() - 2];
    if (!t.fontName.empty() && t.fontName[0] == '/') t.fontName.erase(0, 1);
    // A size that cannot be read counts as 10, not as 0, which would start the fitting below.
    t.size = ReadNumber(sizeText).value_or(10);
    if (drFonts_) t.fontRes = drFonts_->GetValue(t.fontName);
    // Has to happen before measuring, because Measure recognises the euro by exactly these two
    // codes.
    display = text::ReplaceAll(display, kMarkerEuro, text::SameText(t.fontName, "helv") ? "\\240" : "\\200");
    if (t.size != 0) {
      t.width = Measure(t.fontRes, display, t.size, false);
      return t;
    }
    // The largest size whose text fits, found in halving steps; bounded.
    double s = 0, step = 10, fw = 0, fh = 0;
    // Steps up while the last measured size fits, else halves the step and goes back by it. If 12
    // is the limit, the sizes tried are 10, 20, 15, 12.5, 11.25, 12.5, 11.875, 12.5, 12.1875 and
    // 12.03125; the step is then below 0.2 and the search ends. The result can thus lie a fraction
    // above the limit.
    for (int round = 0; step > 0.2 && round < 200; ++round) {
      if (W - 0.2 > fw && H - 0.2 > fh && s + step <= 300)
        s += step;
      else {
        step /= 2;
        s = std::max(0.0, s - step);
      }
      fw = Measure(t.fontRes, display, s, false);
      fh = Measure(t.fontRes, display, s, true);
      if (fh == 0.85 * s) fh = 1.45 * s;
    }
    // A box too small for any text still gets size 1, since a size of 0 would mean "fit the box"
    // again.
    s = std::clamp(s, 1.0, 300.0);
    // The default appearance is copied into the content as it stands, so the size found must
    // replace the 0 in it: "/Helv 0 Tf" then selects the fitted size.
    const size_t zero = da.find("0 Tf");
    if (zero != std::string::npos) da.replace(zero, 4, FormatReal("%8.3f", s) + " Tf");
    t.size = s;
    t.width = fw;
    return t;
  }

  // The normal appearance this field may change: its own copy of a stream,
  // or the state's stream of a state dictionary; null when there is none.
  TPDFStream* ExistingAppearance(TPDFDictionary* ap, const std::string& display) {
    TPDFObject* normal = w_.ResolveObject(ap ? ap->GetValue("N") : nullptr, 0);
    if (normal && normal->IsStream()) {
      // Widgets may share the stream: this field's copy changes.
      PPDFObject copy = CreateDuplicatePDFObject(normal);
      // The copy needs a number of its own before it joins the document; /N is then pointed at it,
      // and other widgets keep the original.
      copy->SetObjNum(w_.NextObjNum());
      auto* stream = static_cast<TPDFStream*>(w_.AddObject(copy.Release(), false));
      ap->SetValue("N", PDFRef(stream->ObjNum));
      return stream;
    }
    // The state named by the displayed text is preferred, then Off. Unlike the copy above, the
    // state's own stream is returned and will be changed in place.
    if (TPDFDictionary* states = AsDict(normal)) {
      TPDFObject* entry = states->GetValue(display);
      if (!entry) entry = states->GetValue("Off");
      if (entry && entry->IsStream()) return static_cast<TPDFStream*>(entry);
    }
    return nullptr;
  }

  // A new form XObject of the widget's size as the field's normal appearance.
  TPDFStream* NewAppearance(TPDFDictionary* field, TPDFDictionary* ap, double W, double H) {
    auto newStream = MakePDFObject<TPDFStream>();
    newStream->Dictionary->SetName("Type", "XObject");
    newStream->Dictionary->SetName("Subtype", "Form");
    newStream->Dictionary->SetInteger("FormType", 1);
    newStream->Dictionary->SetValue("Matrix", MakePDFObject<TPDFLiteral>("[1.000 0.000 0.000 1.000 0.000 0.000]"));
    newStream->Dictionary->SetValue("Resources", MakePDFObject<TPDFDictionary>());
    // With the identity matrix above, the box from 0 0 to W H puts the origin at the widget's
    // lower left corner, which the positions in AppearanceContent rely on.
    auto bbox = MakePDFObject<TPDFArray>();
    for (double b : {0.0, 0.0, W, H}) bbox->Add(TPDFNumber::CreateReal(b));
    newStream->Dictionary->SetValue("BBox", std::move(bbox));
    TPDFStream* stream = StoreNewObject(w_, std::move(newStream));
    if (!ap) {
      auto newAp = MakePDFObject<TPDFDictionary>();
      // The pointer is taken before ownership moves to the field, so that /N can still be set
      // through it below.
      ap = newAp.get();
      field->SetValue("AP", std::move(newAp));
    }
    ap->SetValue("N", PDFRef(stream->ObjNum));
    return stream;
  }

  // What an existing appearance draws before its text part is kept; the
  // entries a form XObject needs are added where they are missing.
  static std::string KeptDrawing(TPDFStream* stream) {
    std::string kept;
    const std::string old = GetStreamContentAsString(stream, true);
    // Background and border usually come before this marker and survive; the marked text and what
    // follows it are replaced. Content without the marker is dropped whole.
    const size_t tx = old.find("/Tx BMC");
    if (tx != std::string::npos) kept = old.substr(0, tx);
    TPDFDictionary* d = stream->Dictionary;
    if (!d->GetValue("Type")) d->SetName("Type", "XObject");
    if (!d->GetValue("Subtype")) d->SetName("Subtype", "Form");
    if (!d->GetValue("FormType")) d->SetInteger("FormType", 1);
    if (!d->GetValue("Matrix")) d->SetValue("Matrix", MakePDFObject<TPDFLiteral>("[1.000 0.000 0.000 1.000 0.000 0.000]"));
    return kept;
  }

  // Makes the font selected by the default appearance known to the stream. The key must be the
  // name used in front of "Tf", or the operator finds no font. The /Font entry is replaced, other
  // resources stay, and a number of 0 leaves the fonts as they are.
  void SetAppearanceFont(TPDFStream* stream, const std::string& fontName, int32_t fontNumber) {
    TPDFDictionary* resources = AsDict(w_.ResolveObject(stream->Dictionary->GetValue("Resources"), 0));
    if (!resources) {
      auto newResources = MakePDFObject<TPDFDictionary>();
      resources = newResources.get();
      stream->Dictionary->SetValue("Resources", std::move(newResources));
    }
    if (fontNumber > 0) {
      auto fonts = MakePDFObject<TPDFDictionary>();
      fonts->SetValue(fontName, PDFRef(fontNumber));
      resources->SetValue("Font", std::move(fonts));
    }
  }

  // The content: what was kept, then the text clipped to the box and
  // placed by the field's quadding.
  static std::string AppearanceContent(const std::string& kept, const std::string& da, const std::string& colour,
                                       const std::string& display, const TTextLayout& t, int q, double W, double H) {
    std::string body;
    if (!kept.empty()) body += text::TrimRight(kept) + "\r\n";
    // The clip is set inside q/Q, so it ends with the text. The colour follows the default
    // appearance and therefore overrides the colour set there. The /Tx BMC marker lets a later
    // fill find this part and replace it.
    body += "/Tx BMC\r\nq\r\n1 1 " + Num(W - 1) + " " + Num(H - 1) + " re\r\nW\r\nn\r\nBT\r\n" + da + "\r\n" +
            colour + "\r\n";
    // Puts the baseline a third of the size below the middle: a height of 20 with size 12 gives 10
    // - 4 = 6.
    const double y = H / 2 - t.size / 3;
    // Quadding 0 is left, 1 centred and 2 right, with 2 points of margin at the sides: for W 150
    // and a text width of 60, x is 2, 45 or 88.
    if (q == 0) body += Num(2) + " " + Num(y) + " Td\r\n";
    if (q == 1) body += Num(W / 2 - t.width / 2) + " " + Num(y) + " Td\r\n";
    if (q == 2) body += Num(W - t.width - 2) + " " + Num(y) + " Td\r\n";
    body += "(" + display + ") Tj\r\nET\r\nQ\r\nEMC\r\n";
    return body;
  }

  // Redraws the field's text. The steps build on each other: the text must be final before it is
  // measured, and LayOutText may still change both da and display, so the stream is written only
  // after it.
  void Appearance(TPDFDictionary* field, const std::string& value, const std::string& fullName) {
    std::string colour;
    std::string display = DisplayText(field, value, fullName, colour);
    const auto [W, H] = WidgetSize(field);
    int q = 0;
    if (TPDFNumber* n = field->GetNumber("Q")) q = n->IntValue;
    std::string da = DefaultAppearance(field);
    const TTextLayout layout = LayOutText(da, display, W, H);

    // Text and size are settled before the lock is taken; it covers the steps that add objects to
    // the document and rewrite the stream.
    std::lock_guard<std::recursive_mutex> guard(w_.Lock);
    TPDFDictionary* ap = AsDict(w_.ResolveObject(field->GetValue("AP"), 0));
    TPDFStream* stream = ExistingAppearance(ap, display);
    // A font resource given directly gets a number of its own.
    int32_t fontNumber = 0;
    if (layout.fontRes)
      fontNumber = layout.fontRes->IsReference() ? layout.fontRes->ObjNum
                                                 : StoreNewObject(w_, CreateDuplicatePDFObject(layout.fontRes))->ObjNum;
    std::string kept;
    if (!stream)
      stream = NewAppearance(field, ap, W, H);
    else
      kept = KeptDrawing(stream);
    SetAppearanceFont(stream, layout.fontName, fontNumber);
    const std::string body = AppearanceContent(kept, da, colour, display, layout, q, W, H);
    // Both entries describe the old bytes. They must go before the new content is set, because a
    // leftover filter would be applied to data it does not fit.
    stream->Dictionary->Remove("Filter");
    stream->Dictionary->Remove("DecodeParms");
    stream->SetStreamContent(body);
    stream->EncodeContent("FlateDecode");
  }
};

}  // namespace

// An EPDFError from the FDF reading leads to a second try as XML. Other exceptions, and a failure
// of that second try, go to the caller before the form is touched.
int TPDFCreator::FillFormFromFile(const std::string& fileName) {
  TFDFReader reader(fileName);
  try {
    reader.ReadFields();
  } catch (const pdfbase::EPDFError&) {
    reader.ReadXMLFields();
  }
  return TFormFill(*Writer, reader).Run();
}

}  // namespace pdfcompose
