#pragma once
// Byte streams of the toolkit, one implementation for every layer: the PDF
// objects keep stream data in memory streams, the tokeniser reads them, the
// raster images load from and save to them, and a file stream lends its
// descriptor to the read-only file mapping.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/base/DataTypes_unit.h"

namespace pdfbase {

enum class TSeekOrigin { Begin, Current, End };

class TStream {
public:
  virtual ~TStream() = default;
  // Reads up to count bytes at the position; returns how many were read.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes at the position; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t GetSize() const = 0;
  virtual int64_t GetPosition() const = 0;
  // A position past the end is allowed; reading there gives nothing.
  virtual void SetPosition(int64_t position) = 0;

  int64_t Size() const { return GetSize(); }
  int64_t Position() const { return GetPosition(); }
  // New position; raises when the result would be negative.
  int64_t Seek(int64_t offset, TSeekOrigin origin);
  // Raise "Stream read error" / "Stream write error" on a short transfer.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  void WriteBytes(std::string_view bytes) { WriteBuffer(bytes.data(), int64_t(bytes.size())); }
  // Copies count bytes from source's position, or all of source from
  // position 0 when count is 0.
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream final : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}
  explicit TMemoryStream(const TByteArray& bytes) : bytes_(bytes.begin(), bytes.end()) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t GetSize() const override { return int64_t(bytes_.size()); }
  int64_t GetPosition() const override { return position_; }
  void SetPosition(int64_t position) override { position_ = position < 0 ? 0 : position; }

  // The next byte (0..255), or -1 at the end; the fast path of the tokeniser.
  int ReadByte() {
    if (position_ >= int64_t(bytes_.size())) return -1;
    return static_cast<unsigned char>(bytes_[size_t(position_++)]);
  }
  // The bytes held; changing them directly leaves the position alone.
  const std::string& Bytes() const { return bytes_; }
  std::string& Bytes() { return bytes_; }
  const uint8_t* Memory() const { return reinterpret_cast<const uint8_t*>(bytes_.data()); }
  uint8_t* Memory() { return reinterpret_cast<uint8_t*>(bytes_.data()); }
  // The old bytes go with their memory (a move of a short string would
  // keep the old buffer).
  void SetBytes(std::string bytes) {
    bytes_.swap(bytes);
    position_ = 0;
  }
  void Clear() {
    bytes_.clear();
    position_ = 0;
  }
  // Replaces the content with the file's bytes (position 0); raises
  // EPDFError when the file cannot be read.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

private:
  std::string bytes_;
  int64_t position_ = 0;
};

// A stream on a disk file, whose descriptor the file mapping can share.
// Descriptors are opened close-on-exec and never through a symlink when
// created.
class TFileStream final : public TStream {
public:
  enum TMode { fmOpenRead, fmCreate, fmOpenReadWrite };
  TFileStream(const std::string& fileName, TMode mode);
  // Works on a descriptor that stays its owner's (it is never closed here);
  // Position is where the descriptor stands when its owner knows it (a file
  // just created stands at 0), -1 for a stream that asks it.
  TFileStream(int borrowedDescriptor, const std::string& fileName, int64_t position = -1);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t GetSize() const override;
  int64_t GetPosition() const override;
  void SetPosition(int64_t position) override;
  int Handle() const { return fd_; }
  const std::string& FileName() const { return fileName_; }

  // Collects writes in a buffer of Size bytes and hands them to the file
  // when it is full, before any read, seek or size query, and at Flush: a
  // writer of many small pieces then costs one system call per buffer.
  // The owner must call Flush before it trusts the file (a failure there
  // raises; the destructor's own last flush can only drop the bytes).
  void BufferWrites(size_t size);
  void Flush();

private:
  // Writes Count bytes at the descriptor's position; the number written.
  int64_t WriteThrough(const void* buffer, int64_t count);
  bool FlushPending() const;

  int fd_ = -1;
  bool owned_ = true;
  std::string fileName_;
  size_t bufferSize_ = 0;
  mutable std::string pending_;  // written, not yet handed to the file
  // Where the buffered bytes go in the file (the descriptor's position
  // while they wait), -1 when not known; a buffered stream asks the
  // descriptor once, not once per position query.
  mutable int64_t pendingAt_ = -1;
  // Bytes written since the disk was last asked to take them: a large
  // output is written out as it grows, not all at its closing flush.
  int64_t unsent_ = 0;
};

// Copies Count bytes from Source's position into Dest, or all of Source from
// position 0 when Count is 0, through one buffer of at most 1 MiB; a short
// read raises. Returns the bytes copied.
int64_t CopyStreamBytes(TStream& Source, TStream& Dest, int64_t Count);

}  // namespace pdfbase
