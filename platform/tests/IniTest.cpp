/*
 * Runs TIniFile against real files in temporary folders and compares what its readers return with
 * the exact bytes on disk. Outside a series, a write is on disk when the call returns. Between
 * BeginUpdate and EndUpdate, changes are visible only through the object that made them, and
 * EndUpdate stores them together. Several tests take a snapshot of the bytes first, to prove that
 * a refused, cancelled or pointless change leaves the file as it was.
 */
#include "platform/ini.h"

#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace platform::ini;
using platform::ids::TempDir;

namespace {

// Returns a marker when ReadFile yields no value, so a file that cannot be read does not compare
// equal to an empty one.
std::string Bytes(const std::string& path) {
  return platform::fs::ReadFile(path, 1 << 20).value_or("<missing>");
}

// Adds no byte order mark; expected contents put FF FE in front themselves.
std::string Utf16(const std::string& utf8) { return platform::text::Utf8ToUtf16LeBytes(utf8); }

}  // namespace

TEST(Ini, NewFileIsUtf16WithBomAndCrLf) {
  TempDir t;
  TIniFile ini(t / "ticket.$$$");
  ini.WriteString("JO", "JobType", "PDF");
  ini.WriteInteger("JO", "JPGQuality", 75);
  ini.WriteString("PSPDF", "OpenPassword", "");
  // Sections and keys appear in the order they were first written, with no blank line between
  // sections. An empty value still leaves its "OpenPassword=" line.
  EXPECT_EQ(Bytes(t / "ticket.$$$"),
            "\xFF\xFE" + Utf16("[JO]\r\nJobType=PDF\r\nJPGQuality=75\r\n[PSPDF]\r\nOpenPassword=\r\n"));
  EXPECT_EQ(ini.FileEncoding(), Encoding::Utf16Le);
  struct stat st {};
  ASSERT_EQ(::stat((t / "ticket.$$$").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // tickets may hold passwords
}

TEST(Ini, NamesIgnoreLetterCase) {
  TempDir t;
  TIniFile ini(t / "a.ini");
  // The characters take two, three and four bytes in UTF-8, and the last one needs a surrogate
  // pair in the UTF-16 file, so the round trip covers each width.
  const std::string text = "caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD\xF0\x9F\x98\x80";  // café € 中😀
  ini.WriteString("Main", "OrigEncryptPDF", "1");
  ini.WriteString("MAIN", "ORIGEncryptPDF", "0");  // the same key: replaced, not added
  ini.WriteString("main", "Text", text);
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  } cases[] = {
      {"Main", "origencryptpdf", "0"},
      {"mAIN", "ORIGENCRYPTPDF", "0"},
      {"MAIN", "text", text.c_str()},
      {"Main", "missing", "<default>"},
      {"Other", "Text", "<default>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.want) << c.section << "/" << c.key;
  // Three spellings of the section were written, but the first one stays, for sections and keys
  // alike.
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"Main"});
  EXPECT_EQ(ini.ReadSection("MAIN"), (std::vector<std::string>{"OrigEncryptPDF", "Text"}));
  EXPECT_TRUE(ini.SectionExists("main"));
  EXPECT_TRUE(ini.ValueExists("main", "TEXT"));
  EXPECT_FALSE(ini.ValueExists("main", "Txt"));
  EXPECT_FALSE(ini.SectionExists("JO"));
}

TEST(Ini, ExistingEncodingAndLayoutKept) {
  // Only touched lines may change. "Debug = 0" becomes "Debug=1" with the spaces gone and the
  // key's old spelling kept. "New" goes after the last key of its section, ahead of the blank
  // line, and a new section goes to the end. The accented letter is one byte, E9, in the ANSI file
  // and two, C3 A9, in the UTF-8 one.
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    Encoding encoding;
  } cases[] = {
      {"ansi",
       "; hand-written\r\n[Main]\r\nName=caf\xE9\r\nDebug = 0\r\n\r\n[Next]\r\nX=1\r\n",
       "; hand-written\r\n[Main]\r\nName=caf\xE9\r\nDebug=1\r\nNew=\xE9t\xE9\r\n\r\n[Next]\r\nX=1\r\n"
       "[Added]\r\nK=v\r\n",
       Encoding::Ansi},
      {"utf8",
       "\xEF\xBB\xBF[Main]\r\nName=caf\xC3\xA9\r\nDebug = 0\r\n\r\n[Next]\r\nX=1\r\n",
       "\xEF\xBB\xBF[Main]\r\nName=caf\xC3\xA9\r\nDebug=1\r\nNew=\xC3\xA9t\xC3\xA9\r\n\r\n[Next]\r\nX=1\r\n"
       "[Added]\r\nK=v\r\n",
       Encoding::Utf8Bom},
      {"utf16",
       "\xFF\xFE" + Utf16("[Main]\r\nDebug=0\r\n"),
       "\xFF\xFE" + Utf16("[Main]\r\nDebug=1\r\nNew=\xC3\xA9t\xC3\xA9\r\n[Added]\r\nK=v\r\n"),
       Encoding::Utf16Le},
  };
  for (const auto& c : cases) {
    TempDir t;
    std::string path = t / "settings.ini";
    ASSERT_TRUE(platform::fs::WriteFile(path, c.before));
    TIniFile ini(path, false);
    // The encoding must be known before the first write and still be the same after the last.
    EXPECT_EQ(ini.FileEncoding(), c.encoding) << c.name;
    ini.WriteBool("MAIN", "debug", true);
    ini.WriteString("Main", "New", "\xC3\xA9t\xC3\xA9");  // été
    ini.WriteString("Added", "K", "v");
    EXPECT_EQ(Bytes(path), c.after) << c.name;
    EXPECT_EQ(ini.FileEncoding(), c.encoding) << c.name;
    EXPECT_EQ(ini.ReadString("main", "new", ""), "\xC3\xA9t\xC3\xA9") << c.name;
  }
}

TEST(Ini, ValuesTrimmedUnquotedAndCut) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 code units
  // Blanks around a value are trimmed, and then one matching pair of quotes is taken off, which
  // protects the blanks inside it. Mixed quotes or a single one stay as text. The limit is 2047
  // UTF-16 units: 2046 letters plus an emoji make 2048, so the whole emoji goes, while 2045 plus
  // an emoji make exactly 2047 and only the "d" is lost.
  struct Case {
    std::string stored;
    std::string want;
  } cases[] = {
      {"  plain value  ", "plain value"},
      {"\" quoted \"", " quoted "},
      {"'single'", "single"},
      {"\"mixed'", "\"mixed'"},
      {"\"\"", ""},
      {"\"", "\""},
      {std::string(3000, 'a'), std::string(2047, 'a')},
      {std::string(2046, 'b') + emoji, std::string(2046, 'b')},  // never half a pair
      {std::string(2045, 'c') + emoji + "d", std::string(2045, 'c') + emoji},
  };
  TempDir t;
  std::string path = t / "values.ini";
  std::string file = "[S]\r\n";
  // The names are stored with a blank before "=", as in "K0 =", which must not become part of the
  // key.
  for (size_t i = 0; i < std::size(cases); ++i)
    file += "K" + std::to_string(i) + " =" + cases[i].stored + "\r\n";
  // The mark makes the file UTF-8, so the four emoji bytes are read as one character.
  ASSERT_TRUE(platform::fs::WriteFile(path, "\xEF\xBB\xBF" + file));
  TIniFile ini(path);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ini.ReadString("s", "k" + std::to_string(i), "?"), cases[i].want) << i;

  // Written through the layer, a long value is stored whole and read back cut.
  ini.WriteString("S", "Long", std::string(3000, 'z'));
  EXPECT_EQ(ini.ReadString("S", "Long", ""), std::string(2047, 'z'));
  // This plain byte search works because the file keeps its UTF-8 encoding; in UTF-16 a zero byte
  // would follow each letter.
  EXPECT_NE(Bytes(path).find(std::string(3000, 'z')), std::string::npos);
}

TEST(Ini, TypedValues) {
  TempDir t;
  std::string path = t / "typed.ini";
  ASSERT_TRUE(platform::fs::WriteFile(path, "[T]\r\n"));
  TIniFile ini(path);
  // The default is 9, so a wanted 9 means the text was refused. Hexadecimal may start with "0x",
  // "0X" or "$" and fill 32 bits: $FFFFFFFF is read as the bit pattern of -1, while $1FFFFFFFF
  // needs 33 bits and is refused, as are fractions and decimals out of range.
  struct IntCase {
    const char* text;
    int32_t want;
  } ints[] = {{"42", 42},      {" -7 ", -7},       {"0x1F", 31},         {"0X1f", 31},
              {"$FF", 255},    {"$FFFFFFFF", -1},  {"99999999999", 9},   {"1.5", 9},
              {"abc", 9},      {"", 9},            {"$1FFFFFFFF", 9}};
  for (const auto& c : ints) {
    ini.WriteString("T", "I", c.text);
    EXPECT_EQ(ini.ReadInteger("T", "I", 9), c.want) << c.text;
  }
  // "yes" appears with both defaults to show that the default decides for unknown words.
  struct BoolCase {
    const char* text;
    bool def;
    bool want;
  } bools[] = {{"true", false, true}, {"TRUE", false, true}, {"1", false, true},
               {"false", true, false}, {"False", true, false}, {"0", true, false},
               {"yes", false, false}, {"yes", true, true},   {"-1", true, true}};
  for (const auto& c : bools) {
    ini.WriteString("T", "B", c.text);
    EXPECT_EQ(ini.ReadBool("T", "B", c.def), c.want) << c.text;
  }
  ini.WriteBool("T", "B", true);
  EXPECT_EQ(ini.ReadString("T", "B", ""), "1");
  ini.WriteBool("T", "B", false);
  EXPECT_EQ(ini.ReadString("T", "B", ""), "0");
  EXPECT_EQ(ini.ReadInteger("T", "Absent", -3), -3);

  ini.WriteFloat("T", "F", 1.25);
  EXPECT_EQ(ini.ReadString("T", "F", ""), "1.25");
  auto saved = platform::text::Regional();
  auto comma = saved;
  comma.decimalSeparator = ',';
  platform::text::SetRegional(comma);
  ini.WriteFloat("T", "F", 1.25);
  // The old settings return before the value is read, so "1,25" is parsed while the separator is a
  // dot again, and ReadFloat must accept the comma all the same.
  platform::text::SetRegional(saved);
  EXPECT_EQ(ini.ReadString("T", "F", ""), "1,25");
  EXPECT_EQ(ini.ReadFloat("T", "F", 0), 1.25);
  ini.WriteString("T", "F", "n/a");
  EXPECT_EQ(ini.ReadFloat("T", "F", 7.5), 7.5);
}

TEST(Ini, DeleteKeyAndSection) {
  TempDir t;
  TIniFile ini(t / "d.ini");
  ini.WriteString("A", "x", "1");
  ini.WriteString("A", "y", "2");
  ini.WriteString("B", "z", "3");
  // Deleting matches names without regard to case, as reading does, and must leave the
  // neighbouring key alone.
  ini.DeleteKey("a", "X");
  EXPECT_FALSE(ini.ValueExists("A", "x"));
  EXPECT_EQ(ini.ReadString("A", "y", ""), "2");
  ini.EraseSection("a");
  EXPECT_FALSE(ini.SectionExists("A"));
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"B"});
  // Removing a key or section that is not there must leave the file byte for byte the same.
  const std::string before = Bytes(t / "d.ini");
  ini.DeleteKey("B", "missing");
  ini.EraseSection("Missing");
  EXPECT_EQ(Bytes(t / "d.ini"), before);
  // Deleting from a file that does not exist creates nothing.
  TIniFile none(t / "none.ini");
  none.DeleteKey("A", "x");
  EXPECT_FALSE(platform::fs::FileExists(t / "none.ini"));
}

TEST(Ini, BadInputIsRefusedAndLosesNothing) {
  TempDir t;
  std::string path = t / "t.ini";
  TIniFile ini(path);
  ini.WriteString("JO", "JobType", "PDF");
  const std::string before = Bytes(path);
  // Each text would read back as something else. A line break would end the value and start a new
  // line, "a=b" would split at its first "=", ";comment" would turn into a comment, and "]" would
  // close the section header early.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"JO", "Body", "line\r\nUseParser=EVIL"},  // a value can never add keys
      {"JO", "Body", "lone\nLF"},
      {"JO", "a=b", "v"},
      {"JO", " ", "v"},
      {"JO", ";comment", "v"},
      {"J]O", "k", "v"},
      {"", "k", "v"},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniError) << c.key;
    // Checked after each refusal, so that a partial write cannot hide behind a later case.
    EXPECT_EQ(Bytes(path), before) << c.key;
  }
  EXPECT_FALSE(ini.ValueExists("JO", "UseParser"));
}

TEST(Ini, FailedWriteIsReported) {
  TempDir t;
  ASSERT_TRUE(platform::fs::WriteFile(t / "file", "unchanged"));
  platform::fs::ForceDirectories(t / "folder.ini");
  // The parent is a file; the path is a folder: neither can hold the INI file.
  for (std::string path : {t / "file/x.ini", t / "folder.ini"}) {
    TIniFile ini(path);
    // A plain EXPECT_THROW could not look at the message, which must name the path. ADD_FAILURE
    // reports a write that wrongly succeeds.
    try {
      ini.WriteString("JO", "K", "v");
      ADD_FAILURE() << "no error for " << path;
    } catch (const EIniError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
  }
  EXPECT_EQ(Bytes(t / "file"), "unchanged");
  EXPECT_TRUE(platform::fs::DirectoryExists(t / "folder.ini"));
  // Reading an unreadable file is an error too, not an empty file.
  EXPECT_THROW(TIniFile(t / "folder.ini").ReadString("JO", "K", ""), EIniError);
  // An absent file just gives the default.
  EXPECT_EQ(TIniFile(t / "absent.ini").ReadString("JO", "K", "d"), "d");
}

TEST(Ini, DamagedContentNeverCrashes) {
  TempDir t;
  std::string path = t / "damaged.ini";
  // Odd UTF-16 byte count, invalid surrogates, lines without "=" or "]".
  std::string bytes = "\xFF\xFE" + Utf16("garbage\r\n[Open\r\n=novalue\r\nK=1\r\n[S]\r\nnoequals\r\nK = 2");
  // The explicit length 2 is needed because the literal starts with a zero byte, which would
  // otherwise end the string at once. The bytes form D800, a high surrogate without its partner,
  // and the single 41 after it makes the byte count odd.
  bytes += std::string("\x00\xD8", 2) + "\x41";
  ASSERT_TRUE(platform::fs::WriteFile(path, bytes));
  TIniFile ini(path);
  // A header without "]" still opens its section, so K belongs to "Open".
  EXPECT_EQ(ini.ReadString("Open", "K", ""), "1");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Open", "S"}));
  // "=novalue" has an empty name and is not listed as a key.
  EXPECT_EQ(ini.ReadSection("Open"), std::vector<std::string>{"K"});
  // A damaged file can still be written to, and the keys that were readable stay readable.
  ini.WriteString("S", "New", "x");
  EXPECT_EQ(ini.ReadString("S", "New", ""), "x");
  EXPECT_EQ(ini.ReadString("Open", "K", ""), "1");
}

TEST(Ini, SeriesOfWritesReplacesTheFileOnce) {
  TempDir t;
  std::string path = t / "series.$$$";
  TIniFile ini(path);
  ini.WriteString("JO", "JobType", "PDF");
  const std::string before = Bytes(path);
  ini.BeginUpdate();
  for (int i = 0; i < 50; ++i) ini.WriteInteger("JO", "Key" + std::to_string(i), i);
  // Other letter case, same key: this replaces JobType and does not add to the count below.
  ini.WriteString("jo", "JOBTYPE", "TIF");
  ini.DeleteKey("JO", "Key0");
  EXPECT_EQ(ini.ReadInteger("JO", "Key49", -1), 49);  // the series sees its own writes
  EXPECT_EQ(Bytes(path), before);                      // others see none of them yet
  // A second object on the same path reads the disk and so still finds the old value.
  EXPECT_EQ(TIniFile(path).ReadString("JO", "JobType", ""), "PDF");
  ini.EndUpdate();
  TIniFile other(path);
  EXPECT_EQ(other.ReadString("JO", "JobType", ""), "TIF");
  // JobType and 50 numbered keys make 51, and deleting Key0 leaves 50.
  EXPECT_EQ(other.ReadSection("JO").size(), 50u);
  EXPECT_EQ(Bytes(path).substr(0, 2), "\xFF\xFE");

  {  // A cancelled series changes nothing, and the object writes at once again.
    TIniFile cancelled(path);
    cancelled.BeginUpdate();
    cancelled.WriteString("JO", "JobType", "PS");
    cancelled.CancelUpdate();
    EXPECT_EQ(TIniFile(path).ReadString("JO", "JobType", ""), "TIF");
    cancelled.WriteString("JO", "Later", "1");
    EXPECT_EQ(TIniFile(path).ReadString("JO", "Later", ""), "1");
  }
  {  // A series that is never ended changes nothing.
    // The object goes out of scope with its series still open, and its destructor must not store
    // the pending change.
    TIniFile dropped(path);
    dropped.BeginUpdate();
    dropped.WriteString("JO", "JobType", "PS");
  }
  EXPECT_EQ(other.ReadString("JO", "JobType", ""), "TIF");

  ASSERT_TRUE(platform::fs::WriteFile(t / "file", "x"));
  TIniFile failing(t / "file/t.ini");
  failing.BeginUpdate();
  // Inside a series the write only changes memory, so it must not throw even though the parent is
  // a file. The error surfaces in EndUpdate, the first step that needs the disk.
  failing.WriteString("JO", "K", "v");
  EXPECT_THROW(failing.EndUpdate(), EIniError);
}

// Anything but a regular file is refused at once: a FIFO, a device, a link to
// a FIFO never hold up a reader or a writer.
TEST(Ini, OnlyRegularFilesAndNeverABlockingOpen) {
  TempDir t;
  // Nobody holds the other end of this FIFO, so an ordinary blocking open for reading would hang
  // the test here.
  ASSERT_EQ(::mkfifo((t / "fifo.ini").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((t / "fifo.ini").c_str(), (t / "link.ini").c_str()), 0);
  for (std::string path : {t / "fifo.ini", t / "link.ini", std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    TIniFile ini(path);
    EXPECT_THROW(ini.ReadString("JO", "K", ""), EIniError);
    EXPECT_THROW(ini.BeginUpdate(), EIniError);
    // Writing is tried only on the paths inside the temporary folder, not on the system's device.
    if (path != "/dev/zero") {
      EXPECT_THROW(ini.WriteString("JO", "K", "v"), EIniError);
    }
  }
  struct stat st {};
  // lstat looks at the entry itself, so this proves that the FIFO is still in place after the
  // refused writes.
  ASSERT_EQ(::lstat((t / "fifo.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // never replaced by a write
  std::string error;
  // Failure is a negative descriptor, with a message that names the file.
  EXPECT_LT(platform::fs::OpenRegularFile(t / "fifo.ini", &error), 0);
  EXPECT_NE(error.find("fifo.ini"), std::string::npos) << error;
  // A file above the object's limit is refused, not cut.
  ASSERT_TRUE(platform::fs::WriteFile(t / "big.ini", "[JO]\r\nK=1\r\n" + std::string(100, ';')));
  // The file has 11 + 100 = 111 bytes, which is above a limit of 50 and below one of 200. The long
  // run of semicolons is a comment and does not disturb K.
  EXPECT_THROW(TIniFile(t / "big.ini", true, 50).ReadString("JO", "K", ""), EIniError);
  EXPECT_EQ(TIniFile(t / "big.ini", true, 200).ReadString("JO", "K", ""), "1");
}

// Keys are found through an index: a file of many keys and many blank lines
// is read key by key, section by section, at the cost of one pass over it.
TEST(Ini, LargeFilesReadInOnePass) {
  TempDir t;
  const int keys = 50000;
  // Lines here end in a bare LF, which is accepted as well as CR LF.
  std::string text = std::string(100000, '\n') + "[Big]\n";
  for (int i = 0; i < keys; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  // Adds a repeated key and a repeated section, both in other letter case, to show that the
  // earlier entries win.
  text += "key7=again\n[big]\nKey1=shadowed\n[Other]\nK=o\n";
  ASSERT_TRUE(platform::fs::WriteFile(t / "big.ini", "\xEF\xBB\xBF" + text));
  TIniFile ini(t / "big.ini");
  ini.BeginUpdate();  // one load for all the reads below
  const auto names = ini.ReadSection("BIG");
  ASSERT_EQ(names.size(), size_t(keys));  // "key7" again is listed once
  EXPECT_EQ(names[12345], "Key12345");
  // Steps of 997 sample 51 keys, from Key0 to Key49850, spread over the whole section.
  for (int i = 0; i < keys; i += 997) EXPECT_EQ(ini.ReadInteger("big", "KEY" + std::to_string(i), -1), i);
  EXPECT_EQ(ini.ReadString("Big", "Key7", ""), "7");       // the first occurrence counts
  EXPECT_EQ(ini.ReadString("Big", "Key1", ""), "1");       // the first section of a name counts
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Big", "Other"}));
  // A write within the series must keep the index right: the new key is found at once, and its
  // older neighbour K is still found too.
  ini.WriteString("Other", "New", "n");
  EXPECT_EQ(ini.ReadString("Other", "New", ""), "n");
  EXPECT_EQ(ini.ReadString("Other", "K", ""), "o");
  ini.EndUpdate();
  EXPECT_EQ(TIniFile(t / "big.ini").ReadString("Other", "New", ""), "n");
}
