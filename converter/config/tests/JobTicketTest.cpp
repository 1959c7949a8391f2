/*
 * Checks that a job written to an ini-style ticket file reads back equal, and that the file itself
 * has the expected key order, value spellings, access mode and failure behaviour. The round trip
 * fills a job through the key tables, writes it, reads it into a second job and compares the two
 * whole. The golden test decodes the file with iconv and compares it with fixed lists, so a
 * mistake shared by writer and reader still shows. Password scrambling, dither names and the key
 * tables are tested without a ticket.
 */
#include "converter/config/JobTicket.h"

#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <variant>

#include "converter/config/tests/TicketTestSupport.h"
#include "converter/config/JobTicketReader.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "tests/support/TestSupport.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/text.h"

using namespace config;
using tickettest::TicketInstallation;

namespace {

// The ticket as text, decoded by iconv rather than by our own code (the
// byte-order mark tells it the byte order, and is not part of the text).
std::string DecodeWithIconv(const std::string& path) {
  // A failed decode is only recorded here; the caller carries on with whatever output there was,
  // so later mismatches in the same test may follow from this one.
  const tessatest::RunResult r = tessatest::Run({"/usr/bin/iconv", "-f", "UTF-16", "-t", "UTF-8", path});
  EXPECT_TRUE(r.exited && r.code == 0) << r.output;
  return r.output;
}

// Key names of a section, in file order, from decoded text.
std::vector<std::string> KeysOf(const std::string& text, const std::string& section) {
  // Header lines switch collection on or off as the text is read, with an exact, case-sensitive
  // match. A section that is absent gives an empty list, and one that occurs twice gives the keys
  // of both.
  std::vector<std::string> keys;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    // Ticket lines end in CR LF and getline removes only the LF. With the CR left on, "[JO]" would
    // never match a header.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inside = line == "[" + section + "]";
      continue;
    }
    // The first '=' ends the key, so a value that itself contains '=' does no harm.
    if (inside && line.find('=') != std::string::npos) keys.push_back(line.substr(0, line.find('=')));
  }
  return keys;
}

// Keys of the JO section in the order a default job writes them. The lists are compared element by
// element, so a new key belongs at its written position, not just anywhere.
const std::vector<std::string> kJoOrder{
    "SMTP_TO_ADDRESS", "SMTP_ADDRESS", "SMTP_PORT", "SMTP_USER", "SMTP_PASSWORD", "SMTP_ENCRYPTION",
    "SMTP_FROM_NAME", "SMTP_FROM_ADDRESS", "SMTP_SUCCESS_SUBJECT", "SMTP_SUCCESS_BODY", "SMTP_ERROR_SUBJECT",
    "SMTP_ERROR_BODY", "SMTP_SIZE_SUBJECT", "SMTP_SIZE_BODY", "ORIGPARSERID", "ORIGJOBTYPE", "ORIGMSGFILE",
    "ORIGOUTPUTFOLDER", "ORIGKDF", "ORIGKOFE", "KOFE", "KEF", "KOF", "KDF", "OutputFolder", "ErrorFolder",
    "OrigFolder", "JobType", "DocumentResolution", "DocumentPaperSize", "PaperFormName", "LanguageLevel",
    "OutputIntent", "PDFOrientation", "CustomData", "scriptLang", "scriptSrc", "scriptTimeOut", "scriptAllowUI",
    "UsePrinter", "MultiThreadedPrinting", "PrintEngine", "PrintColors", "ShrinkToFit", "ScalePage",
    "ConstrainProportions", "ScaleIfLarger", "PlaceContentIn", "FaxServer", "TSID", "FaxNumber", "RecipientName",
    "CoverPage", "CoverPageSubject", "CoverPageNotes", "CoverFullName", "CoverFaxNumber", "CoverEmail",
    "CoverTitle", "CoverCompany", "CoverOffice", "CoverDepartment", "CoverHomePhone", "CoverWorkPhone",
    "CoverAddress", "CoverBillingCode", "JobOption", "CompatibilityLevel", "AutoRotatePages",
    "ProcessColorModel", "CompressPages", "EmbedAllFonts", "SubsetFonts", "MaxSubsetPct", "CompressColorImages",
    "CompressGrayImages", "CompressMonoImages", "ColorCompressMethod", "GrayCompressMethod", "MonoCompressMethod",
    "ColorImageResolution", "GrayImageResolution", "MonoImageResolution", "DownsampleColorImages",
    "DownsampleGrayImages", "DownsampleMonoImages", "ColorImageDownsampleType", "GrayImageDownsampleType",
    "MonoImageDownsampleType", "Linearize", "UseFlateCompression", "ParseDSCCommentsForDocInfo",
    "ParseDSCComments", "PreserveOverprintSettings", "TransferFunctionInfo", "ASCII85EncodePages",
    "PreserveHalftoneInfo", "LockDistillerParams", "UCRandBGInfo", "MaxInlineImageSize", "DefaultRenderingIntent",
    "OPM", "OffOptimizations", "GrayImageDepth", "EncryptPDF", "EncryptMeta", "EncryptMethod", "UserPwd",
    "OwnerPwd", "NotCopy", "NotPrint", "NotChange", "NotAdd", "ContentCopying", "ContentAccess", "ChangesAllowed",
    "PrintingAllowed", "Title", "Author", "Subject", "Keywords", "AttachOriginalFile", "DocOpenView",
    "DocOpenAtPage", "HideToolBar", "HideMenubar", "HideWindowUI", "CenterWindow", "ResizeWindow", "FullScreen",
    "DocOpenMagnification", "PageLayout", "ImageDevice", "FileNameSuffix", "TextAlphaBits", "GraphicsAlphaBits",
    "Interpolate", "UseWTS", "UseCIEColor", "MPTIFF", "DitheringMethod", "FillOrder", "JPGQuality", "StampFile"};

// Every field a ticket carries, each with a value of its own that the
// reading rules keep.
JobOptions FullTicketJob(int bit) {
  // The table-driven fill comes first, and the assignments below then overwrite single fields.
  // Swapping the two steps would lose the overrides.
  JobOptions job;
  tickettest::FillDistinct(ticket::JoKeys(), job, 0, bit);
  job.JobType = "PDF";
  job.OutputFolder = "/out/a&b/";
  job.ErrorFolder = "/err/";
  job.OrigFolder = "/orig/";
  job.SMTP_SUCCESS_BODY = "Line one\r\nLine two";
  if (job.FullScreen) job.DocOpenView = 6;  // full screen forces that view
  job.DocOpenMagnification = 250;
  job.ImageDevice = "tiffg4";
  job.DocumentPaperSize = "Letter";
  job.StampFile = "/stamps/s.vstp";
  // The seed is raised before each use, so the first kind is filled from 560 and the next from
  // 620. The step of 60 is larger than the longest section, WORD with its 40 keys.
  int seed = 500;
  for (const auto& kind : kBuiltInParserKinds) {
    TParserInfo p;
    p.ParserID = kind.kind;
    // The table pointer is used without a null test, so each kind in kBuiltInParserKinds must have
    // a section table. ParserSectionKeys does return null for some kinds, such as Zip.
    tickettest::FillDistinct(*ticket::ParserSectionKeys(kind.kind), p, seed += 60, bit);
    job.aparsers.push_back(p);
  }
  TAddinInfo compress;
  compress.enabled = true;
  compress.type = kAddinCompress;
  tickettest::FillDistinct(ticket::CompressKeys(), compress, 40, bit);
  compress.CompressSettings.presets = 1;  // not carried: the reader's defaults
  compress.CompressSettings.CLEV = 2;
  TAddinInfo sign;
  sign.enabled = true;
  sign.type = kAddinSign;
  tickettest::FillDistinct(ticket::SignKeys(), sign, 70, bit);
  job.aaddins = {compress, sign};
  // The original add-in differs from the current one only in its Reason, so a reader that mixed up
  // aaddins and OrigAddins would fail the comparison.
  TAddinInfo origSign = sign;
  origSign.SignSettings.SignParams.Reason = "original";
  job.OrigAddins = {origSign};
  return job;
}

}  // namespace

// Eight passes run with bit 0 to 7, each handing its bit to the fill so that the passes can differ
// in their field values. The trace names the failing pass.
TEST_F(TicketInstallation, TicketRoundTripKeepsEveryCarriedField) {
  for (int bit = 0; bit < 8; ++bit) {
    SCOPED_TRACE(bit);
    const JobOptions written = FullTicketJob(bit);
    // Each pass has its own file. Writing merges into a ticket that already exists, so a shared
    // name would let one pass leave keys behind for the next.
    const std::string path = dir_ / ("doc" + std::to_string(bit) + ".pdf.$$$");
    ASSERT_EQ(WriteJobTicketFile(path, written), 0);

    JobOptions read;
    read.JobType = "PDF";
    // The reading job gets the same parser kinds in the same order before the read, because the
    // final comparison covers the parser list as well.
    for (const auto& p : written.aparsers) read.aparsers.push_back(tickettest::Parser(p.ParserID));
    ParserId kind = ParserKind::PSPDF;
    ASSERT_EQ(ReadJobFileByName(path, read, kind, TicketOrigin::Own), 0);

    // Starts from what was written and changes just the fields that are not expected to come back
    // as they were.
    JobOptions expected = written;
    expected.ORIGEncryptPDF = false;  // the reader's own field before EncryptPDF was read
    expected.ORIGAttachOriginalFile = written.AttachOriginalFile;
    // Word's CreateBookmarks is expected to be false after this read, whichever value the pass
    // wrote.
    for (size_t i = 0; i < expected.aparsers.size(); ++i)
      if (expected.aparsers[i].ParserID == ParserKind::Word) expected.aparsers[i].WordConfig.CreateBookmarks = false;
    ASSERT_EQ(read, expected);
    EXPECT_EQ(kind.Text(), "PSPDF");
  }
}

TEST_F(TicketInstallation, GoldenTicketKeyOrderAndMerging) {
  const std::string path = dir_ / "golden.$$$";
  {
    // The file is prepared with a foreign section, a foreign JO key and an old KOFE, so the writer
    // has something to merge with. The inner block ends the ini object's life before the writer
    // opens the same path.
    platform::ini::TIniFile ini(path);
    ini.WriteString("Foreign", "a", "b");
    ini.WriteString("JO", "MyKey", "kept");
    ini.WriteString("JO", "KOFE", "old");
  }
  JobOptions job;
  job.SMTP_SUCCESS_BODY = "x\ny";
  job.aparsers = {tickettest::Parser("PSPDF"), tickettest::Parser("ZIP")};
  // The disabled add-in stands before the enabled one, which shows that it is skipped without
  // ending the walk over the list.
  TAddinInfo disabled;
  disabled.type = kAddinSign;
  TAddinInfo compress;
  compress.enabled = true;
  compress.type = kAddinCompress;
  job.aaddins = {disabled, compress};
  job.OrigAddins = {compress};
  ASSERT_EQ(WriteJobTicketFile(path, job), 0);

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits. The ticket has password keys, so only its owner may read or
  // write it, even though the file existed before the ticket was written.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = DecodeWithIconv(path);
  std::vector<std::string> jo = KeysOf(text, "JO");
  ASSERT_GE(jo.size(), 2u);
  EXPECT_EQ(jo[0], "MyKey");
  EXPECT_EQ(jo[1], "KOFE");  // replaced in place
  jo.erase(jo.begin(), jo.begin() + 2);
  // KOFE kept its old place near the top, so it must not be expected at its usual place too. After
  // both erasures each list starts with SMTP_TO_ADDRESS.
  std::vector<std::string> expectedOrder = kJoOrder;
  expectedOrder.erase(std::find(expectedOrder.begin(), expectedOrder.end(), "KOFE"));
  EXPECT_EQ(jo, expectedOrder);
  EXPECT_NE(text.find("[Foreign]\r\na=b\r\n"), std::string::npos);
  EXPECT_NE(text.find("KOFE=0\r\n"), std::string::npos);
  // A raw line break would split the entry into two ini lines, so a marker takes its place.
  EXPECT_NE(text.find("SMTP_SUCCESS_BODY=x%#BR#%y\r\n"), std::string::npos);
  EXPECT_NE(text.find("ColorImageDownsampleType=/bicubic\r\n"), std::string::npos);
  EXPECT_EQ(KeysOf(text, "PSPDF"),
            (std::vector<std::string>{"ParserTimeout", "RenderingThreads", "VirtualMemory", "PDFtoPDF", "UseCropBox",
                                      "CropEPS", "UseDistiller", "ReparseBadPDF", "OpenPassword"}));
  // Both counts equal the size of the compress key table. The _ORIG section comes from OrigAddins,
  // the plain one from aaddins.
  EXPECT_EQ(KeysOf(text, "SHRINKWELL").size(), 13u);
  EXPECT_EQ(KeysOf(text, "SHRINKWELL_ORIG").size(), 13u);
  EXPECT_EQ(text.find("[SEALMARK]"), std::string::npos);  // disabled: not carried
  // The ZIP parser is in the job, but its kind has no key table and so gets no section.
  EXPECT_EQ(text.find("[ZIP]"), std::string::npos);
}

TEST_F(TicketInstallation, TicketValueForms) {
  JobOptions job;
  // With these two values the keys are left out altogether, while a default job writes both, as
  // kJoOrder shows.
  job.ProcessColorModel = 3;
  job.JobOption = 7;
  job.aparsers = {tickettest::Parser("RTFTXT")};
  job.aparsers[0].RtfTxtConfig.FontColor = 0xFF;
  job.aparsers[0].RtfTxtConfig.LeftMargin = 0.1f;
  TAddinInfo sign;
  sign.enabled = true;
  sign.type = kAddinSign;
  job.aaddins = {sign};
  const std::string path = dir_ / "forms.$$$";
  ASSERT_EQ(WriteJobTicketFile(path, job), 0);
  platform::ini::TIniFile ini(path);
  EXPECT_FALSE(ini.ValueExists("JO", "ProcessColorModel"));
  EXPECT_FALSE(ini.ValueExists("JO", "JobOption"));
  // The number is written as six hex digits, padded on the left: 0xFF becomes 0000FF.
  EXPECT_EQ(ini.ReadString("RTFTXT", "FontColor", ""), "#0000FF");
  // The float nearest to 0.1 is slightly larger than 0.1, and the ticket shows it with 15
  // significant digits instead of rounding it back to "0.1".
  EXPECT_EQ(ini.ReadString("RTFTXT", "LeftMargin", ""), "0.100000001490116");
  EXPECT_EQ(ini.ReadString("SEALMARK", "TextColor", ""), "#000000");
  // The default "x" tells the two cases apart: a missing key would return "x", a key with an empty
  // value returns "".
  EXPECT_EQ(ini.ReadString("JO", "UserPwd", "x"), "");
}

TEST_F(TicketInstallation, FailedTicketWriteIsReported) {
  // The capture has to exist before the failing write, or the message would be gone by the time it
  // is looked for.
  platform::log::Capture log;
  EXPECT_EQ(WriteJobTicketFile(dir_ / "missing/folder/doc.$$$", JobOptions{}), -1);
  EXPECT_TRUE(log.Contains("not written"));

  // A save that fails half-way (the disk fills up) keeps the old ticket and
  // leaves no temporary file beside it.
  const std::string path = dir_ / "full/doc.pdf.$$$";
  ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "full"));
  JobOptions job;
  job.Title = "old";
  ASSERT_EQ(WriteJobTicketFile(path, job), 0);
  const std::string before = tessatest::ReadWholeFile(path);
  // In UTF-16 this title alone takes about 40000 bytes, far beyond the 100 bytes of room allowed
  // below, so the second write must fail while the first ticket would still fit.
  job.Title = std::string(20000, 't');
  {
    // The limit is tied to this block, so the checks after it run without one.
    tessatest::ScopedFileSizeLimit limit(before.size() + 100);
    EXPECT_EQ(WriteJobTicketFile(path, job), -1);
  }
  EXPECT_EQ(tessatest::ReadWholeFile(path), before);
  EXPECT_EQ(tessatest::FolderEntries(dir_ / "full"), std::vector<std::string>{"doc.pdf.$$$"});
}

TEST_F(TicketInstallation, ScramblingByteComesFromTheRegistry) {
  // This has to come before the registry write below, since it expects that no value is set yet.
  EXPECT_EQ(PasswordScrambleByte(), kDefaultScrambleByte);
  const std::string withDefault = ScramblePassword("secret");
  ASSERT_TRUE(platform::registry::TRegistry(platform::registry::Hive::LocalMachine)
                  .WriteInteger("SOFTWARE\\Varnel\\Tessaline", kScrambleByteValue, 0x11));
  // The new value counts from the next call on, so the byte may not be kept from the first lookup.
  EXPECT_EQ(PasswordScrambleByte(), 0x11);
  EXPECT_NE(ScramblePassword("secret"), withDefault);
  EXPECT_EQ(ScramblePassword("A"), "50");  // 'A' (0x41) ^ 0x11
  EXPECT_EQ(UnscramblePassword(ScramblePassword("secret")), "secret");
}

TEST_F(TicketInstallation, ScramblerForms) {
  EXPECT_EQ(ScramblePassword(""), "");
  EXPECT_EQ(UnscramblePassword(""), "");
  // One character of each UTF-8 length, from one to four bytes. The four-byte one must come back
  // in that form although it is split on the way.
  const std::string bmp = "p\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // p, a-umlaut, euro, an emoji
  EXPECT_EQ(UnscramblePassword(ScramblePassword(bmp)), bmp);
  // The emoji travels as two three-byte halves.
  EXPECT_EQ(WideToUtf8(u"\U0001F600").size(), 6u);
  // In UTF-16 this emoji is the pair D83D DE00. Each half is encoded by itself, 3 + 3 = 6 bytes
  // where standard UTF-8 takes 4, and decoding must restore the same pair.
  EXPECT_EQ(Utf8ToWide(WideToUtf8(u"a\u00E9\u20AC\U0001F600")), u"a\u00E9\u20AC\U0001F600");
  // Odd length: the last character is ignored; "G1" is no number and counts as 0.
  const std::string s = ScramblePassword("ab");
  EXPECT_EQ(UnscramblePassword(s + "F"), "ab");
  EXPECT_EQ(UnscramblePassword("G1"), UnscramblePassword("00"));
  // 300 bytes are cut at 255: 510 digits, and a cut character reads back as U+FFFD.
  const std::string longText = std::string(150, 'x') + "\xC3\xA9" + std::string(150, 'y');
  // 254 + 2 = 256 bytes, one too many. The cut at 255 keeps the lead byte C3 and loses A9, and 255
  // bytes give 510 hex digits.
  const std::string scrambled = ScramblePassword(std::string(254, 'z') + "\xC3\xA9");
  EXPECT_EQ(scrambled.size(), 510u);
  const std::string back = UnscramblePassword(scrambled);
  EXPECT_TRUE(platform::text::IsValidUtf8(back));
  EXPECT_EQ(back, std::string(254, 'z') + "\xEF\xBF\xBD");
  // This text has 150 + 2 + 150 = 302 bytes, and here the cut falls among the y's, so no character
  // is split.
  EXPECT_EQ(ScramblePassword(longText).size(), 510u);
  // Damaged digits never give broken UTF-8.
  EXPECT_TRUE(platform::text::IsValidUtf8(UnscramblePassword("FFFEFD80C1")));
}

TEST(DitherNames, TableAndFallback) {
  const std::pair<int, const char*> cases[] = {{0, "sierra"},    {1, "burkes"},       {2, "stucki"},
                                               {3, "floyd"},     {4, "jarvis"},       {5, "cluster6x6"},
                                               {6, "cluster8x8"}, {7, "cluster16x16"}, {8, "bayer4x4"},
                                               {9, "bayer8x8"},  {10, "sierra"},      {-1, "sierra"}};
  for (const auto& [code, name] : cases) EXPECT_EQ(DitherMethodName(code), name) << code;
}

namespace {

// Each entry of a key table names a field of its own.
template <class R>
bool FieldsDistinct(const std::vector<fields::Field<R>>& table) {
  // All getters are applied to this one record, so two table entries that name the same field
  // yield the same address.
  R rec;
  std::set<const void*> seen;
  for (const auto& f : table) {
    // The getters return references to different types; turning each into a plain address lets one
    // set hold them all.
    const void* at = std::visit([&rec](auto get) -> const void* { return &get(rec); }, f.get);
    if (!seen.insert(at).second) return false;
  }
  return true;
}

}  // namespace

// The round trip cannot notice a field missing from a table, because fill, writer and reader would
// all pass over it. The fixed counts catch that, and need changing whenever a key is added or
// removed.
TEST(TicketKeyTables, CountsAndDistinctFields) {
  EXPECT_EQ(ticket::JoKeys().size(), 144u);
  EXPECT_TRUE(FieldsDistinct(ticket::JoKeys()));
  EXPECT_EQ(ticket::CompressKeys().size(), 13u);
  EXPECT_TRUE(FieldsDistinct(ticket::CompressKeys()));
  EXPECT_EQ(ticket::SignKeys().size(), 36u);
  EXPECT_TRUE(FieldsDistinct(ticket::SignKeys()));
  const std::pair<const char*, size_t> sections[] = {
      {"PSPDF", 9},      {"IMAGE/OCR", 6},  {"WORD", 40},        {"EXCEL", 26},     {"POWERPOINT", 15},
      {"PUBLISHER", 11}, {"HTML", 15},      {"EMAIL", 7},        {"SNAPSHOT", 5},   {"RTFTXT", 14},
      {"OPENOFFICE", 12}, {"WORDPERFECT", 4}, {"DESIGNREVIEW", 3}, {"VISIO", 7},    {"ILLUSTRATOR", 8},
      {"INDESIGN", 3},   {"CORELDRAW", 11}, {"AUTOCAD", 4},      {"LOTUS123", 2},   {"WORDPRO", 2},
      {"SOLIDWORKS", 2}, {"MSPROJECT", 2},  {"XPS", 4}};
  for (const auto& [id, count] : sections) {
    const auto* keys = ticket::ParserSectionKeys(ParserId(id).Kind());
    // Must stop the test on null, as the next lines dereference the pointer.
    ASSERT_NE(keys, nullptr) << id;
    EXPECT_EQ(keys->size(), count) << id;
    EXPECT_TRUE(FieldsDistinct(*keys)) << id;
  }
  // Section names are case-sensitive: "WORD" has a table, "word" has none. Zip is a known kind
  // that simply has no keys.
  EXPECT_EQ(ticket::ParserSectionKeys(ParserId("word").Kind()), nullptr);
  EXPECT_EQ(ticket::ParserSectionKeys(ParserKind::Zip), nullptr);
}
