/*
 * The writer builds a PDF in memory as a table of objects keyed by the decimal text of their
 * numbers, and turns those objects into file text. Objects enter by handle, by sharing or as
 * copies; ReorderObjects then gives them consecutive numbers and carries the change into the
 * references held around the table. Storing an object clears Ordered and may raise HighestObjNum,
 * the two values NextObjNum works from. WriteObject serialises an object into a shared accumulator
 * and sends it to Output. A file target is replaced only when CloseOutput runs after the trailer
 * has been written.
 */
#include "pdf/core/PDFWriter_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <unordered_set>
#include <utility>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/core/PDFEncryptionWrite_unit.h"
#include "platform/escape.h"
#include "platform/fs.h"
#include "platform/ids.h"

namespace pdfcore {

namespace {

std::string Key(int32_t n) { return std::to_string(n); }

// Null in gives null out, so the result of a failed lookup or ResolveObject call can be passed
// straight in.
TPDFDictionary* AsDict(TPDFObject* o) {
  return o && o->IsDictionary() ? static_cast<TPDFDictionary*>(o) : nullptr;
}


// Callers run this before ArrayToRect, so a box with three entries or a non-numeric one leaves
// their default rectangle untouched.
bool IsFourNumbers(const TPDFObject* o) {
  if (!o || !o->IsArray()) return false;
  const auto* a = static_cast<const TPDFArray*>(o);
  if (a->Count() != 4) return false;
  for (const TPDFObject* e : a->Items)
    if (!e || !e->IsNumber()) return false;
  return true;
}

}  // namespace

// ---- construction and output ------------------------------------------------------

TPDFWriter::TPDFWriter(const std::string& fileName)
    : Info(MakePDFObject<TPDFDictionary>().Release()),
      PageTreeRoot(MakePDFObject<TPDFDictionary>().Release()),
      Catalog(MakePDFObject<TPDFDictionary>()),
      OffsetTable(MakePDFObject<TPDFDictionary>(true)),
      Pages(MakePDFObject<TPDFArray>()),
      ObjectTable(MakePDFObject<TPDFDictionary>(true)),
      ObjectStreams(true),
      CompressedEntries(true),
      FormFields(MakePDFObject<TPDFDictionary>(true)),
      AllNames(true),
      JavaScriptNames(true),
      AppearanceNames(true),
      EmbeddedFileNames(true),
      MetadataStream(MakePDFObject<TPDFStream>()),
      Security(std::make_unique<TPDFEncryption>()) {
  // An empty name selects a memory stream; with a real name this raises if the file cannot be
  // created, so construction itself can fail.
  SetOutputFile(fileName);
  FileName = fileName;
  DocInfo.CreationDate = NowDateTime();
  DocInfo.ModDate = DocInfo.CreationDate;
  DocInfo.Title = platform::fs::ExtractFileName(fileName);
}

TPDFWriter::~TPDFWriter() {
  // Destruction never commits. A save that should reach the target must have gone through
  // CloseOutput first.
  DiscardOutput();
  // The handles let go by themselves.
  for (TPDFDictionary** member : {&Info, &PageTreeRoot, &Outlines, &OutlineItems}) LetGoOf(*member);
}

void TPDFWriter::LetGoOf(TPDFDictionary*& member) {
  // The programs above set these by plain pointer: an object the table
  // does not hold is the writer's own.
  TPDFDictionary* held = std::exchange(member, nullptr);
  // The number alone proves nothing, because another object may sit in the table under it. The
  // pointers must match before the table counts as the owner.
  if (held && !(held->ObjNum > 0 && GetObjectByNumber(held->ObjNum) == held)) ReleasePDFObject(held);
}

// With an output already open, a new name discards it and starts again, while an empty name leaves
// it in place. With none open, the name chooses between memory and file.
void TPDFWriter::SetOutputFile(const std::string& fileName) {
  if (Aborted) return;
  if (Output && !fileName.empty()) {
    // These flags describe the output being dropped. Left set, TrailerWritten would let
    // CloseOutput commit a new file that has no trailer yet.
    CatalogDone = ObjectsWritten = XrefWritten = TrailerWritten = false;
    DiscardOutput();
  }
  if (Output) return;
  if (fileName.empty()) {
    Output = std::make_unique<TMemoryStream>();
    return;
  }
  // The one atomic file of the platform: a temporary file beside the target
  // that only a complete save puts in its place. A replaced file keeps its
  // mode; a new one is 0666 less the umask.
  platform::fs::WriteOptions options;
  options.newFileMode = 0666;
  auto target = std::make_unique<platform::fs::AtomicFile>(fileName, options);
  std::string error;
  if (!target->Open(&error))
    pdfbase::RaiseNamedError("Cannot create " + fileName + ": " + error, "SetOutputFile",
                             TPDFErrorKind::ResourceMissing);
  // The names change after Open has succeeded, so a failed open leaves the previous names in
  // place.
  outputName_ = fileName;
  FileName = fileName;
  // The stream writes through the descriptor of the atomic file, so the two belong together: both
  // are stored here, and the stream is let go first.
  auto file = std::make_unique<TFileStream>(target->Descriptor(), target->TempPath(), 0);
  // Objects are written one by one: a buffer spares a system call each.
  file->BufferWrites(kOutputBuffer);
  Output = std::move(file);
  target_ = std::move(target);
}

void TPDFWriter::DiscardOutput() {
  Output.reset();
  target_.reset();  // an uncommitted temporary file goes
}

// A memory output is simply dropped, whether complete or not. A file output either replaces its
// target or raises, and in both cases the writer ends without an output.
void TPDFWriter::CloseOutput() {
  if (!Output) return;
  const bool complete = TrailerWritten && !Aborted;
  if (!target_) {
    Output.reset();
    return;
  }
  if (!complete) {
    DiscardOutput();
    pdfbase::RaiseNamedError("The PDF file was not completed: " + outputName_, "CloseOutput");
  }
  try {
    // Flushing by hand brings a failed write out as an exception while the temporary file can
    // still be discarded and the old target kept.
    FlushOutput();
  } catch (const std::exception& e) {
    DiscardOutput();
    pdfbase::RaiseNamedError("Cannot write " + outputName_ + ": " + e.what(), "CloseOutput");
  }
  // The stream must be gone before the commit, so that nothing can still write to the file once it
  // is in place.
  Output.reset();
  std::string error;
  const bool committed = target_->Commit(&error);
  target_.reset();
  if (!committed) pdfbase::RaiseNamedError("Cannot write " + outputName_ + ": " + error, "CloseOutput");
}

// ---- object table --------------------------------------------------------------------

TPDFObject* TPDFWriter::AddObject(PPDFObject obj, bool keepExisting) {
  // The number -1 marks an object that does not go into the table; the other ways in test for it
  // too.
  if (!obj || obj->ObjNum == -1) return nullptr;
  // The newcomer has not been through the renumbering, so the table no longer counts as ordered
  // and NextObjNum goes back to HighestObjNum + 1.
  Ordered = false;
  HighestObjNum = std::max(HighestObjNum, obj->ObjNum);
  const std::string key = Key(obj->ObjNum);
  // When the number is taken, the handle passed in ends here. Callers must go on with the returned
  // pointer, not with one they kept from before.
  if (keepExisting)
    if (TPDFObject* present = ObjectTable->GetValue(key)) return present;
  // The plain pointer is taken first because the handle is empty after the move.
  TPDFObject* lent = obj.get();
  ObjectTable->AddValue(key, std::move(obj));
  return lent;
}

TPDFObject* TPDFWriter::AddObject(TPDFObject* obj, bool keepExisting) {
  if (!obj || obj->ObjNum == -1) return nullptr;
  // Unlike the handle overload, this returns the caller's object and not the stored one. The table
  // has not taken it, so it remains the caller's to release.
  if (keepExisting && ObjectTable->GetValue(Key(obj->ObjNum))) {
    Ordered = false;
    HighestObjNum = std::max(HighestObjNum, obj->ObjNum);
    return obj;
  }
  AddObject(PPDFObject(obj), false);
  return obj;
}

// Shares the objects instead of copying them, so later changes through the source dictionary show
// in the table too. Pages met here are not added to the page array.
void TPDFWriter::AddObjectsNoCopy(TPDFDictionary* dict, bool keepExisting) {
  if (!dict) return;
  for (TPDFDictionaryElement* p : dict->Pairs) {
    if (!p->Value || p->Value->ObjNum == -1) continue;
    if (keepExisting && ObjectTable->GetValue(p->GetKey())) continue;
    Ordered = false;
    HighestObjNum = std::max(HighestObjNum, p->Value->ObjNum);
    ObjectTable->AddValue(p->GetKey(), PPDFObject::Share(p->Value));
  }
}

// The common end of the import methods: a copy goes into the table, and the source remains
// independent of it. While CollectPages is set, a copied page also joins the end of Pages as the
// same object, not as a second copy.
TPDFObject* TPDFWriter::StoreDuplicate(const std::string& key, const TPDFObject* obj) {
  PPDFObject copy = CreateDuplicatePDFObject(obj);
  TPDFObject* stored = copy.get();
  Ordered = false;
  HighestObjNum = std::max(HighestObjNum, stored->ObjNum);
  ObjectTable->AddValue(key, std::move(copy));
  if (CollectPages && GetTypeName(stored) == "Page") Pages->Add(PPDFObject::Share(stored));
  return stored;
}

// Takes the dictionary by handle but stores copies, so the table does not depend on the source
// after the return.
void TPDFWriter::AddObjectsFromDictionary(TPDFOwned<TPDFDictionary> dict, bool keepExisting) {
  if (!dict) return;
  for (TPDFDictionaryElement* p : dict->Pairs) {
    if (!p->Value || p->Value->ObjNum == -1) continue;
    if (keepExisting && ObjectTable->GetValue(p->GetKey())) continue;
    StoreDuplicate(p->GetKey(), p->Value);
  }
}

void TPDFWriter::AddObjectsFromList(PPDFObjectList list, bool keepExisting) {
  if (!list) return;
  for (int i = 0; i < list->Count(); ++i) {
    TPDFObject* o = list->GetObject(i);
    if (!o || o->ObjNum == -1) continue;
    if (keepExisting && ObjectTable->GetValue(list->GetKey(i))) continue;
    StoreDuplicate(list->GetKey(i), o);
  }
}

// The result is a new copy unless the number is already taken and either keepExisting is set or
// the table holds this very object. Pointers into the source must therefore not be used for the
// stored one.
TPDFObject* TPDFWriter::ImportObject(PPDFObject obj, bool keepExisting) {
  if (!obj || obj->ObjNum == -1) return nullptr;
  Ordered = false;
  HighestObjNum = std::max(HighestObjNum, obj->ObjNum);
  const std::string key = Key(obj->ObjNum);
  if (TPDFObject* present = ObjectTable->GetValue(key)) {
    if (keepExisting) return present;
    if (present == obj.get()) {
      // The table's own object: the caller's holding ends, the table's stays.
      return present;
    }
    ObjectTable->Remove(key);
  }
  return StoreDuplicate(key, obj.get());
}

// Copies first and places the pages afterwards, so that page order follows the index and not the
// moment of copying. With index 2 and pages 5 and 9, page 5 is inserted at 2 and page 9 at 3; a
// negative index appends them in turn.
void TPDFWriter::ImportPages(TPDFOwned<TPDFDictionary> table, int index) {
  if (!table) return;
  std::vector<int32_t> pageNumbers;
  for (TPDFDictionaryElement* p : table->Pairs)
    if (p->Value && GetTypeName(p->Value) == "Page") pageNumbers.push_back(p->Value->ObjNum);
  const bool collect = CollectPages;
  // Otherwise StoreDuplicate would append each copied page at the end, and InsertPage would then
  // find it present and ignore the index.
  CollectPages = false;
  for (TPDFDictionaryElement* p : table->Pairs) {
    if (!p->Value || p->Value->ObjNum == -1) continue;
    const std::string key = Key(p->Value->ObjNum);
    // A number already in the table wins, so the page lookup below may find the earlier object in
    // place of a new copy.
    if (ObjectTable->GetValue(key)) continue;
    StoreDuplicate(key, p->Value);
  }
  CollectPages = collect;
  for (int32_t n : pageNumbers) {
    TPDFDictionary* page = AsDict(GetObjectByNumber(n));
    if (!page) continue;
    InsertPage(page, index);
    if (index >= 0) ++index;
  }
}

// Reserves nothing: two calls without a store between them give the same number. StoreNumbered
// does both steps together.
int32_t TPDFWriter::NextObjNum() const { return Ordered ? ReorderNext : HighestObjNum + 1; }

TPDFObject* TPDFWriter::GetObjectByNumber(int32_t n) const { return ObjectTable->GetValue(Key(n)); }

void TPDFWriter::ReplaceInfo(TPDFDictionary* info) {
  // Passing the current dictionary again must not release it, hence the comparison.
  if (Info != info) LetGoOf(Info);
  Info = info;
}

void TPDFWriter::KeepEncryption(std::unique_ptr<TKeptEncryption> kept) {
  if (!kept) return;
  Encrypt = true;
  EncryptMetadata = kept->EncryptMetadata;
  // The string method decides unless it is identity, when the stream method does. Identity strings
  // with AES-128 streams give AESMode 1; a method other than the two AES ones gives 0.
  const uint8_t method = kept->StringMethod == cmIdentity ? kept->StreamMethod : kept->StringMethod;
  AESMode = method == cmAES256 ? 2 : method == cmAES128 ? 1 : 0;
  KeptEncryption = std::move(kept);
}

void TPDFWriter::ReplaceMetadataStream(TPDFStream* stream) {
  MetadataStream = TPDFOwned<TPDFStream>::Share(stream);
}

void TPDFWriter::SetStreamContent(TPDFStream* stream, std::string_view data) {
  if (stream) stream->SetStreamContent(data);
}

void TPDFWriter::InsertPage(TPDFDictionary* page, int index) {
  // A page takes one place in the page array; a second import of the same
  // page comes as a copy under a new number.
  if (!page || Pages->Contains(page)) return;
  // With three pages, index 3 is passed on as it is, while 4 or a negative index becomes -1.
  Pages->Add(PPDFObject::Share(page), index < 0 || index > Pages->Count() ? -1 : index);
}

void TPDFWriter::Renumber(int32_t first) { ReorderObjects(first); }

// Does nothing while the table is still ordered, so a different first number has no effect until
// another object has been stored.
void TPDFWriter::ReorderObjects(int32_t first) {
  if (!ObjectTable || Ordered) return;
  SetStatus("Reordering objects");
  // Must be settled before the numbers change: it decides below whether the catalog has already
  // been renumbered as part of the table.
  const bool catalogStored =
      Catalog && Catalog->ObjNum > 0 && GetObjectByNumber(Catalog->ObjNum) == Catalog.get();
  ReorderNext = first;
  // The map is built in one pass (one sort, not one sorted insertion per
  // object), numbering the objects in table order as AssignNewNumber does.
  RenumberMap = std::make_unique<TPDFObjectList>(true);
  {
    // Two entries with the same object number share one new number. Entries 4, 9 and 12 in that
    // order with first 1 become 1, 2 and 3, and ReorderNext ends at 4.
    std::unordered_set<int32_t> numbered;
    std::vector<std::pair<std::string, PPDFObject>> entries;
    entries.reserve(ObjectTable->Pairs.size());
    for (TPDFDictionaryElement* p : ObjectTable->Pairs)
      if (p->Value && numbered.insert(p->Value->ObjNum).second)
        entries.emplace_back(Key(p->Value->ObjNum), MakePDFObject<TPDFNumber>(ReorderNext++));
    RenumberMap->AddMany(std::move(entries));
  }
  // The map holds every object of the table: a reference it does not
  // hold names no object, and would name whatever came to take its number.
  RenumberObjectTable(ObjectTable.get(), RenumberMap.get(), TUnmappedReference::Null);
  ObjectTable->SortByNumber([](TPDFDictionaryElement* p) { return p->Value->ObjNum; });
  // These dictionaries use old object numbers as their keys, so the keys themselves have to follow
  // the map. A key with no mapping stays as it is.
  auto rekey = [this](TPDFDictionary* dict) {
    if (!dict) return;
    for (int i = 0; i < dict->Count(); ++i) {
      TPDFDictionaryElement* p = dict->Pairs[size_t(i)];
      if (!p->Value) continue;
      const int32_t fresh = TPDFObjectList::MapObjNum(RenumberMap.get(), std::atoi(p->GetKey().c_str()));
      if (fresh > 0) dict->RenameElement(i, Key(fresh));
    }
  };
  rekey(OutlineItems);
  rekey(ImportedAnnotations.get());
  for (TPDFDictionaryElement* p : FormFields->Pairs) {
    if (!p->Value) continue;
    RenumberReferences(p->Value, RenumberMap.get());
    const int32_t n = TPDFObjectList::MapObjNum(RenumberMap.get(), p->Value->ObjNum);
    if (n > 0) p->Value->SetObjNum(n);
  }
  for (TPDFObjectList* list : {&AllNames, &JavaScriptNames, &AppearanceNames, &EmbeddedFileNames}) {
    for (int i = 0; i < list->Count(); ++i) {
      TPDFObject* v = list->GetObject(i);
      if (!v) continue;
      // A reference carries the target's number itself, so that is replaced directly. Other values
      // are searched for references inside them.
      if (v->IsReference()) {
        const int32_t n = TPDFObjectList::MapObjNum(RenumberMap.get(), v->ObjNum);
        if (n > 0) v->ObjNum = n;
      } else {
        RenumberReferences(v, RenumberMap.get());
      }
    }
  }
  // A catalog in the table has been mapped already. Mapping it twice would read its new numbers as
  // old ones and point it at the wrong objects.
  if (Catalog && !catalogStored) {
    RenumberReferences(Catalog.get(), RenumberMap.get(), TUnmappedReference::Null);
    if (Catalog->ObjNum > 0) Catalog->SetObjNum(TPDFObjectList::MapObjNum(RenumberMap.get(), Catalog->ObjNum));
  }
  // Objects the writer holds outside the table keep their references valid.
  for (TPDFObject* held : {static_cast<TPDFObject*>(Info), static_cast<TPDFObject*>(MetadataStream.get()),
                           static_cast<TPDFObject*>(Outlines)}) {
    if (!held || (held->ObjNum > 0 && GetObjectByNumber(held->ObjNum) == held)) continue;
    RenumberReferences(held, RenumberMap.get(), TUnmappedReference::Null);
  }
  // Keeps NextObjNum the same whether it answers from ReorderNext or, after the next store, from
  // HighestObjNum.
  HighestObjNum = ReorderNext - 1;
  if (Catalog) {
    if (Outlines && Outlines->ObjNum > 0)
      Catalog->SetValue("Outlines", TPDFIndirectObject::CreateIndirect(Outlines->ObjNum));
    if (AcroForm && AcroForm->ObjNum > 0)
      Catalog->SetValue("AcroForm", TPDFIndirectObject::CreateIndirect(AcroForm->ObjNum));
  }
  Ordered = true;
}

// The date parts are not padded: month 3, weekday 2 and day 5 add 325 after the year. Such stems
// can coincide across days, so the set of names handed out decides, not the stem.
std::string TPDFWriter::MakeResourceName(int, std::string_view prefix) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const std::string stem = std::string(prefix) + std::to_string(tm.tm_year + 1900) +
                           std::to_string(tm.tm_mon + 1) + std::to_string(tm.tm_wday) +
                           std::to_string(tm.tm_mday);
  thread_local std::mt19937 random(std::random_device{}());
  // The lock covers the shared set of names; the generator is per thread and needs none.
  std::lock_guard<std::mutex> guard(resourceNamesLock_);
  // Random parts first, as callers expect them; once a day's 999 are used
  // up, a running suffix keeps the names apart.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = stem + std::to_string(std::uniform_int_distribution<int>(1, 999)(random));
    if (resourceNames_.insert(name).second) return name;
  }
  // The x keeps these names apart from the purely numeric endings above, and the loop ends at the
  // first number not yet in the set.
  for (int n = 1;; ++n) {
    std::string name = stem + "x" + std::to_string(n);
    if (resourceNames_.insert(name).second) return name;
  }
}

// ---- queries ---------------------------------------------------------------------------

TPDFDictionary* TPDFWriter::GetPage(int index) {
  // Pages count from 1, and zero or less means the last page. With five pages, 1 gives the first,
  // 0 the fifth and 6 null.
  const int count = Pages->Count();
  if (count == 0 || index > count) return nullptr;
  if (index <= 0) index = count;
  return AsDict(ResolveObject(Pages->Items[size_t(index - 1)], 0));
}

std::string TPDFWriter::GetPageContent(int index) {
  TPDFObject* contents = GetPageContents(index);
  if (!contents) return {};
  if (contents->IsStream()) return GetStreamContentAsString(static_cast<TPDFStream*>(contents), true);
  std::string out;
  if (contents->IsArray())
    for (TPDFObject* e : static_cast<TPDFArray*>(contents)->Items) {
      // The space and line break after each part keep the last operator of one stream from running
      // into the first of the next.
      TPDFObject* s = ResolveObject(e, 0);
      if (s && s->IsStream()) out += GetStreamContentAsString(static_cast<TPDFStream*>(s), true) + " \n";
    }
  return out;
}

TPDFObject* TPDFWriter::GetObject(const TPDFObject* reference) {
  return reference ? GetObjectByNumber(reference->ObjNum) : nullptr;
}

int TPDFWriter::GetPageCount() { return Pages->Count(); }

void TPDFWriter::GetMediaBox(int index, TPDFRect& rect) {
  // This default stands when the page is missing or its box is not four numbers.
  rect = TPDFRect{0, 0, 596, 842};
  TPDFDictionary* page = GetPage(index);
  if (!page) return;
  TPDFObject* box = ResolveObject(page->GetValue("MediaBox"), 0);
  if (!IsFourNumbers(box)) return;
  ArrayToRect(box, rect);
  // Corners may be given in either order: Left 612 and Right 0 come out as Left 0 and Right 612.
  if (rect.Left > rect.Right) std::swap(rect.Left, rect.Right);
  if (rect.Bottom > rect.Top) std::swap(rect.Bottom, rect.Top);
}

void TPDFWriter::GetCropBox(int index, TPDFRect& rect) {
  rect = TPDFRect{0, 0, 596, 842};
  TPDFDictionary* page = GetPage(index);
  if (!page) return;
  TPDFObject* box = ResolveObject(page->GetValue("CropBox"), 0);
  // An absent CropBox falls back to the media box, whereas one that is present but not four
  // numbers leaves the default.
  if (!box) return GetMediaBox(index, rect);
  if (!IsFourNumbers(box)) return;
  ArrayToRect(box, rect);
  if (rect.Left > rect.Right) std::swap(rect.Left, rect.Right);
  if (rect.Bottom > rect.Top) std::swap(rect.Bottom, rect.Top);
}

int TPDFWriter::GetPageRotation(int index) {
  TPDFDictionary* page = GetPage(index);
  if (!page) return 0;
  TPDFObject* r = ResolveObject(page->GetValue("Rotate"), 0);
  if (!r || !r->IsNumber()) return 0;
  return NormalizeRotation(static_cast<TPDFNumber*>(r)->IntValue);
}

TPDFDictionary* TPDFWriter::GetPageResources(int index) {
  TPDFDictionary* page = GetPage(index);
  return page ? AsDict(ResolveObject(page->GetValue("Resources"), 0)) : nullptr;
}

TPDFDictionary* TPDFWriter::GetPageProperties(int index) {
  return GetPageResourceCategory(index, "Properties");
}

TPDFObject* TPDFWriter::GetPageAnnots(int index) {
  TPDFDictionary* page = GetPage(index);
  // Returned unresolved, so it may be a reference; GetPageContents resolves its value.
  return page ? page->GetValue("Annots") : nullptr;
}

TPDFObject* TPDFWriter::GetPageContents(int index) {
  TPDFDictionary* page = GetPage(index);
  return page ? ResolveObject(page->GetValue("Contents"), 0) : nullptr;
}

TPDFDictionary* TPDFWriter::GetFormFontResources() {
  if (!AcroForm) return nullptr;
  TPDFDictionary* dr = AsDict(ResolveObject(AcroForm->GetValue("DR"), 0));
  return dr ? AsDict(ResolveObject(dr->GetValue("Font"), 0)) : nullptr;
}

// ---- serialisation -----------------------------------------------------------------

std::string TPDFWriter::FormatRealNumber(double value) {
  // PDF has no notation for infinity or NaN.
  if (!std::isfinite(value)) return "0.000";
  // Three decimals unless the value needs more: a tolerance at single
  // precision keeps computed coordinates short while a 0.000488 read from a
  // file comes back as it was.
  const double tolerance = 1e-7 * std::max(1.0, std::fabs(value));
  // The largest double has 309 digits before the point; with sign, point and twelve decimals that
  // still fits.
  char buf[400];
  for (int precision = 3; precision <= 12; ++precision) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    if (ec != std::errc()) return "0.000";
    double back = 0;
    std::from_chars(buf, end, back);
    if (std::fabs(back - value) <= tolerance || precision == 12) {
      std::string text(buf, end);
      // A tiny negative such as -0.00000005 passes at three decimals and would otherwise keep its
      // sign.
      if (text == "-0.000") text = "0.000";
      return text;
    }
  }
  return "0.000";
}

void TPDFWriter::PrepareCipher(int32_t number, bool stream) {
  Security->Method = stream ? streamCryptMethod_ : stringCryptMethod_;
  // AES-256 uses the file key directly. Other methods derive a key from the object number, with
  // generation 0 to match the headers and references written here.
  if (Security->Method != cmAES256) {
    Security->ComputeObjectKey(number, 0);
    Security->InitCipher(Security->ObjectKey);
  }
}

void TPDFWriter::EncryptBytes(std::string& bytes, int32_t number, bool stream) {
  if (bytes.empty()) return;
  PrepareCipher(number, stream);
  bytes = Security->EncryptData(bytes);
}

// Appends to accumulator_ and calls itself for nested values. The number remains that of the
// outermost object, because nested strings are encrypted under the object that contains them.
// Numbers, booleans, literal strings and references bring their own leading space, which separates
// them from a preceding key or element.
void TPDFWriter::Serialise(TPDFObject* obj, bool encrypt, int32_t number) {
  if (!obj) return;
  if (depth_ > kMaxObjectNesting) pdfbase::RaiseNamedError("Nesting too deep", "ObjectToString");
  ++depth_;
  std::string& out = accumulator_;
  switch (obj->Kind) {
    case pkBoolean: out += static_cast<TPDFBoolean*>(obj)->Value ? " true" : " false"; break;
    case pkNumber: {
      auto* n = static_cast<TPDFNumber*>(obj);
      out += ' ';
      out += n->IsReal() ? FormatRealNumber(n->RealValue) : std::to_string(n->IntValue);
      break;
    }
    case pkString: {
      auto* s = static_cast<TPDFString*>(obj);
      // Works on a copy, so the object keeps its plain value and can be serialised again.
      std::string bytes = s->Value;
      if (encrypt) EncryptBytes(bytes, number, false);
      if (s->IsHex) {
        out += "\r\n<";
        out += BytesToHex(bytes, 32);
        out += '>';
      } else {
        out += " (";
        // Escaping follows encryption, since encrypted bytes may contain parentheses or
        // backslashes and a reader undoes the two in reverse order.
        out += platform::escape::PdfLiteral(bytes, platform::escape::Controls::Named);
        out += ')';
      }
      break;
    }
    case pkName:
      out += '/';
      out += EscapePDFName(static_cast<TPDFName*>(obj)->Value);
      break;
    case pkArray: {
      out += '[';
      const size_t open = out.size();
      bool first = true;
      for (TPDFObject* e : static_cast<TPDFArray*>(obj)->Items) {
        if (!e) continue;
        Serialise(e, encrypt, number);
        // Drops the first element's separator, giving [1 2 3] instead of [ 1 2 3]. The place is
        // kept as an offset because the string may move as it grows.
        if (first && out.size() > open && out[open] == ' ') out.erase(open, 1);
        first = false;
      }
      out += ']';
      break;
    }
    case pkDictionary:
      out += "<<";
      for (TPDFDictionaryElement* p : static_cast<TPDFDictionary*>(obj)->Pairs) {
        if (!p->Value) continue;
        out += '/';
        out += EscapePDFName(p->GetKey());
        Serialise(p->Value, encrypt, number);
      }
      out += ">>";
      break;
    case pkStream: {
      auto* s = static_cast<TPDFStream*>(obj);
      s->LoadDeferredContent();
      static const std::string kNoData;
      const std::string& data = s->Data ? s->Data->Bytes() : kNoData;
      const auto rawSize = int32_t(data.size());
      bool encryptData = false;
      if (!data.empty() && encrypt) {
        // Metadata left clear: a kept encryption says so in its dictionary
        // (readers then take every metadata stream as it is); the writer's
        // own packet is marked with the crypt filter.
        const bool clearMetadata =
            !Security->EncryptMetadata &&
            (KeptEncryption ? GetTypeName(s->Dictionary) == "Metadata" : s == MetadataStream.get());
        if (!clearMetadata) {
          encryptData = true;
        } else if (!KeptEncryption) {
          // A Crypt filter with no name given means Identity, which tells readers that this stream
          // is not encrypted.
          auto crypt = MakePDFObject<TPDFArray>();
          crypt->Add(MakePDFObject<TPDFName>("Crypt"));
          s->Dictionary->SetValue("Filter", std::move(crypt));
        }
      }
      // Decode parameters mean nothing without a filter. The test comes after the Crypt step
      // because that step may have set one.
      if (s->Dictionary->GetValue("DecodeParms") && !s->Dictionary->GetValue("Filter"))
        s->Dictionary->Remove("DecodeParms");
      // Length is written ahead of the data, so the encrypted size is needed before encrypting and
      // must match what EncryptDataTo appends. With AES, 100 bytes become 112 with padding plus a
      // 16-byte vector, 128 in all.
      const size_t written = encryptData ? EncryptedDataSize(streamCryptMethod_, data.size()) : data.size();
      s->Dictionary->SetInteger("Length", int32_t(written));
      Serialise(s->Dictionary, encrypt, number);
      out += "stream\r\n";
      // The data goes into the object's text once, encrypted on the way,
      // with room for the object's end, so that a large stream is neither
      // copied nor moved again.
      constexpr size_t kObjectEnd = 32;
      out.reserve(out.size() + written + kObjectEnd);
      if (encryptData) {
        // Must come after the dictionary: its strings may have switched Security to the string
        // method and key.
        PrepareCipher(number, true);
        Security->EncryptDataTo(data, out);
      } else {
        out += data;
      }
      out += "\r\nendstream";
      const bool fromFile = !s->SourceFile.empty() && s->SourceOffset != -1;
      if (fromFile) {
        // Large inputs are not kept twice: the data is read again if needed.
        s->Dictionary->SetInteger("Length", rawSize);
        s->Data->Clear();
        s->Deferred = true;
      } else if (written != size_t(rawSize)) {
        s->Dictionary->SetInteger("Length", rawSize);
      }
      break;
    }
    case pkNull: out += " null"; break;
    case pkReference:
      out += ' ';
      out += std::to_string(obj->ObjNum);
      out += " 0 R";
      break;
    // Goes out verbatim, with no separator or escaping added.
    case pkLiteral: out += static_cast<TPDFLiteral*>(obj)->Value; break;
    default: break;
  }
  --depth_;
}

void TPDFWriter::ObjectToString(TPDFObject* obj, bool encrypt, std::string& text, bool noHeader) {
  if (Aborted || !obj) return;
  // Must precede serialising, so that the dictionary's text holds the completed values.
  if (obj == EncryptDictionary) CompleteEncryptDictionary(*EncryptDictionary, *Security);
  accumulator_.clear();
  // An exception for deep nesting leaves the counter raised, so each top-level object starts again
  // from zero.
  depth_ = 0;
  if (!noHeader) accumulator_ = std::to_string(obj->ObjNum) + " 0 obj\r\n";
  Serialise(obj, encrypt, obj->ObjNum);
  if (accumulator_.empty() || accumulator_.back() != '\n') accumulator_ += "\r\n";
  if (!noHeader) accumulator_ += "endobj\r\n";
  text = std::move(accumulator_);
  accumulator_.clear();
}

// The usual path builds the whole object as one string. A large unencrypted stream still waiting
// in its source file is copied straight to the output instead, so it need not be held in memory.
void TPDFWriter::WriteObject(TPDFObject* obj, bool encrypt) {
  if (Aborted || !obj) return;
  auto* s = obj->IsStream() ? static_cast<TPDFStream*>(obj) : nullptr;
  // Only large data is worth the pieces; encrypted data is a whole-buffer
  // affair, and so is a file that is gone (the usual path writes what it can).
  constexpr int32_t kPiecewiseFrom = int32_t(1) << 20;
  // The deferred stream's Length is the size the header will announce, so it must equal what
  // CopyDeferredContent writes. Exactly 1048576 bytes still takes the usual path; one more goes
  // piecewise.
  const TPDFNumber* length = s && s->Dictionary ? s->Dictionary->GetNumber("Length") : nullptr;
  const bool piecewise = s && !encrypt && Output && s->Deferred && !s->SourceFile.empty() && length &&
                         length->IntValue > kPiecewiseFrom && std::ifstream(s->SourceFile, std::ios::binary).good();
  if (!piecewise) {
    std::string text;
    ObjectToString(obj, encrypt, text, false);
    WriteText(text);
    return;
  }
  if (s->Dictionary->GetValue("DecodeParms") && !s->Dictionary->GetValue("Filter"))
    s->Dictionary->Remove("DecodeParms");
  accumulator_ = std::to_string(obj->ObjNum) + " 0 obj\r\n";
  depth_ = 0;
  Serialise(s->Dictionary, false, obj->ObjNum);
  accumulator_ += "stream\r\n";
  // The header must reach the output before the data, which bypasses the accumulator.
  WriteText(accumulator_);
  accumulator_.clear();
  s->CopyDeferredContent(*Output);
  WriteText("\r\nendstream\r\nendobj\r\n");
}

void TPDFWriter::WriteText(std::string_view text) {
  if (Output && !text.empty()) Output->WriteBytes(text);
}

void TPDFWriter::FlushOutput() {
  // The cast gives null for a memory stream or no output, and then there is nothing to flush.
  if (auto* file = dynamic_cast<TFileStream*>(Output.get())) file->Flush();
}

void TPDFWriter::BuildInfoDictionary() {
  if (Aborted) return;
  // An Info whose number is in the table is left as it is, so a second call does not build
  // another.
  if (Info && Info->ObjNum > 0 && GetObjectByNumber(Info->ObjNum)) return;
  // Not in the table, so the writer's own: the table takes it (a copy).
  TPDFOwned<TPDFDictionary> info(std::exchange(Info, nullptr));
  if (!info) info = MakePDFObject<TPDFDictionary>();
  info->SetObjNum(NextObjNum());
  const std::pair<const char*, const std::string*> fields[] = {
      {"Title", &DocInfo.Title},     {"Author", &DocInfo.Author},   {"Subject", &DocInfo.Subject},
      {"Keywords", &DocInfo.Keywords}, {"Creator", &DocInfo.Creator}, {"Producer", &DocInfo.Producer}};
  // An empty field is skipped, not cleared: a Title already in the dictionary survives when
  // DocInfo has none. Both dates are always replaced.
  for (const auto& [key, value] : fields)
    if (!value->empty()) info->SetValue(key, MakePDFObject<TPDFString>(*value));
  info->SetValue("CreationDate", MakePDFObject<TPDFString>(DateToPDFDate(DocInfo.CreationDate)));
  info->SetValue("ModDate", MakePDFObject<TPDFString>(DateToPDFDate(DocInfo.ModDate)));
  // Info must now point to the table's copy, because the original ends with its handle.
  Info = AsDict(ImportObject(std::move(info), true));
}

// ---- helpers of the save steps -------------------------------------------------------

TPDFObject* TPDFWriter::StoreNumbered(PPDFObject obj, bool keepExisting) {
  // AddObject raises HighestObjNum to this number, so the next call gets a fresh one: after ten
  // objects numbered from 1, successive calls give 11 and 12.
  obj->SetObjNum(NextObjNum());
  return AddObject(std::move(obj), keepExisting);
}

void TPDFWriter::SortObjectTable() {
  // Sorts by number because the keys are text, in which 10 would come before 9.
  ObjectTable->SortByNumber([](TPDFDictionaryElement* p) { return p->Value->ObjNum; });
}

// Writes the lowest count bytes, highest first: 1000 in three bytes is 00 03 E8. Higher bytes are
// dropped if count is too small, and count must not exceed 8, the width of the shifted value.
std::string BigEndianBytes(int64_t value, int count) {
  std::string out;
  for (int i = count - 1; i >= 0; --i) out += char((uint64_t(value) >> (8 * i)) & 0xFF);
  return out;
}

// Zero needs 0 bits, 255 needs 8 and 256 needs 9. The unsigned copy lets the shift end at zero
// even for a negative value, which gives 64.
int BitsNeeded(int64_t value) {
  int bits = 0;
  for (auto v = uint64_t(value); v; v >>= 1) ++bits;
  return bits;
}

}  // namespace pdfcore
