/*
 * Turns a form-data file into a list of field names and values sorted by name, and imitates the
 * standard field scripts by picking their arguments out of the statement text. Both readers, FDF
 * and XML, gather pairs in found_, and StoreFound then merges them into Fields, which the getters
 * query. Each format function runs the same path: cut the statement into arguments, take the
 * field's text, parse it as a number, date or masked string, and write an escaped result. The
 * calculate function instead looks fields up by full name in the document's form tree. Separators,
 * date order and day names come from the regional settings, so the same value can print
 * differently on another system.
 */
#include "pdf/core/FDFReader_unit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/core/XFAform_unit.h"
#include "platform/escape.h"
#include "platform/text.h"

namespace pdfcore {

namespace escape = platform::escape;
namespace text = platform::text;

// ---- the reader ------------------------------------------------------------------------------

TFDFReader::TFDFReader(const std::string& fileName) : TPDFReader(TDeferredOpen{}, fileName) {
  try {
    OpenFile(fileName);
  } catch (const std::exception&) {
    // ReadFields reports the missing file; the caller then tries XML.
  }
}

// Looks for form data in every loaded object instead of following a root entry: any dictionary
// with an /FDF dictionary holding a /Fields array contributes. If several do, their fields all
// land in found_, and on a name clash the one met last wins in StoreFound.
void TFDFReader::ReadFields() {
  // A run that threw halfway may have left pairs behind, and they must not mix with this one.
  found_.clear();
  // The constructor swallows a failed open, so a missing Tokeniser is the sign of it here.
  if (!Tokeniser) pdfbase::RaiseNamedError("no file to read", "ReadFields", pdfbase::TPDFErrorKind::ResourceMissing);
  Tokeniser->checkFDFHeader();
  if (!LengthObjects) LengthObjects = std::make_unique<TPDFObjectList>(true);
  if (!UsedPages) UsedPages = std::make_unique<TPDFObjectList>(true);
  if (!Encryption) Encryption = std::make_unique<TPDFEncryption>();
  // An FDF's own cross-reference data is not trusted: the file is scanned.
  rebuildXref();
  ReadAllObjects();
  for (const PPDFObject& cached : Objects) {
    TPDFObject* obj = cached.get();
    if (!obj || !obj->IsDictionary()) continue;
    TPDFObject* fdf = static_cast<TPDFDictionary*>(obj)->GetValue("FDF");
    if (!fdf || !fdf->IsDictionary()) continue;
    TPDFObject* fields = static_cast<TPDFDictionary*>(fdf)->GetValue("Fields");
    if (fields && fields->IsArray()) ReadFieldArray(static_cast<TPDFArray*>(fields), "", 0);
  }
  StoreFound();
}

// Entries that are not dictionaries are skipped. The depth grows by one for each nested level,
// whether kids come as an array or as a single dictionary, so the limit in ReadFieldNode covers
// both routes.
void TFDFReader::ReadFieldArray(TPDFArray* array, const std::string& parentName, int depth) {
  for (TPDFObject* e : array->Items)
    if (e && e->IsDictionary()) ReadFieldNode(static_cast<TPDFDictionary*>(e), parentName, depth + 1);
}

void TFDFReader::ReadFieldNode(TPDFDictionary* node, const std::string& parentName, int depth) {
  // Ends the recursion on /Kids that nest too deeply or lead back to an ancestor.
  if (depth > kMaxObjectNesting) return;
  std::string fullName = parentName;
  std::string partial;
  if (TPDFString* t = node->GetString("T")) partial = DecodePDFTextString(t->Value);
  std::string value;
  // A /V of another type leaves the value empty, but a named field is still recorded.
  if (TPDFObject* v = node->GetValue("V")) {
    if (v->IsString())
      value = DecodePDFTextString(static_cast<TPDFString*>(v)->Value);
    else if (v->IsName())
      value = static_cast<TPDFName*>(v)->Value;
  }
  // A node without its own /T adds no entry, even if it has a /V, and hands its parent's name on
  // to its kids. A named parent is listed beside its children: "a" with a kid "b" gives both "a"
  // and "a.b".
  if (!partial.empty()) {
    fullName = parentName.empty() ? partial : parentName + "." + partial;
    found_.emplace_back(fullName, std::move(value));
  }
  TPDFObject* kids = node->GetValue("Kids");
  if (kids && kids->IsArray())
    ReadFieldArray(static_cast<TPDFArray*>(kids), fullName, depth);
  else if (kids && kids->IsDictionary())
    ReadFieldNode(static_cast<TPDFDictionary*>(kids), fullName, depth + 1);
}

void TFDFReader::ReadXMLFields() {
  found_.clear();
  // The form loads the file again by name, so the copy opened by the constructor is let go first.
  CloseFile();
  TXfaForm form(nullptr);
  form.LoadFromFile(FileName);
  for (int i = 0; i < form.FieldCount; ++i) found_.emplace_back(form.GetFieldName(i), form.GetFieldValue(i));
  StoreFound();
}

void TFDFReader::StoreFound() {
  // The sort has to be stable: names equal but for case stay in file order, which is what lets the
  // loop below keep the later one.
  std::stable_sort(found_.begin(), found_.end(),
                   [](const auto& a, const auto& b) { return text::CompareText(a.first, b.first) < 0; });
  for (size_t i = 0; i < found_.size(); ++i) {
    // Skips every entry whose successor has the same name, so the last of a run is stored. With
    // "Name"=1 followed by "name"=2, only "name"=2 gets through.
    if (i + 1 < found_.size() && text::CompareText(found_[i].first, found_[i + 1].first) == 0) continue;
    Fields.AddOrReplace(found_[i].first, MakePDFObject<TPDFString>(found_[i].second));
  }
  found_.clear();
  // Fields is not emptied here, so the count covers entries of earlier reads too.
  FieldCount = Fields.Count();
}

std::string TFDFReader::GetFieldName(int index) const {
  index = std::max(index, 0);
  return index < Fields.Count() ? Fields.GetKey(index) : std::string();
}

std::string TFDFReader::GetFieldValue(int index) const {
  index = std::max(index, 0);
  if (index >= Fields.Count()) return {};
  TPDFObject* v = Fields.GetObject(index);
  return v && v->IsString() ? static_cast<TPDFString*>(v)->Value : std::string();
}

// An unknown name and a field with an empty value both give "", so a caller cannot tell them
// apart.
std::string TFDFReader::GetFieldValueByName(const std::string& name) const {
  TPDFObject* v = Fields.Find(name);
  return v && v->IsString() ? static_cast<TPDFString*>(v)->Value : std::string();
}

// ---- helpers of the field scripts ----------------------------------------------------------

void SplitToStringList(const std::string& delimiter, const std::string& text, std::vector<std::string>* list) {
  if (!list || text.empty() || delimiter.empty()) return;
  size_t from = 0;
  for (size_t at; (at = text.find(delimiter, from)) != std::string::npos; from = at + 1)
    list->push_back(text.substr(from, at - from));
  // The rest after the last delimiter is a piece even when empty: "a,b," gives "a", "b" and "".
  list->push_back(text.substr(from));
}

// Cuts at each backslash and reads every non-blank piece as one whole code, hexadecimal after "u"
// and decimal otherwise, so "\65" gives "A". Text before the first backslash is treated as a code
// as well, and so normally turns into "$".
std::string DecodeUnicodeEscapes(const std::string& s) {
  std::vector<std::string> pieces;
  SplitToStringList("\\", s, &pieces);
  std::string out;
  for (const std::string& raw : pieces) {
    const std::string piece = text::Trim(raw);
    if (piece.empty()) continue;
    long long code = -1;
    const bool hex = piece[0] == 'u' || piece[0] == 'U';
    const std::string digits = hex ? piece.substr(1) : piece;
    // Eight digits at most keep std::stoll from throwing on overflow; the largest, FFFFFFFF, fits
    // a long long.
    const bool valid = !digits.empty() && digits.size() <= 8 &&
                       std::all_of(digits.begin(), digits.end(), [hex](char c) {
                         return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                    : std::isdigit(static_cast<unsigned char>(c)) != 0;
                       });
    if (valid) code = std::stoll(digits, nullptr, hex ? 16 : 10);
    // Beyond Unicode, or half of a surrogate pair: no character.
    if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = '$';
    text::AppendUtf8(out, char32_t(code));
  }
  return out;
}

namespace {

// The statement without the function's name (any case) and parentheses.
std::string ScriptArguments(const std::string& statement, std::string_view name, bool dropQuotes) {
  std::string s = statement;
  // Each pass shortens the string, so the loop ends once the name no longer occurs.
  for (size_t at; (at = text::PosText(name, s)) != std::string::npos;) s.erase(at, name.size());
  // Parentheses go wherever they stand, also inside quoted arguments. Quotes are kept on request
  // for callers that strip them from a single argument later.
  std::erase_if(s, [dropQuotes](char c) { return c == '(' || c == ')' || (dropQuotes && c == '"'); });
  return text::Trim(s);
}

// Empty arguments keep their place, so "2,,0" still has its third value at index 2. An empty
// string gives an empty list, which the callers' size checks turn away.
std::vector<std::string> SplitArguments(const std::string& args) {
  std::vector<std::string> list;
  SplitToStringList(",", args, &list);
  for (std::string& a : list) a = text::Trim(a);
  return list;
}

int IntArgument(const std::string& s) {
  const auto v = text::TryStrToInt(s);
  if (!v) return 0;
  // Limiting the 64-bit value first keeps the cast within the range of int. Text that is no number
  // has already become 0.
  return int(std::clamp<int64_t>(*v, -1000000, 1000000));
}

// /V when it is a text string with text.
bool FieldText(TPDFDictionary* field, std::string& value) {
  // A null field, a /V that is no string and an empty string all count as no text, which makes the
  // format functions leave their result empty.
  TPDFString* v = field ? field->GetString("V") : nullptr;
  if (!v) return false;
  value = DecodePDFTextString(v->Value);
  return !value.empty();
}

// Fixed decimals, rounded half away from zero, grouped by thousands.
std::string FormatNumber(double value, int decimals, char group, char point) {
  decimals = std::clamp(decimals, 0, 15);
  // The sign is dropped here; CurrencyLayout or the caller puts it back.
  const double a = std::fabs(value);
  std::string digits;
  const double scaled = a * std::pow(10.0, decimals);
  // The limit is 2^53. Below it the scaled value is rounded and fits a uint64_t; from there on a
  // double has no fractional part left to round, and larger values could overflow the integer.
  if (scaled < 9007199254740992.0) {
    digits = std::to_string(static_cast<uint64_t>(std::floor(scaled + 0.5)));
  } else {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", std::floor(scaled));
    digits = buffer;
  }
  // Ensures at least one digit before the point. For 0.05 with 2 decimals the digits are "5",
  // padded to "005", which splits into "0" and "05".
  if (int(digits.size()) <= decimals) digits.insert(0, size_t(decimals + 1) - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - size_t(decimals));
  const std::string fraction = digits.substr(digits.size() - size_t(decimals));
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A separator goes in wherever the number of digits still to come is a multiple of three:
    // 1234567 gets one before "2" and one before "5". A group of 0 turns grouping off.
    if (group && i > 0 && (whole.size() - i) % 3 == 0) grouped += group;
    grouped += whole[i];
  }
  return decimals > 0 ? grouped + point + fraction : grouped;
}

// The number in the system's currency layout with an empty symbol.
std::string CurrencyLayout(const std::string& number, bool negative) {
  // In the pattern "n" stands for the number and "$" is dropped, while signs, blanks and
  // parentheses stay: "($n)" with 5.00 gives "(5.00)". The script's own symbol is added by the
  // caller.
  const auto& r = text::Regional();
  const std::string& pattern = negative ? r.currencyNegativeFormat : r.currencyPositiveFormat;
  std::string out;
  for (char c : pattern)
    if (c == 'n')
      out += number;
    else if (c != '$')
      out += c;
  return out;
}

// For 1234.5 with two decimals, styles 0 to 3 give 1,234.50, 1234.50, 1.234,50 and 1234,50. Any
// other style follows the regional settings.
void Separators(int sepStyle, char& group, char& point) {
  switch (sepStyle) {
    case 0: group = ','; point = '.'; break;
    case 1: group = 0; point = '.'; break;
    case 2: group = '.'; point = ','; break;
    case 3: group = 0; point = ','; break;
    default:
      group = text::Regional().thousandSeparator;
      point = text::Regional().decimalSeparator;
  }
}

double ReadNumber(const std::string& s, double def) {
  return text::TryStrToFloat(text::ReplaceAll(s, "-.", "-0.")).value_or(def);
}

// ---- dates ----------------------------------------------------------------------------------

struct TStamp {
  // A time read without a date leaves the date defaults in place. The readers below never set
  // Milli, so it stays 0.
  int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, Milli = 0;
};

// Returns 0 for Sunday up to 6 for Saturday, the index into the regional day names. Working in UTC
// on both conversions keeps the local time zone from shifting the day.
int DayOfWeek(const TStamp& t) {
  std::tm tm{};
  tm.tm_year = t.Year - 1900;
  tm.tm_mon = t.Month - 1;
  tm.tm_mday = t.Day;
  tm.tm_hour = 12;
  std::time_t when = timegm(&tm);
  std::tm out{};
  gmtime_r(&when, &out);
  return out.tm_wday;
}

bool ValidDate(int y, int m, int d) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes the table. The table allows 29 days in February, and
  // the leap-year test then settles that day: 2000 has it, 1900 does not.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m != 2 || d <= 28 || leap;
}

// Reads "h:mm[:ss] [AM|PM]" from s at pos.
bool ReadTime(std::string_view s, TStamp& t) {
  // Fills the stamp only when the whole text is valid, so after a failure the caller can try
  // another form on the same stamp.
  const auto& r = text::Regional();
  std::string rest = text::Trim(s);
  // Stays -1 without a marker, which means a 24-hour clock.
  int pm = -1;
  for (const auto& [marker, isPm] : {std::pair{r.timeAMString, 0}, std::pair{r.timePMString, 1}})
    if (text::EndsText(marker, rest)) {
      pm = isPm;
      rest = text::Trim(std::string_view(rest).substr(0, rest.size() - marker.size()));
      break;
    }
  std::vector<std::string> parts;
  SplitToStringList(std::string(1, r.timeSeparator), rest, &parts);
  if (parts.size() < 2 || parts.size() > 3) return false;
  int v[3] = {0, 0, 0};
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto n = text::TryStrToInt(parts[i]);
    // Requiring a leading digit refuses a sign or blank that the number parser might accept. The
    // limit of 59 suits minutes and seconds; the hour is narrowed further below.
    if (!n || *n < 0 || *n > 59 || parts[i].empty() || !std::isdigit(static_cast<unsigned char>(parts[i][0])))
      return false;
    v[i] = int(*n);
  }
  if (pm >= 0) {
    if (v[0] < 1 || v[0] > 12) return false;
    // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
    v[0] = v[0] % 12 + (pm ? 12 : 0);
  } else if (v[0] > 23) {
    return false;
  }
  t.Hour = v[0];
  t.Minute = v[1];
  t.Second = v[2];
  return true;
}

// Reads a date in the order of the system's short date format, with an
// optional time after it.
bool ReadDateTime(std::string_view s, TStamp& t) {
  const auto& r = text::Regional();
  std::string value = text::Trim(s);
  std::string timePart;
  // Only the first blank divides date from time, so "3:15 PM" stays together in the time part.
  if (const size_t blank = value.find(' '); blank != std::string::npos) {
    timePart = value.substr(blank + 1);
    value.erase(blank);
  }
  std::vector<std::string> parts;
  SplitToStringList(std::string(1, r.dateSeparator), value, &parts);
  if (parts.size() != 3) return false;
  std::string order;
  // Reduces the format to the order in which its letters first appear: "dd.mm.yyyy" gives "dmy". A
  // format lacking one of the three falls back to "mdy".
  for (char c : text::LowerCase(r.shortDateFormat))
    if ((c == 'm' || c == 'd' || c == 'y') && order.find(c) == std::string::npos) order += c;
  if (order.size() != 3) order = "mdy";
  int y = 0, m = 0, d = 0;
  for (size_t i = 0; i < 3; ++i) {
    const auto n = text::TryStrToInt(parts[i]);
    if (!n || parts[i].empty() || !std::all_of(parts[i].begin(), parts[i].end(), ::isdigit)) return false;
    // Two-digit years below 50 belong to the 2000s and the others to the 1900s: "24" is 2024, "75"
    // is 1975. Month and day are capped at 99, which ValidDate refuses, so a huge number cannot
    // wrap into a valid one.
    if (order[i] == 'y') {
      y = int(*n);
      if (parts[i].size() <= 2) y += y < 50 ? 2000 : 1900;
    } else {
      (order[i] == 'm' ? m : d) = int(std::min<int64_t>(*n, 99));
    }
  }
  if (!ValidDate(y, m, d)) return false;
  t.Year = y;
  t.Month = m;
  t.Day = d;
  // The date is already stored when a bad time makes this fail, so the stamp is of use only after
  // a true result.
  return timePart.empty() || ReadTime(timePart, t);
}

std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), '0');
  return s;
}

std::string FormatStamp(const std::string& pattern, const TStamp& t, const std::string& am, const std::string& pm,
                        int depth = 0);

// Walks the pattern in runs of one repeated letter, ignoring case, and the run's length picks the
// form: "d" 5, "dd" 05, "ddd" the short day name, "dddd" the long one. Depth stops "t" and "c",
// which expand to regional formats, from expanding again inside those.
std::string FormatStamp(const std::string& pattern, const TStamp& t, const std::string& am, const std::string& pm,
                        int depth) {
  const auto& r = text::Regional();
  const std::string lower = text::LowerCase(pattern);
  // Decided over the whole pattern up front, because the marker usually comes after the hour it
  // affects.
  const bool twelve = lower.find("ampm") != std::string::npos || lower.find("am/pm") != std::string::npos ||
                      lower.find("a/p") != std::string::npos;
  std::string out;
  char lastLetter = 0;
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    const char lc = char(std::tolower(static_cast<unsigned char>(c)));
    size_t run = 1;
    while (i + run < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[i + run])) == lc) ++run;
    if (c == '"' || c == '\'') {
      // Quoted text is copied as it stands; without a closing quote the rest of the pattern is
      // literal.
      const size_t end = pattern.find(c, i + 1);
      out += pattern.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      i = end == std::string::npos ? pattern.size() : end + 1;
      continue;
    }
    // The markers must be matched before the letter switch, which would read their "m" as a month.
    if (lower.compare(i, 4, "ampm") == 0) {
      out += t.Hour < 12 ? am : pm;
      i += 4;
      continue;
    }
    if (lower.compare(i, 5, "am/pm") == 0) {
      // Copies the half of the marker that applies, in the pattern's own case: "AM/PM" gives "PM"
      // from noon on.
      out += pattern.substr(t.Hour < 12 ? i : i + 3, 2);
      i += 5;
      continue;
    }
    if (lower.compare(i, 3, "a/p") == 0) {
      out += pattern.substr(t.Hour < 12 ? i : i + 2, 1);
      i += 3;
      continue;
    }
    switch (lc) {
      case 'd':
        if (run <= 2)
          out += Pad(t.Day, int(run));
        else
          out += run == 3 ? r.shortDayNames[size_t(DayOfWeek(t))] : r.longDayNames[size_t(DayOfWeek(t))];
        lastLetter = 'd';
        break;
      case 'm':
        // A short "m" run means minutes when the last field letter was "h"; separators do not
        // reset that letter. In "m/d/yy h:MM" the first is therefore the month and the second the
        // minutes.
        if (run <= 2 && lastLetter == 'h')
          out += Pad(t.Minute, int(run));
        else if (run <= 2)
          out += Pad(t.Month, int(run));
        else
          out += run == 3 ? r.shortMonthNames[size_t(t.Month - 1)] : r.longMonthNames[size_t(t.Month - 1)];
        lastLetter = 'm';
        break;
      case 'y':
        out += run <= 2 ? Pad(t.Year % 100, 2) : Pad(t.Year, 4);
        lastLetter = 'y';
        break;
      case 'h': {
        int h = t.Hour;
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        if (twelve) h = h % 12 == 0 ? 12 : h % 12;
        out += Pad(h, run >= 2 ? 2 : 1);
        lastLetter = 'h';
        break;
      }
      case 'n': out += Pad(t.Minute, run >= 2 ? 2 : 1); lastLetter = 'n'; break;
      case 's': out += Pad(t.Second, run >= 2 ? 2 : 1); lastLetter = 's'; break;
      case 'z': out += Pad(t.Milli, run >= 3 ? 3 : 1); lastLetter = 'z'; break;
      case 't':
        if (depth == 0)
          out += FormatStamp(run >= 2 ? r.longTimeFormat : r.shortTimeFormat, t, r.timeAMString, r.timePMString, 1);
        lastLetter = 't';
        break;
      case 'c':
        if (depth == 0)
          out += FormatStamp(r.shortDateFormat, t, am, pm, 1) + " " +
                 FormatStamp(r.longTimeFormat, t, r.timeAMString, r.timePMString, 1);
        lastLetter = 'c';
        break;
      // "/" and ":" stand for the regional separators and are not literal characters.
      case '/': out.append(run, r.dateSeparator); break;
      case ':': out.append(run, r.timeSeparator); break;
      default: out.append(pattern, i, run);
    }
    i += run;
  }
  return out;
}

}  // namespace

// Lays the value into the mask: "A", "9" and "X" take the next letter, digit or either, "?" takes
// one character and "*" the rest, while ">", "<" and "=" switch to upper, lower or unchanged case.
// Other mask characters are literals. "123456789" in "999-99-9999" gives "123-45-6789".
std::string ApplyFormatMask(const std::string& mask, const std::string& value) {
  std::vector<char32_t> v;
  // Works on code points, so that a letter of several UTF-8 bytes fills one position.
  for (size_t p = 0; p < value.size();) v.push_back(text::NextCodePoint(value, p));
  auto isLetter = [](char32_t c) {
    return (c < 0x80 && std::isalpha(int(c))) || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
  };
  auto isDigit = [](char32_t c) { return c >= '0' && c <= '9'; };
  char mode = 0;
  size_t at = 0;
  std::string out;
  auto put = [&](char32_t c) {
    std::string one;
    text::AppendUtf8(one, c);
    out += mode == '>' ? text::UpperCase(one) : mode == '<' ? text::LowerCase(one) : one;
  };
  for (char m : mask) {
    // Literals are written only while input remains: "12345" in "99999-9999" gives "12345" with no
    // trailing hyphen.
    if (at >= v.size()) break;
    switch (m) {
      case '>': case '<': mode = m; break;
      case '=': mode = 0; break;
      case '?': put(v[at++]); break;
      case '*':
        while (at < v.size()) put(v[at++]);
        return out;
      case 'A': case 'X': case '9': {
        auto fits = [&](char32_t c) {
          return m == 'A' ? isLetter(c) : m == '9' ? isDigit(c) : isLetter(c) || isDigit(c);
        };
        while (at < v.size() && !fits(v[at])) ++at;
        if (at >= v.size()) return out;
        put(v[at++]);
        break;
      }
      default: out += m;
    }
  }
  return out;
}

// ---- format scripts --------------------------------------------------------------------------

void FormatAFNumber(TPDFDictionary* field, const std::string& statement, std::string& text) {
  // The parameter hides the namespace alias text for plain use, but a name before "::" is looked
  // up among namespaces and types only, so calls such as text::LowerCase still work.
  text.clear();
  const std::vector<std::string> args = SplitArguments(ScriptArguments(statement, "AFNumber_Format", false));
  std::string raw;
  // Six arguments are required although the fourth, args[3], is not used.
  if (args.size() < 6 || !FieldText(field, raw)) return;
  double value = ReadNumber(raw, 0);
  // The sign must be noted before the value is made absolute below, since parentheses and color
  // depend on it.
  const bool negative = value < 0;
  const int decimals = IntArgument(args[0]);
  const int sepStyle = IntArgument(args[1]);
  const int negStyle = IntArgument(args[2]);
  std::string currency = args[4];
  std::erase(currency, '"');
  // Has to precede the general decoding, which would turn the escape into a plain character and
  // lose the marker.
  for (size_t at; (at = text::PosText("\\u20ac", currency)) != std::string::npos;)
    currency.replace(at, 6, kMarkerEuro);
  if (currency.find("\\u") != std::string::npos) currency = DecodeUnicodeEscapes(currency);
  const bool prepend = text::LowerCase(args[5]) == "true";
  char group = 0, point = '.';
  Separators(sepStyle, group, point);
  if (negStyle != 0 || prepend) value = std::fabs(value);
  std::string number = escape::PdfLiteral(CurrencyLayout(FormatNumber(value, decimals, group, point), value < 0));
  if (prepend && negStyle == 0 && negative) number = "-" + number;
  const std::string symbol = escape::PdfLiteral(currency);
  text = prepend ? symbol + number : number + symbol;
  // The pieces are escaped already, so these parentheses are written in escaped form. For -1234.5
  // with 2 decimals, separator style 0, negative style 2 and a prepended "$", a plain regional
  // layout gives "\($1,234.50\)".
  if ((negStyle == 2 || negStyle == 3) && negative) text = "\\(" + text + "\\)";
  // These styles add a color marker to positive numbers too, and it comes last, outside the
  // parentheses.
  if (negStyle == 1 || negStyle == 3) text += negative ? kMarkerRed : kMarkerBlack;
}

void FormatAFPercent(TPDFDictionary* field, const std::string& statement, std::string& text) {
  text.clear();
  const std::vector<std::string> args = SplitArguments(ScriptArguments(statement, "AFPercent_Format", false));
  std::string raw;
  if (args.size() < 2 || !FieldText(field, raw)) return;
  // The stored value is a fraction: 0.125 with one decimal and a "." point shows as 12.5%. Text
  // that is no number counts as 0.
  const double value = ReadNumber(raw, 0) * 100;
  char group = 0, point = '.';
  Separators(IntArgument(args[1]), group, point);
  text = escape::PdfLiteral(CurrencyLayout(FormatNumber(value, IntArgument(args[0]), group, point), value < 0)) + "%";
}

void FormatAFSpecial(TPDFDictionary* field, const std::string& statement, std::string& text) {
  text.clear();
  const std::string psf = ScriptArguments(statement, "AFSpecial_Format", false);
  std::string value;
  if (!FieldText(field, value)) return;
  std::string mask;
  // For "2" the value is first run through a mask of ten digits just to count them: "5551234" has
  // seven and gives "555-1234", while "555-123-4567" has ten and gives "(555) 123-4567" before
  // escaping. An unknown code leaves the result empty.
  if (psf == "0")
    mask = "99999";
  else if (psf == "1")
    mask = "99999-9999";
  else if (psf == "2")
    mask = ApplyFormatMask("9999999999", value).size() < 10 ? "999-9999" : "(999) 999-9999";
  else if (psf == "3")
    mask = "999-99-9999";
  else
    return;
  text = escape::PdfLiteral(ApplyFormatMask(mask, value));
}

void FormatAFDate(TPDFDictionary* field, const std::string& statement, std::string& text) {
  static const char* const kPatterns[] = {"m/d",          "m/d/yy",      "mm/dd/yy",          "mm/yy",
                                          "d-mmm",        "d-mmm-yy",    "dd-mmm-yy",         "yy-mm-dd",
                                          "mmm-yy",       "mmmm-yy",     "mmm d, yyyy",       "mmmm d, yyyy",
                                          "m/d/yy h:MM ampm", "m/d/yy HH:MM"};
  text.clear();
  std::string value;
  TStamp t;
  if (!FieldText(field, value) || !ReadDateTime(value, t)) return;
  const auto index = text::TryStrToInt(ScriptArguments(statement, "AFDate_Format", true));
  // The upper limit must match the last index of kPatterns.
  if (!index || *index < 0 || *index > 13) return;
  text = escape::PdfLiteral(FormatStamp(kPatterns[*index], t, "am", "pm"));
}

void FormatAFDateEx(TPDFDictionary* field, const std::string& statement, std::string& text) {
  text.clear();
  std::string value;
  TStamp t;
  if (!FieldText(field, value) || !ReadDateTime(value, t)) return;
  std::string pattern = ScriptArguments(statement, "AFDate_FormatEx", true);
  // FormatStamp would take "tt" for the long regional time. The replacement prints the marker
  // instead and also selects the 12-hour clock.
  for (size_t at; (at = text::PosText("tt", pattern)) != std::string::npos;) pattern.replace(at, 2, "ampm");
  text = escape::PdfLiteral(FormatStamp(text::Trim(pattern), t, "am", "pm"));
}

void FormatAFTime(TPDFDictionary* field, const std::string& statement, std::string& text) {
  text.clear();
  std::string value;
  TStamp t;
  if (!FieldText(field, value)) return;
  // A bare time is tried first, then a date with an optional time; a date alone counts as
  // midnight.
  if (!ReadTime(value, t) && !ReadDateTime(value, t)) return;
  const std::string ptf = ScriptArguments(statement, "AFTime_Format", true);
  const char* pattern = ptf == "0" ? "hh:mm" : ptf == "1" ? "h:mm ampm" : ptf == "2" ? "hh:mm:ss"
                        : ptf == "3" ? "h:mm:ss ampm" : nullptr;
  if (!pattern) return;
  const auto& r = text::Regional();
  // The regional markers are put in lower case along with the rest, so 15:05 under "1" reads "3:05
  // pm" where the marker is "PM" and the separator ":".
  text = escape::PdfLiteral(text::LowerCase(FormatStamp(pattern, t, r.timeAMString, r.timePMString)));
}

// ---- calculate script ------------------------------------------------------------------------

namespace {

// The text of the first field (depth first) whose full name matches,
// compared in lower case, and whose /V is a string or a name.
bool FindFieldText(TPDFDocument* document, TPDFObject* node, const std::string& parentName, const std::string& wanted,
                   std::unordered_set<const TPDFObject*>& seen, int depth, std::string& out) {
  TPDFObject* resolved = document->ResolveObject(node);
  // The set of visited nodes ends loops in /Kids and keeps a shared node from being searched
  // twice.
  if (!resolved || !resolved->IsDictionary() || depth > kMaxObjectNesting || !seen.insert(resolved).second)
    return false;
  auto* d = static_cast<TPDFDictionary*>(resolved);
  std::string name = parentName;
  if (TPDFString* t = d->GetString("T")) {
    const std::string partial = DecodePDFTextString(t->Value);
    name = name.empty() ? partial : name + "." + partial;
  }
  if (text::LowerCase(name) == wanted) {
    TPDFObject* v = document->ResolveObject(d->GetValue("V"));
    if (v && v->IsString()) {
      out = DecodePDFTextString(static_cast<TPDFString*>(v)->Value);
      return true;
    }
    if (v && v->IsName()) {
      out = static_cast<TPDFName*>(v)->Value;
      return true;
    }
    // A matching field without usable text ends this branch without trying its kids; the callers
    // go on with its siblings.
    return false;
  }
  TPDFObject* kids = document->ResolveObject(d->GetValue("Kids"));
  if (kids && kids->IsArray())
    for (TPDFObject* k : static_cast<TPDFArray*>(kids)->Items)
      if (FindFieldText(document, k, name, wanted, seen, depth + 1, out)) return true;
  return false;
}

// The default applies only to a field that was found but whose text is no number. A field that is
// not found gives 0.
double FieldNumber(TPDFDocument* document, const std::string& name, double def) {
  TPDFDictionary* form = GetFormDictionary(document);
  TPDFObject* fields = form ? document->ResolveObject(form->GetValue("Fields")) : nullptr;
  if (!fields || !fields->IsArray()) return 0;
  const std::string wanted = text::LowerCase(name);
  std::unordered_set<const TPDFObject*> seen;
  std::string value;
  for (TPDFObject* f : static_cast<TPDFArray*>(fields)->Items)
    if (FindFieldText(document, f, "", wanted, seen, 0, value)) return ReadNumber(value, def);
  return 0;
}

}  // namespace

void CalculateAFSimple(TPDFDocument* document, TPDFDictionary*, const std::string& statement, std::string& text) {
  std::string s = statement;
  for (size_t at; (at = text::PosText("AFSimple_Calculate", s)) != std::string::npos;) s.erase(at, 18);
  std::erase_if(s, [](char c) { return c == '(' || c == ')'; });
  std::vector<std::string> pieces;
  SplitToStringList(",", text::Trim(s), &pieces);
  if (pieces.size() < 2) {
    text = "0";
    return;
  }
  std::string op = pieces[0];
  std::erase(op, '"');
  const double start = op == "PRD" ? 1 : 0;
  const std::string kind = text::UpperCase(text::Trim(op));
  double acc = start;
  int counted = 0;
  for (size_t i = 1; i < pieces.size(); ++i) {
    std::string name = pieces[i];
    // The first name still carries the array constructor, as in: new Array "a". Dropping
    // everything up to the first quote leaves the name alone.
    if (const size_t q = name.find('"'); q != std::string::npos) name.erase(0, q + 1);
    std::erase(name, '"');
    const double v = document ? FieldNumber(document, name, start) : 0;
    // The first value seeds the result; otherwise the starting 0 would win, and the minimum of 5
    // and 8 would be 0.
    if (counted == 0 && (op == "MIN" || op == "MAX")) acc = v;
    if (kind == "SUM" || kind == "AVG")
      acc += v;
    else if (kind == "PRD")
      acc *= v;
    else if (kind == "MIN")
      acc = v <= acc ? v : acc;
    else if (kind == "MAX")
      acc = v >= acc ? v : acc;
    ++counted;
  }
  // The divisor counts every listed name, including fields that were not found: 10 and a missing
  // field average to 5.
  if (op == "AVG" && counted > 0) acc /= counted;
  text = text::FloatToStr(acc);
}

}  // namespace pdfcore
