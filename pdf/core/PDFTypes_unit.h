#pragma once
// PDF values in memory, the document base shared by reader and writer, the
// walks over object graphs, and the codecs between values and their PDF text
// forms.
//
// Ownership: a container owns what it holds; a setter takes the object it is
// given; a getter lends (and never follows a reference). An object held by
// several holders carries ShareCount = holders - 1; whoever puts an owned
// object into a second container raises ShareCount first. Every removal goes
// through ReleasePDFObject, which lowers a share count above 0 and frees the
// object only when no other holder is left. Destructors are not public, so
// nothing else can free a PDF object.
//
// Outside a container, an object someone owns lives in a TPDFOwned handle:
// every routine that hands an object (or a list of them) to its caller
// returns one, every routine that takes one over accepts one, and its end
// releases through the rule above. Raw pointers are loans.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/base/DataTypes_unit.h"
#include "pdf/core/DataTypes_unit.h"
#include "pdf/core/ObjectPool_unit.h"
#include "pdf/core/Streams_unit.h"

namespace pdfcore {

// Kind codes; other units test them directly.
enum TPDFKind : int32_t {
  pkObject = 0,
  pkBoolean = 1,
  pkNumber = 2,
  pkString = 3,
  pkName = 4,
  pkArray = 5,
  pkDictionary = 6,
  pkStream = 7,
  pkNull = 8,
  pkReference = 10,
  pkLiteral = 11,
};

// Direct nesting (arrays and dictionaries inside each other, references not
// counted) that copies, merges and renumbering accept; the reader builds no
// deeper values.
inline constexpr int kMaxObjectNesting = 256;

class EPDFInvalidValue : public pdfbase::EPDFError {
public:
  using pdfbase::EPDFError::EPDFError;
};
class EPDFInvalidOperation : public pdfbase::EPDFError {
public:
  using pdfbase::EPDFError::EPDFError;
};

class TPDFArray;
class TPDFDictionary;
class TPDFStream;
class TPDFDocument;

class TPDFObject {
public:
  int32_t ObjNum = -1;  // -1 for a new object; a reference's target number
  int32_t Kind = pkObject;
  int32_t GenNum = 0;
  int32_t ShareCount = 0;  // extra holders

  TPDFObject() = default;
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;

  virtual void SetObjNum(int32_t value) { ObjNum = value; }
  virtual void SetGenNum(int32_t value) { GenNum = value; }

  // Every kind lives in the object pools (the size is the kind's own).
  static void* operator new(size_t size) { return PoolAllocate(size); }
  static void operator delete(void* p, size_t size) noexcept { PoolFree(p, size); }

  bool IsBoolean() const { return Kind == pkBoolean; }
  bool IsNumber() const { return Kind == pkNumber; }
  bool IsString() const { return Kind == pkString; }
  bool IsName() const { return Kind == pkName; }
  bool IsArray() const { return Kind == pkArray; }
  bool IsDictionary() const { return Kind == pkDictionary; }
  bool IsStream() const { return Kind == pkStream; }
  bool IsNull() const { return Kind == pkNull; }
  bool IsReference() const { return Kind == pkReference; }

protected:
  virtual ~TPDFObject() = default;
  friend void ReleasePDFObject(TPDFObject* obj);
};

// The owning handle: one holder of a PDF object. Moving passes the holding
// on; Share adds a holder to an object someone else keeps (raising its
// ShareCount); Release gives the object to a container's setter, which takes
// it; the destructor and reset let go through ReleasePDFObject.
template <class T>
class TPDFOwned {
public:
  TPDFOwned() noexcept = default;
  explicit TPDFOwned(T* adopted) noexcept : p_(adopted) {}
  TPDFOwned(TPDFOwned&& other) noexcept : p_(other.Release()) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  TPDFOwned(TPDFOwned<U>&& other) noexcept : p_(other.Release()) {}
  TPDFOwned& operator=(TPDFOwned&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  TPDFOwned(const TPDFOwned&) = delete;
  TPDFOwned& operator=(const TPDFOwned&) = delete;
  ~TPDFOwned() { Reset(); }

  // A second holder of Held, which its first holder keeps.
  static TPDFOwned Share(T* held) {
    if (held) ++held->ShareCount;
    return TPDFOwned(held);
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // Gives up the holding without releasing: the receiver owns the object.
  [[nodiscard]] T* Release() noexcept {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  void Reset(T* adopted = nullptr) noexcept {
    T* old = p_;
    p_ = adopted;
    if (old) ReleasePDFObject(old);
  }

private:
  T* p_ = nullptr;
};

using PPDFObject = TPDFOwned<TPDFObject>;

// A new object of type T in a handle.
template <class T, class... Args>
TPDFOwned<T> MakePDFObject(Args&&... args) {
  return TPDFOwned<T>(new T(std::forward<Args>(args)...));
}

// The holding of Obj as a T (the caller knows the kind); Obj is left empty.
template <class T, class U>
TPDFOwned<T> OwnedCast(TPDFOwned<U>&& obj) noexcept {
  return TPDFOwned<T>(static_cast<T*>(obj.Release()));
}

class TPDFObjectList;
// The owning handle of an object list.
using PPDFObjectList = std::unique_ptr<TPDFObjectList>;

class TPDFNull final : public TPDFObject {
public:
  TPDFNull() { Kind = pkNull; }

private:
  ~TPDFNull() override = default;
};

class TPDFBoolean final : public TPDFObject {
public:
  bool Value;
  explicit TPDFBoolean(bool value) : Value(value) { Kind = pkBoolean; }

private:
  ~TPDFBoolean() override = default;
};

class TPDFNumber final : public TPDFObject {
public:
  int32_t IntValue = 0;
  bool IsRealValue = false;  // set for a real; IsReal() reads it
  double RealValue = 0;

  explicit TPDFNumber(int32_t value) : IntValue(value), RealValue(value) { Kind = pkNumber; }
  static TPDFOwned<TPDFNumber> Create(int32_t value) { return TPDFOwned<TPDFNumber>(new TPDFNumber(value)); }
  static TPDFOwned<TPDFNumber> CreateReal(double value);
  // "1.50" is real (IntValue 1), "-3" an integer; raises EPDFError for text
  // that is not a number. The locale plays no part.
  static TPDFOwned<TPDFNumber> CreateFromText(std::string_view text);

  bool IsReal() const { return IsRealValue; }

private:
  TPDFNumber() { Kind = pkNumber; }
  ~TPDFNumber() override = default;
};

class TPDFString final : public TPDFObject {
public:
  std::string Value;  // raw bytes, escapes resolved
  bool IsHex;
  explicit TPDFString(std::string value, bool isHex = false)
      : Value(std::move(value)), IsHex(isHex) {
    Kind = pkString;
  }

private:
  ~TPDFString() override = default;
};

class TPDFName final : public TPDFObject {
public:
  std::string Value;  // without the slash
  explicit TPDFName(std::string value) : Value(std::move(value)) { Kind = pkName; }

private:
  ~TPDFName() override = default;
};

// Text written into the output as it stands.
class TPDFLiteral final : public TPDFObject {
public:
  std::string Value;
  explicit TPDFLiteral(std::string value) : Value(std::move(value)) { Kind = pkLiteral; }
  // A literal carrying another kind code as a marker.
  static TPDFOwned<TPDFLiteral> CreateWithKind(int32_t kind, std::string value);

private:
  ~TPDFLiteral() override = default;
};

// Reference "N G R"; only CreateIndirect makes one.
class TPDFIndirectObject final : public TPDFObject {
public:
  static TPDFOwned<TPDFIndirectObject> CreateIndirect(int32_t objNum) {
    return TPDFOwned<TPDFIndirectObject>(new TPDFIndirectObject(objNum));
  }

private:
  explicit TPDFIndirectObject(int32_t objNum) {
    ObjNum = objNum;
    Kind = pkReference;
  }
  ~TPDFIndirectObject() override = default;
};

// A reference "N 0 R" to object N.
inline TPDFOwned<TPDFIndirectObject> PDFRef(int32_t objNum) { return TPDFIndirectObject::CreateIndirect(objNum); }

class TPDFArray final : public TPDFObject {
public:
  std::vector<TPDFObject*> Items;  // nil elements are allowed

  TPDFArray();
  int Count() const { return int(Items.size()); }
  // Raises std::out_of_range outside 0..Count-1.
  TPDFObject* GetItem(int index) const;
  // Replaces the element at Index (0..Count-1) and hands the old one back;
  // outside the array nothing changes.
  PPDFObject SetItem(int index, PPDFObject obj);
  // Takes Obj: appends for -1 (or an Index past the end), else inserts at
  // Index. Nothing happens when Obj is already an element.
  void Add(PPDFObject obj, int index = -1);
  // Removes and releases the element; false when the slot holds nil.
  bool Delete(int index);
  // Removes and releases, in one pass, every element (not nil) that Drop
  // holds for; the rest keep their order. Hands back how many went.
  size_t DeleteWhere(const std::function<bool(TPDFObject*)>& drop);
  // That very object (not nil) is an element.
  bool Contains(const TPDFObject* obj) const;

private:
  ~TPDFArray() override;
  // The elements of a long array by identity, made when Contains is first
  // asked of it, so that appending to a page array of many thousand pages
  // costs the same per page. Items may be changed directly: the index is
  // trusted only while its count matches, and Delete, DeleteWhere and SetItem
  // drop it.
  struct TMembers;
  mutable std::unique_ptr<TMembers> members_;
};

// One pair: the key's text (the name without its slash) and the value,
// which the pair holds.
class TPDFDictionaryElement {
public:
  TPDFObject* Value;
  TPDFDictionaryElement(std::string key, TPDFObject* value) : Value(value), key_(std::move(key)) {}
  ~TPDFDictionaryElement();
  TPDFDictionaryElement(const TPDFDictionaryElement&) = delete;
  TPDFDictionaryElement& operator=(const TPDFDictionaryElement&) = delete;
  const std::string& GetKey() const { return key_; }
  void SetKey(std::string_view key) { key_.assign(key.data(), key.size()); }

  static void* operator new(size_t size) { return PoolAllocate(size); }
  static void operator delete(void* p, size_t size) noexcept { PoolFree(p, size); }

private:
  std::string key_;
};

class TPDFDictionary final : public TPDFObject {
public:
  // Plain dictionaries match keys byte for byte; Indexed ones ignoring case,
  // through a hash index (a lookup or an appended pair costs the same for a
  // table of any size; tables of many thousand objects are indexed).
  explicit TPDFDictionary(bool indexed = false);

  const bool Indexed;
  std::vector<TPDFDictionaryElement*> Pairs;

  int Count() const { return int(Pairs.size()); }
  // The pair at Index, nil outside the dictionary.
  TPDFDictionaryElement* GetElement(int index) const;
  TPDFObject* GetValue(std::string_view key) const;
  TPDFNumber* GetNumber(std::string_view key) const;
  TPDFString* GetString(std::string_view key) const;
  TPDFName* GetName(std::string_view key) const;
  // A seam for tests: they reach a dictionary inside by its key.
  TPDFDictionary* GetDictionary(std::string_view key) const;
  TPDFArray* GetArray(std::string_view key) const;
  TPDFBoolean* GetBoolean(std::string_view key) const;

  // Setters take Value; nil raises EPDFInvalidValue before anything changes.
  // SetValue drops the pair with Key first; both append for Index -1.
  void SetValue(std::string_view key, PPDFObject value, int index = -1);
  void AddValue(std::string_view key, PPDFObject value, int index = -1);
  void SetInteger(std::string_view key, int32_t value);
  void SetName(std::string_view key, std::string_view name);
  // Removes the first pair with Key and releases its value.
  void Remove(std::string_view key);
  // Renames the pair at Index to Key and gives it Value; the old value is
  // released.
  void SetElement(int index, std::string_view key, PPDFObject value);
  // Renames the pair at Index to Key, keeping its value.
  void RenameElement(int index, std::string_view key);
  // Drops the index while keys are rewritten in bulk; lookups scan until
  // SortByNumber or RebuildIndex builds it again.
  void ClearIndex();
  void RebuildIndex();
  // Sorts the pairs by one number per pair (stable) and rebuilds the key
  // index: KeyOf is asked once per pair, not once per comparison.
  template <class KeyOf>
  void SortByNumber(KeyOf keyOf) {
    std::vector<std::pair<int64_t, TPDFDictionaryElement*>> keyed;
    keyed.reserve(Pairs.size());
    for (TPDFDictionaryElement* p : Pairs) keyed.emplace_back(int64_t(keyOf(p)), p);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) Pairs[i] = keyed[i].second;
    RebuildIndex();
  }

private:
  ~TPDFDictionary() override;
  // The index of an Indexed dictionary: each key (ignoring case) to its
  // first pair, in a table of its own made with the dictionary's first
  // pair; plain dictionaries carry none.
  struct TKeyIndex;
  std::unique_ptr<TKeyIndex> keyIndex_;
  bool indexValid_ = true;
  TKeyIndex& Index();
  TPDFDictionaryElement* FindIndexed(std::string_view key) const;
  int FindPair(std::string_view key) const;
  void UnindexPair(TPDFDictionaryElement* pair);
  void InsertPair(std::string_view key, TPDFObject* value, int index);
};

class TPDFStream : public TPDFObject {
public:
  TPDFDictionary* Dictionary;  // owned; a plain dictionary with /Length
  std::unique_ptr<TMemoryStream> Data;  // raw, still encoded bytes
  int64_t SourceOffset = -1;
  std::string SourceFile;
  bool Deferred = false;  // the data still lies in SourceFile

  TPDFStream();
  // A stream whose dictionary is Dictionary (taken, not nil).
  explicit TPDFStream(TPDFOwned<TPDFDictionary> dictionary);
  void SetObjNum(int32_t value) override;
  void SetGenNum(int32_t value) override;

  void SetStreamContent(std::string_view data);
  void SetStreamContentBytes(const TByteArray& data);
  // As SetStreamContent, taking the bytes over without a copy.
  void TakeStreamContent(std::string data);
  void LoadContentFromFile(const std::string& fileName);
  // Reads /Length bytes at SourceOffset of SourceFile when Deferred.
  void LoadDeferredContent();
  // Copies those bytes to Target in bounded pieces, without holding them;
  // false (nothing written) when the data is not deferred to a readable file.
  bool CopyDeferredContent(TStream& target) const;
  // Encodes the data with each filter of the comma-separated list in turn
  // and sets /Filter (implemented with the stream filters).
  void EncodeContent(std::string_view filters);

protected:
  ~TPDFStream() override;
};

class TPDFXObject final : public TPDFStream {
private:
  ~TPDFXObject() override = default;
};

// Decoded data of a stream through its /Filter chain; empty on any failure,
// never raises (implemented with the stream filters). With a Document the
// decoded size counts against its budget; past the budget the data is empty
// and the document says so (BudgetExceeded).
void GetStreamContent(TPDFStream* stream, bool useParms, TPDFDocument* document,
                      TByteArray& bytes);
// The same, with its parameters, but a failure raises its reason (the
// decoder's error, a /Filter that is no name, the budget) in place of
// giving empty data.
TByteArray GetStreamContentOrRaise(TPDFStream* stream, TPDFDocument* document);
std::string GetStreamContentAsString(TPDFStream* stream, bool useParms);
// The same decoding for data too large to hold decoded: hands the decoded
// bytes to Sink in bounded pieces, reading deferred data from its file piece
// by piece too. False (nothing decoded) for a chain that cannot be decoded
// so (anything but one Flate filter without a predictor). Raises on damaged
// data, past the per-stream output limit and past the Document's budget.
bool DecodeStreamContentInPieces(TPDFStream* stream, TPDFDocument* document,
                                 const std::function<void(std::string_view)>& sink);
// Whether the stream's chain is one DecodeStreamContentInPieces decodes
// (one Flate filter without a predictor).
bool IsPlainFlateStream(const TPDFStream* stream);

// Deep copy keeping ObjNum and GenNum, ShareCount 0; nil raises
// "CreateDuplicatePDFObject Nil Object".
PPDFObject CreateDuplicatePDFObject(const TPDFObject* obj);

// Text key -> PDF object (may be nil), owned under the share-count rule.
class TPDFObjectList {
public:
  explicit TPDFObjectList(bool sorted = true);
  ~TPDFObjectList();
  TPDFObjectList(const TPDFObjectList&) = delete;
  TPDFObjectList& operator=(const TPDFObjectList&) = delete;

  int Count() const { return list_.Count(); }
  // Takes Obj; false (Obj not taken) when a sorted list holds Key.
  // Takes Obj; a refused one (a sorted list holding Key) is released.
  bool Add(std::string key, PPDFObject obj);
  // Many at once (one sort); a sorted list keeps the first of a key, and
  // the objects it refuses are released.
  void AddMany(std::vector<std::pair<std::string, PPDFObject>> items);
  void AddOrReplace(std::string key, PPDFObject obj);
  // Removes the entry and releases its object.
  void Delete(std::string_view key);
  TPDFObject* Find(std::string_view key) const;
  int IndexOf(std::string_view key) const { return list_.IndexOf(key); }
  TPDFObject* GetObject(int index) const;
  std::string GetKey(int index) const;

  // -1 for OldNum < 1; the mapped number when Map holds OldNum; else OldNum.
  static int32_t MapObjNum(const TPDFObjectList* map, int32_t oldNum);
  static int32_t MapObjNumOf(const TPDFObjectList* map, const TPDFObject* obj);
  // The entry whose key is the decimal text of Number (as Find of that text
  // finds it); false when none. Obj receives its object, which may be nil.
  bool FindNumber(int32_t number, TPDFObject*& obj) const;

private:
  TFastStringList<TPDFObject> list_;
  // The entries under decimal numbers, by number, made when FindNumber is
  // first asked (renumbering asks once per reference) and dropped by every
  // change of the list.
  struct TNumberIndex;
  mutable std::unique_ptr<TNumberIndex> numbers_;
  void Changed();
};

template <class T>
class TFontsCollection {
public:
  TCustomObjectList<T> Items{true};
};
template <class T>
class TImagesCollection : public TFontsCollection<T> {};

// ---- document base ---------------------------------------------------------

// left, bottom, right, top
struct TPDFRect {
  float Left = 0, Bottom = 0, Right = 0, Top = 0;
  bool operator==(const TPDFRect&) const = default;
};
struct TIntRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The decoded stream data one document may produce in all (the sum over
// every stream decoded for it, on top of the per-stream cap of the
// filters). Process-wide default for new documents: 1 GiB.
inline constexpr int64_t kDefaultDocumentDecodedBudget = int64_t(1) << 30;
int64_t DocumentDecodedBudget();
void SetDocumentDecodedBudget(int64_t bytes);

// Base of the reader and the writer. Pages are 1-based; results are lent.
class TPDFDocument {
public:
  std::string Status;
  std::function<void(TPDFDocument& sender)> OnProgress;
  std::string FileName;
  std::atomic<bool> Aborted{false};
  TPDFDictionary* AcroForm = nullptr;  // lent

  // The file deferred stream data was last read from stays open for the
  // next stream of the same file while any document lives.
  TPDFDocument();
  virtual ~TPDFDocument();
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // Sets Status and tells OnProgress.
  void SetStatus(std::string status);

  virtual TPDFDictionary* GetPage(int index);
  virtual std::string GetPageContent(int index);
  // The object a reference names, one level; nil when unknown.
  virtual TPDFObject* GetObject(const TPDFObject* reference);
  // Follows references until a non-reference (at most kMaxReferenceChain
  // steps; a longer chain or a loop gives nil).
  virtual TPDFObject* ResolveObject(TPDFObject* obj, int flag = 0);
  virtual int GetPageCount();
  virtual void GetMediaBox(int index, TPDFRect& rect);
  virtual int GetPageRotation(int index);
  // The media box with x and y exchanged once per started 90 degrees.
  virtual void GetPageBox(int index, TPDFRect& rect);
  virtual void GetCropBox(int index, TPDFRect& rect);
  virtual TPDFDictionary* GetPageResources(int index);
  // The resource categories: the key under /Resources, resolved.
  virtual TPDFDictionary* GetPageFonts(int index);
  virtual TPDFDictionary* GetPageXObjects(int index);
  virtual TPDFDictionary* GetPageExtGStates(int index);
  virtual TPDFDictionary* GetPageShadings(int index);
  virtual TPDFDictionary* GetPageColorSpaces(int index);
  virtual TPDFDictionary* GetPagePatterns(int index);
  virtual TPDFObject* GetPageProcSets(int index);
  virtual TPDFObject* GetPageAnnots(int index);
  // Obj and everything it reaches, keyed by object number (flags 28).
  virtual void CollectObjects(TPDFObject* obj, TPDFOwned<TPDFDictionary>& dict);
  void Abort() { Aborted = true; }

  // ---- decoded-byte budget ----------------------------------------------------
  int64_t DecodedBudget = DocumentDecodedBudget();
  std::atomic<int64_t> DecodedBytes{0};
  // Counts Bytes against the budget; false once the sum passes it (the
  // decoding that asked gives no data then).
  bool ChargeDecoded(int64_t bytes);
  bool BudgetExceeded() const { return DecodedBytes.load() > DecodedBudget; }
  // Raises EPDFError (kind ResourceMissing) once the budget is exceeded.
  void CheckDecodedBudget() const;

  static constexpr int kMaxReferenceChain = 32;
  // /Rotate taken modulo 360 into 0..359.
  static int NormalizeRotation(int rotate);

protected:
  // The value under Key of the page's resources, resolved, when a dictionary.
  TPDFDictionary* GetPageResourceCategory(int index, std::string_view key);
};

// ---- object graph walks ----------------------------------------------------

enum TEnumFlags : uint16_t {
  efIncludeRoot = 0x01,
  efSkipPages = 0x02,
  efSkipAnnots = 0x04,
  efSkipPageB = 0x08,
  efIncludeRoot2 = 0x10,
  efNoPageRefs = 0x20,
  efSkipPrevPDest = 0x40,
  efSkipOutlineLinks = 0x80,
  efSkipParentPrevP = 0x100,
  efRaiseOnNil = 0x200,
};

// Every indirect object reachable from Obj into List (created sorted when
// nil), keyed by decimal number; each stored object's ShareCount is raised.
void EnumObjects(TPDFDocument* document, TPDFObject* obj, PPDFObjectList& list, uint16_t flags);
// The same walk into a plain dictionary (AddValue under the number),
// recording visited numbers in Visited.
void EnumObjectsToDictionary(TPDFDocument* document, TPDFObject* obj, TPDFOwned<TPDFDictionary>& dict,
                             TPDFObjectList& visited, uint16_t flags);
void CollectReferencedObjects(TPDFDocument* document, TPDFObject* obj, TPDFOwned<TPDFDictionary>& dict,
                              uint16_t flags);
bool EnumSkipsKey(std::string_view key, std::string_view typeName, uint16_t flags);
std::string GetTypeName(const TPDFObject* dict);
std::string GetSubtypeName(const TPDFObject* dict);
// Merges Source into Dest in place; both are lent.
void MergeObjects(TPDFObject* source, TPDFObject* dest);
// Takes out of Obj, in place, every reference to an object numbered in
// Dropped: an array loses the member, a dictionary the pair.
void DropReferencesTo(TPDFObject* obj, const std::unordered_set<int32_t>& dropped);

// ---- renumbering -------------------------------------------------------------

void AssignNewNumber(PPDFObjectList& map, const TPDFObject* obj, int32_t& next);
// What renumbering does with a reference to a number its map does not
// hold: keeps it, or (where the map holds every object there is) makes it
// null, since after the renumbering it would name whatever takes that
// number.
enum class TUnmappedReference { Keep, Null };
void RenumberReferences(TPDFObject* obj, const TPDFObjectList* map,
                        TUnmappedReference unmapped = TUnmappedReference::Keep);
// Renumbers a table keyed by object number; returns the position of the
// last pair left unmapped, 0 when none.
int RenumberObjectTable(TPDFDictionary* table, const TPDFObjectList* map,
                        TUnmappedReference unmapped = TUnmappedReference::Keep);

// ---- geometry and bits ---------------------------------------------------------

void ArrayToRect(const TPDFObject* array, TPDFRect& rect);
void SwapRectAxes(const TPDFRect& src, TPDFRect& dst);
void ClearBit(int32_t& value, int bit);
void SetBit(int32_t& value, int bit);

// ---- codecs ---------------------------------------------------------------------

// Local wall time as days since 1899-12-30 with the time as the fraction.
using TDateTime = double;
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond = 0);
// False for a value outside the years 1..9999.
bool DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& millisecond);
TDateTime NowDateTime();

// "D:yyyymmddhhnnss+HH'mm'" with the offset in force at that moment.
std::string DateTimeToPDFDate(TDateTime time);
// Never fails: the current time when nothing can be read. The wall time as
// written; the offset is not applied.
TDateTime PDFDateToDateTime(std::string_view text);

// A date as a document states it: the wall time and, where the text gives
// one, its offset from UTC, so that a copy names the same moment. A date of
// our own making (converted from a TDateTime) is local time and carries the
// offset in force at that moment.
struct TPDFDate {
  enum class TZone : uint8_t { Local, Given, None };
  TDateTime Time = 0;
  TZone Zone = TZone::Local;
  int32_t OffsetMinutes = 0;  // east of UTC; with Given only
  TPDFDate() = default;
  TPDFDate(TDateTime local) : Time(local) {}  // NOLINT: our own moments are local
};
// Never fails, as PDFDateToDateTime: a date read by the fallback (or the
// current time) is local.
TPDFDate PDFDateToDate(std::string_view text);
// "D:yyyymmddhhnnss" and the date's offset: its own, none, or the local one.
std::string DateToPDFDate(const TPDFDate& date);
// "yyyy-mm-ddThh:nn:ss" and the offset as "+HH:MM" (likewise).
std::string DateToXMPDate(const TPDFDate& date);
// Local offset texts for a bias in minutes (UTC = local + bias).
std::string PDFOffsetText(int biasMinutes);
std::string XMPOffsetText(int biasMinutes);

// Text strings: UTF-8 in memory; PDF text strings are cp1252 or FE FF UTF-16BE.
std::string DecodePDFTextString(std::string_view bytes);
std::string PDFTextToWide(std::string_view bytes);
std::string EncodePDFTextString(std::string_view text);
// Code pages: 0 and 1252 (cp1252), 28591 (Latin-1), 20127 (ASCII),
// 65001 (UTF-8), 1200 (UTF-16LE); others are treated as 1252.
std::string WideToCodePage(std::string_view text, int codePage);
std::string EscapePDFName(std::string_view bytes);
std::string BytesToHex(std::string_view bytes, int breakAfter);
// One "%[-][width][.prec]f|e|g|d" pattern (with text around it), "." as the
// decimal point, blanks trimmed.
std::string FormatReal(std::string_view format, double value);
std::string ZeroPadInt(int64_t value, int width);

}  // namespace pdfcore
