// Linearized output: the first page's objects first, with their own
// cross-reference table, a linearization dictionary and hint tables.
// Values known only at the end are written into reserved blanks.
#include <algorithm>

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
  TPDFDictionary* collected = nullptr;
  CollectReferencedObjects(this, page1, collected, 120);
  std::vector<TPDFObject*> set{page1};
  if (collected) {
    for (TPDFDictionaryElement* p : collected->Pairs)
      if (p->Value && p->Value != page1 && GetObjectByNumber(p->Value->ObjNum) == p->Value)
        set.push_back(p->Value);
    ReleasePDFObject(collected);
  }
  if (set.size() < 3) return false;
  lin_ = std::make_unique<TLinearizationState>();
  std::vector<TPDFObject*> members{Catalog};
  for (TPDFObject* o : set)
    if (o != Catalog) members.push_back(o);
  for (TPDFObject* extra : {static_cast<TPDFObject*>(EncryptDictionary), static_cast<TPDFObject*>(NamesDictionary),
                            static_cast<TPDFObject*>(DestsNode), static_cast<TPDFObject*>(NamesLeaf),
                            static_cast<TPDFObject*>(AcroForm)})
    if (extra && extra->ObjNum > 0 && GetObjectByNumber(extra->ObjNum) == extra &&
        std::find(members.begin(), members.end(), extra) == members.end())
      members.push_back(extra);

  // Main objects take 1 .. F - 1, the linearization dictionary F, the
  // members F + 1 on with the hint stream second.
  delete RenumberMap;
  RenumberMap = nullptr;
  int32_t next = 1;
  for (TPDFDictionaryElement* p : ObjectTable->Pairs)
    if (std::find(members.begin(), members.end(), p->Value) == members.end())
      AssignNewNumber(RenumberMap, p->Value, next);
  const int32_t f = next++;
  AssignNewNumber(RenumberMap, members[0], next);
  const int32_t hintNumber = next++;
  for (size_t i = 1; i < members.size(); ++i) AssignNewNumber(RenumberMap, members[i], next);
  RenumberObjectTable(ObjectTable, RenumberMap);
  SortObjectTable();
  HighestObjNum = next - 1;
  Ordered = false;

  lin_->DictNumber = f;
  lin_->HintStream = new TPDFStream();
  lin_->HintStream->SetObjNum(hintNumber);
  AddObject(lin_->HintStream, false);
  SortObjectTable();
  members.insert(members.begin() + 1, lin_->HintStream);
  lin_->Members = members;
  lin_->FirstPageNumber = page1->ObjNum;
  return true;
}

void TPDFWriter::WriteLinearizedFirstPart() {
  TLinearizationState& l = *lin_;
  l.PlaceholderPos = Output->Position();
  WriteText(std::string(kPlaceholderSize, ' ') + "\r\n");

  auto* table = new TPDFDictionary();
  table->AddValue(Key(l.DictNumber), new TPDFNumber(int32_t(l.PlaceholderPos)));
  for (TPDFObject* m : l.Members) table->AddValue(Key(m->ObjNum), new TPDFNumber(1));
  WriteClassicXref(table);
  ReleasePDFObject(table);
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

  // Measuring pass: the first page's own objects.
  std::string text;
  const int pageCount = GetPageCount();
  l.PageObjectCounts.assign(size_t(pageCount), 0);
  l.PageLengths.assign(size_t(pageCount), 0);
  for (TPDFObject* m : l.Members) {
    ObjectToString(m, false, text, false);
    l.Records[m->ObjNum].Pages = {1};
    l.Records[m->ObjNum].Length = int64_t(text.size());
    if (m == Catalog || m == l.HintStream) continue;
    l.PageLengths[0] += int64_t(text.size());
    l.FirstPageLengths.push_back(int64_t(text.size()));
  }
  // Page 1 counts its own objects, not the catalog and the hint stream.
  l.PageObjectCounts[0] = int64_t(l.FirstPageLengths.size());
  for (int p = 2; p <= pageCount; ++p) {
    pdfbase::ProcessMessages();
    if (Aborted) return;
    TPDFDictionary* collected = nullptr;
    CollectObjects(GetPage(p), collected);
    if (!collected) continue;
    for (TPDFDictionaryElement* e : collected->Pairs) {
      TPDFObject* o = e->Value;
      if (!o || o->ObjNum <= 0) continue;
      auto it = l.Records.find(o->ObjNum);
      if (it != l.Records.end()) {
        it->second.Pages.push_back(p);
        continue;
      }
      ObjectToString(o, false, text, false);
      l.Records[o->ObjNum] = {{p}, int64_t(text.size())};
      ++l.PageObjectCounts[size_t(p - 1)];
      l.PageLengths[size_t(p - 1)] += int64_t(text.size());
    }
    ReleasePDFObject(collected);
  }

  // The members themselves, the hint stream filled when reached.
  for (TPDFObject* m : l.Members) {
    const int64_t pos = Output->Position();
    l.MemberOffsets.push_back(pos);
    if (m == l.HintStream) {
      WriteHintStream();
      l.HintStreamOffset = pos;
    }
    ObjectToString(m, Encrypt && m != EncryptDictionary, text, false);
    if (m == l.HintStream) l.HintStreamLength = int64_t(text.size());
    WriteText(text);
  }
  l.MainPartOffset = Output->Position();
}

void TPDFWriter::WriteHintStream() {
  TLinearizationState& l = *lin_;
  const size_t pages = l.PageObjectCounts.size();
  int64_t leastCount = l.PageObjectCounts.empty() ? 0 : l.PageObjectCounts[0];
  for (int64_t c : l.PageObjectCounts)
    if (c > 0) leastCount = std::min(leastCount, c);
  int64_t leastLen = l.PageLengths.empty() ? 0 : l.PageLengths[0], greatestLen = leastLen;
  for (int64_t n : l.PageLengths) {
    leastLen = std::min(leastLen, n);
    greatestLen = std::max(greatestLen, n);
  }
  std::vector<int64_t> sharedPerPage(pages, 0);
  int sharedObjects = 0;
  int32_t greatestShared = 0;
  for (const auto& [num, rec] : l.Records) {
    if (!rec.Shared()) continue;
    ++sharedObjects;
    greatestShared = std::max(greatestShared, num);
    for (int p : rec.Pages)
      if (p >= 1 && size_t(p) <= pages) ++sharedPerPage[size_t(p - 1)];
  }
  int64_t greatestCount = 0;
  for (int64_t c : l.PageObjectCounts) greatestCount = std::max(greatestCount, c);
  const int bitsCount = BitsNeeded(greatestCount - leastCount);
  const int bitsLen = BitsNeeded(greatestLen - leastLen);
  const int bitsShared = BitsNeeded(sharedObjects);
  const int bitsId = BitsNeeded(greatestShared);

  std::string data;
  data += BigEndianBytes(leastCount, 4);
  data += BigEndianBytes(l.MemberOffsets.size() > 2 ? 0 : 0, 4);  // patched below
  const size_t firstPageLocationAt = 4;
  data += BigEndianBytes(bitsCount, 2);
  data += BigEndianBytes(leastLen, 4);
  data += BigEndianBytes(bitsLen, 2);
  data += BigEndianBytes(0, 4) + BigEndianBytes(0, 2);  // content-stream offsets
  data += BigEndianBytes(0, 4) + BigEndianBytes(bitsLen, 2);
  data += BigEndianBytes(bitsShared, 2) + BigEndianBytes(bitsId, 2) + BigEndianBytes(bitsId, 2);
  data += BigEndianBytes(8, 2);
  // The first page's page object follows the catalog and the hint stream;
  // its offset is not known yet, so the hint stream's own is used.
  const std::string location = BigEndianBytes(Output->Position(), 4);
  data.replace(firstPageLocationAt, 4, location);
  BitWriter bits(data);
  for (size_t p = 0; p < pages; ++p) bits.Put(l.PageObjectCounts[p] - leastCount, bitsCount);
  bits.Pad();
  for (size_t p = 0; p < pages; ++p) bits.Put(l.PageLengths[p] - leastLen, bitsLen);
  bits.Pad();
  for (size_t p = 0; p < pages; ++p) bits.Put(sharedPerPage[p], bitsShared);
  bits.Pad();
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t p = 0; p < pages; ++p)
      for (int64_t i = 0; i < sharedPerPage[p]; ++i) bits.Put(0, bitsId);
    bits.Pad();
  }
  for (size_t p = 0; p < pages; ++p) bits.Put(l.PageLengths[p] - leastLen, bitsLen);
  bits.Pad();
  const auto sharedOffset = int32_t(data.size());

  int64_t leastGroup = 0, greatestGroup = 0;
  if (!l.FirstPageLengths.empty()) {
    leastGroup = *std::min_element(l.FirstPageLengths.begin(), l.FirstPageLengths.end());
    greatestGroup = *std::max_element(l.FirstPageLengths.begin(), l.FirstPageLengths.end());
  }
  const int bitsGroup = BitsNeeded(greatestGroup - leastGroup);
  const auto groups = int64_t(l.FirstPageLengths.size());
  data += BigEndianBytes(0, 4) + BigEndianBytes(0, 4) + BigEndianBytes(groups, 4) + BigEndianBytes(groups, 4);
  data += BigEndianBytes(0, 2) + BigEndianBytes(leastGroup, 4) + BigEndianBytes(bitsGroup, 2);
  for (int64_t len : l.FirstPageLengths) bits.Put(len - leastGroup, bitsGroup);
  bits.Pad();
  for (int64_t i = 0; i < groups; ++i) bits.Put(0, 1);
  bits.Pad();

  TPDFStream* s = l.HintStream;
  s->Dictionary->SetInteger("S", sharedOffset);
  s->Dictionary->SetInteger("P", 0);
  s->SetStreamContent(data);
  s->EncodeContent("");
}

void TPDFWriter::FinishLinearizedTrailer() {
  TLinearizationState& l = *lin_;
  const int64_t end = Output->Position();
  const int64_t mainXref = XrefPosition;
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
  OffsetTable->AddValue(Key(l.DictNumber), new TPDFNumber(int32_t(l.PlaceholderPos)));
  for (size_t i = 0; i < l.Members.size(); ++i)
    OffsetTable->AddValue(Key(l.Members[i]->ObjNum), new TPDFNumber(int32_t(l.MemberOffsets[i])));
}

}  // namespace pdfcore
