/*
 * Implements the part of the spooler that does not depend on a backend: forms, ports, device
 * settings, and the naming and paper rules behind them. An operation on forms or ports takes a
 * Store::Lock, calls Load, works on the vectors and, if it changed them, saves before the lock
 * ends. Device settings take another path: the backend's ReadDefaults gives a media keyword, which
 * PaperOfMedia turns into a paper code or size, and MediaForSize turns a wanted size back into a
 * keyword for WriteDefaults. The process-wide spooler pointer has a mutex of its own.
 */
#include "platform/spooler.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/fs.h"
#include "platform/spooler_internal.h"
#include "platform/text.h"

namespace platform::spooler {

namespace {

// The cast matters: with a signed char the bytes of a UTF-8 letter are negative and would count as
// control characters.
bool HasControlChar(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A tab or line break in the name would split its record in forms.txt. The limit of 255 counts
// bytes, not letters.
bool ValidFormName(std::string_view name) {
  return !text::Trim(name).empty() && name.size() <= 255 && !HasControlChar(name);
}

bool IsNullPort(std::string_view port) { return text::SameText(port, kNullPort); }

// The leading '/' keeps kNullPort out of the stored list, and the ban on control characters keeps
// one port on one line of ports.txt.
bool ValidPortName(std::string_view port) {
  return !port.empty() && port.front() == '/' && port.size() <= 4096 && !HasControlChar(port);
}

std::vector<std::string> SplitLines(std::string_view data) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    if (end > start) lines.emplace_back(data.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Empty fields are kept so that positions hold: "a\t\tb" gives three parts. Load relies on this
// when it counts fields.
std::vector<std::string> SplitTabs(std::string_view line) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = line.find('\t', start);
    parts.emplace_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

constexpr size_t kMaxStoreFile = 4 << 20;

}  // namespace

// Forms and ports outlive any one process: the print system has no place for
// them, so they live in two small files under the installation's configs/
// folder. Every change re-reads the file under an exclusive lock and replaces
// it atomically, so that processes working at once lose nothing.
struct Spooler::Store {
  struct UserForm {
    std::string driver;
    Form form;
  };

  std::string folder;  // empty: memory only
  // Guards forms and ports between threads; with an empty folder it is the only lock, as no lock
  // file is opened then.
  std::mutex mutex;
  std::vector<UserForm> forms;
  std::vector<std::string> ports;

  std::string Path(const char* name) const { return folder + name; }

  // Holds the installation-wide lock while alive.
  class Lock {
  public:
    // Threads queue on the mutex first, then processes on flock. The lock has a file of its own
    // because the data files are replaced on each save, and a lock on a replaced file would not
    // stop a process that opens the new one. O_CLOEXEC keeps a started program from inheriting the
    // descriptor and with it the lock.
    explicit Lock(Store& store) : guard_(store.mutex) {
      if (store.folder.empty()) return;
      fs::ForceDirectories(store.folder, 0755);
      fd_ = ::open(store.Path(".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~Lock() {
      if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
  };

  // Call with a Lock held. Without a folder the vectors are the only copy, so it returns before
  // clearing them; otherwise both are rebuilt, which brings in what other processes saved.
  void Load() {
    if (folder.empty()) return;
    forms.clear();
    ports.clear();
    if (auto data = fs::ReadFile(Path("forms.txt"), kMaxStoreFile)) {
      for (const auto& line : SplitLines(*data)) {
        auto parts = SplitTabs(line);
        // A record is driver, form name, width and height: "X", "Label", "100000", "50000" is a
        // form of 100 x 50 mm for driver X.
        if (parts.size() != 4) continue;
        auto w = text::TryStrToInt(parts[2]);
        auto h = text::TryStrToInt(parts[3]);
        // The range is checked before the narrowing to int below; a line with a size outside 1 to
        // 2147483647 is skipped.
        if (!w || !h || *w <= 0 || *h <= 0 || *w > INT32_MAX || *h > INT32_MAX) continue;
        if (!ValidFormName(parts[1])) continue;
        forms.push_back({parts[0], Form{parts[1], int(*w), int(*h), false}});
      }
    }
    if (auto data = fs::ReadFile(Path("ports.txt"), kMaxStoreFile)) {
      for (const auto& line : SplitLines(*data)) {
        if (ValidPortName(line)) ports.push_back(line);
      }
    }
  }

  // Rewrites the whole list, so it must follow a Load under the same Lock, or entries saved by
  // other processes would be lost.
  bool SaveForms() {
    if (folder.empty()) return true;
    std::string data;
    for (const auto& f : forms) {
      data += f.driver + '\t' + f.form.name + '\t' + text::IntToStr(f.form.width) + '\t' +
              text::IntToStr(f.form.height) + '\n';
    }
    return fs::WriteFileAtomic(Path("forms.txt"), data);
  }

  bool SavePorts() {
    if (folder.empty()) return true;
    std::string data;
    for (const auto& p : ports) data += p + '\n';
    return fs::WriteFileAtomic(Path("ports.txt"), data);
  }
};

// Store is incomplete in the header; a shared_ptr takes its deleter here, where the type is
// complete, so users of the header can destroy a Spooler.
Spooler::Spooler(std::string configsFolder) : store_(std::make_shared<Store>()) {
  if (!configsFolder.empty()) store_->folder = fs::IncludeTrailingSlash(configsFolder) + "spooler/";
}

bool Spooler::PrinterExists(std::string_view name) {
  for (const auto& p : Printers()) {
    if (text::SameText(p, name)) return true;
  }
  return false;
}

std::optional<DeviceSettings> Spooler::GetDeviceSettings(const std::string& name) {
  auto defaults = ReadDefaults(name);
  if (!defaults) return std::nullopt;
  DeviceSettings settings;
  // This replaces the whole struct, so orientation and scale must be set after it; set earlier,
  // they would fall back to -1.
  if (auto paper = PaperOfMedia(defaults->media)) settings = *paper;
  settings.orientation = defaults->orientation;
  settings.scale = defaults->scale;
  return settings;
}

// Edits a local copy and writes it once at the end, so an early return leaves the printer as it
// was. A paper size is applied after a form name and wins when both are given.
bool Spooler::ChangeDeviceSettings(const std::string& name, const DeviceChange& change) {
  auto defaults = ReadDefaults(name);
  if (!defaults) return false;
  if (change.formName) {
    std::optional<Form> found;
    for (const auto& f : Forms(name)) {
      if (text::SameText(f.name, *change.formName)) {
        found = f;
        break;
      }
    }
    if (!found) return false;
    defaults->media = MediaForSize(found->width, found->height);
  }
  if (change.paperSize) {
    int code = *change.paperSize;
    if (code == kCustomPaper) {
      if (!change.paperWidth || !change.paperLength || *change.paperWidth <= 0 ||
          *change.paperLength <= 0 || *change.paperWidth > 100000 || *change.paperLength > 100000) {
        return false;
      }
      // From tenths to thousandths of a millimetre: 2100 x 2970 becomes 210000 x 297000, which
      // yields A4's keyword, so the paper is later reported as code 9, not 256. The cap of 100000
      // keeps the product within an int.
      defaults->media = MediaForSize(*change.paperWidth * 100, *change.paperLength * 100);
    } else {
      const auto& papers = StandardPapers();
      auto it = std::find_if(papers.begin(), papers.end(),
                             [code](const StandardPaper& p) { return p.code == code; });
      if (it == papers.end()) return false;
      defaults->media = it->media;
    }
  }
  if (change.orientation) {
    if (*change.orientation != 1 && *change.orientation != 2) return false;
    defaults->orientation = *change.orientation;
  }
  if (change.scale) {
    if (*change.scale < 1 || *change.scale > 1000) return false;
    defaults->scale = *change.scale;
  }
  return WriteDefaults(name, *defaults);
}

// Copies the backend's own wording, so a media keyword that PaperOfMedia cannot read is passed on
// unchanged.
bool Spooler::CopyDeviceSettings(const std::string& source, const std::string& target) {
  auto defaults = ReadDefaults(source);
  if (!defaults || !GetPrinter(target)) return false;
  return WriteDefaults(target, *defaults);
}

std::vector<Form> Spooler::Forms(const std::string& printer) {
  // The backend is asked before the lock is taken, so a slow print system does not hold up others
  // waiting for the store.
  auto info = GetPrinter(printer);
  if (!info) return {};
  std::vector<Form> result;
  for (const auto& p : StandardPapers()) result.push_back({p.formName, p.width, p.height, true});
  Store::Lock lock(*store_);
  store_->Load();
  for (const auto& f : store_->forms) {
    if (text::SameText(f.driver, info->driver)) result.push_back(f.form);
  }
  return result;
}

bool Spooler::AddForm(const std::string& printer, const Form& form) {
  if (!ValidFormName(form.name) || form.width <= 0 || form.height <= 0) return false;
  auto info = GetPrinter(printer);
  if (!info) return false;
  // A name is taken if a standard paper or a form of the same driver has it; another driver may
  // use it for a different size.
  for (const auto& p : StandardPapers()) {
    if (text::SameText(p.formName, form.name)) return false;
  }
  Store::Lock lock(*store_);
  store_->Load();
  for (const auto& f : store_->forms) {
    if (text::SameText(f.driver, info->driver) && text::SameText(f.form.name, form.name)) {
      return false;
    }
  }
  store_->forms.push_back({info->driver, Form{form.name, form.width, form.height, false}});
  if (store_->SaveForms()) return true;
  // Takes the entry out again, since it did not reach the file.
  store_->forms.pop_back();
  return false;
}

bool Spooler::DeleteForm(const std::string& printer, const std::string& name) {
  auto info = GetPrinter(printer);
  if (!info) return false;
  Store::Lock lock(*store_);
  store_->Load();
  auto& forms = store_->forms;
  auto it = std::find_if(forms.begin(), forms.end(), [&](const Store::UserForm& f) {
    return text::SameText(f.driver, info->driver) && text::SameText(f.form.name, name);
  });
  if (it == forms.end()) return false;
  forms.erase(it);
  return store_->SaveForms();
}

std::vector<std::string> Spooler::Ports() {
  Store::Lock lock(*store_);
  store_->Load();
  std::vector<std::string> result{std::string(kNullPort)};
  result.insert(result.end(), store_->ports.begin(), store_->ports.end());
  return result;
}

// Port names are file paths and compare exactly; only the null port ignores
// letter case.
bool Spooler::PortExists(std::string_view port) {
  if (IsNullPort(port)) return true;
  auto ports = Ports();
  return std::find(ports.begin(), ports.end(), port) != ports.end();
}

bool Spooler::AddPort(const std::string& port) {
  if (!ValidPortName(port)) return false;
  Store::Lock lock(*store_);
  store_->Load();
  auto& ports = store_->ports;
  if (std::find(ports.begin(), ports.end(), port) != ports.end()) return false;
  ports.push_back(port);
  if (store_->SavePorts()) return true;
  ports.pop_back();
  return false;
}

bool Spooler::DeletePort(const std::string& port) {
  if (port.empty() || IsNullPort(port)) return false;
  // Asks the backend for each printer before taking the lock. A printer that vanishes between the
  // list and the query gives no info and does not block the deletion.
  for (const auto& name : Printers()) {
    auto info = GetPrinter(name);
    if (info && info->port == port) return false;  // still in use
  }
  Store::Lock lock(*store_);
  store_->Load();
  auto& ports = store_->ports;
  auto it = std::find(ports.begin(), ports.end(), port);
  if (it == ports.end()) return false;
  ports.erase(it);
  return store_->SavePorts();
}

// ---- the process's spooler -------------------------------------------------------------

namespace {
std::mutex g_currentMutex;
std::shared_ptr<Spooler> g_current;
}  // namespace

// The caller shares ownership, so its spooler stays alive even if SetCurrent replaces it
// meanwhile.
std::shared_ptr<Spooler> Current() {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  return g_current;
}

// Returns the previous spooler, null the first time, so a caller can put it back. Passing it out
// also means it is not destroyed while the mutex is held.
std::shared_ptr<Spooler> SetCurrent(std::shared_ptr<Spooler> spooler) {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  std::swap(g_current, spooler);
  return spooler;
}

// ---- names ------------------------------------------------------------------------------

namespace {
// '_' and '%' are refused because they have a meaning of their own in the encoded name. Bytes
// above 0x7f are kept, so UTF-8 letters pass unchanged.
bool QueueKeeps(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return false;
  switch (c) {
    case '_': case '%': case '/': case '\\': case '?': case '\'': case '"': case '#':
      return false;
    default:
      return true;
  }
}
}  // namespace

// "A_B 1" becomes "A%5FB_1": the underscore is 0x5F, and the blank takes its place as '_'.
std::string QueueName(std::string_view printerName) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : printerName) {
    if (c == ' ') {
      out += '_';
    } else if (QueueKeeps(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string PrinterName(std::string_view queueName) {
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < queueName.size(); ++i) {
    char c = queueName[i];
    if (c == '_') {
      // A '%' without two hex digits after it is copied as it stands, so a queue name that
      // QueueName did not make still gets a readable name.
      out += ' ';
    } else if (c == '%' && i + 2 < queueName.size() && hexValue(queueName[i + 1]) >= 0 &&
               hexValue(queueName[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(queueName[i + 1]) * 16 + hexValue(queueName[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// ---- paper ------------------------------------------------------------------------------

const std::vector<StandardPaper>& StandardPapers() {
  // The spooler's built-in forms the converter meets, with their paper codes.
  static const std::vector<StandardPaper> papers = {
      {1, "Letter", "na_letter_8.5x11in", 215900, 279400},
      {3, "Tabloid", "na_ledger_11x17in", 279400, 431800},
      {5, "Legal", "na_legal_8.5x14in", 215900, 355600},
      {6, "Statement", "na_invoice_5.5x8.5in", 139700, 215900},
      {7, "Executive", "na_executive_7.25x10.5in", 184150, 266700},
      {8, "A3", "iso_a3_297x420mm", 297000, 420000},
      {9, "A4", "iso_a4_210x297mm", 210000, 297000},
      {11, "A5", "iso_a5_148x210mm", 148000, 210000},
      {12, "B4 (JIS)", "jis_b4_257x364mm", 257000, 364000},
      {13, "B5 (JIS)", "jis_b5_182x257mm", 182000, 257000},
      {14, "Folio", "na_foolscap_8.5x13in", 215900, 330200},
      {16, "10x14", "na_10x14_10x14in", 254000, 355600},
      {19, "Envelope #9", "na_number-9_3.875x8.875in", 98425, 225425},
      {20, "Envelope #10", "na_number-10_4.125x9.5in", 104775, 241300},
      {27, "Envelope DL", "iso_dl_110x220mm", 110000, 220000},
      {28, "Envelope C5", "iso_c5_162x229mm", 162000, 229000},
      {30, "Envelope C4", "iso_c4_229x324mm", 229000, 324000},
      {31, "Envelope C6", "iso_c6_114x162mm", 114000, 162000},
      {34, "Envelope B5", "iso_b5_176x250mm", 176000, 250000},
      {37, "Envelope Monarch", "na_monarch_3.875x7.5in", 98425, 190500},
      {66, "A2", "iso_a2_420x594mm", 420000, 594000},
      {70, "A6", "iso_a6_105x148mm", 105000, 148000},
  };
  return papers;
}

namespace {
// Sizes within half a millimetre are the same paper.
constexpr int kSizeTolerance = 500;

// Compares width with width only, so A4 turned on its side is not found. 216000 x 279000 is
// Letter: it is off by 100 and 400, both within 500. The pointer goes into the static table, so
// callers need not free it.
const StandardPaper* StandardOfSize(int width, int height) {
  for (const auto& p : StandardPapers()) {
    if (std::abs(p.width - width) <= kSizeTolerance && std::abs(p.height - height) <= kSizeTolerance) {
      return &p;
    }
  }
  return nullptr;
}

// Reads "<w>x<h>mm" or "<w>x<h>in" at the end of a keyword, in thousandths of
// a millimetre.
bool SizeOfKeyword(std::string_view media, int& width, int& height) {
  // Only the part after the last '_' counts: "na_letter_8.5x11in" leaves "8.5x11in", and 8.5 *
  // 25400 gives 215900.
  size_t us = media.rfind('_');
  std::string_view size = us == std::string_view::npos ? media : media.substr(us + 1);
  double unit;
  if (size.size() > 2 && size.substr(size.size() - 2) == "mm") {
    unit = 1000.0;
  } else if (size.size() > 2 && size.substr(size.size() - 2) == "in") {
    unit = 25400.0;
  } else {
    return false;
  }
  size = size.substr(0, size.size() - 2);
  size_t x = size.find('x');
  if (x == std::string_view::npos) return false;
  auto w = text::TryStrToFloat(size.substr(0, x));
  auto h = text::TryStrToFloat(size.substr(x + 1));
  // Written as !(x > 0) so that a NaN, for which every such comparison is false, is refused too.
  if (!w || !h || !(*w > 0) || !(*h > 0) || *w > 100000 || *h > 100000) return false;
  width = static_cast<int>(std::lround(*w * unit));
  height = static_cast<int>(std::lround(*h * unit));
  return true;
}
}  // namespace

std::string MediaForSize(int width, int height) {
  if (const auto* p = StandardOfSize(width, height)) return p->media;
  // Custom sizes in hundredths of a millimetre are precise enough for any
  // paper the converter makes (tenths of a millimetre).
  std::string w = text::FormatFixed(width / 1000.0, 2);
  std::string h = text::FormatFixed(height / 1000.0, 2);
  // The size stands twice, as the name and as the dimensions; SizeOfKeyword reads the second when
  // the keyword comes back.
  return "custom_" + w + "x" + h + "mm_" + w + "x" + h + "mm";
}

std::optional<DeviceSettings> PaperOfMedia(std::string_view media) {
  for (const auto& p : StandardPapers()) {
    if (media == p.media || text::SameText(media, p.formName)) {
      DeviceSettings s;
      s.paperSize = p.code;
      return s;
    }
  }
  int width = 0, height = 0;
  if (!SizeOfKeyword(media, width, height)) return std::nullopt;
  DeviceSettings s;
  // Catches keywords with an unfamiliar name but a standard size, so that these too are reported
  // by code.
  if (const auto* p = StandardOfSize(width, height)) {
    s.paperSize = p->code;
  } else {
    s.paperSize = kCustomPaper;
    s.paperWidth = static_cast<int>(std::lround(width / 100.0));
    s.paperLength = static_cast<int>(std::lround(height / 100.0));
  }
  return s;
}

}  // namespace platform::spooler

namespace platform::spooler {

bool ValidPrinterName(std::string_view name) {
  if (text::Trim(name).empty() || text::Trim(name).size() != name.size()) return false;
  if (HasControlChar(name) || !text::IsValidUtf8(name)) return false;
  if (name.find(',') != std::string_view::npos) return false;  // the spooler's list separator
  // The limit applies to the encoded name, where an escaped character takes three bytes: 42
  // underscores make 126 and fit, 43 make 129 and do not.
  return QueueName(name).size() <= 127;
}

bool PpdIsPostScript(std::string_view ppd) {
  bool level = false;
  for (const auto& line : SplitLines(ppd)) {
    if (line.rfind("*LanguageLevel:", 0) == 0 || line.rfind("*PSVersion:", 0) == 0) level = true;
    if (line.rfind("*cupsFilter:", 0) == 0 || line.rfind("*cupsFilter2:", 0) == 0) {
      // Only a filter named "-" passes the PostScript through unchanged.
      auto end = line.find_last_not_of("\" \t\r");
      // Quotes, blanks and a trailing carriage return are skipped first. A line ending in ' 0 -"'
      // passes; one ending in "filter-" does not, as no blank stands before the dash.
      if (end == std::string::npos || line[end] != '-' || (end > 0 && line[end - 1] != ' ')) {
        return false;
      }
    }
  }
  return level;
}

}  // namespace platform::spooler
