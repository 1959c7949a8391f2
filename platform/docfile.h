#pragma once
// Compound files (OLE2 structured storage) read through libgsf: a storage,
// its streams, and reading one stream whole. Everything here is read-only:
// a request for write access or a write fails with an error text. Failures
// are reported through LastError and -1 results, never exceptions.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GsfInput GsfInput;
typedef struct _GsfInfile GsfInfile;

namespace platform::docfile {

enum class AccessMode { Read, ReadWrite };

// One stream of a storage, in the manner of the class library's stream
// class (32-bit sizes and offsets).
class TDocFileStream {
public:
  explicit TDocFileStream(GsfInput* stream);  // takes over the reference; null allowed
  ~TDocFileStream();
  TDocFileStream(const TDocFileStream&) = delete;
  TDocFileStream& operator=(const TDocFileStream&) = delete;

  // Streams are read-only here.
  int32_t Read(void* buffer, int32_t count);
  int64_t Size() const;
  const std::string& LastError() const { return error_; }

private:
  GsfInput* stream_ = nullptr;
  std::string error_;
};

class TDocFileStorage {
public:
  struct Entry {
    std::string name;
    bool storage = false;  // a sub-storage, else a stream
  };

  // fileSize: the size of the compound file the storage lies in (streams
  // claiming more are refused); takes over the reference; null allowed.
  TDocFileStorage(GsfInfile* storage, uint64_t fileSize);
  ~TDocFileStorage();
  TDocFileStorage(const TDocFileStorage&) = delete;
  TDocFileStorage& operator=(const TDocFileStorage&) = delete;

  // A direct child stream; null with LastError set on failure.
  std::unique_ptr<TDocFileStream> OpenStream(std::string_view name, AccessMode mode);
  // A direct child storage; null with LastError set on failure.
  std::unique_ptr<TDocFileStorage> OpenStorage(std::string_view name);
  // The direct children in directory order (empty with LastError on failure).
  std::vector<Entry> Children();
  uint64_t FileSize() const { return fileSize_; }
  const std::string& LastError() const { return error_; }
  void SetLastError(std::string error) { error_ = std::move(error); }

private:
  GsfInfile* storage_ = nullptr;
  uint64_t fileSize_ = 0;
  std::string error_;
};

// True when the file starts with the compound-file signature.
bool IsCompoundFile(const std::string& fileName);
// Opens the storage of a compound file; null when it cannot be opened (the
// reason in error). Only AccessMode::Read is possible.
std::unique_ptr<TDocFileStorage> OpenCompoundFile(const std::string& fileName, AccessMode mode,
                                                  std::string* error = nullptr);

// Reads the named direct child stream whole into text. False, with text empty, when the stream cannot be
// opened or read, or is larger than the compound file or budget (the reason
// in the storage's LastError).
bool ReadStreamText(TDocFileStorage& storage, std::string_view streamName, std::string& text,
                    uint64_t budget = 256ull << 20);

}  // namespace platform::docfile

namespace platform::docfile {

// A compound file's tree held in memory, for writing one.
struct CompoundNode {
  std::string name;
  bool storage = false;
  std::string data;  // a stream's bytes
  std::vector<CompoundNode> children;
};

// Reads a storage's whole tree (at most budget bytes of streams and
// maxDepth levels). False with the reason in error.
bool ReadCompoundTree(TDocFileStorage& storage, CompoundNode& root, uint64_t budget, uint32_t maxDepth,
                      std::string& error);
// A compound file holding root's children, as bytes.
bool WriteCompoundFile(const CompoundNode& root, std::string& bytes, std::string& error);

}  // namespace platform::docfile
