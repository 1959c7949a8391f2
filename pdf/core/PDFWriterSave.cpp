// The save steps of TPDFWriter: catalog building with the font and image
// writer threads, and the file layout (objects, object streams,
// cross-reference data, trailer).
#include <lcms2.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <thread>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/core/PDFEncryptionWrite_unit.h"
#include "pdf/core/PDFMetadata_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "platform/fs.h"

namespace pdfcore {

namespace {

std::string Key(int32_t n) { return std::to_string(n); }

// Runs Jobs in batches of at most BatchSize threads, each batch waited for
// whole before the next starts. The first failure is handed back.
template <class Job>
std::exception_ptr RunBatches(const std::vector<Job*>& jobs, int batchSize,
                              const std::function<void(Job*)>& run) {
  std::exception_ptr failure;
  std::mutex failureLock;
  for (size_t at = 0; at < jobs.size(); at += size_t(batchSize)) {
    std::vector<std::thread> batch;
    for (size_t i = at; i < std::min(jobs.size(), at + size_t(batchSize)); ++i)
      batch.emplace_back([&, job = jobs[i]] {
        try {
          run(job);
        } catch (...) {
          std::lock_guard<std::mutex> guard(failureLock);
          if (!failure) failure = std::current_exception();
        }
      });
    for (std::thread& t : batch) t.join();
  }
  return failure;
}

std::string ExceptionText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

void TPDFWriter::RunWriterThreads() {
  if (Fonts.empty() && Images.empty()) return;
  if (!UseThreads) {
    for (auto& f : Fonts) f->WriteFont(*this);
    for (auto& i : Images) i->WriteImage(*this);
    return;
  }
  const int batch = std::clamp(ThreadCount, 1, 64);
  std::exception_ptr failure;
  // One dispatcher runs the batches, fonts before images; the caller waits
  // for it.
  std::thread dispatcher([&] {
    std::vector<TPDFWriterFont*> fonts;
    for (auto& f : Fonts) fonts.push_back(f.get());
    std::vector<TPDFWriterImage*> images;
    for (auto& i : Images) images.push_back(i.get());
    failure = RunBatches<TPDFWriterFont>(fonts, batch, [this](TPDFWriterFont* f) { f->WriteFont(*this); });
    std::exception_ptr imageFailure =
        RunBatches<TPDFWriterImage>(images, batch, [this](TPDFWriterImage* i) { i->WriteImage(*this); });
    if (!failure) failure = imageFailure;
  });
  dispatcher.join();
  // A font or image that failed would leave references to objects that
  // were never stored: the save fails instead.
  if (failure) pdfbase::RaiseNamedError("A font or image could not be written: " + ExceptionText(failure),
                                        "CreateCatalog");
}

void TPDFWriter::BuildNameTrees() {
  if (AllNames.Count() == 0) return;
  // Name trees are searched by byte comparison, whatever order the keyed
  // lists keep.
  std::vector<std::pair<std::string, TPDFObject*>> entries;
  for (int i = 0; i < AllNames.Count(); ++i) {
    TPDFObject* v = AllNames.GetObject(i);
    if (!v) continue;
    if (v->IsReference() && !GetObjectByNumber(v->ObjNum)) continue;
    entries.emplace_back(AllNames.GetKey(i), v);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  auto dests = MakePDFObject<TPDFArray>();
  auto scripts = MakePDFObject<TPDFArray>();
  auto appearances = MakePDFObject<TPDFArray>();
  std::string firstDest, lastDest;
  for (const auto& [name, value] : entries) {
    if (Aborted) break;
    TPDFArray* target = nullptr;
    if (JavaScriptNames.IndexOf(name) >= 0)
      target = scripts.get();
    else if (AppearanceNames.IndexOf(name) >= 0)
      target = appearances.get();
    else if (EmbeddedFileNames.IndexOf(name) < 0) {
      target = dests.get();
      if (firstDest.empty()) firstDest = name;
      lastDest = name;
    }
    if (!target) continue;
    target->Add(MakePDFObject<TPDFString>(name));
    target->Add(value->IsReference() ? PPDFObject(PDFRef(value->ObjNum)) : CreateDuplicatePDFObject(value));
  }
  auto store = [this] { return StoreNumbered(MakePDFObject<TPDFDictionary>(), true); };
  if (dests->Count() > 0) {
    NamesLeaf = store();
    auto limits = MakePDFObject<TPDFArray>();
    limits->Add(MakePDFObject<TPDFString>(firstDest));
    limits->Add(MakePDFObject<TPDFString>(lastDest));
    NamesLeaf->SetValue("Limits", std::move(limits));
    NamesLeaf->SetValue("Names", std::move(dests));
    DestsNode = store();
    auto kids = MakePDFObject<TPDFArray>();
    kids->Add(PDFRef(NamesLeaf->ObjNum));
    DestsNode->SetValue("Kids", std::move(kids));
  }
  NamesDictionary = store();
  if (DestsNode) NamesDictionary->SetValue("Dests", PDFRef(DestsNode->ObjNum));
  for (auto [array, key] : {std::pair{&scripts, "JavaScript"}, std::pair{&appearances, "AP"}}) {
    if ((*array)->Count() == 0) continue;
    TPDFDictionary* tree = store();
    tree->SetValue("Names", std::move(*array));
    NamesDictionary->SetValue(key, PDFRef(tree->ObjNum));
  }
  if (EmbeddedFileNames.Count() > 0) {
    std::vector<std::pair<std::string, TPDFObject*>> files;
    for (int i = 0; i < EmbeddedFileNames.Count(); ++i)
      if (TPDFObject* v = EmbeddedFileNames.GetObject(i)) files.emplace_back(EmbeddedFileNames.GetKey(i), v);
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto names = MakePDFObject<TPDFArray>();
    for (const auto& [name, value] : files) {
      names->Add(MakePDFObject<TPDFString>(name));
      names->Add(value->IsReference() || value->ObjNum > 0 ? PPDFObject(PDFRef(value->ObjNum))
                                                           : CreateDuplicatePDFObject(value));
    }
    TPDFDictionary* tree = store();
    tree->SetValue("Names", std::move(names));
    NamesDictionary->SetValue("EmbeddedFiles", PDFRef(tree->ObjNum));
  }
}

void TPDFWriter::BuildPageTree() {
  // The root is the writer's own until here; the table takes it.
  PageTreeRoot = StoreNumbered(TPDFOwned<TPDFDictionary>(std::exchange(PageTreeRoot, nullptr)), false);
  const int count = Pages->Count();
  PageTreeRoot->SetInteger("Count", count);
  PageTreeRoot->SetName("Type", "Pages");
  auto rootKids = MakePDFObject<TPDFArray>();
  for (int first = 0; first < count; first += 100) {
    TPDFDictionary* node = StoreNumbered(MakePDFObject<TPDFDictionary>(), false);
    node->SetName("Type", "Pages");
    node->SetValue("Parent", PDFRef(PageTreeRoot->ObjNum));
    auto kids = MakePDFObject<TPDFArray>();
    for (int i = first; i < std::min(count, first + 100); ++i) {
      TPDFObject* p = Pages->Items[size_t(i)];
      if (!p || !p->IsDictionary()) continue;
      auto* page = static_cast<TPDFDictionary*>(p);
      if (page->ObjNum <= 0 || GetObjectByNumber(page->ObjNum) != page) {
        // A page given to the writer without a number still needs one.
        StoreNumbered(TPDFOwned<TPDFDictionary>::Share(page), false);
      }
      if (TPDFObject* crop = page->GetValue("CropBox")) {
        page->SetValue("ArtBox", CreateDuplicatePDFObject(crop));
      } else if (TPDFObject* media = page->GetValue("MediaBox")) {
        page->SetValue("ArtBox", CreateDuplicatePDFObject(media));
        page->SetValue("CropBox", CreateDuplicatePDFObject(media));
      }
      kids->Add(PDFRef(page->ObjNum));
      page->SetValue("Parent", PDFRef(node->ObjNum));
    }
    const int kidCount = kids->Count();
    node->SetValue("Kids", std::move(kids));
    node->SetInteger("Count", kidCount);
    rootKids->Add(PDFRef(node->ObjNum));
  }
  PageTreeRoot->SetValue("Kids", std::move(rootKids));
}

// A member of a page's content array that is no stream (null, a reference
// to an object the document lacks) draws nothing, and a reader that checks
// the file refuses it; a page left with no content has no /Contents. Done
// before new objects are numbered: a reference to no object would
// otherwise come to name one of them.
void TPDFWriter::DropEmptyContentEntries() {
  const int count = GetPageCount();
  for (int p = 1; p <= count; ++p) {
    TPDFDictionary* page = GetPage(p);
    if (!page || !page->GetValue("Contents")) continue;
    TPDFObject* contents = GetPageContents(p);
    if (contents && contents->IsStream()) continue;
    bool drawn = false;
    if (contents && contents->IsArray()) {
      auto* entries = static_cast<TPDFArray*>(contents);
      entries->DeleteWhere([&](TPDFObject* entry) {
        TPDFObject* stream = ResolveObject(entry, 0);
        if (!stream || !stream->IsStream()) return true;
        drawn = true;
        return false;
      });
    }
    if (!drawn) page->Remove("Contents");
  }
}

void TPDFWriter::AddOutputIntent() {
  if (!WriteOutputIntent || OutputProfile == "default") return;
  std::string path;
  const std::string& p = OutputProfile;
  auto carried = [](const char* name) {
    pdfbase::EnsureICCProfiles();
    return pdfbase::GetICCFolder() + name;
  };
  if (p == "gray")
    path = carried("gray.icm");
  else if (p == "srgb" || p == "rgb")
    path = carried("srgb.icm");
  else if (p == "cmyk" || p == "swop")
    path = carried("cmyk.icm");
  else if (!p.empty() && platform::fs::FileExists(p))
    path = p;
  // A PDF/A claim needs a real profile: without one the save fails.
  std::string profileBytes;
  if (!path.empty()) {
    try {
      TMemoryStream m;
      m.LoadFromFile(path);
      profileBytes = m.Bytes();
    } catch (const std::exception&) {
      profileBytes.clear();
    }
  }
  if (profileBytes.empty())
    pdfbase::RaiseNamedError("No colour profile for the output intent: \"" + p + "\"", "CreateCatalog");
  cmsHPROFILE profile = cmsOpenProfileFromMem(profileBytes.data(), cmsUInt32Number(profileBytes.size()));
  if (!profile)
    pdfbase::RaiseNamedError("Not a valid colour profile: \"" + p + "\"", "CreateCatalog");
  int n = 3;
  const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
  if (space == cmsSigCmykData) n = 4;
  if (space == cmsSigGrayData) n = 1;
  char product[256] = {};
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", product, sizeof product);
  cmsCloseProfile(profile);

  auto profileStream = MakePDFObject<TPDFStream>();
  profileStream->SetStreamContent(profileBytes);
  profileStream->EncodeContent("");
  profileStream->Dictionary->SetInteger("N", n);
  TPDFStream* stream = StoreNumbered(std::move(profileStream), false);
  auto intent = MakePDFObject<TPDFDictionary>();
  intent->SetName("Type", "OutputIntent");
  intent->SetName("S", "GTS_PDFA1");
  intent->SetValue("OutputConditionIdentifier", MakePDFObject<TPDFString>(n == 1 ? "GRAY" : n == 4 ? "CMYK" : "RGB"));
  intent->SetValue("Info", MakePDFObject<TPDFString>(std::string("Model: ") + product));
  intent->SetValue("RegistryName", MakePDFObject<TPDFString>("http://www.color.org"));
  intent->SetValue("DestOutputProfile", PDFRef(stream->ObjNum));
  auto intents = MakePDFObject<TPDFArray>();
  intents->Add(std::move(intent));
  Catalog->SetValue("OutputIntents", std::move(intents));
}

void TPDFWriter::AddLayers() {
  if (Aborted || Layers.empty()) return;
  TPDFArray* order = StoreNumbered(MakePDFObject<TPDFArray>(), false);
  order->Add(MakePDFObject<TPDFString>("Layer's"));
  auto on = MakePDFObject<TPDFArray>();
  auto off = MakePDFObject<TPDFArray>();
  auto groups = MakePDFObject<TPDFArray>();
  for (const TLayerEntry& layer : Layers) {
    if (Aborted) break;
    if (layer.Page <= 0) continue;
    TPDFDictionary* props = GetPageProperties(layer.Page);
    TPDFObject* group = props ? props->GetValue(layer.Name) : nullptr;
    if (!group || group->ObjNum <= 0) continue;
    (layer.Visible ? on : off)->Add(PDFRef(group->ObjNum));
    groups->Add(PDFRef(group->ObjNum));
    order->Add(PDFRef(group->ObjNum));
  }
  auto d = MakePDFObject<TPDFDictionary>();
  d->SetValue("ON", std::move(on));
  d->SetValue("OFF", std::move(off));
  d->SetValue("Order", PDFRef(order->ObjNum));
  auto oc = MakePDFObject<TPDFDictionary>();
  oc->SetValue("D", std::move(d));
  oc->SetValue("OCGs", std::move(groups));
  oc->SetValue("RBGroups", MakePDFObject<TPDFArray>());
  Catalog->SetValue("OCProperties", std::move(oc));
}

void TPDFWriter::Save(TSaveStep& reached, const TSaveOptions& options) {
  reached = TSaveStep::Catalog;
  CreateCatalog(options.Renumber);
  if (options.AfterCatalog) options.AfterCatalog(*this);
  reached = TSaveStep::Objects;
  WriteObjects();
  reached = TSaveStep::Xref;
  WriteXrefTable(options.FillXrefGaps);
  reached = TSaveStep::Trailer;
  WriteTrailer();
  reached = TSaveStep::Close;
  CloseOutput();
  reached = TSaveStep::Done;
}

void TPDFWriter::CreateCatalog(bool flag) {
  SetStatus("Creating catalog");
  if (Aborted || CatalogDone) return;
  CatalogDone = true;
  NamesDictionary = nullptr;
  DestsNode = nullptr;
  RunWriterThreads();
  if ((Linearize || flag) && !Ordered) Renumber(1);
  DropEmptyContentEntries();
  if (Catalog->ObjNum == -1) {
    BuildNameTrees();
    if (Aborted) return;
    BuildPageTree();
    Catalog->SetName("Type", "Catalog");
    if (NamesDictionary) Catalog->SetValue("Names", PDFRef(NamesDictionary->ObjNum));
    Catalog->SetValue("Pages", PDFRef(PageTreeRoot->ObjNum));
    StoreNumbered(TPDFOwned<TPDFDictionary>::Share(Catalog.get()), false);
  }
  AddOutputIntent();
  if (!MetadataStream->Data || MetadataStream->Data->GetSize() == 0) BuildMetadataStream(*this);
  if (MetadataStream->ObjNum <= 0 || GetObjectByNumber(MetadataStream->ObjNum) != MetadataStream.get()) {
    if (MetadataStream->ObjNum > 0 && GetObjectByNumber(MetadataStream->ObjNum)) {
      ReplaceMetadataStream(static_cast<TPDFStream*>(GetObjectByNumber(MetadataStream->ObjNum)));
    } else {
      StoreNumbered(TPDFOwned<TPDFStream>::Share(MetadataStream.get()), true);
    }
  }
  Catalog->SetValue("Metadata", PDFRef(MetadataStream->ObjNum));
  static const char* const kViewer[6] = {"HideToolbar", "HideMenubar", "HideWindowUI",
                                         "FitWindow",   "CenterWindow", "DisplayDocTitle"};
  auto prefs = MakePDFObject<TPDFDictionary>();
  for (int bit = 0; bit < 6; ++bit)
    if (ViewerFlags & (1u << bit)) prefs->SetValue(kViewer[bit], MakePDFObject<TPDFBoolean>(true));
  if (prefs->Count() > 0) Catalog->SetValue("ViewerPreferences", std::move(prefs));
  static const char* const kModes[7] = {"", "UseNone", "UseOutlines", "UseThumbs",
                                        "UseOC", "UseAttachments", "FullScreen"};
  static const char* const kLayouts[6] = {"SinglePage", "OneColumn", "TwoColumnLeft",
                                          "TwoColumnRight", "TwoPageLeft", "TwoPageRight"};
  if (PageMode >= 1 && PageMode <= 6) Catalog->SetName("PageMode", kModes[PageMode]);
  if (PageLayout <= 5) Catalog->SetName("PageLayout", kLayouts[PageLayout]);
  // AES-256 needs the extension entry; it is made here so that the catalog
  // is complete before any object is written.
  if (Encrypt && AESMode == 2) {
    ExtensionBaseVersion = "1.7";
    ExtensionLevel = 8;
  }
  if (!ExtensionBaseVersion.empty()) {
    auto adbe = MakePDFObject<TPDFDictionary>();
    adbe->SetName("BaseVersion", ExtensionBaseVersion);
    adbe->SetInteger("ExtensionLevel", ExtensionLevel);
    auto ext = MakePDFObject<TPDFDictionary>();
    ext->SetValue("ADBE", std::move(adbe));
    Catalog->SetValue("Extensions", std::move(ext));
  }
  if (DropThreads) Catalog->Remove("Threads");
  if (DropOutlines) Catalog->Remove("Outlines");
  AddLayers();
}

// ---- file output -------------------------------------------------------------------

void TPDFWriter::SetupKeptEncryption() {
  TKeptEncryption& kept = *KeptEncryption;
  Security->FileKey = kept.FileKey;
  Security->Revision = kept.Revision;
  Security->KeyBits = kept.KeyBits;
  Security->EncryptMetadata = EncryptMetadata = kept.EncryptMetadata;
  Security->DocID = kept.FileID;
  stringCryptMethod_ = kept.StringMethod;
  streamCryptMethod_ = kept.StreamMethod;
  Security->Method = kept.StringMethod;
  if (MajorVersion < 2) {
    const char least = AESMode == 2   ? '7'
                       : AESMode == 1 ? '6'
                       : kept.Revision >= 4 ? '5'
                       : kept.Revision == 3 ? '4'
                                            : '1';
    VersionChar = std::max(VersionChar, least);
  }
  // The keys of revisions 2 to 4 are made from the first part of /ID: it
  // is the source's, also where the source had none.
  if (kept.FileID.empty()) FileID = "[<><" + BytesToHex(MakeFileID(), 0) + ">]";
  EncryptDictionary = StoreNumbered(std::move(kept.Dictionary), true);
}

void TPDFWriter::BeginEncryption() {
  if (!Encrypt || AESMode != 2 || KeptEncryption) return;
  Security->Method = cmAES256;
  pdfcore::BeginSetupEncryption(*Security, PasswordToUTF8(UserPassword), PasswordToUTF8(OwnerPassword),
                                Permissions, 256, 6);
  begunEncryption_ = std::make_unique<TBegunEncryption>(TBegunEncryption{UserPassword, OwnerPassword, Permissions});
}

void TPDFWriter::SetupEncryption() {
  // What BeginEncryption set up serves only the settings it was made for.
  const bool begun = begunEncryption_ && !KeptEncryption && AESMode == 2 &&
                     begunEncryption_->User == UserPassword && begunEncryption_->Owner == OwnerPassword &&
                     begunEncryption_->Permissions == Permissions;
  if (begunEncryption_ && !begun) Security = std::make_unique<TPDFEncryption>();
  begunEncryption_.reset();
  if (KeptEncryption) {
    SetupKeptEncryption();
    return;
  }
  Security->EncryptMetadata = EncryptMetadata;
  const std::string user = PasswordToUTF8(UserPassword), owner = PasswordToUTF8(OwnerPassword);
  // A 2.x file already has every handler below; its version is never raised
  // (nor, from 2.0 to 1.x, lowered).
  const bool raise = MajorVersion < 2;
  if (AESMode == 1) {
    Security->Method = cmAES128;
    if (raise) VersionChar = std::max(VersionChar, '6');
    KeyLength = 128;
    pdfcore::SetupEncryption(*Security, user, owner, Permissions, 128, 4);
  } else if (AESMode == 2) {
    Security->Method = cmAES256;
    if (raise) {
      VersionChar = std::max(VersionChar, '7');
      ExtensionBaseVersion = "1.7";
      ExtensionLevel = 8;
    }
    KeyLength = 256;
    // The password hashes run while the objects are written (or since
    // BeginEncryption); the dictionary gets their values when it is written
    // itself.
    if (!begun) pdfcore::BeginSetupEncryption(*Security, user, owner, Permissions, 256, 6);
  } else {
    Security->Method = cmRC4;
    if (KeyLength == 128) {
      // Clear metadata needs the crypt-filter form of the dictionary,
      // which is revision 4.
      const int revision = EncryptMetadata ? 3 : 4;
      if (raise) VersionChar = std::max(VersionChar, revision == 3 ? '4' : '5');
      pdfcore::SetupEncryption(*Security, user, owner, Permissions, 128, revision);
    } else {
      // Revision 2 has no way to leave the metadata in clear.
      Security->EncryptMetadata = true;
      pdfcore::SetupEncryption(*Security, user, owner, Permissions, 40, 2);
    }
  }
  stringCryptMethod_ = streamCryptMethod_ = Security->Method;
  EncryptDictionary = StoreNumbered(BuildEncryptDictionary(*Security), true);
}

void TPDFWriter::WriteObjects() {
  SetStatus("Writing objects");
  if (ObjectsWritten || Aborted || !CatalogDone || !Output || ObjectTable->Count() == 0) return;
  ObjectsWritten = true;
  if (Encrypt) SetupEncryption();
  if (!Ordered) SortObjectTable();
  WriteText("%PDF-" + std::to_string(MajorVersion) + "." + VersionChar + "\r\n%\xE2\xE3\xCF\xD3\r\n");
  if (FileID.empty()) FileID = IDArrayString(Security->DocID);
  if (Linearize && PrepareLinearized()) {
    WriteLinearizedFirstPart();
    if (Aborted) return;
  } else {
    Linearize = false;
  }
  if (!OffsetTable->GetValue("0")) OffsetTable->AddValue("0", MakePDFObject<TPDFNumber>(0), 0);
  if (Linearize) UseObjectStreams = false;
  if (UseObjectStreams) {
    BuildObjectStreams();
    if (ObjectStreams.Count() == 0) UseObjectStreams = false;
  }
  for (size_t i = 0; i < ObjectTable->Pairs.size(); ++i) {
    TPDFObject* obj = ObjectTable->Pairs[i]->Value;
    pdfbase::ProcessMessages();
    if (Aborted) return;
    if (!obj || obj->ObjNum < 1) continue;
    const std::string key = Key(obj->ObjNum);
    if (OffsetTable->GetValue(key)) continue;
    if (Linearize && obj->ObjNum >= lin_->DictNumber) continue;  // first-page part
    if (CompressedEntries.IndexOf(key) >= 0) {
      OffsetTable->AddValue(key, MakePDFObject<TPDFNumber>(0));
      continue;
    }
    const int64_t pos = Output->Position();
    if (pos > INT32_MAX) pdfbase::RaiseNamedError("Output larger than 2 GB", "WriteObjects");
    OffsetTable->AddValue(key, MakePDFObject<TPDFNumber>(int32_t(pos)));
    WriteObject(obj, Encrypt && obj != EncryptDictionary);
  }
}

void TPDFWriter::BuildObjectStreams() {
  if (Aborted) return;
  const int32_t catalogNum = Catalog ? Catalog->ObjNum : -1;
  const int32_t encryptNum = EncryptDictionary ? EncryptDictionary->ObjNum : -1;
  std::vector<TPDFObject*> run;
  std::vector<TPDFObject*> objects;
  for (TPDFDictionaryElement* p : ObjectTable->Pairs) objects.push_back(p->Value);
  for (TPDFObject* obj : objects) {
    if (!obj || obj->ObjNum < 1 || obj->ObjNum == catalogNum || obj->ObjNum == encryptNum) continue;
    if (!obj->IsDictionary() && !obj->IsArray()) {
      PackObjectRun(run);
      run.clear();
      continue;
    }
    if (!run.empty() && obj->ObjNum != run.back()->ObjNum + 1) {
      PackObjectRun(run);
      run.clear();
    }
    run.push_back(obj);
  }
  PackObjectRun(run);
}

void TPDFWriter::PackObjectRun(const std::vector<TPDFObject*>& run) {
  if (Aborted || run.empty()) return;
  // The stream being filled; the object table and the list of object
  // streams both hold it once it is full.
  TPDFOwned<TPDFStream> stream;
  TPDFStream* previous = nullptr;
  std::string header, body;
  int count = 0;
  auto finish = [&] {
    if (!stream || Aborted) return;
    header += ' ';
    stream->Dictionary->SetName("Type", "ObjStm");
    stream->Dictionary->SetInteger("N", count);
    stream->Dictionary->SetInteger("First", int32_t(header.size()));
    stream->SetStreamContent(header + body);
    stream->EncodeContent("");
    ObjectStreams.Add(Key(stream->ObjNum), TPDFOwned<TPDFStream>::Share(stream.get()));
    previous = AddObject(std::move(stream), false);
  };
  std::string text;
  for (TPDFObject* obj : run) {
    if (!stream) {
      stream = MakePDFObject<TPDFStream>();
      stream->SetObjNum(NextObjNum());
      HighestObjNum = std::max(HighestObjNum, stream->ObjNum);
      Ordered = false;
      if (previous) stream->Dictionary->SetValue("Extends", PDFRef(previous->ObjNum));
      header.clear();
      body.clear();
      count = 0;
    }
    if (count > 0) header += ' ';
    header += std::to_string(obj->ObjNum) + " " + std::to_string(body.size());
    ObjectToString(obj, false, text, true);
    const size_t b = text.find_first_not_of(" \r\n\t");
    const size_t e = text.find_last_not_of(" \r\n\t");
    body += b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
    auto entry = MakePDFObject<TPDFDictionary>();
    entry->SetInteger("Index", count);
    entry->SetInteger("Stream", stream->ObjNum);
    CompressedEntries.AddOrReplace(Key(obj->ObjNum), std::move(entry));
    ++count;
    if (count == 200) finish();
  }
  finish();
}

namespace {
// The pairs in the (stable) order of the numbers their keys name.
void SortByKeyNumber(TPDFDictionary* table) {
  table->SortByNumber([](TPDFDictionaryElement* p) { return std::atol(p->GetKey().c_str()); });
}

// Sorts a number-keyed table by number and fills the gaps with free entries.
void SortAndFill(TPDFDictionary* table, bool fill) {
  SortByKeyNumber(table);
  if (!fill || table->Count() == 0) return;
  // The gaps are appended and the table sorted once more: inserting each
  // in place would cost the table's length per gap.
  std::vector<long> missing;
  long expected = std::atol(table->Pairs.front()->GetKey().c_str());
  for (const TPDFDictionaryElement* p : table->Pairs) {
    const long n = std::atol(p->GetKey().c_str());
    while (expected < n) missing.push_back(expected++);
    expected = std::max(expected, n + 1);
  }
  pdfbase::ProcessMessages();
  for (long m : missing) table->AddValue(std::to_string(m), MakePDFObject<TPDFNumber>(0));
  if (!missing.empty()) SortByKeyNumber(table);
}
long KeyNumber(const TPDFDictionaryElement* p) { return std::atol(p->GetKey().c_str()); }
int64_t EntryValue(const TPDFDictionaryElement* p) {
  const auto* n = static_cast<const TPDFNumber*>(p->Value);
  return n->IsReal() ? int64_t(n->RealValue) : n->IntValue;
}
}  // namespace

void TPDFWriter::WriteXrefTable(bool fillGaps) {
  SetStatus("Writing XRef table");
  if (XrefWritten || Aborted || !ObjectsWritten) return;
  XrefWritten = true;
  SortAndFill(OffsetTable.get(), UseObjectStreams || fillGaps);
  if (Aborted) return;
  if (UseObjectStreams)
    WriteCompressedXref(OffsetTable.get(), 0, 0);
  else
    WriteClassicXref(OffsetTable.get());
}

void TPDFWriter::WriteClassicXref(TPDFDictionary* table) {
  if (Aborted || !Output) return;
  XrefPosition = Output->Position();
  if (!table || table->Count() == 0) return;
  std::string out = "xref\r\n";
  firstXrefEntryPos_ = secondXrefEntryPos_ = -1;
  const int count = table->Count();
  for (int i = 0; i < count; ++i) {
    const TPDFDictionaryElement* p = table->Pairs[size_t(i)];
    const long n = KeyNumber(p);
    if (i == 0 || n != KeyNumber(table->Pairs[size_t(i - 1)]) + 1) {
      int run = 1;
      while (i + run < count && KeyNumber(table->Pairs[size_t(i + run)]) == n + run) ++run;
      out += std::to_string(n) + " " + std::to_string(run) + "\r\n";
    }
    const int64_t v = EntryValue(p);
    const int64_t at = XrefPosition + int64_t(out.size());
    if (i == 0 && v <= 0) firstXrefEntryPos_ = at;
    if (i == 1) secondXrefEntryPos_ = at;
    if (v > 0)
      out += ZeroPadInt(v, 10) + " 00000 n\r\n";
    else
      out += ZeroPadInt(v < 0 ? -v : v, 10) + " 65535 f\r\n";
  }
  WriteText(out);
}

void TPDFWriter::WriteCompressedXref(TPDFDictionary* table, int32_t prev, int32_t sizeBase) {
  SetStatus("Writing compressed xref table");
  if (Aborted || !Output) return;
  XrefPosition = Output->Position();
  auto stream = MakePDFObject<TPDFStream>();
  stream->SetObjNum(NextObjNum());
  stream->Dictionary->SetName("Type", "XRef");
  table->AddValue(Key(stream->ObjNum), MakePDFObject<TPDFNumber>(int32_t(XrefPosition)));
  SortAndFill(table, true);
  int32_t largestN = 0, largestStream = 0;
  for (int i = 0; i < ObjectStreams.Count(); ++i) {
    auto* s = static_cast<TPDFStream*>(ObjectStreams.GetObject(i));
    if (const TPDFNumber* n = s->Dictionary->GetNumber("N")) largestN = std::max(largestN, n->IntValue);
    largestStream = std::max(largestStream, s->ObjNum);
  }
  auto bytesFor = [](int64_t v) { return std::max(1, (BitsNeeded(v) + 7) / 8); };
  // Field 2 carries offsets and object-stream numbers alike.
  const int w2 = std::max(bytesFor(XrefPosition), bytesFor(largestStream));
  const int w3 = bytesFor(prev <= 0 && largestN < 65536 ? 65535 : largestN);
  stream->Dictionary->SetValue("W", MakePDFObject<TPDFLiteral>(" [1 " + std::to_string(w2) + " " + std::to_string(w3) + "]"));
  auto index = MakePDFObject<TPDFArray>();
  std::string data;
  const int count = table->Count();
  for (int i = 0; i < count; ++i) {
    const TPDFDictionaryElement* p = table->Pairs[size_t(i)];
    const long n = KeyNumber(p);
    if (i == 0 || n != KeyNumber(table->Pairs[size_t(i - 1)]) + 1) {
      int run = 1;
      while (i + run < count && KeyNumber(table->Pairs[size_t(i + run)]) == n + run) ++run;
      index->Add(MakePDFObject<TPDFNumber>(int32_t(n)));
      index->Add(MakePDFObject<TPDFNumber>(run));
    }
    const int64_t v = EntryValue(p);
    if (v > 0) {
      data += BigEndianBytes(1, 1) + BigEndianBytes(v, w2) + BigEndianBytes(0, w3);
    } else if (const auto* e = static_cast<TPDFDictionary*>(CompressedEntries.Find(p->GetKey()))) {
      data += BigEndianBytes(2, 1) + BigEndianBytes(e->GetNumber("Stream")->IntValue, w2) +
              BigEndianBytes(e->GetNumber("Index")->IntValue, w3);
    } else {
      data += BigEndianBytes(0, 1) + BigEndianBytes(0, w2) + BigEndianBytes(65535, w3);
    }
  }
  TPDFDictionary* d = stream->Dictionary;
  if (!Linearize) {
    if (Catalog && Catalog->ObjNum > 0) d->SetValue("Root", PDFRef(Catalog->ObjNum));
    if (Info && Info->ObjNum > 0) d->SetValue("Info", PDFRef(Info->ObjNum));
    if (!FileID.empty()) d->SetValue("ID", MakePDFObject<TPDFLiteral>(FileID));
    if (EncryptDictionary) d->SetValue("Encrypt", PDFRef(EncryptDictionary->ObjNum));
  }
  if (prev > 0) d->SetInteger("Prev", prev);
  d->SetInteger("Size", sizeBase + count);
  d->SetValue("Index", std::move(index));
  stream->SetStreamContent(data);
  stream->EncodeContent("");
  std::string text;
  ObjectToString(stream.get(), false, text, false);
  WriteText(text);
  AddObject(std::move(stream), false);
}

void TPDFWriter::WriteTrailer() {
  if (TrailerWritten || Aborted || !ObjectsWritten || !XrefWritten) return;
  TrailerWritten = true;
  if (!Output) return;
  if (Linearize) FinishLinearizedTrailer();
  XrefSize = Linearize ? XrefSize : OffsetTable->Count();
  std::string out;
  if (!UseObjectStreams) {
    out += "trailer\r\n<<\r\n/Size " + std::to_string(Linearize ? OffsetTable->Count() : XrefSize) + "\r\n";
    if (!Linearize) {
      if (Catalog && Catalog->ObjNum > 0) out += "/Root " + Key(Catalog->ObjNum) + " 0 R\r\n";
      if (Info && Info->ObjNum > 0) out += "/Info " + Key(Info->ObjNum) + " 0 R\r\n";
      if (!FileID.empty()) out += "/ID " + FileID + "\r\n";
      if (EncryptDictionary) out += "/Encrypt " + Key(EncryptDictionary->ObjNum) + " 0 R\r\n";
    }
    out += ">>\r\n";
  }
  out += "startxref\r\n" + std::to_string(XrefPosition) + "\r\n%%EOF\r\n";
  WriteText(out);
  if (Linearize) CompleteLinearizedFile();
  // The file's bytes reach it here, in one write for a small file: a
  // failure to write them fails this step.
  FlushOutput();
}

}  // namespace pdfcore
