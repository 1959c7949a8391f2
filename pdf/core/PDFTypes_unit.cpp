/*
 * Builds and owns a tree of PDF values: arrays, dictionaries and streams hold child objects
 * through a share count, and lookups, copies, merges and renumbering work on that tree. Stream
 * bytes may stay in their source file until decoding, encoding or copying asks for them; one
 * cached descriptor, shared under a mutex, serves those reads. Graph walks start at a root and
 * resolve references through the document, storing what they reach in a list or dictionary.
 * Renumbering drops a dictionary's key index, so lookups scan until it is rebuilt. The rest
 * converts dates, text strings, names and numbers between PDF notation and native values.
 */
#include "pdf/core/PDFTypes_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/core/PDFFilters_unit.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"

namespace pdfcore {

namespace text = platform::text;

// ShareCount counts the holders beyond the first, so an object with count 0 has one owner left and
// is deleted here. With a count of 2 it takes three releases to destroy the object. Whoever stores
// a second pointer to an object has to raise the count first, or the first release leaves the
// other holder dangling.
void ReleasePDFObject(TPDFObject* obj) {
  if (!obj) return;
  if (obj->ShareCount > 0) {
    --obj->ShareCount;
    return;
  }
  delete obj;
}

namespace {

[[noreturn]] void RaiseWrongObject() { throw EPDFInvalidValue("Internal error. wrong object."); }

// Clamps a real into the 32-bit range, truncating toward zero.
int32_t TruncToInt32(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it, so it is
  // turned into 0 first. For other input 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

}  // namespace

// ---- values ------------------------------------------------------------------

TPDFOwned<TPDFNumber> TPDFNumber::CreateReal(double value) {
  TPDFOwned<TPDFNumber> n(new TPDFNumber());
  n->IsRealValue = true;
  n->RealValue = value;
  return n;
}

// Text without a point becomes an integer and text with one becomes a real; whatever fits neither
// form raises, so a caller never gets a null number. The quick path takes up to ten characters,
// which is enough for 2147483647. Ten digits can still exceed 32 bits, as 4294967296 does, and
// such text falls through to the slow path, which raises.
TPDFOwned<TPDFNumber> TPDFNumber::CreateFromText(std::string_view textIn) {
  // Most numbers are short integers as the tokeniser cut them.
  if (!textIn.empty() && textIn.size() <= 10 && textIn.find('.') == std::string_view::npos)
    if (const auto v = text::TryStrToInt(textIn);
        v && *v >= std::numeric_limits<int32_t>::min() && *v <= std::numeric_limits<int32_t>::max())
      return Create(int32_t(*v));
  const std::string t = text::Trim(textIn);
  if (t.find('.') == std::string::npos) {
    auto v = text::TryStrToInt(t);
    if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
      pdfbase::RaiseError("'" + t + "' is not a valid integer value");
    return Create(int32_t(*v));
  }
  // Only digits, one point and a leading sign make a real.
  bool ok = !t.empty();
  // Counting both lets "-.5" and "5." through while "." and "1.2.3" fail. The characters are
  // checked before the conversion so that an exponent such as "1.5e3" is refused, whatever the
  // converter itself would accept.
  size_t points = 0, digits = 0;
  for (size_t i = 0; i < t.size() && ok; ++i) {
    const char c = t[i];
    if (c == '.') ++points;
    else if (c >= '0' && c <= '9') ++digits;
    else if (!((c == '-' || c == '+') && i == 0)) ok = false;
  }
  std::optional<double> v;
  if (ok && points == 1 && digits > 0) v = text::TryStrToFloat(t);
  if (!v || !std::isfinite(*v)) pdfbase::RaiseError("'" + t + "' is not a valid floating point value");
  TPDFOwned<TPDFNumber> n = CreateReal(*v);
  // A real read from text also carries its truncated integer, so code that reads IntValue directly
  // gets 12 for "12.7". CreateReal alone does not fill that field.
  n->IntValue = TruncToInt32(*v);
  return n;
}

// The constructor settles the kind first and the caller's kind then overrides it, so code that
// switches on Kind treats the result as that kind although its class is still TPDFLiteral.
TPDFOwned<TPDFLiteral> TPDFLiteral::CreateWithKind(int32_t kind, std::string value) {
  auto l = MakePDFObject<TPDFLiteral>(std::move(value));
  l->Kind = kind;
  return l;
}

// ---- arrays ------------------------------------------------------------------

struct TPDFArray::TMembers {
  // Holds the non-null elements by address, which means membership is a matter of identity and not
  // of equal values.
  std::unordered_set<const TPDFObject*> Set;
  // Comparing this with the current length is how a stale set is noticed. A change that keeps the
  // length the same goes unnoticed by that test and has to drop the set itself, as SetItem does.
  size_t Count = 0;  // the element count the set was made for
};

// Below this length a scan is as quick as any index.
constexpr size_t kArrayScanLength = 32;

TPDFArray::TPDFArray() { Kind = pkArray; }

TPDFArray::~TPDFArray() {
  // Each element is one hold on its object, so the objects that are shared elsewhere survive the
  // array.
  for (TPDFObject* o : Items) ReleasePDFObject(o);
}

// Raises for a bad index, unlike SetItem, which quietly returns nothing. Delete goes through here
// and therefore raises too.
TPDFObject* TPDFArray::GetItem(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return Items[size_t(index)];
}

// Hands the previous element back to the caller, who now owns that hold; an empty result means
// either a bad index or a slot that was null.
PPDFObject TPDFArray::SetItem(int index, PPDFObject obj) {
  if (index < 0 || index >= Count()) return {};
  // The length does not change on a replacement, so the count test in Contains could not tell that
  // the set is out of date.
  members_.reset();
  return PPDFObject(std::exchange(Items[size_t(index)], obj.Release()));
}

// Short arrays are scanned. From 32 elements on, the address set is built on the first question
// and reused until the length differs from the one it was made for, so a series of lookups costs
// one pass over the array and not one pass per lookup.
bool TPDFArray::Contains(const TPDFObject* obj) const {
  if (!obj) return false;
  if (Items.size() < kArrayScanLength) return std::find(Items.begin(), Items.end(), obj) != Items.end();
  if (!members_ || members_->Count != Items.size()) {
    members_ = std::make_unique<TMembers>();
    members_->Set.reserve(Items.size() * 2);
    for (const TPDFObject* o : Items)
      if (o) members_->Set.insert(o);
    members_->Count = Items.size();
  }
  return members_->Set.count(obj) > 0;
}

// Appends when index is negative or beyond the end, else inserts before that position. Elements
// are unique by address, except that nulls may repeat; two separate objects with equal contents
// are both kept.
void TPDFArray::Add(PPDFObject owned, int index) {
  TPDFObject* obj = owned.Release();
  // An object nobody else holds cannot be an element already (a short
  // array is searched anyway: that costs nothing).
  if (obj && (obj->ShareCount > 0 || Items.size() < kArrayScanLength) && Contains(obj)) return;
  if (index < 0 || index > Count())
    Items.push_back(obj);
  else
    Items.insert(Items.begin() + index, obj);
  // The set is extended only when it was current just before this insertion. A set that had
  // already fallen behind is left with its old count, and the next Contains rebuilds it. This
  // keeps repeated adds to a long array from rebuilding the set each time.
  if (members_ && members_->Count + 1 == Items.size()) {
    if (obj) members_->Set.insert(obj);
    members_->Count = Items.size();
  }
}

// A null element is reported as false and stays in place, so false does not mean that the index
// was wrong; a wrong index raises in GetItem.
bool TPDFArray::Delete(int index) {
  TPDFObject* obj = GetItem(index);
  if (!obj) return false;
  Items.erase(Items.begin() + index);
  members_.reset();
  // The hold is given up last, once neither the list nor the set refers to the object any more.
  ReleasePDFObject(obj);
  return true;
}

// Compacts in place with one pass: kept trails the reading position, so a slot is overwritten only
// after it was read. From [a, b, c] with b dropped, c moves to slot 1 and the array is cut to two.
// Nulls are kept without asking the predicate. This is linear, where repeated Delete calls would
// shift the tail each time.
size_t TPDFArray::DeleteWhere(const std::function<bool(TPDFObject*)>& drop) {
  size_t kept = 0;
  for (TPDFObject* obj : Items) {
    if (obj && drop(obj))
      ReleasePDFObject(obj);
    else
      Items[kept++] = obj;
  }
  const size_t gone = Items.size() - kept;
  Items.resize(kept);
  if (gone) members_.reset();
  return gone;
}

// ---- dictionaries --------------------------------------------------------------

TPDFDictionaryElement::~TPDFDictionaryElement() { ReleasePDFObject(Value); }

// Open addressing over the pairs themselves: a slot holds a pair and the
// hash of its key, so that the index costs sixteen bytes a key and a
// lookup allocates nothing.
struct TPDFDictionary::TKeyIndex {
  struct Slot {
    // Stored so that most mismatches are settled without comparing text, and so that growing and
    // shifting can find a slot's home without hashing the key again.
    size_t Hash;
    TPDFDictionaryElement* Pair;  // nil: empty
  };
  std::vector<Slot> Slots;
  size_t Used = 0;
  // Some key was given to two pairs (only then can a removal leave another
  // pair to be indexed under its key).
  bool Duplicates = false;

  // Works as a mask because Reserve starts at 16 slots and only doubles, so the size is a power of
  // two. It is meaningless on an empty table, which is why Find and Erase test Used first.
  size_t Mask() const { return Slots.size() - 1; }

  // The slot of Key, or the empty slot where it would go.
  size_t Probe(std::string_view key, size_t hash) const {
    // Linear probing that wraps at the end. The loop has no other exit than a match or an empty
    // slot, so it relies on Reserve keeping at least half of the slots empty.
    for (size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      const Slot& s = Slots[i];
      if (!s.Pair || (s.Hash == hash && text::SameText(s.Pair->GetKey(), key))) return i;
    }
  }
  TPDFDictionaryElement* Find(std::string_view key) const {
    if (Used == 0) return nullptr;
    return Slots[Probe(key, text::HashText(key))].Pair;
  }
  // Keeps the table at most half full. Eight keys need 16 slots and fit the first table; the ninth
  // asks for 18, which doubles it to 32.
  void Reserve(size_t count) {
    size_t want = 16;
    while (want < count * 2) want *= 2;
    if (want <= Slots.size()) return;
    std::vector<Slot> old = std::move(Slots);
    Slots.assign(want, Slot{0, nullptr});
    for (const Slot& s : old)
      if (s.Pair) {
        // Entries are placed again by their stored hash under the new mask. The keys are known to
        // differ from one another, so the first empty slot will do and no text is compared.
        size_t i = s.Hash & Mask();
        while (Slots[i].Pair) i = (i + 1) & Mask();
        Slots[i] = s;
      }
  }
  // Enters Pair under Key; with Replace an entry of Key is overwritten,
  // else the entry stays. Returns the pair indexed under Key afterwards.
  TPDFDictionaryElement* Put(std::string_view key, TPDFDictionaryElement* pair, bool replace) {
    // Has to run before the probe: growing moves the slots, and a slot reference taken earlier
    // would dangle. It also guarantees the probe an empty slot to stop at.
    Reserve(Used + 1);
    const size_t hash = text::HashText(key);
    Slot& s = Slots[Probe(key, hash)];
    if (s.Pair) {
      // Once set, the flag stays set for the life of this index, so a later removal may scan for
      // another pair in vain but does not miss one.
      if (s.Pair != pair) Duplicates = true;
      if (replace) s.Pair = pair;
      return s.Pair;
    }
    s = Slot{hash, pair};
    ++Used;
    return pair;
  }
  // Takes out the entry of Key (backward shift: no tombstones).
  void Erase(std::string_view key) {
    // Emptying a slot could cut a probe chain in two, so later entries of the run are pulled back
    // into the hole until an empty slot ends the run.
    if (Used == 0) return;
    size_t i = Probe(key, text::HashText(key));
    if (!Slots[i].Pair) return;
    Slots[i].Pair = nullptr;
    --Used;
    for (size_t j = (i + 1) & Mask(); Slots[j].Pair; j = (j + 1) & Mask()) {
      const size_t home = Slots[j].Hash & Mask();
      // Slot j may move to the hole at i when its home is not in (i, j].
      if (((j - home) & Mask()) >= ((j - i) & Mask())) {
        Slots[i] = Slots[j];
        Slots[j].Pair = nullptr;
        i = j;
      }
    }
  }
};

// The flag decides how keys are compared for the whole life of the dictionary: an indexed one
// matches them with SameText, a plain one byte for byte.
TPDFDictionary::TPDFDictionary(bool indexed) : Indexed(indexed) { Kind = pkDictionary; }

TPDFDictionary::~TPDFDictionary() {
  for (TPDFDictionaryElement* p : Pairs) delete p;
}

TPDFDictionary::TKeyIndex& TPDFDictionary::Index() {
  if (!keyIndex_) keyIndex_ = std::make_unique<TKeyIndex>();
  return *keyIndex_;
}

// Marks the index as not usable, which differs from an absent index on an empty dictionary.
// Lookups still work afterwards by scanning the pairs, and RebuildIndex brings the quick path
// back.
void TPDFDictionary::ClearIndex() {
  keyIndex_.reset();
  indexValid_ = false;
}

TPDFDictionaryElement* TPDFDictionary::GetElement(int index) const {
  return index >= 0 && index < Count() ? Pairs[size_t(index)] : nullptr;
}

TPDFDictionaryElement* TPDFDictionary::FindIndexed(std::string_view key) const {
  // A valid state without a table means that no pair has been indexed yet, so the answer is
  // nothing and no scan is needed.
  if (indexValid_) return keyIndex_ ? keyIndex_->Find(key) : nullptr;
  // The index was emptied (renumbering does so): scan as the index would.
  for (TPDFDictionaryElement* p : Pairs)
    if (text::SameText(p->GetKey(), key)) return p;
  return nullptr;
}

// Returns the position, or -1. A plain dictionary gives the first pair whose key is equal; an
// indexed one finds the pair through the index and then searches for its address, so its cost
// still grows with the number of pairs.
int TPDFDictionary::FindPair(std::string_view key) const {
  if (Indexed) {
    TPDFDictionaryElement* pair = FindIndexed(key);
    if (!pair) return -1;
    // Positions are wanted only to change the dictionary; newest pairs sit
    // at the end, so look from there.
    for (size_t i = Pairs.size(); i > 0; --i)
      if (Pairs[i - 1] == pair) return int(i - 1);
    return -1;
  }
  for (size_t i = 0; i < Pairs.size(); ++i)
    if (Pairs[i]->GetKey() == key) return int(i);
  return -1;
}

// Drops the index entry that names Pair; when another pair carries the same
// key, the index points to the first of them instead.
void TPDFDictionary::UnindexPair(TPDFDictionaryElement* pair) {
  // Needs the pair's old key, so callers have to come here before renaming or deleting it. A pair
  // that is a later duplicate is not the one the index names, and then there is nothing to take
  // out.
  if (!indexValid_ || !keyIndex_ || keyIndex_->Find(pair->GetKey()) != pair) return;
  keyIndex_->Erase(pair->GetKey());
  if (!keyIndex_->Duplicates) return;
  // Works both while the pair is still in Pairs, as in SetValue, and after it was taken out, as in
  // Remove, because the pair itself is passed over by address.
  for (TPDFDictionaryElement* other : Pairs)
    if (other != pair && text::SameText(other->GetKey(), pair->GetKey())) {
      keyIndex_->Put(other->GetKey(), other, true);
      break;
    }
}

void TPDFDictionary::RebuildIndex() {
  keyIndex_.reset();
  indexValid_ = true;
  if (!Indexed || Pairs.empty()) return;
  TKeyIndex& index = Index();
  // Sizing the table once for all pairs avoids repeated growth. Entering them in order without
  // replacement leaves the first pair of a repeated key in the index.
  index.Reserve(Pairs.size());
  for (TPDFDictionaryElement* p : Pairs) index.Put(p->GetKey(), p, false);
}

TPDFObject* TPDFDictionary::GetValue(std::string_view key) const {
  if (Indexed) {
    const TPDFDictionaryElement* pair = FindIndexed(key);
    return pair ? pair->Value : nullptr;
  }
  const int i = FindPair(key);
  return i < 0 ? nullptr : Pairs[size_t(i)]->Value;
}


namespace {
// Gives the value only when its kind matches, so an absent key, a null value and a value of
// another kind all look the same to the caller. References are not followed: an entry that points
// to a number elsewhere yields null from GetNumber.
template <class T>
T* ValueOfKind(const TPDFDictionary* d, std::string_view key, int32_t kind) {
  TPDFObject* v = d->GetValue(key);
  return v && v->Kind == kind ? static_cast<T*>(v) : nullptr;
}
}  // namespace

TPDFNumber* TPDFDictionary::GetNumber(std::string_view key) const {
  return ValueOfKind<TPDFNumber>(this, key, pkNumber);
}
TPDFString* TPDFDictionary::GetString(std::string_view key) const {
  return ValueOfKind<TPDFString>(this, key, pkString);
}
TPDFName* TPDFDictionary::GetName(std::string_view key) const {
  return ValueOfKind<TPDFName>(this, key, pkName);
}
TPDFDictionary* TPDFDictionary::GetDictionary(std::string_view key) const {
  return ValueOfKind<TPDFDictionary>(this, key, pkDictionary);
}
TPDFArray* TPDFDictionary::GetArray(std::string_view key) const {
  return ValueOfKind<TPDFArray>(this, key, pkArray);
}
TPDFBoolean* TPDFDictionary::GetBoolean(std::string_view key) const {
  return ValueOfKind<TPDFBoolean>(this, key, pkBoolean);
}

// Takes over the hold on value and does not look for an existing key, so it is the one place where
// duplicates can arise. SetValue removes the old pair before it calls this; AddValue deliberately
// does not.
void TPDFDictionary::InsertPair(std::string_view key, TPDFObject* value, int index) {
  auto* pair = new TPDFDictionaryElement(std::string(key), value);
  // Most dictionaries hold a few pairs: room for them at once, not one
  // growth per pair.
  if (Pairs.capacity() == 0) Pairs.reserve(4);
  if (index < 0 || index > Count())
    Pairs.push_back(pair);
  else
    Pairs.insert(Pairs.begin() + index, pair);
  if (Indexed && indexValid_) {
    // A second pair under a present key stays out of the index: lookups
    // find the first, as on a plain dictionary. A pair inserted before the
    // first one becomes the first.
    TPDFDictionaryElement* first = Index().Put(key, pair, false);
    // Only an insertion ahead of the end can come before the pair that is indexed. With keys A, B
    // and a second A inserted at 0, Put returns the old A, and the scan then finds the new one
    // first and indexes that. An appended duplicate skips the scan.
    if (first != pair && index >= 0 && index < Count() - 1) {
      for (TPDFDictionaryElement* p : Pairs)
        if (text::SameText(p->GetKey(), key)) {
          keyIndex_->Put(key, p, true);
          break;
        }
    }
  }
}

// Replacing removes the old pair and makes a new one, so with index -1 the key moves to the end of
// the dictionary. A given index counts positions after the old pair is gone: in A, B, C, setting A
// at 1 gives B, A, C.
void TPDFDictionary::SetValue(std::string_view key, PPDFObject owned, int index) {
  if (!owned) RaiseWrongObject();
  TPDFObject* value = owned.Release();
  const int i = FindPair(key);
  if (i >= 0) {
    TPDFDictionaryElement* old = Pairs[size_t(i)];
    // The pair's destructor releases its value, which here is the very object about to be stored
    // again.
    if (old->Value == value) old->Value = nullptr;  // re-set in place: keep it alive
    if (Indexed) UnindexPair(old);
    Pairs.erase(Pairs.begin() + i);
    delete old;
  }
  InsertPair(key, value, index);
}

// Appends or inserts without searching for the key, which is quick for building a large dictionary
// but leaves uniqueness to the caller.
void TPDFDictionary::AddValue(std::string_view key, PPDFObject value, int index) {
  if (!value) RaiseWrongObject();
  InsertPair(key, value.Release(), index);
}

void TPDFDictionary::SetInteger(std::string_view key, int32_t value) {
  SetValue(key, TPDFNumber::Create(value), -1);
}

void TPDFDictionary::SetName(std::string_view key, std::string_view name) {
  SetValue(key, MakePDFObject<TPDFName>(std::string(name)), -1);
}

void TPDFDictionary::Remove(std::string_view key) {
  const int i = FindPair(key);
  if (i < 0) return;
  TPDFDictionaryElement* pair = Pairs[size_t(i)];
  Pairs.erase(Pairs.begin() + i);
  // The pair has to be alive for this, since its key is still read; it is deleted straight after.
  if (Indexed) UnindexPair(pair);
  delete pair;
}

// Replaces value and key of the pair at a position without moving it, which lets a loop over
// positions go on undisturbed. An index out of range does nothing beyond dropping the passed
// value.
void TPDFDictionary::SetElement(int index, std::string_view key, PPDFObject value) {
  if (!value) RaiseWrongObject();
  TPDFDictionaryElement* pair = GetElement(index);
  if (!pair) return;
  // Setting the value that is already there must not release it, or the pair would keep a pointer
  // to a deleted object.
  if (pair->Value != value.get()) ReleasePDFObject(pair->Value);
  pair->Value = value.Release();
  RenameElement(index, key);
}

void TPDFDictionary::RenameElement(int index, std::string_view key) {
  TPDFDictionaryElement* pair = GetElement(index);
  if (!pair) return;
  if (Indexed) UnindexPair(pair);  // no lookup reaches a renamed pair by its old key
  pair->SetKey(key);
  // A renamed pair enters as a latecomer: if another pair already has the new key, that one stays
  // the indexed pair. When the index was cleared, nothing is entered and the rename costs no
  // lookup.
  if (Indexed && indexValid_) Index().Put(key, pair, false);
}

// ---- streams -------------------------------------------------------------------

TPDFStream::TPDFStream() : Dictionary(new TPDFDictionary(false)), Data(new TMemoryStream()) {
  Kind = pkStream;
  Dictionary->ObjNum = 0;
  Dictionary->SetInteger("Length", 0);
}

// Takes the caller's dictionary over as it is, without touching its Length. An empty owner leaves
// Dictionary null, which is why the methods below test it before use.
TPDFStream::TPDFStream(TPDFOwned<TPDFDictionary> dictionary) : Dictionary(nullptr), Data(new TMemoryStream()) {
  Kind = pkStream;
  Dictionary = dictionary.Release();
}

TPDFStream::~TPDFStream() { ReleasePDFObject(Dictionary); }

// The dictionary carries the same number as its stream, so both have to change together; assigning
// ObjNum directly leaves the dictionary behind.
void TPDFStream::SetObjNum(int32_t value) {
  ObjNum = value;
  if (Dictionary) Dictionary->SetObjNum(value);
}

void TPDFStream::SetGenNum(int32_t value) {
  GenNum = value;
  if (Dictionary) Dictionary->SetGenNum(value);
}

namespace {
// The entry is a 32-bit number, so a larger size is written as 2147483647 and does not wrap to a
// negative length.
void SetLength(TPDFStream& s, int64_t n) {
  if (s.Dictionary)
    s.Dictionary->SetInteger("Length", int32_t(std::min<int64_t>(n, std::numeric_limits<int32_t>::max())));
}
}  // namespace

void TPDFStream::SetStreamContent(std::string_view data) { TakeStreamContent(std::string(data)); }

// All other setters of stream bytes by value end up here, so the link to the source file is cut in
// one place.
void TPDFStream::TakeStreamContent(std::string data) {
  if (!Data) pdfbase::RaiseNamedError("Nil Stream", "SetStreamContent");
  Data->SetBytes(std::move(data));
  // If the stream still counted as deferred, the next LoadDeferredContent would read the file and
  // overwrite the bytes just set.
  Deferred = false;
  SourceFile.clear();
  SourceOffset = -1;
  SetLength(*this, Data->GetSize());
}

void TPDFStream::SetStreamContentBytes(const TByteArray& data) {
  SetStreamContent(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void TPDFStream::LoadContentFromFile(const std::string& fileName) {
  // Loading into a separate object first means that a load that raises leaves the stream with the
  // data it had.
  auto fresh = std::make_unique<TMemoryStream>();
  fresh->LoadFromFile(fileName);
  Data = std::move(fresh);
  SetLength(*this, Data->GetSize());
  SourceOffset = -1;
}

namespace {

// The file deferred stream data lies in, kept open while its name still
// names that very file: the streams of a document all come from one file,
// which is then opened once rather than once per stream (a split writes
// a document per page from one source). It is let go when the last
// document ends.
struct TSourceFile {
  int Fd = -1;
  dev_t Device = 0;
  ino_t Inode = 0;
  ~TSourceFile() {
    if (Fd >= 0) ::close(Fd);
  }
};

// Remembers a single file, the last one opened. Working from two sources in turn is correct but
// opens a file at every change. Lock guards Path, File and Documents.
struct TSourceCache {
  std::mutex Lock;
  std::string Path;
  std::shared_ptr<TSourceFile> File;
  int Documents = 0;  // alive; the file is let go when the last one ends
};
TSourceCache& SourceCache() {
  static TSourceCache* cache = new TSourceCache;  // never destroyed: used until the end
  return *cache;
}

// The open source file of Path; nil when it cannot be opened.
std::shared_ptr<TSourceFile> OpenSource(const std::string& path) {
  struct stat named {};
  // Asks what the name means now. A file replaced under the same name has another inode, so the
  // cached descriptor is not reused for it; a name that is gone gives null even if the old
  // descriptor is still open.
  if (::stat(path.c_str(), &named) != 0) return nullptr;
  TSourceCache& cache = SourceCache();
  {
    std::lock_guard<std::mutex> guard(cache.Lock);
    if (cache.File && cache.Path == path && cache.File->Device == named.st_dev && cache.File->Inode == named.st_ino)
      return cache.File;
  }
  // Opened without holding the lock, so other threads are not held up by the file system. Two
  // threads may both open the same path; the later one takes the cache slot, and the earlier
  // descriptor closes when its last reader lets go.
  auto file = std::make_shared<TSourceFile>();
  file->Fd = platform::fs::OpenFile(path, O_RDONLY);
  struct stat opened {};
  if (file->Fd < 0 || ::fstat(file->Fd, &opened) != 0) return nullptr;
  // The identity comes from the open descriptor and not from the stat above, because the name may
  // have been pointed at another file between the two calls.
  file->Device = opened.st_dev;
  file->Inode = opened.st_ino;
  std::lock_guard<std::mutex> guard(cache.Lock);
  cache.Path = path;
  cache.File = file;
  return file;
}

// Count bytes at Offset of File into Buffer; false when fewer are there.
bool ReadSourceAt(const TSourceFile& file, char* buffer, int64_t count, int64_t offset) {
  while (count > 0) {
    // pread takes its own offset and leaves the file position alone, so several threads can read
    // through the one shared descriptor. It may return fewer bytes than asked, hence the loop, and
    // a result of 0 means that the file ended early.
    const ssize_t n = ::pread(file.Fd, buffer, size_t(count), off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer += n;
    offset += n;
    count -= n;
  }
  return true;
}

// Where the deferred bytes lie: their file, offset and count, checked
// against the file's size before anything is read or allocated (both come
// from the file). Nil when the file cannot be opened.
std::shared_ptr<TSourceFile> DeferredRange(const TPDFStream& s, int64_t& offset, int64_t& count) {
  std::shared_ptr<TSourceFile> file = OpenSource(s.SourceFile);
  if (!file) return nullptr;
  const TPDFNumber* len = s.Dictionary ? s.Dictionary->GetNumber("Length") : nullptr;
  count = len ? len->IntValue : 0;
  offset = s.SourceOffset;
  struct stat st {};
  if (::fstat(file->Fd, &st) != 0) pdfbase::RaiseError("Stream read error");
  const int64_t size = int64_t(st.st_size);
  // The comparison is made by subtraction because offset + count could overflow. With a size of
  // 1000 and an offset of 900, a count of 200 exceeds the remaining 100 and raises. Testing offset
  // > size first keeps the difference from being negative.
  if (offset < 0 || count < 0 || offset > size || count > size - offset) pdfbase::RaiseError("Stream read error");
  return file;
}

// Hands the Count bytes at Offset of File to Sink in bounded pieces.
template <class Sink>
void ReadPieces(const TSourceFile& file, int64_t offset, int64_t count, Sink&& sink) {
  std::string piece(size_t(std::min<int64_t>(count, int64_t(1) << 20)), '\0');
  while (count > 0) {
    const int64_t n = std::min<int64_t>(count, int64_t(piece.size()));
    if (!ReadSourceAt(file, piece.data(), n, offset)) pdfbase::RaiseError("Stream read error");
    sink(std::string_view(piece.data(), size_t(n)));
    offset += n;
    count -= n;
  }
}
}  // namespace

// Counting the living documents is what lets the last destructor close the shared source file.
TPDFDocument::TPDFDocument() {
  TSourceCache& cache = SourceCache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  ++cache.Documents;
}

TPDFDocument::~TPDFDocument() {
  TSourceCache& cache = SourceCache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  // While other documents live, the cached file stays open for them. Readers that still hold the
  // shared pointer are not disturbed by the reset.
  if (--cache.Documents > 0) return;
  cache.File.reset();
  cache.Path.clear();
}

// Turns a deferred stream into an ordinary one by reading its bytes. It does nothing when the
// stream is already loaded, so callers may invoke it freely before they use Data. If the file
// cannot be opened the stream stays deferred and a later call tries again.
void TPDFStream::LoadDeferredContent() {
  if (!Deferred || SourceFile.empty()) return;
  int64_t offset = 0, count = 0;
  const std::shared_ptr<TSourceFile> file = DeferredRange(*this, offset, count);
  if (!file) return;
  // The bytes are read into a local string first and the flag is cleared afterwards, so a failed
  // read raises with the stream still deferred and its old data untouched.
  std::string bytes(size_t(count), '\0');
  if (!ReadSourceAt(*file, bytes.data(), count, offset)) pdfbase::RaiseError("Stream read error");
  Deferred = false;
  if (!Data) Data = std::make_unique<TMemoryStream>();
  Data->SetBytes(std::move(bytes));
  SetLength(*this, Data->GetSize());
}

// Writes the raw bytes from the source file to the target without keeping them in the stream, so
// the object stays deferred and small. False tells the caller that nothing was written and that
// the bytes have to come from Data.
bool TPDFStream::CopyDeferredContent(TStream& target) const {
  if (!Deferred || SourceFile.empty()) return false;
  int64_t offset = 0, count = 0;
  const std::shared_ptr<TSourceFile> file = DeferredRange(*this, offset, count);
  if (!file) return false;
  ReadPieces(*file, offset, count, [&target](std::string_view piece) { target.WriteBytes(piece); });
  return true;
}

// ---- stream data through the filters ------------------------------------------

namespace {

// Follows a reference only when a document is given; without one, an indirect value is reported as
// absent. Reals are truncated and clamped, so 1728.0 becomes 1728.
std::optional<int64_t> NumberParam(const TPDFDictionary* d, std::string_view key,
                                   TPDFDocument* document) {
  TPDFObject* v = d->GetValue(key);
  if (v && v->IsReference() && document) v = document->ResolveObject(v, 0);
  if (!v || !v->IsNumber()) return std::nullopt;
  const auto* n = static_cast<const TPDFNumber*>(v);
  return n->IsReal() ? int64_t(TruncToInt32(n->RealValue)) : int64_t(n->IntValue);
}

std::optional<bool> BoolParam(const TPDFDictionary* d, std::string_view key) {
  const TPDFBoolean* b = d->GetBoolean(key);
  return b ? std::optional<bool>(b->Value) : std::nullopt;
}

// An entry that is not a dictionary, such as a null in a parameter array, yields a result without
// the present mark. It still takes its place in the list, so the parameters stay matched to the
// filters by position.
TDecodeParms ParmsOf(const TPDFObject* obj, TPDFDocument* document) {
  TDecodeParms p;
  if (!obj || !obj->IsDictionary()) return p;
  const auto* d = static_cast<const TPDFDictionary*>(obj);
  p.present = true;
  p.Predictor = NumberParam(d, "Predictor", nullptr);
  p.Colors = NumberParam(d, "Colors", nullptr);
  p.BitsPerComponent = NumberParam(d, "BitsPerComponent", nullptr);
  p.Columns = NumberParam(d, "Columns", document);
  p.K = NumberParam(d, "K", nullptr);
  p.Rows = NumberParam(d, "Rows", document);
  p.EndOfLine = BoolParam(d, "EndOfLine");
  p.EncodedByteAlign = BoolParam(d, "EncodedByteAlign");
  p.EndOfBlock = BoolParam(d, "EndOfBlock");
  p.BlackIs1 = BoolParam(d, "BlackIs1");
  return p;
}

}  // namespace

namespace {

// The filter chain of a stream's dictionary; nullopt when a /Filter entry
// is not a name, which fails the decoding.
std::optional<TStreamDecodeRequest> RequestOf(const TPDFDictionary* dict, bool useParms, TPDFDocument* document) {
  TStreamDecodeRequest request;
  request.useParms = useParms;
  const TPDFObject* filter = dict->GetValue("Filter");
  if (filter && filter->IsName()) {
    request.filters.push_back(static_cast<const TPDFName*>(filter)->Value);
  } else if (filter && filter->IsArray()) {
    // The order of the names is kept, since filters are applied one after another in the order
    // they are listed. One element that is not a name makes the whole chain unusable.
    for (const TPDFObject* f : static_cast<const TPDFArray*>(filter)->Items) {
      if (!f || !f->IsName()) return std::nullopt;
      request.filters.push_back(static_cast<const TPDFName*>(f)->Value);
    }
  }
  if (useParms) {
    const TPDFObject* parms = dict->GetValue("DecodeParms");
    // DP is the short form of the key and is consulted only when DecodeParms is neither a
    // dictionary nor an array.
    if (!parms || !(parms->IsDictionary() || parms->IsArray())) parms = dict->GetValue("DP");
    if (parms && parms->IsDictionary()) {
      request.parms.push_back(ParmsOf(parms, document));
    } else if (parms && parms->IsArray()) {
      for (const TPDFObject* p : static_cast<const TPDFArray*>(parms)->Items)
        request.parms.push_back(ParmsOf(p, document));
    }
    if (const TPDFArray* decode = dict->GetArray("Decode")) {
      std::vector<double> values;
      bool numbers = true;
      for (const TPDFObject* v : decode->Items) {
        if (!v || !v->IsNumber()) {
          numbers = false;
          break;
        }
        values.push_back(static_cast<const TPDFNumber*>(v)->RealValue);
      }
      // One element that is not a number makes the whole array count as absent, so a half-read
      // list is never taken for an inversion.
      request.invert = numbers && DecodeArrayInverts(values);
    }
  }
  request.height = NumberParam(dict, "Height", document);
  return request;
}

}  // namespace

namespace {

// The body of both decodings: Raise says whether a failure raises or gives
// empty data.
TByteArray DecodedContent(TPDFStream* stream, bool useParms, TPDFDocument* document, bool raise) {
  if (!stream || !stream->Data || !stream->Dictionary) return {};
  // Has to come before Data is read, because a deferred stream may have an empty buffer until now.
  // It can raise, also when raise is false; GetStreamContent catches that for its callers.
  stream->LoadDeferredContent();
  const std::string& raw = stream->Data->Bytes();
  if (raw.empty()) return {};
  const std::optional<TStreamDecodeRequest> request = RequestOf(stream->Dictionary, useParms, document);
  if (!request) {
    if (raise) pdfbase::RaiseNamedError("A /Filter entry is not a name.", "GetStreamContent");
    return {};
  }
  TByteArray data(raw.begin(), raw.end());
  if (request->filters.empty()) {
    // Without filters the stored bytes are the content, and an inverting Decode array is applied
    // here by flipping each bit: 0x0F becomes 0xF0. With filters the flag travels in the request.
    // Unfiltered data is returned without a charge to the budget.
    if (request->invert)
      for (uint8_t& b : data) b = uint8_t(~b);
    return data;
  }
  TByteArray bytes = raise ? DecodeStreamDataOrRaise(data, *request) : DecodeStreamData(data, *request);
  // The charge is made after decoding, when the size is known. Over the budget the result is
  // thrown away, so the caller sees either complete data or none.
  if (document && !document->ChargeDecoded(int64_t(bytes.size()))) {
    if (raise) pdfbase::RaiseNamedError("The decoded data exceeds the budget.", "GetStreamContent");
    bytes.clear();
  }
  return bytes;
}

}  // namespace

// The tolerant variant: whatever goes wrong, from an unreadable source file to a broken filter,
// ends as empty bytes. An empty result therefore does not tell an empty stream from a failed one;
// callers that need the difference use GetStreamContentOrRaise.
void GetStreamContent(TPDFStream* stream, bool useParms, TPDFDocument* document,
                      TByteArray& bytes) {
  bytes.clear();
  try {
    bytes = DecodedContent(stream, useParms, document, false);
  } catch (...) {
    bytes.clear();
  }
}

TByteArray GetStreamContentOrRaise(TPDFStream* stream, TPDFDocument* document) {
  return DecodedContent(stream, true, document, true);
}

namespace {

// Compressed data up to this size is read whole to be inflated at once;
// larger data goes piece by piece, never whole in memory (a buffer of some
// hundred megabytes costs more to map than the faster inflater saves).
constexpr int64_t kWholeInflateInput = int64_t(8) << 20;

}  // namespace

// Returns false, before the sink has seen a byte, when the stream is not a plain flate chain, so
// the caller can decode it another way. Once decoding has begun, errors raise, and the sink may
// then have received part of the data.
bool DecodeStreamContentInPieces(TPDFStream* stream, TPDFDocument* document,
                                 const std::function<void(std::string_view)>& sink) {
  if (!stream || !stream->Dictionary) return false;
  const std::optional<TStreamDecodeRequest> request = RequestOf(stream->Dictionary, true, document);
  if (!request || !IsPlainFlateChain(*request)) return false;
  // Each piece is charged before it is passed on, so a stream that expands enormously is stopped
  // during decoding and not after it has filled memory.
  auto emit = [&](std::string_view piece) {
    if (document && !document->ChargeDecoded(int64_t(piece.size()))) document->CheckDecodedBudget();
    sink(piece);
  };
  TFlateInflater inflater(emit);
  int64_t offset = 0, count = 0;
  std::shared_ptr<TSourceFile> file;
  // Owns the bytes that raw refers to, so it has to outlive the loops below. When the data is
  // already in memory, raw points into the stream's own buffer and this stays empty.
  std::string held;
  std::string_view raw;
  // If the source file cannot be opened, the condition fails and the code falls back to whatever
  // Data holds.
  if (stream->Deferred && !stream->SourceFile.empty() && (file = DeferredRange(*stream, offset, count))) {
    if (count > kWholeInflateInput) {
      ReadPieces(*file, offset, count, [&inflater](std::string_view piece) { inflater.Write(piece); });
      inflater.Finish();
      return true;
    }
    held.resize(size_t(count));
    if (!ReadSourceAt(*file, held.data(), count, offset)) pdfbase::RaiseError("Stream read error");
    raw = held;
  } else if (stream->Data) {
    raw = stream->Data->Bytes();
  }
  // Small data that inflates whole within the limit goes through the
  // faster inflater and on in pieces; what it refuses is read piece by
  // piece, which reports it as always.
  if (int64_t(raw.size()) <= kWholeInflateInput)
    if (const TInflated whole = InflateWhole(raw); whole.Data) {
      const std::string_view decoded(reinterpret_cast<const char*>(whole.Data.get()), whole.Size);
      for (size_t at = 0; at < decoded.size(); at += TFlateInflater::kFlatePieceSize)
        emit(decoded.substr(at, TFlateInflater::kFlatePieceSize));
      return true;
    }
  while (!raw.empty()) {
    const size_t n = std::min(raw.size(), TFlateInflater::kFlatePieceSize);
    inflater.Write(raw.substr(0, n));
    raw.remove_prefix(n);
  }
  inflater.Finish();
  return true;
}

// Looks only at the dictionary and reads no stream data, so it is cheap and leaves a deferred
// stream deferred.
bool IsPlainFlateStream(const TPDFStream* stream) {
  if (!stream || !stream->Dictionary) return false;
  const std::optional<TStreamDecodeRequest> request = RequestOf(stream->Dictionary, true, nullptr);
  return request && IsPlainFlateChain(*request);
}

std::string GetStreamContentAsString(TPDFStream* stream, bool useParms) {
  TByteArray bytes;
  GetStreamContent(stream, useParms, nullptr, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// Encodes the bytes as they are at present, so encoding a stream twice applies the filters twice.
// Length is brought up to date by the setter, and Filter is written to match the names returned:
// one as a single name, several as an array.
void TPDFStream::EncodeContent(std::string_view filters) {
  if (!Data) pdfbase::RaiseNamedError("Nil Stream", "EncodeContent");
  // Without this a deferred stream would offer its unread buffer to the encoder.
  LoadDeferredContent();
  const std::string& raw = Data->Bytes();
  // A copy is needed because EncodeStreamData works on the buffer it is given, and the setter then
  // replaces the bytes that raw refers to.
  TByteArray data(raw.begin(), raw.end());
  const std::vector<std::string> names = EncodeStreamData(data, filters);
  SetStreamContentBytes(data);
  if (names.size() == 1) {
    Dictionary->SetName("Filter", names.front());
  } else if (!names.empty()) {
    auto* arr = new TPDFArray();
    for (const std::string& n : names) arr->Add(MakePDFObject<TPDFName>(n));
    Dictionary->SetValue("Filter", PPDFObject(arr));
  }
}

// ---- copies ------------------------------------------------------------------------

namespace {

// Copies direct children in depth but does not follow references: a reference is copied as a
// reference to the same number. The copy is a set of new objects that shares nothing with the
// source, while object and generation numbers are carried over. Nesting beyond the limit raises,
// which also ends a cycle made of direct children.
TPDFObject* Duplicate(const TPDFObject* obj, int depth) {
  if (depth > kMaxObjectNesting) pdfbase::RaiseNamedError("Nesting too deep", "CreateDuplicatePDFObject");
  TPDFObject* copy = nullptr;
  switch (obj->Kind) {
    case pkBoolean: copy = new TPDFBoolean(static_cast<const TPDFBoolean*>(obj)->Value); break;
    case pkNumber: {
      const auto* n = static_cast<const TPDFNumber*>(obj);
      copy = (n->IsReal() ? TPDFNumber::CreateReal(n->RealValue) : TPDFNumber::Create(n->IntValue)).Release();
      break;
    }
    case pkString: {
      const auto* s = static_cast<const TPDFString*>(obj);
      copy = new TPDFString(s->Value, s->IsHex);
      break;
    }
    case pkName: copy = new TPDFName(static_cast<const TPDFName*>(obj)->Value); break;
    case pkLiteral: copy = new TPDFLiteral(static_cast<const TPDFLiteral*>(obj)->Value); break;
    case pkNull: copy = new TPDFNull(); break;
    case pkReference: copy = TPDFIndirectObject::CreateIndirect(obj->ObjNum).Release(); break;
    case pkArray: {
      auto* a = new TPDFArray();
      copy = a;
      try {
        // Items is filled directly and not through Add, because nulls have to keep their positions
        // and new objects cannot be duplicates.
        for (const TPDFObject* item : static_cast<const TPDFArray*>(obj)->Items)
          a->Items.push_back(item ? Duplicate(item, depth + 1) : nullptr);
      } catch (...) {
        // The recursion can raise halfway; releasing the unfinished container frees the children
        // that were already attached to it.
        ReleasePDFObject(a);
        throw;
      }
      break;
    }
    case pkDictionary: {
      // The copy is a plain dictionary even when the source was indexed, so its lookups compare
      // keys byte for byte. AddValue keeps repeated keys as they are, and pairs without a value
      // are left out.
      auto* d = new TPDFDictionary(false);
      copy = d;
      try {
        for (const TPDFDictionaryElement* p : static_cast<const TPDFDictionary*>(obj)->Pairs)
          if (p->Value) d->AddValue(p->GetKey(), PPDFObject(Duplicate(p->Value, depth + 1)));
      } catch (...) {
        ReleasePDFObject(d);
        throw;
      }
      break;
    }
    case pkStream: {
      const auto* src = static_cast<const TPDFStream*>(obj);
      auto* s = new TPDFStream();
      copy = s;
      try {
        // A deferred stream is copied by its place in the source file and its bytes are not read,
        // so duplicating a large image costs almost nothing until one of the copies is loaded.
        s->SourceOffset = src->SourceOffset;
        s->SourceFile = src->SourceFile;
        s->Deferred = src->Deferred;
        if (src->Data && src->Data->GetSize() > 0) s->Data->SetBytes(src->Data->Bytes());
        if (src->Dictionary)
          for (const TPDFDictionaryElement* p : src->Dictionary->Pairs) {
            if (!p->Value) continue;
            TPDFObject* v = Duplicate(p->Value, depth + 1);
            // The new stream already has a Length entry from its constructor, so this key is set
            // and the others are added.
            if (p->GetKey() == "Length")
              s->Dictionary->SetValue("Length", PPDFObject(v));
            else
              s->Dictionary->AddValue(p->GetKey(), PPDFObject(v));
          }
      } catch (...) {
        ReleasePDFObject(s);
        throw;
      }
      break;
    }
    default: copy = new TPDFObject(); break;
  }
  // For a reference this repeats the number it was made with and adds the generation, which
  // CreateIndirect was not given.
  copy->ObjNum = obj->ObjNum;
  copy->GenNum = obj->GenNum;
  return copy;
}

}  // namespace

PPDFObject CreateDuplicatePDFObject(const TPDFObject* obj) {
  if (!obj) pdfbase::RaiseNamedError("Nil Object", "CreateDuplicatePDFObject");
  return PPDFObject(Duplicate(obj, 0));
}

// ---- object lists --------------------------------------------------------------------

// Numbers to objects: a table by number when the numbers are dense (object
// numbers are), else pairs sorted by number.
struct TPDFObjectList::TNumberIndex {
  // A marker address that is only compared and never followed. Null cannot serve here, because a
  // list may hold a key with a null object, and that has to be found as present.
  static TPDFObject* Absent() { return reinterpret_cast<TPDFObject*>(uintptr_t(1)); }
  std::vector<TPDFObject*> Dense;  // Absent() where no entry is
  std::vector<std::pair<int32_t, TPDFObject*>> Sparse;

  bool Find(int32_t number, TPDFObject*& obj) const {
    // A non-empty Dense settles the lookup by position. When both tables are empty the same branch
    // is taken and the size test answers false, so an index over an empty list needs no special
    // care.
    if (!Dense.empty() || Sparse.empty()) {
      if (number < 0 || size_t(number) >= Dense.size() || Dense[size_t(number)] == Absent()) return false;
      obj = Dense[size_t(number)];
      return true;
    }
    const auto it = std::lower_bound(Sparse.begin(), Sparse.end(), number,
                                     [](const auto& e, int32_t n) { return e.first < n; });
    if (it == Sparse.end() || it->first != number) return false;
    obj = it->second;
    return true;
  }
};

namespace {
// The number whose decimal text Key is exactly (what std::to_string gives).
bool CanonicalNumber(const std::string& key, int32_t& number) {
  const auto v = text::TryStrToInt(key);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) return false;
  number = int32_t(*v);
  // The round trip rejects other spellings of a number: "007" reads as 7, but 7 prints as "7".
  // Such keys can be found by text, not by number.
  return std::to_string(number) == key;
}
}  // namespace

// Builds the number index on the first question after a change and answers from it until Changed
// drops it. A true result with a null obj means that the key is there without an object.
bool TPDFObjectList::FindNumber(int32_t number, TPDFObject*& obj) const {
  if (!numbers_) {
    // Keys of digits match only themselves (case plays no part), so the
    // entry Find gives for a number's text is the first one under it.
    auto index = std::make_unique<TNumberIndex>();
    std::vector<std::pair<int32_t, TPDFObject*>> entries;
    list_.ForEach([&entries](const auto& e) {
      int32_t n;
      if (CanonicalNumber(e.Key, n)) entries.emplace_back(n, e.Object);
    });
    // The sort is stable so that entries with equal numbers keep their list order, and the unique
    // pass then retains the first of them, the same one a text lookup gives.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    entries.erase(std::unique(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                  entries.end());
    // Dense storage is chosen when the largest number is below twice the entries plus 1024. For
    // 100 entries the bound is 1224, so a largest number of 1223 gets a table and 1224 gets the
    // sorted pairs. This keeps one stray high number from causing a huge allocation.
    const bool dense = !entries.empty() && entries.front().first >= 0 &&
                       size_t(entries.back().first) < 2 * entries.size() + 1024;
    if (dense) {
      index->Dense.assign(size_t(entries.back().first) + 1, TNumberIndex::Absent());
      for (const auto& [n, o] : entries) index->Dense[size_t(n)] = o;
    } else {
      index->Sparse = std::move(entries);
    }
    numbers_ = std::move(index);
  }
  return numbers_->Find(number, obj);
}

TPDFObjectList::TPDFObjectList(bool sorted) : list_(sorted) {}

// Has to be called by whatever alters the list, since the number index stores object pointers and
// would go on returning deleted ones.
void TPDFObjectList::Changed() { numbers_.reset(); }

TPDFObjectList::~TPDFObjectList() {
  list_.ForEach([](const auto& e) { ReleasePDFObject(e.Object); });
}


// Passes a whole batch to the list at once. Ownership goes over as raw pointers, and the entries
// that the list hands back as refused are released here, so no object is lost.
void TPDFObjectList::AddMany(std::vector<std::pair<std::string, PPDFObject>> items) {
  Changed();
  std::vector<TFastStringList<TPDFObject>::Entry> entries;
  entries.reserve(items.size());
  for (auto& [key, obj] : items) entries.push_back({std::move(key), obj.Release()});
  for (auto& refused : list_.AddMany(std::move(entries))) ReleasePDFObject(refused.Object);
}

bool TPDFObjectList::Add(std::string key, PPDFObject obj) {
  Changed();
  // The owner gives up the object only after the list has accepted it. On a refusal the parameter
  // still owns it, so the caller must not go on using the object unless it has another hold.
  if (!list_.Append(std::move(key), obj.get())) return false;
  (void)obj.Release();
  return true;
}

void TPDFObjectList::AddOrReplace(std::string key, PPDFObject obj) {
  const int i = list_.IndexOf(key);
  // Storing the object that is already under the key would otherwise delete it first and then add
  // a dangling pointer.
  if (i >= 0 && list_.Object(i) == obj.get() && obj) {
    (void)obj.Release();  // already held there
    return;
  }
  Delete(key);
  Add(std::move(key), std::move(obj));
}

void TPDFObjectList::Delete(std::string_view key) {
  Changed();
  const int i = list_.IndexOf(key);
  if (i < 0) return;
  TPDFObject* obj = list_.Object(i);
  list_.Delete(i);
  ReleasePDFObject(obj);
}

TPDFObject* TPDFObjectList::Find(std::string_view key) const {
  const auto* e = list_.Lookup(key);
  return e ? e->Object : nullptr;
}

TPDFObject* TPDFObjectList::GetObject(int index) const {
  return index >= 0 && index < Count() ? list_.Object(index) : nullptr;
}

std::string TPDFObjectList::GetKey(int index) const {
  return index >= 0 && index < Count() ? list_.Key(index) : std::string();
}

// Anything that is no valid object number gives -1. A number without a mapping stays as it is, as
// does every valid number when there is no map; an entry that is not a number gives -1. With a map
// of 5 to 12, 5 gives 12, 6 gives 6 and 0 gives -1.
int32_t TPDFObjectList::MapObjNum(const TPDFObjectList* map, int32_t oldNum) {
  if (oldNum < 1) return -1;
  if (!map) return oldNum;
  try {
    TPDFObject* n = nullptr;
    if (!map->FindNumber(oldNum, n) || !n) return oldNum;
    if (!n->IsNumber()) return -1;
    return static_cast<const TPDFNumber*>(n)->IntValue;
  } catch (...) {
    return -1;
  }
}

int32_t TPDFObjectList::MapObjNumOf(const TPDFObjectList* map, const TPDFObject* obj) {
  return obj ? MapObjNum(map, obj->ObjNum) : -1;
}

// ---- document base ---------------------------------------------------------------

void TPDFDocument::SetStatus(std::string status) {
  Status = std::move(status);
  if (OnProgress) OnProgress(*this);
}

TPDFDictionary* TPDFDocument::GetPage(int) { return nullptr; }
std::string TPDFDocument::GetPageContent(int) { return {}; }
TPDFObject* TPDFDocument::GetObject(const TPDFObject*) { return nullptr; }

// Follows a chain of references until something else turns up. The step limit ends a chain that
// leads back to itself, such as 4 to 5 to 4, with null. A null from GetObject also ends the loop.
TPDFObject* TPDFDocument::ResolveObject(TPDFObject* obj, int) {
  for (int step = 0; obj && obj->IsReference(); ++step) {
    if (step >= kMaxReferenceChain) return nullptr;
    obj = GetObject(obj);
  }
  return obj;
}

int TPDFDocument::GetPageCount() { return 0; }
void TPDFDocument::GetMediaBox(int, TPDFRect&) {}
int TPDFDocument::GetPageRotation(int) { return 0; }

void TPDFDocument::GetPageBox(int index, TPDFRect& rect) {
  GetMediaBox(index, rect);
  // Swaps the axes once for each quarter turn. At 90 degrees a box of 0 0 600 800 becomes 0 0 800
  // 600, at 180 the second swap restores it, and at 270 it is swapped again.
  for (int r = NormalizeRotation(GetPageRotation(index)); r > 0; r -= 90) {
    TPDFRect swapped;
    SwapRectAxes(rect, swapped);
    rect = swapped;
  }
}

void TPDFDocument::GetCropBox(int, TPDFRect&) {}
TPDFDictionary* TPDFDocument::GetPageResources(int) { return nullptr; }

// The category may be a direct dictionary or a reference to one, and both work. Null covers a page
// without resources, an absent category and a value of another kind.
TPDFDictionary* TPDFDocument::GetPageResourceCategory(int index, std::string_view key) {
  TPDFDictionary* res = GetPageResources(index);
  if (!res) return nullptr;
  TPDFObject* v = ResolveObject(res->GetValue(key), 0);
  return v && v->IsDictionary() ? static_cast<TPDFDictionary*>(v) : nullptr;
}

TPDFDictionary* TPDFDocument::GetPageFonts(int i) { return GetPageResourceCategory(i, "Font"); }
TPDFDictionary* TPDFDocument::GetPageXObjects(int i) { return GetPageResourceCategory(i, "XObject"); }
TPDFDictionary* TPDFDocument::GetPageExtGStates(int i) { return GetPageResourceCategory(i, "ExtGState"); }
TPDFDictionary* TPDFDocument::GetPageShadings(int i) { return GetPageResourceCategory(i, "Shading"); }
TPDFDictionary* TPDFDocument::GetPageColorSpaces(int i) { return GetPageResourceCategory(i, "ColorSpace"); }
TPDFDictionary* TPDFDocument::GetPagePatterns(int i) { return GetPageResourceCategory(i, "Pattern"); }

TPDFObject* TPDFDocument::GetPageProcSets(int index) {
  TPDFDictionary* res = GetPageResources(index);
  return res ? ResolveObject(res->GetValue("ProcSet"), 0) : nullptr;
}

// Returned as it stands in the page, unlike the resource getters above, so the caller may receive
// a reference and has to resolve it.
TPDFObject* TPDFDocument::GetPageAnnots(int index) {
  TPDFDictionary* page = GetPage(index);
  return page ? page->GetValue("Annots") : nullptr;
}

namespace {
// Atomic because it is a process-wide setting that may be changed on one thread while another
// reads it.
std::atomic<int64_t> g_documentBudget{kDefaultDocumentDecodedBudget};
}  // namespace

int64_t DocumentDecodedBudget() { return g_documentBudget.load(); }
void SetDocumentDecodedBudget(int64_t bytes) { g_documentBudget.store(std::max<int64_t>(bytes, 0)); }

bool TPDFDocument::ChargeDecoded(int64_t bytes) {
  // fetch_add returns the total before this charge, so of several threads charging at once just
  // the one whose charge crosses the limit sees before within it, and the message is logged once.
  // With a budget of 100 and charges of 60, 60 and 10, the second logs and the third only returns
  // false. The bytes stay counted after a refusal.
  const int64_t before = DecodedBytes.fetch_add(bytes);
  if (before + bytes <= DecodedBudget) return true;
  if (before <= DecodedBudget)
    platform::log::Line("The decoded data of " + (FileName.empty() ? std::string("the document") : FileName) +
                        " exceeds the budget of " + std::to_string(DecodedBudget) + " bytes.");
  return false;
}

void TPDFDocument::CheckDecodedBudget() const {
  if (BudgetExceeded())
    pdfbase::RaiseNamedError("The decoded stream data exceeds the budget of " +
                                 std::to_string(DecodedBudget) + " bytes for one document.",
                             "DecodeStreams", TPDFErrorKind::ResourceMissing);
}

void TPDFDocument::CollectObjects(TPDFObject* obj, TPDFOwned<TPDFDictionary>& dict) {
  CollectReferencedObjects(this, obj, dict, 28);
}

int TPDFDocument::NormalizeRotation(int rotate) {
  // The remainder keeps the sign of its operand, so -90 gives -90 and needs 360 added to become
  // 270; 450 gives 90.
  int r = rotate % 360;
  if (r < 0) r += 360;
  return r;
}

// ---- walks ---------------------------------------------------------------------------

std::string GetTypeName(const TPDFObject* dict) {
  if (!dict || !dict->IsDictionary()) return {};
  const TPDFName* n = static_cast<const TPDFDictionary*>(dict)->GetName("Type");
  return n ? n->Value : std::string();
}

std::string GetSubtypeName(const TPDFObject* dict) {
  if (!dict || !dict->IsDictionary()) return {};
  const TPDFName* n = static_cast<const TPDFDictionary*>(dict)->GetName("Subtype");
  return n ? n->Value : std::string();
}

// Decides which entries a walk leaves alone. Parent is skipped whatever the flags say, since
// following it from one page would climb to the page tree and pull in the other pages. The Prev, P
// and Dest rules do not apply to pages, so such keys in a page dictionary are still followed.
bool EnumSkipsKey(std::string_view key, std::string_view typeName, uint16_t flags) {
  if (key == "Parent") return true;
  const bool page = typeName == "Page";
  if ((flags & efSkipPages) && page) return true;
  if ((flags & efSkipAnnots) && (key == "Annots" || typeName == "Annot")) return true;
  if ((flags & efSkipPageB) && page && key == "B") return true;
  if (!page) {
    if ((flags & efSkipPrevPDest) && (key == "Prev" || key == "P" || key == "Dest")) return true;
    if ((flags & efSkipOutlineLinks) &&
        (key == "Prev" || key == "D" || key == "Dest" || key == "Title"))
      return true;
    if ((flags & efSkipParentPrevP) && (key == "Prev" || key == "P")) return true;
  }
  return false;
}

namespace {

// One walk for both stores. The walk keeps its own stack, so a long chain of
// references (an outline's /Next links) costs heap, not call depth; direct
// nesting deeper than kMaxObjectNesting (possible only in a graph built in
// memory) is not entered.
class GraphWalk {
public:
  GraphWalk(TPDFDocument* document, uint16_t flags) : document_(document), flags_(flags) {}
  virtual ~GraphWalk() = default;

  void Run(TPDFObject* root) {
    if (!root || Aborted()) return;
    // The root is stored only into an empty store, so that later walks into the same store do not
    // add their roots. A reference as root needs no such step, since visiting it stores its
    // target.
    if ((flags_ & (efIncludeRoot | efIncludeRoot2)) && !root->IsReference() && StoreEmpty()) {
      if (Store(root)) {
        if (root->ObjNum > 0) visited_.insert(root->ObjNum);
      }
    }
    stack_.push_back({root, 0});
    while (!stack_.empty()) {
      // Checked before each item so that a long walk ends soon after an abort; what was stored up
      // to then remains in the store.
      if (Aborted()) return;
      const Item item = stack_.back();
      stack_.pop_back();
      pdfbase::ProcessMessages();
      Visit(item);
    }
  }

  std::set<int32_t> visited_;

protected:
  virtual bool StoreEmpty() const = 0;
  // Stores Obj under its number with its share count raised; false when the
  // store already holds that number (nothing changes then).
  virtual bool Store(TPDFObject* obj) = 0;
  virtual void RecordVisited(int32_t refNum) { (void)refNum; }

private:
  struct Item {
    TPDFObject* obj;
    int depth;
  };

  bool Aborted() const { return document_ && document_->Aborted; }

  void Visit(const Item& item) {
    TPDFObject* obj = item.obj;
    if (item.depth > kMaxObjectNesting) return;
    std::vector<TPDFObject*> children;
    switch (obj->Kind) {
      case pkArray:
        for (TPDFObject* e : static_cast<TPDFArray*>(obj)->Items)
          if (e) children.push_back(e);
        break;
      case pkStream:
        // Only the dictionary of a stream can contain references, so the data is not touched and a
        // deferred stream stays unread. The type and the key rules are then applied when that
        // dictionary is visited itself.
        if (auto* d = static_cast<TPDFStream*>(obj)->Dictionary) children.push_back(d);
        break;
      case pkDictionary: {
        auto* d = static_cast<TPDFDictionary*>(obj);
        const std::string type = GetTypeName(d);
        for (TPDFDictionaryElement* p : d->Pairs)
          if (p->Value && !EnumSkipsKey(p->GetKey(), type, flags_)) children.push_back(p->Value);
        break;
      }
      case pkReference:
        VisitReference(obj);
        return;
      default:
        return;
    }
    // Pushed in reverse so that they are taken in their order.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack_.push_back({*it, item.depth + 1});
  }

  void VisitReference(TPDFObject* ref) {
    const int32_t num = ref->ObjNum;
    if (visited_.count(num)) return;
    TPDFObject* target = document_ ? document_->ResolveObject(ref, 0) : nullptr;
    // The number is not marked as visited here, so with efRaiseOnNil unset each further reference
    // to it is resolved and passed over again.
    if (!target) {
      if (flags_ & efRaiseOnNil)
        pdfbase::RaiseNamedError("Nil object reference for object " + std::to_string(num),
                                 "EnumObjects");
      return;
    }
    // Tested before the number is marked, so a page that is kept out leaves no trace in the
    // visited set.
    if ((flags_ & (efSkipPages | efNoPageRefs)) && GetTypeName(target) == "Page") return;
    visited_.insert(num);
    RecordVisited(num);
    // The target's number can differ from the reference's when one reference leads to another: 5
    // may resolve to object 7. If 7 was already reached directly it must not be stored again.
    // Equal numbers are exempt because num was inserted just above.
    if (visited_.count(target->ObjNum) && target->ObjNum != num) return;
    visited_.insert(target->ObjNum);
    if (!Store(target)) return;
    // Depth starts again at 0 behind a reference, so the nesting limit applies within one object
    // and not to the path through the graph.
    stack_.push_back({target, 0});
  }

  TPDFDocument* document_;
  uint16_t flags_;
  std::vector<Item> stack_;
};

class ListWalk final : public GraphWalk {
public:
  // Objects already in the list count as visited, so several walks can fill one list in turn and
  // none of them enters again what an earlier one has stored.
  ListWalk(TPDFDocument* d, uint16_t f, TPDFObjectList& list) : GraphWalk(d, f), list_(list) {
    for (int i = 0; i < list.Count(); ++i)
      if (auto n = text::TryStrToInt(list.GetKey(i))) visited_.insert(int32_t(*n));
  }

private:
  bool StoreEmpty() const override { return list_.Count() == 0; }
  bool Store(TPDFObject* obj) override {
    ++obj->ShareCount;
    if (list_.Add(std::to_string(obj->ObjNum), PPDFObject(obj))) return true;
    --obj->ShareCount;
    return false;
  }
  TPDFObjectList& list_;
};

class DictionaryWalk final : public GraphWalk {
public:
  // The numbers to be skipped come from a separate list, so a caller can exclude objects that the
  // dictionary does not hold.
  DictionaryWalk(TPDFDocument* d, uint16_t f, TPDFDictionary& dict, TPDFObjectList& visited)
      : GraphWalk(d, f), dict_(dict), visitedList_(visited) {
    for (int i = 0; i < visited.Count(); ++i)
      if (auto n = text::TryStrToInt(visited.GetKey(i))) visited_.insert(int32_t(*n));
  }

private:
  bool StoreEmpty() const override { return dict_.Count() == 0; }
  bool Store(TPDFObject* obj) override {
    // The store holds the object in addition to its present owner, so the count goes up before the
    // owning pointer is made.
    ++obj->ShareCount;
    dict_.AddValue(std::to_string(obj->ObjNum), PPDFObject(obj));
    return true;
  }
  // Entered with a null object: the list serves as a set of numbers here and owns nothing. It
  // outlives the walk, so the next walk given the same list goes on from it.
  void RecordVisited(int32_t refNum) override { visitedList_.Add(std::to_string(refNum), PPDFObject()); }
  TPDFDictionary& dict_;
  TPDFObjectList& visitedList_;
};

}  // namespace

void EnumObjects(TPDFDocument* document, TPDFObject* obj, PPDFObjectList& list, uint16_t flags) {
  if (!list) list = std::make_unique<TPDFObjectList>(true);
  ListWalk(document, flags, *list).Run(obj);
}

void EnumObjectsToDictionary(TPDFDocument* document, TPDFObject* obj, TPDFOwned<TPDFDictionary>& dict,
                             TPDFObjectList& visited, uint16_t flags) {
  if (!dict) dict = MakePDFObject<TPDFDictionary>(false);
  DictionaryWalk(document, flags, *dict, visited).Run(obj);
}

void CollectReferencedObjects(TPDFDocument* document, TPDFObject* obj, TPDFOwned<TPDFDictionary>& dict,
                              uint16_t flags) {
  TPDFObjectList visited(true);
  // The keys already present are taken as visited numbers, which lets repeated calls extend one
  // dictionary without storing an object twice.
  if (dict)
    for (const TPDFDictionaryElement* p : dict->Pairs) visited.Add(p->GetKey(), PPDFObject());
  EnumObjectsToDictionary(document, obj, dict, visited, flags);
}

namespace {

// Brings the contents of source into dest without moving anything out of source: what dest lacks
// is added as a duplicate, so the two trees stay independent. Values of different kinds are not
// merged, and dest keeps its own.
void Merge(TPDFObject* source, TPDFObject* dest, int depth) {
  if (!source || !dest || source->Kind != dest->Kind || source->ObjNum == dest->ObjNum) return;
  if (depth > kMaxObjectNesting) return;
  switch (dest->Kind) {
    case pkArray:
      for (TPDFObject* e : static_cast<TPDFArray*>(source)->Items)
        if (e) static_cast<TPDFArray*>(dest)->Add(CreateDuplicatePDFObject(e));
      break;
    case pkStream:
      Merge(static_cast<TPDFStream*>(source)->Dictionary, static_cast<TPDFStream*>(dest)->Dictionary,
            depth + 1);
      break;
    case pkDictionary: {
      auto* d = static_cast<TPDFDictionary*>(dest);
      for (TPDFDictionaryElement* p : static_cast<TPDFDictionary*>(source)->Pairs) {
        if (!p->Value) continue;
        if (TPDFObject* mine = d->GetValue(p->GetKey()))
          Merge(p->Value, mine, depth + 1);
        else
          d->SetValue(p->GetKey(), CreateDuplicatePDFObject(p->Value));
      }
      break;
    }
    // Scalars: Dest stays the object its container holds and takes Source's value.
    case pkBoolean:
      static_cast<TPDFBoolean*>(dest)->Value = static_cast<TPDFBoolean*>(source)->Value;
      break;
    case pkNumber: {
      auto* d = static_cast<TPDFNumber*>(dest);
      auto* s = static_cast<TPDFNumber*>(source);
      d->IntValue = s->IntValue;
      d->IsRealValue = s->IsRealValue;
      d->RealValue = s->RealValue;
      break;
    }
    case pkString: {
      auto* d = static_cast<TPDFString*>(dest);
      auto* s = static_cast<TPDFString*>(source);
      d->Value = s->Value;
      d->IsHex = s->IsHex;
      break;
    }
    case pkName: static_cast<TPDFName*>(dest)->Value = static_cast<TPDFName*>(source)->Value; break;
    case pkLiteral:
      static_cast<TPDFLiteral*>(dest)->Value = static_cast<TPDFLiteral*>(source)->Value;
      break;
    case pkReference:
      dest->ObjNum = source->ObjNum;
      dest->GenNum = source->GenNum;
      break;
    default: break;
  }
}

}  // namespace

void MergeObjects(TPDFObject* source, TPDFObject* dest) { Merge(source, dest, 0); }

namespace {
bool IsDroppedReference(const TPDFObject* o, const std::unordered_set<int32_t>& dropped) {
  return o && o->IsReference() && dropped.count(o->ObjNum) > 0;
}
// Looks through direct containers only and does not follow references, so each object of a
// document has to be passed in separately to be cleared.
void DropReferences(TPDFObject* obj, const std::unordered_set<int32_t>& dropped, int depth) {
  if (!obj || depth > kMaxObjectNesting) return;
  if (obj->IsArray()) {
    auto* a = static_cast<TPDFArray*>(obj);
    // Runs from the end because Delete shifts the later elements down; going forward would skip
    // the element that moves into the freed place.
    for (int i = a->Count() - 1; i >= 0; --i) {
      TPDFObject* e = a->Items[size_t(i)];
      if (IsDroppedReference(e, dropped))
        a->Delete(i);
      else
        DropReferences(e, dropped, depth + 1);
    }
  } else if (obj->IsDictionary() || obj->IsStream()) {
    auto* d = obj->IsStream() ? static_cast<TPDFStream*>(obj)->Dictionary : static_cast<TPDFDictionary*>(obj);
    // The keys are collected first and copied, since Remove changes Pairs, over which the loop
    // runs, and destroys the key text along with its pair.
    std::vector<std::string> gone;
    for (TPDFDictionaryElement* p : d->Pairs) {
      if (IsDroppedReference(p->Value, dropped))
        gone.push_back(p->GetKey());
      else
        DropReferences(p->Value, dropped, depth + 1);
    }
    for (const std::string& key : gone) d->Remove(key);
  }
}
}  // namespace

void DropReferencesTo(TPDFObject* obj, const std::unordered_set<int32_t>& dropped) {
  if (!dropped.empty()) DropReferences(obj, dropped, 0);
}

// ---- renumbering ------------------------------------------------------------------

void AssignNewNumber(PPDFObjectList& map, const TPDFObject* obj, int32_t& next) {
  if (!obj) return;
  if (!map) map = std::make_unique<TPDFObjectList>(true);
  const std::string key = std::to_string(obj->ObjNum);
  if (map->IndexOf(key) >= 0) return;
  map->Add(key, MakePDFObject<TPDFNumber>(next));
  ++next;
}

namespace {
// Rewrites references within one object according to the map and does not follow them. An object
// must pass through here once per map: with 1 to 2 and 2 to 3 in the map, a second pass would turn
// a former 1 into 3.
void Renumber(TPDFObject* obj, const TPDFObjectList* map, TUnmappedReference unmapped, int depth) {
  if (!obj) return;
  if (depth > kMaxObjectNesting) pdfbase::RaiseNamedError("Nesting too deep", "RenumberReferences");
  // A member that refers to a number the map does not hold, where such a
  // reference is to become null.
  auto gone = [map, unmapped](const TPDFObject* v) {
    TPDFObject* mapped = nullptr;
    return unmapped == TUnmappedReference::Null && v && v->IsReference() && !(map && map->FindNumber(v->ObjNum, mapped));
  };
  switch (obj->Kind) {
    case pkArray: {
      auto* a = static_cast<TPDFArray*>(obj);
      for (int i = 0; i < a->Count(); ++i) {
        if (gone(a->Items[size_t(i)]))
          a->SetItem(i, MakePDFObject<TPDFNull>());
        else
          Renumber(a->Items[size_t(i)], map, unmapped, depth + 1);
      }
      break;
    }
    case pkDictionary: {
      auto* d = static_cast<TPDFDictionary*>(obj);
      if (d->Indexed) d->ClearIndex();
      for (int i = 0; i < d->Count(); ++i) {
        TPDFDictionaryElement* p = d->Pairs[size_t(i)];
        if (gone(p->Value))
          d->SetElement(i, std::string(p->GetKey()), MakePDFObject<TPDFNull>());
        else
          Renumber(p->Value, map, unmapped, depth + 1);
      }
      break;
    }
    case pkStream: Renumber(static_cast<TPDFStream*>(obj)->Dictionary, map, unmapped, depth + 1); break;
    case pkReference: {
      TPDFObject* mapped = nullptr;
      if (map && map->FindNumber(obj->ObjNum, mapped)) obj->ObjNum = TPDFObjectList::MapObjNumOf(map, obj);
      break;
    }
    default: break;
  }
}
}  // namespace

void RenumberReferences(TPDFObject* obj, const TPDFObjectList* map, TUnmappedReference unmapped) {
  Renumber(obj, map, unmapped, 0);
}

// Renumbers a table whose keys are object numbers: each object, the references inside it and its
// key change together. Entries without a valid new number are left entirely alone. Returns the
// position of the last of those, and 0 when there were none. The table stays without its index
// afterwards.
int RenumberObjectTable(TPDFDictionary* table, const TPDFObjectList* map, TUnmappedReference unmapped) {
  if (!table) return 0;
  if (table->Indexed) table->ClearIndex();
  if (!map) return 0;
  int lastUnmapped = 0;
  for (int i = 0; i < table->Count(); ++i) {
    TPDFDictionaryElement* pair = table->Pairs[size_t(i)];
    // Read before the object's number is changed, as the mapping goes by the old one.
    const int32_t fresh = TPDFObjectList::MapObjNumOf(map, pair->Value);
    pdfbase::ProcessMessages();
    if (fresh <= 0) {
      lastUnmapped = i;
      continue;
    }
    pair->Value->ObjNum = fresh;
    RenumberReferences(pair->Value, map, unmapped);
    // Renaming keeps the pair at its position, so the loop can run on. Since the index was cleared
    // above, a new key that equals the old key of a later pair causes no mix-up in it.
    table->RenameElement(i, std::to_string(fresh));
  }
  return lastUnmapped;
}

// ---- geometry and bits -------------------------------------------------------------

void ArrayToRect(const TPDFObject* array, TPDFRect& rect) {
  rect = TPDFRect{};
  if (!array || !array->IsArray()) return;
  const auto* a = static_cast<const TPDFArray*>(array);
  if (a->Count() != 4) return;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    const TPDFObject* e = a->Items[size_t(i)];
    if (!e || !e->IsNumber()) return;
    v[i] = static_cast<const TPDFNumber*>(e)->RealValue;
  }
  rect.Left = float(std::min(v[0], v[2]));
  rect.Bottom = float(std::min(v[1], v[3]));
  rect.Right = float(std::max(v[0], v[2]));
  rect.Top = float(std::max(v[1], v[3]));
}

void SwapRectAxes(const TPDFRect& src, TPDFRect& dst) {
  dst = TPDFRect{src.Bottom, src.Left, src.Top, src.Right};
}

// Bits count from 0, and the mask keeps the shift below 32, so bit 32 acts on bit 0. The work is
// done unsigned because shifting into the sign bit of a signed value is troublesome.
void ClearBit(int32_t& value, int bit) { value = int32_t(uint32_t(value) & ~(1u << (unsigned(bit) & 31u))); }
void SetBit(int32_t& value, int bit) { value = int32_t(uint32_t(value) | (1u << (unsigned(bit) & 31u))); }

// ---- dates ----------------------------------------------------------------------------

namespace {

constexpr int64_t kMsPerDay = 86400000;

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day falls at the end of its year and the month
  // lengths follow one formula. January and February belong to the year before. For 1970-01-01
  // this gives year 1969, era 4, year 369 of the era and day 306, and the sum 584388 + 135080 -
  // 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// The reverse of DaysFromCivil, by the same March-based year. Day 0 becomes 719468, which is era 4
// and day 135080 of it; that gives year 369 and day 306, month index 10, and so January 1. The
// last line adds the year back for January and February.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(int64_t(yoe) + era * 400 + (m <= 2));
}

// 1899-12-30, day 0 of the date-time value, counted from 1970-01-01.
constexpr int64_t kEpochShift = -25569;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}
bool ValidDate(int y, int m, int d) {
  // The order of the tests matters: DaysInMonth indexes its table with the month, so the month has
  // to be known to lie in 1 to 12 first.
  return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}
bool ValidTime(int h, int n, int s) { return h >= 0 && h < 24 && n >= 0 && n < 60 && s >= 0 && s < 60; }

// Offset from UTC in minutes (east positive) in force at the local wall time.
int LocalOffsetMinutes(TDateTime time) {
  // A time that cannot be decoded has no wall time to look up, so the offset in force now is used.
  // Otherwise the offset belongs to the date itself, which matters where summer and winter time
  // differ.
  int y, mo, d, h, mi, s, ms;
  if (DecodeDateTime(time, y, mo, d, h, mi, s, ms))
    return platform::clock::UtcOffsetMinutesAtLocal(y, mo, d, h, mi, s);
  return platform::clock::UtcOffsetMinutesAt(std::time(nullptr));
}

}  // namespace

// Whole days go before the point and the time of day after it: 1970-01-01 12:00 is 25569.5. The
// arguments are not checked here, so callers validate the date and time first.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  const int64_t days = DaysFromCivil(year, unsigned(month), unsigned(day)) - kEpochShift;
  const double frac = (double(hour) * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) /
                      double(kMsPerDay);
  // Before day 0 the time counts forward from its (negative) day.
  return days < 0 ? double(days) - frac : double(days) + frac;
}

bool DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& millisecond) {
  // Tested before the multiplication, because rounding a huge or infinite value to an integer has
  // no defined result. The exact limit of the years is checked again at the end.
  if (!std::isfinite(value) || value < -693593.0 || value > 2958466.0) return false;
  // Whole milliseconds, rounded; times before day 0 count back from their day.
  const int64_t ms = int64_t(std::llround(value * double(kMsPerDay)));
  int64_t days = ms / kMsPerDay;
  int64_t rest = ms % kMsPerDay;
  // Division truncates toward zero, so -1.25 gives day -1 and a rest of minus six hours; with the
  // sign removed that is 06:00 on 1899-12-29.
  if (rest < 0) {
    rest = -rest;  // the fraction of a negative value runs forward from its day
  }
  CivilFromDays(days + kEpochShift, year, month, day);
  hour = int(rest / 3600000);
  minute = int(rest / 60000 % 60);
  second = int(rest / 1000 % 60);
  millisecond = int(rest % 1000);
  return year >= 1 && year <= 9999;
}

TDateTime NowDateTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        std::min(tm.tm_sec, 59), int(ts.tv_nsec / 1000000));
}

// The bias counts minutes west of UTC, the opposite of the offset in TPDFDate, hence the sign
// change. A zone two hours east is passed as -120 and written as +2 hours.
std::string PDFOffsetText(int biasMinutes) { return platform::clock::OffsetText(-biasMinutes, '\'', true); }
std::string XMPOffsetText(int biasMinutes) { return platform::clock::OffsetText(-biasMinutes, ':', false); }

namespace {

constexpr const char* kPDFDateDigits = "D:%04d%02d%02d%02d%02d%02d";
constexpr const char* kXMPDateDigits = "%04d-%02d-%02dT%02d:%02d:%02d";

// The date and time of a value (the current ones for a value outside the
// calendar) by a pattern of six numbers.
std::string DateDigits(TDateTime time, const char* pattern) {
  int y, mo, d, h, mi, s, ms;
  if (!DecodeDateTime(time, y, mo, d, h, mi, s, ms)) DecodeDateTime(NowDateTime(), y, mo, d, h, mi, s, ms);
  // The year is at most 9999 after a successful decode, so the PDF pattern needs 16 characters and
  // the XMP one 19, both well within the buffer.
  char buf[32];
  std::snprintf(buf, sizeof buf, pattern, y, mo, d, h, mi, s);
  return buf;
}

}  // namespace

std::string DateTimeToPDFDate(TDateTime time) { return DateToPDFDate(TPDFDate(time)); }

namespace {

// Reads "d/m/y [h:n[:s[.z]] [AM|PM]]" in the given field order (dayFirst:
// day, month, year; else month, day, year). Two numbers leave the current
// year; two-digit years fall within 50 years of now.
bool ScanDateTime(std::string_view s, bool dayFirst, TDateTime& result) {
  size_t i = 0;
  auto blanks = [&] {
    while (i < s.size() && s[i] == ' ') ++i;
  };
  // Skips blanks, then reads at most nine digits, which keeps the value within an int. A tenth
  // digit is left in the text, where the following syntax test rejects it. The length is returned
  // as well, since it tells a year written 0099 from one written 99.
  auto number = [&](int& v, int& len) {
    blanks();
    size_t start = i;
    int64_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 9) n = n * 10 + (s[i++] - '0');
    len = int(i - start);
    v = int(n);
    return len > 0;
  };
  int n[3], len[3], count = 0;
  for (; count < 3; ++count) {
    if (!number(n[count], len[count])) return false;
    blanks();
    if (count < 2 && i < s.size() && s[i] == '/') {
      ++i;
      continue;
    }
    // Counts the number just read, as the break bypasses the loop's own increment. The third
    // number also ends here, since a slash after it is not accepted.
    ++count;
    break;
  }
  if (count < 2) return false;
  int y, m, d;
  int yearLen = 4;
  std::tm now{};
  const std::time_t t = std::time(nullptr);
  localtime_r(&t, &now);
  const int currentYear = now.tm_year + 1900;
  if (dayFirst) {
    d = n[0];
    m = n[1];
  } else {
    m = n[0];
    d = n[1];
  }
  if (count == 3) {
    y = n[2];
    yearLen = len[2];
  } else {
    y = currentYear;
  }
  if (y <= 99 && yearLen <= 2) {
    y += currentYear / 100 * 100;
    if (y < currentYear - 50) y += 100;
  }
  if (!ValidDate(y, m, d)) return false;
  int h = 0, mi = 0, sec = 0, ms = 0;
  blanks();
  if (i < s.size()) {
    int l;
    if (!number(h, l)) return false;
    if (i < s.size() && s[i] == ':') {
      ++i;
      if (!number(mi, l)) return false;
      if (i < s.size() && s[i] == ':') {
        ++i;
        if (!number(sec, l)) return false;
        if (i < s.size() && s[i] == '.') {
          ++i;
          if (!number(ms, l)) return false;
          if (ms > 999) return false;
        }
      }
    }
    blanks();
    if (i < s.size()) {
      const std::string rest = text::UpperCase(s.substr(i));
      const std::string trimmed = text::Trim(rest);
      if (trimmed == "AM" || trimmed == "PM") {
        // With AM or PM the hour has to be on the 12-hour clock. 12 AM becomes 0, 12 PM stays 12
        // and 1 PM becomes 13.
        if (h < 1 || h > 12) return false;
        if (trimmed == "AM" && h == 12) h = 0;
        if (trimmed == "PM" && h != 12) h += 12;
        i = s.size();
      } else {
        return false;
      }
    }
    if (!ValidTime(h, mi, sec)) return false;
  }
  result = EncodeDateTime(y, m, d, h, mi, sec, ms);
  return true;
}

// For dates written by other programs in their own way. Month abbreviations become numbers and the
// usual separators become slashes, so "3-Mar-2021" is read as 3/3/2021.
bool FallbackDate(std::string_view textIn, TDateTime& result) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string s(textIn);
  for (int m = 0; m < 12; ++m) {
    const std::string num = std::to_string(m + 1);
    for (size_t p = s.find(kMonths[m]); p != std::string::npos; p = s.find(kMonths[m], p + num.size()))
      s.replace(p, 3, num);
  }
  for (char& c : s)
    if (c == '-' || c == '.' || c == ',') c = '/';
  // Day first wins when both orders are possible: 04.05.2021 is the 4th of May. 03-25-2021 fails
  // that way because there is no month 25, and is then read as the 25th of March.
  return ScanDateTime(s, true, result) || ScanDateTime(s, false, result);
}

}  // namespace

namespace {

// The fixed fields of a PDF date, positions 3 to 16 (1-based).
bool FixedDateFields(std::string_view textIn, TDateTime& result) {
  if (textIn.size() < 16) return false;
  auto field = [&](size_t pos, size_t len, int& v) {
    auto n = text::TryStrToInt(textIn.substr(pos - 1, len));
    if (!n || *n < 0 || *n > 9999) return false;
    v = int(*n);
    return true;
  };
  int y, m, d, h, mi, s;
  if (!(field(3, 4, y) && field(7, 2, m) && field(9, 2, d) && field(11, 2, h) && field(13, 2, mi) &&
        field(15, 2, s) && ValidDate(y, m, d) && ValidTime(h, mi, s)))
    return false;
  result = EncodeDateTime(y, m, d, h, mi, s);
  return true;
}

// Digits are tested by hand because a number parser might also take a sign or a blank, as in "+5".
bool TwoDigits(std::string_view t, size_t at, int& value) {
  if (at + 2 > t.size() || t[at] < '0' || t[at] > '9' || t[at + 1] < '0' || t[at + 1] > '9') return false;
  value = (t[at] - '0') * 10 + (t[at + 1] - '0');
  return true;
}

// What follows the seconds: "Z", or "+" / "-" with hours and optionally
// "'" and minutes ("+02'00'", "+02'00", "+0200", "+02"). False for
// nothing, or for anything else, which says no moment.
bool OffsetOfDate(std::string_view tail, int32_t& minutesEast) {
  if (tail.empty()) return false;
  if (tail[0] == 'Z' || tail[0] == 'z') {
    minutesEast = 0;
    return true;
  }
  if (tail[0] != '+' && tail[0] != '-') return false;
  int hours = 0, minutes = 0;
  if (!TwoDigits(tail, 1, hours) || hours > 23) return false;
  // The minutes start after the sign and two hour digits, one further on when an apostrophe stands
  // there. "+05'30'" gives 330 and "-0800" gives -480; "+02'" ends right after the apostrophe and
  // counts as 120.
  size_t at = 3;
  if (at < tail.size() && tail[at] == '\'') ++at;
  if (at < tail.size() && !TwoDigits(tail, at, minutes)) return false;
  if (minutes > 59) return false;
  minutesEast = (hours * 60 + minutes) * (tail[0] == '-' ? -1 : 1);
  return true;
}

}  // namespace

TDateTime PDFDateToDateTime(std::string_view textIn) { return PDFDateToDate(textIn).Time; }

// The result always carries a time: the fixed form first, then the loose forms, and the present
// moment when neither can be read. A caller cannot see from the result that the text was
// unreadable.
TPDFDate PDFDateToDate(std::string_view textIn) {
  TPDFDate date;
  if (FixedDateFields(textIn, date.Time)) {
    // A date without an offset is marked as such, so that writing it again does not invent one.
    // The substring is valid because the fixed form has at least 16 characters.
    date.Zone = TPDFDate::TZone::None;
    if (OffsetOfDate(textIn.substr(16), date.OffsetMinutes)) date.Zone = TPDFDate::TZone::Given;
    return date;
  }
  if (!FallbackDate(textIn, date.Time)) date.Time = NowDateTime();
  return date;
}

namespace {

// The date by Digits and, unless it has none, its offset by OffsetText.
std::string DateText(const TPDFDate& date, const char* digits, std::string (*offsetText)(int)) {
  const std::string text = DateDigits(date.Time, digits);
  switch (date.Zone) {
    case TPDFDate::TZone::None: return text;
    // The offset functions take minutes west and the date holds minutes east, so the sign is
    // turned here and again inside them.
    case TPDFDate::TZone::Given: return text + offsetText(-date.OffsetMinutes);
    case TPDFDate::TZone::Local: break;
  }
  // The offset is worked out when the text is made, for the date's own wall time, and not for the
  // moment of writing.
  return text + offsetText(-LocalOffsetMinutes(date.Time));
}

}  // namespace

std::string DateToPDFDate(const TPDFDate& date) { return DateText(date, kPDFDateDigits, PDFOffsetText); }

std::string DateToXMPDate(const TPDFDate& date) { return DateText(date, kXMPDateDigits, XMPOffsetText); }

// ---- text strings ----------------------------------------------------------------------

std::string DecodePDFTextString(std::string_view bytes) {
  if (bytes.size() >= 2 && ((uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) ||
                            (uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE))) {
    const bool bigEndian = uint8_t(bytes[0]) == 0xFE;
    std::u16string units;
    // Starts behind the mark and takes whole pairs only, so an odd last byte is dropped and not
    // read past the end.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
      units.push_back(char16_t(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    return text::Utf16ToUtf8(units);
  }
  if (text::IsValidUtf8(bytes)) return std::string(bytes);
  return text::Cp1252ToUtf8(bytes);
}

std::string PDFTextToWide(std::string_view bytes) { return DecodePDFTextString(bytes); }

// Uses one byte per character where code page 1252 is enough and otherwise big-endian UTF-16 with
// its mark, which DecodePDFTextString recognises. Characters beyond the basic plane come out as
// two units, since the conversion to UTF-16 has already split them.
std::string EncodePDFTextString(std::string_view textIn) {
  if (!pdfbase::ContainsWideChars(textIn)) return text::Utf8ToCp1252(textIn);
  std::string out("\xFE\xFF");
  for (char16_t u : text::Utf8ToUtf16(textIn)) {
    out.push_back(char(u >> 8));
    out.push_back(char(u & 0xFF));
  }
  return out;
}

std::string WideToCodePage(std::string_view textIn, int codePage) {
  if (textIn.empty()) return {};
  switch (codePage) {
    case 65001: return std::string(textIn);
    case 1200: return text::Utf8ToUtf16LeBytes(textIn);
    case 28591:
    case 20127: {
      // Both pages equal the first Unicode code points, so a character up to the limit is stored
      // as its own number. U+00E9 becomes the byte E9 for 28591 and a question mark for 20127.
      const char32_t top = codePage == 20127 ? 0x7F : 0xFF;
      std::string out;
      for (size_t i = 0; i < textIn.size();) {
        const char32_t cp = text::NextCodePoint(textIn, i);
        out.push_back(cp <= top ? char(cp) : '?');
      }
      return out;
    }
    default: return text::Utf8ToCp1252(textIn);
  }
}

namespace {
const char kHexDigits[] = "0123456789ABCDEF";
}

// Writes a byte as # and two hex digits when it is a delimiter, # itself, or outside the range
// 0x21 to 0x7E; "A B" becomes "A#20B". Escaping # is what keeps the result reversible, and also
// means that a name must not be escaped twice.
std::string EscapePDFName(std::string_view bytes) {
  auto escaped = [](uint8_t c) {
    switch (c) {
      case '#': case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
        return true;
      default: return c < 0x21 || c > 0x7E;
    }
  };
  // Most names need nothing escaped.
  size_t plain = 0;
  while (plain < bytes.size() && !escaped(uint8_t(bytes[plain]))) ++plain;
  std::string out(bytes.substr(0, plain));
  if (plain == bytes.size()) return out;
  for (char ch : bytes.substr(plain)) {
    const uint8_t c = uint8_t(ch);
    if (escaped(c)) {
      out += '#';
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

// Gives two uppercase digits per byte. A positive breakAfter is the index of the last byte in a
// row, so 31 puts a line break after every 32 bytes, including one at the very end when the length
// is a multiple of 32. Zero or less gives a single line.
std::string BytesToHex(std::string_view bytes, int breakAfter) {
  std::string out;
  out.reserve(bytes.size() * 2 + 8);
  const size_t group = breakAfter > 0 ? size_t(breakAfter) + 1 : 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t c = uint8_t(bytes[i]);
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
    if (group && (i + 1) % group == 0) out += "\r\n";
  }
  return out;
}

// ---- numbers -----------------------------------------------------------------------------

std::string FormatReal(std::string_view format, double value) {
  const size_t pct = format.find('%');
  if (pct == std::string_view::npos) return text::Trim(format);
  size_t i = pct + 1;
  bool left = false;
  if (i < format.size() && format[i] == '-') {
    left = true;
    ++i;
  }
  size_t width = 0;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') width = width * 10 + size_t(format[i++] - '0');
  int prec = -1;
  if (i < format.size() && format[i] == '.') {
    prec = 0;
    ++i;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9' && prec < 100)
      prec = prec * 10 + (format[i++] - '0');
  }
  if (i >= format.size()) pdfbase::RaiseError("Format '" + std::string(format) + "' invalid or incompatible with argument");
  const char type = char(std::tolower(static_cast<unsigned char>(format[i])));
  char buf[512];
  std::to_chars_result r{};
  // Infinite and undefined values are written as words before the type letter is looked at, so an
  // unknown letter raises only for finite values.
  if (!std::isfinite(value)) {
    r.ptr = buf + std::snprintf(buf, sizeof buf, "%s", std::isnan(value) ? "NAN" : value > 0 ? "INF" : "-INF");
  } else if (type == 'f' || type == 'n') {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, prec < 0 ? 2 : prec);
  } else if (type == 'e') {
    // For this type the precision counts significant digits, one of which stands before the point,
    // so a precision of 3 leaves two decimals and 1234.5 becomes 1.23e+03.
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, prec < 0 ? 14 : std::max(prec - 1, 0));
  } else if (type == 'g') {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, prec <= 0 ? 15 : prec);
  } else {
    pdfbase::RaiseError("Format '" + std::string(format) + "' invalid or incompatible with argument");
  }
  std::string number(buf, r.ptr);
  if (number.size() < width) {
    const std::string pad(width - number.size(), ' ');
    number = left ? number + pad : pad + number;
  }
  std::string out(format.substr(0, pct));
  out += number;
  out += format.substr(i + 1);
  return text::Trim(out);
}

// Negative values are written as zero and values longer than the width are not cut: with width 5,
// 42 gives 00042, -7 gives 00000 and 1234567 stays as it is.
std::string ZeroPadInt(int64_t value, int width) {
  std::string digits = value < 0 ? "0" : std::to_string(value);
  if (width > 0 && digits.size() < size_t(width)) digits.insert(0, size_t(width) - digits.size(), '0');
  return digits;
}

}  // namespace pdfcore
