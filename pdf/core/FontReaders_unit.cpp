/*
 * Supplies the steps font handlers share when they put a font into a PDF: reading big-endian font
 * data, building CIDSet and ToUnicode data, running the external font tools and storing
 * dictionaries and streams. StoreFontObject gives an object its number, and LinkFontObject needs
 * that number to refer to it, so a child is stored before it is linked. Both take the writer's
 * Lock themselves. A failed tool raises an error, while LoadFontFile reports failure by its
 * result.
 */
#include "pdf/core/FontReaders_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <random>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdfcore {

std::string TFontReader::ReadFixedString(size_t count) {
  std::string out;
  for (uint8_t b : Bytes(count))
    if (b) out.push_back(char(b));
  // Moves on by the full count, although NULs were dropped and Bytes does not move the position,
  // so the fields after the string stay aligned.
  SkipBytes(int64_t(count));
  return out;
}

std::string TFontReader::ReadUTF16BEString(size_t byteCount) {
  std::u16string units;
  for (size_t i = 0; i < byteCount / 2; ++i) units.push_back(char16_t(ReadWordBE()));
  return platform::text::Utf16ToUtf8(units);
}

std::span<const uint8_t> TFontReader::Bytes(size_t count) const {
  // subspan needs an offset within the data, and after a skip the position may lie one past its
  // end.
  if (pos_ >= data_.size()) return {};
  return data_.subspan(pos_, std::min(count, data_.size() - pos_));
}

std::string NewSubsetTag() {
  static std::mutex mutex;
  static std::mt19937 random(std::random_device{}());
  // The generator is shared between threads and changes with each draw, so the lock covers the
  // whole tag. Tags are not compared with earlier ones; chance alone keeps them apart, among 26^6
  // or about 309 million.
  std::lock_guard lock(mutex);
  std::uniform_int_distribution<int> letter(0, 25);
  std::string tag;
  for (int i = 0; i < 6; ++i) tag.push_back(char('A' + letter(random)));
  return tag + "+";
}

std::string StripSubsetTag(std::string_view name) {
  size_t plus = name.find('+');
  return std::string(plus == std::string_view::npos ? name : name.substr(plus + 1));
}

uint32_t TableChecksum(std::span<const uint8_t> data) {
  uint32_t sum = 0;
  // A partial last word is left out: of 10 bytes the first 8 count. A caller whose table length is
  // no multiple of 4 has to pad it with zeros if the last bytes are to count.
  for (size_t i = 0; i + 4 <= data.size(); i += 4)
    sum += uint32_t(data[i]) << 24 | uint32_t(data[i + 1]) << 16 | uint32_t(data[i + 2]) << 8 | data[i + 3];
  return sum;
}

std::string BuildCIDSet(const std::vector<int32_t>& cids) {
  std::string bits(8192, '\0');
  // CID 10 lands in byte 1 with the mask 0x80 >> 2 = 0x20. 8,192 bytes of 8 bits cover exactly 0
  // to 65535, and the range test keeps the index inside the string.
  for (int32_t cid : cids)
    if (cid >= 0 && cid <= 65535) bits[size_t(cid) / 8] = char(uint8_t(bits[size_t(cid) / 8]) | (0x80 >> (cid % 8)));
  return bits;
}

namespace {
// The width pads with zeros but does not cut, so a code must fit its digits: 0x141 with 2 digits
// still gives "141", which is outside a one-byte codespace.
std::string Hex(uint32_t value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}
// Above FFFF the result is a surrogate pair: 1F600 less 10000 is F600, whose upper bits 3D give
// D83D and whose lower ten bits 200 give DE00, so "D83DDE00".
std::string UnicodeHex(char32_t c) {
  if (c <= 0xFFFF) return Hex(c, 4);
  c -= 0x10000;
  return Hex(0xD800 + (c >> 10), 4) + Hex(0xDC00 + (c & 0x3FF), 4);
}
}  // namespace

std::string BuildToUnicodeCMap(const std::vector<std::pair<int32_t, char32_t>>& pairs, int codeDigits) {
  // Filtering comes before the split into blocks because each beginbfchar states its entry count,
  // which must match the lines that follow.
  std::vector<std::pair<int32_t, char32_t>> kept;
  for (const auto& p : pairs)
    if (p.second != 0 && p.second <= 0x10FFFF && p.first >= 0) kept.push_back(p);
  const std::string cr = "\r";
  std::string text = "/CIDInit /ProcSet findresource begin" + cr + "12 dict begin" + cr + "begincmap" + cr +
                     "/CIDSystemInfo" + cr + "<< /Registry (Adobe)" + cr + "/Ordering (UCS)" + cr +
                     "/Supplement 0" + cr + ">> def" + cr + "/CMapName /Adobe-Identity-UCS def" + cr +
                     "/CMapType 2 def" + cr + "1 begincodespacerange" + cr +
                     (codeDigits == 2 ? "<00><FF>" : "<0000><FFFF>") + cr + "endcodespacerange" + cr;
  // 250 kept pairs make blocks of 100, 100 and 50; with none kept, the CMap has no bfchar block at
  // all.
  for (size_t start = 0; start < kept.size(); start += 100) {
    size_t end = std::min(kept.size(), start + 100);
    text += std::to_string(end - start) + " beginbfchar" + cr;
    for (size_t i = start; i < end; ++i)
      text += "<" + Hex(uint32_t(kept[i].first), codeDigits) + "> <" + UnicodeHex(kept[i].second) + ">" + cr;
    text += "endbfchar" + cr;
  }
  text += "endcmap" + cr + "CMapName currentdict /CMap defineresource pop" + cr + "end end" + cr;
  return text;
}

std::string WinAnsiGlyphName(uint8_t code) {
  static const char* const kHigh[128] = {
      "Euro", "", "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl",
      "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", "", "Zcaron", "",
      "", "quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash", "emdash",
      "tilde", "trademark", "scaron", "guilsinglright", "oe", "", "zcaron", "Ydieresis",
      "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section",
      "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "hyphen", "registered", "macron",
      "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered",
      "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters",
      "questiondown", "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla",
      "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis",
      "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply",
      "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls",
      "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla",
      "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis",
      "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide",
      "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis"};
  static const char* const kAscii[95] = {
      "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
      "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
      "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
      "colon", "semicolon", "less", "equal", "greater", "question", "at",
      "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T",
      "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
      "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r",
      "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde"};
  // Code 65 is kAscii[33], "A", and 0x80 is kHigh[0], "Euro". Codes below 32 and 127 fall through
  // to an empty name. 0xA0 and 0xAD give "space" and "hyphen" again, so a name does not lead back
  // to a single code.
  if (code >= 32 && code < 127) return kAscii[code - 32];
  if (code >= 128) return kHigh[code - 128];
  return {};
}

std::string TypeonexPath() { return pdfbase::GetToolsFolder() + "typeonex.lib"; }
std::string MetricxPath() { return pdfbase::GetToolsFolder() + "metricx.lib"; }

std::string RunFontTool(std::vector<std::string> argv, const std::string& output, const char* where) {
  // An old file at this path must go first, or it could pass for the result of a tool that exits
  // with 0 but writes nothing.
  platform::fs::DeleteFile(output);
  const int32_t code = pdfbase::RunProcessAndWait(argv);
  std::string error;
  std::optional<std::string> bytes;
  if (code == 0) bytes = platform::fs::ReadFile(output, kMaxFontFileSize, &error);
  // Deleted before the exit code is judged, so that the raising paths below leave no partial file
  // behind.
  platform::fs::DeleteFile(output);
  if (code != 0)
    pdfbase::RaiseNamedError("The tool " + argv.at(0) + " failed with exit code " + std::to_string(code) + ".",
                             where);
  if (!bytes) pdfbase::RaiseNamedError("The tool " + argv.at(0) + " wrote no output: " + error, where);
  return std::move(*bytes);
}

std::string MadeMetricsPath(const std::string& source) {
  struct stat st {};
  ::stat(source.c_str(), &st);
  // Size and modification time are part of the key, so a changed source gets a new cache name; the
  // file made from its earlier state is not removed here.
  const std::string key = source + "|" + std::to_string(st.st_size) + "|" + std::to_string(st.st_mtime);
  char digest[20];
  std::snprintf(digest, sizeof digest, "%016zx", std::hash<std::string>{}(key));
  const std::string cache = pdfbase::GetLibraryFolder() + "AFM/";
  platform::fs::ForceDirectories(cache, 0755);
  const std::string stem = platform::fs::ChangeFileExt(platform::fs::ExtractFileName(source), "");
  return cache + stem + "-" + digest + ".afm";
}

bool LoadFontFile(const std::string& fileName, std::vector<uint8_t>& data) {
  data.clear();
  int fd = platform::fs::OpenRegularFile(fileName);
  if (fd < 0) return false;
  struct stat st;
  // The checks run on the open descriptor, not on the path, so they describe the very file that is
  // read even if the path is replaced meanwhile.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= kMaxFontFileSize;
  if (ok) {
    data.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::read(fd, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    data.resize(done);
  }
  ::close(fd);
  if (!ok) data.clear();
  return ok;
}

TPDFObject* StoreFontObject(TPDFWriter& writer, PPDFObject obj) {
  // One lock spans both steps, so no other thread using it can take a number or import an object
  // between them.
  std::lock_guard lock(writer.Lock);
  obj->SetObjNum(writer.NextObjNum());
  return writer.ImportObject(std::move(obj), false);
}

TPDFStream* StoreFontStream(TPDFWriter& writer, std::string_view data, bool withLength1, std::string_view subtype) {
  auto stream = MakePDFObject<TPDFStream>();
  stream->SetStreamContent(data);
  // Length1 is the length before compression, so it comes from data and not from the encoded
  // stream.
  if (withLength1) stream->Dictionary->SetInteger("Length1", int32_t(data.size()));
  if (!subtype.empty()) stream->Dictionary->SetName("Subtype", subtype);
  stream->EncodeContent("FlateDecode");
  return StoreFontObject(writer, std::move(stream));
}

void LinkFontObject(TPDFWriter& writer, TPDFDictionary* parent, std::string_view key, const TPDFObject* child) {
  std::lock_guard lock(writer.Lock);
  // The entry holds just the child's number, so the child must have been through StoreFontObject
  // before this call.
  parent->SetValue(key, TPDFIndirectObject::CreateIndirect(child->ObjNum));
}

TPDFOwned<TPDFDictionary> NewFontDictionary(std::string_view subtype, std::string_view baseFont,
                                            std::string_view encoding) {
  auto d = MakePDFObject<TPDFDictionary>();
  d->SetName("Type", "Font");
  d->SetName("Subtype", subtype);
  d->SetName("BaseFont", baseFont);
  if (!encoding.empty()) d->SetName("Encoding", encoding);
  return d;
}

TPDFOwned<TPDFDictionary> NewCIDSystemInfo(std::string_view ordering) {
  auto info = MakePDFObject<TPDFDictionary>();
  info->SetValue("Registry", MakePDFObject<TPDFString>("Adobe"));
  info->SetValue("Ordering", MakePDFObject<TPDFString>(std::string(ordering)));
  info->SetInteger("Supplement", 0);
  return info;
}

TStoredCompositeFont StoreCompositeFont(TPDFWriter& writer, std::string_view baseFont, std::string_view encoding,
                                        const std::vector<std::pair<int32_t, char32_t>>& toUnicode,
                                        TPDFOwned<TPDFDictionary> cidFont) {
  TStoredCompositeFont stored;
  auto type0 = MakePDFObject<TPDFDictionary>();
  type0->SetName("Type", "Font");
  type0->SetName("Subtype", "Type0");
  type0->SetName("Encoding", encoding);
  type0->SetName("BaseFont", baseFont);
  // Stored while still without its descendant: DescendantFonts needs the CIDFont's number, which
  // exists only after the CIDFont is stored below.
  stored.Type0 = StoreFontObject(writer, std::move(type0));
  if (!toUnicode.empty())
    LinkFontObject(writer, stored.Type0, "ToUnicode", StoreFontStream(writer, BuildToUnicodeCMap(toUnicode, 4), false));
  stored.CIDFont = StoreFontObject(writer, std::move(cidFont));
  // Taken this late because the storing calls above lock for themselves; it covers the change to
  // the Type0 dictionary, which the writer already holds.
  std::lock_guard lock(writer.Lock);
  auto array = MakePDFObject<TPDFArray>();
  array->Add(TPDFIndirectObject::CreateIndirect(stored.CIDFont->ObjNum));
  stored.Type0->SetValue("DescendantFonts", std::move(array));
  return stored;
}

int StandardFontIndex(std::string_view name) {
  std::string lower = platform::text::LowerCase(platform::text::Trim(name));
  // Comes after trimming and lower-casing, so " Helv " matches too, and the loop then finds it as
  // "Helvetica".
  if (lower == "helv") lower = "helvetica";
  for (int i = 0; i < 14; ++i)
    if (lower == platform::text::LowerCase(pdfbase::kStandardFontNames[i])) return i;
  return -1;
}

}  // namespace pdfcore
