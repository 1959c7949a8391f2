#include "pdf/core/PDFReader_unit.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/core/PDFFilters_unit.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"

namespace pdfcore {

using pdfbase::RaiseNamedError;

namespace {

// Deepest chain of fetches that start other fetches (an indirect /Length
// inside an object stream inside ...).
constexpr int kMaxFetchDepth = 32;
// The most bytes one trailer or dictionary parse of the rebuild may read.
constexpr int64_t kMaxRebuildParse = int64_t(1) << 20;
// How far after an object header the rebuild looks for the type of a
// cross-reference or object stream.
constexpr size_t kObjectHeadWindow = 4096;

bool TokenInt(const TPDFTokeniser& t, int64_t& value) {
  if (t.TokenType != ttNumber || t.TokenText.find('.') != std::string::npos) return false;
  auto v = platform::text::TryStrToInt(t.TokenText);
  if (!v) return false;
  value = *v;
  return true;
}

// A direct, non-negative integer.
bool DirectCount(const TPDFObject* obj, int64_t& value) {
  if (!obj || !obj->IsNumber()) return false;
  const auto* n = static_cast<const TPDFNumber*>(obj);
  if (n->IsReal() || n->IntValue < 0) return false;
  value = n->IntValue;
  return true;
}

bool IsType(const TPDFObject* dict, std::string_view type) { return GetTypeName(dict) == type; }

// A number token; an integer beyond 32 bits (real writers put /P as an
// unsigned number) is kept as a real rather than failing its object.
TPDFOwned<TPDFNumber> ReadNumberToken(const std::string& text) {
  if (text.find('.') == std::string::npos)
    if (auto v = platform::text::TryStrToInt(text);
        v && (*v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())) {
      TPDFOwned<TPDFNumber> n = TPDFNumber::CreateReal(double(*v));
      n->IntValue = *v < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
      return n;
    }
  return TPDFNumber::CreateFromText(text);
}

TPDFDictionary* AsDict(TPDFObject* obj) {
  return obj && obj->IsDictionary() ? static_cast<TPDFDictionary*>(obj) : nullptr;
}

bool IsBlankNotEol(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\0'; }

// Whether an object's text names a security handler: the password one
// ("/Standard" as a whole name, not "/StandardEncoding") or the public-key
// one. Only such objects are parsed by the scan for it.
bool NamesSecurityHandler(std::string_view text) {
  if (text.find("PubSec") != std::string_view::npos) return true;
  for (size_t at = text.find("/Standard"); at != std::string_view::npos; at = text.find("/Standard", at + 1)) {
    const size_t end = at + 9;
    if (end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end]))) return true;
  }
  return false;
}

// The /Filter of an encryption dictionary (a password handler's with its
// /O and /U, or a public-key handler's); empty for any other dictionary.
std::string SecurityHandlerOf(const TPDFDictionary* dict) {
  const TPDFName* filter = dict ? dict->GetName("Filter") : nullptr;
  if (!filter) return {};
  if (filter->Value == "Standard") return dict->GetValue("O") && dict->GetValue("U") ? filter->Value : std::string();
  return filter->Value.find("PubSec") != std::string::npos ? filter->Value : std::string();
}

// True when only blanks stand between Pos and the start of its line (or
// the start of the range).
bool BeginsLine(std::string_view d, size_t pos, size_t from) {
  size_t i = pos;
  while (i > from && IsBlankNotEol(d[i - 1])) --i;
  return i == from || d[i - 1] == '\r' || d[i - 1] == '\n';
}

}  // namespace

// ---- construction ----------------------------------------------------------------

EPDFEncryptedError::EPDFEncryptedError(const pdfbase::EPDFError& cause, bool needsPassword,
                                       int revision)
    : pdfbase::EPDFError(cause.what(), cause.Kind, cause.ObjectNumber, cause.Offset),
      NeedsPassword(needsPassword),
      Revision(revision) {}

TPDFReader::TPDFReader(const std::string& fileName, const std::string& password, bool onDemand,
                       bool prepare) {
  OnDemand = onDemand;
  FileName = fileName;
  Password = password;
  try {
    Open(prepare);
  } catch (const std::exception& e) {
    const bool encrypted = HasEncryptEntry;
    const bool needsPassword = passwordRefused_;
    const int revision = Encryption ? Encryption->Revision : 0;
    Release();
    // A failure with no kind of its own means the file could not be read.
    const auto* pdfError = dynamic_cast<const pdfbase::EPDFError*>(&e);
    pdfbase::EPDFError cause =
        pdfError ? *pdfError : pdfbase::EPDFError(e.what(), TPDFErrorKind::Damaged);
    if (cause.Kind == TPDFErrorKind::General) cause.Kind = TPDFErrorKind::Damaged;
    if (encrypted) throw EPDFEncryptedError(cause, needsPassword, revision);
    if (!pdfError || pdfError->Kind == TPDFErrorKind::General) throw cause;
    throw;
  }
}

TPDFReader::TPDFReader(TDeferredOpen, const std::string& fileName) { FileName = fileName; }

TPDFReader::~TPDFReader() { Release(); }

void TPDFReader::Release() {
  ReleaseCache();
  SetTrailer({});
  Catalog = PagesRoot = Outlines = NamesDict = EncryptDict = nullptr;
  ThreadsDict = nullptr;
  AcroForm = nullptr;
  PageRefs.reset();
  ObjectStreams.reset();
  UsedPages.reset();
  LengthObjects.reset();
  NamedDests.reset();
  OutlineObjects.reset();
  AnnotObjects.reset();
  ThreadObjects.reset();
  Tokeniser.reset();
  FileData.reset();
  Encryption.reset();
  XrefEntries.clear();
  scan_.reset();
}

void TPDFReader::ReleaseCache() {
  PendingStrings.clear();
  objStms_.clear();
  for (PPDFObject& o : Objects) o.Reset();
}

void TPDFReader::SetTrailer(TPDFOwned<TPDFDictionary> trailer) {
  trailer_ = std::move(trailer);
  Trailer = trailer_.get();
}

void TPDFReader::Pump(const char* status) { SetStatus(status); }

void TPDFReader::Open(bool prepare) {
  PDFVersionChar = '\0';
  PDFMajorVersion = 1;
  ExtensionBaseVersion.clear();
  ExtensionLevel = 0;
  IsPDFA = false;
  LinearizedSeen = false;
  ConvertNamedDests = true;
  OpenFile(FileName);
  if (!FileData) RaiseNamedError("no file to read", "readPDF");
  LengthObjects = std::make_unique<TPDFObjectList>(true);
  UsedPages = std::make_unique<TPDFObjectList>(true);
  Encryption = std::make_unique<TPDFEncryption>();

  const std::string ext =
      platform::text::LowerCase(std::filesystem::path(FileName).extension().string());
  // A file without the header is read as viewers read it: whole, by
  // scanning; when the scan finds no document either, the header's error
  // stands.
  std::optional<pdfbase::EPDFError> noHeader;
  if (ext != ".fdf" && ext != ".xml" && ext != ".xfdf") {
    try {
      PDFVersionChar = Tokeniser->checkPDFHeader();
      PDFMajorVersion = Tokeniser->MajorVersion;
    } catch (const pdfbase::EPDFError& e) {
      noHeader = e;
      PDFVersionChar = '4';
    }
  }

  bool rebuilt = false;
  xrefChainBroken_ = false;
  try {
    if (noHeader) throw *noHeader;
    readXref();
  } catch (const std::exception& first) {
    SetTrailer({});
    if (noHeader || !ReadXrefFromHeader()) {
      try {
        rebuildXref();
        rebuilt = true;
        Recovered(noHeader ? "no file header; the file was read by a scan"
                           : "unreadable cross-reference data rebuilt by a scan of the file");
      } catch (const std::exception&) {
        if (noHeader) throw *noHeader;
        RaiseNamedError(std::string("Rebuild failed. ") + first.what(), "readPDF");
      }
    }
  }
  if (!Trailer) RaiseNamedError("Error reading trailer.", "readPDF");
  if (!rebuilt && xrefChainBroken_) FillMissingFromScan();

  ReadSecurity(prepare, rebuilt);
  if (rebuilt || xrefChainBroken_) RefuseLostEncryption();
  if (rebuilt || xrefChainBroken_) IndexRebuiltObjectStreams();
  fileObjects_ = int64_t(XrefEntries.size() / 2);
  if (!(IsEncrypted && !PasswordOpened && Password.empty())) {
    try {
      ReadCatalog();
    } catch (const std::exception&) {
      // Cross-reference data that parses but points nowhere: find the
      // objects by scanning, as for a table that does not parse at all.
      if (rebuilt || (IsEncrypted && !PasswordOpened)) throw;
      ReleaseCache();
      fileObjects_ = 0;
      rebuildXref();
      Recovered("cross-reference data that points nowhere rebuilt by a scan of the file");
      ReadSecurity(prepare, true);
      RefuseLostEncryption();
      IndexRebuiltObjectStreams();
      fileObjects_ = int64_t(XrefEntries.size() / 2);
      ReadCatalog();
    }
  }
  if (IsEncrypted) StreamsInMemory = true;
  if (prepare) LoadAllObjects();
  if (Catalog) {
    HasSignatures = Catalog->GetValue("Perms") != nullptr;
    if (TPDFDictionary* ext = AsDict(ResolveObject(Catalog->GetValue("Extensions"))))
      if (TPDFDictionary* adbe = AsDict(ResolveObject(ext->GetValue("ADBE")))) {
        if (TPDFName* base = adbe->GetName("BaseVersion")) ExtensionBaseVersion = base->Value;
        TPDFObject* level = ResolveObject(adbe->GetValue("ExtensionLevel"));
        if (level && level->IsNumber()) ExtensionLevel = static_cast<TPDFNumber*>(level)->IntValue;
      }
  }
  if (AcroForm && AcroForm->GetValue("SigFlags")) HasSignatures = true;
}

void TPDFReader::OpenFile(const std::string& fileName) {
  if (Aborted || FileData || fileName.empty()) return;
  const std::optional<uint64_t> size = platform::fs::FileSize(fileName);
  // Offsets in the file are 32-bit values.
  if (size && *size > uint64_t(std::numeric_limits<int32_t>::max()))
    RaiseNamedError("file too large", "OpenFile");
  auto data = std::make_unique<TMemoryStream>();
  data->LoadFromFile(fileName);
  FileData = std::move(data);
  Tokeniser = std::make_unique<TPDFTokeniser>(FileData.get());
  Tokeniser->Lenient = true;
  // Object numbers need not be dense (writers that number from high up,
  // objects of a few bytes each in object streams), so the table may hold
  // more numbers than the file has bytes; but a small file never sizes it
  // beyond some tens of megabytes, whatever /Size or /Index say.
  objectLimit_ = std::min<int64_t>(kMaxObjectNumber + 1, 8 * FileData->GetSize() + (int64_t(1) << 20));
}

void TPDFReader::CloseFile() {
  Tokeniser.reset();
  FileData.reset();
}

void TPDFReader::LoadAllObjects() {
  if (ObjectsLoaded || Aborted) return;
  ObjectsLoaded = true;
  if (!OnDemand) ReadAllObjects();
  CheckPDFA();
}

// ---- cross-reference data -----------------------------------------------------

void TPDFReader::EnsureXrefCapacity(int64_t objects) {
  if (objects < 0 || objects > objectLimit_)
    RaiseNamedError("Invalid object count " + std::to_string(objects) + ".", "EnsureXrefCapacity");
  if (size_t(2 * objects) > XrefEntries.size()) XrefEntries.resize(size_t(2 * objects), 0);
}

bool TPDFReader::SetEntry(int64_t num, int64_t first, int64_t second) {
  if (num < 0 || size_t(2 * num + 1) >= XrefEntries.size()) return false;
  int64_t* e = &XrefEntries[size_t(2 * num)];
  if (e[0] != 0 || e[1] != 0) return false;
  e[0] = first;
  e[1] = second;
  return true;
}

void TPDFReader::SizeCache() {
  ReleaseCache();
  Objects.clear();
  Objects.resize(XrefEntries.size() / 2);
  ObjectLoaded.assign(XrefEntries.size() / 2, false);
}

void TPDFReader::readXref() {
  struct SizeAtEnd {
    TPDFReader& r;
    ~SizeAtEnd() { r.SizeCache(); }
  } sizeAtEnd{*this};
  Pump("Reading xref table");
  IsLinearized = std::string_view(FileData->Bytes()).substr(0, 1024).find("/Linearized ") !=
                 std::string_view::npos;
  TPDFTokeniser& t = *Tokeniser;
  int64_t at;
  try {
    at = t.getStartXref();
  } catch (const pdfbase::EPDFError&) {
    t.ThrowError("startxref not found.", "readXref");
  }
  t.Seek(at);
  if (!t.NextToken() || t.TokenText != "startxref") t.ThrowError("startxref not found.", "readXref");
  if (!t.NextToken() || !TokenInt(t, StartXref) || StartXref < 0)
    t.ThrowError("startxref is not followed by a number.", "readXref");

  std::unordered_set<int64_t> seen{StartXref};
  bool streamPath = false;
  try {
    streamPath = readXrefStream(StartXref, seen, true);
  } catch (const std::exception&) {
    streamPath = false;
  }
  if (streamPath) return;

  XrefEntries.clear();
  ObjectStreams.reset();
  SetTrailer({});
  seen = {StartXref};
  t.Seek(StartXref);
  SetTrailer(readXrefSection());
  // The oldest section read so far, when not the newest.
  TPDFOwned<TPDFDictionary> older;
  const TPDFDictionary* last = Trailer;
  int64_t prev;
  // A chain that comes back to a section already read ends there: the
  // sections read so far stand.
  while (DirectCount(last->GetValue("Prev"), prev) && seen.size() < size_t(kMaxXrefSections)) {
    if (!seen.insert(prev).second) {
      xrefChainBroken_ = true;
      break;
    }
    t.Seek(prev);
    try {
      older = readXrefSection();
    } catch (const std::exception& e) {
      // A /Prev into the middle of a section (or at garbage) ends the
      // chain; the newer sections already read stand, the scan gives the
      // rest.
      platform::log::Line("cross-reference section at " + std::to_string(prev) + " ignored: " + e.what());
      xrefChainBroken_ = true;
      break;
    }
    last = older.get();
  }
}

void TPDFReader::ForgetXref() {
  XrefEntries.clear();
  ObjectStreams.reset();
  SetTrailer({});
  lastXrefStreamDict_.Reset();
  xrefChainBroken_ = false;
  scan_.reset();
  endMarkersFound_ = false;
  endMarkers_.clear();
  PendingStrings.clear();
}

bool TPDFReader::ReadXrefFromHeader() {
  const int64_t at = Tokeniser->HeaderOffset;
  if (at <= 0 || Aborted) return false;
  std::string& bytes = FileData->Bytes();
  const std::string leading = bytes.substr(0, size_t(at));
  bytes.erase(0, size_t(at));
  ForgetXref();
  bool read = true;
  try {
    readXref();
  } catch (const std::exception&) {
    read = false;
    ForgetXref();
  }
  // The objects are then found by their place in the whole file, where
  // the streams' data is read from too.
  bytes.insert(0, leading);
  for (size_t i = 0; read && i + 1 < XrefEntries.size(); i += 2)
    if (XrefEntries[i + 1] == 0 && XrefEntries[i] > 0) XrefEntries[i] += at;
  SizeCache();
  return read;
}

TPDFOwned<TPDFDictionary> TPDFReader::readXrefSection() {
  TPDFTokeniser& t = *Tokeniser;
  if (!t.NextToken() || t.TokenText != "xref") t.ThrowError("xref subsection not found", "readXrefSection");
  // Entries this table marks free: a hybrid section's stream may place them.
  std::vector<int64_t> freedHere;
  for (;;) {
    t.NextValidToken();
    if (t.TokenType == ttOther && t.TokenText == "trailer") break;
    int64_t first, count;
    if (!TokenInt(t, first) || first < 0)
      t.ThrowError("Object number of the first object in this xref subsection not found",
                   "readXrefSection");
    t.NextValidToken();
    // Each entry takes at least six bytes of the file.
    if (!TokenInt(t, count) || count < 0 || count > (t.Length() - t.GetFilePointer()) / 6 + 1)
      t.ThrowError("Number of entries in this xref subsection not found", "readXrefSection");
    if (first == 1 && count > 0) {
      const int64_t back = t.GetFilePointer();
      int64_t off = -1, gen = -1;
      if (t.NextToken() && TokenInt(t, off) && t.NextToken() && TokenInt(t, gen) && off == 0 &&
          gen == 65535) {
        first = 0;
        Recovered("a cross-reference subsection numbered from 1 that starts with the free-list head");
      }
      t.Seek(back);
    }
    if (first + count > objectLimit_)
      t.ThrowError("Invalid cross-reference entry in this xref subsection", "readXrefSection");
    EnsureXrefCapacity(first + count);
    for (int64_t k = 0; k < count; ++k) {
      int64_t offset, gen;
      if (!t.NextToken() || !TokenInt(t, offset) || !t.NextToken() || !TokenInt(t, gen) ||
          !t.NextToken())
        t.ThrowError("Invalid cross-reference entry in this xref subsection", "readXrefSection");
      if (t.TokenText == "n") {
        if (offset < 0 || offset > std::numeric_limits<int32_t>::max())
          t.ThrowError("Invalid cross-reference entry in this xref subsection", "readXrefSection");
        SetEntry(first + k, offset, 0);
      } else if (t.TokenText == "f") {
        if (SetEntry(first + k, -1, 0)) freedHere.push_back(first + k);
      } else {
        t.ThrowError("Invalid cross-reference entry in this xref subsection", "readXrefSection");
      }
    }
  }
  PPDFObject parsed = readObject();
  PendingStrings.clear();
  TPDFDictionary* trailer = AsDict(parsed.get());
  int64_t size;
  if (!trailer || !DirectCount(trailer->GetValue("Size"), size))
    t.ThrowError("trailer without /Size", "readXrefSection");
  EnsureXrefCapacity(size);
  int64_t xrefStm;
  if (DirectCount(trailer->GetValue("XRefStm"), xrefStm)) {
    // Writers of hybrid files mark the objects of their object streams free
    // in the table; the section's stream says where they are, as qpdf
    // reads it. What the stream does not place stays free.
    for (const int64_t n : freedHere) {
      XrefEntries[size_t(2 * n)] = 0;
      XrefEntries[size_t(2 * n + 1)] = 0;
    }
    try {
      // The stream belongs to this section alone: its own /Prev repeats the
      // table's, whose chain goes on from here.
      readXrefStreamSection(xrefStm, false);
      lastXrefStreamDict_.Reset();
      for (const int64_t n : freedHere) SetEntry(n, -1, 0);
    } catch (const std::exception& e) {
      XrefEntries.clear();
      t.ThrowError(e.what(), "readXrefSection");
    }
  }
  return OwnedCast<TPDFDictionary>(std::move(parsed));
}

bool TPDFReader::readXrefStream(int64_t offset, std::unordered_set<int64_t>& seen,
                                bool mayTakeTrailer) {
  for (bool first = true;; first = false) {
    if (first) {
      if (!readXrefStreamSection(offset, mayTakeTrailer)) return false;
    } else {
      // An older section that cannot be read ends the chain; what the
      // newer sections gave stands.
      try {
        if (!readXrefStreamSection(offset, false)) {
          xrefChainBroken_ = true;
          return true;
        }
      } catch (const std::exception& e) {
        platform::log::Line("cross-reference stream at " + std::to_string(offset) + " ignored: " + e.what());
        xrefChainBroken_ = true;
        return true;
      }
    }
    mayTakeTrailer = mayTakeTrailer && !Trailer;
    int64_t prev;
    if (!DirectCount(lastXrefStreamDict_ ? lastXrefStreamDict_->GetValue("Prev") : nullptr, prev)) break;
    // Back to a section already read: the chain ends here.
    if (seen.size() >= size_t(kMaxXrefSections)) break;
    if (!seen.insert(prev).second) {
      xrefChainBroken_ = true;
      break;
    }
    offset = prev;
  }
  lastXrefStreamDict_.Reset();
  return true;
}

bool TPDFReader::readXrefStreamSection(int64_t offset, bool mayTakeTrailer) {
  TPDFTokeniser& t = *Tokeniser;
  lastXrefStreamDict_.Reset();
  {
    t.Seek(offset);
    int64_t num, gen;
    if (!t.NextToken() || !TokenInt(t, num) || !t.NextToken() || !TokenInt(t, gen) ||
        !t.NextToken() || t.TokenText != "obj")
      return false;
    if (num < 0 || num > kMaxObjectNumber || gen < 0 || gen > 65535) return false;
    CurrentObjNum = int32_t(num);
    CurrentGenNum = int32_t(gen);
    PPDFObject parsed = readObject();
    PendingStrings.clear();
    if (!parsed || !parsed->IsStream()) return false;
    auto* stream = static_cast<TPDFStream*>(parsed.get());
    TPDFDictionary* dict = stream->Dictionary;
    if (!IsType(dict, "XRef")) return false;
    FixStreamLength(stream);
    if (mayTakeTrailer && !Trailer)
      SetTrailer(OwnedCast<TPDFDictionary>(CreateDuplicatePDFObject(dict)));
    int64_t size;
    if (!DirectCount(dict->GetValue("Size"), size)) RaiseNamedError("no /Size", "readXrefStream");
    EnsureXrefCapacity(size);
    int w[3];
    const TPDFArray* wa = dict->GetArray("W");
    if (!wa || wa->Count() < 3) RaiseNamedError("no /W", "readXrefStream");
    for (int i = 0; i < 3; ++i) {
      int64_t v;
      // Eight bytes is the most a field can usefully hold.
      if (!DirectCount(wa->Items[size_t(i)], v) || v > 8) RaiseNamedError("bad /W", "readXrefStream");
      w[i] = int(v);
    }
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (const TPDFArray* index = dict->GetArray("Index")) {
      for (int i = 0; i + 1 < index->Count(); i += 2) {
        int64_t start, count;
        if (!DirectCount(index->Items[size_t(i)], start) ||
            !DirectCount(index->Items[size_t(i + 1)], count))
          RaiseNamedError("bad /Index", "readXrefStream");
        ranges.emplace_back(start, count);
      }
    } else {
      ranges.emplace_back(0, size);
    }
    if (!ObjectStreams) ObjectStreams = std::make_unique<TPDFObjectList>(true);
    const TByteArray data = getStreamBytes(stream);
    CheckDecodedBudget();
    const size_t entrySize = size_t(w[0] + w[1] + w[2]);
    size_t pos = 0;
    auto field = [&](int width, uint64_t dflt) {
      if (width == 0) return dflt;
      uint64_t v = 0;
      for (int i = 0; i < width; ++i) v = v << 8 | data[pos++];
      return v;
    };
    // Neighbouring entries mostly name one object stream: it is listed once.
    uint64_t listed = 0;
    for (const auto& [start, count] : ranges) {
      if (start + count > objectLimit_) RaiseNamedError("bad /Index", "readXrefStream");
      EnsureXrefCapacity(start + count);
      for (int64_t k = 0; k < count && entrySize > 0 && pos + entrySize <= data.size(); ++k) {
        const uint64_t type = field(w[0], 1);
        const uint64_t f2 = field(w[1], 0);
        const uint64_t f3 = field(w[2], 0);
        const int64_t n = start + k;
        if (type == 0) {
          SetEntry(n, -1, 0);
        } else if (type == 1) {
          if (f2 <= uint64_t(std::numeric_limits<int32_t>::max())) SetEntry(n, int64_t(f2), 0);
        } else if (type == 2) {
          if (f2 == 0 || f2 > uint64_t(kMaxObjectNumber) ||
              f3 > uint64_t(std::numeric_limits<int32_t>::max()))
            continue;
          if (!SetEntry(n, int64_t(f3), int64_t(f2))) continue;
          if (f2 != listed) ObjectStreams->Add(std::to_string(f2), PPDFObject());
          listed = f2;
        }
      }
    }
    if (size_t(2 * num + 1) < XrefEntries.size()) {
      XrefEntries[size_t(2 * num)] = -1;
      XrefEntries[size_t(2 * num + 1)] = 0;
    }
    lastXrefStreamDict_ = TPDFOwned<TPDFDictionary>::Share(dict);
    return true;
  }
}

// ---- rebuild ----------------------------------------------------------------------

const TPDFReader::ScanResult& TPDFReader::ScanFile() {
  if (scan_) return *scan_;
  scan_ = std::make_unique<ScanResult>();
  ScanResult& result = *scan_;
  Pump("Rebuilding xref table");
  // The scan may be asked for in the middle of other work (a fetch whose
  // entry failed): it parses with a tokeniser of its own over the file and
  // leaves the parser's state as it found it.
  std::unique_ptr<TPDFTokeniser> savedTokeniser = std::move(Tokeniser);
  Tokeniser = std::make_unique<TPDFTokeniser>(FileData.get());
  Tokeniser->Lenient = true;
  const bool savedInObjStm = inObjStm_;
  const int32_t savedNum = CurrentObjNum, savedGen = CurrentGenNum;
  std::vector<TPDFString*> savedStrings;
  savedStrings.swap(PendingStrings);
  struct Restore {
    TPDFReader& r;
    std::unique_ptr<TPDFTokeniser>& saved;
    bool inObjStm;
    int32_t num, gen;
    std::vector<TPDFString*>& strings;
    ~Restore() {
      r.Tokeniser = std::move(saved);
      r.inObjStm_ = inObjStm;
      r.CurrentObjNum = num;
      r.CurrentGenNum = gen;
      r.PendingStrings.swap(strings);
    }
  } restore{*this, savedTokeniser, savedInObjStm, savedNum, savedGen, savedStrings};
  inObjStm_ = false;
  TPDFTokeniser& t = *Tokeniser;
  t.Seek(0);
  std::vector<std::pair<int64_t, int32_t>> table(1024, {0, 0});
  int64_t highest = -1;
  TByteArray line(64);
  const std::string_view bytes(FileData->Bytes());
  // Parses one dictionary at From with every read bounded; after a failure
  // the scan goes on behind the furthest byte the parse read, so hostile
  // text ("trailer (" a million times) is read about once in all.
  auto boundedParse = [&](int64_t from, int64_t resumeAtLeast) -> PPDFObject {
    t.Seek(from);
    t.Limit = std::min<int64_t>(t.Length(), from + kMaxRebuildParse);
    PPDFObject value;
    try {
      value = readObject();
    } catch (const std::exception&) {
      value.Reset();
    }
    const int64_t reached = t.GetFilePointer();
    t.Limit = -1;
    PendingStrings.clear();
    if (!value) t.Seek(std::max(reached, resumeAtLeast));
    return value;
  };
  auto takeTrailer = [&](TPDFDictionary* dict, int64_t at) {
    if (!dict || !dict->GetValue("Root")) return false;
    result.Trailer = CreateDuplicatePDFObject(dict);
    if (!dict->GetValue("Encrypt")) {
      result.PlainTrailer = CreateDuplicatePDFObject(dict);
      result.PlainTrailerAt = at;
    }
    return true;
  };
  for (;;) {
    const int64_t p = t.GetFilePointer();
    if (p >= t.Length()) break;
    std::fill(line.begin(), line.end(), 0);
    if (!t.ReadLineSegment(line)) break;
    const int64_t next = t.GetFilePointer();
    if (line[0] == 't') {
      if (std::string_view(reinterpret_cast<const char*>(line.data()), 7) != "trailer") continue;
      t.Seek(p);
      t.NextToken();
      const int64_t q = t.GetFilePointer();
      PPDFObject value = boundedParse(q, q);
      // The newest trailer with a /Root wins. The scan goes on behind what
      // the parse read, whether it succeeded or not, so no byte is parsed
      // twice by overlapping attempts.
      if (value) takeTrailer(AsDict(value.get()), p);
    } else if (line[0] >= '0' && line[0] <= '9') {
      const TIntegerArray header = CheckObjectStart(line);
      if (header.size() != 2 || header[0] < 0 || header[0] >= objectLimit_) continue;
      const int64_t n = header[0];
      if (size_t(n) >= table.size()) table.resize(std::max<size_t>(size_t(2 * n), 1024), {0, 0});
      highest = std::max(highest, n);
      if (table[size_t(n)].first != 0 && table[size_t(n)].second > header[1]) continue;
      if (table[size_t(n)].first != 0) result.Replaced.emplace_back(n, table[size_t(n)].first);
      table[size_t(n)] = {p, header[1]};
      // Cross-reference and object streams announce themselves before
      // their data; only those dictionaries are parsed here.
      const std::string_view head = bytes.substr(size_t(p), kObjectHeadWindow);
      const size_t end = std::min(head.find("stream"), head.find("endobj"));
      const std::string_view dictText = head.substr(0, end);
      const bool xref = dictText.find("/XRef") != std::string_view::npos;
      const bool objStm = dictText.find("/ObjStm") != std::string_view::npos;
      const bool security = result.EncryptionAt < 0 && NamesSecurityHandler(dictText);
      if (!xref && !objStm && !security) continue;
      t.Seek(p);
      for (int k = 0; k < 3; ++k) t.NextToken();  // N G obj
      PPDFObject value = boundedParse(t.GetFilePointer(), next);
      if (!value) continue;
      TPDFDictionary* dict = value->IsStream() ? static_cast<TPDFStream*>(value.get())->Dictionary
                                               : AsDict(value.get());
      if (IsType(dict, "XRef")) takeTrailer(dict, p);
      if (IsType(dict, "ObjStm")) result.ObjStms.push_back(n);
      if (security && !value->IsStream())
        if (const std::string handler = SecurityHandlerOf(dict); !handler.empty()) {
          result.EncryptionAt = p;
          result.EncryptionFilter = handler;
        }
      t.Seek(std::max(next, t.GetFilePointer()));
    }
  }
  result.Offsets.assign(size_t(highest + 1), 0);
  for (int64_t n = 0; n <= highest; ++n) result.Offsets[size_t(n)] = table[size_t(n)].first;
  return result;
}

void TPDFReader::rebuildXref() {
  SetTrailer({});
  const ScanResult& scan = ScanFile();
  rebuiltObjStms_ = scan.ObjStms;
  if (!scan.Trailer) Tokeniser->ThrowError("trailer not found.", "rebuildXref");
  SetTrailer(OwnedCast<TPDFDictionary>(CreateDuplicatePDFObject(scan.Trailer.get())));
  XrefEntries.assign(2 * scan.Offsets.size(), 0);
  for (size_t n = 0; n < scan.Offsets.size(); ++n) XrefEntries[2 * n] = scan.Offsets[n];
  SizeCache();
}

void TPDFReader::FillMissingFromScan() {
  const ScanResult& scan = ScanFile();
  Recovered("a broken chain of cross-reference sections completed from a scan of the file");
  if (XrefEntries.size() < 2 * scan.Offsets.size()) {
    XrefEntries.resize(2 * scan.Offsets.size(), 0);
    Objects.resize(scan.Offsets.size());
    ObjectLoaded.resize(scan.Offsets.size(), false);
  }
  for (size_t n = 1; n < scan.Offsets.size(); ++n)
    if (scan.Offsets[n] != 0 && XrefEntries[2 * n] == 0 && XrefEntries[2 * n + 1] == 0)
      XrefEntries[2 * n] = scan.Offsets[n];
  rebuiltObjStms_ = scan.ObjStms;
}

PPDFObject TPDFReader::ReadScannedObject(int64_t number) {
  if (!FileData || Aborted) return {};
  const ScanResult& scan = ScanFile();
  int64_t* entry = &XrefEntries[size_t(2 * number)];
  if (size_t(number) < scan.Offsets.size() && scan.Offsets[size_t(number)] > 0) {
    const int64_t offset = scan.Offsets[size_t(number)];
    if (entry[1] == 0 && entry[0] == offset) return {};  // the scan gives what just failed
    entry[0] = offset;
    entry[1] = 0;
    Recovered("an object found by a scan of the file where its entry failed");
    return ReadSinglePDFObject(number);
  }
  // Not in the file itself: as for a rebuilt table, an object stream the
  // scan found may hold it.
  for (const int64_t container : scan.ObjStms) {
    if (container == number || container == entry[1]) continue;  // what just failed
    const ObjStmData* os = nullptr;
    try {
      os = &ObjectStream(container);
    } catch (const std::exception&) {
      continue;
    }
    const size_t at = os->PositionOf(number);
    if (at == std::string::npos) continue;
    entry[0] = int64_t(at);
    entry[1] = container;
    Recovered("an object found in an object stream by a scan of the file where its entry failed");
    return ReadFromObjectStream(number, container, int64_t(at));
  }
  return {};
}

void TPDFReader::IndexRebuiltObjectStreams() {
  // After the rebuild (and the password check, since the streams may be
  // encrypted): every object an object stream holds and the scan did not
  // find in the file itself is taken from the stream.
  std::vector<int64_t> containers;
  containers.swap(rebuiltObjStms_);
  for (int64_t c : containers) {
    const ObjStmData* os = nullptr;
    try {
      os = &ObjectStream(c);
    } catch (const std::exception& e) {
      DropObject(c, e.what());
      continue;
    }
    for (size_t k = 0; k < os->Pairs.size(); ++k) {
      const int64_t num = os->Pairs[k].num;
      if (num <= 0 || num >= objectLimit_) continue;
      if (size_t(2 * num + 1) >= XrefEntries.size()) {
        XrefEntries.resize(size_t(2 * (num + 1)), 0);
        Objects.resize(size_t(num + 1));
        ObjectLoaded.resize(size_t(num + 1), false);
      }
      if (XrefEntries[size_t(2 * num)] != 0 || XrefEntries[size_t(2 * num + 1)] != 0) continue;
      XrefEntries[size_t(2 * num)] = int64_t(k);
      XrefEntries[size_t(2 * num + 1)] = c;
    }
  }
}

// ---- the object parser ---------------------------------------------------------------

PPDFObject TPDFReader::readObject() {
  TPDFTokeniser& t = *Tokeniser;
  if (nesting_ >= kMaxObjectNesting) t.ThrowError("Objects nested too deeply", "readObject");
  struct Depth {
    int& n;
    explicit Depth(int& v) : n(v) { ++n; }
    ~Depth() { --n; }
  } depth(nesting_);
  t.NextValidToken();
  PPDFObject obj;
  switch (t.TokenType) {
    case ttNumber:
      obj = ReadNumberToken(t.TokenText);
      break;
    case ttString: {
      if (t.SkippedBytes > 0) {
        t.SkippedBytes = 0;
        Recovered("bytes that are no hexadecimal digits skipped in a string");
      }
      auto s = MakePDFObject<TPDFString>(t.TokenText, t.IsHexString);
      PendingStrings.push_back(s.get());
      obj = std::move(s);
      break;
    }
    case ttName:
      obj = MakePDFObject<TPDFName>(t.TokenText);
      break;
    case ttStartArray:
      obj = readArray();
      break;
    case ttStartDic:
      obj = readStreamOrDictionary();
      break;
    case ttRef: {
      // A reference to an object the file does not hold is a reference to
      // null: so read, it can never come to name an object numbered later
      // (a copy's own, or one the reader adopts).
      if (NamesNoObject(t.Reference)) {
        obj = MakePDFObject<TPDFNull>();
        break;
      }
      auto r = TPDFIndirectObject::CreateIndirect(t.Reference);
      r->GenNum = t.Generation;
      return r;
    }
    case ttBoolean:
      obj = MakePDFObject<TPDFBoolean>(t.TokenText == "true");
      break;
    case ttOther:
      if (t.TokenText == "null") {
        obj = MakePDFObject<TPDFNull>();
      } else if (t.TokenText[0] == ')' || t.TokenText == ">") {
        // A stray closing bracket of a string or a lone ">" is no value.
        Recovered("an unexpected token read as null");
        obj = MakePDFObject<TPDFNull>();
      } else {
        obj = TPDFLiteral::CreateWithKind(200, t.TokenText);
      }
      break;
    default:
      // "]", ">>" and comments: a marker whose kind is the negated token
      // type, which the array and dictionary readers look for.
      obj = TPDFLiteral::CreateWithKind(-t.TokenType, t.TokenText);
      break;
  }
  obj->SetObjNum(CurrentObjNum);
  obj->SetGenNum(CurrentGenNum);
  return obj;
}

namespace {
// Keywords that stand only between objects: met inside an array or a
// dictionary, they show that the object was cut off before its end.
bool EndsObjectEarly(const TPDFObject* obj) {
  if (obj->Kind != 200) return false;
  const std::string& word = static_cast<const TPDFLiteral*>(obj)->Value;
  return word == "endobj" || word == "stream" || word == "endstream" || word == "xref" ||
         word == "trailer" || word == "startxref";
}

// The parser lists every string it makes for the decryption that follows
// the parse; one it lets go of again (inside a dropped key, a value a
// repeated key replaces) must leave the list with it.
void ForgetStrings(std::vector<TPDFString*>& pending, const TPDFObject* gone) {
  std::unordered_set<const TPDFObject*> strings;
  std::vector<const TPDFObject*> open{gone};
  while (!open.empty()) {
    const TPDFObject* o = open.back();
    open.pop_back();
    if (!o) continue;
    if (o->IsString()) {
      strings.insert(o);
    } else if (o->IsArray()) {
      for (const TPDFObject* item : static_cast<const TPDFArray*>(o)->Items) open.push_back(item);
    } else if (o->IsDictionary() || o->IsStream()) {
      const auto* d = o->IsStream() ? static_cast<const TPDFStream*>(o)->Dictionary
                                    : static_cast<const TPDFDictionary*>(o);
      for (const TPDFDictionaryElement* pair : d->Pairs) open.push_back(pair->Value);
    }
  }
  if (!strings.empty()) std::erase_if(pending, [&strings](TPDFString* s) { return strings.count(s) > 0; });
}
}  // namespace

void TPDFReader::Recovered(std::string_view what) {
  Repaired = true;
  if (recoveryLogged_) return;
  recoveryLogged_ = true;
  platform::log::Line("damaged document " + FileName + " read with repairs (" + std::string(what) +
                      "; further repairs are not listed)");
}

// Reads the next member of an array or dictionary. Close: the container's
// own closing token. Ended: the data ended, or a keyword that stands only
// outside objects follows (left unread for the caller): the container is
// closed there. The other container's closing token is read as null.
TPDFReader::Member TPDFReader::readMember(PPDFObject& item, int closeType) {
  TPDFTokeniser& t = *Tokeniser;
  const int64_t before = t.GetFilePointer();
  try {
    item = readObject();
  } catch (const pdfbase::EPDFError&) {
    if (!t.AtEnd()) throw;
    Recovered("an object cut off by the end of the data");
    return Member::Ended;
  }
  if (item->Kind == -closeType) return Member::Close;
  if (item->Kind == -ttEndArray || item->Kind == -ttEndDic) {
    Recovered("an unexpected token read as null");
    item = MakePDFObject<TPDFNull>();
    item->SetObjNum(CurrentObjNum);
    item->SetGenNum(CurrentGenNum);
    return Member::Value;
  }
  if (EndsObjectEarly(item.get())) {
    t.Seek(before);
    Recovered("an object cut off before its end");
    return Member::Ended;
  }
  return Member::Value;
}

TPDFOwned<TPDFArray> TPDFReader::readArray() {
  auto array = MakePDFObject<TPDFArray>();
  for (;;) {
    PPDFObject item;
    if (readMember(item, ttEndArray) != Member::Value) break;
    // Straight onto the items (the array's own Add looks for duplicates),
    // into a slot made first so that a failed growth loses nothing.
    array->Items.emplace_back(nullptr);
    array->Items.back() = item.Release();
  }
  return array;
}

TPDFOwned<TPDFDictionary> TPDFReader::readDictionary() {
  auto dict = MakePDFObject<TPDFDictionary>();
  // Where each key stands, so that a repeated key replaces its value in
  // place (the last one counts). Most dictionaries are small: their pairs
  // are searched directly, and only a large one builds the map, so the
  // search stays linear in the size of the dictionary.
  constexpr int kSearchedPairs = 16;
  std::unordered_map<std::string, int> at;
  auto find = [&dict, &at](const std::string& name) {
    if (dict->Count() <= kSearchedPairs) {
      for (int i = 0; i < dict->Count(); ++i)
        if (dict->Pairs[size_t(i)]->GetKey() == name) return i;
      return -1;
    }
    if (at.empty())
      for (int i = 0; i < dict->Count(); ++i) at.emplace(dict->Pairs[size_t(i)]->GetKey(), i);
    const auto it = at.find(name);
    return it == at.end() ? -1 : it->second;
  };
  // Reads the next token when it is of Type; else leaves it unread.
  TPDFTokeniser& t = *Tokeniser;
  auto skip = [&t](int type) {
    const int64_t before = t.GetFilePointer();
    try {
      t.NextValidToken();
      if (t.TokenType == type) return true;
    } catch (const pdfbase::EPDFError&) {
    }
    t.Seek(before);
    return false;
  };
  // A dictionary opened twice ("<< <<") is one dictionary, as its readers
  // take it: the second opener is read past, and so is a closer that
  // answers it right after the dictionary's own.
  int openers = 0;
  while (skip(ttStartDic)) ++openers;
  if (openers > 0) Recovered("a dictionary opened twice read as one");
  for (;;) {
    PPDFObject key;
    if (const Member m = readMember(key, ttEndDic); m != Member::Value) {
      for (; m == Member::Close && openers > 0 && skip(ttEndDic); --openers) {
      }
      break;
    }
    if (key->IsNull()) continue;  // a stray token, not a key
    if (!key->IsName()) {
      // A stray word (a name written with a blank in it, unescaped) or value
      // where a key belongs: it alone is dropped and the next name starts
      // the next pair, so the pairs after it keep their own values.
      Recovered("a dictionary key that is not a name dropped");
      ForgetStrings(PendingStrings, key.get());
      continue;
    }
    const std::string name = static_cast<TPDFName*>(key.get())->Value;
    if (name == "Linearized") LinearizedSeen = true;
    PPDFObject value;
    const Member m = readMember(value, ttEndDic);
    if (m != Member::Value) {
      Recovered("a dictionary key without a value");
      value = MakePDFObject<TPDFNull>();
      value->SetObjNum(CurrentObjNum);
      value->SetGenNum(CurrentGenNum);
    }
    if (const int i = find(name); i >= 0) {
      Recovered("a repeated dictionary key (the last value counts)");
      ForgetStrings(PendingStrings, dict->Pairs[size_t(i)]->Value);
      dict->SetElement(i, name, std::move(value));
    } else {
      if (!at.empty()) at.emplace(name, dict->Count());
      dict->AddValue(name, std::move(value));
    }
    if (m != Member::Value) break;
  }
  return dict;
}

PPDFObject TPDFReader::readStreamOrDictionary() {
  TPDFOwned<TPDFDictionary> dict = readDictionary();
  TPDFTokeniser& t = *Tokeniser;
  const int64_t back = t.GetFilePointer();
  bool isStream = false;
  if (!inObjStm_) {
    try {
      isStream = t.NextToken() && t.TokenType == ttOther && t.TokenText == "stream";
    } catch (const pdfbase::EPDFError&) {
      isStream = false;
    }
  }
  if (!isStream) {
    t.Seek(back);
    return dict;
  }
  int c = t.Read();
  if (c == ' ') c = t.Read();
  if (c != '\n') {
    c = t.Read();
    if (c != '\n' && c != -1) t.BackOnePosition();
  }
  auto stream = MakePDFObject<TPDFStream>(std::move(dict));
  stream->SourceOffset = t.GetFilePointer();
  if (!StreamsInMemory) {
    stream->Deferred = true;
    stream->SourceFile = FileName;
  }
  return stream;
}

void TPDFReader::getPDFObjectNumberAndGenNumber(int64_t offset) {
  TPDFTokeniser& t = *Tokeniser;
  t.Seek(offset);
  int64_t v;
  t.NextValidToken();
  if (!TokenInt(t, v) || v < 0 || v > kMaxObjectNumber)
    t.ThrowError("Invalid object number.", "getPDFObjectNumberAndGenNumber");
  CurrentObjNum = int32_t(v);
  t.NextValidToken();
  if (!TokenInt(t, v) || v < 0 || v > 65535)
    t.ThrowError("Invalid generation number.", "getPDFObjectNumberAndGenNumber");
  CurrentGenNum = int32_t(v);
  t.NextValidToken();
  if (t.TokenType != ttOther || t.TokenText != "obj")
    t.ThrowError("Token \"obj\" expected. [-1]", "getPDFObjectNumberAndGenNumber");
}

PPDFObject TPDFReader::readObjectAt(int64_t offset, int64_t expected) {
  if (offset < 0) return {};
  getPDFObjectNumberAndGenNumber(offset);
  // An entry that points at another object is a damaged entry, not that
  // other object under a second number.
  if (expected >= 0 && CurrentObjNum != expected)
    RaiseNamedError("The cross-reference entry points at object " + std::to_string(CurrentObjNum) + ".",
                    "readObjectAt", TPDFErrorKind::Damaged, int32_t(expected), offset);
  PPDFObject obj;
  try {
    obj = readObject();
  } catch (const std::exception&) {
    PendingStrings.clear();
    throw;
  }
  if (LinearizedSeen) {
    if (obj && offset <= 100) {
      obj.Reset();
      PendingStrings.clear();
    }
    LinearizedSeen = false;
  }
  return obj;
}

// ---- fetching ----------------------------------------------------------------------------

int32_t TPDFReader::AdoptDirectObject(PPDFObject obj) {
  const int32_t n = int32_t(std::max(Objects.size(), size_t(1)));
  Objects.resize(size_t(n) + 1);
  ObjectLoaded.resize(size_t(n) + 1, false);
  if (XrefEntries.size() < 2 * (size_t(n) + 1)) XrefEntries.resize(2 * (size_t(n) + 1), 0);
  obj->SetObjNum(n);
  obj->SetGenNum(0);
  Objects[size_t(n)] = std::move(obj);
  ObjectLoaded[size_t(n)] = true;
  return n;
}

TPDFObject* TPDFReader::getPDFObject(TPDFObject* obj) {
  if (!obj || !obj->IsReference()) return obj;
  return GetObjectByNumber(obj->ObjNum);
}

TPDFObject* TPDFReader::GetObject(const TPDFObject* reference) {
  return getPDFObject(const_cast<TPDFObject*>(reference));
}

TPDFDictionary* TPDFReader::StreamAsDictionary(int32_t number) {
  TPDFObject* obj = GetObjectByNumber(number);
  if (!obj || !obj->IsStream()) return AsDict(obj);
  auto dict = OwnedCast<TPDFDictionary>(CreateDuplicatePDFObject(static_cast<TPDFStream*>(obj)->Dictionary));
  for (const char* key : {"Length", "Filter", "DecodeParms", "F", "FFilter", "FDecodeParms", "DL"}) dict->Remove(key);
  dict->SetObjNum(number);
  dict->SetGenNum(obj->GenNum);
  TPDFDictionary* taken = dict.get();
  Objects[size_t(number)] = std::move(dict);
  return taken;
}

void TPDFReader::DropObject(int64_t number, std::string_view why) {
  if (number <= 0 || !DroppedObjects.insert(int32_t(number)).second) return;
  Recovered("an object that cannot be read taken as null");
  platform::log::Line("object " + std::to_string(number) + " 0 cannot be read and reads as null: " +
                      std::string(why));
}

TPDFObject* TPDFReader::GetObjectByNumber(int64_t number) {
  if (number < 0 || size_t(number) >= Objects.size() || fetchDepth_ >= kMaxFetchDepth)
    return nullptr;
  const size_t n = size_t(number);
  // The table's object is lent, never released by a fetch.
  if (ObjectLoaded[n]) return Objects[n].get();
  if (!FileData) return nullptr;
  struct Depth {
    int& n;
    explicit Depth(int& v) : n(v) { ++n; }
    ~Depth() { --n; }
  } depth(fetchDepth_);
  // Marked before the read, so that a fetch that leads back here (a stream
  // whose /Length names the stream itself) ends.
  ObjectLoaded[n] = true;
  PPDFObject fresh;
  try {
    fresh = ReadSinglePDFObject(number);
    if (fresh && fresh->IsStream()) LoadStreamContent(static_cast<TPDFStream*>(fresh.get()));
  } catch (const std::exception& e) {
    // An entry that does not lead to its object (another object's number
    // at its offset, a container that is no object stream, garbage): the
    // object may still stand in the file where the scan finds it.
    // Otherwise one object that cannot be read (or decrypted) is null; the
    // document goes on.
    try {
      fresh = ReadScannedObject(number);
      if (fresh && fresh->IsStream()) LoadStreamContent(static_cast<TPDFStream*>(fresh.get()));
    } catch (const std::exception&) {
      fresh.Reset();
    }
    if (!fresh) {
      DropObject(number, e.what());
      return nullptr;
    }
  }
  Objects[n] = std::move(fresh);
  return Objects[n].get();
}

bool TPDFReader::InObjectStream(int64_t number, int64_t& container, int64_t& index) const {
  if (number < 0 || size_t(2 * number + 1) >= XrefEntries.size()) return false;
  container = XrefEntries[size_t(2 * number + 1)];
  index = XrefEntries[size_t(2 * number)];
  return container > 0;
}

PPDFObject TPDFReader::ReadSinglePDFObject(int64_t number) {
  PendingStrings.clear();
  if (number < 0 || size_t(2 * number + 1) >= XrefEntries.size()) return {};
  int64_t container = 0, index = 0;
  if (InObjectStream(number, container, index)) return ReadFromObjectStream(number, container, index);
  const int64_t offset = XrefEntries[size_t(2 * number)];
  if (offset <= 0) return {};
  PPDFObject obj = readObjectAt(offset, number);
  if (obj && IsEncrypted) DecryptPendingStrings();
  PendingStrings.clear();
  if (obj && obj->IsStream()) FixStreamLength(static_cast<TPDFStream*>(obj.get()));
  return obj;
}

bool TPDFReader::NamesNoObject(int64_t number) const {
  if (fileObjects_ <= 0) return false;
  if (number <= 0 || number >= fileObjects_ || size_t(2 * number + 1) >= XrefEntries.size()) return true;
  const int64_t first = XrefEntries[size_t(2 * number)], container = XrefEntries[size_t(2 * number + 1)];
  return container == 0 && first <= 0;
}

void TPDFReader::DecryptPendingStrings() {
  for (TPDFString* s : PendingStrings) {
    if (s->ObjNum <= 0) continue;
    s->Value = Decrypt(StringCryptMethod, s->ObjNum, s->GenNum, s->Value);
  }
  PendingStrings.clear();
}

std::string TPDFReader::Decrypt(uint8_t method, int32_t objNum, int32_t genNum,
                                std::string_view data) {
  Encryption->Method = method;
  if (method != cmAES256) {
    Encryption->ComputeObjectKey(objNum, genNum);
    Encryption->InitCipher(Encryption->ObjectKey);
  }
  return Encryption->DecryptData(data);
}

void TPDFReader::FixStreamLength(TPDFStream* stream) {
  if (!stream || !FileData || stream->SourceOffset < 0) return;
  const std::string_view d(FileData->Bytes());
  const int64_t size = int64_t(d.size());
  const int64_t b = stream->SourceOffset;
  if (b > size) return;
  TPDFObject* lenObj = stream->Dictionary->GetValue("Length");
  if (lenObj && lenObj->IsReference()) {
    LengthObjects->Add(std::to_string(lenObj->ObjNum), PPDFObject());
    lenObj = ResolveObject(lenObj);
  }
  int64_t length = 0;
  const bool have = DirectCount(lenObj, length);
  if (have && length <= size - b) {
    // Writers put one line end (some a few blanks) between the data and
    // endstream: a length that reaches them is right.
    const std::string_view after = d.substr(size_t(b + length), 32);
    const size_t word = after.find_first_not_of(std::string_view(" \t\r\n\f\0", 6));
    if (word != std::string_view::npos && after.substr(word, 9) == "endstream") {
      stream->Dictionary->SetInteger("Length", int32_t(length));
      return;
    }
  }
  Recovered("a stream whose /Length does not end its data measured to its endstream");
  if (!have) length = 0;
  // The first line at or after the data that begins with endstream or endobj.
  const auto& marks = EndMarkers();
  auto it = std::lower_bound(marks.begin(), marks.end(), std::make_pair(size_t(b), false));
  if (it != marks.end()) {
    const size_t q = it->first;
    length = int64_t(q) - b;
    if (it->second) {  // endobj: the data may still end at an endstream just before it
      const size_t from = q >= size_t(b) + 16 ? q - 16 : size_t(b);
      const size_t k = d.substr(from, q - from).rfind("endstream");
      if (k != std::string_view::npos) length = int64_t(from + k) - b;
    }
  }
  stream->Dictionary->SetInteger("Length", int32_t(std::min<int64_t>(length, INT32_MAX)));
}

const std::vector<std::pair<size_t, bool>>& TPDFReader::EndMarkers() {
  // Found once per file, so that repairing many streams costs one scan.
  if (!endMarkersFound_ && FileData) {
    endMarkersFound_ = true;
    const std::string_view d(FileData->Bytes());
    for (const auto& [word, isEndobj] : {std::pair<std::string_view, bool>{"endstream", false},
                                         std::pair<std::string_view, bool>{"endobj", true}})
      for (size_t q = d.find(word); q != std::string_view::npos; q = d.find(word, q + 1))
        if (BeginsLine(d, q, 0)) endMarkers_.emplace_back(q, isEndobj);
    std::sort(endMarkers_.begin(), endMarkers_.end());
  }
  return endMarkers_;
}

// ---- object streams ---------------------------------------------------------------

// Swaps in a tokeniser over decoded object-stream data for its lifetime.
struct TPDFReader::ObjStmScope {
  TPDFReader& r;
  std::unique_ptr<TPDFTokeniser> saved;
  bool savedIn;
  ObjStmScope(TPDFReader& reader, TMemoryStream* data)
      : r(reader), saved(std::move(reader.Tokeniser)), savedIn(reader.inObjStm_) {
    r.Tokeniser = std::make_unique<TPDFTokeniser>(data);
    r.Tokeniser->Lenient = true;
    r.inObjStm_ = true;
  }
  ~ObjStmScope() {
    r.Tokeniser = std::move(saved);
    r.inObjStm_ = savedIn;
  }
};

size_t TPDFReader::ObjStmData::PositionOf(int64_t number) const {
  if (!indexed_) {
    indexOf_.reserve(Pairs.size());
    for (size_t k = 0; k < Pairs.size(); ++k)
      if (Pairs[k].num >= 0) indexOf_.emplace(Pairs[k].num, k);
    indexed_ = true;
  }
  const auto it = indexOf_.find(number);
  return it == indexOf_.end() ? std::string::npos : it->second;
}

namespace {

// The (number, offset) pairs at the start of an object stream's data read
// straight from its bytes when they are written plainly: runs of at most
// 18 digits, each followed by white space (the last one by white space, a
// delimiter or the end), as nearly every writer writes them. False for
// anything else (signs, points, comments, longer numbers, too few pairs),
// which the tokeniser then reads as it reads any other data.
bool PlainOffsetTable(std::string_view d, size_t pairs, std::vector<TPDFReader::ObjStmPair>& out) {
  const tokeniser_detail::ByteClasses& cls = tokeniser_detail::kByteClasses;
  size_t at = 0;
  const size_t numbers = 2 * pairs;
  int64_t value[2] = {0, 0};
  for (size_t k = 0; k < numbers; ++k) {
    while (at < d.size() && (cls[static_cast<unsigned char>(d[at])] & tokeniser_detail::kWhite)) ++at;
    const size_t start = at;
    int64_t v = 0;
    while (at < d.size() && d[at] >= '0' && d[at] <= '9' && at - start < 18) v = v * 10 + (d[at++] - '0');
    if (at == start) return false;
    if (at < d.size()) {
      const uint8_t next = cls[static_cast<unsigned char>(d[at])];
      const bool last = k + 1 == numbers;
      if (!(next & tokeniser_detail::kWhite) && !(last && next)) return false;
    }
    value[k % 2] = v;
    if (k % 2 == 1) out.push_back({value[0], value[1]});
  }
  return true;
}

}  // namespace

// An object stream is decoded once per document; its bytes and offset
// table stay until the cache goes, so N objects from one stream cost one
// decode. A stream that cannot be read is remembered as such.
const TPDFReader::ObjStmData& TPDFReader::ObjectStream(int64_t container) {
  if (auto it = objStms_.find(container); it != objStms_.end()) {
    if (!it->second->Usable)
      RaiseNamedError("Object stream " + std::to_string(container) + " cannot be read.", "readObjStm",
                      TPDFErrorKind::Damaged, int32_t(container));
    return *it->second;
  }
  ObjStmData& os = *objStms_.emplace(container, std::make_unique<ObjStmData>()).first->second;
  // The container itself must be an object of the file, not one stored in
  // another object stream (nor in itself).
  if (container <= 0 || size_t(2 * container + 1) >= XrefEntries.size() ||
      XrefEntries[size_t(2 * container + 1)] != 0 || XrefEntries[size_t(2 * container)] <= 0)
    RaiseNamedError("Object stream " + std::to_string(container) + " is not in the file.", "readObjStm",
                    TPDFErrorKind::Damaged, int32_t(container));
  PendingStrings.clear();
  PPDFObject obj = readObjectAt(XrefEntries[size_t(2 * container)], container);
  if (obj && IsEncrypted) DecryptPendingStrings();
  PendingStrings.clear();
  auto* stream = obj && obj->IsStream() ? static_cast<TPDFStream*>(obj.get()) : nullptr;
  int64_t first = 0, n = 0;
  const bool counted = stream && DirectCount(stream->Dictionary->GetValue("First"), first) &&
                       DirectCount(stream->Dictionary->GetValue("N"), n);
  // The entries name the container and its /N and /First say how to read
  // it: a /Type that is missing or wrong does not make its objects null.
  if (stream && !IsType(stream->Dictionary, "ObjStm") && counted)
    Recovered("an object stream without /Type /ObjStm read as the entries that name it say");
  else if (!stream || !IsType(stream->Dictionary, "ObjStm"))
    RaiseNamedError("Object " + std::to_string(container) + " is not an object stream.", "readObjStm",
                    TPDFErrorKind::Damaged, int32_t(container));
  FixStreamLength(stream);
  // The decoded bytes are kept once, and the header is read from them there
  // (a stream whose header fails keeps none).
  os.Data = std::make_unique<TMemoryStream>(KeptStreamData(stream));
  struct DropUnlessUsable {
    ObjStmData& Os;
    ~DropUnlessUsable() {
      if (!Os.Usable) Os.Data.reset();
    }
  } dropUnlessUsable{os};
  CheckDecodedBudget();
  const int64_t size = os.Data->GetSize();
  TPDFTokeniser t(os.Data.get());
  // Each pair takes at least four bytes: /N beyond that cannot be true.
  if (n > size / 4 + 1 || first > size) t.ThrowError("Error reading ObjStm", "readObjStm");
  os.Pairs.reserve(size_t(n));
  auto take = [&](ObjStmData::Pair p) {
    if (p.offset < 0 || p.num < 0 || p.num > kMaxObjectNumber) t.ThrowError("Error reading ObjStm", "readObjStm");
    // A stream that lists itself names no object it could hold.
    if (p.num == container) {
      p.num = -1;
      Recovered("an object stream that lists itself");
    }
    os.Pairs.push_back(p);
  };
  std::vector<ObjStmData::Pair> plain;
  plain.reserve(size_t(n));
  if (PlainOffsetTable(os.Data->Bytes(), size_t(n), plain)) {
    for (const ObjStmData::Pair& p : plain) take(p);
  } else {
    for (int64_t k = 0; k < n; ++k) {
      ObjStmData::Pair p{0, 0};
      if (!t.NextToken() || !TokenInt(t, p.num) || !t.NextToken() || !TokenInt(t, p.offset))
        t.ThrowError("Error reading ObjStm", "readObjStm");
      take(p);
    }
  }
  os.First = first;
  os.Data->SetPosition(0);
  os.Usable = true;
  return os;
}

namespace {

// Deepest nesting a skimmed object may have; a deeper one is read whole.
constexpr size_t kSkimDepth = 64;

// Reads one object from T without building it and gives the /Type name of
// the outer dictionary (empty when it has none). False for anything the
// reader would build differently from what it says: a value other than a
// dictionary, a /Type that is no name, and everything the parser repairs or
// refuses (stray tokens, keywords, mismatched brackets, bad numbers, bad
// hexadecimal digits, repeated keys, the /Linearized key it takes note of).
// Raises on data the tokeniser refuses.
bool SkimDictionaryType(TPDFTokeniser& t, std::string& type) {
  t.NextValidToken();
  if (t.TokenType != ttStartDic) return false;
  struct Level {
    bool Dict, WantsKey;
    size_t FirstKey;  // where its keys start in `keys`
  };
  std::vector<Level> open{{true, true, 0}};
  std::vector<std::string> keys;  // of the open dictionaries, innermost last
  keys.reserve(32);
  bool typeValue = false;  // the next value is the outer dictionary's /Type
  type.clear();
  // After a value, a dictionary waits for its next key.
  auto valueDone = [&open] {
    if (!open.empty() && open.back().Dict) open.back().WantsKey = true;
  };
  while (!open.empty()) {
    t.NextValidToken();
    Level& top = open.back();
    const int tt = t.TokenType;
    if (top.Dict && top.WantsKey) {
      if (tt == ttEndDic) {
        keys.resize(top.FirstKey);
        open.pop_back();
        valueDone();
        continue;
      }
      if (tt != ttName || t.TokenText == "Linearized") return false;
      for (size_t i = top.FirstKey; i < keys.size(); ++i)
        if (keys[i] == t.TokenText) return false;
      keys.push_back(t.TokenText);
      top.WantsKey = false;
      typeValue = open.size() == 1 && t.TokenText == "Type";
      continue;
    }
    if (typeValue) {
      if (tt != ttName) return false;
      type = t.TokenText;
      typeValue = false;
    }
    switch (tt) {
      case ttNumber:
        ReadNumberToken(t.TokenText);  // raises as the parser would
        break;
      case ttString:
        if (t.SkippedBytes > 0) return false;
        break;
      case ttName:
      case ttRef:
      case ttBoolean:
        break;
      case ttOther:
        if (t.TokenText != "null") return false;
        break;
      case ttStartArray:
      case ttStartDic:
        if (open.size() >= kSkimDepth) return false;
        open.push_back({tt == ttStartDic, true, keys.size()});
        continue;
      case ttEndArray:
        if (top.Dict) return false;
        open.pop_back();
        break;
      default:
        return false;
    }
    valueDone();
  }
  return true;
}

// What a quick look at a dictionary in decoded bytes tells of its /Type.
enum class TQuickType { Page, NotPage, Unsure };

// SkimDictionaryType over the bytes themselves, for the plainest syntax
// only: names, plain numbers, references "N G R", arrays, dictionaries,
// literal strings without escapes, true, false and null. Page for a
// dictionary the skim would pass with /Type /Page, NotPage for one it would
// pass with another type; anything else (comments, hexadecimal strings,
// escapes, other keywords, repeated keys, /Linearized, the end of the data,
// deep nesting) is Unsure, and the skim itself decides.
TQuickType QuickDictionaryType(std::string_view d, size_t at) {
  constexpr size_t kDepth = 60, kKeys = 128;
  const tokeniser_detail::ByteClasses& cls = tokeniser_detail::kByteClasses;
  const char* p = d.data() + at;
  const char* const end = d.data() + d.size();
  auto white = [&cls](char c) { return (cls[static_cast<unsigned char>(c)] & tokeniser_detail::kWhite) != 0; };
  auto delimiter = [&cls](char c) { return cls[static_cast<unsigned char>(c)] != 0; };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // The end of a run of plain digits or of regular bytes from Q on.
  auto digitsEnd = [&](const char* q) {
    while (q < end && isDigit(*q)) ++q;
    return q;
  };
  auto wordEnd = [&](const char* q) {
    while (q < end && !delimiter(*q)) ++q;
    return q;
  };
  auto skipWhite = [&](const char* q) {
    while (q < end && white(*q)) ++q;
    return q;
  };
  p = skipWhite(p);
  if (end - p < 2 || p[0] != '<' || p[1] != '<') return TQuickType::Unsure;
  p += 2;
  struct Level {
    bool Dict, WantsKey;
    size_t FirstKey;
  };
  // Left uninitialised: only the filled part is read.
  Level open[kDepth];
  size_t depth = 0;
  open[depth++] = {true, true, 0};
  struct Key {
    const char* At;
    size_t Length;
  };
  Key keys[kKeys];
  size_t keyCount = 0;
  bool typeValue = false;
  std::string_view type;
  while (depth > 0) {
    p = skipWhite(p);
    if (p >= end) return TQuickType::Unsure;
    Level& top = open[depth - 1];
    const char c = *p;
    if (top.Dict && top.WantsKey) {
      if (c == '>') {
        if (end - p < 2 || p[1] != '>') return TQuickType::Unsure;
        p += 2;
        keyCount = top.FirstKey;
        if (--depth > 0 && open[depth - 1].Dict) open[depth - 1].WantsKey = true;
        continue;
      }
      if (c != '/') return TQuickType::Unsure;
      const char* e = wordEnd(p + 1);
      const std::string_view key(p + 1, size_t(e - p - 1));
      p = e;
      if (keyCount >= kKeys || key == "Linearized") return TQuickType::Unsure;
      for (size_t i = top.FirstKey; i < keyCount; ++i)
        if (std::string_view(keys[i].At, keys[i].Length) == key) return TQuickType::Unsure;
      keys[keyCount++] = {key.data(), key.size()};
      top.WantsKey = false;
      typeValue = depth == 1 && key == "Type";
      continue;
    }
    if (typeValue && c != '/') return TQuickType::Unsure;
    if (c == '/') {
      const char* e = wordEnd(p + 1);
      if (typeValue) type = std::string_view(p + 1, size_t(e - p - 1));
      typeValue = false;
      p = e;
    } else if (c == '<' || c == '[') {
      const bool dict = c == '<';
      if (dict && (end - p < 2 || p[1] != '<')) return TQuickType::Unsure;
      if (depth >= kDepth) return TQuickType::Unsure;
      p += dict ? 2 : 1;
      open[depth++] = {dict, true, keyCount};
      continue;
    } else if (c == ']') {
      if (top.Dict) return TQuickType::Unsure;
      ++p;
      --depth;
    } else if (c == '(') {
      int nesting = 0;
      const char* q = p + 1;
      for (;; ++q) {
        if (q >= end || *q == '\\' || *q == '\r') return TQuickType::Unsure;
        if (*q == '(') ++nesting;
        if (*q == ')' && nesting-- == 0) break;
      }
      p = q + 1;
    } else if (isDigit(c) || c == '-' || c == '+' || c == '.') {
      // A number: a sign, digits and at most one point; reals only in
      // their plainest form, digits on both sides.
      const bool sign = c == '-' || c == '+';
      const char* q = p + (sign ? 1 : 0);
      const char* w = digitsEnd(q);
      const size_t whole = size_t(w - q);
      bool point = false;
      size_t fraction = 0;
      if (w < end && *w == '.') {
        point = true;
        const char* f = digitsEnd(w + 1);
        fraction = size_t(f - w - 1);
        w = f;
      }
      if (whole == 0 || whole > 9 || (point && fraction == 0) || (w < end && *w == '.'))
        return TQuickType::Unsure;
      // A plain integer may start a reference: "N G R".
      const char* next = w;
      if (!point && !sign) {
        const char* g = skipWhite(w);
        const char* ge = g > w ? digitsEnd(g) : g;
        const size_t gen = size_t(ge - g);
        if (gen > 0 && gen <= 9) {
          if (ge < end && *ge == '.') return TQuickType::Unsure;
          const char* r = skipWhite(ge);
          if (r < end && *r == 'R' && (r + 1 >= end || delimiter(r[1]))) next = r + 1;
        }
      }
      p = next;
    } else {
      const char* e = wordEnd(p);
      const std::string_view word(p, size_t(e - p));
      if (word != "true" && word != "false" && word != "null") return TQuickType::Unsure;
      p = e;
    }
    if (depth > 0 && open[depth - 1].Dict) open[depth - 1].WantsKey = true;
  }
  return type == "Page" ? TQuickType::Page : TQuickType::NotPage;
}

}  // namespace

bool TPDFReader::IsPlainPageObject(int64_t number) {
  if (number <= 0 || size_t(number) >= Objects.size() || ObjectLoaded[size_t(number)] || !FileData ||
      fetchDepth_ >= kMaxFetchDepth)
    return false;
  int64_t container = 0, index = 0;
  if (!InObjectStream(number, container, index)) return false;
  // Only a stream decoded already: a first read of it, and whatever it
  // reports, belongs to the whole read.
  const auto found = objStms_.find(container);
  if (found == objStms_.end() || !found->second->Usable) return false;
  const ObjStmData& os = *found->second;
  size_t k = size_t(index);
  if (index < 0 || k >= os.Pairs.size() || os.Pairs[k].num != number) {
    k = os.PositionOf(number);
    if (k == std::string::npos) return false;
  }
  // Left as a whole read of an object-stream member leaves them.
  PendingStrings.clear();
  CurrentObjNum = -1;
  CurrentGenNum = 0;
  const int64_t at = os.First + os.Pairs[k].offset;
  if (at >= 0 && at < os.Data->GetSize())
    switch (QuickDictionaryType(os.Data->Bytes(), size_t(at))) {
      case TQuickType::Page: return true;
      case TQuickType::NotPage: return false;
      case TQuickType::Unsure: break;
    }
  TPDFTokeniser t(os.Data.get());
  t.Lenient = true;
  t.Seek(os.First + os.Pairs[k].offset);
  std::string type;
  try {
    return SkimDictionaryType(t, type) && type == "Page";
  } catch (const std::exception&) {
    return false;
  }
}

PPDFObject TPDFReader::ReadFromObjectStream(int64_t number, int64_t container, int64_t index) {
  const ObjStmData& os = ObjectStream(container);
  size_t k = size_t(index);
  if (index < 0 || k >= os.Pairs.size() || os.Pairs[k].num != number) {
    // The entry's index is wrong: the stream's own table still says where
    // the object is.
    k = os.PositionOf(number);
    if (k == std::string::npos)
      RaiseNamedError("Object stream " + std::to_string(container) + " does not hold the object.",
                      "readObjStm", TPDFErrorKind::Damaged, int32_t(number));
    Recovered("an object found in its object stream by number where its index was wrong");
  }
  CurrentObjNum = -1;
  CurrentGenNum = 0;
  ObjStmScope scope(*this, os.Data.get());
  Tokeniser->Seek(os.First + os.Pairs[k].offset);
  PPDFObject obj = readObject();
  PendingStrings.clear();
  obj->SetObjNum(int32_t(number));
  obj->SetGenNum(0);
  return obj;
}

void TPDFReader::ReadAllObjects() {
  PendingStrings.clear();
  const size_t count = Objects.size();
  for (size_t n = 1; n < count; ++n) {
    if (Aborted) return;
    const int64_t off = XrefEntries[2 * n];
    if (off <= 0 || XrefEntries[2 * n + 1] != 0 || ObjectLoaded[n]) continue;
    ObjectLoaded[n] = true;
    PendingStrings.clear();
    PPDFObject obj;
    try {
      obj = readObjectAt(off, int64_t(n));
      if (obj && IsEncrypted) DecryptPendingStrings();
    } catch (const std::exception& e) {
      // As for a single fetch: the scan may find the object elsewhere.
      try {
        obj = ReadScannedObject(int64_t(n));
      } catch (const std::exception&) {
        obj.Reset();
      }
      if (!obj) DropObject(int64_t(n), e.what());
    }
    PendingStrings.clear();
    if (obj && obj->IsStream() && IsType(static_cast<TPDFStream*>(obj.get())->Dictionary, "ObjStm"))
      obj.Reset();
    Objects[n] = std::move(obj);
  }
  // Objects kept in object streams: each stream is decoded once.
  for (size_t n = 1; n < count; ++n) {
    if (Aborted) return;
    if (XrefEntries[2 * n + 1] != 0 && !ObjectLoaded[n]) GetObjectByNumber(int64_t(n));
  }
  for (size_t n = 1; n < count; ++n) {
    TPDFObject* o = Objects[n].get();
    if (!o || !o->IsStream() || XrefEntries[2 * n + 1] != 0) continue;
    auto* s = static_cast<TPDFStream*>(o);
    try {
      FixStreamLength(s);
      LoadStreamContent(s);
    } catch (const std::exception& e) {
      DropObject(int64_t(n), e.what());
      Objects[n].Reset();
    }
  }
}

// ---- stream data ------------------------------------------------------------------------

void TPDFReader::LoadStreamContent(TPDFStream* stream) {
  if (!stream || (!stream->Deferred && stream->SourceOffset < 0)) return;
  const bool copy =
      !stream->Deferred || IsEncrypted || IsType(stream->Dictionary, "ObjStm");
  if (!copy || !FileData) return;
  // Straight from the file's bytes: one copy, however large the stream.
  if (!stream->Deferred && stream->Data && stream->Data->GetSize() > 0) {
    stream->SetStreamContentBytes(GetStreamRawBytes(stream));
    return;
  }
  stream->TakeStreamContent(RawFileStreamData(stream));
}

TByteArray TPDFReader::GetStreamRawBytes(TPDFStream* stream) {
  if (!stream) return {};
  if (!stream->Deferred && stream->Data && stream->Data->GetSize() > 0) {
    const std::string& b = stream->Data->Bytes();
    return TByteArray(b.begin(), b.end());
  }
  const std::string raw = RawFileStreamData(stream);
  return TByteArray(raw.begin(), raw.end());
}

std::string TPDFReader::RawFileStreamData(TPDFStream* stream) {
  if (stream->SourceOffset < 0 || !FileData) return {};
  int64_t length = 0;
  DirectCount(stream->Dictionary->GetValue("Length"), length);
  const std::string_view d(FileData->Bytes());
  const int64_t b = stream->SourceOffset;
  if (b > int64_t(d.size()) || length > int64_t(d.size()) - b)
    RaiseNamedError("Stream data beyond the end of the file", "GetStreamRawBytes");
  std::string_view raw = d.substr(size_t(b), size_t(length));
  if (IsEncrypted && !(IsType(stream->Dictionary, "Metadata") && !EncryptMetadata))
    return Decrypt(StreamCryptMethod, stream->ObjNum, stream->GenNum, raw);
  return std::string(raw);
}

// Plain Flate data is inflated straight from the file's bytes into the
// buffer that is kept, not copied on the way through the filter chain;
// anything else, and data the whole-buffer inflater refuses (damaged, or
// past the output limit), takes the chain as every stream does.
std::string TPDFReader::KeptStreamData(TPDFStream* stream) {
  int64_t length = 0;
  if (!IsEncrypted && FileData && stream->SourceOffset >= 0 && (stream->Deferred || !stream->Data || stream->Data->GetSize() == 0) &&
      IsPlainFlateStream(stream) && DirectCount(stream->Dictionary->GetValue("Length"), length) && length > 0 &&
      stream->SourceOffset <= FileData->GetSize() && length <= FileData->GetSize() - stream->SourceOffset) {
    const TInflated whole =
        InflateWhole(std::string_view(FileData->Bytes()).substr(size_t(stream->SourceOffset), size_t(length)));
    if (whole.Data) {
      if (!ChargeDecoded(int64_t(whole.Size))) return {};
      return std::string(reinterpret_cast<const char*>(whole.Data.get()), whole.Size);
    }
  }
  const TByteArray data = getStreamBytes(stream);
  return std::string(data.begin(), data.end());
}

TByteArray TPDFReader::getStreamBytes(TPDFStream* stream, bool raiseOnFailure) {
  if (!stream) return {};
  static const char* const kKnown[] = {
      "FlateDecode", "Fl",  "ASCIIHexDecode", "AHx", "ASCII85Decode", "A85",
      "RunLengthDecode", "RL", "LZWDecode", "LZW", "JBIG2Decode", "JB2",
      "JPXDecode", "JPX", "CCITTFaxDecode", "CCF", "DCTDecode", "DCT"};
  auto check = [](const TPDFObject* f) {
    if (!f || !f->IsName()) return;
    const std::string& name = static_cast<const TPDFName*>(f)->Value;
    for (const char* k : kKnown)
      if (name == k) return;
    RaiseNamedError("The filter " + name + " is not supported.", "getStreamBytes",
                    TPDFErrorKind::Unsupported);
  };
  const TPDFObject* filter = stream->Dictionary->GetValue("Filter");
  if (filter && filter->IsArray())
    for (const TPDFObject* f : static_cast<const TPDFArray*>(filter)->Items) check(f);
  else
    check(filter);
  // The raw (decrypted) bytes come from the in-memory copy, then the stream
  // decodes itself through its filter chain.
  if ((stream->Deferred || stream->SourceOffset >= 0) && FileData)
    stream->SetStreamContentBytes(GetStreamRawBytes(stream));
  if (raiseOnFailure) return GetStreamContentOrRaise(stream, this);
  TByteArray bytes;
  GetStreamContent(stream, true, this, bytes);
  return bytes;
}

int32_t TPDFReader::NextFreeObjNum() const {
  for (size_t n = Objects.size(); n > 0; --n)
    if (Objects[n - 1]) return int32_t(n);
  return 1;
}

// ---- security ------------------------------------------------------------------------------

void TPDFReader::ReadEncryptionParameters(const char* routine) {
  Encryption->DocID.clear();
  FileID.clear();
  if (const TPDFArray* id = Trailer->GetArray("ID"); id && id->Count() > 0) {
    const TPDFObject* first = id->Items[0];
    if (first && first->IsString()) FileID = static_cast<const TPDFString*>(first)->Value;
  }
  Encryption->DocID = FileID;
  auto bytes = [&](std::string_view key) -> std::string {
    TPDFObject* v = EncryptDict ? ResolveObject(EncryptDict->GetValue(key)) : nullptr;
    return v && v->IsString() ? static_cast<TPDFString*>(v)->Value : std::string();
  };
  auto number = [&](std::string_view key, int64_t dflt) -> int64_t {
    TPDFObject* v = EncryptDict ? ResolveObject(EncryptDict->GetValue(key)) : nullptr;
    return v && v->IsNumber() ? static_cast<TPDFNumber*>(v)->IntValue : dflt;
  };
  Encryption->UserValue = bytes("U");
  Encryption->OwnerValue = bytes("O");
  Encryption->UserKeyValue = bytes("UE");
  Encryption->OwnerKeyValue = bytes("OE");
  const int64_t r = number("R", 0);
  // A public-key handler's keys are sealed for its recipients' certificates:
  // no password opens such a document, and the reason says so.
  if (const std::string handler = SecurityHandlerOf(EncryptDict); handler.find("PubSec") != std::string::npos)
    RaiseNamedError("The document is encrypted for the certificates of its recipients (public-key security "
                    "handler " + handler + "): it opens only with a recipient's private key, not with a password.",
                    std::string_view(routine) == "checkUserPassword" ? "checkUserPassword" : "readTrailer",
                    TPDFErrorKind::Unsupported);
  if (EncryptDict)
    if (const TPDFBoolean* em = EncryptDict->GetBoolean("EncryptMetadata")) EncryptMetadata = em->Value;
  if (r < 2 || r > 6)
    RaiseNamedError("Unknown encryption type (" + std::to_string(r) + ")",
                    std::string_view(routine) == "checkUserPassword" ? "checkUserPassword" : "readTrailer",
                    TPDFErrorKind::Unsupported);
  Encryption->Revision = int(r);
  {
    // /P is a 32-bit pattern; some writers store it as an unsigned number.
    TPDFObject* v = EncryptDict ? ResolveObject(EncryptDict->GetValue("P")) : nullptr;
    const auto* pn = v && v->IsNumber() ? static_cast<TPDFNumber*>(v) : nullptr;
    if (pn && pn->IsReal() && pn->RealValue >= 2147483648.0 && pn->RealValue < 4294967296.0)
      Permissions = int32_t(uint32_t(pn->RealValue));
    else
      Permissions = pn ? pn->IntValue : 0;
  }
  Encryption->Permissions = Permissions;

  auto methodOf = [&](std::string_view key) -> uint8_t {
    const TPDFName* name = EncryptDict->GetName(key);
    const TPDFDictionary* cf = AsDict(ResolveObject(EncryptDict->GetValue("CF")));
    const TPDFDictionary* filter = name && cf ? AsDict(ResolveObject(cf->GetValue(name->Value))) : nullptr;
    const TPDFName* cfm = filter ? filter->GetName("CFM") : nullptr;
    const std::string m = cfm ? cfm->Value : std::string();
    if (m == "AESV2") {
      EncryptionMethod = "aes";
      return cmAES128;
    }
    if (m == "AESV3" && r >= 5) {
      EncryptionMethod = "aes256";
      return cmAES256;
    }
    if (m == "V2") return cmRC4;
    return cmIdentity;
  };
  EncryptionMethod = r == 2 ? "40" : "rc4";
  if (r <= 3) {
    StringCryptMethod = StreamCryptMethod = cmRC4;
  } else {
    StringCryptMethod = methodOf("StrF");
    StreamCryptMethod = methodOf("StmF");
  }
  // A /Length that does not fit the revision falls back to the lengths the
  // revision allows, tried in turn by the password check.
  int64_t bits = 40;
  keyBitsToTry_.clear();
  keyLengthMissing_ = false;
  if (r == 3 || r == 4) {
    const bool given = EncryptDict && ResolveObject(EncryptDict->GetValue("Length"));
    bits = number("Length", 40);
    const bool fits = bits >= 40 && bits <= 128 && bits % 8 == 0;
    // With crypt filters (/V 4), and for AES-128 in any case, the key is
    // 128 bits whatever /Length says (qpdf reads such files so); the length
    // given is tried after it.
    const bool aes = StringCryptMethod == cmAES128 || StreamCryptMethod == cmAES128;
    if ((number("V", 0) == 4 || aes) && bits != 128)
      keyBitsToTry_ = fits ? std::vector<int>{128, int(bits)} : std::vector<int>{128, 40};
    else if (!fits)
      keyBitsToTry_ = {128, 40};
    else if ((keyLengthMissing_ = !given))
      // Without /Length the key is 40 bits, as the standard has it; writers
      // of 128-bit keys that leave it out are read as qpdf reads them.
      keyBitsToTry_ = {40, 128};
  } else if (r >= 5) {
    bits = number("Length", 256);
    if (bits != 256) keyBitsToTry_ = {256};
  }
  if (!keyBitsToTry_.empty()) {
    oddKeyLength_ = bits;
    bits = keyBitsToTry_.front();
  }
  Encryption->KeyBits = int(bits);
  Encryption->EncryptMetadata = EncryptMetadata;
}

void TPDFReader::readEncryptDictionary(bool raise) {
  Pump("Reading encryption dictionary");
  EncryptionMethod.clear();
  EncryptMetadata = true;
  if (!Trailer || !Trailer->GetValue("Encrypt")) return;
  // An /Encrypt that is null, or names an object the file does not hold,
  // encrypts nothing (qpdf and poppler read such a file as it is).
  TPDFObject* encrypt = GetObject(Trailer->GetValue("Encrypt"));
  if (!encrypt || encrypt->IsNull()) return;
  HasEncryptEntry = true;
  EncryptionMethod = "40";
  EncryptDict = AsDict(encrypt);
  ReadEncryptionParameters("readEncryptDictionary");
  PasswordFailed = false;
  PasswordOpened = false;
  const std::vector<int> lengths = keyBitsToTry_.empty() ? std::vector<int>{Encryption->KeyBits} : keyBitsToTry_;
  bool opened = false, userOpened = false;
  for (int keyBits : lengths) {
    Encryption->KeyBits = keyBits;
    if (Encryption->Revision >= 5) {
      userOpened = Encryption->CheckUserPassword(Password);
      opened = userOpened || Encryption->CheckOwnerPassword(Password);
    } else {
      opened = Encryption->CheckOwnerPassword(Password) || Encryption->CheckUserPassword(Password);
      userOpened = opened;
    }
    if (opened) {
      if (keyLengthMissing_ && keyBits != keyBitsToTry_.front()) {
        Recovered("an /Encrypt without /Length whose key is longer than 40 bits");
        platform::log::Line("Encrypt without /Length; the key length " + std::to_string(keyBits) +
                            " opens the file");
      } else if (!keyBitsToTry_.empty() && !keyLengthMissing_) {
        Recovered("an /Encrypt /Length that does not fit its revision");
        platform::log::Line("Encrypt /Length " + std::to_string(oddKeyLength_) + " does not fit revision " +
                            std::to_string(Encryption->Revision) + "; the key length " +
                            std::to_string(keyBits) + " opens the file");
      }
      break;
    }
  }
  PasswordOpened = opened;
  if (Encryption->Revision >= 5) {
    if (!userOpened) {
      PasswordFailed = true;
      if (!opened && raise) {
        passwordRefused_ = true;
        RaiseNamedError("Invalid password", "readEncryptDictionary", TPDFErrorKind::BadPassword);
      }
    }
  } else if (!opened) {
    PasswordFailed = true;
    if (raise) {
      passwordRefused_ = true;
      RaiseNamedError("Bad user password", "readEncryptDictionary", TPDFErrorKind::BadPassword);
    }
  }
  IsEncrypted = true;
}

void TPDFReader::ReadSecurity(bool raise, bool rebuilt) {
  try {
    readEncryptDictionary(raise);
  } catch (const pdfbase::EPDFError&) {
    if (!(rebuilt && (passwordRefused_ || !EncryptDict) && TakePlainTrailer())) throw;
    return;
  }
  if (rebuilt && HasEncryptEntry && !PasswordOpened) TakePlainTrailer();
}

void TPDFReader::RefuseLostEncryption() {
  if (HasEncryptEntry || plainRevisionTaken_) return;
  const ScanResult& scan = ScanFile();
  if (scan.EncryptionAt < 0) return;
  // The file key comes from the trailer's /ID as much as from the handler's
  // dictionary; without the trailer that names both, every string and
  // stream is ciphertext, and a copy would deliver it as if it were data.
  RaiseNamedError("The document is encrypted (security handler " + scan.EncryptionFilter +
                      "), but its trailer, which names the encryption, is lost: its contents cannot be decrypted.",
                  "readPDF", TPDFErrorKind::Damaged);
}

bool TPDFReader::TakePlainTrailer() {
  if (!scan_ || !scan_->PlainTrailer || !scan_->PlainTrailer->IsDictionary()) return false;
  // The trailer the scan chose was a guess (the newest one); the one of an
  // unencrypted revision is what qpdf and poppler read such a file by.
  SetTrailer(OwnedCast<TPDFDictionary>(CreateDuplicatePDFObject(scan_->PlainTrailer.get())));
  HasEncryptEntry = IsEncrypted = PasswordFailed = PasswordOpened = passwordRefused_ = false;
  plainRevisionTaken_ = true;
  EncryptDict = nullptr;
  EncryptionMethod.clear();
  EncryptMetadata = true;
  FileID.clear();
  Permissions = 0;
  Recovered("an encryption that does not open in the newest trailer of a damaged file; the trailer of an "
            "unencrypted revision read instead");
  // What the encrypted revision wrote behind that trailer cannot be read
  // without its key: each object it wrote again is read as the unencrypted
  // revision left it.
  const int64_t at = scan_->PlainTrailerAt;
  std::unordered_map<int64_t, int64_t> plain;
  for (const auto& [number, earlier] : scan_->Replaced)
    if (at >= 0 && earlier < at) plain[number] = earlier;  // file order: the last one wins
  for (const auto& [number, earlier] : plain) {
    const size_t i = size_t(2 * number);
    if (i + 1 < XrefEntries.size() && XrefEntries[i + 1] == 0 && XrefEntries[i] > at) XrefEntries[i] = earlier;
  }
  if (!plain.empty()) SizeCache();
  return true;
}

namespace {

// A copy whose references are replaced by the objects they name, down to a
// small depth (an /Encrypt dictionary is two levels deep).
PPDFObject ResolvedCopy(TPDFReader& reader, TPDFObject* obj, int depth) {
  obj = reader.ResolveObject(obj);
  if (!obj || depth > 4) return {};
  if (obj->IsDictionary()) {
    auto copy = MakePDFObject<TPDFDictionary>();
    for (TPDFDictionaryElement* pair : static_cast<TPDFDictionary*>(obj)->Pairs)
      if (PPDFObject value = ResolvedCopy(reader, pair->Value, depth + 1))
        copy->SetValue(pair->GetKey(), std::move(value));
    return copy;
  }
  if (obj->IsArray()) {
    auto copy = MakePDFObject<TPDFArray>();
    for (TPDFObject* item : static_cast<TPDFArray*>(obj)->Items)
      if (PPDFObject value = ResolvedCopy(reader, item, depth + 1)) copy->Add(std::move(value));
    return copy;
  }
  if (obj->IsStream()) return {};
  return CreateDuplicatePDFObject(obj);
}

}  // namespace

std::unique_ptr<TKeptEncryption> TPDFReader::EncryptionToKeep() {
  if (!IsEncrypted || !PasswordOpened || !EncryptDict || !Encryption) return nullptr;
  PPDFObject dict = ResolvedCopy(*this, EncryptDict, 0);
  if (!dict || !dict->IsDictionary()) return nullptr;
  auto kept = std::make_unique<TKeptEncryption>();
  kept->Dictionary = OwnedCast<TPDFDictionary>(std::move(dict));
  kept->FileID = FileID;
  kept->FileKey = Encryption->FileKey;
  kept->Revision = Encryption->Revision;
  kept->KeyBits = Encryption->KeyBits;
  kept->StringMethod = StringCryptMethod;
  kept->StreamMethod = StreamCryptMethod;
  kept->EncryptMetadata = EncryptMetadata;
  return kept;
}

// ---- catalog and pages --------------------------------------------------------------------

void TPDFReader::ReadCatalog() {
  Pump("Reading trailer");
  Catalog = PagesRoot = Outlines = NamesDict = nullptr;
  ThreadsDict = nullptr;
  AcroForm = nullptr;
  PageRefs.reset();
  Catalog = AsDict(ResolveObject(Trailer->GetValue("Root")));
  if (!Catalog) RaiseNamedError("The document catalog cannot be read.", "ReadCatalog");
  PagesRoot = AsDict(ResolveObject(Catalog->GetValue("Pages")));
  Outlines = AsDict(ResolveObject(Catalog->GetValue("Outlines")));
  NamesDict = AsDict(ResolveObject(Catalog->GetValue("Names")));
  ThreadsDict = ResolveObject(Catalog->GetValue("Threads"));
  AcroForm = AsDict(ResolveObject(Catalog->GetValue("AcroForm")));
  PageRefs = std::make_unique<TPageRefs>(this);
}

namespace {

// Copies of the pages and nodes a page tree lists again. All of them
// together hold no more entries than a budget set by the file's size, so a
// small file that lists a large page many times cannot make its copies
// outgrow it many times over.
class TRepeatCopies {
public:
  explicit TRepeatCopies(int64_t fileSize) : left_((int64_t(1) << 16) + fileSize / 4) {}
  // A deep copy of Obj: what it refers to stays shared by reference.
  PPDFObject Copy(const TPDFObject* obj) {
    std::vector<const TPDFObject*> open{obj};
    while (!open.empty()) {
      const TPDFObject* o = open.back();
      open.pop_back();
      if (--left_ < 0)
        RaiseNamedError("The page tree lists its pages again more often than a copy of it can hold.",
                        "TPageRefs.Create", TPDFErrorKind::Damaged);
      if (o && o->IsArray()) {
        for (const TPDFObject* item : static_cast<const TPDFArray*>(o)->Items) open.push_back(item);
      } else if (o && o->IsDictionary()) {
        for (const TPDFDictionaryElement* pair : static_cast<const TPDFDictionary*>(o)->Pairs)
          open.push_back(pair->Value);
      }
    }
    return CreateDuplicatePDFObject(obj);
  }

private:
  int64_t left_;
};

// Readers tell nodes from pages by /Kids, so a missing /Type is no damage
// to repair; but a copy names each as what the walk took it for.
void SayType(TPDFDictionary* dict, const std::string& has, const char* type) {
  if (has != type) dict->SetName("Type", type);
}

// Keys only a page carries (a node hands them down at most; /Parent, in a
// leaf, is a page's).
bool CarriesPageKeys(const TPDFDictionary* dict, bool parentCounts) {
  return dict->GetValue("MediaBox") || dict->GetValue("Contents") || dict->GetValue("Resources") ||
         (parentCounts && dict->GetValue("Parent"));
}

// A leaf of the tree (no /Kids array) that its readers list as a page: any
// but one whose /Kids is there but no array (a node that holds nothing) and
// one whose /Type names another kind of object and that carries no page
// keys (a font or image listed by mistake, which must stay what it is).
// Type is the leaf's /Type name, empty when it has none.
bool LeafIsPage(const TPDFDictionary* dict, const std::string& type) {
  if (type == "Page") return true;
  if (dict->GetValue("Kids")) return false;
  return type.empty() || type == "Pages" || CarriesPageKeys(dict, true);
}

// The walk of a page tree into the page list: depth-first in /Kids order,
// the way viewers build their page list. A node is anything with /Kids
// (unless it says it is a page), a leaf is a page unless it says it is
// another kind of object (LeafIsPage); a page listed twice counts twice; a
// node met again on its own path (a loop) is skipped.
//
// The tree walked is the document: damage met on the way is mended in
// place, so that every copy of the document holds the pages counted here
// and nothing else. A loop or an entry that is neither page nor node
// leaves /Kids; a page or node given directly in /Kids becomes an object
// of its own; each page says /Type /Page and each node /Type /Pages; each
// node's /Count counts the pages below it. A page or node listed again
// (in the same /Kids or another node's) counts again, as viewers count
// it, and becomes a copy of its own so that a copy of the document lists
// each page object once: a page's dictionary is copied (its contents and
// resources are shared), a node's with its /Kids, whose pages and nodes
// become copies in turn as the walk reaches them.
class TPageTreeWalk {
public:
  TPageTreeWalk(TPDFReader& reader, std::vector<TPDFObject*>& refs)
      : r_(reader), refs_(refs), marks_(reader.Objects.size() + 1, 0),
        copies_(reader.FileData ? reader.FileData->GetSize() : 0) {}
  void Run();

private:
  static constexpr int kMaxPageCount = TPDFReader::kMaxPageCount;
  // Past this many levels readers recurse too deep for their stack (qpdf's
  // check ends in a crash): a deeper tree is written flat.
  static constexpr size_t kMaxTreeDepth = 256;
  // The attributes a page inherits from the nodes above it.
  static constexpr const char* kInheritable[4] = {"Resources", "MediaBox", "CropBox", "Rotate"};
  using Inherited = std::array<TPDFObject*, 4>;
  // A node being walked.
  struct Frame {
    TPDFArray* Kids;
    size_t Next;
    int32_t Number;  // the node's object number
    TPDFDictionary* Node;
    size_t PagesBefore;  // pages listed before the node's own
    Inherited Given;     // what a page below it inherits, nil where nothing
  };
  TPDFReader& r_;
  std::vector<TPDFObject*>& refs_;
  std::vector<Frame> stack_;
  // What the walk knows of each object number: on the path of nodes being
  // walked, met as a page, met as a node. A table by number rather than
  // sets, since every kid of a large tree is looked up in all three.
  enum : uint8_t { kOnPath = 1, kPageSeen = 2, kNodeSeen = 4 };
  std::vector<uint8_t> marks_;
  bool Marked(int32_t number, uint8_t mark) const {
    return number >= 0 && size_t(number) < marks_.size() && (marks_[size_t(number)] & mark);
  }
  void Mark(int32_t number, uint8_t mark, bool on = true) {
    if (number < 0) return;
    if (size_t(number) >= marks_.size()) {
      if (!on) return;
      marks_.resize(std::max(size_t(number) + 1, 2 * marks_.size()), 0);
    }
    marks_[size_t(number)] = on ? uint8_t(marks_[size_t(number)] | mark) : uint8_t(marks_[size_t(number)] & ~mark);
  }
  // A /Kids array two nodes share is walked (and mended) for the first; the
  // second gets a copy, which the walk then mends for it.
  std::unordered_set<const TPDFArray*> kidsWalked_;
  TRepeatCopies copies_;
  int64_t visits_ = 0, maxVisits_ = 0;
  size_t depth_ = 0;                   // the most levels of nodes met
  std::vector<Inherited> inherited_;   // by page, in refs_ order

  TPDFArray* KidsOf(TPDFDictionary* node);
  int64_t CountOf(TPDFDictionary* node);
  void TakeRoot();
  void HangRootPage(int32_t pageNumber, const std::string& type);
  void LeaveNode();
  void TakeKid();
  void TakeRepeat(size_t slot, TPDFObject* item, bool node);
  void TakeEntry(size_t slot, TPDFObject* item, int32_t number);
  TPDFDictionary* StreamPage(int32_t number, TPDFStream* stream);
  void PushNode(TPDFDictionary* node, TPDFArray* kids, int32_t number);
  void AddPage(TPDFObject* item, int32_t number);
  void DropKid(size_t slot);
  Inherited GivenBy(TPDFDictionary* node, const Inherited& above) const;
  void WriteFlat(int32_t rootNumber);
};

TPDFArray* TPageTreeWalk::KidsOf(TPDFDictionary* node) {
  TPDFObject* kids = r_.ResolveObject(node->GetValue("Kids"));
  return kids && kids->IsArray() ? static_cast<TPDFArray*>(kids) : nullptr;
}

// A node's /Count is what its readers size the document by.
int64_t TPageTreeWalk::CountOf(TPDFDictionary* node) {
  TPDFObject* count = r_.ResolveObject(node->GetValue("Count"));
  return count && count->IsNumber() && !static_cast<TPDFNumber*>(count)->IsReal()
             ? static_cast<TPDFNumber*>(count)->IntValue
             : -1;
}

void TPageTreeWalk::Run() {
  TakeRoot();
  // Doubled kids make a small file describe a huge tree. A tree visits each
  // of its nodes and pages about once, a page listed twice a few times:
  // past a bound set by the file's own size the walk ends with an error,
  // as it does past the page cap.
  maxVisits_ = std::min<int64_t>(4 * int64_t(kMaxPageCount), 16 * int64_t(r_.Objects.size()) + 4096);
  const int32_t rootNumber = stack_.empty() ? 0 : stack_.front().Number;
  while (!stack_.empty() && !r_.Aborted) {
    if (stack_.back().Next >= stack_.back().Kids->Items.size())
      LeaveNode();
    else
      TakeKid();
  }
  if (depth_ > kMaxTreeDepth && rootNumber > 0 && !r_.Aborted) WriteFlat(rootNumber);
}

// The catalog's /Pages: a root written directly in the catalog becomes an
// object of its own, one whose /Kids is missing or no array gets an empty
// one, and a root that is a page goes under a root of its own.
void TPageTreeWalk::TakeRoot() {
  TPDFObject* rootRef = r_.Catalog->GetValue("Pages");
  if (rootRef && !rootRef->IsReference()) {
    r_.Recovered("a page tree root given directly in the catalog");
    const int32_t fresh = r_.AdoptDirectObject(CreateDuplicatePDFObject(rootRef));
    r_.Catalog->SetValue("Pages", PDFRef(fresh));
    rootRef = r_.Catalog->GetValue("Pages");
    r_.PagesRoot = AsDict(r_.GetObjectByNumber(fresh));
  }
  TPDFDictionary* root = r_.PagesRoot;
  const int32_t rootNumber = rootRef ? rootRef->ObjNum : 0;
  TPDFArray* rootKids = KidsOf(root);
  const std::string rootType = GetTypeName(root);
  // A root without /Kids that says it is a page, or says nothing and
  // carries page keys, is a page, as any leaf of the tree would be.
  const bool rootIsPage = rootType == "Page" || (!rootKids && rootType.empty() && CarriesPageKeys(root, false));
  if (!rootKids && !rootIsPage && root != r_.Catalog) {
    // /Kids missing or no array: no reader finds a page below the root, so
    // a copy must not claim one either (its /Count is set below).
    r_.Recovered("a page tree root whose /Kids is no array");
    root->SetValue("Kids", MakePDFObject<TPDFArray>());
    rootKids = root->GetArray("Kids");
  }
  if (rootKids && root != r_.Catalog && !rootIsPage) {
    SayType(root, rootType, "Pages");
    stack_.push_back({rootKids, 0, rootNumber, root, 0, Inherited{}});
    Mark(rootNumber, kOnPath);
    kidsWalked_.insert(rootKids);
  } else if (rootIsPage && rootRef) {
    HangRootPage(rootNumber, rootType);
  }
}

// A catalog whose /Pages is a single page: the page goes under a root of
// its own.
void TPageTreeWalk::HangRootPage(int32_t pageNumber, const std::string& type) {
  r_.Recovered("a catalog whose /Pages is a page");
  TPDFDictionary* page = r_.PagesRoot;
  SayType(page, type, "Page");
  auto root = MakePDFObject<TPDFDictionary>();
  root->SetName("Type", "Pages");
  auto kids = MakePDFObject<TPDFArray>();
  kids->Add(PDFRef(pageNumber));
  root->SetValue("Kids", std::move(kids));
  root->SetInteger("Count", 1);
  const int32_t fresh = r_.AdoptDirectObject(std::move(root));
  page->SetValue("Parent", PDFRef(fresh));
  r_.Catalog->SetValue("Pages", PDFRef(fresh));
  r_.PagesRoot = AsDict(r_.GetObjectByNumber(fresh));
  refs_.push_back(r_.PagesRoot->GetArray("Kids")->Items[0]);
}

// A node whose kids are all taken: its /Count counts the pages below it.
void TPageTreeWalk::LeaveNode() {
  Frame& frame = stack_.back();
  Mark(frame.Number, kOnPath, false);
  const int64_t below = int64_t(refs_.size() - frame.PagesBefore);
  if (CountOf(frame.Node) != below) {
    r_.Recovered("a page tree node whose /Count is missing or does not count its pages");
    frame.Node->SetInteger("Count", int32_t(below));
  }
  stack_.pop_back();
}

// The next entry of the innermost node's /Kids.
void TPageTreeWalk::TakeKid() {
  Frame& frame = stack_.back();
  const size_t slot = frame.Next++;
  TPDFObject* item = frame.Kids->Items[slot];
  if (++visits_ > maxVisits_ || refs_.size() >= size_t(kMaxPageCount))
    RaiseNamedError("The page tree holds more than " + std::to_string(kMaxPageCount) + " pages.",
                    "TPageRefs.Create", TPDFErrorKind::Damaged);
  if (!item) {
    r_.Recovered("a page tree entry that is neither page nor node taken out");
    DropKid(slot);
    return;
  }
  const int32_t number = item->IsReference() ? item->ObjNum : 0;
  if (number > 0 && Marked(number, kOnPath)) {
    r_.Recovered("a page tree node that lies on its own path taken out");
    platform::log::Line("page tree node " + std::to_string(number) + " 0 lies on its own path; skipped");
    DropKid(slot);
    return;
  }
  if (const bool node = Marked(number, kNodeSeen); node || Marked(number, kPageSeen)) {
    TakeRepeat(slot, item, node);
    return;
  }
  // Most leaves are pages: counting one needs only its /Type, not the page
  // built whole.
  if (number > 0 && r_.IsPlainPageObject(number)) {
    AddPage(item, number);
    return;
  }
  TakeEntry(slot, item, number);
}

// A page or node listed again: a copy of its own under the node that lists
// it again (a node's with a copy of its /Kids).
void TPageTreeWalk::TakeRepeat(size_t slot, TPDFObject* item, bool node) {
  const int32_t parent = stack_.back().Number;
  TPDFArray* parentKids = stack_.back().Kids;
  TPDFDictionary* dict = AsDict(r_.ResolveObject(item));
  if (!dict || (node && stack_.size() >= size_t(kMaxPageCount))) {
    DropKid(slot);
    return;
  }
  r_.Recovered(node ? "a page tree node listed again given a copy of its own"
                    : "a page listed again given a copy of its own");
  PPDFObject copy = copies_.Copy(dict);
  auto* copied = static_cast<TPDFDictionary*>(copy.get());
  copied->SetValue("Parent", PDFRef(parent));
  TPDFArray* kids = node ? KidsOf(dict) : nullptr;
  if (kids && !copied->GetArray("Kids")) copied->SetValue("Kids", copies_.Copy(kids));
  const int32_t number = r_.AdoptDirectObject(std::move(copy));
  (void)parentKids->SetItem(int(slot), PDFRef(number));
  if (kids) {
    Mark(number, kNodeSeen);
    PushNode(copied, copied->GetArray("Kids"), number);
  } else {
    AddPage(parentKids->Items[slot], number);
  }
}

// An entry met for the first time: a node is walked, a page listed and
// anything else taken out; one given directly in /Kids gets a number of
// its own first, since page lookups compare numbers. A leaf with page keys
// is a page whatever its /Type says, as its readers take it.
void TPageTreeWalk::TakeEntry(size_t slot, TPDFObject* item, int32_t number) {
  TPDFObject* entry = r_.ResolveObject(item);
  TPDFDictionary* dict = entry && entry->IsStream() ? StreamPage(number, static_cast<TPDFStream*>(entry))
                                                    : AsDict(entry);
  if (!dict || dict == r_.Catalog) {
    r_.Recovered("a page tree entry that is neither page nor node taken out");
    DropKid(slot);
    return;
  }
  const std::string type = GetTypeName(dict);
  TPDFArray* kids = type == "Page" ? nullptr : KidsOf(dict);
  if (!kids && !LeafIsPage(dict, type)) {
    r_.Recovered("a page tree entry that is neither page nor node taken out");
    DropKid(slot);
    return;
  }
  if (!kids && !type.empty() && type != "Page") r_.Recovered("a page whose /Type says it is something else");
  if (number == 0) {
    r_.Recovered(kids ? "a page tree node given directly in /Kids" : "a page given directly in /Kids");
    TPDFArray* parentKids = stack_.back().Kids;
    number = r_.AdoptDirectObject(parentKids->SetItem(int(slot), PPDFObject()));
    (void)parentKids->SetItem(int(slot), PDFRef(number));
    item = parentKids->Items[slot];
  }
  if (kids) {
    if (stack_.size() >= size_t(kMaxPageCount)) {
      DropKid(slot);
      return;
    }
    SayType(dict, type, "Pages");
    Mark(number, kNodeSeen);
    PushNode(dict, kids, number);
    return;
  }
  SayType(dict, type, "Page");
  AddPage(item, number);
}

// A leaf written as a stream whose dictionary is a page's: its readers
// take the dictionary for the page, and so does the table (the stream's
// data is no part of a page). Nil for any other stream: one that says
// nothing of itself may be another page's contents, which must stay a
// stream.
TPDFDictionary* TPageTreeWalk::StreamPage(int32_t number, TPDFStream* stream) {
  const TPDFDictionary* d = stream->Dictionary;
  const std::string type = GetTypeName(d);
  if (number <= 0 || !LeafIsPage(d, type) || (type.empty() && !CarriesPageKeys(d, true))) return nullptr;
  r_.Recovered("a page written as a stream read as its dictionary");
  return r_.StreamAsDictionary(number);
}

void TPageTreeWalk::PushNode(TPDFDictionary* node, TPDFArray* kids, int32_t number) {
  if (!kidsWalked_.insert(kids).second) {
    node->SetValue("Kids", copies_.Copy(kids));
    kids = node->GetArray("Kids");
    kidsWalked_.insert(kids);
  }
  stack_.push_back({kids, 0, number, node, refs_.size(), GivenBy(node, stack_.back().Given)});
  Mark(number, kOnPath);
  depth_ = std::max(depth_, stack_.size());
}

void TPageTreeWalk::AddPage(TPDFObject* item, int32_t number) {
  Mark(number, kPageSeen);
  refs_.push_back(item);
  inherited_.push_back(stack_.empty() ? Inherited{} : stack_.back().Given);
}

// What a page below Node inherits: the node's own attribute where it has
// one, else what the nodes above it give. The root's own are left out: a
// page flattened stays below the root, which still gives them.
TPageTreeWalk::Inherited TPageTreeWalk::GivenBy(TPDFDictionary* node, const Inherited& above) const {
  Inherited given = above;
  for (size_t k = 0; k < given.size(); ++k)
    if (TPDFObject* own = node->GetValue(kInheritable[k])) given[k] = own;
  return given;
}

// A tree deeper than readers follow: every page goes directly under the
// root, carrying what it inherited from the nodes between, and those nodes
// leave the document (nothing else names them).
void TPageTreeWalk::WriteFlat(int32_t rootNumber) {
  r_.Recovered("a page tree deeper than its readers follow written flat");
  TPDFDictionary* root = r_.PagesRoot;
  auto kids = MakePDFObject<TPDFArray>();
  for (size_t k = 0; k < refs_.size(); ++k) {
    const int32_t number = refs_[k]->ObjNum;
    TPDFDictionary* page = AsDict(r_.GetObjectByNumber(number));
    if (page && k < inherited_.size()) {
      for (size_t i = 0; i < inherited_[k].size(); ++i)
        if (TPDFObject* value = inherited_[k][i]; value && !page->GetValue(kInheritable[i]))
          page->SetValue(kInheritable[i], CreateDuplicatePDFObject(value));
      page->SetValue("Parent", PDFRef(rootNumber));
    }
    kids->Add(PDFRef(number));
  }
  for (int32_t node = 1; size_t(node) < marks_.size(); ++node)
    if (Marked(node, kNodeSeen) && node != rootNumber && size_t(node) < r_.Objects.size()) {
      r_.Objects[size_t(node)].Reset();
      r_.ObjectLoaded[size_t(node)] = true;
    }
  root->SetValue("Kids", std::move(kids));
  root->SetInteger("Count", int32_t(refs_.size()));
  TPDFArray* flat = root->GetArray("Kids");
  for (size_t k = 0; k < refs_.size(); ++k) refs_[k] = flat->Items[k];
}

// Taken out of /Kids, so that a copy of the document lists only what the
// walk took.
void TPageTreeWalk::DropKid(size_t slot) {
  Frame& frame = stack_.back();
  TPDFObject* gone = frame.Kids->Items[slot];
  frame.Kids->Items.erase(frame.Kids->Items.begin() + std::ptrdiff_t(slot));
  if (gone) ReleasePDFObject(gone);
  --frame.Next;
}

}  // namespace

TPageRefs::TPageRefs(TPDFReader* reader) : Reader(reader) {
  if (!reader || !reader->Catalog || !reader->PagesRoot) return;
  TPageTreeWalk(*reader, Refs).Run();
  Count = int(Refs.size());
}

TPDFObject* TPageRefs::GetPageRef(int index) {
  if (Reader && Reader->UsedPages) {
    TPDFObjectList* used = Reader->UsedPages.get();
    if (used != listedIn_ || used->Count() != listedCount_) {
      listed_.assign(size_t(Count) + 1, false);
      listedIn_ = used;
    }
    const bool known = index >= 1 && index <= Count && listed_[size_t(index)];
    if (!known) used->Add(std::to_string(index), PPDFObject());
    if (index >= 1 && index <= Count) listed_[size_t(index)] = true;
    listedCount_ = used->Count();
  }
  if (index < 1 || index > Count) return nullptr;
  return Refs[size_t(index - 1)];
}

int TPDFReader::GetPageCount() { return PageRefs ? PageRefs->Count : 0; }

TPDFDictionary* TPDFReader::GetPage(int index) {
  if (!PageRefs) return nullptr;
  return AsDict(ResolveObject(PageRefs->GetPageRef(index)));
}

bool TPDFReader::HoldsPages() { return Catalog && PagesRoot && GetPageCount() > 0; }

std::vector<TPDFStream*> TPDFReader::PageContentStreams(int index) {
  std::vector<TPDFStream*> streams;
  TPDFDictionary* page = GetPage(index);
  TPDFObject* contents = page ? ResolveObject(page->GetValue("Contents")) : nullptr;
  if (contents && contents->IsStream()) streams.push_back(static_cast<TPDFStream*>(contents));
  if (contents && contents->IsArray())
    for (TPDFObject* e : static_cast<TPDFArray*>(contents)->Items)
      if (TPDFObject* s = ResolveObject(e); s && s->IsStream()) streams.push_back(static_cast<TPDFStream*>(s));
  return streams;
}

std::string TPDFReader::GetPageContent(int index) {
  const std::vector<TPDFStream*> streams = PageContentStreams(index);
  auto text = [&](TPDFStream* s) {
    const TByteArray b = getStreamBytes(s);
    return std::string(b.begin(), b.end());
  };
  TPDFDictionary* page = GetPage(index);
  TPDFObject* contents = page ? ResolveObject(page->GetValue("Contents")) : nullptr;
  if (contents && contents->IsStream()) return text(streams.front());
  std::string out;
  for (TPDFStream* s : streams) out += text(s) + " \n";
  return out;
}

namespace {

// Raises, with the decoder's error, when one content stream does not decode.
void CheckStreamDecodes(TPDFReader& reader, TPDFStream* stream) {
  const TByteArray raw = reader.GetStreamRawBytes(stream);
  if (raw.empty() || !stream->Dictionary->GetValue("Filter")) return;
  if (IsPlainFlateStream(stream)) {
    // Decoded and dropped piece by piece: a page's drawing may be large.
    // Data that is not what its filter says fails where it is read; a
    // stream cut short or with a wrong check sum in its last four bytes
    // still gives what it holds, as every viewer draws it.
    size_t decoded = 0;
    TFlateInflater inflater([&decoded](std::string_view piece) { decoded += piece.size(); });
    const std::string_view data(reinterpret_cast<const char*>(raw.data()), raw.size());
    const size_t body = data.size() > 4 ? data.size() - 4 : 0;
    inflater.Write(data.substr(0, body));
    try {
      inflater.Write(data.substr(body));
      inflater.Finish();
    } catch (const std::exception&) {
      if (decoded == 0) throw;
    }
    return;
  }
  (void)reader.getStreamBytes(stream, true);
}

}  // namespace

std::string TPDFReader::PageContentFault(int index, std::unordered_set<const TPDFStream*>* checked) {
  for (TPDFStream* s : PageContentStreams(index)) {
    // A stream that several pages draw is decoded (and charged to the
    // document's budget) once.
    if (checked && !checked->insert(s).second) continue;
    try {
      CheckStreamDecodes(*this, s);
    } catch (const std::exception& e) {
      const std::string object = s->ObjNum > 0 ? " (object " + std::to_string(s->ObjNum) + ")" : std::string();
      return "page " + std::to_string(index) + ": the content stream" + object + " does not decode: " + e.what();
    }
  }
  return {};
}

void TPDFReader::GetMediaBox(int index, TPDFRect& rect) {
  rect = TPDFRect{};
  TPDFDictionary* page = GetPage(index);
  if (!page) return;
  // Writers that push inherited attributes down to the pages often share
  // one indirect box between them, so the value is resolved.
  TPDFObject* box = ResolveObject(page->GetValue("MediaBox"));
  if (!box || !box->IsArray()) box = PagesRoot ? ResolveObject(PagesRoot->GetValue("MediaBox")) : nullptr;
  ArrayToRect(box, rect);
}

int TPDFReader::GetPageRotation(int index) {
  TPDFDictionary* page = GetPage(index);
  if (!page) return 0;
  TPDFObject* r = ResolveObject(page->GetValue("Rotate"));
  if (!r || !r->IsNumber()) r = PagesRoot ? ResolveObject(PagesRoot->GetValue("Rotate")) : nullptr;
  if (!r || !r->IsNumber()) return 0;
  return NormalizeRotation(static_cast<TPDFNumber*>(r)->IntValue);
}

void TPDFReader::GetCropBox(int index, TPDFRect& rect) {
  TPDFDictionary* page = GetPage(index);
  if (!page) return;
  if (page->GetValue("CropBox")) {
    TPDFObject* box = ResolveObject(page->GetValue("CropBox"));
    if (box && box->IsArray() && static_cast<TPDFArray*>(box)->Count() == 4) ArrayToRect(box, rect);
  } else if (page->GetValue("ArtBox")) {
    ArrayToRect(ResolveObject(page->GetValue("ArtBox")), rect);
  } else {
    GetMediaBox(index, rect);
  }
}

TPDFDictionary* TPDFReader::GetPageResources(int index) {
  TPDFDictionary* page = GetPage(index);
  return page ? AsDict(ResolveObject(page->GetValue("Resources"))) : nullptr;
}

void TPDFReader::InheritPageAttributes(TPDFDictionary* page) {
  if (!page || !PagesRoot) return;
  for (const char* key : {"MediaBox", "Rotate", "Resources"}) {
    if (page->GetValue(key)) continue;
    if (TPDFObject* v = PagesRoot->GetValue(key)) page->SetValue(key, CreateDuplicatePDFObject(v));
  }
}

TPDFArray* TPDFReader::OpenActionDestination() {
  if (!Catalog) return nullptr;
  TPDFObject* action = ResolveObject(Catalog->GetValue("OpenAction"));
  if (TPDFDictionary* d = AsDict(action)) action = ResolveObject(d->GetValue("D"));
  return action && action->IsArray() ? static_cast<TPDFArray*>(action) : nullptr;
}

int TPDFReader::GetOpenActionZoom() {
  const TPDFArray* dest = OpenActionDestination();
  if (!dest) return 0;
  int result = 0;
  for (int i = 0; i < dest->Count(); ++i) {
    const TPDFObject* e = dest->Items[size_t(i)];
    if (!e || !e->IsName()) continue;
    const std::string& n = static_cast<const TPDFName*>(e)->Value;
    if (n == "Fit") result = 2;
    else if (n == "FitBH") result = 5;
    else if (n == "FitV") result = 4;
    else if (n == "FitH") result = 3;
    else if (n == "XYZ" && i + 3 < dest->Count()) {
      const TPDFObject* z = dest->Items[size_t(i + 3)];
      if (z && z->IsNumber()) {
        const double v = std::nearbyint(static_cast<const TPDFNumber*>(z)->RealValue * 100);
        result = std::isfinite(v) && std::fabs(v) < 1e9 ? int(v) : 0;
        if (result == 100) result = 1;
      }
    }
  }
  return result;
}

int TPDFReader::GetOpenActionPage() {
  const TPDFArray* dest = OpenActionDestination();
  if (!dest || dest->Count() == 0) return 1;
  const TPDFObject* first = dest->Items[0];
  if (first && first->IsNumber()) return static_cast<const TPDFNumber*>(first)->IntValue;
  if (!first || !first->IsReference()) return 1;
  TPDFObject* target = ResolveObject(const_cast<TPDFObject*>(first));
  if (!target) return 1;
  int result = 1;
  for (int i = 1; i <= GetPageCount(); ++i) {
    const TPDFDictionary* page = GetPage(i);
    if (page && page->ObjNum == target->ObjNum) result = i;
  }
  return result;
}

void TPDFReader::CheckPDFA() {
  if (!Catalog) return;
  TPDFObject* intents = ResolveObject(Catalog->GetValue("OutputIntents"));
  if (intents && intents->IsArray()) {
    const auto* a = static_cast<TPDFArray*>(intents);
    intents = a->Count() > 0 ? ResolveObject(a->Items[0]) : nullptr;
  }
  const TPDFDictionary* d = AsDict(intents);
  const TPDFName* s = d ? d->GetName("S") : nullptr;
  if (s && s->Value == "GTS_PDFA1") IsPDFA = true;
}

}  // namespace pdfcore
