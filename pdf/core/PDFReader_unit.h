#pragma once
// The PDF file reader: the file is copied into memory, the cross-reference
// data (classic tables, streams, hybrid files, /Prev chains) is read or, when
// damaged, rebuilt by scanning; objects are parsed on first use (or all at
// once), object streams unpacked, wrong stream lengths repaired, strings and
// streams of encrypted files decrypted; the catalog and page list follow.
//
// Input is untrusted: every number the file gives is checked before it sizes
// anything (object numbers, /Size, /Index, /W, object-stream counts), /Prev
// chains and page trees are walked with cycle detection, nesting is bounded
// and stream data goes through decoders that cap their output. A file that
// cannot be read ends with an EPDFError.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/core/PDFEncryptionWrite_unit.h"
#include "pdf/core/PDFEncryption_unit.h"
#include "pdf/core/PDFTypes_unit.h"
#include "pdf/core/PRTokeniser_unit.h"

namespace pdfcore {

class TPDFReader;
class TPDFWriter;

// Raised by the constructor for a file whose trailer has /Encrypt, whatever
// went wrong: callers can tell an encrypted file (and one that wants its
// password) from a damaged one.
class EPDFEncryptedError : public pdfbase::EPDFError {
public:
  // Keeps the cause's message, kind, object number and offset.
  EPDFEncryptedError(const pdfbase::EPDFError& cause, bool needsPassword, int revision);
  bool NeedsPassword;  // the password check refused the password given
  int Revision;        // /R of the Encrypt dictionary, 0 when not read
};

// The page tree flattened into a list of the page objects as they stand in
// their parents' /Kids (normally references).
class TPageRefs {
public:
  explicit TPageRefs(TPDFReader* reader);
  TPDFReader* Reader;           // not owned
  std::vector<TPDFObject*> Refs;  // lent from the /Kids arrays
  int Count = 0;

  // 1-based; nil outside 1..Count. Every index asked for is listed in the
  // reader's UsedPages.
  TPDFObject* GetPageRef(int index);

private:
  // The indices of the page list already listed in UsedPages, so that a
  // page asked for again costs no search; trusted while UsedPages holds
  // the count it had after the last listing.
  std::vector<bool> listed_;
  const TPDFObjectList* listedIn_ = nullptr;
  int listedCount_ = 0;
};

class TPDFReader : public TPDFDocument {
public:
  // Highest object number accepted from a file (the format's own limit).
  static constexpr int64_t kMaxObjectNumber = 8388607;
  // Longest /Prev chain followed.
  static constexpr int kMaxXrefSections = 4096;
  // Most pages a page list may hold.
  static constexpr int kMaxPageCount = 1 << 20;

  TPDFReader(const std::string& fileName, const std::string& password, bool onDemand,
             bool prepare);
  static std::unique_ptr<TPDFReader> Create(const std::string& fileName,
                                            const std::string& password, bool onDemand,
                                            bool prepare) {
    return std::make_unique<TPDFReader>(fileName, password, onDemand, prepare);
  }
  static std::unique_ptr<TPDFReader> CreateFromFile(const std::string& fileName) {
    return Create(fileName, "", true, true);
  }
  ~TPDFReader() override;

  // ---- state -----------------------------------------------------------------
  char PDFVersionChar = '\0';  // the minor digit of the header's version
  int32_t PDFMajorVersion = 1;  // 2 for a "%PDF-2.x" file
  std::string ExtensionBaseVersion;
  int32_t ExtensionLevel = 0;
  std::string Password;
  bool HasSignatures = false;
  bool IsEncrypted = false;
  bool PasswordFailed = false;
  // The password given opens the document, as its user or as its owner
  // password. From revision 5 on PasswordFailed tells only the user check,
  // so a document opened by its owner password still reports it.
  bool PasswordOpened = false;
  std::string EncryptionMethod;  // "40", "rc4", "aes", "aes256"
  int32_t Permissions = 0;
  bool IsLinearized = false;
  bool EncryptMetadata = true;
  std::string FileID;
  bool ObjectsLoaded = false;
  std::unique_ptr<TMemoryStream> FileData;
  bool OnDemand = true;
  std::vector<int64_t> XrefEntries;
  std::vector<PPDFObject> Objects;  // the cache, indexed by object number
  std::vector<bool> ObjectLoaded;
  int32_t CurrentObjNum = -1, CurrentGenNum = 0;
  std::vector<TPDFString*> PendingStrings;  // lent
  std::unique_ptr<TPDFObjectList> ObjectStreams;
  std::unique_ptr<TPDFEncryption> Encryption;
  TPDFObject* FirstOutlineItem = nullptr;
  TPDFObject* LastOutlineItem = nullptr;
  std::unique_ptr<TPDFObjectList> UsedPages;
  bool StreamsInMemory = false;
  std::unique_ptr<TPDFObjectList> LengthObjects;
  bool LinearizedSeen = false;
  uint8_t StringCryptMethod = cmRC4, StreamCryptMethod = cmRC4;
  std::unique_ptr<TPDFTokeniser> Tokeniser;
  TPDFObject* PartHead = nullptr;
  int64_t StartXref = 0;
  std::unique_ptr<TPageRefs> PageRefs;
  TPDFDictionary* Trailer = nullptr;  // lent from the reader's own trailer_
  TPDFDictionary* Catalog = nullptr;
  TPDFDictionary* PagesRoot = nullptr;
  std::unique_ptr<TPDFObjectList> NamedDests;
  TPDFDictionary* Outlines = nullptr;
  std::unique_ptr<TPDFObjectList> OutlineObjects;
  TPDFDictionary* NamesDict = nullptr;
  std::unique_ptr<TPDFObjectList> AnnotObjects, ThreadObjects;
  TPDFObject* ThreadsDict = nullptr;
  TPDFDictionary* EncryptDict = nullptr;
  bool OutlineRootSeen = false;
  bool IsPDFA = false;
  bool ConvertNamedDests = true;
  // Set when the trailer names an /Encrypt entry at all, whatever its
  // revision and whether or not the open went on to succeed.
  bool HasEncryptEntry = false;
  // Objects that could not be read (wrong number at their offset, garbage,
  // past the end, a broken object stream): each reads as null.
  std::unordered_set<int32_t> DroppedObjects;
  // Set by every repair the read makes (each one, whether or not it is the
  // one logged): what was read is then not what the file says, and a copy
  // written from it differs from the file.
  bool Repaired = false;

  // Notes a repair of damage (Repaired) and logs, once per document, that
  // damage was repaired while reading it.
  void Recovered(std::string_view what);

  // ---- file ------------------------------------------------------------------
  void OpenFile(const std::string& fileName);
  void CloseFile();
  void LoadAllObjects();

  // ---- objects ---------------------------------------------------------------
  // The object of a reference or number, read on first use and kept in the
  // table, which owns it: the result is lent and no fetch ever releases an
  // object the table holds. Nil for an object that cannot be read (it is
  // listed in DroppedObjects with one log line).
  TPDFObject* getPDFObject(TPDFObject* obj);
  TPDFObject* GetObjectByNumber(int64_t number);
  TPDFObject* GetObject(const TPDFObject* reference) override;
  using TPDFDocument::ResolveObject;
  int32_t NextFreeObjNum() const;
  // Gives a direct object a number of its own past the file's objects; the
  // table takes it over.
  int32_t AdoptDirectObject(PPDFObject obj);
  // Object Number, a stream, becomes in the table a dictionary of its
  // dictionary's entries (its data and the keys that describe it go);
  // for a stream read where a dictionary belongs. Lent.
  TPDFDictionary* StreamAsDictionary(int32_t number);
  void LoadStreamContent(TPDFStream* stream);
  TByteArray GetStreamRawBytes(TPDFStream* stream);
  // Empty data when the stream does not decode; with RaiseOnFailure the
  // reason is raised instead.
  TByteArray getStreamBytes(TPDFStream* stream, bool raiseOnFailure = false);
  // The decoded bytes of a stream read from the file that the reader keeps
  // whole (an object stream), as getStreamBytes gives them.
  std::string KeptStreamData(TPDFStream* stream);
  void ReadAllObjects();

  // ---- security --------------------------------------------------------------
  void readEncryptDictionary(bool raise);
  // What a writer needs to encrypt another file as this one is; nil unless
  // the document is encrypted and its password opened it.
  std::unique_ptr<TKeptEncryption> EncryptionToKeep();

  // ---- catalog and pages -----------------------------------------------------
  void ReadCatalog();
  TPDFDictionary* GetPage(int index) override;
  std::string GetPageContent(int index) override;
  // The document has a catalog, a page tree and a page in it: without them
  // no reader finds anything to show, and nothing is made of it.
  bool HoldsPages();
  // Page Index's content streams, resolved, in order (none without a page).
  std::vector<TPDFStream*> PageContentStreams(int index);
  // Why the content of page Index cannot be drawn: the first of its content
  // streams whose data does not decode (ciphertext, cut or damaged data, a
  // filter not built), with the decoder's error; empty when each decodes.
  // With checked, a stream already in it is passed over and each one
  // looked at is added (a document-wide look decodes each stream once).
  std::string PageContentFault(int index, std::unordered_set<const TPDFStream*>* checked = nullptr);
  int GetPageCount() override;
  // True when object Number is known, without building it, to be a
  // dictionary whose /Type is /Page, as the page walk would read it: only
  // for an object of an object stream already decoded whose syntax needs no
  // repair. False tells nothing (the object is then read whole).
  bool IsPlainPageObject(int64_t number);
  void GetMediaBox(int index, TPDFRect& rect) override;
  int GetPageRotation(int index) override;
  void GetCropBox(int index, TPDFRect& rect) override;
  TPDFDictionary* GetPageResources(int index) override;
  void InheritPageAttributes(TPDFDictionary* page);
  int GetOpenActionZoom();
  int GetOpenActionPage();

  // ---- import into a writer ------------------------------------------------
  // Objects keep their numbers; parts that point to pages the writer does
  // not hold are left out.
  TPDFOwned<TPDFDictionary> GetPageObjects(int index);
  void AddPage(TPDFWriter* writer, int pageNumber);
  void AddAllObjects(TPDFWriter* writer);
  // As AddAllObjects, but the writer's copies take the data the reader's
  // streams hold in memory rather than copies of it (a large input is not
  // then held three times: its file's bytes, the reader's streams, the
  // writer's); a stream handed over so reads as empty in the reader.
  void MoveAllObjects(TPDFWriter* writer);
  void AddNamedDests(TPDFWriter* writer);
  void AddNamesObject(TPDFWriter* writer);
  void AddAnnotations(TPDFWriter* writer);
  void AddOutlines(TPDFWriter* writer, bool normalizeDests);
  void AddFormFields(TPDFWriter* writer);
  void AddPageLabels(TPDFWriter* writer);
  void AddLayers(TPDFWriter* writer);
  void AddArticleThreads(TPDFWriter* writer);

  // ---- cross-reference layer (used by the form-data reader too) -------------
  void rebuildXref();
  PPDFObject readObject();

protected:
  // For readers of other file kinds built on this one: names the file and
  // reads nothing yet.
  struct TDeferredOpen {};
  TPDFReader(TDeferredOpen, const std::string& fileName);

private:
  struct ObjStmScope;
  // One decoded object stream: its bytes, /First and the (number, offset)
  // pairs of its header, with an index by object number.
public:
  struct ObjStmPair {
    int64_t num, offset;
  };

private:
  struct ObjStmData {
    using Pair = ObjStmPair;
    std::unique_ptr<TMemoryStream> Data;
    int64_t First = 0;
    std::vector<Pair> Pairs;
    bool Usable = false;
    // The position of the first pair naming Number; npos when none. Only
    // an entry whose index is wrong asks, so the index is made on demand.
    size_t PositionOf(int64_t number) const;

  private:
    mutable std::unordered_map<int64_t, size_t> indexOf_;
    mutable bool indexed_ = false;
  };
  std::unordered_map<int64_t, std::unique_ptr<ObjStmData>> objStms_;
  std::vector<int64_t> rebuiltObjStms_;  // object streams the rebuild found
  // The linear scan of the whole file (object headers, the last trailer
  // with /Root, object streams), made at most once per document and shared
  // by the full rebuild and the repair of single entries.
  struct ScanResult {
    std::vector<int64_t> Offsets;  // by object number, 0 where none was found
    PPDFObject Trailer;
    // The newest trailer with /Root and without /Encrypt, when Trailer has
    // /Encrypt: what a damaged file holds of an unencrypted revision.
    PPDFObject PlainTrailer;
    int64_t PlainTrailerAt = -1;  // where PlainTrailer stands in the file
    // The first object that is a security handler's dictionary (an
    // /Encrypt target), -1 when none: with no trailer naming it, what it
    // encrypted cannot be read. Its /Filter name.
    int64_t EncryptionAt = -1;
    std::string EncryptionFilter;
    // Each object header met again later, with the offset it replaced.
    std::vector<std::pair<int64_t, int64_t>> Replaced;
    std::vector<int64_t> ObjStms;
  };
  std::unique_ptr<ScanResult> scan_;
  TPDFOwned<TPDFDictionary> trailer_;
  void SetTrailer(TPDFOwned<TPDFDictionary> trailer);
  bool recoveryLogged_ = false;
  // A /Prev chain that looped or broke off: what its sections do not give
  // is taken from the scan.
  bool xrefChainBroken_ = false;
  std::vector<int> keyBitsToTry_;        // key lengths for an odd /Length
  int64_t oddKeyLength_ = 0;
  bool keyLengthMissing_ = false;  // keyBitsToTry_ stands for a /Length not given
  // Set once the cross-reference data is complete: the file's objects are
  // numbered below it, and a reference to any number it gives no object
  // reads as null (NamesNoObject). 0 while the data is being read.
  int64_t fileObjects_ = 0;
  bool NamesNoObject(int64_t number) const;
  int nesting_ = 0;
  int fetchDepth_ = 0;
  bool inObjStm_ = false;
  bool passwordRefused_ = false;
  bool plainRevisionTaken_ = false;  // TakePlainTrailer chose an unencrypted revision
  // A rebuilt file whose trailer names no encryption while the file holds
  // a security handler's dictionary is refused: its data is ciphertext.
  void RefuseLostEncryption();
  int64_t objectLimit_ = 0;
  bool endMarkersFound_ = false;
  std::vector<std::pair<size_t, bool>> endMarkers_;  // line-begin endstream / endobj (true)

  void Open(bool prepare);
  void Release();
  void ReleaseCache();
  void Pump(const char* status);
  void readXref();
  // Data put before the header (a print workflow's control data, say)
  // leaves the file's offsets counting from the header, as readers take
  // them: the cross-reference data is read so. False when that reads no
  // better.
  bool ReadXrefFromHeader();
  // Everything a failed read of the cross-reference data left behind.
  void ForgetXref();
  TPDFOwned<TPDFDictionary> readXrefSection();
  bool readXrefStream(int64_t offset, std::unordered_set<int64_t>& seen, bool mayTakeTrailer);
  // One cross-reference stream; false when Offset holds none. Leaves its
  // dictionary in lastXrefStreamDict_ for the /Prev step.
  bool readXrefStreamSection(int64_t offset, bool mayTakeTrailer);
  TPDFOwned<TPDFDictionary> lastXrefStreamDict_;
  void EnsureXrefCapacity(int64_t objects);
  bool SetEntry(int64_t num, int64_t first, int64_t second);
  void SizeCache();
  // How the read of one member of an array or dictionary ended.
  enum class Member { Value, Close, Ended };
  Member readMember(PPDFObject& item, int closeType);
  const ScanResult& ScanFile();
  // The object of Number from the scan, when its entry did not give it.
  PPDFObject ReadScannedObject(int64_t number);
  void FillMissingFromScan();
  TPDFOwned<TPDFArray> readArray();
  TPDFOwned<TPDFDictionary> readDictionary();
  PPDFObject readStreamOrDictionary();
  void getPDFObjectNumberAndGenNumber(int64_t offset);
  // The object at Offset; raises when its header is not "N G obj" or (with
  // Expected >= 0) names another object.
  PPDFObject readObjectAt(int64_t offset, int64_t expected = -1);
  bool InObjectStream(int64_t number, int64_t& container, int64_t& index) const;
  PPDFObject ReadSinglePDFObject(int64_t number);
  void FixStreamLength(TPDFStream* stream);
  const std::vector<std::pair<size_t, bool>>& EndMarkers();
  const ObjStmData& ObjectStream(int64_t container);
  PPDFObject ReadFromObjectStream(int64_t number, int64_t container, int64_t index);
  void IndexRebuiltObjectStreams();
  void DropObject(int64_t number, std::string_view why);
  // The security step of the opening. After a rebuild whose trailer names
  // an encryption that the password given does not open (or that cannot be
  // read), a trailer of an unencrypted revision found by the scan is taken
  // instead.
  void ReadSecurity(bool raise, bool rebuilt);
  bool TakePlainTrailer();
  void DecryptPendingStrings();
  std::string Decrypt(uint8_t method, int32_t objNum, int32_t genNum, std::string_view data);
  // A stream's raw data as the file holds it (decrypted), empty without it.
  std::string RawFileStreamData(TPDFStream* stream);
  void ReadEncryptionParameters(const char* routine);
  TPDFArray* OpenActionDestination();
  void CheckPDFA();
  // Import helpers.
  struct PartRun;
  bool ImportBlocked(TPDFWriter* writer);
  void CollectPartObjects(TPDFObject* obj, PPDFObjectList& list, int mode, bool& keep, TPDFWriter* writer);
  void CollectPart(PartRun& run, TPDFObject* obj, int depth);
  bool DestinationRule(PartRun& run, TPDFDictionary* dict, std::string_view key, int depth);
  void RegisterFormField(TPDFDictionary* field, TPDFWriter* writer);
  void EnumNames(TPDFWriter* writer);
  void ReadOutlines();
  void EnumOutlineObjects(TPDFWriter* writer);
  void CopyCatalogEntry(TPDFWriter* writer, const char* key, const char* routine);
  int32_t AdoptObject(PPDFObject obj, TPDFWriter* writer);
};

}  // namespace pdfcore
