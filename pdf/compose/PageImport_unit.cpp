/*
 * Moves one source page at a time into the writer, in three steps that must run in order.
 * ImportSourcePage loads the content, copies what its resources reach and notes the writer number
 * behind each old resource name. PrepareTargetPage then hooks an empty stream into the target
 * page, picks new names and rewrites SourceContent to match. The caller builds a body from that
 * content and passes it to FillPlacedStream. RenumberMap lives for the whole run, while the names,
 * content and source dictionaries are replaced by each import.
 */
#include "pdf/compose/PageImport_unit.h"

#include <mutex>
#include <random>
#include <set>

#include "pdf/base/BaseRoutines_unit.h"
#include "platform/text.h"

namespace pdfcompose {

using namespace pdfcore;

namespace {

// The order matters for objects that several categories reach, because the first pass to meet an
// object copies it and later ones skip it. Only the ExtGState pass applies Opacity, so a graphics
// state already reached through an XObject keeps its own values.
constexpr TResourceCategory kCollectOrder[] = {TResourceCategory::XObject, TResourceCategory::ExtGState,
                                               TResourceCategory::ColorSpace, TResourceCategory::Font,
                                               TResourceCategory::Shading, TResourceCategory::Pattern};

const char* Prefix(TResourceCategory c) {
  switch (c) {
    case TResourceCategory::Shading: return "SH";
    case TResourceCategory::ExtGState: return "GS";
    case TResourceCategory::ColorSpace: return "CS";
    case TResourceCategory::XObject: return "IM";
    case TResourceCategory::Font: return "F";
    case TResourceCategory::Pattern: return "P";
  }
  return "R";
}

// Tries of random collision names before a counter takes over.
constexpr int kRandomNameTries = 25;

// Works in place on a private copy and does not follow references, so cycles between numbered
// objects cannot trap it. Run it once per copy: a second run would take the new numbers for old
// ones.
void MapReferences(TPDFObject* obj, const std::map<int32_t, int32_t>& map, int depth) {
  if (!obj) return;
  if (depth > kMaxObjectNesting) pdfbase::RaiseNamedError("Nesting too deep", "MapReferencesOrNull");
  auto mapped = [&](TPDFObject* v) -> PPDFObject {  // the replacement of a reference, or nil
    if (!v || !v->IsReference()) return {};
    const auto it = map.find(v->ObjNum);
    if (it != map.end()) {
      v->ObjNum = it->second;
      return {};
    }
    return MakePDFObject<TPDFNull>();
  };
  switch (obj->Kind) {
    case pkArray: {
      auto* a = static_cast<TPDFArray*>(obj);
      for (int i = 0; i < a->Count(); ++i) {
        TPDFObject* e = a->Items[size_t(i)];
        if (PPDFObject null = mapped(e)) {
          // Deleting and inserting at the same index keeps the array's length and positions. With
          // the map {5 -> 12}, an array of references to 5 and 9 becomes a reference to 12
          // followed by null.
          a->Delete(i);
          a->Add(std::move(null), i);
        } else {
          MapReferences(e, map, depth + 1);
        }
      }
      break;
    }
    case pkDictionary: {
      auto* d = static_cast<TPDFDictionary*>(obj);
      for (int i = 0; i < d->Count(); ++i) {
        TPDFDictionaryElement* p = d->GetElement(i);
        if (PPDFObject null = mapped(p->Value))
          d->SetElement(i, p->GetKey(), std::move(null));
        else
          MapReferences(p->Value, map, depth + 1);
      }
      break;
    }
    case pkStream: MapReferences(static_cast<TPDFStream*>(obj)->Dictionary, map, depth + 1); break;
    default: break;
  }
}

TPDFStream* StoreStream(TPDFWriter& writer, std::string_view data) {
  auto s = MakePDFObject<TPDFStream>();
  if (!data.empty()) s->SetStreamContent(data);
  return StoreNewObject(writer, std::move(s));
}

}  // namespace

void MapReferencesOrNull(TPDFObject* obj, const std::map<int32_t, int32_t>& map) { MapReferences(obj, map, 0); }

// The raw pointer is taken before the move because r is empty afterwards; the page owns the
// dictionary, so callers must not free it.
TPDFDictionary* EnsurePageResources(TPDFWriter& writer, int page) {
  if (TPDFDictionary* r = writer.GetPageResources(page)) return r;
  TPDFDictionary* p = writer.GetPage(page);
  if (!p) return nullptr;
  auto r = MakePDFObject<TPDFDictionary>();
  TPDFDictionary* lent = r.get();
  p->SetValue("Resources", std::move(r));
  return lent;
}

TPDFArray* PageContentsArray(TPDFWriter& writer, int page) {
  TPDFDictionary* dict = writer.GetPage(page);
  if (!dict) return nullptr;
  TPDFObject* contents = writer.GetPageContents(page);
  if (contents && contents->IsArray()) return static_cast<TPDFArray*>(contents);
  auto list = MakePDFObject<TPDFArray>();
  if (contents && contents->IsStream()) {
    int32_t number = contents->ObjNum;
    // A number alone is not enough: the writer must hold this very stream under it, otherwise the
    // reference made below would lead to another object or to none.
    if (number <= 0 || writer.GetObjectByNumber(number) != contents) {
      // A direct stream: it becomes an object of its own.
      number = StoreNewObject(writer, CreateDuplicatePDFObject(contents))->ObjNum;
    }
    list->Add(TPDFIndirectObject::CreateIndirect(number));
  }
  TPDFArray* lent = list.get();
  dict->SetValue("Contents", std::move(list));
  return lent;
}

bool TPageImportState::ImportSourcePage(int sourcePage) {
  SourceContent = Source.GetPageContent(sourcePage);
  // Clearing comes before the blank test, so a page that returns false leaves no names or
  // dictionaries of the previous page behind. RenumberMap is kept on purpose, since its copies are
  // already in the writer.
  for (auto& m : NewResources) m.clear();
  for (auto& m : oldNames_) m.clear();
  sourceResources_.fill(nullptr);
  if (platform::text::Trim(SourceContent).empty()) return false;

  // Held through the whole import, because object numbers are read from the writer first and used
  // a little later.
  std::lock_guard<std::recursive_mutex> guard(Writer.Lock);
  std::map<int32_t, PPDFObject> collected;
  for (TResourceCategory c : kCollectOrder) {
    TPDFDictionary* dict = nullptr;
    switch (c) {
      case TResourceCategory::XObject: dict = Source.GetPageXObjects(sourcePage); break;
      case TResourceCategory::ExtGState: dict = Source.GetPageExtGStates(sourcePage); break;
      case TResourceCategory::ColorSpace: dict = Source.GetPageColorSpaces(sourcePage); break;
      case TResourceCategory::Font: dict = Source.GetPageFonts(sourcePage); break;
      case TResourceCategory::Shading: dict = Source.GetPageShadings(sourcePage); break;
      case TResourceCategory::Pattern: dict = Source.GetPagePatterns(sourcePage); break;
    }
    sourceResources_[size_t(c)] = dict;
    if (!dict) continue;
    TPDFOwned<TPDFDictionary> found;
    CollectReferencedObjects(&Source, dict, found, efIncludeRoot | efSkipPages | efSkipAnnots | efSkipPageB);
    if (!found) continue;
    for (TPDFDictionaryElement* p : found->Pairs) {
      TPDFObject* obj = p->Value;
      // The category dictionary itself is not copied, as its entries are merged by name into the
      // target's own. Objects without a number are skipped too: they travel inside the copy of
      // whatever holds them.
      if (!obj || obj == dict || obj->ObjNum <= 0) continue;
      // RenumberMap covers earlier pages and collected covers this one, so a font shared by ten
      // pages is copied once.
      if (RenumberMap.count(obj->ObjNum) || collected.count(obj->ObjNum)) continue;
      // Pages and annotations stay behind; references to them become null.
      const std::string type = GetTypeName(obj);
      if (type == "Page" || type == "Pages" || type == "Annot") continue;
      PPDFObject copy = CreateDuplicatePDFObject(obj);
      // Only the copy changes. CA applies to strokes and ca to fills, so an Opacity of 0.5 sets
      // both to 0.5, and a negative one leaves the state as it was.
      if (c == TResourceCategory::ExtGState && Opacity >= 0 && copy->IsDictionary()) {
        auto* d = static_cast<TPDFDictionary*>(copy.get());
        d->SetValue("CA", TPDFNumber::CreateReal(Opacity));
        d->SetValue("ca", TPDFNumber::CreateReal(Opacity));
      }
      collected.emplace(obj->ObjNum, std::move(copy));
    }
  }
  // Must precede the loop below, which finds the new number of each referenced resource in
  // RenumberMap.
  CopyCollected(collected);

  for (int i = 0; i < kResourceCategoryCount; ++i) {
    TPDFDictionary* dict = sourceResources_[size_t(i)];
    if (!dict) continue;
    for (TPDFDictionaryElement* p : dict->Pairs) {
      if (!p->Value) continue;
      int32_t number = 0;
      if (p->Value->IsReference()) {
        const auto it = RenumberMap.find(p->Value->ObjNum);
        if (it == RenumberMap.end()) continue;  // unreadable or not importable: stays unresolved
        number = it->second;
      } else {
        // A value written directly in the dictionary, such as a colour space array, has no number,
        // yet oldNames_ can only hold numbers. It therefore becomes an object of its own.
        number = StoreDirectValue(p->Value);
      }
      oldNames_[size_t(i)][p->GetKey()] = number;
    }
  }
  return true;
}

void TPageImportState::CopyCollected(std::map<int32_t, PPDFObject>& collected) {
  if (collected.empty()) return;
  int32_t next = Writer.NextObjNum();
  // Every number is assigned before any reference is rewritten, so objects that point at each
  // other both resolve. If the next number is 40, objects 7 and 9 become 40 and 41, and their
  // mutual references follow. Nothing else may be added to the writer between here and the end of
  // the second loop.
  for (const auto& [old, copy] : collected) RenumberMap[old] = next++;
  for (auto& [old, copy] : collected) {
    MapReferencesOrNull(copy.get(), RenumberMap);
    copy->SetObjNum(RenumberMap[old]);
    copy->SetGenNum(0);
    Writer.AddObject(copy.Release(), false);
  }
}

int32_t TPageImportState::StoreDirectValue(TPDFObject* value) {
  PPDFObject copy = CreateDuplicatePDFObject(value);
  MapReferencesOrNull(copy.get(), RenumberMap);
  const int32_t number = Writer.NextObjNum();
  copy->SetObjNum(number);
  Writer.AddObject(copy.Release(), false);
  return number;
}

void TPageImportState::NameResources(TPDFDictionary* const* targetCategories) {
  const std::set<std::string> used = ContentNameTokens(SourceContent);
  TNameRenaming renaming;
  std::mt19937 random(std::random_device{}());
  for (int i = 0; i < kResourceCategoryCount; ++i) {
    TPDFDictionary* target = targetCategories[i];
    const std::string prefix = Prefix(TResourceCategory(i));
    auto& fresh = NewResources[size_t(i)];
    // A name is refused if the source content already uses it, or if it stands for another object
    // in this import or on the target page. A name already bound to the same object is accepted,
    // so two old names for one object can share a new one.
    auto clashes = [&](const std::string& name, int32_t number) {
      if (used.count(name)) return true;
      const auto f = fresh.find(name);
      if (f != fresh.end()) return f->second != number;
      if (!target) return false;
      TPDFObject* bound = target->GetValue(name);
      return bound && !(bound->IsReference() && bound->ObjNum == number);
    };
    for (const auto& [old, number] : oldNames_[size_t(i)]) {
      const std::string n = std::to_string(number);
      // Font object 57 first tries F57, then random forms such as F_K_57, then F_1_57, F_2_57 and
      // so on. The last loop ends because only finitely many names are taken.
      std::string name = prefix + n;
      for (int t = 0; clashes(name, number) && t < kRandomNameTries; ++t)
        name = prefix + "_" + char('A' + random() % 25) + "_" + n;
      for (int k = 1; clashes(name, number); ++k) name = prefix + "_" + std::to_string(k) + "_" + n;
      fresh[name] = number;
      renaming[size_t(i)][old] = name;
    }
  }
  // From here on SourceContent carries the new names and oldNames_ no longer describes it, until
  // ImportSourcePage reloads both.
  SourceContent = RenameContentResources(SourceContent, renaming);
}

TPDFStream* TPageImportState::PrepareTargetPage(int targetPage, TStampOrder order) {
  std::lock_guard<std::recursive_mutex> guard(Writer.Lock);
  TPDFDictionary* page = Writer.GetPage(targetPage);
  if (!page) throw EPDFInvalidValue("PrepareTargetPage -- no page " + std::to_string(targetPage));
  TPDFDictionary* resources = EnsurePageResources(Writer, targetPage);

  TPDFArray* list = PageContentsArray(Writer, targetPage);
  TPDFStream* placed = StoreStream(Writer, "");
  // In front, a page whose contents are [8] becomes [q, 8, Q, placed]; the q and Q pair stops
  // graphics state left by the old content from affecting the new. Behind, it becomes [placed, 8],
  // so state changes made by the new body carry over unless that body restores them.
  if (order == TStampOrder::Front) {
    list->Add(TPDFIndirectObject::CreateIndirect(StoreStream(Writer, "q")->ObjNum), 0);
    list->Add(TPDFIndirectObject::CreateIndirect(StoreStream(Writer, "Q")->ObjNum));
    list->Add(TPDFIndirectObject::CreateIndirect(placed->ObjNum));
  } else {
    list->Add(TPDFIndirectObject::CreateIndirect(placed->ObjNum), 0);
  }

  std::array<TPDFDictionary*, kResourceCategoryCount> target{};
  for (int i = 0; i < kResourceCategoryCount; ++i) {
    const auto c = TResourceCategory(i);
    const char* key = ResourceCategoryKey(c);
    // The entry may be direct or a reference. One that does not resolve to a dictionary is
    // replaced when the category is needed.
    TPDFObject* v = Writer.ResolveObject(resources->GetValue(key), 0);
    TPDFDictionary* d = v && v->IsDictionary() ? static_cast<TPDFDictionary*>(v) : nullptr;
    // The font dictionary is made even when nothing uses it.
    if (!d && (c == TResourceCategory::Font || sourceResources_[size_t(i)])) {
      d = StoreNewObject(Writer, MakePDFObject<TPDFDictionary>());
      resources->SetValue(key, TPDFIndirectObject::CreateIndirect(d->ObjNum));
    }
    target[size_t(i)] = d;
  }
  // Naming needs the target dictionaries to detect clashes, and the merge below needs the names,
  // so this call stays between the two loops.
  NameResources(target.data());
  // If a name is already present, the clash test has shown that it refers to this same object, so
  // skipping it loses nothing.
  for (int i = 0; i < kResourceCategoryCount; ++i)
    for (const auto& [name, number] : NewResources[size_t(i)])
      if (target[size_t(i)] && !target[size_t(i)]->GetValue(name))
        target[size_t(i)]->SetValue(name, TPDFIndirectObject::CreateIndirect(number));
  return placed;
}

void TPageImportState::FillPlacedStream(TPDFStream* stream, const std::string& body) {
  // The body is plain data, so a filter entry left from earlier content would misdescribe it until
  // the stream is encoded again.
  stream->Dictionary->Remove("Filter");
  stream->SetStreamContent(body);
  stream->EncodeContent("FlateDecode");
}

}  // namespace pdfcompose
