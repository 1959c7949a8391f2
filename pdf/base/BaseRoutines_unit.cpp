/*
 * Supplies shared helpers that raise errors, write a carried resource to disk, and take apart
 * option texts and page lists. The option routines work on the word list that Words collects by
 * calling ScanWord until it finds no more, while SplitToArray steps through its text with
 * NextDelimitedPart. Nothing is remembered between calls: a scan position is passed in by
 * reference and moved on.
 */
#include "pdf/base/BaseRoutines_unit.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "pdf/base/LibResources_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdfbase {

void RaiseError(std::string_view message) { throw EPDFError(std::string(message)); }

// With "ParsePageList" as the place, the text reads "ParsePageList The page selection ...". The
// kind, object number and offset travel as separate values and are not put into the text.
void RaiseNamedError(std::string_view message, std::string_view where, TPDFErrorKind kind,
                     int32_t objectNumber, int64_t offset) {
  std::string text(where);
  text += ' ';
  text += message;
  throw EPDFError(text, kind, objectNumber, offset);
}

void SaveLibResource(std::string_view resName, const std::string& fileName) {
  const std::string folder = platform::fs::ExtractFilePath(fileName);
  std::string error;
  if (!folder.empty() && !platform::fs::ForceDirectories(folder, 0777, &error))
    RaiseNamedError(error, "SaveLibResource");
  struct stat st;
  // lstat does not follow links, so even a link to a missing target counts as present. The
  // resource is looked up only after this, so an unknown name raises nothing when the file exists.
  if (::lstat(fileName.c_str(), &st) == 0) return;  // anything there is kept
  auto data = FindLibResource(resName);
  if (!data)
    RaiseNamedError("Resource " + std::string(resName) + " not found", "SaveLibResource",
                    TPDFErrorKind::ResourceMissing);

  // Never replacing: a file put there meanwhile by someone else stays.
  platform::fs::WriteOptions options;
  options.newFileMode = 0644;
  platform::fs::AtomicFile file(fileName, options);
  bool existed = false;
  // A commit that fails because the file has appeared meanwhile sets existed and counts as
  // success; other failures raise.
  if (!file.Open(&error) || !file.Write({reinterpret_cast<const char*>(data->data()), data->size()}, &error) ||
      (!file.CommitNoReplace(&existed, &error) && !existed))
    RaiseNamedError(error, "SaveLibResource");
}

// A plain linear search, so testing many pages against a long list costs the product of both
// lengths. A 0 in a page list gets no special treatment here.
bool IntegerArrayContains(const TIntegerArray& a, int32_t value) {
  return std::find(a.begin(), a.end(), value) != a.end();
}

namespace {
// The unsigned comparison keeps bytes from 0x80 up, as in UTF-8 text, from counting as blanks. NUL
// does count as one.
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// One word of p with the position where it started; quotes removed.
struct Word {
  size_t start = 0, end = 0;  // raw span in the source text
  std::string text;
};

// Reads the next word from i and leaves i behind it. Quotes may open inside a word and protect
// blanks, so a"b c"d is the single word ab cd; an unclosed quote runs to the end or to a NUL. The
// skipping loop halts at a NUL, which therefore ends the whole scan. Pairs of quotes with nothing
// between them are passed over before a word starts.
bool ScanWord(std::string_view s, size_t& i, Word& w) {
  for (;;) {
    while (i < s.size() && s[i] != '\0' && IsBlank(s[i])) ++i;
    if (i + 1 < s.size() && s[i] == '"' && s[i + 1] == '"')
      i += 2;
    else
      break;
  }
  w.start = i;
  w.text.clear();
  while (i < s.size() && !IsBlank(s[i])) {
    if (s[i] == '"') {
      ++i;
      while (i < s.size() && s[i] != '\0' && s[i] != '"') w.text += s[i++];
      if (i < s.size() && s[i] == '"') ++i;
    } else {
      w.text += s[i++];
    }
  }
  w.end = i;
  // Tests the raw span and not the text, so a lone quote at the end still counts as a word, with
  // empty text.
  return w.end > w.start;
}

std::vector<Word> Words(std::string_view s) {
  std::vector<Word> out;
  size_t i = 0;
  Word w;
  while (ScanWord(s, i, w)) out.push_back(w);
  return out;
}
}  // namespace

// "a b c" gives 2, and a text without words gives -1.
int ParamCountOf(std::string_view s) {
  return static_cast<int>(Words(s).size()) - 1;
}

// In "name=My File size=3", option 0 is "name=My File" and option 1 is "size=3". The first word
// opens option 0 even without an equals sign.
std::string GetOptionParam(std::string_view s, int n) {
  std::vector<Word> words = Words(s);
  int option = -1;
  std::string out;
  for (size_t k = 0; k < words.size(); ++k) {
    bool starts = k == 0 || words[k].text.find('=') != std::string::npos;
    if (starts) {
      ++option;
      if (option > n) break;
      if (option == n) out = words[k].text;
    } else if (option == n) {
      // The gap is copied from the source text, so the number of blanks survives; only the words
      // lose their quotes.
      out += s.substr(words[k - 1].end, words[k].start - words[k - 1].end);
      out += words[k].text;
    }
  }
  return option >= n ? out : std::string();
}

std::string NextDelimitedPart(std::string_view s, char delim, size_t& pos) {
  // A position of 0 is treated like 1.
  size_t i = pos == 0 ? 0 : pos - 1;
  while (i < s.size() && s[i] == delim) ++i;
  if (i >= s.size()) {
    pos = s.size() + 1;
    return {};
  }
  size_t e = s.find(delim, i);
  if (e == std::string_view::npos) e = s.size();
  // For "a,,b" the first call returns "a" and sets pos to 3; the next skips the second comma,
  // returns "b" and sets pos to 6. Any value above the length tells the caller to stop.
  pos = e + 2;  // 1-based, behind the delimiter
  return std::string(s.substr(i, e - i));
}

TStringArray SplitToArray(std::string_view s, char delim) {
  TStringArray out;
  // Here empty parts are kept: "a=" gives "a" and an empty text, and "a=b=c" gives "a" and "b=c".
  if (delim == '=') {
    if (s.empty()) return out;
    size_t e = s.find('=');
    out.emplace_back(s.substr(0, e));
    if (e != std::string_view::npos) out.emplace_back(s.substr(e + 1));
    return out;
  }
  size_t pos = 1;
  while (pos <= s.size()) out.push_back(NextDelimitedPart(s, delim, pos));
  return out;
}

void RaiseTooManyPages(std::string_view where) {
  RaiseNamedError("The page selection names too many pages (more than " + std::to_string(kMaxPageListEntries) +
                      " after expansion).",
                  where);
}

TIntegerArray ParsePageList(std::string_view input) {
  std::string s(input.empty() ? std::string_view("(0)") : input);
  // The closing bracket makes the loop below store the last number; without it "5" would never be
  // recorded.
  if (s.back() != ')') s += ')';
  TIntegerArray out;
  std::string number;
  int64_t start = 0;
  // An absent number takes the given default; one that is unreadable or above INT32_MAX yields
  // nothing.
  auto value = [&](int64_t def) -> std::optional<int64_t> {
    if (number.empty()) return def;
    auto v = platform::text::TryStrToInt(number);
    if (!v || *v > INT32_MAX) return std::nullopt;
    return v;
  };
  auto push = [&](int64_t v) {
    // Checked before each entry is added, so a huge range stops at the limit instead of filling
    // memory first.
    if (out.size() >= kMaxPageListEntries) RaiseTooManyPages("ParsePageList");
    out.push_back(static_cast<int32_t>(v));
  };
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      number += c;
    } else if (c == '-') {
      // A start above zero marks an open range. A missing start becomes 1, so "-3" gives 1,2,3.
      start = value(1).value_or(0);
      number.clear();
    } else if (c == ')' || c == ',' || c == '.' || c == ':' || c == ';') {
      if (start <= 0) {
        // A missing end falls back to the start, so "5-" gives just 5.
        if (!number.empty())
          if (auto v = value(0)) push(*v);
      } else if (auto endv = value(start)) {
        int64_t end = *endv;
        if (end == 0) {
          push(start);
          push(0);
        } else if (end >= start) {
          for (int64_t p = start; p <= end; ++p) push(p);
        } else {
          // Ranges may run backwards: "9-7" gives 9,8,7. Order and duplicates are kept.
          for (int64_t p = start; p >= end; --p) push(p);
        }
      }
      start = 0;
      number.clear();
      if (c == ')') break;
    }
  }
  // A list that yields no number, such as "()", selects every page.
  if (out.empty()) out.push_back(0);
  return out;
}

}  // namespace pdfbase
