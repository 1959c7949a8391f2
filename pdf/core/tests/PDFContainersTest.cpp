// Containers of many entries (keyed lists, indexed dictionaries, long
// arrays) checked against plain models of what they must hold, and the
// object pools under threads.
#include "pdf/core/ObjectPool_unit.h"
#include "pdf/core/PDFTypes_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include "platform/text.h"

namespace pdfcore {
namespace {

namespace text = platform::text;

bool TextLess(const std::string& a, const std::string& b) { return text::CompareText(a, b) < 0; }

// Keys as they come in practice: object numbers in numeric order (all over
// the text order) and names in both cases (one key, ignoring case).
std::vector<std::string> MixedKeys(int count) {
  std::vector<std::string> keys;
  for (int n = 1; n <= count; ++n) keys.push_back(std::to_string(n));
  for (int n = 0; n < count / 10; ++n) keys.push_back((n % 2 ? "Key" : "KEY") + std::to_string(n / 2));
  std::mt19937 rng(3);
  std::shuffle(keys.begin() + count, keys.end(), rng);
  return keys;
}

TEST(PDFContainers, SortedKeyedListMatchesAModel) {
  TFastStringList<int> list(true);
  std::vector<std::string> model;
  int marker = 0;
  for (const std::string& key : MixedKeys(2000)) {
    const auto at = std::lower_bound(model.begin(), model.end(), key, TextLess);
    const bool present = at != model.end() && text::SameText(*at, key);
    const int index = list.Add(key, &marker);
    EXPECT_EQ(index, present ? -1 : int(at - model.begin())) << key;
    if (!present) model.insert(at, key);
  }
  ASSERT_EQ(list.Count(), int(model.size()));
  for (int i = 0; i < list.Count(); ++i) ASSERT_EQ(list.Key(i), model[size_t(i)]) << i;
  for (const char* key : {"1500", "key3", "KEY3", "0", "99999", "zzz"}) {
    int index = -1;
    const bool found = list.Find(key, index);
    const auto at = std::lower_bound(model.begin(), model.end(), std::string(key), TextLess);
    EXPECT_EQ(found, at != model.end() && text::SameText(*at, key)) << key;
    EXPECT_EQ(index, int(at - model.begin())) << key;
    EXPECT_EQ(list.IndexOf(key), found ? index : -1) << key;
  }
  // Deletions anywhere, then a bulk addition that keeps the keys held.
  std::mt19937 rng(5);
  for (int k = 0; k < 600; ++k) {
    const int i = int(rng() % model.size());
    list.Delete(i);
    model.erase(model.begin() + i);
  }
  std::vector<TFastStringList<int>::Entry> more;
  for (const std::string key : {"1", "777777", "Key1", "new"}) more.push_back({key, nullptr});
  const auto refused = list.AddMany(std::move(more));
  for (const std::string key : {"1", "777777", "Key1", "new"}) {
    const auto at = std::lower_bound(model.begin(), model.end(), key, TextLess);
    if (at == model.end() || !text::SameText(*at, key)) model.insert(at, key);
  }
  ASSERT_EQ(list.Count(), int(model.size()));
  for (int i = 0; i < list.Count(); ++i) ASSERT_EQ(list.Key(i), model[size_t(i)]) << i;
  for (const auto& e : refused) EXPECT_EQ(e.Object, nullptr);  // only new entries are refused
  EXPECT_THROW(list.Key(list.Count()), std::out_of_range);
  EXPECT_THROW(list.SetKey(0, "x"), std::logic_error);
}

TEST(PDFContainers, UnsortedKeyedListKeepsPositions) {
  TFastStringList<int> list(false);
  std::vector<std::string> model;
  std::mt19937 rng(11);
  for (int n = 0; n < 2000; ++n) {
    const std::string key = "k" + std::to_string(n % 500);  // repeated keys stay
    const int at = n % 3 == 0 ? int(rng() % (model.size() + 1)) : int(model.size());
    if (at == int(model.size()))
      list.Add(key, nullptr);
    else
      list.Insert(at, key, nullptr);
    model.insert(model.begin() + at, key);
  }
  ASSERT_EQ(list.Count(), int(model.size()));
  for (int i = 0; i < list.Count(); ++i) ASSERT_EQ(list.Key(i), model[size_t(i)]) << i;
  // IndexOf finds the first of a repeated key.
  const auto first = std::find(model.begin(), model.end(), "k7");
  EXPECT_EQ(list.IndexOf("K7"), int(first - model.begin()));
  list.SetKey(5, "renamed");
  EXPECT_EQ(list.Key(5), "renamed");
}

TEST(PDFContainers, IndexedDictionaryMatchesAScan) {
  auto dict = MakePDFObject<TPDFDictionary>(true);
  std::vector<std::pair<std::string, int>> model;  // pairs in order
  auto lookup = [&model](const std::string& key) {
    for (const auto& [k, v] : model)
      if (text::SameText(k, key)) return v;
    return -1;
  };
  std::mt19937 rng(17);
  for (int n = 0; n < 2000; ++n) {
    const std::string key = (n % 2 ? "obj" : "OBJ") + std::to_string(rng() % 1500);
    // Second pairs of a key stay out of the index: lookups find the first.
    dict->AddValue(key, MakePDFObject<TPDFNumber>(n));
    model.emplace_back(key, n);
  }
  for (int k = 0; k < 1000; ++k) {
    const std::string key = "Obj" + std::to_string(rng() % 1500);
    dict->Remove(key);
    const auto it = std::find_if(model.begin(), model.end(),
                                 [&](const auto& p) { return text::SameText(p.first, key); });
    if (it != model.end()) model.erase(it);
  }
  ASSERT_EQ(dict->Count(), int(model.size()));
  auto check = [&] {
    for (int n = 0; n < 1500; ++n) {
      const std::string key = "oBj" + std::to_string(n);
      const TPDFNumber* v = dict->GetNumber(key);
      ASSERT_EQ(v ? v->IntValue : -1, lookup(key)) << key;
    }
  };
  check();
  // Renamed and sorted pairs are found under their new keys.
  dict->RenameElement(0, "Fresh");
  model[0].first = "Fresh";
  EXPECT_EQ(dict->GetNumber("FRESH")->IntValue, model[0].second);
  dict->SortByNumber([](TPDFDictionaryElement* p) { return -static_cast<TPDFNumber*>(p->Value)->IntValue; });
  std::stable_sort(model.begin(), model.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  check();
  dict->ClearIndex();
  check();
}

TEST(PDFContainers, LongArrayTakesAnObjectOnce) {
  auto array = MakePDFObject<TPDFArray>();
  std::vector<PPDFObject> mine;  // the test's own holding of each element
  for (int n = 0; n < 200; ++n) {
    mine.push_back(MakePDFObject<TPDFDictionary>());
    array->Add(PPDFObject::Share(mine.back().get()));
  }
  for (const PPDFObject& o : mine) array->Add(PPDFObject(o.get()));  // already elements: nothing
  EXPECT_EQ(array->Count(), 200);
  EXPECT_TRUE(array->Contains(mine[150].get()));
  // Changed behind the array's back, and through its own calls.
  mine.push_back(MakePDFObject<TPDFNumber>(1));
  TPDFObject* extra = mine.back().get();
  array->Items.push_back(PPDFObject::Share(extra).Release());
  EXPECT_TRUE(array->Contains(extra));
  array->Add(PPDFObject(extra));
  EXPECT_EQ(array->Count(), 201);
  ASSERT_TRUE(array->Delete(0));
  EXPECT_FALSE(array->Contains(mine[0].get()));
  (void)array->SetItem(1, MakePDFObject<TPDFNull>());  // the slot of mine[2]
  EXPECT_FALSE(array->Contains(mine[2].get()));
  EXPECT_TRUE(array->Contains(mine[1].get()));
  // Removed in one pass: the rest (nil slots too) keep their order, and the
  // index forgets what went, even once the count is back where it was.
  array->Items.push_back(nullptr);
  std::vector<TPDFObject*> kept;
  for (TPDFObject* o : array->Items)
    if (o != mine[3].get() && o != mine[150].get()) kept.push_back(o);
  EXPECT_EQ(array->DeleteWhere([&](TPDFObject* o) { return o == mine[3].get() || o == mine[150].get(); }), 2U);
  EXPECT_EQ(array->Items, kept);
  auto fresh = MakePDFObject<TPDFNumber>(2);
  TPDFObject* added = fresh.get();
  array->Add(std::move(fresh));
  EXPECT_EQ(array->Count(), int(kept.size()) + 1);
  EXPECT_TRUE(array->Contains(added));
  EXPECT_FALSE(array->Contains(mine[150].get()));
  EXPECT_TRUE(array->Contains(mine[151].get()));
}

TEST(PDFContainers, PoolSlotsAreDistinctAcrossThreads) {
  // Each thread takes slots of every size, marks them, frees every other
  // one and the rest in another thread; live slots never overlap.
  constexpr int kThreads = 4, kPerThread = 3000;
  struct Slot {
    unsigned char* p;
    size_t size;
  };
  std::vector<std::vector<Slot>> kept(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &kept] {
      for (int i = 0; i < kPerThread; ++i) {
        const size_t size = size_t(1 + (i * 7 + t) % 200);  // some past the pools
        auto* p = static_cast<unsigned char*>(PoolSlotAllocate(size));
        std::memset(p, t + 1, size);
        if (i % 2)
          PoolSlotFree(p, size);
        else
          kept[size_t(t)].push_back({p, size});
      }
    });
  for (std::thread& th : threads) th.join();
  std::set<std::pair<uintptr_t, uintptr_t>> ranges;
  for (int t = 0; t < kThreads; ++t)
    for (const Slot& s : kept[size_t(t)]) {
      for (size_t k = 0; k < s.size; ++k) ASSERT_EQ(s.p[k], t + 1);
      ranges.insert({uintptr_t(s.p), uintptr_t(s.p) + s.size});
    }
  uintptr_t end = 0;
  for (const auto& [from, to] : ranges) {
    EXPECT_GE(from, end);
    end = to;
  }
  // The threads have ended: their slots serve the next ones.
  std::thread([&kept] {
    for (auto& list : kept)
      for (const Slot& s : list) PoolSlotFree(s.p, s.size);
    for (int i = 0; i < 1000; ++i) PoolSlotFree(PoolSlotAllocate(48), 48);
  }).join();
  void* p = PoolSlotAllocate(0);
  PoolSlotFree(p, 0);
}

}  // namespace
}  // namespace pdfcore
