#include "pdf/tool/MergeCommand_unit.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>
#include <set>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/SharedOptions_unit.h"
#include "pdf/tool/VrimgMain_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdftool {

using namespace pdfcore;
namespace text = platform::text;

namespace {

int32_t Saturated(int64_t value) {
  return int32_t(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

// The entries of the input text: split after ".pdf" before "+" and at ")+".
std::vector<std::string> SplitEntries(const std::string& inputs) {
  std::vector<std::string> entries;
  const std::string lower = text::LowerCase(inputs);
  size_t start = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i] != '+') continue;
    const bool afterPdf = i >= 4 && lower.compare(i - 4, 4, ".pdf") == 0;
    const bool afterItems = i >= 1 && inputs[i - 1] == ')';
    if (!afterPdf && !afterItems) continue;
    entries.push_back(text::Trim(inputs.substr(start, i - start)));
    start = i + 1;
  }
  entries.push_back(text::Trim(inputs.substr(start)));
  entries.erase(std::remove(entries.begin(), entries.end(), std::string()), entries.end());
  return entries;
}

struct TLoadedEntry {
  std::unique_ptr<TPDFWriter> Writer;
  std::unique_ptr<TPDFReader> Reader;  // kept for the first entry's settings
};


TPDFOwned<TPDFArray> FitDestination(TPDFWriter& writer, int page) {
  TPDFDictionary* dict = writer.GetPage(page);
  if (!dict || dict->ObjNum <= 0) return {};
  auto dest = MakePDFObject<TPDFArray>();
  dest->Add(PDFRef(dict->ObjNum));
  dest->Add(MakePDFObject<TPDFName>("Fit"));
  return dest;
}

// A numbered outline item kept the way an imported outline keeps its items,
// so that appending the writer carries it along.
TPDFDictionary* NewOutlineItem(TPDFWriter& writer, const std::string& title, TPDFOwned<TPDFArray> dest) {
  auto newItem = MakePDFObject<TPDFDictionary>();
  newItem->SetValue("Title", MakePDFObject<TPDFString>(EncodePDFTextString(title)));
  if (dest) newItem->SetValue("Dest", std::move(dest));
  TPDFDictionary* item = StoreNewObject(writer, std::move(newItem));
  // The writer holds its item table by a plain field and lets go of it itself.
  if (!writer.OutlineItems) writer.OutlineItems = MakePDFObject<TPDFDictionary>(true).Release();
  writer.OutlineItems->AddValue(std::to_string(item->ObjNum), TPDFOwned<TPDFDictionary>::Share(item));
  return item;
}

TPDFDictionary* AsDict(TPDFObject* o) { return o && o->IsDictionary() ? static_cast<TPDFDictionary*>(o) : nullptr; }

// The entry's bookmark ("-newbkms") over its pages, or over its own outline,
// whose items then become the bookmark's children.
void AddEntryBookmarks(TPDFWriter& writer, const std::string& title, const TMERGEparams& params) {
  TPDFDictionary* root = writer.Outlines;
  TPDFDictionary* oldFirst = root ? AsDict(writer.ResolveObject(root->GetValue("First"), 0)) : nullptr;
  if (!oldFirst) {
    if (!params.NewBookmarks) return;
    if (!root) {
      auto newRoot = MakePDFObject<TPDFDictionary>();
      newRoot->SetName("Type", "Outlines");
      root = StoreNewObject(writer, std::move(newRoot));
      writer.Outlines = root;
      writer.Catalog->SetValue("Outlines", PDFRef(root->ObjNum));
    }
    TPDFDictionary* top = NewOutlineItem(writer, title, FitDestination(writer, 1));
    top->SetValue("Parent", PDFRef(root->ObjNum));
    if (params.PageBookmarks) {
      const int count = writer.GetPageCount();
      TPDFDictionary* previous = nullptr;
      for (int page = 1; page <= count; ++page) {
        TPDFDictionary* child = NewOutlineItem(writer, "page " + std::to_string(page), FitDestination(writer, page));
        child->SetValue("Parent", PDFRef(top->ObjNum));
        if (previous) {
          previous->SetValue("Next", PDFRef(child->ObjNum));
          child->SetValue("Prev", PDFRef(previous->ObjNum));
        } else {
          top->SetValue("First", PDFRef(child->ObjNum));
        }
        previous = child;
      }
      if (previous) {
        top->SetValue("Last", PDFRef(previous->ObjNum));
        top->SetInteger("Count", -count);
      }
    }
    root->SetValue("First", PDFRef(top->ObjNum));
    root->SetValue("Last", PDFRef(top->ObjNum));
    root->SetInteger("Count", 1);
    return;
  }
  // The entry's own outline is shown closed under its first item.
  if (TPDFObject* count = writer.ResolveObject(oldFirst->GetValue("Count"), 0);
      count && count->IsNumber() && static_cast<TPDFNumber*>(count)->IntValue > 0)
    oldFirst->SetInteger("Count", -static_cast<TPDFNumber*>(count)->IntValue);
  if (!params.NewBookmarks) return;
  TPDFDictionary* top = NewOutlineItem(writer, title, FitDestination(writer, 1));
  top->SetValue("Parent", PDFRef(root->ObjNum));
  top->SetValue("First", PDFRef(oldFirst->ObjNum));
  // Every former top-level item becomes a child of the entry's bookmark;
  // the walk stops at an item seen before.
  std::set<TPDFDictionary*> seen;
  TPDFDictionary* last = oldFirst;
  int children = 0;
  for (TPDFDictionary* item = oldFirst; item && seen.insert(item).second;
       item = AsDict(writer.ResolveObject(item->GetValue("Next"), 0))) {
    item->SetValue("Parent", PDFRef(top->ObjNum));
    last = item;
    ++children;
  }
  top->SetValue("Last", PDFRef(last->ObjNum));
  top->SetInteger("Count", -children);
  root->SetValue("First", PDFRef(top->ObjNum));
  root->SetValue("Last", PDFRef(top->ObjNum));
  root->SetInteger("Count", 1);
}

// Opens one entry and imports the pages its items select.
TLoadedEntry LoadEntry(const std::string& file, const std::string& password, const std::vector<TPageItem>& items,
                       const std::string& title, const TMERGEparams& params, bool inMemory) {
  TLoadedEntry loaded;
  if (!platform::fs::FileExists(file)) throw EStep(-1, "Input file not found: " + file);
  try {
    loaded.Reader = TPDFReader::Create(file, password, false, false);
  } catch (const EPDFEncryptedError&) {
    throw EStep(-200, "The password does not open " + file);
  }
  TPDFReader& reader = *loaded.Reader;
  // Undecryptable data must never be written out as if it were plain.
  if ((reader.HasEncryptEntry && !reader.IsEncrypted) || !PasswordOpens(reader))
    throw EStep(-200, "The password does not open " + file);
  reader.StreamsInMemory = inMemory;
  reader.LoadAllObjects();
  loaded.Writer = TPDFWriter::CreateInMemory();
  TPDFWriter* writer = loaded.Writer.get();
  writer->DropAnnotations = params.RemoveAnnotations;
  writer->DropThreads = params.RemoveArticleThreads;
  reader.AddNamedDests(writer);
  for (int32_t page : SelectPages(items, reader.GetPageCount())) reader.AddPage(writer, page);
  // An entry may take no page (a range past the end); it adds nothing.
  if (writer->GetPageCount() == 0) {
    loaded.Writer.reset();
    return loaded;
  }
  CopyInfoEntries(reader, *writer);
  if (!params.RemoveAnnotations) reader.AddAnnotations(writer);
  reader.AddOutlines(writer, false);
  if (!params.RemoveAcroForms) reader.AddFormFields(writer);
  if (!params.RemovePageLabels) reader.AddPageLabels(writer);
  if (!params.RemoveLayers) reader.AddLayers(writer);
  if (!params.RemoveArticleThreads) reader.AddArticleThreads(writer);
  const std::string trimmed = text::Trim(title);
  AddEntryBookmarks(*writer, trimmed.empty() ? platform::fs::ExtractFileName(file) : trimmed, params);
  return loaded;
}

// The titles of "-bkmsfile", one a line, for the entries without their own.
std::vector<std::string> ReadBookmarkTitles(const std::string& file) {
  std::vector<std::string> titles;
  if (file.empty() || !platform::fs::FileExists(file)) return titles;
  std::string error;
  const std::optional<std::string> content = platform::fs::ReadFile(file, 16u << 20, &error);
  if (!content) throw EStep(-1, "Bookmarks file cannot be read: " + error);
  size_t start = 0;
  std::string_view all = *content;
  if (all.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line(all.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    titles.push_back(line);
    start = end + 1;
  }
  return titles;
}

// The first input's page mode, layout, viewer flags and version, unless the
// options say otherwise.
// Returns the open zoom the output takes: the options', else the input's.
int32_t TakeFirstSettings(TPDFReader& reader, TPDFWriter& out, const TMERGEparams& params) {
  auto catalogName = [&](const char* key) {
    TPDFObject* v = reader.Catalog ? reader.ResolveObject(reader.Catalog->GetValue(key)) : nullptr;
    return v && v->IsName() ? static_cast<TPDFName*>(v)->Value : std::string();
  };
  const int32_t mode = params.Viewer.PageMode ? params.Viewer.PageMode : PageModeNumber(catalogName("PageMode"));
  if (mode) out.PageMode = uint8_t(mode);
  const int32_t layout =
      params.Viewer.PageLayout ? params.Viewer.PageLayout : PageLayoutNumber(catalogName("PageLayout"));
  out.PageLayout = WriterLayoutCode(layout);
  out.ViewerFlags = uint8_t(InputViewerFlags(reader) | params.Viewer.ViewerFlags);
  ApplyVersionDigit(out, params.Version, reader);
  // The joined document was created when its first part was; the run's
  // time is its modification date.
  TPDFObject* info = reader.Trailer ? reader.ResolveObject(reader.Trailer->GetValue("Info")) : nullptr;
  TPDFObject* created = info && info->IsDictionary()
                            ? reader.ResolveObject(static_cast<TPDFDictionary*>(info)->GetValue("CreationDate"))
                            : nullptr;
  if (created && created->IsString())
    if (const TPDFDate when = PDFDateToDate(static_cast<TPDFString*>(created)->Value); when.Time != 0)
      out.DocInfo.CreationDate = when;
  return params.Viewer.OpenMagnification > 0 ? params.Viewer.OpenMagnification : reader.GetOpenActionZoom();
}

}  // namespace

void ParseMergeItem(std::string_view entry, std::vector<TPageItem>& pages, std::string& password,
                    std::string& fileName, std::string& title) {
  pages.clear();
  password.clear();
  title.clear();
  const std::string lower = text::LowerCase(std::string(entry));
  const size_t ext = lower.rfind(".pdf");
  size_t open = ext == std::string::npos ? std::string::npos : lower.find('(', ext + 4);
  if (open == std::string::npos || lower.find(')', open) == std::string::npos) {
    fileName = text::Trim(std::string(entry));
    pages.push_back({});
    return;
  }
  fileName = text::Trim(std::string(entry.substr(0, open)));
  int64_t number = -1, start = -1;
  bool inRange = false;
  auto endNumber = [&] {
    if (inRange) {
      const int32_t first = start < 0 ? 1 : Saturated(start);
      if (number == 0)
        pages.push_back({first, first, true});
      else if (number < 0 || number >= first)
        pages.push_back({first, number < 0 ? first : Saturated(number), false});
      // A range that ends below its start selects nothing; a list left
      // empty by it means every page (below).
    } else if (number > 0) {
      pages.push_back({Saturated(number), Saturated(number), false});
    } else if (number == 0) {
      pages.push_back({});
    }
    number = start = -1;
    inRange = false;
  };
  for (size_t i = open + 1; i < entry.size(); ++i) {
    const char c = entry[i];
    if (c >= '0' && c <= '9') {
      number = std::min<int64_t>((number < 0 ? 0 : number) * 10 + (c - '0'), int64_t(1) << 40);
    } else if (c == '-') {
      start = number;
      number = -1;
      inRange = true;
    } else if (c == ',' || c == '.' || c == ';' || c == ':' || c == ')') {
      endNumber();
      if (c == ')') break;
    } else if ((c == 'u' || c == 'b' || c == 'U' || c == 'B')) {
      if (i + 1 >= entry.size() || entry[i + 1] != ':') break;
      std::string value;
      bool quoted = false;
      size_t j = i + 2;
      for (; j < entry.size(); ++j) {
        if (entry[j] == '"') quoted = !quoted;
        if (!quoted && (entry[j] == ',' || entry[j] == ')')) break;
        value += entry[j];
      }
      (c == 'u' || c == 'U' ? password : title) = value;
      i = j < entry.size() && entry[j] == ')' ? j - 1 : j;
    }
  }
  if (pages.empty()) pages.push_back({});
}

std::vector<int32_t> SelectPages(const std::vector<TPageItem>& items, int32_t count) {
  std::vector<int32_t> pages;
  if (count < 1) return pages;
  int32_t last = 0;
  // Every range is cut at the count, but a list may repeat it: the whole
  // selection is refused past the cap before it costs more.
  auto take = [&](int32_t p) {
    if (pages.size() >= pdfbase::kMaxPageListEntries) pdfbase::RaiseTooManyPages("SelectPages");
    pages.push_back(p);
  };
  auto takeRest = [&](int32_t from) {
    for (int32_t p = from; p <= count; ++p) take(p);
    last = count;
  };
  for (const TPageItem& item : items) {
    if (item.First <= 0) {
      takeRest(last + 1);
    } else if (item.Open) {
      // Past the end it takes nothing, but counts as the last page.
      if (item.First <= count) takeRest(item.First);
      last = count;
    } else if (item.First > count) {
      take(count);
      last = count;
    } else {
      for (int32_t p = item.First; p <= std::min(item.Last, count); ++p) take(p);
      if (item.Last >= item.First) last = std::min(item.Last, count);
    }
  }
  return pages;
}

int32_t MergePDFs(const std::string& inputs, const std::string& outputName, const std::string& baseFolder,
                  const TMERGEparams& params, const TNotifyRecord& notify) {
  int32_t step = -1;
  try {
    CheckKeyLength(params.Encryption.Encrypt ? params.Encryption.KeyLength : 0);
    const std::vector<std::string> entries = SplitEntries(inputs);
    if (entries.empty()) throw EStep(-200, "No input file given.");
    // Stream data of an input that is also the output is read before the
    // output is written.
    const bool outputAmongInputs = text::LowerCase(inputs).find(text::LowerCase(outputName)) != std::string::npos;
    if (outputName.empty()) throw EStep(-302, "No output file given.");
    const std::string output =
        platform::fs::ExtractFilePath(outputName).empty() ? baseFolder + outputName : outputName;
    // A missing attachment is found before any work, so nothing is written.
    if (!params.AttachFile.empty() && !platform::fs::FileExists(params.AttachFile))
      throw EStep(-1, "File to attach not found: " + params.AttachFile);
    const std::vector<std::string> fileTitles = ReadBookmarkTitles(params.BookmarksFile);
    size_t nextFileTitle = 0;
    std::unique_ptr<TPDFWriter> out;
    std::unique_ptr<TKeptEncryption> kept;
    // Names without a folder: the first entry's in the base folder, the
    // others beside the first entry.
    std::string folder = baseFolder;
    int32_t zoom = 0;
    const int32_t total = int32_t(std::min<size_t>(entries.size(), INT32_MAX));
    int32_t n = 0;
    for (const std::string& entry : entries) {
      ++n;
      std::vector<TPageItem> items;
      std::string password, fileName, title;
      ParseMergeItem(entry, items, password, fileName, title);
      if (platform::fs::ExtractFilePath(fileName).empty()) fileName = folder + fileName;
      if (n == 1) folder = platform::fs::ExtractFilePath(fileName);
      if (text::LowerCase(entry).find(".pdf") == std::string::npos) {
        std::cout << "No pages taken from an entry without \".pdf\": " << entry << std::endl;
        continue;
      }
      if (title.empty() && nextFileTitle < fileTitles.size()) title = fileTitles[nextFileTitle++];
      if (out && notify.OnProgress) {
        out->OnProgress = notify.OnProgress;
        notify.OnProgress(*out);
      }
      if (notify.OnFileProgress) notify.OnFileProgress(n, total, 1);
      const std::string& entryPassword = password.empty() ? params.OpenPassword : password;
      TLoadedEntry loaded = LoadEntry(fileName, entryPassword, items, title, params, outputAmongInputs);
      if (!loaded.Writer) continue;
      if (!out) {
        out = std::move(loaded.Writer);
        zoom = TakeFirstSettings(*loaded.Reader, *out, params);
        if (!params.Encryption.Encrypt && !params.Encryption.EncryptAs.empty())
          kept = EncryptionOf(params.Encryption.EncryptAs, entryPassword, loaded.Reader.get());
      } else {
        out->AppendDocument(loaded.Writer.get(), -1);
      }
      loaded.Reader.reset();
    }
    if (!out) throw EStep(-1, "No page left to write.");
    if (!params.AttachFile.empty()) {
      pdfcompose::TPDFCreator creator(out.get());
      if (creator.EmbedFile(params.AttachFile) <= 0)
        throw EStep(-1, "File cannot be attached: " + params.AttachFile);
    }
    ApplyEncryption(*out, params.Encryption);
    KeepEncryption(*out, params.Encryption, std::move(kept));
    out->UseObjectStreams = params.ObjectStreams;
    out->Linearize = params.Linearize;
    ApplyInfoTexts(*out, params.Info);
    out->DropOutlines = out->DropAnnotations = out->DropThreads = false;
    WriteDocument(*out, output, params.Viewer.OpenAtPage, zoom, step);
    if (notify.OnFileProgress) notify.OnFileProgress(n + 1, total, 1);
    return out->Aborted ? -777 : 0;
  } catch (const EStep& e) {
    std::cout << e.what() << std::endl;
    return e.Code;
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
    return step;
  }
}

namespace {

// The options "f5", "f5m" and "f16" share. Linearize: what "-lin" starts
// at and keeps for a value that is no Boolean.
void AddMergeOptions(TOptionTable& table, TMERGEparams& p, bool linearize) {
  table.Add(DocumentOptions(p.Encryption, p.Info, p.Viewer))
      .Add(LinearizeOption(p.Linearize, TOtherText::Kept, linearize))
      .Add(ObjectStreamsOption(p.ObjectStreams))
      .Add(OpenPasswordOption(p.OpenPassword))
      .Add(Text({"-attach"}, p.AttachFile).Named("FILE"));
}

// The version character of "-v": its third character when it has three,
// else its first.
TOption MergeVersionOption(TMERGEparams& p) {
  return VersionOption([&p](const std::string& text) { p.Version = VersionCharacter(text); });
}

}  // namespace

TOptionTable MergeOptions(TMergeCommandLine& line) {
  TOptionTable table;
  AddMergeOptions(table, line.Params, true);
  table.Add(MergeVersionOption(line.Params));
  return table;
}

TOptionTable MergeListOptions(TMergeCommandLine& line) {
  TMERGEparams& p = line.Params;
  TOptionTable table = MergeOptions(line);
  table.Add(RemovalOptions(p))
      .Add(Boolean({"-newbkms"}, p.NewBookmarks))
      .Add(Boolean({"-pagebkms"}, p.PageBookmarks))
      .Add(Text({"-bkmsfile"}, p.BookmarksFile).Named("FILE"));
  return table;
}

TOptionTable DeletePagesOptions(TMergeCommandLine& line) {
  TMERGEparams& p = line.Params;
  TOptionTable table;
  AddMergeOptions(table, p, false);
  // One character stands for itself, three ("1.5") give the third; any
  // other length means 1.4.
  table.Add(VersionOption([&p](const std::string& text) {
    p.Version = text.empty() ? 'd' : text.size() == 1 ? text[0] : text.size() == 3 ? text[2] : '4';
  }));
  table.Add(Integer({"-fpage"}, line.FirstPage, 1)).Add(Integer({"-lpage"}, line.LastPage, 1));
  return table;
}

int32_t RunMergeCommand(const TCommandLine& args) {
  TMergeCommandLine line;
  ReadOptions(args, MergeOptions(line));
  const std::string input = args.WideArgStr(2);
  std::string output = args.WideArgStr(3);
  if (output.empty() || output.front() == '-') output = input;
  return MergePDFs(input, output, "", line.Params, {});
}

int32_t RunMergeListCommand(const TCommandLine& args) {
  TMergeCommandLine line;
  ReadOptions(args, MergeListOptions(line));
  std::string output = args.WideArgStr(3);
  if (!output.empty() && output.front() == '-') output.clear();
  return MergePDFs(args.WideArgStr(2), output, "", line.Params, {});
}

int32_t RunDeletePagesCommand(const TCommandLine& args) {
  TMergeCommandLine line;
  ReadOptions(args, DeletePagesOptions(line));
  std::string input, output;
  if (!ReadFilePositions(args, input, output)) return -1;
  const int64_t first = std::max<int64_t>(line.FirstPage, 1), last = std::max<int64_t>(line.LastPage, 0);
  // Page numbers in the entries are the file's, so a name with parentheses
  // of its own cannot be mistaken for them.
  const std::string rest = input + "(" + std::to_string(std::min<int64_t>(last + 1, INT32_MAX)) + "-0)";
  // A last page below the first deletes nothing: the file is written again
  // whole, each page once (the two entries would take pages twice when the
  // last page lies further below).
  const std::string list = last < first ? input + "(1-0)"
                           : first == 1 ? rest
                                        : input + "(1-" + std::to_string(first - 1) + ")+" + rest;
  return MergePDFs(list, output, "", line.Params, {});
}

}  // namespace pdftool
