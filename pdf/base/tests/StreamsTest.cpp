// File streams that collect their writes in a buffer: positions, reads,
// seeks and sizes see every byte written, and a write the file refuses is
// an error when the buffer is handed on.
#include "pdf/base/Streams_unit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/TestSupport.h"

namespace pdfbase {
namespace {

TEST(FileStreams, BufferedWritesAreSeenByEveryQuery) {
  tessatest::TempFolder dir("streams");
  const std::string path = dir / "out.bin";
  {
    TFileStream f(path, TFileStream::fmCreate);
    f.BufferWrites(64);
    f.WriteBytes("head:");
    EXPECT_EQ(f.Position(), 5);
    const std::string big(100, 'x');  // larger than the buffer: written through
    f.WriteBytes(big);
    f.WriteBytes("tail");
    EXPECT_EQ(f.Position(), 109);
    EXPECT_EQ(f.Size(), 109);
    // A patch written back over the start, then on at the end.
    f.SetPosition(0);
    f.WriteBytes("HEAD");
    f.SetPosition(109);
    f.WriteBytes("!");
    f.SetPosition(105);
    char back[5] = {};
    EXPECT_EQ(f.Read(back, 5), 5);
    EXPECT_EQ(std::string(back, 5), "tail!");
  }
  EXPECT_EQ(tessatest::ReadWholeFile(path), "HEAD:" + std::string(100, 'x') + "tail!");
}

// A file larger than the step at which its data is sent to the disk while
// it grows keeps every byte, also one written back over its start.
TEST(FileStreams, LargeFilesAreWrittenOutAsTheyGrow) {
  tessatest::TempFolder dir("streams");
  const std::string path = dir / "large.bin";
  std::string expected;
  {
    TFileStream f(path, TFileStream::fmCreate);
    f.BufferWrites(1 << 20);
    for (int i = 0; i < 40; ++i) {
      const std::string piece(1 << 20, char('a' + i % 26));
      f.WriteBytes(piece);
      expected += piece;
    }
    f.SetPosition(0);
    f.WriteBytes("HEAD");
    expected.replace(0, 4, "HEAD");
    f.Flush();
  }
  EXPECT_TRUE(tessatest::ReadWholeFile(path) == expected);
}

TEST(FileStreams, RefusedWriteFailsTheFlush) {
  tessatest::TempFolder dir("streams");
  const std::string path = dir / "full.bin";
  tessatest::ScopedFileSizeLimit limit(4096);  // the disk fills up
  TFileStream f(path, TFileStream::fmCreate);
  f.BufferWrites(size_t(1) << 16);
  const std::string block(3000, 'y');
  f.WriteBytes(block);
  f.WriteBytes(block);  // still in the buffer: no error yet
  EXPECT_THROW(f.Flush(), EPDFError);
}

}  // namespace
}  // namespace pdfbase
