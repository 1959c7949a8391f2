/*
 * Reads OLE2 compound files through libgsf and builds new ones in memory. OpenCompoundFile gives
 * the root TDocFileStorage, from which OpenStorage and OpenStream go one level down at a time;
 * each object owns one libgsf reference and drops it when destroyed. ReadStreamText copies a
 * single stream, while ReadCompoundTree walks a storage into CompoundNode values that
 * WriteCompoundFile can turn back into bytes. The size a stream claims is checked against the
 * file's size and a budget before memory is set aside for it.
 */
#include "platform/docfile.h"

#include "platform/fs.h"

#include <gsf/gsf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace platform::docfile {

namespace {

// Must run before libgsf is used, so both entry points, OpenCompoundFile and WriteCompoundFile,
// call it first. Threads that arrive together wait until the one initialization is done.
void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

// Takes over err: the message is copied before the error that holds it is freed. fallback serves
// when no error was set.
std::string TakeError(GError* err, const char* fallback) {
  std::string s = err && err->message ? err->message : fallback;
  if (err) g_error_free(err);
  return s;
}

}  // namespace

// ---- stream -------------------------------------------------------------------
TDocFileStream::TDocFileStream(GsfInput* stream) : stream_(stream) {
  if (!stream_) error_ = "Stream is nil!";
}

TDocFileStream::~TDocFileStream() {
  if (stream_) g_object_unref(stream_);
}

// Returns the bytes read, 0 at the end of the stream and -1 on failure.
int32_t TDocFileStream::Read(void* buffer, int32_t count) {
  if (!stream_) {
    error_ = "Stream is nil";
    return -1;
  }
  error_.clear();
  if (count < 0) {
    error_ = "Invalid count";
    return -1;
  }
  const gsf_off_t left = gsf_input_remaining(stream_);
  // A request is cut to what is left: with 10 bytes left, a count of 64 yields 10 and the next
  // call 0. Callers that need a whole stream therefore compare the result with the size they asked
  // for.
  const size_t n = size_t(std::min<gsf_off_t>(left, count));
  if (n == 0) return 0;
  if (!gsf_input_read(stream_, n, static_cast<guint8*>(buffer))) {
    error_ = "Read error in compound-file stream";
    return -1;
  }
  return int32_t(n);
}

int64_t TDocFileStream::Size() const { return stream_ ? int64_t(gsf_input_size(stream_)) : -1; }

// ---- storage ------------------------------------------------------------------
TDocFileStorage::TDocFileStorage(GsfInfile* storage, uint64_t fileSize) : storage_(storage), fileSize_(fileSize) {
  if (!storage_) error_ = "Storage is nil";
}

TDocFileStorage::~TDocFileStorage() {
  if (storage_) g_object_unref(storage_);
}

std::unique_ptr<TDocFileStream> TDocFileStorage::OpenStream(std::string_view name, AccessMode mode) {
  if (!storage_) {
    error_ = "Storage is nil";
    return nullptr;
  }
  error_.clear();
  if (mode != AccessMode::Read) {
    error_ = "Access denied: compound files are opened read-only";
    return nullptr;
  }
  // libgsf wants a NUL-terminated string, which a string_view need not be. The nullptr after the
  // name ends the path, so one name reaches a direct child only.
  const std::string n(name);
  GError* err = nullptr;
  GsfInput* child = gsf_infile_child_by_vname(storage_, n.c_str(), nullptr);
  (void)err;
  if (!child) {
    error_ = "%1 could not be found: " + n;
    return nullptr;
  }
  // Streams of a compound file are GsfInfile objects too, so the type alone does not tell them
  // from storages. The child count does: -1 for a stream, 0 or more for a storage, even an empty
  // one.
  if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
    g_object_unref(child);
    error_ = "Not a stream: " + n;
    return nullptr;
  }
  // The new object takes over the reference that the lookup returned, hence no unref on this path.
  return std::make_unique<TDocFileStream>(child);
}

std::unique_ptr<TDocFileStorage> TDocFileStorage::OpenStorage(std::string_view name) {
  if (!storage_) {
    error_ = "Storage is nil";
    return nullptr;
  }
  error_.clear();
  const std::string n(name);
  GsfInput* child = gsf_infile_child_by_vname(storage_, n.c_str(), nullptr);
  if (!child) {
    error_ = "%1 could not be found: " + n;
    return nullptr;
  }
  if (!GSF_IS_INFILE(child) || gsf_infile_num_children(GSF_INFILE(child)) < 0) {
    g_object_unref(child);
    error_ = "Not a storage: " + n;
    return nullptr;
  }
  // The file's size is handed down, so the limit on stream sizes is the same at every depth.
  return std::make_unique<TDocFileStorage>(GSF_INFILE(child), fileSize_);
}

std::vector<TDocFileStorage::Entry> TDocFileStorage::Children() {
  std::vector<Entry> out;
  if (!storage_) {
    error_ = "Storage is nil";
    return out;
  }
  error_.clear();
  const int n = gsf_infile_num_children(storage_);
  for (int i = 0; i < n; ++i) {
    const char* name = gsf_infile_name_by_index(storage_, i);
    if (!name) continue;
    Entry e;
    e.name = name;
    // The child is opened only to learn whether it is a storage, and released at once.
    GsfInput* child = gsf_infile_child_by_index(storage_, i);
    if (child) {
      e.storage = GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
      g_object_unref(child);
    } else {
      continue;  // a damaged entry is left out
    }
    out.push_back(std::move(e));
  }
  return out;
}

// ---- files --------------------------------------------------------------------
bool IsCompoundFile(const std::string& fileName) {
  static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  const int fd = platform::fs::OpenRegularFile(fileName);
  if (fd < 0) return false;
  unsigned char head[8];
  // A file shorter than eight bytes gives a short read and so false; the comparison runs only once
  // head is filled.
  const bool ok = ::read(fd, head, sizeof head) == ssize_t(sizeof head) && std::memcmp(head, kSignature, 8) == 0;
  ::close(fd);
  return ok;
}

std::unique_ptr<TDocFileStorage> OpenCompoundFile(const std::string& fileName, AccessMode mode, std::string* error) {
  InitGsf();
  if (mode != AccessMode::Read) {
    if (error) *error = "Access denied: compound files are opened read-only";
    return nullptr;
  }
  struct stat st {};
  // Checked before opening, since opening a FIFO could wait for a writer. stat follows symbolic
  // links, so a link to a regular file passes.
  if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = "not a regular file: " + fileName;
    return nullptr;
  }
  GError* err = nullptr;
  GsfInput* input = gsf_input_stdio_new(fileName.c_str(), &err);
  if (!input) {
    if (error) *error = TakeError(err, "cannot open the file");
    return nullptr;
  }
  // err is still null here because the first call succeeded; GLib requires that of an error
  // location passed in.
  GsfInfile* ole = gsf_infile_msole_new(input, &err);
  // The infile holds its own reference to the input, so this one is dropped whether or not the
  // call succeeded.
  g_object_unref(input);
  if (!ole) {
    if (error) *error = TakeError(err, "not a compound file");
    return nullptr;
  }
  return std::make_unique<TDocFileStorage>(ole, uint64_t(st.st_size));
}

bool ReadStreamText(TDocFileStorage& storage, std::string_view streamName, std::string& text, uint64_t budget) {
  // Cleared first and filled only at the very end, so each failure leaves text empty.
  text.clear();
  auto stream = storage.OpenStream(streamName, AccessMode::Read);
  if (!stream) return false;
  const int64_t size = stream->Size();
  // Refuses the size before allocating: a stream claiming 5,000 bytes in a 4,096-byte file fails
  // here. INT32_MAX is a limit of its own because Read takes a 32-bit count.
  if (size < 0 || uint64_t(size) > storage.FileSize() || uint64_t(size) > budget || size > INT32_MAX) {
    storage.SetLastError("Stream larger than its file or the budget: " + std::string(streamName));
    return false;
  }
  std::string bytes(size_t(size), '\0');
  if (size > 0 && stream->Read(bytes.data(), int32_t(size)) != int32_t(size)) {
    // The stream and its error text go away on return, so the reason is moved to the storage,
    // where the caller looks for it.
    storage.SetLastError(stream->LastError() + ": " + std::string(streamName));
    return false;
  }
  text = std::move(bytes);
  return true;
}

}  // namespace platform::docfile

namespace platform::docfile {

namespace {

// Fills node with the children of storage, depth first. budget is one count shared by the whole
// recursion, while depth is each branch's own: with a maxDepth of 1 the root's streams are read,
// but any sub-storage fails at depth 0.
bool ReadTree(TDocFileStorage& storage, CompoundNode& node, uint64_t& budget, uint32_t depth, std::string& error) {
  if (depth == 0) {
    error = "compound file nested too deep";
    return false;
  }
  for (const TDocFileStorage::Entry& e : storage.Children()) {
    CompoundNode child;
    child.name = e.name;
    child.storage = e.storage;
    if (e.storage) {
      auto sub = storage.OpenStorage(e.name);
      if (!sub) {
        error = storage.LastError();
        return false;
      }
      if (!ReadTree(*sub, child, budget, depth - 1, error)) return false;
    } else {
      // Copied as stored (a compressed body stays compressed).
      auto stream = storage.OpenStream(e.name, AccessMode::Read);
      const int64_t size = stream ? stream->Size() : -1;
      if (!stream || size < 0 || uint64_t(size) > budget || uint64_t(size) > storage.FileSize()) {
        error = "cannot read stream " + e.name;
        return false;
      }
      child.data.resize(size_t(size));
      if (size > 0 && stream->Read(child.data.data(), int32_t(size)) != int32_t(size)) {
        error = "cannot read stream " + e.name + ": " + stream->LastError();
        return false;
      }
      if (child.data.size() > budget) {
        error = "compound file larger than its budget";
        return false;
      }
      // Leaves the rest for the streams that follow: of a budget of 100, a stream of 60 leaves 40,
      // and a later one of 50 is refused.
      budget -= child.data.size();
    }
    node.children.push_back(std::move(child));
  }
  return true;
}

// Writes the children of node only; the name and data of node itself are not used here.
bool WriteChildren(GsfOutfile* out, const CompoundNode& node) {
  for (const CompoundNode& c : node.children) {
    GsfOutput* child = gsf_outfile_new_child(out, c.name.c_str(), c.storage);
    if (!child) return false;
    bool ok = c.storage ? WriteChildren(GSF_OUTFILE(child), c)
                        : (c.data.empty() || gsf_output_write(child, c.data.size(), reinterpret_cast<const guint8*>(c.data.data())));
    // The close stands before ok so that it runs even after a failed write; the other way round,
    // && would skip it.
    ok = gsf_output_close(child) && ok;
    g_object_unref(child);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Children are appended to root in directory order. After a failure root keeps those read before
// it, so its content counts only when the result is true.
bool ReadCompoundTree(TDocFileStorage& storage, CompoundNode& root, uint64_t budget, uint32_t maxDepth,
                      std::string& error) {
  root.storage = true;
  return ReadTree(storage, root, budget, maxDepth, error);
}

// On failure bytes is left as it was and only error is set.
bool WriteCompoundFile(const CompoundNode& root, std::string& bytes, std::string& error) {
  InitGsf();
  GsfOutput* mem = gsf_output_memory_new();
  GsfOutfile* ole = gsf_outfile_msole_new(mem);
  bool ok = ole && WriteChildren(ole, root);
  if (ole) {
    // Closing the container writes its directory and allocation tables into mem, so it must come
    // before the bytes are fetched.
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
  }
  if (ok) {
    const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem));
    // Copied while mem is alive, because the data belongs to it and goes with the unref below.
    bytes.assign(reinterpret_cast<const char*>(data), size_t(gsf_output_size(mem)));
  } else {
    error = "cannot write the compound file";
  }
  gsf_output_close(mem);
  g_object_unref(mem);
  return ok;
}

}  // namespace platform::docfile
