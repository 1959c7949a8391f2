#include "pdf/tool/MergeCommand_unit.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdftool {

using namespace pdfcore;
namespace text = platform::text;

namespace {

// An error whose message is shown and whose code ends the command.
struct EStep : std::runtime_error {
  int32_t Code;
  EStep(int32_t code, const std::string& message) : std::runtime_error(message), Code(code) {}
};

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

void CopyInfoEntries(TPDFReader& reader, TPDFWriter& writer) {
  TPDFObject* entry = reader.Trailer ? reader.ResolveObject(reader.Trailer->GetValue("Info")) : nullptr;
  if (!entry || !entry->IsDictionary()) return;
  if (!writer.Info) writer.Info = new TPDFDictionary();
  for (TPDFDictionaryElement* pair : static_cast<TPDFDictionary*>(entry)->Pairs) {
    TPDFObject* value = reader.ResolveObject(pair->Value);
    // Only plain values: a reference would point into the input's numbering.
    if (value && (value->IsString() || value->IsName() || value->IsNumber() || value->IsBoolean()))
      writer.Info->SetValue(pair->GetKey(), CreateDuplicatePDFObject(value));
  }
}

// Opens one entry and imports the pages its items select.
TLoadedEntry LoadEntry(const std::string& file, const std::string& password, const std::vector<TPageItem>& items,
                       const TMERGEparams& params, bool inMemory) {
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
  return loaded;
}

// The first input's page mode, layout, viewer flags and version, unless the
// options say otherwise.
void TakeFirstSettings(TPDFReader& reader, TPDFWriter& out, const TMERGEparams& params) {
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
}

}  // namespace

void SetMergeDefaults(TMERGEparams& params) { params = TMERGEparams(); }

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
      else
        pages.push_back({first, number < 0 ? first : Saturated(number), false});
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
  auto takeRest = [&](int32_t from) {
    for (int32_t p = from; p <= count; ++p) pages.push_back(p);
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
      pages.push_back(count);
      last = count;
    } else {
      for (int32_t p = item.First; p <= std::min(item.Last, count); ++p) pages.push_back(p);
      if (item.Last >= item.First) last = std::min(item.Last, count);
    }
  }
  return pages;
}

int32_t MergePDFs(const std::string& inputs, const std::string& output, const TMERGEparams& params) {
  int32_t step = -1;
  try {
    CheckKeyLength(params.Encryption.Encrypt ? params.Encryption.KeyLength : 0);
    const std::vector<std::string> entries = SplitEntries(inputs);
    if (entries.empty()) throw EStep(-200, "No input file given.");
    // Stream data of an input that is also the output is read before the
    // output is written.
    const bool outputAmongInputs = text::LowerCase(inputs).find(text::LowerCase(output)) != std::string::npos;
    std::unique_ptr<TPDFWriter> out;
    std::string folder;
    for (const std::string& entry : entries) {
      std::vector<TPageItem> items;
      std::string password, fileName, title;
      ParseMergeItem(entry, items, password, fileName, title);
      if (!folder.empty() && platform::fs::ExtractFilePath(fileName).empty()) fileName = folder + fileName;
      if (folder.empty()) folder = platform::fs::ExtractFilePath(fileName);
      TLoadedEntry loaded =
          LoadEntry(fileName, password.empty() ? params.OpenPassword : password, items, params, outputAmongInputs);
      if (!loaded.Writer) continue;
      if (!out) {
        out = std::move(loaded.Writer);
        TakeFirstSettings(*loaded.Reader, *out, params);
      } else {
        out->AppendDocument(loaded.Writer.get(), -1);
      }
      loaded.Reader.reset();
    }
    if (!out) throw EStep(-1, "No page left to write.");
    if (!params.AttachFile.empty())
      std::cout << "Attaching files is not available in this build: " << params.AttachFile << std::endl;
    ApplyEncryption(*out, params.Encryption);
    out->UseObjectStreams = params.ObjectStreams;
    out->Linearize = params.Linearize;
    ApplyInfoTexts(*out, params.Info);
    out->DropOutlines = out->DropAnnotations = out->DropThreads = false;
    step = -301;
    out->BuildInfoDictionary();
    step = -302;
    out->SetOutputFile(output);
    step = -303;
    out->CreateCatalog(true);
    AddOpenAction(*out, params.Viewer.OpenAtPage, params.Viewer.OpenMagnification);
    step = -304;
    out->WriteObjects();
    step = -305;
    out->WriteXrefTable(true);
    step = -306;
    out->WriteTrailer();
    step = -307;
    out->CloseOutput();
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

// The options "f5" and "f16" share; Version is the "-v" text (empty when
// not given).
void ReadMergeOptions(TMERGEparams& params, std::string& version) {
  ForEachOption(3, [&](const std::string& word, int position) {
    if (ReadDocumentOption(word, position, params.Encryption, params.Info, params.Viewer)) return;
    const std::optional<std::string> value = OptionValue(position);
    if (!value) return;
    if (word == "-lin")
      params.Linearize = BooleanValue(*value, params.Linearize);
    else if (word == "-p9")
      params.ObjectStreams = BooleanValue(*value, false);
    else if (word == "-attach")
      params.AttachFile = *value;
    else if (word == "-v" || word == "-ver")
      version = *value;
  });
  params.OpenPassword = ReadPasswordOption(3, "-openpwd");
  ReadEncryptionPasswords(params.Encryption);
}

}  // namespace

int32_t RunMergeCommand() {
  TMERGEparams params;
  SetMergeDefaults(params);
  params.Linearize = true;
  std::string version = "d";
  ReadMergeOptions(params, version);
  if (version.size() == 3) version = version.substr(2);
  params.Version = version.empty() ? 'd' : version[0];
  const std::string input = WideArgStr(2);
  std::string output = WideArgStr(3);
  if (output.empty() || output.front() == '-') output = input;
  return MergePDFs(input, output, params);
}

int32_t RunDeletePagesCommand() {
  TMERGEparams params;
  SetMergeDefaults(params);
  std::string version;
  int64_t first = 1, last = 1;
  ForEachOption(3, [&](const std::string& word, int position) {
    const std::optional<std::string> value = OptionValue(position);
    if (!value) return;
    if (word == "-fpage") first = IntegerValue(*value, 1);
    if (word == "-lpage") last = IntegerValue(*value, 1);
  });
  ReadMergeOptions(params, version);
  params.Version = version.empty() ? 'd' : version.size() == 1 ? version[0] : version.size() == 3 ? version[2] : '4';
  std::string input, output;
  if (!ReadFilePositions(input, output)) return -1;
  first = std::max<int64_t>(first, 1);
  if (last < first) {
    std::cout << "No pages to delete: " << first << " to " << last << std::endl;
    return -1;
  }
  // Page numbers in the entries are the file's, so a name with parentheses
  // of its own cannot be mistaken for them.
  const std::string rest = input + "(" + std::to_string(std::min<int64_t>(last + 1, INT32_MAX)) + "-0)";
  const std::string list = first == 1 ? rest : input + "(1-" + std::to_string(first - 1) + ")+" + rest;
  return MergePDFs(list, output, params);
}

}  // namespace pdftool
