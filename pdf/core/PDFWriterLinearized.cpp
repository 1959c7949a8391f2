// Linearized output: the first page's objects first, with their own
// cross-reference table, a linearization dictionary and hint tables.
// Values known only at the end are written into reserved blanks.
#include <algorithm>
#include <map>
#include <set>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/core/PDFWriter_unit.h"

namespace pdfcore {

namespace {

std::string Key(int32_t n) { return std::to_string(n); }

constexpr int kPlaceholderSize = 200;
constexpr int kTrailerSlot = 21;

// Bits of each value, most significant first, padded to a whole byte.
class BitWriter {
public:
  explicit BitWriter(std::string& out) : out_(out) {}
  void Put(int64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      byte_ = uint8_t(byte_ << 1 | ((uint64_t(value) >> i) & 1));
      if (++used_ == 8) Flush();
    }
  }
  void Pad() {
    if (used_ == 0) return;
    byte_ = uint8_t(byte_ << (8 - used_));
    Flush();
  }

private:
  void Flush() {
    out_ += char(byte_);
    byte_ = 0;
    used_ = 0;
  }
  std::string& out_;
  uint8_t byte_ = 0;
  int used_ = 0;
};

}  // namespace

bool TPDFWriter::PrepareLinearized() {
  TPDFDictionary* page1 = GetPage(1);
  if (!page1 || page1->ObjNum <= 0 || !Catalog || Catalog->ObjNum <= 0) return false;
  // The objects of a page: the page and what it reaches, other pages left out.
  auto pageObjects = [this](TPDFDictionary* page) {
    std::vector<TPDFObject*> set{page};
    TPDFOwned<TPDFDictionary> collected;
    CollectReferencedObjects(this, page, collected, 120);
    if (collected) {
      for (TPDFDictionaryElement* p : collected->Pairs)
        if (p->Value && p->Value != page && GetObjectByNumber(p->Value->ObjNum) == p->Value &&
            GetTypeName(p->Value) != "Page" && std::find(set.begin(), set.end(), p->Value) == set.end())
          set.push_back(p->Value);
    }
    return set;
  };
  // A bare first page (no content, no resources) is linearized like any
  // other: a caller asking for it must get it.
  std::vector<TPDFObject*> set = pageObjects(page1);
  lin_ = std::make_unique<TLinearizationState>();
  std::vector<TPDFObject*> members{Catalog.get()};
  for (TPDFObject* o : set)
    if (o != Catalog.get()) members.push_back(o);
  const size_t firstPageEnd = members.size();
  for (TPDFObject* extra : {static_cast<TPDFObject*>(EncryptDictionary), static_cast<TPDFObject*>(NamesDictionary),
                            static_cast<TPDFObject*>(DestsNode), static_cast<TPDFObject*>(NamesLeaf),
                            static_cast<TPDFObject*>(AcroForm)})
    if (extra && extra->ObjNum > 0 && GetObjectByNumber(extra->ObjNum) == extra &&
        std::find(members.begin(), members.end(), extra) == members.end())
      members.push_back(extra);

  // Which pages use which object: pages 2 .. N each get a section of their
  // own objects (page object first), objects used by several of them follow
  // in a shared section, so that the hint tables can describe the file.
  std::map<TPDFObject*, std::vector<int>> usage;
  for (TPDFObject* m : members) usage[m] = {1};
  const int pageCount = GetPageCount();
  std::vector<std::vector<TPDFObject*>> sections(size_t(pageCount) + 1);
  for (int p = 2; p <= pageCount; ++p) {
    pdfbase::ProcessMessages();
    if (Aborted) return false;
    TPDFDictionary* page = GetPage(p);
    if (!page || page->ObjNum <= 0) continue;
    sections[size_t(p)] = pageObjects(page);
    for (TPDFObject* o : sections[size_t(p)]) {
      std::vector<int>& pages = usage[o];
      if (std::find(pages.begin(), pages.end(), p) == pages.end()) pages.push_back(p);
    }
  }
  auto isMember = [&](TPDFObject* o) { return std::find(members.begin(), members.end(), o) != members.end(); };

  // The outline's root and the objects only the outline uses, as the
  // outline hint table describes them: one run after the pages' objects.
  std::vector<TPDFObject*> outline;
  if (TPDFObject* entry = Catalog->GetValue("Outlines"); entry && entry->IsReference())
    if (TPDFObject* root = GetObjectByNumber(entry->ObjNum); root && !isMember(root) && !usage.count(root)) {
      std::set<TPDFObject*> seen{root};
      outline.push_back(root);
      std::vector<TPDFObject*> pending{root};
      while (!pending.empty()) {
        TPDFObject* o = pending.back();
        pending.pop_back();
        std::vector<TPDFObject*> values{o->IsStream() ? static_cast<TPDFStream*>(o)->Dictionary : o};
        while (!values.empty()) {
          TPDFObject* v = values.back();
          values.pop_back();
          if (!v) continue;
          if (v->IsReference()) {
            TPDFObject* target = GetObjectByNumber(v->ObjNum);
            if (!target || !seen.insert(target).second || isMember(target) || usage.count(target) ||
                GetTypeName(target) == "Page" || GetTypeName(target) == "Pages")
              continue;
            outline.push_back(target);
            pending.push_back(target);
          } else if (v->IsArray()) {
            for (TPDFObject* item : static_cast<TPDFArray*>(v)->Items) values.push_back(item);
          } else if (v->IsDictionary()) {
            for (TPDFDictionaryElement* pair : static_cast<TPDFDictionary*>(v)->Pairs) values.push_back(pair->Value);
          }
        }
      }
    }

  // Main objects take 1 .. F - 1, the linearization dictionary F, the
  // members F + 1 on with the hint stream second.
  RenumberMap.reset();
  int32_t next = 1;
  for (int p = 2; p <= pageCount; ++p)
    for (TPDFObject* o : sections[size_t(p)])
      if (!isMember(o) && usage[o].size() == 1) AssignNewNumber(RenumberMap, o, next);
  for (int p = 2; p <= pageCount; ++p)
    for (TPDFObject* o : sections[size_t(p)])
      if (!isMember(o) && usage[o].size() > 1) AssignNewNumber(RenumberMap, o, next);
  // A document that opens with its outline shown carries it in the first
  // page's part.
  const TPDFName* mode = Catalog->GetName("PageMode");
  if (mode && mode->Value == "UseOutlines")
    members.insert(members.begin() + std::ptrdiff_t(firstPageEnd), outline.begin(), outline.end());
  else
    for (TPDFObject* o : outline) AssignNewNumber(RenumberMap, o, next);
  for (TPDFDictionaryElement* p : ObjectTable->Pairs)
    if (!isMember(p->Value)) AssignNewNumber(RenumberMap, p->Value, next);
  const int32_t f = next++;
  AssignNewNumber(RenumberMap, members[0], next);
  const int32_t hintNumber = next++;
  for (size_t i = 1; i < members.size(); ++i) AssignNewNumber(RenumberMap, members[i], next);
  RenumberObjectTable(ObjectTable.get(), RenumberMap.get());
  SortObjectTable();
  HighestObjNum = next - 1;
  Ordered = false;

  lin_->DictNumber = f;
  auto hint = MakePDFObject<TPDFStream>();
  hint->SetObjNum(hintNumber);
  lin_->HintStream = AddObject(std::move(hint), false);
  SortObjectTable();
  members.insert(members.begin() + 1, lin_->HintStream);
  lin_->Members = members;
  lin_->FirstPageNumber = page1->ObjNum;
  // Only a run of exactly the collected objects is described.
  bool run = !outline.empty();
  for (size_t i = 0; run && i < outline.size(); ++i)
    run = outline[i]->ObjNum == outline.front()->ObjNum + int32_t(i);
  if (run) {
    lin_->OutlineFirst = outline.front()->ObjNum;
    lin_->OutlineCount = int32_t(outline.size());
  }
  for (const auto& [o, pages] : usage) lin_->Records[o->ObjNum].Pages = pages;
  return true;
}

namespace {

// Shared objects that page P uses, by their hint-table identifiers.
std::vector<int64_t> SharedIdentifiers(const TLinearizationState& l, int page, int32_t firstPageObject,
                                       int64_t firstPageEntries, int32_t firstShared) {
  std::vector<int64_t> ids;
  if (page == 1) return ids;
  for (const auto& [num, rec] : l.Records) {
    if (!rec.Shared() || std::find(rec.Pages.begin(), rec.Pages.end(), page) == rec.Pages.end()) continue;
    if (num >= firstPageObject && num > l.DictNumber)
      ids.push_back(num - firstPageObject);
    else if (num < l.DictNumber && firstShared > 0)
      ids.push_back(firstPageEntries + (num - firstShared));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

// Room kept for the hint stream: the values are known only when the whole
// file is written, and the stream is then written into this room.
static int64_t HintStreamRoom(const TLinearizationState& l, int pageCount) {
  int64_t refs = 0;
  for (const auto& [num, rec] : l.Records)
    if (rec.Shared()) refs += int64_t(rec.Pages.size());
  const int64_t groups = int64_t(l.Records.size()) + int64_t(l.Members.size());
  const int64_t raw = 80 + 4 * (5 * int64_t(pageCount) + 2 * refs) + 5 * groups;
  return raw + raw / 500 + 440;
}

void TPDFWriter::WriteLinearizedFirstPart() {
  TLinearizationState& l = *lin_;
  l.PlaceholderPos = Output->Position();
  WriteText(std::string(kPlaceholderSize, ' ') + "\r\n");

  auto table = MakePDFObject<TPDFDictionary>();
  table->AddValue(Key(l.DictNumber), MakePDFObject<TPDFNumber>(int32_t(l.PlaceholderPos)));
  for (TPDFObject* m : l.Members) table->AddValue(Key(m->ObjNum), MakePDFObject<TPDFNumber>(1));
  WriteClassicXref(table.get());
  l.FirstXrefPos = XrefPosition;

  std::string t = "trailer\r\n<<\r\n";
  WriteText(t);
  l.SizePos = Output->Position();
  t = "/Size" + std::string(kTrailerSlot, ' ') + "\r\n";
  if (Catalog->ObjNum > 0) t += "/Root " + Key(Catalog->ObjNum) + " 0 R\r\n";
  if (Info && Info->ObjNum > 0) t += "/Info " + Key(Info->ObjNum) + " 0 R\r\n";
  WriteText(t);
  l.PrevPos = Output->Position();
  t = "/Prev" + std::string(kTrailerSlot, ' ') + "\r\n";
  if (!FileID.empty()) t += "/ID " + FileID + "\r\n";
  if (EncryptDictionary) t += "/Encrypt " + Key(EncryptDictionary->ObjNum) + " 0 R\r\n";
  t += ">>\r\nstartxref\r\n0\r\n%%EOF\r\n\r\n";
  WriteText(t);

  // The members; the hint stream's room stays blank until the end.
  std::string text;
  for (TPDFObject* m : l.Members) {
    pdfbase::ProcessMessages();
    if (Aborted) return;
    const int64_t pos = Output->Position();
    l.MemberOffsets.push_back(pos);
    if (m == l.HintStream) {
      l.HintStreamOffset = pos;
      WriteText(std::string(size_t(HintStreamRoom(l, GetPageCount())), ' '));
      continue;
    }
    ObjectToString(m, Encrypt && m != EncryptDictionary, text, false);
    WriteText(text);
  }
  l.MainPartOffset = Output->Position();
}

void TPDFWriter::WriteHintStream() {
  TLinearizationState& l = *lin_;
  const int pageCount = GetPageCount();
  const size_t pages = size_t(pageCount);
  // Every object's position, so that lengths are measured in the file.
  std::map<int32_t, int64_t> offsets;
  for (size_t i = 0; i < l.Members.size(); ++i) offsets[l.Members[i]->ObjNum] = l.MemberOffsets[i];
  for (TPDFDictionaryElement* p : OffsetTable->Pairs) {
    const int32_t n = std::atoi(p->GetKey().c_str());
    if (n > 0 && n < l.DictNumber && p->Value && p->Value->IsNumber())
      offsets[n] = static_cast<TPDFNumber*>(p->Value)->IntValue;
  }
  std::vector<int64_t> sorted;
  for (const auto& [n, off] : offsets) sorted.push_back(off);
  sorted.push_back(l.MainPartOffset);
  sorted.push_back(XrefPosition);
  std::sort(sorted.begin(), sorted.end());
  auto endOf = [&](int64_t off) {
    auto it = std::upper_bound(sorted.begin(), sorted.end(), off);
    return it == sorted.end() ? off : *it;
  };
  auto offsetOf = [&](int32_t n) {
    auto it = offsets.find(n);
    return it == offsets.end() ? int64_t(0) : it->second;
  };

  const int32_t firstPageObject = l.FirstPageNumber;
  // Document-level members (encryption, names, form) close the first part
  // after the first page's own objects; the first page section ends before
  // them.
  int64_t firstPageEntries = 0;
  for (size_t i = 2; i < l.Members.size(); ++i) {
    TPDFObject* m = l.Members[i];
    if (m == EncryptDictionary || m == NamesDictionary || m == DestsNode || m == NamesLeaf || m == AcroForm) break;
    ++firstPageEntries;
  }
  if (size_t(2 + firstPageEntries) < l.MemberOffsets.size())
    l.MainPartOffset = l.MemberOffsets[size_t(2 + firstPageEntries)];
  int32_t firstShared = 0, sharedCount = 0;
  for (const auto& [num, rec] : l.Records)
    if (rec.Shared() && num < l.DictNumber) {
      if (firstShared == 0) firstShared = num;
      ++sharedCount;
    }

  l.PageObjectCounts.assign(pages, 0);
  l.PageLengths.assign(pages, 0);
  std::vector<std::vector<int64_t>> shared(pages);
  for (int p = 1; p <= pageCount; ++p) {
    TPDFDictionary* page = GetPage(p);
    if (!page) continue;
    const size_t i = size_t(p - 1);
    if (p == 1) {
      l.PageObjectCounts[i] = firstPageEntries;
      l.PageLengths[i] = l.MainPartOffset - offsetOf(firstPageObject);
      continue;
    }
    int64_t count = 0;
    for (const auto& [num, rec] : l.Records)
      if (num < l.DictNumber && rec.Pages.size() == 1 && rec.Pages[0] == p) ++count;
    l.PageObjectCounts[i] = count;
    const int64_t start = offsetOf(page->ObjNum);
    l.PageLengths[i] = count > 0 ? endOf(offsetOf(page->ObjNum + int32_t(count) - 1)) - start : 0;
    shared[i] = SharedIdentifiers(l, p, firstPageObject, firstPageEntries, firstShared);
  }
  int64_t leastCount = l.PageObjectCounts.empty() ? 0 : l.PageObjectCounts[0], greatestCount = leastCount;
  int64_t leastLen = l.PageLengths.empty() ? 0 : l.PageLengths[0], greatestLen = leastLen;
  for (size_t i = 0; i < pages; ++i) {
    leastCount = std::min(leastCount, l.PageObjectCounts[i]);
    greatestCount = std::max(greatestCount, l.PageObjectCounts[i]);
    leastLen = std::min(leastLen, l.PageLengths[i]);
    greatestLen = std::max(greatestLen, l.PageLengths[i]);
  }
  int64_t greatestRefs = 0, greatestId = 0;
  for (const auto& ids : shared) {
    greatestRefs = std::max(greatestRefs, int64_t(ids.size()));
    for (int64_t id : ids) greatestId = std::max(greatestId, id);
  }
  const int bitsCount = BitsNeeded(greatestCount - leastCount);
  const int bitsLen = BitsNeeded(greatestLen - leastLen);
  const int bitsShared = BitsNeeded(greatestRefs);
  const int bitsId = BitsNeeded(greatestId);

  std::string data;
  data += BigEndianBytes(leastCount, 4);
  // Positions in the hint tables leave the hint stream (and its room) out.
  const int64_t room = HintStreamRoom(l, pageCount);
  auto hintPosition = [&](int64_t off) { return off > l.HintStreamOffset ? off - room : off; };
  data += BigEndianBytes(hintPosition(offsetOf(firstPageObject)), 4);
  data += BigEndianBytes(bitsCount, 2);
  data += BigEndianBytes(leastLen, 4);
  data += BigEndianBytes(bitsLen, 2);
  data += BigEndianBytes(0, 4) + BigEndianBytes(0, 2);  // content-stream offsets
  data += BigEndianBytes(0, 4) + BigEndianBytes(bitsLen, 2);
  data += BigEndianBytes(bitsShared, 2) + BigEndianBytes(bitsId, 2) + BigEndianBytes(bitsId, 2);
  data += BigEndianBytes(8, 2);
  BitWriter bits(data);
  for (size_t p = 0; p < pages; ++p) bits.Put(l.PageObjectCounts[p] - leastCount, bitsCount);
  bits.Pad();
  for (size_t p = 0; p < pages; ++p) bits.Put(l.PageLengths[p] - leastLen, bitsLen);
  bits.Pad();
  for (size_t p = 0; p < pages; ++p) bits.Put(int64_t(shared[p].size()), bitsShared);
  bits.Pad();
  for (size_t p = 0; p < pages; ++p)
    for (int64_t id : shared[p]) bits.Put(id, bitsId);
  bits.Pad();
  for (size_t p = 0; p < pages; ++p)
    for (size_t k = 0; k < shared[p].size(); ++k) bits.Put(0, bitsId);
  bits.Pad();
  for (size_t p = 0; p < pages; ++p) bits.Put(l.PageLengths[p] - leastLen, bitsLen);
  bits.Pad();
  const auto sharedOffset = int32_t(data.size());

  // One group per object: the first page's from its page object on, then
  // the shared section.
  std::vector<int64_t> groups;
  for (int64_t k = 0; k < firstPageEntries; ++k) {
    const int64_t off = offsetOf(firstPageObject + int32_t(k));
    groups.push_back(endOf(off) - off);
  }
  for (int32_t k = 0; k < sharedCount; ++k) {
    const int64_t off = offsetOf(firstShared + k);
    groups.push_back(endOf(off) - off);
  }
  l.FirstPageLengths.assign(groups.begin(), groups.begin() + firstPageEntries);
  int64_t leastGroup = 0, greatestGroup = 0;
  if (!groups.empty()) {
    leastGroup = *std::min_element(groups.begin(), groups.end());
    greatestGroup = *std::max_element(groups.begin(), groups.end());
  }
  const int bitsGroup = BitsNeeded(greatestGroup - leastGroup);
  data += BigEndianBytes(sharedCount > 0 ? firstShared : 0, 4);
  data += BigEndianBytes(sharedCount > 0 ? hintPosition(offsetOf(firstShared)) : 0, 4);
  data += BigEndianBytes(firstPageEntries, 4) + BigEndianBytes(int64_t(groups.size()), 4);
  data += BigEndianBytes(0, 2) + BigEndianBytes(leastGroup, 4) + BigEndianBytes(bitsGroup, 2);
  for (int64_t len : groups) bits.Put(len - leastGroup, bitsGroup);
  bits.Pad();
  for (size_t i = 0; i < groups.size(); ++i) bits.Put(0, 1);
  bits.Pad();

  TPDFStream* s = l.HintStream;
  if (l.OutlineCount > 0) {
    const int64_t start = offsetOf(l.OutlineFirst);
    const int64_t end = endOf(offsetOf(l.OutlineFirst + l.OutlineCount - 1));
    s->Dictionary->SetInteger("O", int32_t(data.size()));
    data += BigEndianBytes(l.OutlineFirst, 4) + BigEndianBytes(hintPosition(start), 4) +
            BigEndianBytes(l.OutlineCount, 4) + BigEndianBytes(end - start, 4);
  }
  s->Dictionary->SetInteger("S", sharedOffset);
  s->Dictionary->SetInteger("P", 0);
  s->SetStreamContent(data);
  s->EncodeContent("");
}

void TPDFWriter::FinishLinearizedTrailer() {
  TLinearizationState& l = *lin_;
  const int64_t end = Output->Position();
  const int64_t mainXref = XrefPosition;
  WriteHintStream();
  std::string hint;
  ObjectToString(l.HintStream, Encrypt, hint, false);
  if (int64_t(hint.size()) > HintStreamRoom(l, GetPageCount()))
    pdfbase::RaiseNamedError("The hint stream does not fit its room", "WriteTrailer");
  Output->SetPosition(l.HintStreamOffset);
  WriteText(hint);
  // The room counts as the hint stream: its blanks lie outside every other
  // object.
  l.HintStreamLength = HintStreamRoom(l, GetPageCount());
  l.MainXrefEntryPos = firstXrefEntryPos_;
  // Member lines of the first-page table, from its second line on.
  int64_t line = l.FirstXrefPos + int64_t(std::string("xref\r\n").size()) +
                 int64_t((Key(l.DictNumber) + " " + std::to_string(l.Members.size() + 1) + "\r\n").size()) + 20;
  for (int64_t offset : l.MemberOffsets) {
    Output->SetPosition(line);
    WriteText(ZeroPadInt(offset, 10) + " 00000 n\r\n");
    line += 20;
  }
  const int32_t mainEntries = OffsetTable->Count();
  XrefSize = mainEntries + int32_t(l.Members.size()) + 1;
  Output->SetPosition(l.PrevPos);
  WriteText("/Prev " + std::to_string(mainXref));
  Output->SetPosition(l.SizePos);
  WriteText("/Size " + std::to_string(XrefSize));
  Output->SetPosition(end);
  XrefPosition = l.FirstXrefPos;
}

void TPDFWriter::CompleteLinearizedFile() {
  TLinearizationState& l = *lin_;
  const int64_t length = Output->Position();
  const std::string dict = Key(l.DictNumber) + " 0 obj <</Linearized 1 /L " + std::to_string(length) +
                           "   /O " + Key(l.FirstPageNumber) + " /N " + std::to_string(GetPageCount()) +
                           " /E " + std::to_string(l.MainPartOffset) + " /T " +
                           std::to_string(l.MainXrefEntryPos) + " /H [" + std::to_string(l.HintStreamOffset) +
                           " " + std::to_string(l.HintStreamLength) + "] >>\r\nendobj\r\n";
  if (int(dict.size()) > kPlaceholderSize)
    pdfbase::RaiseNamedError("Linearization dictionary too long", "WriteTrailer");
  Output->SetPosition(l.PlaceholderPos);
  WriteText(dict);
  Output->SetPosition(length);
  OffsetTable->AddValue(Key(l.DictNumber), MakePDFObject<TPDFNumber>(int32_t(l.PlaceholderPos)));
  for (size_t i = 0; i < l.Members.size(); ++i)
    OffsetTable->AddValue(Key(l.Members[i]->ObjNum), MakePDFObject<TPDFNumber>(int32_t(l.MemberOffsets[i])));
}

}  // namespace pdfcore
