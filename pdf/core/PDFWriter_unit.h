#pragma once
// The document every PDF-producing command builds its output in: the object
// table of the new file, its pages, catalog, information and security
// settings, and the save steps that turn them into bytes.
//
// A save is one fixed sequence, each step at most once per writer:
// BuildInfoDictionary, SetOutputFile (when created without a name),
// CreateCatalog, WriteObjects, WriteXrefTable, WriteTrailer, CloseOutput.
// Save runs the last five in that order. A file target is written under a
// temporary name in its own folder and renamed over the target only by a
// CloseOutput that follows a complete save, so the target may be the input
// file itself and a failed save never leaves a truncated file behind.
//
// Threads: only CreateCatalog runs font and image writers in parallel. Such
// a writer holds Lock from its NextObjNum call until the numbered object is
// stored; nothing else of the writer is shared.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/PDFEncryptionWrite_unit.h"
#include "pdf/core/PDFEncryption_unit.h"
#include "pdf/core/PDFTypes_unit.h"

namespace platform::fs {
class AtomicFile;
}

namespace pdfcore {

class TPDFWriter;

// Fonts and images are written at save time by code that lives above this
// library; it derives from these and numbers and stores its objects in the
// writer under the writer's Lock.
class TPDFWriterFont {
public:
  virtual ~TPDFWriterFont() = default;
  virtual void WriteFont(TPDFWriter& writer) = 0;
};
class TPDFWriterImage {
public:
  virtual ~TPDFWriterImage() = default;
  virtual void WriteImage(TPDFWriter& writer) = 0;
};

// The document information record; strings are stored as they are written
// (PDF text-string bytes).
struct TDocumentInfo {
  std::string Author;
  // Written with their own offsets: a date taken from a document names the
  // moment it named there.
  TPDFDate CreationDate;
  std::string Creator;
  std::string Producer;
  std::string Keywords;
  TPDFDate ModDate;
  std::string Subject;
  std::string Title;
};

// One layer entry for /OCProperties: the optional-content group named Name
// in the /Properties of page Page.
struct TLayerEntry {
  std::string Name;
  int Page = 0;
  bool Visible = true;
};

// Linearization state: the layout chosen before writing, the positions of
// the placeholders filled in at the end, and what the hint tables describe.
struct TLinearizationState {
  int32_t DictNumber = 0;         // F, the linearization dictionary
  // The first-page part (lent objects): Members in number order (F + 1 on),
  // WriteOrder as written (catalog and document-level objects, hint stream,
  // first page's section).
  std::vector<TPDFObject*> Members, WriteOrder;
  TPDFStream* HintStream = nullptr;  // lent, stored in the object table
  int64_t HintStreamOffset = 0, HintStreamLength = 0;
  int64_t PlaceholderPos = 0, FirstXrefPos = 0, SizePos = 0, PrevPos = 0;
  int64_t MainXrefEntryPos = 0, MainPartOffset = 0;
  int32_t FirstPageNumber = 0;
  std::vector<int64_t> MemberOffsets;  // by Members
  // The first page's section and the objects shared by later pages, each
  // a run of consecutive numbers; objects per page (the first page's
  // section for page 1); per page the shared objects it uses.
  std::vector<TPDFObject*> FirstPageSection, SharedSection;
  std::vector<int64_t> PageObjectCounts;
  std::vector<std::vector<TPDFObject*>> PageShared;
  int64_t SharedReferences = 0;
  // The outline: its root, how many objects are the outline's alone, and
  // every object its entries reach.
  TPDFObject* OutlineRoot = nullptr;
  int32_t OutlineCount = 0;
  std::vector<TPDFObject*> OutlineReach;
};

// The steps of Save, in their order; Done once the output is closed.
enum class TSaveStep : uint8_t { Catalog, Objects, Xref, Trailer, Close, Done };

// What a caller of Save may choose. Renumber and FillXrefGaps are the
// flags of CreateCatalog and WriteXrefTable; AfterCatalog runs within the
// catalog step once the catalog is made (pages numbered, nothing written
// yet), for entries that name the final page objects.
struct TSaveOptions {
  bool Renumber = true;
  bool FillXrefGaps = true;
  std::function<void(TPDFWriter&)> AfterCatalog;
};

class TPDFWriter : public TPDFDocument {
public:
  explicit TPDFWriter(const std::string& fileName);
  static std::unique_ptr<TPDFWriter> Create(const std::string& fileName) {
    return std::make_unique<TPDFWriter>(fileName);
  }
  static std::unique_ptr<TPDFWriter> CreateInMemory() { return Create(""); }
  ~TPDFWriter() override;

  // ---- settings and state ------------------------------------------------------
  std::unique_ptr<TStream> Output;
  bool UseThreads = true;
  int32_t ThreadCount = 4;  // 1..64
  // Info, PageTreeRoot and Outlines are plain pointers, since the programs
  // above set them too: the writer's own until a save step or an import
  // stores them in the object table, lent from then on. OutlineItems is
  // always the writer's own. LetGoOf frees what is the writer's. The
  // handles hold their object in either case (a share while the table
  // holds it too).
  TPDFDictionary* Info;
  TPDFDictionary* PageTreeRoot;
  TPDFOwned<TPDFDictionary> Catalog;
  uint8_t PageLayout = 6;  // 0..5, 6: not written
  uint8_t PageMode = 0;    // 1..6, 0: not written
  uint8_t ViewerFlags = 0; // bits 0..5
  TPDFOwned<TPDFDictionary> OffsetTable;
  TPDFOwned<TPDFArray> Pages;
  TPDFOwned<TPDFDictionary> ObjectTable;  // indexed, number text -> object
  int32_t ReorderNext = 1;
  int32_t HighestObjNum = 0;
  bool CollectPages = false;
  PPDFObjectList RenumberMap;
  TPDFObjectList ObjectStreams;
  TPDFObjectList CompressedEntries;
  char VersionChar = '3';   // the minor version digit
  int32_t MajorVersion = 1; // 1 or 2
  std::string ExtensionBaseVersion;
  int32_t ExtensionLevel = 0;
  bool DropAnnotations = false;
  bool DropOutlines = false;
  bool DropThreads = false;
  TPDFDictionary* Outlines = nullptr;
  bool Encrypt = false;
  bool EncryptMetadata = true;
  int32_t KeyLength = 128;
  std::string UserPassword, OwnerPassword;
  std::string Permissions;
  // Lent: the object table holds these from the step that makes them.
  TPDFDictionary* EncryptDictionary = nullptr;
  TPDFDictionary* NamesDictionary = nullptr;
  TPDFDictionary* NamesLeaf = nullptr;
  TPDFDictionary* DestsNode = nullptr;
  bool WriteOutputIntent = false;
  std::string OutputProfile;
  bool Linearize = false;
  bool UseObjectStreams = false;
  bool CatalogDone = false, ObjectsWritten = false, XrefWritten = false, TrailerWritten = false;
  bool Ordered = false;
  int64_t XrefPosition = 0;
  int32_t XrefSize = 0;
  TPDFOwned<TPDFDictionary> FormFields;
  int32_t FormCounter = 0;
  TPDFOwned<TPDFDictionary> ImportedAnnotations;
  TPDFDictionary* OutlineItems = nullptr;
  TPDFObjectList AllNames;
  TPDFObjectList JavaScriptNames, AppearanceNames, EmbeddedFileNames;
  uint8_t AESMode = 0;  // 0 RC4, 1 AES-128, 2 AES-256
  // Set by KeepEncryption: the output is encrypted as the document it came
  // from, not by the passwords and permissions above.
  std::unique_ptr<TKeptEncryption> KeptEncryption;
  std::vector<std::unique_ptr<TPDFWriterFont>> Fonts;
  std::vector<std::unique_ptr<TPDFWriterImage>> Images;
  std::recursive_mutex Lock;
  TPDFOwned<TPDFStream> MetadataStream;
  std::unique_ptr<TPDFEncryption> Security;
  std::string FileID;
  std::vector<TLayerEntry> Layers;
  std::string SourceFileName;
  TDocumentInfo DocInfo;

  // ---- output ----------------------------------------------------------------------
  void SetOutputFile(const std::string& fileName);
  // Ends the output. A file whose save ran to its last step replaces the
  // target; anything less is discarded and reported by an EPDFError.
  void CloseOutput();

  // ---- object table ----------------------------------------------------------------
  // Stores Obj under its number and lends it back; nil (Obj let go) for an
  // unnumbered one, the present object (Obj let go) when KeepExisting finds
  // its number taken.
  TPDFObject* AddObject(PPDFObject obj, bool keepExisting);
  template <class T>
  T* AddObject(TPDFOwned<T> obj, bool keepExisting) {
    return dynamic_cast<T*>(AddObject(PPDFObject(std::move(obj)), keepExisting));
  }
  // The same for a caller holding Obj by a plain pointer: Obj is taken
  // unless it is nil, unnumbered or (KeepExisting) its number is taken, and
  // is returned in every case.
  TPDFObject* AddObject(TPDFObject* obj, bool keepExisting);
  // The objects of Dict go into the table as they are; Dict keeps them too.
  void AddObjectsNoCopy(TPDFDictionary* dict, bool keepExisting);
  // Copies of the objects of Dict (or List) go into the table; the given
  // table or list is let go of at the end.
  void AddObjectsFromDictionary(TPDFOwned<TPDFDictionary> dict, bool keepExisting);
  void AddObjectsFromList(PPDFObjectList list, bool keepExisting);
  // Stores a copy of Obj (when not kept) and lets go of Obj; the stored
  // object is lent back.
  TPDFObject* ImportObject(PPDFObject obj, bool keepExisting);
  // Copies the objects of a number-keyed table that are not present and
  // inserts its page dictionaries at Index (appended for -1).
  void ImportPages(TPDFOwned<TPDFDictionary> table, int index);
  int32_t NextObjNum() const;
  TPDFObject* GetObjectByNumber(int32_t n) const;
  // Points Info or MetadataStream at another object (which the object table
  // holds); the one held before is let go unless the table keeps it too.
  void ReplaceInfo(TPDFDictionary* info);
  void ReplaceMetadataStream(TPDFStream* stream);
  // Encrypts the output as Kept says (its methods, permissions and key);
  // set before the catalog is made, which AES-256 needs its extension in.
  void KeepEncryption(std::unique_ptr<TKeptEncryption> kept);
  // Clears one of the members set by plain pointer (Info, PageTreeRoot,
  // Outlines, OutlineItems), letting go of its object unless the table
  // holds it.
  void LetGoOf(TPDFDictionary*& member);
  void SetStreamContent(TPDFStream* stream, std::string_view data);
  void InsertPage(TPDFDictionary* page, int index);
  void Renumber(int32_t first);
  void ReorderObjects(int32_t first);
  // Prefix, date digits and a random part; never the same name twice in
  // one writer.
  std::string MakeResourceName(int index, std::string_view prefix);

  // ---- appending another writer (the source is changed: renumbered above
  // this writer's numbers, clashing field and destination names renamed) ----
  // Index -1 appends the source's pages after this writer's; always 0.
  int AppendDocument(TPDFWriter* source, int index);
  void MergeOutlines(TPDFWriter* source);
  void MergeFormFields(TPDFWriter* source);
  void MergePageLabels(TPDFWriter* source);
  void MergeLayers(TPDFWriter* source);
  void MergeArticleThreads(TPDFWriter* source);
  void MergeNameTrees(TPDFWriter* source);
  void MergeDests(TPDFWriter* source);
  // Drops /Perms with the objects it names, and /V and /AP of signature
  // fields; 1.
  int RemoveSignatures();

  // ---- queries -----------------------------------------------------------------------
  TPDFDictionary* GetPage(int index) override;
  std::string GetPageContent(int index) override;
  TPDFObject* GetObject(const TPDFObject* reference) override;
  int GetPageCount() override;
  void GetMediaBox(int index, TPDFRect& rect) override;
  void GetCropBox(int index, TPDFRect& rect) override;
  int GetPageRotation(int index) override;
  TPDFDictionary* GetPageResources(int index) override;
  TPDFObject* GetPageAnnots(int index) override;
  TPDFDictionary* GetPageProperties(int index);
  TPDFObject* GetPageContents(int index);
  TPDFDictionary* GetFormFontResources();

  // ---- serialisation and information ---------------------------------------------
  void ObjectToString(TPDFObject* obj, bool encrypt, std::string& text, bool noHeader);
  // Writes Obj as ObjectToString gives it; the data of a stream that waits
  // in a file goes to the output piece by piece, never whole in memory.
  void WriteObject(TPDFObject* obj, bool encrypt);
  void WriteText(std::string_view text);
  // Hands the buffered output to the file; each save step ends with it, so
  // that a failed write fails the step that made it.
  void FlushOutput();
  static constexpr size_t kOutputBuffer = size_t(256) << 10;
  void BuildInfoDictionary();

  // Begins the set-up of a 256-bit encryption from the settings made so far
  // (Encrypt, AESMode 2, the passwords and Permissions), so that its
  // password hashes run while the document is still read and built; the
  // save takes what was begun when these settings are still the same, else
  // it sets up anew. Nothing for another encryption.
  void BeginEncryption();

  // ---- save steps --------------------------------------------------------------------
  // Catalog, objects, cross-reference, trailer and close, in that order:
  // the one save sequence of every caller. Reached names the step running
  // when one raises (the error passes on unchanged) and is Done after a
  // complete save.
  void Save(TSaveStep& reached, const TSaveOptions& options = {});
  void CreateCatalog(bool flag);
  void WriteObjects();
  void WriteXrefTable(bool fillGaps);
  void WriteTrailer();
  void WriteClassicXref(TPDFDictionary* table);
  void WriteCompressedXref(TPDFDictionary* table, int32_t prev, int32_t sizeBase);

  // The real number as written: at least three decimals, more where the
  // value needs them to survive a round trip.
  static std::string FormatRealNumber(double value);

private:
  std::string outputName_;  // target file; empty for memory output
  std::unique_ptr<platform::fs::AtomicFile> target_;  // the file being written
  std::set<std::string> resourceNames_;
  std::mutex resourceNamesLock_;
  int depth_ = 0;
  std::string accumulator_;
  int64_t firstXrefEntryPos_ = -1, secondXrefEntryPos_ = -1;
  std::unique_ptr<TLinearizationState> lin_;

  void Serialise(TPDFObject* obj, bool encrypt, int32_t number);
  // Method and key of the object's strings, or of its streams (stream),
  // for the next encryption.
  void PrepareCipher(int32_t number, bool stream);
  // With the method of strings, or of streams (Stream).
  void EncryptBytes(std::string& bytes, int32_t number, bool stream);
  uint8_t stringCryptMethod_ = cmRC4, streamCryptMethod_ = cmRC4;
  void SortObjectTable();
  void RunWriterThreads();
  void BuildNameTrees();
  void BuildPageTree();
  void DropEmptyContentEntries();
  void AddOutputIntent();
  void AddLayers();
  void SetupEncryption();
  void SetupKeptEncryption();
  // The passwords and permissions BeginEncryption set up for.
  struct TBegunEncryption {
    std::string User, Owner, Permissions;
  };
  std::unique_ptr<TBegunEncryption> begunEncryption_;
  void BuildObjectStreams();
  void PackObjectRun(const std::vector<TPDFObject*>& run);
  // Stores a copy of Obj under Key (a page also goes into Pages while
  // CollectPages is set); the copy is lent back.
  TPDFObject* StoreDuplicate(const std::string& key, const TPDFObject* obj);
  // Numbers Obj with the next number and stores it; the stored object is
  // lent back.
  TPDFObject* StoreNumbered(PPDFObject obj, bool keepExisting);
  template <class T>
  T* StoreNumbered(TPDFOwned<T> obj, bool keepExisting) {
    return dynamic_cast<T*>(StoreNumbered(PPDFObject(std::move(obj)), keepExisting));
  }
  // Linearized layout.
  bool PrepareLinearized();
  void WriteLinearizedFirstPart();
  void FinishLinearizedTrailer();
  void CompleteLinearizedFile();
  void WriteHintStream();
  void DiscardOutput();
  // Merge steps.
  bool MergeStep(TPDFWriter* source, const char* status);
  void RenumberAbove(TPDFWriter& source, bool checkOverlap);
  void ImportSourcePages(TPDFWriter& source, int index);
  void TakeCatalogEntry(TPDFWriter& source, std::string_view key);
};

// Numbers Obj with the writer's next object number and stores it in the
// writer's table, which takes it; the stored object is lent back.
template <class T>
T* StoreNewObject(TPDFWriter& writer, TPDFOwned<T> obj) {
  std::lock_guard<std::recursive_mutex> guard(writer.Lock);
  obj->SetObjNum(writer.NextObjNum());
  return writer.AddObject(std::move(obj), false);
}

// Both used by the cross-reference stream and the hint tables.
std::string BigEndianBytes(int64_t value, int count);
int BitsNeeded(int64_t value);

}  // namespace pdfcore
