// Attachments and the outline tree of the page creator.
#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "pdf/compose/CreatorOptions_unit.h"
#include "pdf/compose/PDFCreator_unit.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"

namespace pdfcompose {

using namespace pdfcore;

namespace {

// Files from this size on are not embedded (the stream lengths of the
// object model are 32-bit).
constexpr uintmax_t kMaxEmbeddedFileSize = uintmax_t(2) << 30;


std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

int32_t StoreEmbeddedFileStream(TPDFWriter& writer, const std::string& path, bool compress) {
  const std::optional<uint64_t> size = platform::fs::FileSize(path);
  if (!size) return -1;
  if (*size >= kMaxEmbeddedFileSize) {
    platform::log::Line("EmbedFile -- file too large to embed: " + path);
    return -1;
  }
  const std::string now = DateTimeToPDFDate(NowDateTime());
  auto stream = MakePDFObject<TPDFStream>();
  stream->LoadContentFromFile(path);
  auto params = MakePDFObject<TPDFDictionary>();
  params->SetValue("Size", MakePDFObject<TPDFNumber>(int32_t(*size)));
  params->SetValue("CreationDate", MakePDFObject<TPDFString>(now));
  params->SetValue("ModDate", MakePDFObject<TPDFString>(now));
  stream->Dictionary->SetValue("Params", std::move(params));
  // Both sizes are those of the file, whatever the filter makes of it.
  stream->Dictionary->SetValue("DL", MakePDFObject<TPDFNumber>(int32_t(*size)));
  if (compress) {
    stream->Dictionary->SetName("Type", "EmbeddedFile");
    stream->EncodeContent("FlateDecode");
  } else {
    stream->Dictionary->SetName("Subtype", "audio/mpeg");
  }
  return StoreNewObject(writer, std::move(stream))->ObjNum;
}

int32_t TPDFCreator::EmbedFile(const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> guard(Writer->Lock);
  const int32_t data = StoreEmbeddedFileStream(*Writer, fileName, true);
  if (data <= 0) return -1;
  const std::string name = EncodePDFTextString(BaseName(fileName));
  auto spec = MakePDFObject<TPDFDictionary>();
  spec->SetName("Type", "Filespec");
  spec->SetValue("UF", MakePDFObject<TPDFString>(name));
  spec->SetValue("F", MakePDFObject<TPDFString>(name));
  auto ef = MakePDFObject<TPDFDictionary>();
  ef->SetValue("F", PDFRef(data));
  spec->SetValue("EF", std::move(ef));
  const int32_t specNumber = StoreNewObject(*Writer, std::move(spec))->ObjNum;

  // The writer's name lists compare ignoring case; files are kept by their
  // exact name, so a name differing only in case gets a key of its own.
  TPDFObjectList& files = Writer->EmbeddedFileNames;
  std::string key = name;
  for (int k = 2;; ++k) {
    const int i = files.IndexOf(key);
    if (i < 0) break;
    if (files.GetKey(i) == key) {
      files.Delete(key);
      break;
    }
    key = name + " (" + std::to_string(k) + ")";
  }
  files.Add(key, PDFRef(specNumber));
  // The name trees are built only when some name exists.
  if (Writer->AllNames.Count() == 0) Writer->AllNames.Add(key, PPDFObject());
  return specNumber;
}

int TPDFCreator::AddBookmark(std::string_view title, int parent, std::string_view options) {
  const int index = int(Bookmarks.size());
  if (parent >= index) parent = -1;
  if (parent < 0) parent = -1;
  Bookmarks.push_back(TBkmData{std::string(title), std::string(options), parent, index});
  return index;
}

void TPDFCreator::WriteOutlines() {
  if (outlinesWritten_) return;
  outlinesWritten_ = true;
  if (Bookmarks.empty() || Writer->GetPageCount() == 0) return;
  std::vector<TBkmData> sorted = Bookmarks;
  std::stable_sort(sorted.begin(), sorted.end(), [](const TBkmData& a, const TBkmData& b) {
    return a.Parent != b.Parent ? a.Parent < b.Parent : a.Index < b.Index;
  });
  std::lock_guard<std::recursive_mutex> guard(Writer->Lock);
  const size_t n = sorted.size();
  std::map<int, size_t> position;  // entry index -> position in sorted
  for (size_t i = 0; i < n; ++i) position[sorted[i].Index] = i;

  std::vector<TPDFOwned<TPDFDictionary>> items;
  std::vector<bool> open(n, false);
  for (size_t i = 0; i < n; ++i) {
    auto item = MakePDFObject<TPDFDictionary>();
    item->SetValue("Title", MakePDFObject<TPDFString>(EncodePDFTextString(sorted[i].Title)));
    int32_t action = 0;
    for (const auto& [key, value] : ReadOptionText(sorted[i].Options)) {
      if (key == "open") {
        open[i] = ReadTrueFalse(value).value_or(false);
      } else if (key == "destpage") {
        const int page = ReadInteger(value).value_or(1);
        if (page >= 1 && page <= Writer->GetPageCount()) {
          TPDFDictionary* p = Writer->GetPage(page);
          if (p && p->ObjNum > 0) {
            auto dest = MakePDFObject<TPDFArray>();
            dest->Add(PDFRef(p->ObjNum));
            dest->Add(MakePDFObject<TPDFName>("Fit"));
            item->SetValue("Dest", std::move(dest));
          }
        }
      } else if (key == "link") {
        if (int32_t a = CreateAction(0, 0, "link=\"" + value + "\"")) action = a;
      } else if (key == "openfile") {
        if (int32_t a = CreateAction(1, action, "file=\"" + value + "\"")) action = a;
      } else if (key == "action") {
        if (int v = ReadInteger(value).value_or(0); v > 0) action = v;
      }
    }
    if (action > 0) item->SetValue("A", PDFRef(action));
    items.push_back(std::move(item));
  }
  // Numbers above every object of the writer, the actions included.
  const int32_t first = Writer->NextObjNum();
  auto numberOf = [&](size_t i) { return first + int32_t(i); };
  const int32_t rootNumber = first + int32_t(n);
  auto root = MakePDFObject<TPDFDictionary>();
  root->SetName("Type", "Outlines");
  // Children of each parent are consecutive after the sort.
  auto link = [&](TPDFDictionary* parentDict, int32_t parentNumber, int parentIndex, bool isOpen) {
    std::vector<size_t> kids;
    for (size_t i = 0; i < n; ++i)
      if (sorted[i].Parent == parentIndex) kids.push_back(i);
    if (kids.empty()) return;
    parentDict->SetValue("First", PDFRef(numberOf(kids.front())));
    parentDict->SetValue("Last", PDFRef(numberOf(kids.back())));
    const int count = int(kids.size());
    parentDict->SetInteger("Count", isOpen ? count : -count);
    for (size_t k = 0; k < kids.size(); ++k) {
      items[kids[k]]->SetValue("Parent", PDFRef(parentNumber));
      if (k + 1 < kids.size()) items[kids[k]]->SetValue("Next", PDFRef(numberOf(kids[k + 1])));
    }
  };
  link(root.get(), rootNumber, -1, true);
  for (size_t i = 0; i < n; ++i) link(items[i].get(), numberOf(i), sorted[i].Index, open[i]);

  for (size_t i = 0; i < n; ++i) {
    items[i]->SetObjNum(numberOf(i));
    Writer->AddObject(items[i].Release(), false);
  }
  TPDFDictionary* tree = root.get();
  tree->SetObjNum(rootNumber);
  if (!Writer->Outlines) {
    Writer->AddObject(root.Release(), false);
    Writer->Outlines = tree;
    Writer->Catalog->SetValue("Outlines", PDFRef(rootNumber));
    return;
  }
  // Appended to the writer's outline: our top items follow its last one.
  TPDFDictionary* outlines = Writer->Outlines;
  TPDFDictionary* last = nullptr;
  std::set<TPDFDictionary*> seen;
  for (TPDFObject* o = Writer->ResolveObject(outlines->GetValue("First"), 0); o && o->IsDictionary();) {
    auto* d = static_cast<TPDFDictionary*>(o);
    if (!seen.insert(d).second) break;
    last = d;
    o = Writer->ResolveObject(d->GetValue("Next"), 0);
  }
  for (size_t i = 0; i < n; ++i)
    if (sorted[i].Parent < 0) {
      auto* d = static_cast<TPDFDictionary*>(Writer->GetObjectByNumber(numberOf(i)));
      d->SetValue("Parent", PDFRef(outlines->ObjNum));
    }
  if (last)
    last->SetValue("Next", PDFRef(numberOf(0)));
  else
    outlines->SetValue("First", PDFRef(numberOf(0)));
  if (TPDFObject* l = tree->GetValue("Last")) outlines->SetValue("Last", PDFRef(l->ObjNum));
  const TPDFNumber* count = outlines->GetNumber("Count");
  const TPDFNumber* mine = tree->GetNumber("Count");
  outlines->SetInteger("Count", (count ? std::abs(count->IntValue) : 0) + (mine ? mine->IntValue : 0));
}

}  // namespace pdfcompose
