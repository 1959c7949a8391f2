#pragma once
// Keyed lists of the toolkit: a string list whose keys match ignoring case,
// with an object attached to each key, and an owning list built on it.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pdf/base/DataTypes_unit.h"
#include "platform/text.h"

namespace pdfcore {

using pdfbase::T2IntegerArray;
using pdfbase::TByteArray;
using pdfbase::TIntegerArray;
using pdfbase::TStringArray;
using pdfbase::TPDFErrorKind;

class TPDFObject;
// The one routine that lets go of a PDF object: lowers its share count when
// another holder keeps it, frees it otherwise (PDFTypes_unit).
void ReleasePDFObject(TPDFObject* obj);

// Frees an object held by an owning list; PDF objects go through their
// release routine so that a shared one survives.
template <class T>
void FreeHeldObject(T* obj) {
  if constexpr (std::is_base_of_v<TPDFObject, T>)
    ReleasePDFObject(obj);
  else
    delete obj;
}

// String list with an object pointer per entry (not owned). Keys compare
// ignoring case. A sorted list keeps its keys in order and ignores the
// addition of a key it holds; an unsorted list keeps every entry added.
//
// The entries lie in blocks of a hundred or two, each block in order, so that
// adding a key costs a search and a move of at most one block, whatever
// the list's length (object-number keys arrive in numeric order, which is
// not their text order, and land all over a sorted list). Positions are
// counted through the blocks' starts, kept up to date lazily.
template <class T = void>
class TFastStringList {
public:
  struct Entry {
    std::string Key;
    T* Object;
  };

  explicit TFastStringList(bool sorted = false) : sorted_(sorted) {}

  bool Sorted() const { return sorted_; }
  int Count() const { return count_; }

  // Binary search of a sorted list: true when found; Index is the position
  // of the key, or where it would be inserted.
  bool Find(std::string_view key, int& index) const {
    size_t block = 0, offset = 0;
    const bool found = Search(key, block, offset);
    index = Start(block) + int(offset);
    return found;
  }

  int IndexOf(std::string_view key) const {
    if (sorted_) {
      int index;
      return Find(key, index) ? index : -1;
    }
    int at = 0;
    for (const std::vector<Entry>& b : blocks_) {
      for (const Entry& e : b) {
        if (platform::text::SameText(e.Key, key)) return at;
        ++at;
      }
    }
    return -1;
  }

  // The entry of Key, nil when none (the first of an unsorted list's).
  Entry* Lookup(std::string_view key) {
    if (sorted_) {
      size_t block = 0, offset = 0;
      return Search(key, block, offset) ? &blocks_[block][offset] : nullptr;
    }
    for (std::vector<Entry>& b : blocks_)
      for (Entry& e : b)
        if (platform::text::SameText(e.Key, key)) return &e;
    return nullptr;
  }
  const Entry* Lookup(std::string_view key) const { return const_cast<TFastStringList*>(this)->Lookup(key); }

  // Returns the position of the new entry, or -1 when a sorted list already
  // holds the key (nothing is added).
  int Add(std::string key, T* obj) {
    size_t block = 0, offset = 0;
    if (!Place(key, block, offset)) return -1;
    InsertAt(block, offset, Entry{std::move(key), obj});
    return Start(block) + int(offset);
  }
  // Add without the position: false when a sorted list already holds the key.
  bool Append(std::string key, T* obj) {
    size_t block = 0, offset = 0;
    if (!Place(key, block, offset)) return false;
    InsertAt(block, offset, Entry{std::move(key), obj});
    return true;
  }

  // Unsorted lists only; Index is clamped to the list.
  void Insert(int index, std::string key, T* obj) {
    if (sorted_) throw std::logic_error("Operation not allowed on sorted list");
    index = std::clamp(index, 0, Count());
    if (index == Count()) {
      InsertAt(blocks_.empty() ? 0 : blocks_.size() - 1, blocks_.empty() ? 0 : blocks_.back().size(),
               Entry{std::move(key), obj});
      return;
    }
    const auto [block, offset] = Locate(index);
    InsertAt(block, offset, Entry{std::move(key), obj});
  }

  // Adds many entries at once: one sort instead of one insertion each, so a
  // table of many thousand keys is built in n log n. A sorted list keeps
  // the first entry of a key (those it held win); the entries refused are
  // handed back.
  std::vector<Entry> AddMany(std::vector<Entry> items) {
    std::vector<Entry> refused;
    std::vector<Entry> all = TakeAll();
    for (Entry& e : items) all.push_back(std::move(e));
    if (sorted_) {
      SortEntries(all);
      std::vector<Entry> kept;
      kept.reserve(all.size());
      for (Entry& e : all) {
        if (!kept.empty() && platform::text::CompareText(kept.back().Key, e.Key) == 0)
          refused.push_back(std::move(e));
        else
          kept.push_back(std::move(e));
      }
      all = std::move(kept);
    }
    PutAll(std::move(all));
    return refused;
  }

  void Delete(int index) {
    CheckIndex(index);
    const auto [block, offset] = Locate(index);
    std::vector<Entry>& b = blocks_[block];
    b.erase(b.begin() + std::ptrdiff_t(offset));
    --count_;
    if (b.empty()) {
      blocks_.erase(blocks_.begin() + std::ptrdiff_t(block));
      starts_.clear();
      dirtyFrom_ = 0;
    } else {
      Touch(block);
    }
  }
  void Clear() {
    blocks_.clear();
    starts_.clear();
    dirtyFrom_ = 0;
    count_ = 0;
  }

  const std::string& Key(int index) const { return At(index).Key; }
  T* Object(int index) const { return At(index).Object; }
  void SetObject(int index, T* obj) { const_cast<Entry&>(At(index)).Object = obj; }
  // A sorted list refuses to change a key.
  void SetKey(int index, std::string key) {
    if (sorted_) throw std::logic_error("Operation not allowed on sorted list");
    const_cast<Entry&>(At(index)).Key = std::move(key);
  }

  template <class Compare>
  void SortBy(Compare less) {
    std::vector<Entry> all = TakeAll();
    std::stable_sort(all.begin(), all.end(), less);
    PutAll(std::move(all));
  }

  // Every entry in order.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (const std::vector<Entry>& b : blocks_)
      for (const Entry& e : b) visit(e);
  }

private:
  static constexpr size_t kBlock = 128;

  static bool Less(const Entry& a, const Entry& b) { return platform::text::CompareText(a.Key, b.Key) < 0; }

  // A key of at most eight bytes of ASCII without lower-case letters or NUL
  // (object numbers are such keys) compares as its bytes do, which are its
  // number when packed, first byte highest: false for any other key.
  static bool PackKey(const std::string& key, uint64_t& packed) {
    if (key.size() > 8) return false;
    packed = 0;
    for (size_t i = 0; i < 8; ++i) {
      const unsigned char c = i < key.size() ? static_cast<unsigned char>(key[i]) : 0;
      if (i < key.size() && (c == 0 || c >= 0x80 || (c >= 'a' && c <= 'z'))) return false;
      packed = packed << 8 | c;
    }
    return true;
  }
  // Entries in key order, stable; keys that all pack sort as numbers.
  static void SortEntries(std::vector<Entry>& all) {
    std::vector<std::pair<uint64_t, size_t>> packed(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
      if (!PackKey(all[i].Key, packed[i].first)) {
        std::stable_sort(all.begin(), all.end(), Less);
        return;
      }
      packed[i].second = i;
    }
    std::sort(packed.begin(), packed.end());  // the position breaks ties: stable
    std::vector<Entry> ordered;
    ordered.reserve(all.size());
    for (const auto& p : packed) ordered.push_back(std::move(all[p.second]));
    all = std::move(ordered);
  }

  void CheckIndex(int index) const {
    if (index < 0 || index >= Count())
      throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }

  // The first position of Block.
  int Start(size_t block) const {
    if (dirtyFrom_ < blocks_.size() || starts_.size() != blocks_.size()) {
      starts_.resize(blocks_.size());
      size_t from = std::min(dirtyFrom_, starts_.size());
      int at = from == 0 ? 0 : starts_[from - 1] + int(blocks_[from - 1].size());
      for (size_t i = from; i < blocks_.size(); ++i) {
        starts_[i] = at;
        at += int(blocks_[i].size());
      }
      dirtyFrom_ = blocks_.size();
    }
    return block < starts_.size() ? starts_[block] : count_;
  }
  std::pair<size_t, size_t> Locate(int index) const {
    Start(0);
    const size_t block = size_t(std::upper_bound(starts_.begin(), starts_.end(), index) - starts_.begin()) - 1;
    return {block, size_t(index - starts_[block])};
  }
  const Entry& At(int index) const {
    CheckIndex(index);
    const auto [block, offset] = Locate(index);
    return blocks_[block][offset];
  }
  void Touch(size_t block) { dirtyFrom_ = std::min(dirtyFrom_, block + 1); }

  // Where Key stands in a sorted list (or would stand): its block and the
  // offset in it; true when an entry holds it.
  bool Search(std::string_view key, size_t& block, size_t& offset) const {
    block = offset = 0;
    if (blocks_.empty()) return false;
    // The first block whose last key is not below Key; the last block when
    // every key is below.
    size_t lo = 0, hi = blocks_.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (platform::text::CompareText(blocks_[mid].back().Key, key) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == blocks_.size()) {
      block = lo - 1;
      offset = blocks_[block].size();
      return false;
    }
    block = lo;
    const std::vector<Entry>& b = blocks_[block];
    const auto it = std::lower_bound(b.begin(), b.end(), key, [](const Entry& e, std::string_view k) {
      return platform::text::CompareText(e.Key, k) < 0;
    });
    offset = size_t(it - b.begin());
    return it != b.end() && platform::text::CompareText(it->Key, key) == 0;
  }
  // Where a new entry goes: its place in order, or the end of an unsorted
  // list; false when a sorted list holds the key.
  bool Place(std::string_view key, size_t& block, size_t& offset) const {
    if (sorted_) return !Search(key, block, offset);
    block = blocks_.empty() ? 0 : blocks_.size() - 1;
    offset = blocks_.empty() ? 0 : blocks_.back().size();
    return true;
  }
  void InsertAt(size_t block, size_t offset, Entry e) {
    if (blocks_.empty()) blocks_.emplace_back();
    std::vector<Entry>& b = blocks_[block];
    b.insert(b.begin() + std::ptrdiff_t(offset), std::move(e));
    ++count_;
    if (b.size() > 2 * kBlock) {
      std::vector<Entry> tail(std::make_move_iterator(b.begin() + std::ptrdiff_t(kBlock)),
                              std::make_move_iterator(b.end()));
      b.resize(kBlock);
      blocks_.insert(blocks_.begin() + std::ptrdiff_t(block) + 1, std::move(tail));
      starts_.clear();
      dirtyFrom_ = 0;
    } else {
      Touch(block);
    }
  }
  std::vector<Entry> TakeAll() {
    std::vector<Entry> all;
    all.reserve(size_t(count_));
    for (std::vector<Entry>& b : blocks_)
      for (Entry& e : b) all.push_back(std::move(e));
    Clear();
    return all;
  }
  void PutAll(std::vector<Entry> all) {
    Clear();
    count_ = int(all.size());
    for (size_t at = 0; at < all.size(); at += kBlock) {
      const size_t end = std::min(all.size(), at + kBlock);
      blocks_.emplace_back(std::make_move_iterator(all.begin() + std::ptrdiff_t(at)),
                           std::make_move_iterator(all.begin() + std::ptrdiff_t(end)));
    }
  }

  bool sorted_;
  int count_ = 0;
  std::vector<std::vector<Entry>> blocks_;
  mutable std::vector<int> starts_;
  mutable size_t dirtyFrom_ = 0;
};

// Owning keyed list: Remove, AddOrReplace and the destructor free the
// objects (PDF objects through their release routine).
template <class T>
class TCustomObjectList {
public:
  explicit TCustomObjectList(bool sorted = false) : list_(sorted) {}
  ~TCustomObjectList() {
    list_.ForEach([](const auto& e) { FreeHeldObject(e.Object); });
  }
  TCustomObjectList(const TCustomObjectList&) = delete;
  TCustomObjectList& operator=(const TCustomObjectList&) = delete;

  int Count() const { return list_.Count(); }
  int IndexOf(std::string_view key) const { return list_.IndexOf(key); }
  T* Find(std::string_view key) const {
    const auto* e = list_.Lookup(key);
    return e ? e->Object : nullptr;
  }
  T* GetObject(int index) const {
    return index >= 0 && index < Count() ? list_.Object(index) : nullptr;
  }
  std::string GetKey(int index) const {
    return index >= 0 && index < Count() ? list_.Key(index) : std::string();
  }
  // Replaces the object at Index without freeing the old one.
  void SetObject(int index, T* obj) {
    if (index >= 0 && index < Count()) list_.SetObject(index, obj);
  }

  // Takes Obj; returns false (Obj not taken) when a sorted list holds Key.
  bool Add(std::string key, T* obj) { return list_.Append(std::move(key), obj); }
  void Remove(std::string_view key) {
    const int i = list_.IndexOf(key);
    if (i < 0) return;
    T* obj = list_.Object(i);
    list_.Delete(i);
    FreeHeldObject(obj);
  }
  void AddOrReplace(std::string key, T* obj) {
    const int i = list_.IndexOf(key);
    if (i >= 0 && list_.Object(i) == obj) return;  // already held there
    Remove(key);
    Add(std::move(key), obj);
  }
  // Empties the list without freeing the objects: the caller has taken them.
  void Clear() { list_.Clear(); }

private:
  TFastStringList<T> list_;
};

}  // namespace pdfcore
