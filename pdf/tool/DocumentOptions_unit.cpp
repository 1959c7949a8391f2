/*
 * Carries a PDF from reader to writer with new information texts, metadata, encryption, version,
 * viewer settings and an opening page. The XMP half edits the packet as text: it searches a
 * lower-cased copy and changes the original at the offsets found there. The other functions turn
 * option values into the writer's fields and take from the input what the options leave open.
 * TDocumentRewrite ties these together: Open must have filled the reader and the writer before
 * Save runs, while BeginEncryption may come ahead of Open. Open and Save note the current stage in
 * Step, which RunRewrite returns as the command's result.
 */
#include "pdf/tool/DocumentOptions_unit.h"

#include <algorithm>
#include <filesystem>
#include <array>
#include <set>
#include <vector>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "platform/escape.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <iostream>

namespace pdftool {

namespace {

constexpr int kMajorVersion = 6;
constexpr int kMinorVersion = 1;

std::string XmlEscaped(std::string_view text) { return platform::escape::EscapeMarkup(text, platform::escape::kXmlAll); }

}  // namespace

std::string ToolkitVersionText() {
  // Assembled at run time, so the product text is not one plain string in
  // the program file.
  static constexpr char kProduct[] = {'T', 'e', 's', 's', 'a', 'l', 'i', 'n', 'e', ' ', 'P', 'D', 'F', ' ',
                                      'T', 'o', 'o', 'l', 'k', 'i', 't'};
  // The array has no terminating zero, so its length has to be passed along.
  return std::string(kProduct, sizeof kProduct) + " v" + std::to_string(kMajorVersion) + "." +
         std::to_string(kMinorVersion);
}

std::string ProducerText() { return ToolkitVersionText() + " (Linux)"; }

namespace {

// Changes the bytes A to Z and nothing else, so the copy keeps the length of the text and bytes of
// UTF-8 sequences stay whole. The XMP functions rely on this: an offset found in the lower-cased
// copy is valid in the original.
std::string LowerASCII(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return lower;
}

// Where the element Name (lower case, "dc:title") starts; npos when absent.
size_t FindElement(const std::string& lower, std::string_view name, size_t from = 0) {
  const std::string mark = "<" + std::string(name);
  for (size_t at = lower.find(mark, from); at != std::string::npos; at = lower.find(mark, at + 1)) {
    const size_t after = at + mark.size();
    // The name must end here, so a search for "dc:title" passes over "<dc:titles>". A match that
    // ends the text is no element either.
    if (after < lower.size() && std::string_view(" \t\r\n/>").find(lower[after]) != std::string_view::npos)
      return at;
  }
  return std::string::npos;
}

// The element Name replaced by Element; false (and the text unchanged) when
// it is absent or has no end.
bool ReplaceElement(std::string& xmp, std::string_view name, const std::string& element) {
  // Taken afresh on each call, because an earlier replacement may have moved every offset.
  const std::string lower = LowerASCII(xmp);
  const size_t start = FindElement(lower, name);
  if (start == std::string::npos) return false;
  const size_t close = lower.find('>', start);
  // True although nothing was replaced: the callers then neither try the attribute form nor insert
  // a second element.
  if (close == std::string::npos) return true;  // present, but cut: left alone
  size_t end;
  // A self-closing element such as "<dc:title/>" ends at its own bracket and has no end mark to
  // look for.
  if (lower[close - 1] == '/') {
    end = close + 1;
  } else {
    const std::string endMark = "</" + std::string(name) + ">";
    const size_t found = lower.find(endMark, close);
    if (found == std::string::npos) return true;
    end = found + endMark.size();
  }
  // The old start tag goes too, with whatever attributes it had; Element must bring its own tags.
  xmp.replace(start, end - start, element);
  return true;
}

// The attribute form (pdf:Producer='...') given Value; false when absent.
bool ReplaceAttribute(std::string& xmp, std::string_view name, const std::string& value) {
  const std::string lower = LowerASCII(xmp), mark = std::string(name) + "=";
  for (size_t at = lower.find(mark); at != std::string::npos; at = lower.find(mark, at + 1)) {
    // White space must stand before the name, or the tail of a longer name would match, as
    // "pdf:producer=" does in "xpdf:producer=".
    if (at == 0 || std::string_view(" \t\r\n").find(lower[at - 1]) == std::string_view::npos) continue;
    const size_t open = at + mark.size();
    // The quote must follow the equals sign directly; otherwise the search goes on to the next
    // match.
    if (open >= lower.size() || (lower[open] != '"' && lower[open] != '\'')) continue;
    // The value ends at the same kind of quote that opened it, so the other kind may stand inside
    // it.
    const size_t close = lower.find(lower[open], open + 1);
    if (close == std::string::npos) return true;  // cut: left alone
    xmp.replace(open + 1, close - open - 1, XmlEscaped(value));
    return true;
  }
  return false;
}

// The element, else the attribute, of a simple property.
void ReplaceProperty(std::string& xmp, std::string_view name, std::string_view qualified, const std::string& value) {
  // Name is the lower-case form to search for, Qualified the spelling to write. The attribute is
  // tried when the element is absent; when both are absent the packet stays unchanged.
  if (!ReplaceElement(xmp, name, "<" + std::string(qualified) + ">" + XmlEscaped(value) + "</" +
                                     std::string(qualified) + ">"))
    ReplaceAttribute(xmp, name, value);
}

// Without the anchor element nothing is inserted and the caller is not told. A property written as
// an attribute does not serve as an anchor.
void InsertBefore(std::string& xmp, std::string_view anchor, const std::string& element) {
  const size_t at = FindElement(LowerASCII(xmp), anchor);
  if (at != std::string::npos) xmp.insert(at, element);
}

constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kPDFSchema = "http://ns.adobe.com/pdf/1.3/";
constexpr std::string_view kBasicSchema = "http://ns.adobe.com/xap/1.0/";

// An element that carries its namespace, so it is valid wherever it lands.
std::string Declared(std::string_view qualified, std::string_view ns, const std::string& body) {
  // The prefix is the part before the colon: "dc:title" gives the declaration xmlns:dc. Body goes
  // in as it is, so callers escape their text first.
  const std::string prefix(qualified.substr(0, qualified.find(':')));
  return "<" + std::string(qualified) + " xmlns:" + prefix + "=\"" + std::string(ns) + "\">" + body + "</" +
         std::string(qualified) + ">";
}

// The value as the default entry of a language alternative, the form in which PatchXMP writes
// title and description.
std::string Alternative(const std::string& value) {
  return "<rdf:Alt><rdf:li xml:lang=\"x-default\">" + XmlEscaped(value) + "</rdf:li></rdf:Alt>";
}

}  // namespace

std::string PatchXMP(std::string_view packet, const TXMPPatch& patch) {
  // An empty field of the patch leaves its property alone. The title is handled before subject,
  // author, keywords and creator tool, since those are inserted in front of dc:title and a title
  // added here can then be their anchor.
  std::string xmp(packet);
  // Both prefixes are gone through without stopping, so a packet that uses both gets the date in
  // both places. A missing date is not added.
  if (!patch.ModifyDate.empty())
    for (std::string_view prefix : {"xap", "xmp"}) {
      const std::string name = std::string(prefix) + ":modifydate";
      const std::string element = std::string(prefix) + ":ModifyDate";
      ReplaceProperty(xmp, name, element, patch.ModifyDate);
    }
  if (!patch.Producer.empty())
    ReplaceProperty(xmp, "pdf:producer", "pdf:Producer", patch.Producer);
  // A missing title is added on request alone, and then needs a pdf:producer element to stand
  // before.
  if (!patch.Title.empty() &&
      !ReplaceElement(xmp, "dc:title", "<dc:title>" + Alternative(patch.Title) + "</dc:title>") && patch.InsertTitle)
    InsertBefore(xmp, "pdf:producer", Declared("dc:title", kDublinCore, Alternative(patch.Title)));
  if (!patch.Subject.empty() &&
      !ReplaceElement(xmp, "dc:description", "<dc:description>" + Alternative(patch.Subject) + "</dc:description>"))
    InsertBefore(xmp, "dc:title", Declared("dc:description", kDublinCore, Alternative(patch.Subject)));
  if (!patch.Author.empty()) {
    const std::string sequence = "<rdf:Seq><rdf:li>" + XmlEscaped(patch.Author) + "</rdf:li></rdf:Seq>";
    // The whole creator list gives way to one entry, however many authors it named.
    if (!ReplaceElement(xmp, "dc:creator", "<dc:creator>" + sequence + "</dc:creator>"))
      InsertBefore(xmp, "dc:title", Declared("dc:creator", kDublinCore, sequence));
  }
  // Tried in turn: the element, the attribute, and then a new element before the title. The order
  // keeps a packet with the attribute form from getting the keywords twice.
  if (!patch.Keywords.empty() &&
      !ReplaceElement(xmp, "pdf:keywords", "<pdf:Keywords>" + XmlEscaped(patch.Keywords) + "</pdf:Keywords>") &&
      !ReplaceAttribute(xmp, "pdf:keywords", patch.Keywords))
    InsertBefore(xmp, "dc:title", Declared("pdf:Keywords", kPDFSchema, XmlEscaped(patch.Keywords)));
  if (!patch.CreatorTool.empty()) {
    // Older packets spell the basic schema's prefix "xap".
    bool found = false;
    // Unlike the date, the creator tool stops at the first prefix found, with "xmp" tried before
    // "xap".
    for (std::string_view prefix : {"xmp", "xap"}) {
      const std::string name = std::string(prefix) + ":creatortool";
      const std::string element = std::string(prefix) + ":CreatorTool";
      found = ReplaceElement(xmp, name, "<" + element + ">" + XmlEscaped(patch.CreatorTool) + "</" + element + ">") ||
              ReplaceAttribute(xmp, name, patch.CreatorTool);
      if (found) break;
    }
    // Reached when neither prefix has the property in either form.
    if (!found) InsertBefore(xmp, "dc:title", Declared("xmp:CreatorTool", kBasicSchema, XmlEscaped(patch.CreatorTool)));
  }
  return xmp;
}

// With the other texts of the patch left empty, PatchXMP passes over their properties.
std::string PatchXMPProducer(std::string_view xmp, std::string_view producer) {
  TXMPPatch patch;
  patch.Producer = producer;
  return PatchXMP(xmp, patch);
}


// ---- options every document command shares ------------------------------------

using namespace pdfcore;

namespace {

// The viewer preferences by their flag bits; the options set the first five.
constexpr std::pair<const char*, uint8_t> kViewerKeys[] = {{"HideToolbar", 1},   {"HideMenubar", 2},
                                                           {"HideWindowUI", 4},  {"FitWindow", 8},
                                                           {"CenterWindow", 16}, {"DisplayDocTitle", 32}};
// Leaves DisplayDocTitle out of what SetViewerPreferences writes, though InputViewerFlags reads
// it. The five option keys must therefore stay at the front of the table.
constexpr size_t kOptionViewerKeys = 5;

// The place in the list plus one is the mode's number, so the order must not change: "useoutlines"
// is 2.
constexpr std::array<std::string_view, 6> kModeWords = {"usenone", "useoutlines", "usethumbs",
                                                        "useoc",   "useattachments", "fullscreen"};
// Numbered in the same way; WriterLayoutCode has a table in this same order, and the two must
// change together.
constexpr std::array<std::string_view, 6> kLayoutWords = {"singlepage",   "onecolumn",     "twopageleft",
                                                          "twocolumnleft", "twopageright", "twocolumnright"};

// Takes a number from 1 to 6 or one of the words, in any case and with blanks around it. "3" gives
// 3, "TwoPageLeft" among the layouts gives 3 as well, and "7" or an unknown word gives 0, which
// the callers read as no choice.
int32_t NumberOrWord(std::string_view text, const std::array<std::string_view, 6>& words) {
  const std::string lower = platform::text::LowerCase(platform::text::Trim(std::string(text)));
  const int32_t number = IntegerValue(lower, 0);
  if (number >= 1 && number <= 6) return number;
  for (size_t i = 0; i < words.size(); ++i)
    if (lower == words[i]) return int32_t(i + 1);
  return 0;
}

// Null for a null object as well as for one of another type, so the result of a lookup can be
// passed straight in.
TPDFDictionary* AsDictionary(TPDFObject* o) {
  return o && o->IsDictionary() ? static_cast<TPDFDictionary*>(o) : nullptr;
}

}  // namespace

bool ReadFilePositions(const TCommandLine& args, std::string& input, std::string& output) {
  input = args.WideArgStr(2);
  // Checked before Output is touched; on failure Output keeps what it held.
  if (!platform::fs::FileExists(input)) {
    std::cout << "Input file not found: " << input << std::endl;
    return false;
  }
  output = args.WideArgStr(3);
  // A word beginning with "-" at the output's position is taken for an option, so the command then
  // writes over its input. An output name that begins with a dash cannot be given this way.
  if (output.empty() || output.front() == '-') output = input;
  return true;
}

std::string PermissionText(std::string_view letters, int32_t keyLength) {
  // One character for each permission, all granted at first; the letters take permissions away.
  // Places count from 1 at the left: "pc" clears 8 and 7 and gives "11111100".
  std::string text = "11111111";
  auto clear = [&](std::initializer_list<int> places) {
    for (int place : places) text[size_t(place - 1)] = '0';
  };
  // The letters i, d, e and q have an effect from 128 bits up and are passed over for shorter
  // keys. With 128 bits "d" clears places 2 and 7, giving "10111101".
  const bool wide = keyLength >= 128;
  for (char c : letters) switch (c) {
      case 'p': clear({8}); break;
      case 'c': clear({7}); break;
      case 's': clear({6}); break;
      case 'a': clear({5}); break;
      case 'i': if (wide) clear({4, 5}); break;
      case 'd': if (wide) clear({2, 7}); break;
      case 'e': if (wide) clear({3, 6}); break;
      case 'q': if (wide) clear({1}); break;
      default: break;
    }
  return text;
}

// Zero passes because ApplyEncryption turns it into 40; other unlisted lengths raise an error.
void CheckKeyLength(int32_t keyLength) {
  if (keyLength != 0 && keyLength != 40 && keyLength != 128 && keyLength != 256)
    pdfbase::RaiseError("Key length " + std::to_string(keyLength) + " is not supported (40, 128 or 256).");
}

void ApplyEncryption(TPDFWriter& writer, const TEncryptParams& params) {
  // Without new encryption the writer's fields stay as they are, including those set by an earlier
  // call.
  if (!params.Encrypt) return;
  CheckKeyLength(params.KeyLength);
  const int32_t length = params.KeyLength == 0 ? 40 : params.KeyLength;
  writer.Encrypt = true;
  writer.EncryptMetadata = params.EncryptMetadata;
  writer.UserPassword = params.UserPassword;
  writer.OwnerPassword = params.OwnerPassword;
  writer.KeyLength = length;
  // A 256-bit key gives mode 2 whatever UseAES says, a 128-bit key gives 1 when UseAES is set, and
  // the rest give 0, so UseAES has no effect at 40 bits.
  writer.AESMode = length == 256 ? 2 : (length == 128 && params.UseAES) ? 1 : 0;
  writer.Permissions = PermissionText(params.Permissions, length);
}

// Reads "7" and "1.7" alike as 7. Text of another length, such as "17", or without a digit at that
// place gives 0.
int32_t VersionSelector(std::string_view text) {
  char c = 0;
  if (text.size() == 1) c = text[0];
  if (text.size() == 3) c = text[2];
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

// "1.7" gives '7' and other text its first character. Empty text gives 'd', which
// ApplyVersionDigit treats as no choice and answers with the input's version.
char VersionCharacter(std::string_view text) {
  if (text.size() == 3) return text[2];
  return text.empty() ? 'd' : text[0];
}

int32_t SaveStepCode(TSaveStep reached) {
  // The further the save came, the lower the code: a stage numbered 2 gives -305. Stages past
  // Close share the code of Close.
  return -303 - std::min(int32_t(reached), int32_t(TSaveStep::Close));
}

void SaveWithOpenAction(TPDFWriter& w, const std::string& output, bool renumber, int32_t openAtPage, int32_t zoom,
                        int32_t& step) {
  // Stands for a failure before Save is entered, such as one in SetOutputFile.
  step = -302;
  w.SetOutputFile(output);
  TSaveOptions options;
  options.Renumber = renumber;
  // The action is added from within the save, once the catalog step is done. Page and zoom are
  // captured by value, so the callback does not depend on this function's variables.
  options.AfterCatalog = [openAtPage, zoom](TPDFWriter& writer) { AddOpenAction(writer, openAtPage, zoom); };
  TSaveStep reached = TSaveStep::Catalog;
  try {
    w.Save(reached, options);
  } catch (...) {
    // Set before the exception goes on, because the caller's handler returns this step as the
    // result. Save keeps Reached up to date while it runs.
    step = SaveStepCode(reached);
    throw;
  }
  // On success too the step is a negative code; TDocumentRewrite::Save replaces it afterwards.
  step = SaveStepCode(reached);
}

void WriteDocument(TPDFWriter& w, const std::string& output, int32_t openAtPage, int32_t zoom, int32_t& step) {
  step = -301;
  // The information dictionary must be built before the save that writes it out.
  w.BuildInfoDictionary();
  SaveWithOpenAction(w, output, true, openAtPage, zoom, step);
}

int32_t PageModeNumber(std::string_view text) { return NumberOrWord(text, kModeWords); }
int32_t PageLayoutNumber(std::string_view text) { return NumberOrWord(text, kLayoutWords); }

uint8_t WriterLayoutCode(int32_t layoutNumber) {
  // Indexed by the layout number less one: "twocolumnleft" is number 4 and gets code 2. Numbers
  // outside 1 to 6, zero for no choice among them, get code 6.
  static constexpr std::array<uint8_t, 6> kCodes = {0, 1, 4, 2, 5, 3};
  return layoutNumber >= 1 && layoutNumber <= 6 ? kCodes[size_t(layoutNumber - 1)] : 6;
}

uint8_t InputViewerFlags(TPDFReader& reader) {
  TPDFDictionary* prefs =
      reader.Catalog ? AsDictionary(reader.ResolveObject(reader.Catalog->GetValue("ViewerPreferences"))) : nullptr;
  if (!prefs) return 0;
  uint8_t flags = 0;
  // Sets the bit of each key that holds a true boolean. HideToolbar and FitWindow together give 1
  // + 8 = 9; a missing key or a value of another type counts as false.
  for (const auto& [key, bit] : kViewerKeys) {
    TPDFObject* v = reader.ResolveObject(prefs->GetValue(key));
    if (v && v->IsBoolean() && static_cast<TPDFBoolean*>(v)->Value) flags |= bit;
  }
  return flags;
}

void CopyInfoEntries(TPDFReader& reader, TPDFWriter& writer) {
  TPDFObject* entry = reader.Trailer ? reader.ResolveObject(reader.Trailer->GetValue("Info")) : nullptr;
  // Left before the writer's dictionary is made, so an input without information does not give the
  // output an empty one.
  if (!entry || !entry->IsDictionary()) return;
  // The writer holds its Info dictionary by a plain field and lets go of it itself.
  if (!writer.Info) writer.Info = MakePDFObject<TPDFDictionary>().Release();
  for (TPDFDictionaryElement* pair : static_cast<TPDFDictionary*>(entry)->Pairs) {
    TPDFObject* value = reader.ResolveObject(pair->Value);
    // Strings, names, numbers and booleans are carried over; arrays, dictionaries and null are
    // left out. The value is resolved first, so one held by reference is stored directly, and
    // duplicated, so the writer gets an object of its own.
    if (value && (value->IsString() || value->IsName() || value->IsNumber() || value->IsBoolean()))
      writer.Info->SetValue(pair->GetKey(), CreateDuplicatePDFObject(value));
  }
}

void ApplyInfoTexts(TPDFWriter& writer, const TInfoTexts& info) {
  const std::pair<const std::string*, std::string*> fields[] = {{&info.Title, &writer.DocInfo.Title},
                                                                {&info.Author, &writer.DocInfo.Author},
                                                                {&info.Keywords, &writer.DocInfo.Keywords},
                                                                {&info.Subject, &writer.DocInfo.Subject}};
  // An empty text means not given and leaves the writer's field alone; it cannot be used to clear
  // one. The producer below is replaced in every case.
  for (const auto& [from, to] : fields)
    if (!from->empty()) *to = EncodePDFTextString(*from);
  writer.DocInfo.Producer = EncodePDFTextString(ProducerText());
}

void ApplyInfoStep(TPDFReader& reader, TPDFWriter& writer, const TInfoTexts& texts) {
  TPDFObject* entry = reader.Trailer ? reader.Trailer->GetValue("Info") : nullptr;
  TPDFDictionary* info = nullptr;
  // The writer is asked for the dictionary by the input's object number, so the objects must have
  // been moved to it before this step.
  if (entry && entry->IsReference()) {
    info = AsDictionary(writer.GetObjectByNumber(entry->ObjNum));
    // The writer has no dictionary under that number, so the one in the reader is imported. This
    // is why the reader must still be there.
    if (!info)
      if (TPDFDictionary* source = AsDictionary(reader.ResolveObject(entry)))
        info = AsDictionary(writer.ImportObject(PPDFObject::Share(source), true));
  }
  // The input's own dictionary is kept with its other entries. An input without one, or with one
  // held directly in the trailer, gets a dictionary built from DocInfo.
  if (info) {
    writer.ReplaceInfo(info);
  } else {
    writer.BuildInfoDictionary();
  }
  if (!writer.Info) return;
  // Encoded here from DocInfo, so the caller sets DocInfo.Producer as plain text before this step,
  // as DecompressPDF does.
  writer.Info->SetValue("Producer", MakePDFObject<TPDFString>(EncodePDFTextString(writer.DocInfo.Producer)));
  const std::pair<const char*, const std::string*> fields[] = {
      {"Title", &texts.Title}, {"Author", &texts.Author}, {"Keywords", &texts.Keywords}, {"Subject", &texts.Subject}};
  for (const auto& [key, value] : fields)
    if (!value->empty()) writer.Info->SetValue(key, MakePDFObject<TPDFString>(EncodePDFTextString(*value)));
}

void AddOpenAction(TPDFWriter& writer, int32_t openAtPage, int32_t zoom) {
  // Only page 1 itself without a zoom is where every viewer opens anyway; a
  // page below 1 asks for the first page and gets an action for it.
  if (openAtPage == 1 && zoom <= 0) return;
  const int count = writer.GetPageCount();
  if (count < 1) return;
  // Pages out of range go to the nearest one: 0 gives the first page and 99 in a document of 10
  // gives the tenth.
  TPDFDictionary* page = writer.GetPage(std::clamp(openAtPage, 1, count));
  // The destination refers to the page by its object number, so a page without one cannot be a
  // target.
  if (!page || page->ObjNum <= 0) return;
  auto dest = MakePDFObject<TPDFArray>();
  dest->Add(TPDFIndirectObject::CreateIndirect(page->ObjNum));
  // 2 to 5 choose a way of fitting the page; the nulls of FitH and FitV leave the position to the
  // viewer. The rest is a factor: 1 is full size, and above 5 the number is a percentage, so 150
  // gives 1.5 and 9000 is held to 6400, or 64. Zero or less writes null, which keeps the viewer's
  // current zoom.
  switch (zoom) {
    case 2: dest->Add(MakePDFObject<TPDFName>("Fit")); break;
    case 3: dest->Add(MakePDFObject<TPDFName>("FitH")); dest->Add(MakePDFObject<TPDFNull>()); break;
    case 4: dest->Add(MakePDFObject<TPDFName>("FitV")); dest->Add(MakePDFObject<TPDFNull>()); break;
    case 5: dest->Add(MakePDFObject<TPDFName>("FitB")); break;
    default:
      dest->Add(MakePDFObject<TPDFName>("XYZ"));
      dest->Add(MakePDFObject<TPDFNull>());
      dest->Add(MakePDFObject<TPDFNull>());
      if (zoom == 1)
        dest->Add(TPDFNumber::Create(1));
      else if (zoom > 5)
        dest->Add(TPDFNumber::CreateReal(std::min(zoom, 6400) / 100.0));
      else
        dest->Add(MakePDFObject<TPDFNull>());
  }
  auto action = MakePDFObject<TPDFDictionary>();
  action->SetName("S", "GoTo");
  action->SetValue("D", std::move(dest));
  writer.Catalog->SetValue("OpenAction", std::move(action));
}

// Whether the password the reader was given opens the document, as its
// user or as its owner password.
bool PasswordOpens(TPDFReader& reader) {
  // A document without encryption counts as opened whatever password came with it.
  return !(reader.IsEncrypted || reader.HasEncryptEntry) || reader.PasswordOpened;
}

std::unique_ptr<TKeptEncryption> EncryptionOf(const std::string& file, const std::string& password, TPDFReader* open) {
  std::unique_ptr<TPDFReader> own;
  TPDFReader* source = open;
  // The reader already open is used again when it holds the same file; Password then plays no
  // part, since that reader was opened with its own.
  if (!source || !platform::fs::SameFile(file, source->FileName)) {
    if (!platform::fs::FileExists(file))
      pdfbase::RaiseError("The PDF whose encryption is to be kept is not found: " + file);
    try {
      own = TPDFReader::Create(file, password, true, false);
    } catch (const EPDFEncryptedError&) {
      // Left null so that the refusal ends in the wrong-password error below, which names the
      // file.
      own.reset();
    }
    source = own.get();
  }
  // Null tells the caller that the file has no encryption to keep. Failure to open it is an
  // exception instead, so the two cannot be confused.
  if (source && !source->HasEncryptEntry) return nullptr;
  std::unique_ptr<TKeptEncryption> kept = source ? source->EncryptionToKeep() : nullptr;
  if (!kept)
    throw pdfbase::EPDFError("The encryption of " + file + " cannot be kept: the password does not open it",
                             pdfbase::TPDFErrorKind::BadPassword);
  return kept;
}

void KeepEncryption(TPDFWriter& writer, const TEncryptParams& params, std::unique_ptr<TKeptEncryption> kept) {
  // New encryption takes precedence over kept encryption, and a null Kept changes nothing.
  if (!params.Encrypt && kept) writer.KeepEncryption(std::move(kept));
}

void ApplyVersionDigit(TPDFWriter& writer, char digit, const TPDFReader& reader) {
  // '2' to '7' give version 1.2 to 1.7. Other characters, 'd' as well as '0' and '1', fall through
  // to the input's version.
  if (digit >= '2' && digit <= '9') {
    writer.MajorVersion = 1;
    // Both digits are written as version 1.7 with extension level 3, not as a version 1.8 or 1.9.
    if (digit == '8' || digit == '9') {
      writer.VersionChar = '7';
      writer.ExtensionBaseVersion = "1.7";
      writer.ExtensionLevel = 3;
    } else {
      writer.VersionChar = digit;
    }
    return;
  }
  // When the reader has no usable digit, the writer keeps the version it started with; the
  // extension fields below are copied all the same.
  if (reader.PDFVersionChar >= '0' && reader.PDFVersionChar <= '9') {
    writer.VersionChar = reader.PDFVersionChar;
    writer.MajorVersion = reader.PDFMajorVersion;
  }
  writer.ExtensionBaseVersion = reader.ExtensionBaseVersion;
  writer.ExtensionLevel = reader.ExtensionLevel;
}

}  // namespace pdftool

namespace pdftool {

void ApplyXMPStep(TPDFReader& reader, TPDFWriter& writer, const TInfoTexts& texts, const TXMPRows& rows) {
  TPDFObject* entry = reader.Catalog ? reader.Catalog->GetValue("Metadata") : nullptr;
  // The stream is found in the writer by the input's object number, so this step belongs after the
  // objects were added and before Save lets the reader go. A missing entry or one that is no
  // reference ends it.
  if (!entry || !entry->IsReference()) return;
  TPDFObject* held = writer.GetObjectByNumber(entry->ObjNum);
  if (!held || !held->IsStream()) return;
  auto* stream = static_cast<TPDFStream*>(held);
  std::string text;
  try {
    text = GetStreamContentAsString(stream, true);
  } catch (const std::exception&) {
    return;  // a packet that does not decode stays as it is
  }
  if (text.empty()) return;
  TXMPPatch patch;
  patch.Producer = ProducerText();
  // The modification date set for the information dictionary is preferred, so that both places
  // agree; without one the current time is used.
  if (rows.ModifyDate)
    patch.ModifyDate =
        DateToXMPDate(writer.DocInfo.ModDate.Time > 0 ? writer.DocInfo.ModDate : TPDFDate(NowDateTime()));
  patch.Title = texts.Title;
  patch.Subject = texts.Subject;
  patch.Author = texts.Author;
  patch.Keywords = texts.Keywords;
  patch.InsertTitle = rows.InsertTitle;
  patch.CreatorTool = rows.CreatorTool;
  writer.ReplaceMetadataStream(stream);
  writer.SetStreamContent(stream, PatchXMP(text, patch));
  // The new content is plain text, so the old filter entries must go, or a viewer would try to
  // decode it.
  stream->Dictionary->Remove("Filter");
  stream->Dictionary->Remove("DecodeParms");
}

void TDocumentRewrite::BeginEncryption(const TEncryptParams& encryption) {
  // Open keeps a writer that already exists, so the encryption settings made here survive when
  // this runs first.
  if (!Writer) Writer = TPDFWriter::CreateInMemory();
  ApplyEncryption(*Writer, encryption);
  Writer->BeginEncryption();
}

void TDocumentRewrite::Open(const std::string& file, const std::string& password) {
  // Each stage sets its code before it starts, so after an exception Step names the stage that
  // failed.
  Step = -200;
  if (!platform::fs::FileExists(file)) pdfbase::RaiseError("Input file not found: " + file);
  Reader = TPDFReader::Create(file, password, false, false);
  // Kept for Save, which may need it to open the file named by EncryptAs.
  Password = password;
  // Undecryptable data must never be written out as if it were plain.
  if ((Reader->HasEncryptEntry && !Reader->IsEncrypted) || !PasswordOpens(*Reader))
    throw pdfbase::EPDFError("The password does not open " + file, pdfbase::TPDFErrorKind::BadPassword);
  // Has to be set before the objects are loaded. Save closes the input before it writes the
  // output.
  Reader->StreamsInMemory = true;
  Step = -205;
  Reader->LoadAllObjects();
  Step = -300;
  if (!Writer) Writer = TPDFWriter::CreateInMemory();
  Writer->DropAnnotations = Writer->DropOutlines = Writer->DropThreads = false;
  Step = -210;
  Reader->AddAllObjects(Writer.get());
}

namespace {

// Page attributes inherited from the page tree are written on every page
// and taken off the tree's nodes: a linearized file may not inherit them.
void PushDownInheritedAttributes(TPDFWriter& w) {
  static constexpr const char* kKeys[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
  // Gathers the tree nodes of all pages. They are stripped after the last page is done, because
  // pages share nodes and a later one may still inherit from them.
  std::set<TPDFDictionary*> nodes;
  const int count = w.GetPageCount();
  for (int i = 1; i <= count; ++i) {
    TPDFDictionary* page = w.GetPage(i);
    if (!page) continue;
    std::vector<TPDFDictionary*> chain;
    std::set<TPDFDictionary*> seen{page};
    // Collects the ancestors, nearest first. The set of nodes seen stops a Parent chain that runs
    // in a circle, and 64 levels are the limit.
    for (TPDFDictionary* node = AsDictionary(w.ResolveObject(page->GetValue("Parent"), 0));
         node && seen.insert(node).second && chain.size() < 64;
         node = AsDictionary(w.ResolveObject(node->GetValue("Parent"), 0)))
      chain.push_back(node);
    for (const char* key : kKeys) {
      // The page's own value wins, then the nearest ancestor's: with a MediaBox on both the root
      // and a node between, the page gets the one between.
      if (page->GetValue(key)) continue;
      for (TPDFDictionary* node : chain)
        if (TPDFObject* value = node->GetValue(key)) {
          // A duplicate, since several pages may take the same value and the node's own is removed
          // at the end.
          page->SetValue(key, CreateDuplicatePDFObject(value));
          break;
        }
    }
    nodes.insert(chain.begin(), chain.end());
  }
  for (TPDFDictionary* node : nodes)
    for (const char* key : kKeys) node->Remove(key);
}

// The options' five preferences written into the catalog's
// /ViewerPreferences (a numbered dictionary made when it has none): all five,
// true or false, with All; else only those Flags sets, as true. The
// dictionary's other entries stay as they are.
void SetViewerPreferences(TPDFWriter& w, uint8_t flags, bool all) {
  // 0x1F is 1 + 2 + 4 + 8 + 16, the bits of the five option keys. With none of them set, no empty
  // dictionary is made.
  if (!all && (flags & 0x1F) == 0) return;
  TPDFDictionary* prefs = AsDictionary(w.ResolveObject(w.Catalog->GetValue("ViewerPreferences"), 0));
  if (!prefs) {
    prefs = StoreNewObject(w, MakePDFObject<TPDFDictionary>());
    w.Catalog->SetValue("ViewerPreferences", TPDFIndirectObject::CreateIndirect(prefs->ObjNum));
  }
  for (size_t i = 0; i < kOptionViewerKeys; ++i) {
    const bool on = (flags & kViewerKeys[i].second) != 0;
    // Without All an unset flag leaves the entry as it was, so a HideToolbar that is true in the
    // input stays true.
    if (all || on) prefs->SetValue(kViewerKeys[i].first, MakePDFObject<TPDFBoolean>(on));
  }
}

}  // namespace

void TDocumentRewrite::Save(const std::string& output, const TEncryptParams& encryption,
                            const TViewerSettings& viewer, bool linearize, bool renumber) {
  TPDFWriter& w = *Writer;
  // Refuses a wrong key length before the writer is touched. Without encryption zero is passed, so
  // a length nobody uses does not stop the save.
  CheckKeyLength(encryption.Encrypt ? encryption.KeyLength : 0);
  ApplyEncryption(w, encryption);
  if (!encryption.Encrypt && !encryption.EncryptAs.empty())
    KeepEncryption(w, encryption, EncryptionOf(encryption.EncryptAs, Password, Reader.get()));
  // Zoom, page mode and page layout follow one rule: the option when given, else what the input
  // says. They are worked out here because they read from the Reader, which is released below.
  const int32_t zoom = viewer.OpenMagnification > 0 ? viewer.OpenMagnification : Reader->GetOpenActionZoom();
  auto catalogName = [&](const char* key) {
    TPDFObject* v = Reader->Catalog ? Reader->ResolveObject(Reader->Catalog->GetValue(key)) : nullptr;
    return v && v->IsName() ? static_cast<TPDFName*>(v)->Value : std::string();
  };
  const int32_t mode = viewer.PageMode ? viewer.PageMode : PageModeNumber(catalogName("PageMode"));
  // The writer's mode is set when one was found, whereas the layout is set in either case, with
  // code 6 for none.
  if (mode) w.PageMode = uint8_t(mode);
  w.PageLayout = WriterLayoutCode(viewer.PageLayout ? viewer.PageLayout : PageLayoutNumber(catalogName("PageLayout")));
  // Set in the catalog's own dictionary, which keeps its other entries; the
  // writer's flags would replace it.
  w.ViewerFlags = 0;
  SetViewerPreferences(w, viewer.ViewerFlags, WriteViewerPreferences);
  w.Linearize = linearize;
  // Done while the page tree can still be changed, before the writer saves.
  if (linearize) PushDownInheritedAttributes(w);
  Step = -110;
  w.RemoveSignatures();
  Step = -207;
  // The input is closed and the reader released before the output is written. Whatever needs the
  // Reader must stand above this point.
  Reader->CloseFile();
  Step = -299;
  Reader.reset();
  SaveWithOpenAction(w, output, renumber, viewer.OpenAtPage, zoom, Step);
  // Replaces the stage code left by the save: -777 when the writer was aborted, 0 for a finished
  // document.
  Step = w.Aborted ? -777 : 0;
}

// Body makes the calls on the rewrite, and its Step is the result in both cases: what Save left on
// success, or the stage that was running when an exception came. The message goes to standard
// output.
int32_t RunRewrite(const std::function<void(TDocumentRewrite&)>& body) {
  TDocumentRewrite rewrite;
  try {
    body(rewrite);
    return rewrite.Step;
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
    return rewrite.Step;
  }
}

}  // namespace pdftool
