#include "converter/mail/PartNames.h"

#include "platform/fs.h"
#include "platform/text.h"

namespace mail {

namespace text = platform::text;

namespace {

std::pair<std::string, std::string> SplitExt(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot > 16) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

struct TypeName {
  std::string_view type, name;
};

// Report parts, each under the name it is shown as; all read as text.
constexpr TypeName kReportParts[] = {
    {"message/delivery-status", "delivery-status.txt"},
    {"message/global-delivery-status", "delivery-status.txt"},
    {"message/disposition-notification", "disposition-notification.txt"},
    {"message/global-disposition-notification", "disposition-notification.txt"},
    {"message/feedback-report", "feedback-report.txt"},
    {"message/tracking-status", "tracking-status.txt"},
    {"text/rfc822-headers", "rfc822-headers.txt"},
    {"message/global-headers", "rfc822-headers.txt"},
    {"message/partial", "message-fragment.txt"},
    {"message/external-body", "external-body.txt"},
};

// Endings of the kinds the converter tells by their ending.
constexpr TypeName kEndings[] = {
    {"text/plain", ".txt"},
    {"text/html", ".html"},
    {"application/xhtml+xml", ".xhtml"},
    {"text/xml", ".xml"},
    {"application/xml", ".xml"},
    {"text/csv", ".csv"},
    {"text/rtf", ".rtf"},
    {"application/rtf", ".rtf"},
    {"application/pdf", ".pdf"},
    {"application/postscript", ".ps"},
    {"application/msword", ".doc"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"},
    {"application/vnd.ms-excel", ".xls"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"},
    {"application/vnd.ms-powerpoint", ".ppt"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"},
    {"application/vnd.openxmlformats-officedocument.presentationml.slideshow", ".ppsx"},
    {"application/vnd.ms-publisher", ".pub"},
    {"application/vnd.oasis.opendocument.text", ".odt"},
    {"application/vnd.oasis.opendocument.spreadsheet", ".ods"},
    {"application/vnd.oasis.opendocument.presentation", ".odp"},
    {"application/vnd.oasis.opendocument.graphics", ".odg"},
    {"application/vnd.ms-xpsdocument", ".xps"},
    {"application/oxps", ".xps"},
    {"application/vnd.ms-outlook", ".msg"},
    {"message/rfc822", ".eml"},
    {"application/zip", ".zip"},
    {"application/x-zip-compressed", ".zip"},
    {"image/png", ".png"},
    {"image/jpeg", ".jpg"},
    {"image/pjpeg", ".jpg"},
    {"image/gif", ".gif"},
    {"image/tiff", ".tif"},
    {"image/bmp", ".bmp"},
    {"image/x-bmp", ".bmp"},
    {"image/x-ms-bmp", ".bmp"},
    {"image/svg+xml", ".svg"},
    {"image/emf", ".emf"},
    {"image/x-emf", ".emf"},
    {"image/wmf", ".wmf"},
    {"image/x-wmf", ".wmf"},
    {"image/jp2", ".jp2"},
    {"image/x-icon", ".ico"},
    {"image/vnd.microsoft.icon", ".ico"},
    {"image/x-pcx", ".pcx"},
    {"image/x-xpixmap", ".xpm"},
    {"image/x-xbitmap", ".xbm"},
};

// "type/subtype" in lower case, without parameters or blanks.
std::string BareType(std::string_view mimeType) {
  return text::LowerCase(text::Trim(mimeType.substr(0, mimeType.find(';'))));
}

std::string_view Find(const std::string& type, const auto& table) {
  for (const TypeName& t : table)
    if (t.type == type) return t.name;
  return {};
}

}  // namespace

std::string NameFromMimeType(std::string_view mimeType) {
  const std::string type = BareType(mimeType);
  if (std::string_view report = Find(type, kReportParts); !report.empty()) return std::string(report);
  std::string_view ending = Find(type, kEndings);
  const bool textual = type.starts_with("text/");
  // Text of a kind without an ending of its own reads as plain text.
  if (ending.empty() && textual) ending = ".txt";
  const char* stem = textual ? "text" : type.starts_with("image/") ? "image" : "attachment";
  return stem + std::string(ending);
}

bool IsTextLikeType(std::string_view mimeType) { return NameFromMimeType(mimeType).ends_with(".txt"); }

std::string CleanPartName(std::string_view name, std::string_view fallback) {
  std::string s;
  const std::string valid = text::SanitizeUtf8(name);
  for (unsigned char c : valid) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|')
      s += '_';
    else
      s += char(c);
  }
  size_t begin = 0;
  while (begin < s.size() && (s[begin] == '.' || s[begin] == ' ')) ++begin;
  size_t end = s.size();
  while (end > begin && (s[end - 1] == '.' || s[end - 1] == ' ')) --end;
  s = s.substr(begin, end - begin);
  if (s.empty()) s = CleanPartName(fallback.empty() ? "attachment" : fallback, "attachment");
  if (text::EndsText(".$$$", s) || text::EndsText(".varnel", s)) s += '_';
  if (s.size() > kMaxPartNameBytes) {
    auto [stem, ext] = SplitExt(s);
    s = text::CutUtf8(stem, kMaxPartNameBytes - ext.size()) + ext;
  }
  return s;
}

PartNamer::PartNamer(const platform::fs::JobFolder* folder, std::initializer_list<std::string_view> reserved,
                     const config::JobOptions* naming)
    : folder_(folder), naming_(naming) {
  for (std::string_view r : reserved) taken_.insert(text::LowerCase(r));
  if (!folder_) return;
  // What the folder holds is not this message's: its names are taken, its
  // results are no concern of the message's.
  for (const platform::fs::JobFolder::Entry& e : folder_->List()) {
    // A ticket takes its document's name as well.
    if (text::EndsText(".$$$", e.name)) taken_.insert(text::LowerCase(e.name.substr(0, e.name.size() - 4)));
    taken_.insert(text::LowerCase(e.name));
  }
}

bool PartNamer::Taken(std::string_view name) const {
  if (taken_.count(text::LowerCase(name)) != 0) return true;
  // What appeared since the folder was listed, looked at beneath it.
  return folder_ && folder_->Has(std::string(name));
}

bool PartNamer::ResultTaken(std::string_view name) const {
  return naming_ && results_.Meets(config::NameResultOf(name, *naming_));
}

void PartNamer::MarkTaken(std::string_view name) {
  taken_.insert(text::LowerCase(name));
  if (naming_) results_.Add(config::NameResultOf(name, *naming_));
}

void PartNamer::MarkResultTaken(std::string_view fileName) {
  config::ResultName whole;
  whole.base = fileName;
  results_.Add(whole);
}

std::string PartNamer::Take(std::string_view name, std::string_view fallback) {
  const std::string clean = CleanPartName(name, fallback);
  // The number goes before the ending a result name drops or keeps, so that
  // each number gives a result of its own too (an ending of any length), and
  // the search ends.
  const std::string stem = platform::fs::ChangeFileExt(clean, ""), ending = platform::fs::ExtractFileExt(clean);
  // Names are only ever taken, so the first free number of a name only
  // grows: each search goes on where the last one for that name ended, and
  // a message of many parts alike costs no rescan.
  int& next = nextNumber_[text::LowerCase(clean)];
  int n = next;
  const auto numbered = [&] { return n == 0 ? clean : stem + " (" + std::to_string(n) + ")" + ending; };
  std::string chosen = numbered();
  while (Taken(chosen) || Taken(chosen + ".$$$") || ResultTaken(chosen)) {
    n = n == 0 ? 2 : n + 1;
    chosen = numbered();
  }
  next = n == 0 ? 2 : n + 1;
  MarkTaken(chosen);
  return chosen;
}

}  // namespace mail
