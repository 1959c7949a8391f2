/*
 * Builds the output file name of a job and tells whether two such names could come out as the same
 * file. NameResultOf cuts the name into parts, and the members of ResultName join them in one
 * fixed order, differing in the base or in what replaces the page placeholders. For comparison,
 * PatternOf splits a name into a frame and its digit runs. ResultNameSet files patterns by frame,
 * then by mask, shape and lead, so that Meets can narrow the candidates by lookup before RunMeets
 * walks two runs against each other.
 */
#include "converter/config/ResultName.h"

#include "platform/fs.h"
#include "platform/text.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace config {

namespace fs = platform::fs;
namespace text = platform::text;

namespace {

// A job without a format, or with one not listed here, counts as writing one file a page.
bool OneFile(std::optional<OutputFormat> format, bool multiPageTiff) {
  if (!format) return false;
  switch (*format) {
    case OutputFormat::PDF:
    case OutputFormat::PDFA:
    case OutputFormat::PS:
    case OutputFormat::EPS:
    case OutputFormat::PXL:
      return true;
    case OutputFormat::TIF:
    case OutputFormat::FAX:
      return multiPageTiff;
    default:
      return false;
  }
}

// Replaces every page-number placeholder ("%d", "%01d" .. "%010d") by what
// `page(width)` gives; width 0 stands for "%d".
template <class Page>
std::string ReplacePageNumbers(std::string_view suffix, Page page) {
  // No placeholder is part of another ("%010d" does not contain "%01d"), so the widths can be
  // replaced one after the other.
  std::string s = text::ReplaceAll(suffix, "%d", page(0));
  for (int width = 1; width <= 10; ++width)
    s = text::ReplaceAll(s, "%0" + std::to_string(width) + "d", page(width));
  return s;
}

// Stands for a page number in a pattern; no file name holds it.
constexpr char kPageMark = '\0';

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The page suffix with its page numbers as marks, letter case folded.
std::string MarkPageNumbers(std::string_view suffix) {
  std::string out, literal;
  for (size_t i = 0; i < suffix.size();) {
    // At the end of the suffix compare sees fewer characters and fails, so a lone trailing "%"
    // stays literal text.
    size_t width = suffix.compare(i, 2, "%d") == 0 ? 2 : 0;
    for (int w = 1; w <= 10 && width == 0; ++w) {
      const std::string placeholder = "%0" + std::to_string(w) + "d";
      if (suffix.compare(i, placeholder.size(), placeholder) == 0) width = placeholder.size();
    }
    if (width == 0) {
      literal += suffix[i++];
      continue;
    }
    // Case is folded only after the placeholders are found, because they need a lower-case d: "%D"
    // is not a page number and stays as text.
    out += text::LowerCase(literal) + kPageMark;
    literal.clear();
    i += width;
  }
  return out + text::LowerCase(literal);
}

// Whether two runs of digits and page numbers (each one or more digits)
// can be written alike: a walk through both at once.
bool RunMeets(const std::string& a, const std::string& b) {
  if (a.find(kPageMark) == std::string::npos && b.find(kPageMark) == std::string::npos) return a == b;
  // A state is a place in each run; inside a page number that has written
  // a digit it is odd.
  const size_t wa = 2 * (a.size() + 1), wb = 2 * (b.size() + 1);
  // Each pair of states is queued at most once. That ends the walk although a page number can go
  // on writing digits from the same state.
  std::vector<bool> seen(wa * wb, false);
  std::vector<std::pair<size_t, size_t>> todo{{0, 0}};
  seen[0] = true;
  const auto visit = [&](size_t x, size_t y) {
    if (!seen[x * wb + y]) {
      seen[x * wb + y] = true;
      todo.emplace_back(x, y);
    }
  };
  // What a run writes next from state s, if anything: a digit ('*' for
  // any) and the state after it.
  const auto step = [](const std::string& run, size_t s) -> std::optional<std::pair<char, size_t>> {
    // Place k of a run is state 2k, and 2k + 1 means that the page number there has written a
    // digit. Entering a mark leads to the odd state first, so a page number cannot be empty.
    if (s % 2 == 1) return std::pair{'*', s};
    if (s / 2 >= run.size()) return std::nullopt;
    const char c = run[s / 2];
    return c == kPageMark ? std::pair{'*', s + 1} : std::pair{c, s + 2};
  };
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    // Both runs are written to their ends. A lone page number against "11" goes from (0,0) to
    // (1,2) to (1,4), and then ends its number to reach (2,4).
    if (x == wa - 2 && y == wb - 2) return true;
    // A page number that has written a digit may end there.
    if (x % 2 == 1) visit(x + 1, y);
    if (y % 2 == 1) visit(x, y + 1);
    const auto na = step(a, x), nb = step(b, y);
    if (na && nb && (na->first == '*' || nb->first == '*' || na->first == nb->first)) visit(na->second, nb->second);
  }
  return false;
}

}  // namespace

std::string ResultName::WithBase(std::string_view otherBase) const {
  return std::string(otherBase) + pageSuffix + keptExtension + extension;
}

std::string ResultName::FirstFileName() const {
  return base + ExpandFirstPageSuffix(pageSuffix) + keptExtension + extension;
}

// The width plays no part: the suffix "_%03d" becomes "_*".
std::string ResultName::Wildcard() const {
  return base + ReplacePageNumbers(pageSuffix, [](int) { return std::string("*"); }) + keptExtension + extension;
}

ResultName NameResult(const JobOptions& job) {
  ResultName name = NameResultOf(fs::ExtractFileName(job.InputFile), job);
  // Only the base is replaced; a kept extension still comes from the input file.
  if (!job.OutputBaseName.empty()) name.base = job.OutputBaseName;
  return name;
}

ResultName NameResultOf(std::string_view fileName, const JobOptions& job) {
  ResultName name;
  name.base = fs::ChangeFileExt(std::string(fileName), "");
  name.numberedPages = !OneFile(job.JobType.Format(), job.MPTIFF);
  // With an empty FileNameSuffix the name has numberedPages set and yet no page number in it.
  if (name.numberedPages) name.pageSuffix = job.FileNameSuffix;
  if (job.KOFE) name.keptExtension = fs::ExtractFileExt(std::string(fileName));
  name.extension = OutputExtension(job.JobType);
  return name;
}

std::string ExpandFirstPageSuffix(std::string_view suffix) {
  return ReplacePageNumbers(suffix, [](int width) {
    // Width 3 gives "001". Width 0 has to be caught here, since -1 as a size_t would ask for a
    // huge string.
    return width <= 1 ? std::string("1") : std::string(size_t(width - 1), '0') + "1";
  });
}

// Only the page suffix is searched for placeholders. Digits beside a page number join its run:
// base "scan1", suffix "%d" and extension ".png" give the frame "scan", mark, ".png" and one run,
// "1" and a mark. With the suffix "_%d" there are two runs.
ResultNameSet::Pattern ResultNameSet::PatternOf(const ResultName& name) {
  const std::string marked = text::LowerCase(name.base) + MarkPageNumbers(name.pageSuffix) +
                             text::LowerCase(name.keptExtension) + text::LowerCase(name.extension);
  Pattern p;
  for (size_t i = 0; i < marked.size();) {
    if (!IsDigit(marked[i]) && marked[i] != kPageMark) {
      p.frame += marked[i++];
      continue;
    }
    std::string run;
    for (; i < marked.size() && (IsDigit(marked[i]) || marked[i] == kPageMark); ++i) run += marked[i];
    p.paged = p.paged || run.find(kPageMark) != std::string::npos;
    p.frame += kPageMark;
    p.runs.push_back(std::move(run));
  }
  return p;
}

// Both patterns must have the same frame, because b.runs is indexed by the count of a.runs.
bool ResultNameSet::RunsMeet(const Pattern& a, const Pattern& b) {
  // One frame: the runs stand in the same places, and each pair must meet.
  for (size_t i = 0; i < a.runs.size(); ++i)
    if (!RunMeets(a.runs[i], b.runs[i])) return false;
  return true;
}

ResultNameSet::Mask ResultNameSet::MaskOf(const Pattern& p) {
  Mask mask;
  for (const std::string& run : p.runs) mask.push_back(run.find(kPageMark) != std::string::npos);
  return mask;
}

std::vector<std::string> ResultNameSet::ShapeOf(const Pattern& p) {
  std::vector<std::string> shape = p.runs;
  for (std::string& run : shape)
    if (run.find(kPageMark) != std::string::npos) run.assign(1, kPageMark);
  return shape;
}

// The lead comes from the first run that holds a page number: for the runs "7" and "12", mark, "3"
// it is "12".
std::string ResultNameSet::LeadOf(const Pattern& p) {
  for (const std::string& run : p.runs) {
    const size_t mark = run.find(kPageMark);
    if (mark != std::string::npos) return run.substr(0, mark);
  }
  return {};
}

bool ResultNameSet::MeetsAny(const Pattern& p, const std::vector<Pattern>& all) {
  return std::any_of(all.begin(), all.end(), [&](const Pattern& q) { return RunsMeet(p, q); });
}

bool ResultNameSet::MeetsShape(const Pattern& p, const Shape& shape) {
  const std::string lead = LeadOf(p);
  // Leads that begin this one, then those this one begins.
  for (const size_t length : shape.leadLengths) {
    // leadLengths runs upward, so the first length that is not shorter ends this half. An equal
    // lead is left to the second half: for "12" this loop tries "" and "1", the next one "12",
    // "120" and so on.
    if (length >= lead.size()) break;
    const auto found = shape.byLead.find(std::string_view(lead).substr(0, length));
    if (found != shape.byLead.end() && MeetsAny(p, found->second)) return true;
  }
  // In the sorted map the keys that begin with this lead stand together from lower_bound on.
  for (auto it = shape.byLead.lower_bound(lead); it != shape.byLead.end() && it->first.starts_with(lead); ++it)
    if (MeetsAny(p, it->second)) return true;
  return false;
}

bool ResultNameSet::Meets(const ResultName& name) const {
  const Pattern p = PatternOf(name);
  const auto frame = frames_.find(p.frame);
  if (frame == frames_.end()) return false;
  const Frame& f = frame->second;
  // Two names without page numbers are the same only when their runs are equal, so a set lookup
  // settles it.
  if (!p.paged && f.fixed.count(p.runs) != 0) return true;
  const Mask mask = MaskOf(p);
  const std::vector<std::string> shape = ShapeOf(p);
  for (const auto& [m, shapes] : f.paged) {
    if (m == mask) {
      // Runs without page numbers meet only when alike.
      const auto same = shapes.find(shape);
      if (same != shapes.end() && MeetsShape(p, same->second)) return true;
      continue;
    }
    // Under another mask a page number may lie over the other name's plain digits, as "scan%d"
    // does over "scan1_%d" with "scan1". Shape and lead cannot narrow the search there, so each
    // held pattern of that mask is tried.
    for (const auto& [s, held] : shapes)
      for (const auto& [lead, all] : held.byLead)
        if (MeetsAny(p, all)) return true;
  }
  if (!p.paged) return false;
  return std::any_of(f.fixed.begin(), f.fixed.end(), [&](const std::vector<std::string>& runs) {
    return RunsMeet(p, Pattern{p.frame, runs, false});
  });
}

// A name meets itself once it is added, so ask Meets before calling this.
void ResultNameSet::Add(const ResultName& name) {
  Pattern p = PatternOf(name);
  Frame& f = frames_[p.frame];
  if (!p.paged) {
    f.fixed.insert(std::move(p.runs));
    return;
  }
  Shape& shape = f.paged[MaskOf(p)][ShapeOf(p)];
  std::string lead = LeadOf(p);
  // MeetsShape looks for shorter leads only at the lengths listed here, so each lead stored in
  // byLead needs its length in this set.
  shape.leadLengths.insert(lead.size());
  shape.byLead[std::move(lead)].push_back(std::move(p));
}

}  // namespace config
