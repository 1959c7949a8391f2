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

}  // namespace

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

PartNamer::PartNamer(const platform::fs::JobFolder* folder, std::initializer_list<std::string_view> reserved)
    : folder_(folder) {
  for (std::string_view r : reserved) MarkTaken(r);
  if (!folder_) return;
  for (const platform::fs::JobFolder::Entry& e : folder_->List()) {
    // A ticket takes its document's name as well.
    if (text::EndsText(".$$$", e.name)) MarkTaken(e.name.substr(0, e.name.size() - 4));
    MarkTaken(e.name);
  }
}

bool PartNamer::Taken(std::string_view name) const {
  if (taken_.count(text::LowerCase(name)) != 0) return true;
  // What appeared since the folder was listed, looked at beneath it.
  return folder_ && folder_->Has(std::string(name));
}

void PartNamer::MarkTaken(std::string_view name) { taken_.insert(text::LowerCase(name)); }

std::string PartNamer::Take(std::string_view name, std::string_view fallback) {
  const std::string clean = CleanPartName(name, fallback);
  std::string chosen = clean;
  for (int n = 2; Taken(chosen) || Taken(chosen + ".$$$"); ++n) chosen = platform::fs::NumberedName(clean, n);
  MarkTaken(chosen);
  return chosen;
}

}  // namespace mail
