/*
 * Implements the stream base class and its memory and file versions. The base builds Seek,
 * ReadBuffer, WriteBuffer and CopyFrom on the virtual Read, Write and position calls, and turns
 * short transfers into exceptions. A file stream can collect small writes in pending_; reading,
 * seeking or asking for the size sends them out first, so file order is kept. pendingAt_ is the
 * file offset where pending_ begins, or -1 when it is not known and must be asked from the system.
 */
#include "pdf/base/Streams_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "pdf/base/BaseRoutines_unit.h"
#include "platform/fs.h"

namespace pdfbase {

int64_t TStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == TSeekOrigin::Begin     ? 0
                       : origin == TSeekOrigin::Current ? GetPosition()
                                                        : GetSize();
  // With a size of 100, origin End and offset -10 give 90. Only negative results are refused here;
  // a position past the end is passed on.
  const int64_t p = base + offset;
  if (p < 0) RaiseNamedError("Invalid stream position", "TStream.Seek");
  SetPosition(p);
  return p;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count > 0 && Read(buffer, count) != count) RaiseError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) RaiseError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) { return CopyStreamBytes(source, *this, count); }

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t size = int64_t(bytes_.size());
  if (count <= 0 || position_ >= size) return 0;
  const int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, bytes_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = position_ + count;
  // Grows only as far as needed: size 10, position 8 and 5 bytes make the size 13, overwriting the
  // last two old bytes.
  if (end > int64_t(bytes_.size())) bytes_.resize(size_t(end));
  std::memcpy(bytes_.data() + position_, buffer, size_t(count));
  position_ = end;
  return count;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, TFileStream::fmOpenRead);
  // Read into a local string first, so a failed read leaves the stream's earlier contents
  // untouched.
  std::string data(size_t(f.GetSize()), '\0');
  f.ReadBuffer(data.data(), int64_t(data.size()));
  SetBytes(std::move(data));
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  TFileStream f(fileName, TFileStream::fmCreate);
  f.WriteBuffer(bytes_.data(), int64_t(bytes_.size()));
}

TFileStream::TFileStream(const std::string& fileName, TMode mode) : fileName_(fileName) {
  int flags = O_CLOEXEC;
  switch (mode) {
    // A FIFO or device named as input must not block the open; the type
    // check below refuses it at once.
    case fmOpenRead: flags |= O_RDONLY | O_NONBLOCK; break;
    // O_NOFOLLOW makes the open fail if the name is a symbolic link, so creating a file does not
    // truncate the link's target.
    case fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    case fmOpenReadWrite: flags |= O_RDWR | O_NONBLOCK; break;
  }
  fd_ = platform::fs::OpenFile(fileName, flags, 0644);
  if (fd_ < 0)
    throw EPDFError(std::string(mode == fmCreate ? "Cannot create file \"" : "Cannot open file \"") +
                        fileName + "\". " + std::strerror(errno),
                    TPDFErrorKind::ResourceMissing);
  if (mode != fmCreate) {
    struct stat st {};
    // Tests the opened descriptor, not the name, which could point elsewhere by now. The
    // descriptor is closed by hand because the destructor does not run when a constructor throws.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      throw EPDFError("Cannot open file \"" + fileName + "\". Not a regular file",
                      TPDFErrorKind::Unsupported);
    }
  }
}

// The descriptor stays the caller's and is not closed here. A negative position means unknown, and
// GetPosition then asks the system.
TFileStream::TFileStream(int borrowedDescriptor, const std::string& fileName, int64_t position)
    : fd_(borrowedDescriptor), owned_(false), fileName_(fileName), pendingAt_(position < 0 ? -1 : position) {}

// A failed flush goes unreported here, as a destructor should not throw; call Flush first to learn
// of write errors.
TFileStream::~TFileStream() {
  FlushPending();
  if (fd_ >= 0 && owned_) ::close(fd_);
}

void TFileStream::BufferWrites(size_t size) {
  // Pending bytes go out under the old size before the new one applies; size 0 turns buffering
  // off.
  Flush();
  bufferSize_ = size;
}

bool TFileStream::FlushPending() const {
  if (pending_.empty()) return true;
  const int64_t count = int64_t(pending_.size());
  const int64_t written = const_cast<TFileStream*>(this)->WriteThrough(pending_.data(), count);
  // Cleared even after a short write, so the bytes are not sent twice; the offset then becomes
  // unknown.
  pending_.clear();
  pendingAt_ = pendingAt_ >= 0 && written == count ? pendingAt_ + written : -1;
  return written == count;
}

void TFileStream::Flush() {
  if (!FlushPending()) RaiseError("Stream write error");
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  Flush();
  // The read moves the file offset, so the remembered one no longer holds.
  pendingAt_ = -1;
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd_, static_cast<uint8_t*>(buffer) + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (bufferSize_ > 0 && count > 0) {
    // With a buffer of 100 holding 60, a piece of 50 sends the 60 and is then buffered; a piece of
    // 150 is written directly after them.
    if (pending_.size() + size_t(count) <= bufferSize_) {
      if (pending_.capacity() < bufferSize_) pending_.reserve(bufferSize_);
      pending_.append(static_cast<const char*>(buffer), size_t(count));
      return count;
    }
    // Too much for the buffer: what it holds goes first, then this piece
    // is buffered or, when it is larger than the buffer, written through.
    if (!FlushPending()) return 0;
    if (size_t(count) < bufferSize_) {
      pending_.append(static_cast<const char*>(buffer), size_t(count));
      return count;
    }
  }
  const int64_t written = WriteThrough(buffer, count);
  pendingAt_ = pendingAt_ >= 0 && written == count ? pendingAt_ + written : -1;
  return written;
}

int64_t TFileStream::WriteThrough(const void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, static_cast<const uint8_t*>(buffer) + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  constexpr int64_t kWriteBackStep = int64_t(16) << 20;
  // Asks for write-back to start after each 16 MiB or more, so that dirty pages do not pile up
  // until the end.
  if ((unsent_ += done) >= kWriteBackStep) {
    platform::fs::StartWriteBack(fd_);
    unsent_ = 0;
  }
  return done;
}

int64_t TFileStream::GetSize() const {
  if (!FlushPending()) RaiseError("Stream write error");
  struct stat st {};
  if (::fstat(fd_, &st) != 0) RaiseNamedError(std::strerror(errno), "TFileStream.Size");
  return st.st_size;
}

int64_t TFileStream::GetPosition() const {
  // Answers without a system call: offset 1000 with 24 pending bytes gives 1024. This relies on
  // nothing else moving the descriptor.
  if (bufferSize_ > 0 && pendingAt_ >= 0) return pendingAt_ + int64_t(pending_.size());
  const off_t p = ::lseek(fd_, 0, SEEK_CUR);
  if (p < 0) RaiseNamedError(std::strerror(errno), "TFileStream.Position");
  if (bufferSize_ > 0) pendingAt_ = int64_t(p);
  return p + int64_t(pending_.size());
}

void TFileStream::SetPosition(int64_t position) {
  Flush();
  pendingAt_ = -1;
  if (::lseek(fd_, position < 0 ? 0 : position, SEEK_SET) < 0)
    RaiseNamedError(std::strerror(errno), "TFileStream.Seek");
}

int64_t CopyStreamBytes(TStream& Source, TStream& Dest, int64_t Count) {
  // Count 0 means the whole source from its start; any other count copies from the current
  // position.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.GetSize();
  }
  if (Count <= 0) return 0;
  constexpr int64_t kMaxBuffer = 0xFFFFF;
  // At most 1,048,575 bytes at a time, so 3,000,000 bytes go as two full pieces and one of
  // 902,850. A source that ends early raises in ReadBuffer, leaving the earlier pieces in Dest.
  std::vector<char> buffer(size_t(std::min(Count, kMaxBuffer)));
  int64_t left = Count;
  while (left > 0) {
    const int64_t n = std::min<int64_t>(left, int64_t(buffer.size()));
    Source.ReadBuffer(buffer.data(), n);
    Dest.WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return Count;
}

}  // namespace pdfbase
