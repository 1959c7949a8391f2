#include "converter/config/JobTicketReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "converter/config/IniReaders.h"
#include "converter/config/JobFields.h"
#include "converter/config/JobTicket.h"
#include "converter/config/detail/JobTicketKeys.h"
#include "converter/config/JobTypeDefaults.h"
#include "converter/config/OutputFormat.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/TicketStamp.h"
#include "converter/config/Utils.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace config {

namespace txt = platform::text;
using platform::ini::TIniFile;

namespace {

using Synonyms = std::vector<std::pair<std::string_view, int>>;
using Step = jobfields::TicketRead;

// The format a ticket's "JobType" names: a stored text ("PostScript" among
// them) or one of the ticket's own words, letter case and surrounding blanks
// ignored. A ticket chooses among the formats a folder can be given: GIF and
// VRPRINT are none of them.
std::optional<OutputFormat> TicketOutputFormat(std::string_view word) {
  static constexpr std::pair<std::string_view, OutputFormat> kWords[] = {
      {"TIFF", OutputFormat::TIF},
      {"PDF/A", OutputFormat::PDFA},
      {"JPEG", OutputFormat::JPG},
      {"PRINT", OutputFormat::PRINTER},
      {"SEND VIA FAX", OutputFormat::SEND_VIA_FAX},
      {"SENDFAX", OutputFormat::SEND_VIA_FAX},
      {"SENDVIAFAX", OutputFormat::SEND_VIA_FAX},
      {"PCL-XL", OutputFormat::PXL},
  };
  const std::string upper = txt::UpperCase(txt::Trim(word));
  for (const auto& [ticketWord, format] : kWords)
    if (upper == ticketWord) return format;
  const std::optional<OutputFormat> format = ParseOutputFormat(upper);
  if (!IsListedFormat(format)) return std::nullopt;
  return format;
}

// Removes every occurrence of the ASCII word, ignoring letter case.
bool RemoveText(std::string& s, std::string_view word) {
  bool found = false;
  for (size_t at; (at = txt::PosText(word, s)) != std::string::npos;) {
    s.erase(at, word.size());
    found = true;
  }
  return found;
}

bool HasParentComponent(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string Unquoted(std::string_view path) {
  std::string s(path);
  std::erase(s, '"');
  return s;
}

std::string Resolved(const std::string& path) { return platform::fs::ResolvedPath(path); }

bool SameOrInsideFolder(const std::string& resolved, const std::string& folder) {
  if (folder.empty() || resolved.empty()) return false;
  const std::string root = Resolved(platform::fs::ExcludeTrailingSlash(folder));
  return !root.empty() && (resolved == root || resolved.compare(0, root.size() + 1, root == "/" ? root : root + "/") == 0);
}

bool InsideFolder(const std::string& resolved, const std::string& folder) {
  if (folder.empty() || resolved.empty()) return false;
  const std::string root = Resolved(folder);
  return !root.empty() && resolved.size() > root.size() + 1 &&
         resolved.compare(0, root.size() + 1, root == "/" ? root : root + "/") == 0;
}

// A file an outside ticket names for an output (a stamp, an image, an
// overlay) must lie, links followed, inside the job's own input folder or
// the installation's configs/ tree: otherwise a ticket could copy any file
// the service may read into its output. A bare stamp-file name means the
// stamps folder; any other relative path has no place to resolve against.
bool StampFileAllowed(const std::string& path, const JobOptions& job, bool stampFile) {
  std::string wanted = Unquoted(path);
  if (wanted.empty()) return true;
  if (stampFile && platform::fs::ExtractFilePath(wanted).empty()) wanted = GetStampFolder(wanted) + wanted;
  if (wanted.front() != '/') return false;
  const std::string resolved = Resolved(wanted);
  return InsideFolder(resolved, job.InputFolder) ||
         (!ProgramPaths()->Path.empty() && InsideFolder(resolved, ProgramPaths()->Path + "configs"));
}

// Where an outside ticket may send results: inside the folder's own output,
// error and originals trees, or under a root the administrator listed; never
// into the installation's own files (settings, key, configs/, modules/, the
// registry), whatever the list says. Links are resolved before the test, so
// a link planted in a tree cannot lead out of it.
bool ResultFolderAllowed(const std::string& path, const std::vector<std::string>& ownTrees,
                         const std::vector<std::string>& roots) {
  const std::string wanted = Unquoted(path);
  if (wanted.empty() || wanted.front() != '/') return false;
  const std::string resolved = Resolved(platform::fs::ExcludeTrailingSlash(wanted));
  if (resolved.empty()) return false;
  const std::string install = ProgramPaths()->Path;
  if (!install.empty()) {
    if (resolved == Resolved(platform::fs::ExcludeTrailingSlash(install))) return false;
    for (const char* own : {"configs", "modules", "registry", "tessaline.ini", "tessaline.key"})
      if (SameOrInsideFolder(resolved, install + own)) return false;
  }
  for (const auto hive : {platform::registry::Hive::LocalMachine, platform::registry::Hive::CurrentUser})
    if (SameOrInsideFolder(resolved, platform::registry::HiveFolder(hive))) return false;
  for (const std::string& tree : ownTrees)
    if (!txt::Trim(tree).empty() && SameOrInsideFolder(resolved, tree)) return true;
  for (const std::string& root : roots)
    if (SameOrInsideFolder(resolved, root)) return true;
  return false;
}

}  // namespace

bool TicketResultFolderHonoured(const std::string& value, const std::string& folderValue,
                                const std::vector<std::string>& ownTrees, const std::vector<std::string>& roots) {
  if (value == folderValue || value.empty()) return true;
  return !HasParentComponent(value) && ResultFolderAllowed(value, ownTrees, roots);
}

bool LiesInsideFolder(const std::string& path, const std::string& folder) {
  return InsideFolder(Resolved(Unquoted(path)), folder);
}

bool ScriptAllowed(const std::string& script, const std::string& folderScript) {
  const std::string wanted = Unquoted(script);
  if (wanted.empty()) return true;
  const std::string resolved = Resolved(wanted);
  if (resolved.empty()) return false;
  if (!folderScript.empty() && resolved == Resolved(Unquoted(folderScript))) return true;
  return !ProgramPaths()->Path.empty() && InsideFolder(resolved, ProgramPaths()->Path + "configs");
}

namespace {

class TicketReader {
public:
  TicketReader(TIniFile& ini, JobOptions& job, TicketOrigin origin)
      : ini_(ini), job_(job), origin_(origin), ownTrees_{job.OutputFolder, job.ErrorFolder, job.OrigFolder} {}

  // ---- value forms ----
  void Text(std::string_view key, std::string& field) { ReadIniWideString(ini_, kTicketJO, key, field, field); }
  void Bool(std::string_view key, bool& field) { field = ReadIniBool(ini_, kTicketJO, key, field); }
  void Int(std::string_view key, int32_t& field) { field = ini_.ReadInteger(kTicketJO, key, field); }
  // A key of the JO table, in its written form.
  void Key(std::string_view key) {
    const auto* f = ticket::FindJoKey(key);
    if (f) ticket::ReadKey(ini_, kTicketJO, *f, job_);
  }
  // The plain keys of one step of the reading order.
  void Keys(jobfields::TicketRead step) {
    for (const jobfields::JobField& f : jobfields::JobFields())
      if (f.ticket.read == step) ticket::ReadKey(ini_, kTicketJO, jobfields::TicketField(f), job_);
  }
  void Enum(std::string_view key, int32_t& field, const Synonyms& synonyms) {
    const auto v = ini_.Read(kTicketJO, key);
    if (!v) return;
    const std::string text = txt::LowerCase(*v);
    for (const auto& [name, value] : synonyms)
      if (text == name) {
        field = value;
        return;
      }
  }
  // A path that sends files somewhere: an outside ticket may not climb out
  // with "..".
  void Path(std::string_view key, std::string& field) {
    const std::string before = field;
    Text(key, field);
    if (origin_ == TicketOrigin::Outside && HasParentComponent(field)) {
      Refuse(key, field);
      field = before;
    }
  }
  // A result folder: from an outside ticket only inside the folder's own
  // trees or a listed root (TicketResultFolderHonoured); otherwise the
  // folder's value stands.
  void ResultFolder(std::string_view key, std::string& field) {
    const std::string before = field;
    Text(key, field);
    if (origin_ != TicketOrigin::Outside) return;
    if (!TicketResultFolderHonoured(field, before, ownTrees_, Settings()->TicketResultRoots)) {
      Refuse(key, field);
      field = before;
    }
  }
  // A file read into the output: from an outside ticket it must lie inside
  // the job's input folder or configs/.
  void StampPath(std::string_view key, std::string& field) {
    const std::string before = field;
    Text(key, field);
    if (origin_ == TicketOrigin::Outside && field != before && !StampFileAllowed(field, job_, true)) {
      Refuse(key, field);
      field = before;
    }
  }
  void Refuse(std::string_view key, std::string_view value) {
    platform::log::Error("Error: job ticket " + ini_.FileName() + ": invalid value of " + std::string(key) + " (" +
                         std::string(value) + ") refused; the folder's setting stays");
  }

  void Run(ParserId& parserKind);

private:
  void ReadJobType();
  void ReadPaperSize();
  void ReadPermissions();
  void ReadParserSections();
  void ReadAllSection();
  void KeepTimeLimits(const std::vector<int32_t>& before);
  void ReadAddinSections(std::string_view compressSection, std::string_view signSection, aaddins& list);

  TIniFile& ini_;
  JobOptions& job_;
  TicketOrigin origin_;
  // The folder's own result trees, as they were before the ticket.
  std::vector<std::string> ownTrees_;
};

void TicketReader::ReadJobType() {
  const std::optional<OutputFormat> format =
      TicketOutputFormat(ini_.ReadString(kTicketJO, "JobType", job_.JobType.Text()));
  if (!format) return;
  // A ticket's PDF/A keeps the folder's PDF settings as they are.
  if (format != job_.JobType.Format() && format != OutputFormat::PDFA) SetJobTypeDefaults(*format, job_);
  job_.JobType = *format;
}

void TicketReader::ReadPaperSize() {
  Text("DocumentPaperSize", job_.DocumentPaperSize);
  if (job_.DocumentPaperSize.empty()) return;
  std::string hRes, vRes;
  if (txt::LowerCase(job_.DocumentResolution).find('x') != std::string::npos) {
    SplitResolution(job_.DocumentResolution, hRes, vRes);
  } else {
    hRes = vRes = job_.DocumentResolution;
  }
  const std::string size = job_.DocumentPaperSize;
  const std::string lower = txt::LowerCase(size);
  if (lower.find('x') == std::string::npos) {
    job_.DocumentPaperSize = NormalizePaperDimension(job_.JobType.Format(), size, hRes);
    return;
  }
  std::string width, height;
  SplitResolution(size, width, height);
  for (std::string_view unit : {"in", "cm", "mm"}) {
    if (lower.find(unit) == std::string::npos) continue;
    if (!txt::Trim(width).empty()) width += unit;
    if (!txt::Trim(height).empty()) height += unit;
  }
  const std::optional<OutputFormat> format = job_.JobType.Format();
  job_.DocumentPaperSize =
      NormalizePaperDimension(format, width, hRes) + "x" + NormalizePaperDimension(format, height, vRes);
}

void TicketReader::ReadPermissions() {
  const std::string p = txt::Trim(txt::LowerCase(ini_.ReadString(kTicketJO, "permissions", "")));
  if (p.empty()) return;
  auto has = [&p](char c) { return p.find(c) != std::string::npos; };
  if (job_.EncryptMethod != 0) {
    job_.PrintingAllowed = 2;
    if (has('p')) job_.PrintingAllowed = 0;
    if (has('q')) job_.PrintingAllowed = 1;
    job_.ContentCopying = has('s') ? 0 : 1;
    job_.ContentAccess = has('e') ? 0 : 1;
    if (has('c') && has('a') && has('i') && has('d')) job_.ChangesAllowed = 0;
    else if (has('c') && has('a') && has('i')) job_.ChangesAllowed = 1;
    else if (has('c') && has('a') && has('d')) job_.ChangesAllowed = 2;
    else if (has('c') && has('d')) job_.ChangesAllowed = 3;
    else if (has('d')) job_.ChangesAllowed = 4;
  } else {
    if (has('p')) job_.NotPrint = true;
    if (has('c')) job_.NotChange = true;
    if (has('s')) job_.NotCopy = true;
    if (has('a')) job_.NotAdd = true;
  }
}

void TicketReader::ReadParserSections() {
  for (TParserInfo& entry : job_.aparsers) {
    const ParserKind kind = entry.ParserID.Kind();
    const auto* keys = ticket::ParserSectionKeys(kind);
    if (!keys) continue;
    const std::string section = entry.ParserID.Text();
    for (const auto& f : *keys) {
      // The writer's CreateBookmarks is read from ConvertHeadings instead.
      if (kind == ParserKind::Word && f.name == "CreateBookmarks") continue;
      ticket::ReadKey(ini_, section, f, entry);
    }
    if (kind == ParserKind::Word)
      entry.WordConfig.CreateBookmarks = ReadIniBool(ini_, section, "ConvertHeadings", entry.WordConfig.CreateBookmarks);
    if (kind == ParserKind::DesignReview)
      entry.UseStaticPrinterPool = ReadIniBool(ini_, section, "UseStaticPrinterPool", entry.UseStaticPrinterPool);
  }
}

void TicketReader::ReadAllSection() {
  if (ini_.ReadSection(kTicketAll).empty()) return;
  const bool hasData = ini_.ValueExists(kTicketAll, "ParserData");
  // A parser's data is a custom parser's command line: outside input never
  // chooses what runs.
  const bool takeData = hasData && origin_ == TicketOrigin::Own;
  if (hasData && !takeData) Refuse("ParserData", ini_.ReadString(kTicketAll, "ParserData", ""));
  for (TParserInfo& entry : job_.aparsers) {
    entry.ParserTimeout = ini_.ReadInteger(kTicketAll, "ParserTimeout", entry.ParserTimeout);
    entry.UseStaticPrinterPool = ReadIniBool(ini_, kTicketAll, "StaticPrinterPool", entry.UseStaticPrinterPool);
    if (takeData) ReadIniWideString(ini_, kTicketAll, "ParserData", entry.data, entry.data);
    entry.threads = ini_.ReadInteger(kTicketAll, "ParserThreads", entry.threads);
  }
}

// An outside ticket may shorten a kind's time limit, never lengthen it: a
// longer one would let one dropped document hold a thread as long as it
// likes. 0 is the built-in limit.
void TicketReader::KeepTimeLimits(const std::vector<int32_t>& before) {
  for (size_t i = 0; i < job_.aparsers.size() && i < before.size(); ++i) {
    int32_t& limit = job_.aparsers[i].ParserTimeout;
    const int32_t folder = before[i] == 0 ? kDefaultParserTimeout : before[i];
    if (limit == before[i] || (limit > 0 && limit <= folder)) continue;
    Refuse("ParserTimeout", std::to_string(limit));
    limit = before[i];
  }
}

void TicketReader::ReadAddinSections(std::string_view compressSection, std::string_view signSection,
                                     aaddins& list) {
  auto entryOf = [&list](std::string_view type) -> TAddinInfo& {
    for (TAddinInfo& a : list)
      if (txt::LowerCase(a.type) == type) return a;
    list.emplace_back();
    return list.back();
  };
  if (!ini_.ReadSection(compressSection).empty()) {
    TAddinInfo& a = entryOf(kAddinCompress);
    a.enabled = true;
    a.type = kAddinCompress;
    SetDefaultCompressSettings(a.CompressSettings);
    for (const auto& f : ticket::CompressKeys()) ticket::ReadKey(ini_, compressSection, f, a);
  }
  if (!ini_.ReadSection(signSection).empty()) {
    TAddinInfo& a = entryOf(kAddinSign);
    a.enabled = true;
    a.type = kAddinSign;
    SetDefaultSignSettings(a.SignSettings);
    for (const auto& f : ticket::SignKeys()) ticket::ReadKey(ini_, signSection, f, a);
  }
}

void TicketReader::Run(ParserId& parserKind) {
  // 1. Parser kind.
  if (const auto v = ini_.Read(kTicketJO, "UseParser"); v && !txt::Trim(*v).empty()) parserKind = ParserId(*v);
  // 2-3. Job type, then the PDF preset.
  ReadJobType();
  if (job_.JobType == OutputFormat::PDF) {
    static const Synonyms kPresets{{"/default", 0}, {"default", 0}, {"/screen", 1},   {"screen", 1},
                                   {"/printer", 2}, {"printer", 2}, {"/prepress", 3}, {"prepress", 3},
                                   {"/ebook", 4},   {"ebook", 4}};
    int32_t preset = -1;
    Enum("JobOption", preset, kPresets);
    if (preset >= 0) {
      job_.JobOption = preset;
      ApplyPdfSettingsPreset(preset, job_);
    }
  }
  // 4-5. Creator, result mail.
  Text("PDFCreator", job_.PDFCreator);
  Keys(Step::Mail);
  // 6. The original job's values belong to this ticket alone.
  std::string origParser;
  ReadIniWideString(ini_, kTicketJO, "ORIGPARSERID", origParser, "");
  job_.ORIGPARSERID = ParserId(origParser);
  job_.ORIGJOBTYPE = ini_.Read(kTicketJO, "ORIGJOBTYPE").value_or("");
  ReadIniWideString(ini_, kTicketJO, "ORIGMSGFILE", job_.ORIGMSGFILE, "");
  job_.ORIGOUTPUTFOLDER.clear();
  Path("ORIGOUTPUTFOLDER", job_.ORIGOUTPUTFOLDER);
  // 7.
  Keys(Step::Flags);
  Bool("DeleteEmptySubfolders", job_.DeleteEmptySubfolders);
  Bool("OrigDeleteEmptySubfolders", job_.OrigDeleteEmptySubfolders);
  // 8-9. Result folders.
  ResultFolder("OutputFolder", job_.OutputFolder);
  if (job_.OutputFolder.empty()) job_.OutputFolder = DefaultFolderSettings()->OutputFolder;
  job_.OutputFolder = platform::fs::IncludeTrailingSlash(job_.OutputFolder);
  for (auto [key, field] : {std::pair{"ErrorFolder", &job_.ErrorFolder}, std::pair{"OrigFolder", &job_.OrigFolder}}) {
    ResultFolder(key, *field);
    if (!field->empty()) *field = platform::fs::IncludeTrailingSlash(*field);
  }
  // 10-12. Resolution and page size.
  Text("DocumentResolution", job_.DocumentResolution);
  ReadPaperSize();
  // 13.
  Text("PaperFormName", job_.PaperFormName);
  Text("ZipPassword", job_.ZipPassword);
  Text("Password", job_.Password);
  Keys(Step::Job);
  // 14. Job script.
  {
    const std::string folderScript = job_.scriptSrc;
    Text("scriptSrc", job_.scriptSrc);
    if (origin_ == TicketOrigin::Outside && !ScriptAllowed(job_.scriptSrc, folderScript)) {
      Refuse("scriptSrc", job_.scriptSrc);
      job_.scriptSrc = folderScript;
    }
  }
  // 15. Fax.
  // The fax server is the administrator's: an outside ticket could send the
  // document and its cover page to a host of its choosing.
  if (origin_ == TicketOrigin::Outside) {
    if (const auto server = ini_.Read(kTicketJO, "FaxServer"); server && *server != job_.FaxServer)
      Refuse("FaxServer", *server);
  } else {
    Key("FaxServer");
  }
  Keys(Step::Fax);
  // A cover page is read into what is sent: only the installed ones may be
  // named, never a path.
  {
    const std::string before = job_.CoverPage;
    Text("CoverPage", job_.CoverPage);
    if (origin_ == TicketOrigin::Outside && job_.CoverPage != before && !IsCoverPageSetting(job_.CoverPage)) {
      Refuse("CoverPage", job_.CoverPage);
      job_.CoverPage = before;
    }
  }
  // 16. Enumerations and the PDF creation switches between them.
  static const Synonyms kCompat{{"1.2", 0}, {"2", 0}, {"1.3", 1}, {"3", 1}, {"1.4", 2}, {"4", 2}, {"1.5", 3},
                                {"5", 3},   {"1.6", 4}, {"6", 4}, {"1.7", 5}, {"7", 5}, {"1.8", 6}, {"8", 6}};
  static const Synonyms kRotate{{"/none", 0}, {"none", 0}, {"/all", 1}, {"all", 1}, {"/pagebypage", 2},
                                {"pagebypage", 2}};
  static const Synonyms kColorModel{{"/devicergb", 0},      {"devicergb", 0},      {"rgb", 0},
                                    {"/devicecmyk", 1},     {"devicecmyk", 1},     {"cmyk", 1},
                                    {"/devicegray", 2},     {"devicegray", 2},     {"gray", 2},
                                    {"/leaveunchanged", 3}, {"leaveunchanged", 3}, {"unchanged", 3}};
  static const Synonyms kImageMethod{{"automatic", 0}, {"jpeg-maximum", 1}, {"jpeg-high", 2}, {"jpeg-medium", 3},
                                     {"jpeg-low", 4},  {"jpeg-minimum", 5}, {"zip", 6}};
  static const Synonyms kMonoMethod{{"ccitt", 0}, {"zip", 1}};
  static const Synonyms kDownsample{{"/bicubic", 0},   {"bicubic", 0}, {"/subsample", 1},
                                    {"subsample", 1}, {"/average", 2}, {"average", 2}};
  Enum("CompatibilityLevel", job_.CompatibilityLevel, kCompat);
  Enum("AutoRotatePages", job_.AutoRotatePages, kRotate);
  Enum("ProcessColorModel", job_.ProcessColorModel, kColorModel);
  Keys(Step::Pdf);
  Enum("ColorCompressMethod", job_.ColorCompressMethod, kImageMethod);
  Enum("GrayCompressMethod", job_.GrayCompressMethod, kImageMethod);
  Enum("MonoCompressMethod", job_.MonoCompressMethod, kMonoMethod);
  Enum("ColorImageDownsampleType", job_.ColorImageDownsampleType, kDownsample);
  Enum("GrayImageDownsampleType", job_.GrayImageDownsampleType, kDownsample);
  Enum("MonoImageDownsampleType", job_.MonoImageDownsampleType, kDownsample);
  // 17. Distiller parameters.
  Keys(Step::Distiller);
  Int("PrintRange", job_.PrintRange);
  Text("PrintRangeName", job_.PrintRangeName);
  // 18-19. Security.
  job_.ORIGEncryptPDF = ReadIniBool(ini_, kTicketJO, "ORIGEncryptPDF", job_.EncryptPDF);
  Keys(Step::Security);
  ReadPermissions();
  // 20-21. Document information and viewer.
  Keys(Step::DocInfo);
  job_.ORIGAttachOriginalFile = ReadIniBool(ini_, kTicketJO, "ORIGAttachOriginalFile", job_.AttachOriginalFile);
  Keys(Step::Viewer);
  if (job_.FullScreen) job_.DocOpenView = 6;
  static constexpr int kZoom[] = {25, 50, 75, 100, 125, 150, 200, 400, 800, 1600, 2400, 3200, 6400};
  if (job_.DocOpenMagnification >= 6 && job_.DocOpenMagnification <= 18)
    job_.DocOpenMagnification = kZoom[job_.DocOpenMagnification - 6];
  // 22. Raster output.
  Keys(Step::Raster);
  job_.ImageDevice = txt::LowerCase(job_.ImageDevice);
  // 23. Stamps.
  StampPath("StampFile", job_.StampFile);
  StampPath("StampsFile", job_.StampFile);
  StampPath("ORIGSTAMPFILE", job_.ORIGSTAMPFILE);
  if (job_.StampFile.empty()) {
    StampFileCheck check;
    if (origin_ == TicketOrigin::Outside)
      check = [this](std::string_view key, const std::string& path) {
        if (StampFileAllowed(path, job_, false)) return true;
        Refuse(key, path);
        return false;
      };
    WriteTicketStampScript(ini_, job_, check);
  }
  // 24-26. Parser and add-in sections.
  std::vector<int32_t> timeouts;
  for (const TParserInfo& entry : job_.aparsers) timeouts.push_back(entry.ParserTimeout);
  ReadParserSections();
  ReadAllSection();
  if (origin_ == TicketOrigin::Outside) KeepTimeLimits(timeouts);
  ReadAddinSections(kTicketCompress, kTicketSign, job_.aaddins);
  ReadAddinSections(kTicketCompressOrig, kTicketSignOrig, job_.OrigAddins);
}

}  // namespace

int ReadJobFile(TIniFile& ini, JobOptions& job, ParserId& parserKind, TicketOrigin origin) {
  try {
    // One load of the file for all the reads below.
    ini.BeginUpdate();
    struct EndSeries {
      TIniFile& ini;
      ~EndSeries() {
        try {
          ini.EndUpdate();
        } catch (...) {
        }
      }
    } end{ini};
    TicketReader(ini, job, origin).Run(parserKind);
    return 0;
  } catch (const std::exception& e) {
    platform::log::Error("Error: job ticket " + ini.FileName() + " not read completely: " + e.what());
  } catch (...) {
    platform::log::Error("Error: job ticket " + ini.FileName() + " not read completely");
  }
  return -1;
}

namespace {

// A ticket opened once (never through a link) and read from that descriptor:
// what is read is what was checked. fd < 0: the open failed with reason.
int ReadOpenedTicket(int fd, const std::string& ticketPath, const std::string& reason, JobOptions& job,
                     ParserId& parserKind, TicketOrigin origin) {
  if (fd < 0) {
    platform::log::Error("Error: job ticket " + ticketPath + " refused: " + reason + "; the folder's settings stay");
    return -1;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return -1;
  if (uint64_t(st.st_size) > kMaxTicketSize) {
    platform::log::Error("Error: job ticket " + ticketPath + " refused: " + std::to_string(st.st_size) +
                         " bytes, more than a ticket may hold (" + std::to_string(kMaxTicketSize) +
                         "); the folder's settings stay");
    return -1;
  }
  // The limit holds for the read too, should the file grow meanwhile.
  std::string why;
  auto bytes = platform::fs::ReadDescriptor(fd, kMaxTicketSize, ticketPath, &why);
  if (!bytes) {
    platform::log::Error("Error: job ticket " + ticketPath + " refused: " + why + "; the folder's settings stay");
    return -1;
  }
  TIniFile ini(ticketPath, /*secret=*/true, kMaxTicketSize);
  ini.BeginUpdateFrom(std::move(*bytes));
  return ReadJobFile(ini, job, parserKind, origin);
}

}  // namespace

int ReadJobFileByName(const std::string& ticketPath, JobOptions& job, ParserId& parserKind, TicketOrigin origin) {
  struct stat st {};
  if (::lstat(ticketPath.c_str(), &st) != 0) return -1;
  std::string reason;
  const int fd = platform::fs::OpenRegularFile(ticketPath, &reason, /*noFollow=*/true);
  return ReadOpenedTicket(fd, ticketPath, reason, job, parserKind, origin);
}

int ReadJobFileIn(const platform::fs::JobFolder& folder, const std::string& name, JobOptions& job,
                  ParserId& parserKind, TicketOrigin origin) {
  if (!folder.Has(name)) return -1;
  std::string reason;
  const int fd = folder.OpenDocument(name, &reason);
  return ReadOpenedTicket(fd, folder.Path() + name, reason, job, parserKind, origin);
}

bool SetTicketOutputFolder(const std::string& ticketPath, const std::string& folder) {
  try {
    TIniFile(ticketPath, /*secret=*/true).WriteString(kTicketJO, "OutputFolder", platform::fs::IncludeTrailingSlash(folder));
    return true;
  } catch (const std::exception& e) {
    platform::log::Error(std::string("Error: ") + e.what());
    return false;
  }
}

std::string NormalizePaperDimension(std::optional<OutputFormat> format, std::string_view dimension,
                                    std::string_view resolution) {
  std::string s = txt::Trim(dimension);
  if (s.empty()) return s;
  const std::string original = s;
  int unit = 0;  // the units of UnitsToPoints: 1 inches, 2 centimetres, 3 millimetres
  if (RemoveText(s, "in")) unit = 1;
  if (s.find('"') != std::string::npos) {
    std::erase(s, '"');
    unit = 1;
  }
  if (RemoveText(s, "cm")) unit = 2;
  if (RemoveText(s, "mm")) unit = 3;
  if (unit == 0) return original;
  double value = txt::TryStrToFloat(txt::Trim(s)).value_or(0);
  // A ticket may say "naN" or "1e300": the results saturate at the integer
  // range, so that every conversion below stays defined.
  if (!std::isfinite(value)) value = 0;
  value = std::clamp(value, -1e12, 1e12);
  if (IsPdfFormat(format) || IsPostScriptFormat(format))
    return txt::IntToStr(UnitsToPoints(unit, float(value)));
  // Image targets measure pages in device pixels.
  static constexpr double kPerInch[] = {0, 1, 2.54, 25.4};
  int64_t dpi = txt::TryStrToInt(txt::Trim(resolution)).value_or(0);
  if (dpi <= 0) dpi = 72;
  const double pixels = std::clamp(value / kPerInch[unit] * double(dpi), double(INT32_MIN), double(INT32_MAX));
  return txt::IntToStr(std::llround(pixels));
}

}  // namespace config
