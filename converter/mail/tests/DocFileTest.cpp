/*
 * Exercises the compound-file reader against a small .msg file that the fixture writes to disk
 * before each test. Data goes from the in-memory tree through WriteMsg to a file, then back
 * through OpenCompoundFile and ReadStreamText. The tests cover plain, compressed, large and nested
 * streams, refusal of write access, wrappers around null, and a damaged sector chain. As each test
 * gets its own file, the one that corrupts it cannot affect the others.
 */
#include "platform/docfile.h"
#include "converter/mail/TnefUtils.h"
#include "converter/mail/tests/MailTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mail;
using namespace platform::docfile;
using namespace mailtest;

namespace {

class DocFile : public ::testing::Test {
protected:
  void SetUp() override {
    // At 9000 bytes, "big" is above the format's 4096-byte cutoff, so it occupies ordinary
    // 512-byte sectors, 18 of them; the loop test relies on that.
    WriteMsg(path, Storage("", {Stream("plain", "hello"), Stream(kCompressedRtfStream, CompressLiterals("{\\rtf1 hi}")),
                                Stream("big", std::string(9000, 'B')),
                                Storage("sub", {Stream("inner", "deep")})}));
  }
  tessatest::TempFolder dir;
  // Must stay declared after dir, since its initializer uses dir.
  std::string path = dir / "item.msg";
};

}  // namespace

TEST_F(DocFile, OpensReadsAndDecompresses) {
  EXPECT_TRUE(IsCompoundFile(path));
  tessatest::WriteWholeFile(dir / "text.msg", "From: x\r\n\r\nnot a compound file");
  EXPECT_FALSE(IsCompoundFile(dir / "text.msg"));
  EXPECT_FALSE(IsCompoundFile(dir / "missing"));

  auto storage = OpenCompoundFile(path, AccessMode::Read);
  ASSERT_TRUE(storage);
  std::string text;
  EXPECT_TRUE(ReadStreamText(*storage, "plain", text));
  EXPECT_EQ(text, "hello");
  EXPECT_TRUE(ReadStreamText(*storage, kCompressedRtfStream, text));
  EXPECT_EQ(DecompressRtf(text, 1 << 20), "{\\rtf1 hi}");
  EXPECT_TRUE(ReadStreamText(*storage, "big", text));
  EXPECT_EQ(text, std::string(9000, 'B'));
  // A missing stream: false and an empty text; a storage is no stream.
  EXPECT_FALSE(ReadStreamText(*storage, "none", text));
  // text still held the 9000 bytes of "big", so this shows that a failed read clears it.
  EXPECT_EQ(text, "");
  EXPECT_FALSE(ReadStreamText(*storage, "sub", text));
  // The budget bounds what one stream may bring into memory.
  EXPECT_FALSE(ReadStreamText(*storage, "big", text, 100));
  EXPECT_NE(storage->LastError().find("budget"), std::string::npos);

  auto sub = storage->OpenStorage("sub");
  ASSERT_TRUE(sub);
  EXPECT_TRUE(ReadStreamText(*sub, "inner", text));
  EXPECT_EQ(text, "deep");
  const auto children = storage->Children();
  // Three streams and "sub"; "inner" lies one level down and is not counted.
  ASSERT_EQ(children.size(), 4u);
}

TEST_F(DocFile, StreamsAreReadOnlyAndNilWrappersSaySo) {
  EXPECT_FALSE(OpenCompoundFile(path, AccessMode::ReadWrite));
  auto storage = OpenCompoundFile(path, AccessMode::Read);
  ASSERT_TRUE(storage);
  EXPECT_FALSE(storage->OpenStream("plain", AccessMode::ReadWrite));
  auto s = storage->OpenStream("plain", AccessMode::Read);
  ASSERT_TRUE(s);
  char buf[8] = {};
  EXPECT_EQ(s->Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "hel");
  // Three of the five bytes are gone, so asking for eight yields the last two.
  EXPECT_EQ(s->Read(buf, 8), 2);

  TDocFileStream nilStream(nullptr);
  EXPECT_EQ(nilStream.LastError(), "Stream is nil!");
  EXPECT_EQ(nilStream.Read(buf, 1), -1);
  EXPECT_EQ(nilStream.LastError(), "Stream is nil");
  TDocFileStorage nilStorage(nullptr, 0);
  EXPECT_EQ(nilStorage.LastError(), "Storage is nil");
  EXPECT_FALSE(nilStorage.OpenStream("x", AccessMode::Read));
  EXPECT_EQ(nilStorage.LastError(), "Storage is nil");
}

TEST_F(DocFile, SectorChainLoopIsAnError) {
  // Point the big stream's first sector at itself in the allocation table.
  std::string bytes = tessatest::ReadWholeFile(path);
  const size_t at = bytes.find(std::string(512, 'B'));
  ASSERT_NE(at, std::string::npos);
  // Sector n starts at 512 + n * 512, after the header: offset 2048 gives sector 3.
  const uint32_t sector = uint32_t((at - 512) / 512);
  // The header's list of allocation-table sectors starts at 0x4C; the low two bytes are enough for
  // a file this small.
  const uint32_t fatSector = uint32_t(uint8_t(bytes[0x4C])) | uint32_t(uint8_t(bytes[0x4D])) << 8;
  // Entries take four bytes, so sector 3 with the table in sector 0 gives 512 + 0 + 12 = 524. This
  // holds for sectors below 128, the entries one table sector has.
  const size_t entry = 512 + size_t(fatSector) * 512 + size_t(sector) * 4;
  bytes.replace(entry, 4, Le32(sector));
  tessatest::WriteWholeFile(path, bytes);

  std::string error;
  auto storage = OpenCompoundFile(path, AccessMode::Read, &error);
  if (!storage) return;  // refused at open: fine too
  std::string text;
  EXPECT_FALSE(ReadStreamText(*storage, "big", text));
  EXPECT_EQ(text, "");
  // Damage to one chain must leave streams outside it readable.
  EXPECT_TRUE(ReadStreamText(*storage, "plain", text));
}
