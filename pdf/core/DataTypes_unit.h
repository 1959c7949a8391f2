#pragma once
// Keyed lists of the toolkit: a string list whose keys match ignoring case,
// with an object attached to each key, and an owning list built on it.
#include <algorithm>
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
template <class T = void>
class TFastStringList {
public:
  struct Entry {
    std::string Key;
    T* Object;
  };

  explicit TFastStringList(bool sorted = false) : sorted_(sorted) {}

  bool Sorted() const { return sorted_; }
  int Count() const { return int(entries_.size()); }

  // Binary search of a sorted list: true when found; Index is the position
  // of the key, or where it would be inserted.
  bool Find(std::string_view key, int& index) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, std::string_view k) {
                                 return platform::text::CompareText(e.Key, k) < 0;
                               });
    index = int(it - entries_.begin());
    return it != entries_.end() && platform::text::CompareText(it->Key, key) == 0;
  }

  int IndexOf(std::string_view key) const {
    if (sorted_) {
      int index;
      return Find(key, index) ? index : -1;
    }
    for (size_t i = 0; i < entries_.size(); ++i)
      if (platform::text::SameText(entries_[i].Key, key)) return int(i);
    return -1;
  }

  // Returns the position of the new entry, or -1 when a sorted list already
  // holds the key (nothing is added).
  int Add(std::string key, T* obj) {
    int index = int(entries_.size());
    if (sorted_ && Find(key, index)) return -1;
    entries_.insert(entries_.begin() + index, Entry{std::move(key), obj});
    return index;
  }

  // Unsorted lists only; Index is clamped to the list.
  void Insert(int index, std::string key, T* obj) {
    if (sorted_) throw std::logic_error("Operation not allowed on sorted list");
    index = std::clamp(index, 0, Count());
    entries_.insert(entries_.begin() + index, Entry{std::move(key), obj});
  }

  // Adds many entries at once: one sort instead of one insertion each, so a
  // table of many thousand keys is built in n log n. A sorted list keeps
  // the first entry of a key (those it held win); the entries refused are
  // handed back.
  std::vector<Entry> AddMany(std::vector<Entry> items) {
    std::vector<Entry> refused;
    if (!sorted_) {
      for (Entry& e : items) entries_.push_back(std::move(e));
      return refused;
    }
    for (Entry& e : items) entries_.push_back(std::move(e));
    const auto less = [](const Entry& a, const Entry& b) {
      return platform::text::CompareText(a.Key, b.Key) < 0;
    };
    std::stable_sort(entries_.begin(), entries_.end(), less);
    std::vector<Entry> kept;
    kept.reserve(entries_.size());
    for (Entry& e : entries_) {
      if (!kept.empty() && platform::text::CompareText(kept.back().Key, e.Key) == 0)
        refused.push_back(std::move(e));
      else
        kept.push_back(std::move(e));
    }
    entries_ = std::move(kept);
    return refused;
  }

  void Delete(int index) {
    CheckIndex(index);
    entries_.erase(entries_.begin() + index);
  }
  void Clear() { entries_.clear(); }

  const std::string& Key(int index) const {
    CheckIndex(index);
    return entries_[size_t(index)].Key;
  }
  T* Object(int index) const {
    CheckIndex(index);
    return entries_[size_t(index)].Object;
  }
  void SetObject(int index, T* obj) {
    CheckIndex(index);
    entries_[size_t(index)].Object = obj;
  }
  // A sorted list refuses to change a key.
  void SetKey(int index, std::string key) {
    if (sorted_) throw std::logic_error("Operation not allowed on sorted list");
    CheckIndex(index);
    entries_[size_t(index)].Key = std::move(key);
  }

  template <class Compare>
  void SortBy(Compare less) {
    std::stable_sort(entries_.begin(), entries_.end(), less);
  }

private:
  void CheckIndex(int index) const {
    if (index < 0 || index >= Count())
      throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }

  bool sorted_;
  std::vector<Entry> entries_;
};

// Owning keyed list: Remove, AddOrReplace and the destructor free the
// objects (PDF objects through their release routine).
template <class T>
class TCustomObjectList {
public:
  explicit TCustomObjectList(bool sorted = false) : list_(sorted) {}
  ~TCustomObjectList() {
    for (int i = 0; i < list_.Count(); ++i) FreeHeldObject(list_.Object(i));
  }
  TCustomObjectList(const TCustomObjectList&) = delete;
  TCustomObjectList& operator=(const TCustomObjectList&) = delete;

  int Count() const { return list_.Count(); }
  int IndexOf(std::string_view key) const { return list_.IndexOf(key); }
  T* Find(std::string_view key) const {
    const int i = list_.IndexOf(key);
    return i < 0 ? nullptr : list_.Object(i);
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
  bool Add(std::string key, T* obj) { return list_.Add(std::move(key), obj) >= 0; }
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
