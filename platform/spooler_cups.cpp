// The spooler on the print system (CUPS, over IPP). Printers are queues whose
// driver is a PPD and whose port is a file: device; device settings are the
// queue's job defaults; the default printer is the account's own choice in
// $HOME/.cups/lpoptions, which every program the account starts reads too.
#include <cups/cups.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <memory>

#include "platform/fs.h"
#include "platform/spooler.h"
#include "platform/spooler_internal.h"
#include "platform/text.h"

namespace platform::spooler {

namespace {

constexpr int kConnectTimeoutMs = 30000;

// A device URI that discards what is printed: the stand-in for the null port.
constexpr const char* kNullDevice = "file:///dev/null";

// unique_ptr calls its deleter only for a pointer that is not null, so a failed connection needs
// no check here.
struct HttpClose {
  void operator()(http_t* h) const { httpClose(h); }
};
struct IppDelete {
  void operator()(ipp_t* p) const { ippDelete(p); }
};
using Http = std::unique_ptr<http_t, HttpClose>;
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

// Opens a new connection on each call; the result is null when the server cannot be reached within
// the timeout, and callers must test for that.
Http Connect() {
  return Http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                           kConnectTimeoutMs, nullptr));
}

// The URI only names the queue; the request travels over whatever connection Connect made. The
// coding flag escapes the '%' signs in a queue name, so "A%5FB" is sent as "A%255FB" and decodes
// to the real queue name.
std::string PrinterUri(const std::string& queue) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", queue.c_str());
  return uri;
}

// An empty queue leaves out printer-uri, for operations that address the server as a whole. The
// client library frees a request it is given to send, so callers pass release() and not get().
Ipp NewRequest(ipp_op_t op, const std::string& queue) {
  ipp_t* request = ippNewRequest(op);
  if (!queue.empty()) {
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 PrinterUri(queue).c_str());
  }
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  return Ipp(request);
}

// A null response means that no answer came. The status codes up to IPP_STATUS_OK_CONFLICTING are
// the successful ones, including those where the server ignored or replaced some attributes.
bool Succeeded(const Ipp& response) {
  return response && ippGetStatusCode(response.get()) <= IPP_STATUS_OK_CONFLICTING;
}

// Gives the first value as text, and an empty string when the attribute is missing. Numbers are
// turned into text as well, so ReadDefaults can parse a setting whether the server reports it as a
// number or as a name.
std::string StringAttr(ipp_t* response, const char* name) {
  ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
  if (!attr) return {};
  switch (ippGetValueTag(attr)) {
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM:
      return text::IntToStr(ippGetInteger(attr, 0));
    default: {
      const char* s = ippGetString(attr, 0, nullptr);
      return s ? s : "";
    }
  }
}

// file: URIs carry the port's path percent-encoded.
std::string DeviceUriOfPort(const std::string& port) {
  if (text::SameText(port, kNullPort)) return kNullDevice;
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : port) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

std::string PortOfDeviceUri(const std::string& uri) {
  if (uri == kNullDevice) return std::string(kNullPort);
  std::string_view rest(uri);
  if (rest.rfind("file://", 0) == 0) {
    rest.remove_prefix(7);
  } else if (rest.rfind("file:", 0) == 0) {
    rest.remove_prefix(5);
  } else {
    return uri;  // not a file port: shown as the system names it
  }
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    // Both digits are checked before std::stoi, which would throw on text that is not a number.
    // Any other '%' is copied as it stands.
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      path += static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}

// HOME wins over the password database; the result is empty when neither names a folder, and
// callers then give up on lpoptions.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// Holds nothing but the driver table. Queues and their settings are read from the server each
// time, over a connection opened for the call, so changes made by other programs show at once.
class CupsSpooler final : public Spooler {
public:
  CupsSpooler(std::string configsFolder, DriverTable drivers)
      : Spooler(std::move(configsFolder)), drivers_(std::move(drivers)) {}

  int CreatePrinter(const std::string& name, const std::string& port,
                    const std::string& driver) override {
    if (!ValidPrinterName(name)) return kErrorInvalidPrinterName;
    const std::pair<const std::string, std::string>* drv = nullptr;
    for (const auto& d : drivers_) {
      // The loop runs on after a match, so of two table keys that differ only in case the last is
      // taken. GetPrinter does the same and thus finds the same driver.
      if (text::SameText(d.first, driver)) drv = &d;
    }
    if (!drv) return kErrorUnknownDriver;
    if (!PortExists(port)) return kErrorUnknownPort;
    Http http = Connect();
    if (!http) return kErrorServerUnavailable;
    const std::string queue = QueueName(name);
    // This check is needed because the request below also modifies: sent for an existing queue, it
    // would change that queue instead of failing.
    if (Attributes(http, queue, {"printer-name"})) return kErrorPrinterExists;

    Ipp request = NewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, queue);
    ipp_t* r = request.get();
    ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr,
                 DeviceUriOfPort(port).c_str());
    // The queue's description carries the driver's name, as the converter
    // knows it, so that it can be read back.
    ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, drv->first.c_str());
    // CUPS leaves a new queue stopped and refusing jobs unless told otherwise, so both are set
    // here.
    ippAddBoolean(r, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    ippAddBoolean(r, IPP_TAG_PRINTER, "printer-is-shared", 0);
    ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    const std::string& ppd = drv->second;
    Ipp response;
    // A path is sent along as a file with the request; anything else is taken as a model name that
    // the server looks up itself. After release() the library owns and frees the request, so r
    // must not be used any more.
    if (!ppd.empty() && ppd.front() == '/') {
      response.reset(cupsDoFileRequest(http.get(), request.release(), "/admin/", ppd.c_str()));
    } else {
      ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "ppd-name", nullptr, ppd.c_str());
      response.reset(cupsDoRequest(http.get(), request.release(), "/admin/"));
    }
    if (!Succeeded(response)) return ErrorOf(response);
    // Media stays empty and is therefore not sent, which leaves the paper default that comes with
    // the driver.
    Defaults defaults;
    defaults.orientation = 1;
    defaults.scale = 100;
    WriteDefaultsOn(http, queue, defaults);
    return kOk;
  }

  bool DeletePrinter(const std::string& name) override {
    Http http = Connect();
    if (!http) return false;
    const std::string queue = QueueName(name);
    if (!Attributes(http, queue, {"printer-name"})) return false;
    // Requests that change the server go to /admin/, for which its configuration can set separate
    // access rules; queries go to "/".
    Ipp response(cupsDoRequest(http.get(), NewRequest(IPP_OP_CUPS_DELETE_PRINTER, queue).release(),
                               "/admin/"));
    return Succeeded(response);
  }

  std::vector<std::string> Printers() override {
    std::vector<std::string> names;
    Http http = Connect();
    if (!http) return names;
    Ipp request = NewRequest(IPP_OP_CUPS_GET_PRINTERS, "");
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                 nullptr, "printer-name");
    Ipp response(cupsDoRequest(http.get(), request.release(), "/"));
    if (!Succeeded(response)) return names;
    // The answer holds one group of attributes per printer, walked here as one flat list. The
    // separators between groups have no name, hence the null test below.
    for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a;
         a = ippNextAttribute(response.get())) {
      const char* attrName = ippGetName(a);
      if (attrName && std::string_view(attrName) == "printer-name") {
        if (const char* s = ippGetString(a, 0, nullptr)) names.push_back(PrinterName(s));
      }
    }
    return names;
  }

  // Makes two requests, one for attributes and one for the PPD, so calling it for many printers is
  // slow. The name comes back in the server's letter case. A printer-info text that matches no
  // table entry leaves driver empty, and a PPD that cannot be fetched leaves postScript false.
  std::optional<PrinterInfo> GetPrinter(const std::string& name) override {
    Http http = Connect();
    if (!http) return std::nullopt;
    const std::string queue = QueueName(name);
    Ipp response = Attributes(http, queue, {"printer-name", "device-uri", "printer-info"});
    if (!response) return std::nullopt;
    PrinterInfo info;
    info.name = PrinterName(StringAttr(response.get(), "printer-name"));
    info.port = PortOfDeviceUri(StringAttr(response.get(), "device-uri"));
    std::string driver = StringAttr(response.get(), "printer-info");
    for (const auto& d : drivers_) {
      if (text::SameText(d.first, driver)) info.driver = d.first;
    }
    auto ppd = FetchPpd(http, queue);
    info.postScript = ppd && PpdIsPostScript(*ppd);
    return info;
  }

  bool SetPrinterPort(const std::string& name, const std::string& port) override {
    if (!PortExists(port)) return false;
    Http http = Connect();
    if (!http) return false;
    const std::string queue = QueueName(name);
    // Without this check the request would create a missing queue. Only device-uri is sent, so the
    // other settings of an existing queue stay.
    if (!Attributes(http, queue, {"printer-name"})) return false;
    Ipp request = NewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, queue);
    ippAddString(request.get(), IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr,
                 DeviceUriOfPort(port).c_str());
    return Succeeded(Ipp(cupsDoRequest(http.get(), request.release(), "/admin/")));
  }

  std::string DefaultPrinter() override {
    // The account's own choice comes first; without one the server's default is returned, so the
    // result can be a printer the account never chose.
    if (auto own = LpoptionsDefault()) return *own;
    Http http = Connect();
    if (!http) return {};
    Ipp response(cupsDoRequest(http.get(), NewRequest(IPP_OP_CUPS_GET_DEFAULT, "").release(), "/"));
    if (!Succeeded(response)) return {};
    std::string queue = StringAttr(response.get(), "printer-name");
    return queue.empty() ? queue : PrinterName(queue);
  }

  // Writes the account's own lpoptions, never the system's: other accounts
  // keep their default.
  bool SetDefaultPrinter(const std::string& name) override {
    auto info = GetPrinter(name);
    if (!info) return false;
    const std::string home = HomeFolder();
    if (home.empty()) return false;
    const std::string folder = home + "/.cups/";
    if (!fs::ForceDirectories(folder, 0700)) return false;
    const std::string queue = QueueName(info->name);
    std::string out;
    bool placed = false;
    if (auto data = fs::ReadFile(folder + "lpoptions", kMaxPpdSize)) {
      size_t start = 0;
      while (start < data->size()) {
        size_t end = data->find('\n', start);
        if (end == std::string::npos) end = data->size();
        std::string line = data->substr(start, end - start);
        start = end + 1;
        // Declared inside the loop because SplitDestLine leaves a part untouched when the line
        // lacks it; values from the previous line would otherwise carry over.
        std::string word, dest, rest;
        SplitDestLine(line, word, dest, rest);
        if (text::SameText(word, "Default") || text::SameText(word, "Dest")) {
          // The whole destination is compared, so an instance such as "B/draft" is not the printer
          // "B" and becomes a Dest line.
          const bool ours = text::SameText(dest, queue);
          // Choosing B turns "Default A sides=2" into "Dest A sides=2" and "Dest B" into "Default
          // B"; the options in rest are kept.
          line = std::string(ours ? "Default " : "Dest ") + dest + rest;
          placed = placed || ours;
          if (!ours && rest.empty()) continue;  // a bare Dest line says nothing
        }
        out += line + '\n';
      }
    }
    // The file had no line for this queue, so one is added.
    if (!placed) out += "Default " + queue + '\n';
    return fs::WriteFileAtomic(folder + "lpoptions", out);
  }

  bool SetSystemDefaultPrinter(const std::string& name) override {
    Http http = Connect();
    if (!http) return false;
    const std::string queue = QueueName(name);
    if (!Attributes(http, queue, {"printer-name"})) return false;
    return Succeeded(
        Ipp(cupsDoRequest(http.get(), NewRequest(IPP_OP_CUPS_SET_DEFAULT, queue).release(), "/admin/")));
  }

protected:
  std::optional<Defaults> ReadDefaults(const std::string& name) override {
    Http http = Connect();
    if (!http) return std::nullopt;
    Ipp response = Attributes(http, QueueName(name),
                              {"media-default", "orientation-requested-default",
                               "natural-scaling-default"});
    if (!response) return std::nullopt;
    Defaults d;
    d.media = StringAttr(response.get(), "media-default");
    int orientation = static_cast<int>(
        text::StrToIntDef(StringAttr(response.get(), "orientation-requested-default"), -1));
    // IPP counts portrait as 3 and landscape as 4, which become 1 and 2 here. The reversed
    // orientations and a missing value become -1.
    d.orientation = orientation == IPP_ORIENT_LANDSCAPE ? 2
                    : orientation == IPP_ORIENT_PORTRAIT ? 1
                                                         : -1;
    d.scale = static_cast<int>(
        text::StrToIntDef(StringAttr(response.get(), "natural-scaling-default"), -1));
    return d;
  }

  bool WriteDefaults(const std::string& name, const Defaults& defaults) override {
    Http http = Connect();
    if (!http) return false;
    const std::string queue = QueueName(name);
    if (!Attributes(http, queue, {"printer-name"})) return false;
    return WriteDefaultsOn(http, queue, defaults);
  }

private:
  // Fields that are unknown (empty media, -1) are left out, so the queue keeps what it has. It
  // takes an open connection so that CreatePrinter can go on using its own.
  static bool WriteDefaultsOn(const Http& http, const std::string& queue, const Defaults& d) {
    Ipp request = NewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, queue);
    ipp_t* r = request.get();
    if (!d.media.empty()) {
      ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-default", nullptr, d.media.c_str());
    }
    if (d.orientation == 1 || d.orientation == 2) {
      ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "orientation-requested-default",
                    d.orientation == 2 ? IPP_ORIENT_LANDSCAPE : IPP_ORIENT_PORTRAIT);
      // The orientation is the printer's word: the PDF filter must not turn
      // pages to fit the paper on its own.
      ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "nopdfAutoRotate-default", nullptr, "true");
    }
    if (d.scale > 0) {
      ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "natural-scaling-default", nullptr,
                   text::IntToStr(d.scale).c_str());
    }
    return Succeeded(Ipp(cupsDoRequest(http.get(), request.release(), "/admin/")));
  }

  // The printer's attributes, or null when the printer does not exist.
  static Ipp Attributes(const Http& http, const std::string& queue,
                        std::initializer_list<const char*> names) {
    Ipp request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, queue);
    std::vector<const char*> list(names);
    // The name is added whatever the caller asked for, because the comparison below depends on it.
    list.push_back("printer-name");
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(list.size()), nullptr, list.data());
    Ipp response(cupsDoRequest(http.get(), request.release(), "/"));
    if (!Succeeded(response)) return nullptr;
    // The server answers for a queue of another letter case too; only the
    // printer asked for counts.
    const char* got = nullptr;
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME)) {
      got = ippGetString(a, 0, nullptr);
    }
    // got points into the response, so it must be compared while the response is still held.
    if (!got || !text::SameText(got, queue)) return nullptr;
    return response;
  }

  static std::optional<std::string> FetchPpd(const Http& http, const std::string& queue) {
    // cupsGetFd writes to a descriptor; a memory file gives it one without leaving anything on
    // disk.
    int fd = memfd_create("ppd", MFD_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> result;
    std::string resource = "/printers/" + queue + ".ppd";
    if (cupsGetFd(http.get(), resource.c_str(), fd) == HTTP_STATUS_OK) {
      off_t size = lseek(fd, 0, SEEK_END);
      if (size >= 0 && static_cast<size_t>(size) <= kMaxPpdSize) {
        std::string data(static_cast<size_t>(size), '\0');
        // pread starts at offset 0 by itself, so the seek to the end needs no undoing. A short
        // read is dropped rather than returned as half a PPD.
        if (pread(fd, data.data(), data.size(), 0) == size) result = std::move(data);
      }
    }
    close(fd);
    return result;
  }

  static int ErrorOf(const Ipp& response) {
    if (!response) return kErrorServerUnavailable;
    switch (ippGetStatusCode(response.get())) {
      case IPP_STATUS_ERROR_FORBIDDEN:
      case IPP_STATUS_ERROR_NOT_AUTHORIZED:
      case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
        return kErrorAccessDenied;
      // Both count as a driver problem, as CreatePrinter, which calls this, has already checked
      // the name and the port.
      case IPP_STATUS_ERROR_NOT_POSSIBLE:
      case IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES:
        return kErrorUnknownDriver;
      default:
        return kErrorGeneral;
    }
  }

  // "Default name/instance options" -> word, "name/instance", " options".
  static void SplitDestLine(const std::string& line, std::string& word, std::string& dest,
                            std::string& rest) {
    // Assigns only the parts it finds, so dest and rest must be empty on entry. rest keeps its
    // leading blank: "Default A/x sides=2" gives "A/x" and " sides=2", which can be joined again
    // as they are.
    size_t a = line.find_first_of(" \t");
    word = line.substr(0, a);
    if (a == std::string::npos) return;
    size_t b = line.find_first_not_of(" \t", a);
    if (b == std::string::npos) return;
    size_t c = line.find_first_of(" \t", b);
    dest = line.substr(b, c == std::string::npos ? c : c - b);
    if (c != std::string::npos) rest = line.substr(c);
  }

  // The account's own default, when its lpoptions names one.
  static std::optional<std::string> LpoptionsDefault() {
    const std::string home = HomeFolder();
    if (home.empty()) return std::nullopt;
    auto data = fs::ReadFile(home + "/.cups/lpoptions", kMaxPpdSize);
    if (!data) return std::nullopt;
    size_t start = 0;
    while (start < data->size()) {
      size_t end = data->find('\n', start);
      if (end == std::string::npos) end = data->size();
      std::string word, dest, rest;
      SplitDestLine(data->substr(start, end - start), word, dest, rest);
      start = end + 1;
      if (text::SameText(word, "Default") && !dest.empty()) {
        // Cuts off the instance: "A/draft" gives printer "A". QueueName escapes '/', so the first
        // slash cannot belong to a name it made.
        return PrinterName(dest.substr(0, dest.find('/')));
      }
    }
    return std::nullopt;
  }

  const DriverTable drivers_;
};

}  // namespace

// Does not contact the server; one that is down shows only in the first call that needs it.
std::unique_ptr<Spooler> MakeCupsSpooler(std::string configsFolder, DriverTable drivers) {
  return std::make_unique<CupsSpooler>(std::move(configsFolder), std::move(drivers));
}

}  // namespace platform::spooler

namespace platform::spooler {

bool PrintFileAndWait(const std::string& printer, const std::string& file, const std::string& title,
                      int timeLimit, std::string* why) {
  // why may be null, and is left untouched when the job completes.
  auto fail = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  Http http = Connect();
  if (!http) return fail("cannot reach the print system");
  const std::string queue = QueueName(printer);
  const int job = cupsPrintFile2(http.get(), queue.c_str(), file.c_str(), title.c_str(), 0, nullptr);
  if (job <= 0) return fail(std::string("print refused: ") + cupsLastErrorString());
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(), "/jobs/%d", job);
  // The steady clock keeps the limit right when the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimit > 0 ? timeLimit : 600);
  int state = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    Ipp request(ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    Ipp response(cupsDoRequest(http.get(), request.release(), "/"));
    // When a poll gets no answer, the last known state stays and the loop asks again until the
    // deadline.
    if (ipp_attribute_t* a = response ? ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM) : nullptr)
      state = ippGetInteger(a, 0);
    // Job states are ordered: 3 pending, 4 held, 5 processing, then 6 stopped, 7 cancelled, 8
    // aborted and 9 completed, so one comparison ends the wait.
    if (state >= IPP_JSTATE_STOPPED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (state == IPP_JSTATE_COMPLETED) return true;
  // A state below stopped means that time ran out, or that no poll was answered (0), so the job is
  // cancelled rather than left to print later.
  if (state < IPP_JSTATE_STOPPED) cupsCancelJob2(http.get(), queue.c_str(), job, 0);
  return fail("print job ended in state " + text::IntToStr(state));
}

}  // namespace platform::spooler
