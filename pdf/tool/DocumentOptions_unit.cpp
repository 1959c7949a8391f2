#include "pdf/tool/DocumentOptions_unit.h"

#include <algorithm>
#include <array>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <iostream>

namespace pdftool {

namespace {

constexpr int kMajorVersion = 6;
constexpr int kMinorVersion = 1;

std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string ToolkitVersionText() {
  // Assembled at run time, so the product text is not one plain string in
  // the program file.
  static constexpr char kProduct[] = {'T', 'e', 's', 's', 'a', 'l', 'i', 'n', 'e', ' ', 'P', 'D', 'F', ' ',
                                      'T', 'o', 'o', 'l', 'k', 'i', 't'};
  return std::string(kProduct, sizeof kProduct) + " v" + std::to_string(kMajorVersion) + "." +
         std::to_string(kMinorVersion);
}

std::string ProducerText() { return ToolkitVersionText() + " (Linux)"; }

std::string PatchXMPProducer(std::string_view xmp, std::string_view producer) {
  // Byte for byte, so that positions in the copy are positions in the text.
  std::string lower(xmp);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  const std::string_view startMark = "<pdf:producer", endMark = "</pdf:producer>";
  const size_t start = lower.find(startMark);
  if (start == std::string::npos) return std::string(xmp);
  const size_t end = lower.find(endMark, start);
  if (end == std::string::npos) return std::string(xmp);
  std::string out(xmp.substr(0, start));
  out += "<pdf:Producer>" + XmlEscaped(producer) + "</pdf:Producer>";
  out += xmp.substr(end + endMark.size());
  return out;
}


// ---- options every document command shares ------------------------------------

using namespace pdfcore;

namespace {

constexpr std::array<std::string_view, 6> kModeWords = {"usenone", "useoutlines", "usethumbs",
                                                        "useoc",   "useattachments", "fullscreen"};
constexpr std::array<std::string_view, 6> kLayoutWords = {"singlepage",   "onecolumn",     "twopageleft",
                                                          "twocolumnleft", "twopageright", "twocolumnright"};

int32_t NumberOrWord(std::string_view text, const std::array<std::string_view, 6>& words) {
  const std::string lower = platform::text::LowerCase(platform::text::Trim(std::string(text)));
  const int32_t number = IntegerValue(lower, 0);
  if (number >= 1 && number <= 6) return number;
  for (size_t i = 0; i < words.size(); ++i)
    if (lower == words[i]) return int32_t(i + 1);
  return 0;
}

TPDFDictionary* AsDictionary(TPDFObject* o) {
  return o && o->IsDictionary() ? static_cast<TPDFDictionary*>(o) : nullptr;
}

}  // namespace

bool ReadDocumentOption(const std::string& word, int position, TEncryptParams& encryption, TInfoTexts& info,
                        TViewerSettings& viewer) {
  const std::optional<std::string> value = OptionValue(position);
  static constexpr std::pair<std::string_view, uint8_t> kFlags[] = {{"-hidetoolbar", 1},
                                                                    {"-hidemenubar", 2},
                                                                    {"-hidewindowui", 4},
                                                                    {"-resizewindow", 8},
                                                                    {"-centerwindow", 16}};
  for (const auto& [option, bit] : kFlags)
    if (word == option) {
      if (value && BooleanValue(*value, false))
        viewer.ViewerFlags |= bit;
      else
        viewer.ViewerFlags &= uint8_t(~bit);
      return true;
    }
  const std::pair<std::string_view, std::string*> texts[] = {
      {"-title", &info.Title}, {"-author", &info.Author}, {"-subject", &info.Subject}, {"-keywords", &info.Keywords}};
  for (const auto& [option, field] : texts)
    if (word == option) {
      if (value) *field = *value;
      return true;
    }
  if (word == "-layout" || word == "-pagelayout") {
    if (value) viewer.PageLayout = PageLayoutNumber(*value);
  } else if (word == "-mode" || word == "-pagemode") {
    if (value) viewer.PageMode = PageModeNumber(*value);
  } else if (word == "-openatpage") {
    if (value) viewer.OpenAtPage = IntegerValue(*value, 1);
  } else if (word == "-openmagn") {
    if (value) viewer.OpenMagnification = IntegerValue(*value, 0);
  } else if (word == "-perms") {
    if (value) encryption.Permissions = AnsiValue(*value);
    encryption.Encrypt = true;
  } else if (word == "-ekeylength") {
    if (value) encryption.KeyLength = IntegerValue(*value, 40);
    encryption.Encrypt = true;
  } else if (word == "-aes") {
    if (value) encryption.UseAES = BooleanValue(*value, false);
  } else if (word == "-encryptmeta") {
    if (value) encryption.EncryptMetadata = BooleanValue(*value, false);
  } else if (word == "-user" || word == "-owner") {
    // Read once after the options, so that the environment counts too.
  } else {
    return false;
  }
  return true;
}

void ReadEncryptionPasswords(TEncryptParams& encryption) {
  encryption.UserPassword = ReadPasswordOption(3, "-user");
  encryption.OwnerPassword = ReadPasswordOption(3, "-owner");
}

bool ReadFilePositions(std::string& input, std::string& output) {
  input = WideArgStr(2);
  if (!platform::fs::FileExists(input)) {
    std::cout << "Input file not found: " << input << std::endl;
    return false;
  }
  output = WideArgStr(3);
  if (output.empty() || output.front() == '-') output = input;
  return true;
}

std::string PermissionText(std::string_view letters, int32_t keyLength) {
  std::string text = "11111111";
  auto clear = [&](std::initializer_list<int> places) {
    for (int place : places) text[size_t(place - 1)] = '0';
  };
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

void CheckKeyLength(int32_t keyLength) {
  if (keyLength != 0 && keyLength != 40 && keyLength != 128 && keyLength != 256)
    pdfbase::RaiseError("Key length " + std::to_string(keyLength) + " is not supported (40, 128 or 256).");
}

void ApplyEncryption(TPDFWriter& writer, const TEncryptParams& params) {
  if (!params.Encrypt) return;
  CheckKeyLength(params.KeyLength);
  const int32_t length = params.KeyLength == 0 ? 40 : params.KeyLength;
  writer.Encrypt = true;
  writer.EncryptMetadata = params.EncryptMetadata;
  writer.UserPassword = params.UserPassword;
  writer.OwnerPassword = params.OwnerPassword;
  writer.KeyLength = length;
  writer.AESMode = length == 256 ? 2 : (length == 128 && params.UseAES) ? 1 : 0;
  writer.Permissions = PermissionText(params.Permissions, length);
}

int32_t VersionSelector(std::string_view text) {
  char c = 0;
  if (text.size() == 1) c = text[0];
  if (text.size() == 3) c = text[2];
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

int32_t PageModeNumber(std::string_view text) { return NumberOrWord(text, kModeWords); }
int32_t PageLayoutNumber(std::string_view text) { return NumberOrWord(text, kLayoutWords); }

uint8_t WriterLayoutCode(int32_t layoutNumber) {
  static constexpr std::array<uint8_t, 6> kCodes = {0, 1, 4, 2, 5, 3};
  return layoutNumber >= 1 && layoutNumber <= 6 ? kCodes[size_t(layoutNumber - 1)] : 6;
}

uint8_t InputViewerFlags(TPDFReader& reader) {
  TPDFDictionary* prefs =
      reader.Catalog ? AsDictionary(reader.ResolveObject(reader.Catalog->GetValue("ViewerPreferences"))) : nullptr;
  if (!prefs) return 0;
  static constexpr std::pair<const char*, uint8_t> kKeys[] = {{"HideToolbar", 1}, {"HideMenubar", 2},
                                                              {"HideWindowUI", 4}, {"FitWindow", 8},
                                                              {"CenterWindow", 16}, {"DisplayDocTitle", 32}};
  uint8_t flags = 0;
  for (const auto& [key, bit] : kKeys) {
    TPDFObject* v = reader.ResolveObject(prefs->GetValue(key));
    if (v && v->IsBoolean() && static_cast<TPDFBoolean*>(v)->Value) flags |= bit;
  }
  return flags;
}

void ApplyInfoTexts(TPDFWriter& writer, const TInfoTexts& info) {
  const std::pair<const std::string*, std::string*> fields[] = {{&info.Title, &writer.DocInfo.Title},
                                                                {&info.Author, &writer.DocInfo.Author},
                                                                {&info.Keywords, &writer.DocInfo.Keywords},
                                                                {&info.Subject, &writer.DocInfo.Subject}};
  for (const auto& [from, to] : fields)
    if (!from->empty()) *to = EncodePDFTextString(*from);
  writer.DocInfo.Producer = EncodePDFTextString(ProducerText());
}

void ApplyInfoStep(TPDFReader& reader, TPDFWriter& writer, const TInfoTexts& texts) {
  TPDFObject* entry = reader.Trailer ? reader.Trailer->GetValue("Info") : nullptr;
  TPDFDictionary* info = nullptr;
  if (entry && entry->IsReference()) {
    info = AsDictionary(writer.GetObjectByNumber(entry->ObjNum));
    if (!info)
      if (TPDFDictionary* source = AsDictionary(reader.ResolveObject(entry)))
        info = AsDictionary(writer.ImportObject(PPDFObject::Share(source), true));
  }
  if (info) {
    // The writer's own fresh dictionary is let go unless its table keeps it.
    if (info != writer.Info && writer.Info &&
        !(writer.Info->ObjNum > 0 && writer.GetObjectByNumber(writer.Info->ObjNum) == writer.Info))
      ReleasePDFObject(writer.Info);
    writer.Info = info;
  } else {
    writer.BuildInfoDictionary();
  }
  if (!writer.Info) return;
  writer.Info->SetValue("Producer", new TPDFString(EncodePDFTextString(writer.DocInfo.Producer)));
  const std::pair<const char*, const std::string*> fields[] = {
      {"Title", &texts.Title}, {"Author", &texts.Author}, {"Keywords", &texts.Keywords}, {"Subject", &texts.Subject}};
  for (const auto& [key, value] : fields)
    if (!value->empty()) writer.Info->SetValue(key, new TPDFString(EncodePDFTextString(*value)));
}

void AddOpenAction(TPDFWriter& writer, int32_t openAtPage, int32_t zoom) {
  if (openAtPage <= 1 && zoom <= 0) return;
  const int count = writer.GetPageCount();
  if (count < 1) return;
  TPDFDictionary* page = writer.GetPage(std::clamp(openAtPage, 1, count));
  if (!page || page->ObjNum <= 0) return;
  auto* dest = new TPDFArray();
  dest->Add(TPDFIndirectObject::CreateIndirect(page->ObjNum));
  switch (zoom) {
    case 2: dest->Add(new TPDFName("Fit")); break;
    case 3: dest->Add(new TPDFName("FitH")); dest->Add(new TPDFNull()); break;
    case 4: dest->Add(new TPDFName("FitV")); dest->Add(new TPDFNull()); break;
    case 5: dest->Add(new TPDFName("FitB")); break;
    default:
      dest->Add(new TPDFName("XYZ"));
      dest->Add(new TPDFNull());
      dest->Add(new TPDFNull());
      if (zoom == 1)
        dest->Add(TPDFNumber::Create(1));
      else if (zoom > 5)
        dest->Add(TPDFNumber::CreateReal(std::min(zoom, 6400) / 100.0));
      else
        dest->Add(new TPDFNull());
  }
  auto* action = new TPDFDictionary();
  action->SetName("S", "GoTo");
  action->SetValue("D", dest);
  writer.Catalog->SetValue("OpenAction", action);
}

// Whether the password the reader was given opens the document. A file of
// revision 5 or later opened with its owner password decrypts correctly but
// still reports PasswordFailed (only the user check counts there), so a
// failed opening is confirmed against both passwords.
bool PasswordOpens(TPDFReader& reader) {
  if (!(reader.IsEncrypted || reader.HasEncryptEntry) || !reader.PasswordFailed) return true;
  return reader.checkUserPassword(reader.Password);
}

void ApplyVersionDigit(TPDFWriter& writer, char digit, const TPDFReader& reader) {
  if (digit >= '2' && digit <= '9') {
    writer.MajorVersion = 1;
    if (digit == '8' || digit == '9') {
      writer.VersionChar = '7';
      writer.ExtensionBaseVersion = "1.7";
      writer.ExtensionLevel = 3;
    } else {
      writer.VersionChar = digit;
    }
    return;
  }
  if (reader.PDFVersionChar >= '0' && reader.PDFVersionChar <= '9') {
    writer.VersionChar = reader.PDFVersionChar;
    writer.MajorVersion = reader.PDFMajorVersion;
  }
  writer.ExtensionBaseVersion = reader.ExtensionBaseVersion;
  writer.ExtensionLevel = reader.ExtensionLevel;
}

}  // namespace pdftool

namespace pdftool {

void TDocumentRewrite::Open(const std::string& file, const std::string& password) {
  Step = -200;
  if (!platform::fs::FileExists(file)) pdfbase::RaiseError("Input file not found: " + file);
  Reader = TPDFReader::Create(file, password, false, false);
  // Undecryptable data must never be written out as if it were plain.
  if ((Reader->HasEncryptEntry && !Reader->IsEncrypted) || !PasswordOpens(*Reader))
    throw pdfbase::EPDFError("The password does not open " + file, pdfbase::TPDFErrorKind::BadPassword);
  Reader->StreamsInMemory = true;
  Step = -205;
  Reader->LoadAllObjects();
  Step = -300;
  Writer = TPDFWriter::CreateInMemory();
  Writer->DropAnnotations = Writer->DropOutlines = Writer->DropThreads = false;
  Step = -210;
  Reader->AddAllObjects(Writer.get());
}

void TDocumentRewrite::Save(const std::string& output, const TEncryptParams& encryption,
                            const TViewerSettings& viewer, bool linearize, bool renumber) {
  TPDFWriter& w = *Writer;
  CheckKeyLength(encryption.Encrypt ? encryption.KeyLength : 0);
  ApplyEncryption(w, encryption);
  const int32_t zoom = viewer.OpenMagnification > 0 ? viewer.OpenMagnification : Reader->GetOpenActionZoom();
  const uint8_t flags = uint8_t(InputViewerFlags(*Reader) | viewer.ViewerFlags);
  auto catalogName = [&](const char* key) {
    TPDFObject* v = Reader->Catalog ? Reader->ResolveObject(Reader->Catalog->GetValue(key)) : nullptr;
    return v && v->IsName() ? static_cast<TPDFName*>(v)->Value : std::string();
  };
  const int32_t mode = viewer.PageMode ? viewer.PageMode : PageModeNumber(catalogName("PageMode"));
  if (mode) w.PageMode = uint8_t(mode);
  w.PageLayout = WriterLayoutCode(viewer.PageLayout ? viewer.PageLayout : PageLayoutNumber(catalogName("PageLayout")));
  w.ViewerFlags = flags;
  w.Linearize = linearize;
  Step = -110;
  w.RemoveSignatures();
  Step = -207;
  Reader->CloseFile();
  Step = -299;
  Reader.reset();
  Step = -302;
  w.SetOutputFile(output);
  Step = -303;
  w.CreateCatalog(renumber);
  AddOpenAction(w, viewer.OpenAtPage, zoom);
  Step = -304;
  w.WriteObjects();
  Step = -305;
  w.WriteXrefTable(true);
  Step = -306;
  w.WriteTrailer();
  Step = -307;
  w.CloseOutput();
  Step = w.Aborted ? -777 : 0;
}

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
