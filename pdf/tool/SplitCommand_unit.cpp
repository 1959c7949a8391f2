/*
 * Cuts one PDF into several files, either by page counts or at the bookmarks of one outline level.
 * The input item is parsed, the document opened and loaded, the pages divided into lists, and each
 * list given a file name; only when no name clashes are links rewritten and the pieces written one
 * after another. One reader serves the whole run, and link rewriting changes its objects in place,
 * so that step has to come before the first piece is written. A step number is set ahead of each
 * stage and becomes the result when that stage throws an ordinary exception.
 */
#include "pdf/tool/SplitCommand_unit.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/SharedOptions_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdftool {

using namespace pdfcore;
namespace text = platform::text;

namespace {

// Null passes through as null, so the result of a failed lookup can be handed straight to these
// two casts and tested once.
TPDFDictionary* AsDict(TPDFObject* o) { return o && o->IsDictionary() ? static_cast<TPDFDictionary*>(o) : nullptr; }
TPDFArray* AsArray(TPDFObject* o) { return o && o->IsArray() ? static_cast<TPDFArray*>(o) : nullptr; }

// Pages of one piece, in order.
using TPiece = std::vector<int32_t>;

// The sizes of "-pages": the page-list syntax read as a list of numbers; a
// range stands for its numbers (no more than one per page plus one).
std::vector<int32_t> ParseSplitPageList(const std::string& piecePages, int32_t pageCount) {
  std::vector<TPageItem> items;
  std::string password, fileName, title;
  // A made-up file name turns the list into a merge item, so "-pages" follows the same syntax as
  // the page list of an input.
  ParseMergeItem("test.pdf(" + piecePages + ")", items, password, fileName, title);
  std::vector<int32_t> sizes;
  // Caps what a range can add: with 10 pages a range such as 1-2000000000 stops after 11 sizes
  // instead of filling memory.
  const size_t limit = size_t(std::max(pageCount, 1)) + 1;
  for (const TPageItem& item : items) {
    // A size of 0 means "all that remains" to PiecesBySizes.
    if (item.First <= 0) {
      sizes.push_back(0);
      continue;
    }
    // An open range gives its first number and then 0: one starting at 3 yields 3, 0, a piece of
    // three pages followed by one with the rest. A closed range 2-4 yields 2, 3, 4.
    const int32_t last = item.Open ? item.First : item.Last;
    // The counter is 64 bits wide so that a range ending at the largest 32-bit number can still
    // step past its end.
    for (int64_t n = item.First; n <= last && sizes.size() < limit; ++n) sizes.push_back(int32_t(n));
    if (item.Open) sizes.push_back(0);
    if (sizes.size() >= limit) break;
  }
  return sizes;
}

// Which pages the input's items select: all when an item is 0 (or there is
// none), else the pages inside the items' ranges.
std::vector<bool> SelectedPages(const std::vector<TPageItem>& items, int32_t count) {
  // A difference array: each range adds 1 at its first page and takes 1 off after its last, and a
  // running sum tells whether a page is covered. The two extra slots keep index count + 1 valid
  // for a range that ends on the last page.
  std::vector<int32_t> marks(size_t(count) + 2, 0);
  bool all = items.empty();
  for (const TPageItem& item : items) {
    if (item.First <= 0) {
      all = true;
      break;
    }
    // Ranges are clipped to the document: one that starts after the last page, or runs backwards,
    // selects nothing.
    if (item.First > count) continue;
    const int32_t last = item.Open ? count : std::min(item.Last, count);
    if (last < item.First) continue;
    ++marks[size_t(item.First)];
    --marks[size_t(last) + 1];
  }
  std::vector<bool> selected(size_t(count) + 1, all);
  if (all) return selected;
  int32_t depth = 0;
  for (int32_t p = 1; p <= count; ++p) {
    // For 5 pages and the range 2-3 the marks are +1 at 2 and -1 at 4, so the depth runs 0, 1, 1,
    // 0, 0. Overlapping ranges only raise the depth, and a page is still selected once.
    depth += marks[size_t(p)];
    selected[size_t(p)] = depth > 0;
  }
  return selected;
}

// Deals the selected pages out in order, going round the sizes again when they run out: 7 pages
// with sizes 2 and 3 give 1-2, 3-5 and 6-7. A size of 0 never fills up and takes every page left.
// When no page is selected the result is empty, which SplitPDF reports as an error.
std::vector<TPiece> PiecesBySizes(const std::vector<bool>& selected, int32_t count, std::vector<int32_t> sizes) {
  // No sizes at all means one page per piece; this also keeps the index and the modulo below
  // valid.
  if (sizes.empty()) sizes.push_back(1);
  std::vector<TPiece> pieces;
  TPiece current;
  size_t index = 0;
  for (int32_t k = 1; k <= count; ++k) {
    if (!selected[size_t(k)]) continue;
    current.push_back(k);
    const int32_t size = sizes[index];
    if ((size > 0 && int32_t(current.size()) >= size) || k == count) {
      pieces.push_back(std::move(current));
      current.clear();
      index = (index + 1) % sizes.size();
    }
  }
  // Needed when the last page of the document is not selected, since the test for k == count is
  // then never reached with pages still waiting.
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

// Where destinations lead: page objects by number, named destinations.
class TDestinations {
public:
  // Keeps a reference to the reader, which must outlive this object. If a page object appears
  // twice in the page tree, emplace keeps the first page number.
  explicit TDestinations(TPDFReader& reader) : reader_(reader) {
    const int count = reader.GetPageCount();
    for (int p = 1; p <= count; ++p)
      if (TPDFDictionary* page = reader.GetPage(p); page && page->ObjNum > 0) pages_.emplace(page->ObjNum, p);
    count_ = count;
  }

  // The destination array of an outline item or link: /Dest, else /D, else
  // the /D of a GoTo action; named destinations looked up.
  TPDFArray* Of(TPDFDictionary* holder) {
    if (!holder) return nullptr;
    TPDFObject* dest = reader_.ResolveObject(holder->GetValue("Dest"));
    // This fallback also lets a GoTo action be passed as the holder itself, as RetargetPageLinks
    // does.
    if (!dest) dest = reader_.ResolveObject(holder->GetValue("D"));
    if (!dest)
      if (TPDFDictionary* action = AsDict(reader_.ResolveObject(holder->GetValue("A"))); action && IsGoTo(action))
        dest = reader_.ResolveObject(action->GetValue("D"));
    return Resolve(dest);
  }

  // The 1-based page of a destination array; 0 when it leads nowhere here.
  int32_t PageOf(TPDFArray* dest) {
    if (!dest || dest->Count() < 1) return 0;
    TPDFObject* first = dest->Items[0];
    // A reference is matched by its object number without being resolved; one to an object that is
    // not a page of this document gives 0.
    if (first && first->IsReference()) {
      const auto it = pages_.find(first->ObjNum);
      return it == pages_.end() ? 0 : it->second;
    }
    first = reader_.ResolveObject(first);
    if (first && first->IsNumber()) {
      // A plain number counts pages from 0, so 0 is page 1. The sum is made in 64 bits, so the
      // largest value cannot wrap round before the range check.
      const int64_t n = int64_t(static_cast<TPDFNumber*>(first)->IntValue) + 1;
      return n >= 1 && n <= count_ ? int32_t(n) : 0;
    }
    return 0;
  }

  // An action without a name under /S is not a GoTo: Of then ignores its /D, and RetargetPageLinks
  // leaves the link alone.
  static bool IsGoTo(TPDFDictionary* action) {
    TPDFObject* kind = action->GetValue("S");
    return kind && kind->IsName() && static_cast<TPDFName*>(kind)->Value == "GoTo";
  }

private:
  TPDFArray* Resolve(TPDFObject* dest) {
    // A named destination may lead to a dictionary whose /D holds the array, which takes two hops
    // before the array is returned. The limit of four ends chains of names or dictionaries that
    // lead back to themselves.
    for (int hops = 0; dest && hops < 4; ++hops) {
      if (dest->IsArray()) return static_cast<TPDFArray*>(dest);
      if (TPDFDictionary* d = AsDict(dest)) {
        dest = reader_.ResolveObject(d->GetValue("D"));
        continue;
      }
      std::string name;
      if (dest->IsString()) name = static_cast<TPDFString*>(dest)->Value;
      else if (dest->IsName()) name = static_cast<TPDFName*>(dest)->Value;
      else return nullptr;
      if (!reader_.NamedDests) return nullptr;
      dest = reader_.ResolveObject(reader_.NamedDests->Find(name));
    }
    return nullptr;
  }

  TPDFReader& reader_;
  // Object number of a page to its page number, counted from 1.
  std::unordered_map<int32_t, int32_t> pages_;
  int32_t count_ = 0;
};

// The two lists run in parallel: each piece gets exactly one title entry, empty or not, because
// SplitPDF reads both with the same index.
struct TBookmarkPieces {
  std::vector<TPiece> Pieces;
  std::vector<std::string> Titles;  // stripped and unique; empty: none
};

// Tries the title itself, then the title with 1, 2 and so on until none of the earlier names
// matches: a second "Intro" becomes "Intro1" and a third "Intro2". Empty titles are never passed
// in and never count as taken.
std::string UniquePieceName(const std::string& title, const std::vector<std::string>& earlier) {
  auto taken = [&](const std::string& name) {
    for (const std::string& e : earlier)
      if (!e.empty() && text::SameText(e, name)) return true;
    return false;
  };
  if (!taken(title)) return title;
  for (int n = 1;; ++n)
    if (!taken(title + std::to_string(n))) return title + std::to_string(n);
}

// The outline walked depth first; every item is visited once, however the
// links loop.
TBookmarkPieces CollectBookmarkPieces(TPDFReader& reader, TDestinations& dests, int32_t level) {
  // Top-level bookmarks have depth 1. At level 1, bookmarks on pages 1, 4 and 8 of a 10-page file
  // give 1-3, 4-7 and 8-10. Pages before the first bookmark of the level belong to no piece. If no
  // bookmark of that level has a page, as with level 0, the whole document becomes one untitled
  // piece.
  TBookmarkPieces result;
  const int32_t count = reader.GetPageCount();
  int32_t lastPage = 0;  // of the current piece
  // Set when a bookmark above the wanted level has ended the current piece; nothing is added to
  // that piece afterwards.
  bool closed = false;
  // Needs at least one piece, which each caller checks first. It never goes past the last page,
  // and a page at or before lastPage adds nothing.
  auto extendTo = [&](int32_t page) {
    TPiece& piece = result.Pieces.back();
    for (int32_t p = lastPage + 1; p <= std::min(page, count); ++p) piece.push_back(p);
    lastPage = std::max(lastPage, std::min(page, count));
  };
  std::unordered_set<TPDFObject*> seen;
  std::vector<std::pair<TPDFDictionary*, int32_t>> stack;
  if (reader.Outlines)
    if (TPDFDictionary* first = AsDict(reader.ResolveObject(reader.Outlines->GetValue("First"))))
      stack.emplace_back(first, 1);
  while (!stack.empty()) {
    // The pair is copied, not bound by reference, because the next line removes it from the stack.
    auto [item, depth] = stack.back();
    stack.pop_back();
    if (!item || !seen.insert(item).second) continue;
    // Its next sibling after its children.
    if (TPDFDictionary* next = AsDict(reader.ResolveObject(item->GetValue("Next")))) stack.emplace_back(next, depth);
    if (TPDFDictionary* child = AsDict(reader.ResolveObject(item->GetValue("First"))))
      stack.emplace_back(child, depth + 1);
    TPDFObject* titleObject = reader.ResolveObject(item->GetValue("Title"));
    // An item without a title is passed over only after its sibling and children are on the stack,
    // so the rest of the outline is still walked.
    if (!titleObject || !titleObject->IsString()) continue;
    const int32_t page = dests.PageOf(dests.Of(item));
    if (depth == level) {
      if (page <= 0) continue;
      // A bookmark on the page the current piece has already reached, or before it, starts no new
      // piece, so two bookmarks on one page give a single piece with the first title.
      if (result.Pieces.empty() || page > lastPage || closed) {
        if (!result.Pieces.empty() && !closed) extendTo(page - 1);
        if (!result.Pieces.empty() && page <= lastPage) continue;  // a closed piece reaching past it
        result.Pieces.push_back({page});
        lastPage = page;
        closed = false;
        const std::string title =
            StripBookmarkTitle(DecodePDFTextString(static_cast<TPDFString*>(titleObject)->Value));
        result.Titles.push_back(title.empty() ? title : UniquePieceName(title, result.Titles));
      }
    } else if (depth < level) {
      // With level 2, a chapter heading on page 10 ends the running piece at page 9, provided
      // there are already two pieces; with fewer, the piece runs on.
      if (page > 0 && result.Pieces.size() >= 2 && !closed) {
        extendTo(page - 1);
        closed = true;
      }
    } else if (page > lastPage && !closed && !result.Pieces.empty()) {
      // A deeper bookmark pulls the piece forward to its own page, so a later bookmark of the
      // wanted level must lie beyond that page to start a new piece.
      extendTo(page);
    }
  }
  if (result.Pieces.empty()) {
    TPiece all;
    for (int32_t p = 1; p <= count; ++p) all.push_back(p);
    result.Pieces.push_back(std::move(all));
    result.Titles.push_back({});
  } else if (!closed) {
    extendTo(count);
  }
  return result;
}

std::string ReplaceIgnoringCase(std::string subject, const std::string& mark, const std::string& by) {
  const std::string lowerMark = text::LowerCase(mark);
  size_t at = 0;
  while ((at = text::LowerCase(subject).find(lowerMark, at)) != std::string::npos) {
    subject.replace(at, mark.size(), by);
    // The search goes on behind the inserted text, so a title that itself contains the mark cannot
    // be replaced for ever.
    at += by.size();
  }
  return subject;
}

// Resolved names of files in a few folders: each folder is resolved once,
// so naming a thousand pieces costs a thousand string joins, not a thousand
// walks of the path.
class TCanonicalNames {
public:
  // Only the folder part is resolved; the file name is appended as it stands. Two spellings of one
  // folder thus give equal strings, which is what SplitPDF compares.
  std::string Of(const std::string& name) {
    const std::string folder = platform::fs::ExtractFilePath(name);
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
      std::string resolved = platform::fs::ResolvedPath(folder.empty() ? "." : folder);
      // A folder that cannot be resolved keeps its own spelling, so its names can still be
      // compared with each other.
      if (resolved.empty()) resolved = folder;
      if (!resolved.empty() && resolved.back() != '/') resolved += '/';
      it = folders_.emplace(folder, std::move(resolved)).first;
    }
    return it->second + platform::fs::ExtractFileName(name);
  }

private:
  std::unordered_map<std::string, std::string> folders_;
};

// Every link of the pieces' pages that leads to a page of the input becomes
// a GoToR to that page in its piece's file. The reader's own objects are
// changed, before any piece takes them.
void RetargetPageLinks(TPDFReader& reader, TDestinations& dests, const std::vector<TPiece>& pieces,
                       const std::vector<std::string>& names) {
  std::unordered_map<int32_t, std::pair<size_t, size_t>> where;  // page -> piece, position
  for (size_t m = 0; m < pieces.size(); ++m)
    for (size_t q = 0; q < pieces[m].size(); ++q) where.emplace(pieces[m][q], std::make_pair(m, q));
  std::unordered_set<TPDFDictionary*> done;
  for (const TPiece& piece : pieces)
    for (int32_t k : piece) {
      TPDFDictionary* page = reader.GetPage(k);
      TPDFArray* annots = page ? AsArray(reader.ResolveObject(page->GetValue("Annots"))) : nullptr;
      if (!annots) continue;
      for (TPDFObject* entry : annots->Items) {
        TPDFDictionary* annot = AsDict(reader.ResolveObject(entry));
        if (!annot || !done.insert(annot).second) continue;
        TPDFDictionary* action = AsDict(reader.ResolveObject(annot->GetValue("A")));
        // Web links and other kinds of action stay as they are; only GoTo actions and links
        // without an action are rewritten.
        if (action && !TDestinations::IsGoTo(action)) continue;
        TPDFArray* dest = dests.Of(action ? action : annot);
        const int32_t target = dests.PageOf(dest);
        // A positive target also proves that dest is not null, on which the code for the view
        // below relies.
        if (target <= 0) continue;
        const auto found = where.find(target);
        // A target page that went into no piece falls back to the first page of the first piece.
        const size_t m = found == where.end() ? 0 : found->second.first;
        const size_t q = found == where.end() ? 0 : found->second.second;
        auto remote = MakePDFObject<TPDFArray>();
        // A destination in another file names its page by a number counted from 0, because an
        // object reference means nothing there. With pieces 1-2 and 3-4, a link to page 4 becomes
        // number 1 in the second file.
        remote->Add(TPDFNumber::Create(int32_t(q)));
        // The view keeps its kind and numbers; a destination without one fits.
        TPDFObject* view = dest->Count() > 1 ? reader.ResolveObject(dest->Items[1]) : nullptr;
        if (view && view->IsName()) {
          // Starts at the view's name and keeps every position: values that are neither number nor
          // name become null, so the parameters after them do not shift.
          for (int i = 1; i < dest->Count(); ++i) {
            TPDFObject* v = reader.ResolveObject(dest->Items[size_t(i)]);
            remote->Add(v && (v->IsNumber() || v->IsName()) ? CreateDuplicatePDFObject(v)
                                                           : PPDFObject(MakePDFObject<TPDFNull>()));
          }
        } else {
          remote->Add(MakePDFObject<TPDFName>("Fit"));
        }
        auto goToR = MakePDFObject<TPDFDictionary>();
        goToR->SetName("S", "GoToR");
        // The name goes in without its folder; a relative file specification is looked up beside
        // the document that holds the link.
        goToR->SetValue("F", MakePDFObject<TPDFString>(EncodePDFTextString(platform::fs::ExtractFileName(names[m]))));
        goToR->SetValue("D", std::move(remote));
        // A link annotation may not carry both /Dest and /A, so the old destination goes before
        // the new action is set.
        annot->Remove("Dest");
        annot->SetValue("A", std::move(goToR));
      }
    }
}

void WritePiece(TPDFReader& reader, const TPiece& piece, const std::string& name, const TSPLITparams& params,
                int32_t zoom, int32_t& step) {
  // The caller's variable, passed by reference: each stage below sets its code first, and SplitPDF
  // returns the last one when an ordinary exception arrives.
  step = -300;
  std::unique_ptr<TPDFWriter> w = TPDFWriter::CreateInMemory();
  w->UseThreads = false;
  ApplyEncryption(*w, params.Encryption);
  ApplyVersionDigit(*w, params.Version, reader);
  ApplyInfoTexts(*w, params.Info);
  w->Linearize = params.Linearize;
  TPDFObject* inputMode = reader.Catalog ? reader.ResolveObject(reader.Catalog->GetValue("PageMode")) : nullptr;
  // The page mode from the options wins, then the one in the input's catalog; with neither, the
  // writer's own setting is left untouched.
  const int32_t mode = params.Viewer.PageMode ? params.Viewer.PageMode
                       : inputMode && inputMode->IsName() ? PageModeNumber(static_cast<TPDFName*>(inputMode)->Value)
                                                          : 0;
  if (mode) w->PageMode = uint8_t(mode);
  w->PageLayout = WriterLayoutCode(params.Viewer.PageLayout);
  w->ViewerFlags = params.Viewer.ViewerFlags;
  w->DropAnnotations = params.RemoveAnnotations;
  w->DropOutlines = false;
  w->DropThreads = params.RemoveArticleThreads;
  step = -211;
  reader.AddNamesObject(w.get());
  for (int32_t k : piece) {
    step = -209;
    reader.AddPage(w.get(), k);
    std::cout << "Extracting page " << k << " " << std::endl;
  }
  // The import of annotations looks at every page of the input; a piece
  // without any skips it, so that splitting stays linear for most files.
  const bool annotated = std::any_of(piece.begin(), piece.end(), [&](int32_t k) {
    TPDFDictionary* page = reader.GetPage(k);
    return page && page->GetValue("Annots");
  });
  if (!params.RemoveAnnotations && annotated) {
    step = -213;
    reader.AddAnnotations(w.get());
  }
  if (!params.RemoveAcroForms) {
    step = -214;
    reader.AddFormFields(w.get());
  }
  if (!params.RemoveLayers) {
    step = -215;
    reader.AddLayers(w.get());
  }
  if (!params.RemovePageLabels) {
    step = -216;
    reader.AddPageLabels(w.get());
  }
  if (!params.RemoveArticleThreads) {
    step = -217;
    reader.AddArticleThreads(w.get());
  }
  CopyInfoEntries(reader, *w);
  // Has to follow the copying of the input's entries, so that the input's Producer does not end up
  // in the piece.
  if (w->Info) w->Info->Remove("Producer");
  step = -212;
  reader.AddOutlines(w.get(), false);
  WriteDocument(*w, name, params.Viewer.OpenAtPage, zoom, step);
  // The exception carries its own code through SplitPDF and also ends the loop there, so no
  // further piece is started after an abort.
  if (w->Aborted) throw EStep(-777, "Aborted.");
}

}  // namespace

void ParseSplitItem(std::string_view input, std::vector<TPageItem>& pages, std::vector<int32_t>& sizes,
                    std::string& fileName, std::string& password) {
  sizes.clear();
  std::string entry(input);
  const std::string lower = text::LowerCase(entry);
  // The last ".pdf" is taken as the end of the file name, so brackets and braces earlier in the
  // path are not mistaken for a page list.
  const size_t ext = lower.rfind(".pdf");
  const size_t open = ext == std::string::npos ? std::string::npos : entry.find('(', ext + 4);
  const size_t brace = open == std::string::npos ? std::string::npos : entry.find('{', open);
  if (brace != std::string::npos) {
    size_t end = entry.find_first_of("})", brace);
    if (end == std::string::npos) end = entry.size();
    // -1 stands for "no digit yet", which tells an empty place, as in "2,,3", from a real 0.
    int64_t number = -1;
    // Runs one place past the last character and reads a comma there, so the final number is
    // stored by the same branch as the others.
    for (size_t i = brace + 1; i <= end; ++i) {
      const char c = i < end ? entry[i] : ',';
      if (c >= '0' && c <= '9') {
        // Held at the largest 32-bit number after every digit, so a long row of digits can
        // overflow neither the 64-bit sum nor the stored size.
        number = std::min<int64_t>((number < 0 ? 0 : number) * 10 + (c - '0'), std::numeric_limits<int32_t>::max());
      } else if (c == ',' || c == ';') {
        if (number >= 0 && sizes.size() < 65536) sizes.push_back(int32_t(number));
        number = -1;
      }
    }
    // The braces leave the page items; a ")" closing them closes the list.
    entry.erase(brace, (end < entry.size() && entry[end] == '}' ? end + 1 : end) - brace);
  }
  std::string title;
  // For "a.pdf(1-6{2,3})" the sizes are 2 and 3, and what arrives here is "a.pdf(1-6)".
  ParseMergeItem(entry, pages, password, fileName, title);
}

std::string MakePieceFileName(const std::string& pattern, int32_t number, bool bookmarkMode) {
  const std::string n = std::to_string(number);
  if (pattern.find('%') == std::string::npos) {
    // Without a percent sign the number goes before the extension, which becomes ".pdf" whatever
    // it was: "out.pdf" and 3 give "out-3.pdf", or "out-bk3.pdf" when splitting by bookmarks.
    const std::string ext = platform::fs::ExtractFileExt(pattern);
    return pattern.substr(0, pattern.size() - ext.size()) + "-" + (bookmarkMode ? "bk" : "") + n + ".pdf";
  }
  // A percent sign that belongs to no number mark stays in the name. If the pattern has no mark at
  // all, every piece gets the same name, and SplitPDF refuses the second one.
  std::string name = ReplaceIgnoringCase(pattern, "%d", n);
  for (int width = 1; width <= 99 && name.find('%') != std::string::npos; ++width) {
    std::string padded = n;
    // "p%3d.pdf" with 7 gives "p007.pdf"; a number longer than the width is not shortened.
    if (padded.size() < size_t(width)) padded.insert(0, size_t(width) - padded.size(), '0');
    name = ReplaceIgnoringCase(name, "%" + std::to_string(width) + "d", padded);
  }
  return name;
}

// Makes a UTF-8 title usable as a file name by dropping characters, not replacing them: "1/2: A"
// becomes "12 A". Since slashes and dots go, a title cannot lead into another folder. The result
// may be empty, and SplitPDF then uses the input's name with a number.
std::string StripBookmarkTitle(std::string_view title) {
  std::string out;
  for (size_t i = 0; i < title.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(title[i]);
    if (c < 0x20 || c == 0x7F || std::string_view("/\\:*?<>.|\"").find(char(c)) != std::string_view::npos) continue;
    if (title.substr(i, 3) == "\xE2\x80\xA6") {  // the ellipsis
      // Together with the loop's own step this passes all three bytes of the character.
      i += 2;
      continue;
    }
    // Only second bytes below 0xA0 are control characters; the other characters that start with
    // 0xC2 are kept.
    if (c == 0xC2 && i + 1 < title.size() && static_cast<unsigned char>(title[i + 1]) < 0xA0) {
      ++i;  // a C1 control character
      continue;
    }
    out += char(c);
  }
  out = text::Trim(out);
  // Room for a number and ".pdf" within the usual name limit of 255 bytes.
  constexpr size_t kLimit = 200;
  if (out.size() > kLimit) {
    // The loop below moves the cut back to the start of a character: if one occupies bytes 199 and
    // 200, the cut falls at 199 and the character is dropped whole.
    size_t cut = kLimit;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out = text::Trim(out.substr(0, cut));
  }
  return out;
}

int32_t SplitPDF(const std::string& input, const std::string& output, const TSPLITparams& params) {
  int32_t step = -1;
  try {
    // Checked before any file is touched; 0 is passed when no encryption is asked for.
    CheckKeyLength(params.Encryption.Encrypt ? params.Encryption.KeyLength : 0);
    std::vector<TPageItem> items;
    std::vector<int32_t> braceSizes;
    std::string fileName, password;
    ParseSplitItem(input, items, braceSizes, fileName, password);
    if (!platform::fs::FileExists(fileName)) throw EStep(-200, "Input file not found: " + fileName);
    // No output: the pieces go beside the input, named after it.
    std::string pattern = output;
    // An output that is only a folder, such as "out/", also takes the input's file name: "b.pdf"
    // is then split into "out/b-1.pdf" and so on.
    if (platform::fs::ExtractFileName(pattern).empty())
      pattern += platform::fs::ExtractFileName(fileName);
    // A bare file name is placed in the input's folder, not in the current one.
    if (platform::fs::ExtractFilePath(pattern).empty())
      pattern = platform::fs::ExtractFilePath(fileName) + pattern;
    const std::string folder = platform::fs::ExtractFilePath(pattern);

    step = -200;
    std::unique_ptr<TPDFReader> reader;
    // A password written in the input item wins over the one given as an option.
    const std::string open = password.empty() ? params.OpenPassword : password;
    try {
      reader = TPDFReader::Create(fileName, open, false, false);
    } catch (const EPDFEncryptedError&) {
      throw EStep(-200, "The password does not open " + fileName);
    }
    if ((reader->HasEncryptEntry && !reader->IsEncrypted) || !PasswordOpens(*reader))
      throw EStep(-200, "The password does not open " + fileName);
    // Pieces are written while the input stays open; it is never an output.
    reader->StreamsInMemory = false;
    step = -205;
    reader->LoadAllObjects();
    step = -211;
    std::unique_ptr<TPDFWriter> names = TPDFWriter::CreateInMemory();
    reader->AddNamedDests(names.get());
    const int32_t count = reader->GetPageCount();
    TDestinations dests(*reader);

    std::vector<TPiece> pieces;
    std::vector<std::string> titles;
    if (params.SplitByBookmarks) {
      step = -212;
      TBookmarkPieces byBookmarks = CollectBookmarkPieces(*reader, dests, params.BookmarkLevel);
      pieces = std::move(byBookmarks.Pieces);
      titles = std::move(byBookmarks.Titles);
    } else {
      // "-pages" wins over sizes in braces. The pages selected in the input item count only here;
      // splitting by bookmarks does not look at them.
      const std::vector<int32_t> sizes = !text::Trim(params.PiecePages).empty()
                                             ? ParseSplitPageList(params.PiecePages, count)
                                             : braceSizes;
      pieces = PiecesBySizes(SelectedPages(items, count), count, sizes);
    }
    step = -109;
    // Both tests are needed: a document without pages still yields one empty piece when split by
    // bookmarks.
    if (pieces.empty() || count < 1) throw EStep(-109, "No pages to split.");

    // Every name first: a piece may replace neither the input nor another.
    const std::string inputBase = platform::fs::ChangeFileExt(platform::fs::ExtractFileName(fileName), "");
    std::vector<std::string> pieceNames;
    std::set<std::string> taken;
    TCanonicalNames canonical;
    // The input resolved with its links, so that no piece name that leads
    // to it (through a linked folder or a link) replaces it.
    std::string input = platform::fs::ResolvedPath(fileName, /*mustExist=*/true);
    if (input.empty()) input = canonical.Of(fileName);
    for (size_t i = 0; i < pieces.size(); ++i) {
      const int32_t n = int32_t(i + 1);
      const std::string untitled = inputBase + "-bk" + std::to_string(n);
      std::string name;
      // The first rule that fits names the piece. The mark is looked for in the output as given,
      // so one in the input's own file name does not count. Sizes of "0" put all selected pages
      // into one piece, which takes a pattern containing ".pdf" as it is, without a number.
      if (params.SplitByBookmarks && text::LowerCase(output).find("%bktitle%") != std::string::npos)
        name = ReplaceIgnoringCase(pattern, "%bktitle%", titles[i].empty() ? untitled : titles[i]);
      else if (params.SplitByBookmarks && params.NameByBookmark)
        name = folder + (titles[i].empty() ? untitled : titles[i]) + ".pdf";
      else if (!params.SplitByBookmarks && params.PiecePages == "0" &&
               text::LowerCase(pattern).find(".pdf") != std::string::npos)
        name = pattern;
      else
        name = MakePieceFileName(pattern, n, params.SplitByBookmarks);
      // All names are checked before the first piece is written, so a clash leaves no pieces
      // behind.
      const std::string resolved = canonical.Of(name);
      if (resolved == input) throw EStep(-302, "A piece would replace the input: " + name);
      if (!taken.insert(resolved).second) throw EStep(-302, "Two pieces would be written to " + name);
      pieceNames.push_back(name);
    }

    // Needs the final names for its links. Pieces cut at bookmarks are not passed through it.
    if (!params.SplitByBookmarks) RetargetPageLinks(*reader, dests, pieces, pieceNames);
    const int32_t zoom =
        params.Viewer.OpenMagnification > 0 ? params.Viewer.OpenMagnification : reader->GetOpenActionZoom();
    {
      // Each piece is on disk before its name appears; the folder that holds
      // the names is flushed once, before the command reports success.
      platform::fs::FolderSyncBatch batch;
      for (size_t i = 0; i < pieces.size(); ++i) WritePiece(*reader, pieces[i], pieceNames[i], params, zoom, step);
      std::string error;
      // Finish is called explicitly so that a failed flush becomes an error result with its
      // message.
      if (!batch.Finish(&error)) throw EStep(-307, error);
    }
    step = -207;
    reader->CloseFile();
    return 0;
  } catch (const EStep& e) {
    std::cout << e.what() << std::endl;
    // An EStep names its own code, which takes precedence over the stage held in step.
    return e.Code;
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
    return step;
  }
}

// The options write straight into p by reference, so p must live until the table has been read.
TOptionTable SplitOptions(TSPLITparams& p) {
  TOptionTable table;
  table.Add(DocumentOptions(p.Encryption, p.Info, p.Viewer))
      .Add(LinearizeOption(p.Linearize, TOtherText::Kept, true))
      .Add(VersionOption([&p](const std::string& text) { p.Version = VersionCharacter(text); }))
      .Add(OpenPasswordOption(p.OpenPassword))
      .Add(RemovalOptions(p))
      .Add(Boolean({"-splitbybookmarks"}, p.SplitByBookmarks, TOtherText::Kept))
      .Add(Boolean({"-namebybk"}, p.NameByBookmark, TOtherText::Kept))
      .Add(Ansi({"-pages"}, p.PiecePages).Named("SIZES"))
      .Add(Integer({"-bklevel"}, p.BookmarkLevel, 0));
  return table;
}

int32_t RunSplitCommand(const TCommandLine& args) {
  TSPLITparams params;
  ReadOptions(args, SplitOptions(params));
  std::string output = args.WideArgStr(3);
  // With no output given, the first option can stand in position 3; a leading "-" therefore counts
  // as no output, and the pieces go beside the input.
  if (!output.empty() && output.front() == '-') output.clear();
  return SplitPDF(args.WideArgStr(2), output, params);
}

}  // namespace pdftool
