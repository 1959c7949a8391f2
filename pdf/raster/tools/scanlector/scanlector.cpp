// scanlector: the toolkit's OCR helper. It keeps the helper's command line
// (argument words "/f" input "/t" target, then the options and the verb) and
// lets tesseract do the recognition:
//
//   /f IN /t T [/r] [/s] /l LANG /p   recognise every page of IN; one page
//                                     text file T + n + ".pdl" per page (n
//                                     from 0); with /r (turn pages upright)
//                                     or /s (straighten) the corrected pages
//                                     are written as T + ".tif" and read
//   /f IN /t T /o                     MDI to TIFF: no reader exists here, so
//                                     it fails with a message
//   /c /l LANG                        0 when tesseract runs and has the
//                                     language, else 3
//
// LANG is a Windows language number (9 and 1033 English, 1041 Japanese ...).
// A page text file holds the language number, "xdpi*ydpi", and one line per
// word: family*style*size*left*baseline*width*height*text, positions in
// pixels from the top left, size, width and height in points.
//
// Exit codes: 0 done, 1 bad command line, 2 MDI input, 3 tesseract or the
// language missing, 4 recognition or page correction failed.
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TRequest {
  std::string verb;  // "/p", "/o" or "/c"
  std::string input, target;
  bool autoRotate = false, straighten = false;
  int language = 9;
};

std::optional<TRequest> ReadRequest(int argc, char** argv) {
  TRequest r;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool hasValue = i + 1 < argc;
    if (word == "/f" && hasValue) r.input = argv[++i];
    else if (word == "/t" && hasValue) r.target = argv[++i];
    else if (word == "/l" && hasValue) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (!end || *end || n <= 0 || n > 0xFFFF) return std::nullopt;
      r.language = int(n);
    } else if (word == "/r") r.autoRotate = true;
    else if (word == "/s") r.straighten = true;
    else if (word == "/p" || word == "/o" || word == "/c") r.verb = word;
  }
  if (r.verb.empty()) return std::nullopt;
  if (r.verb != "/c" && (r.input.empty() || r.target.empty())) return std::nullopt;
  return r;
}

// tesseract's name of a Windows language number (primary languages and
// their common sublanguages); empty when there is none.
std::string TesseractLanguage(int number) {
  static const std::map<int, const char*> kPrimary = {
      {1, "ara"},  {4, "chi_sim"}, {5, "ces"},  {6, "dan"},  {7, "deu"},  {8, "ell"},  {9, "eng"},
      {10, "spa"}, {11, "fin"},    {12, "fra"}, {13, "heb"}, {14, "hun"}, {16, "ita"}, {17, "jpn"},
      {18, "kor"}, {19, "nld"},    {20, "nor"}, {21, "pol"}, {22, "por"}, {25, "rus"}, {29, "swe"},
      {31, "tur"}};
  if (number == 1028 || number == 3076 || number == 5124) return "chi_tra";
  const auto it = kPrimary.find(number & 0x3FF);
  return it == kPrimary.end() ? std::string() : it->second;
}

// Runs argv and returns its exit status (-1 when it did not start, did not
// exit by itself or outran the runners' time limit). The program stays in
// our process group, so whoever stops us stops it too. Its output goes to
// outputFile when one is named, else nowhere.
int RunProgram(const std::vector<std::string>& argv, const std::string& outputFile = {}) {
  platform::process::StartOptions options;
  options.outputFile = outputFile.empty() ? "/dev/null" : outputFile;
  options.resultChannel = false;
  options.callerGroup = true;
  const platform::process::Result run = platform::process::Run(argv, options, platform::process::ThreadWait(0));
  return run.outcome == platform::process::Outcome::kExited ? run.code : -1;
}

std::string ReadText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A work file next to the target, removed when the holder goes.
struct TWorkFile {
  explicit TWorkFile(std::string n) : name(std::move(n)) {}
  ~TWorkFile() { platform::fs::DeleteFile(name); }
  std::string name;
};

bool HasLanguage(const std::string& language, const std::string& scratch) {
  if (language.empty()) return false;
  TWorkFile list(scratch + ".langs");
  if (RunProgram({"tesseract", "--list-langs"}, list.name) != 0) return false;
  std::istringstream lines(ReadText(list.name));
  for (std::string line; std::getline(lines, line);)
    if (line == language) return true;
  return false;
}

int PageCount(const std::string& image, const std::string& scratch) {
  TWorkFile out(scratch + ".count");
  if (RunProgram({"identify", "-format", "%n\\n", image}, out.name) != 0) return 0;
  // The count is repeated once per frame; a warning may stand among them.
  std::istringstream lines(ReadText(out.name));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return std::atoi(line.c_str());
  return 0;
}

// The turn tesseract's script detection proposes for one page (0 when it
// cannot tell).
int UprightTurn(const std::string& page, const std::string& scratch) {
  TWorkFile out(scratch + ".osd");
  RunProgram({"tesseract", page, "stdout", "--psm", "0", "-l", "osd"}, out.name);
  std::smatch m;
  const std::string text = ReadText(out.name);
  static const std::regex kRotate("Rotate: (\\d+)");
  return std::regex_search(text, m, kRotate) ? std::atoi(m[1].str().c_str()) : 0;
}

// Writes the corrected pages to target + ".tif" page by page.
bool CorrectPages(const TRequest& r) {
  const int pages = PageCount(r.input, r.target);
  if (pages <= 0) return false;
  std::vector<std::string> args{"convert"};
  std::vector<std::unique_ptr<TWorkFile>> parts;
  for (int n = 0; n < pages; ++n) {
    parts.push_back(std::make_unique<TWorkFile>(r.target + "-page" + std::to_string(n) + ".tif"));
    std::vector<std::string> page{"convert", r.input + "[" + std::to_string(n) + "]"};
    if (r.straighten) page.insert(page.end(), {"-deskew", "40%", "+repage"});
    page.push_back(parts.back()->name);
    if (RunProgram(page) != 0) return false;
    if (r.autoRotate) {
      const int turn = UprightTurn(parts.back()->name, r.target);
      if (turn != 0 && RunProgram({"convert", parts.back()->name, "-rotate", std::to_string(turn),
                                   parts.back()->name}) != 0)
        return false;
    }
    args.push_back(parts.back()->name);
  }
  args.push_back(r.target + ".tif");
  return RunProgram(args) == 0;
}

std::string Unescape(std::string text) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : kEntities)
    for (size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, std::strlen(entity), plain);
  return text;
}

std::string Fixed(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);  // "." whatever the locale: ours is "C"
  return buffer;
}

// One page text file per ocr_page of the hOCR text.
void WritePageFiles(const std::string& hocr, const TRequest& r) {
  static const std::regex kPage("class='ocr_page'[^>]*title='[^']*?(?:scan_res (\\d+) (\\d+))?'");
  static const std::regex kItem(
      "class='(ocr_line|ocr_caption|ocr_header|ocr_textfloat)'[^>]*title=\"bbox (\\d+) (\\d+) (\\d+) (\\d+)"
      "(?:; baseline ([-\\d.]+) ([-\\d.]+))?(?:; x_size ([\\d.]+))?|"
      "class='ocrx_word'[^>]*title='bbox (\\d+) (\\d+) (\\d+) (\\d+)[^']*'>((?:(?!</span>).)*)</span>");
  std::vector<size_t> starts;
  for (auto it = std::sregex_iterator(hocr.begin(), hocr.end(), kPage); it != std::sregex_iterator(); ++it)
    starts.push_back(size_t(it->position()));
  starts.push_back(hocr.size());
  for (size_t n = 0; n + 1 < starts.size(); ++n) {
    const std::string page = hocr.substr(starts[n], starts[n + 1] - starts[n]);
    std::smatch head;
    std::regex_search(page, head, kPage);
    const double xdpi = head[1].matched ? std::atof(head[1].str().c_str()) : 72;
    const double ydpi = head[2].matched ? std::atof(head[2].str().c_str()) : 72;
    std::ostringstream out;
    out << r.language << "\r\n" << long(std::lround(xdpi)) << "*" << long(std::lround(ydpi)) << "\r\n";
    double lineX0 = 0, lineY1 = 0, slope = 0, offset = 0, xSize = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), kItem); it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      if (m[1].matched) {
        lineX0 = std::atof(m[2].str().c_str());
        lineY1 = std::atof(m[5].str().c_str());
        slope = m[6].matched ? std::atof(m[6].str().c_str()) : 0;
        offset = m[7].matched ? std::atof(m[7].str().c_str()) : 0;
        xSize = m[8].matched ? std::atof(m[8].str().c_str()) : 0;
        continue;
      }
      const double x0 = std::atof(m[9].str().c_str()), y0 = std::atof(m[10].str().c_str());
      const double x1 = std::atof(m[11].str().c_str()), y1 = std::atof(m[12].str().c_str());
      std::string text = Unescape(std::regex_replace(m[13].str(), std::regex("<[^>]*>"), ""));
      if (text.empty() || text.find_first_of("\r\n") != std::string::npos) continue;
      const double baseline = lineY1 + slope * (x0 - lineX0) + offset;
      const double sizePx = xSize > 0 ? xSize : y1 - y0;
      out << "0*0*" << long(std::lround(sizePx / ydpi * 72)) << "*" << Fixed(x0) << "*" << Fixed(baseline) << "*"
          << Fixed((x1 - x0) / xdpi * 72) << "*" << Fixed((y1 - y0) / ydpi * 72) << "*" << text << "\r\n";
    }
    platform::fs::WriteFile(r.target + std::to_string(n) + ".pdl", out.str());
  }
}

int Recognise(TRequest r) {
  const std::string language = TesseractLanguage(r.language);
  if (!HasLanguage(language, r.target)) {
    std::puts("tesseract or its language data is not installed.");
    return 3;
  }
  if (r.autoRotate || r.straighten) {
    if (!CorrectPages(r)) {
      std::puts("The pages could not be corrected.");
      return 4;
    }
    r.input = r.target + ".tif";
  }
  TWorkFile hocr(r.target + ".hocr");
  if (RunProgram({"tesseract", r.input, r.target, "-l", language, "hocr"}) != 0) {
    std::puts("Recognition failed.");
    return 4;
  }
  WritePageFiles(ReadText(hocr.name), r);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // tesseract's own threads only slow it down on a busy machine, and the
  // toolkit runs one recognition at a time anyway.
  setenv("OMP_THREAD_LIMIT", "1", 0);
  const std::optional<TRequest> request = ReadRequest(argc, argv);
  if (!request) {
    std::puts("usage: scanlector /f input /t target [/r] [/s] /l language /p | /f input /t target /o | /c /l language");
    return 1;
  }
  if (request->verb == "/o") {
    std::puts("MDI files cannot be read on this system.");
    return 2;
  }
  if (request->verb == "/c") {
    std::string scratch;
    try {
      scratch = platform::ids::MakeTempFile({}, "scanlector-");
    } catch (const std::exception&) {
      return 3;
    }
    TWorkFile held(scratch);
    return HasLanguage(TesseractLanguage(request->language), scratch) ? 0 : 3;
  }
  return Recognise(*request);
}
