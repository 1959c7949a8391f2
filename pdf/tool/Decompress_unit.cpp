#include "pdf/tool/Decompress_unit.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string_view>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/core/PDFFilters_unit.h"
#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "pdf/raster/TIFFImage_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/DocumentOptions_unit.h"
#include "pdf/tool/SharedOptions_unit.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"

namespace pdftool {

using namespace pdfcore;

namespace {

int32_t IntegerOf(TPDFWriter& writer, TPDFDictionary* dict, const char* key) {
  TPDFObject* v = writer.ResolveObject(dict->GetValue(key));
  return v && v->IsNumber() ? static_cast<TPDFNumber*>(v)->IntValue : 0;
}

std::string NameOf(TPDFWriter& writer, TPDFObject* o) {
  o = writer.ResolveObject(o);
  return o && o->IsName() ? static_cast<TPDFName*>(o)->Value : std::string();
}

// Decoded streams above this size wait in a spill file until the save
// copies them out, so the decoded document is never held in memory whole.
constexpr size_t kSpillThreshold = size_t(1) << 20;

// An unlinked-at-the-end temporary file that decoded stream data is
// appended to; the writer copies each stream out of it when it saves.
class TSpillFile {
public:
  ~TSpillFile() {
    if (map_) ::munmap(map_, mapLength_);
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) platform::fs::DeleteFile(path_);
  }
  int64_t Size() const { return size_; }
  void Append(std::string_view data) {
    Open();
    for (size_t done = 0; done < data.size();) {
      const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, size_ + int64_t(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail();
      done += size_t(n);
    }
    size_ += int64_t(data.size());
  }
  // Room bytes past the end, mapped for writing, so that a decoder writes
  // into the file's own pages; an earlier such mapping is let go first. The
  // room is written with zeros first: so the disk space is taken where a
  // full disk is an error, not a signal that kills the process when the
  // mapping is written, and the pages come through the write path, which
  // costs much less than faulting each one in. Only on file systems that
  // keep the space so taken for later writes into its pages (not those that
  // copy on write). Nil when the room or the mapping cannot be had.
  uint8_t* MapTail(size_t room) {
    Unmap();
    Open();
    const auto page = int64_t(::sysconf(_SC_PAGESIZE));
    const int64_t start = size_ / page * page;
    const auto lead = size_t(size_ - start);
    void* map = MAP_FAILED;
    if (ReservesWrittenSpace() && WriteZeros(room))
      map = ::mmap(nullptr, lead + room, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, start);
    if (map == MAP_FAILED) {
      CutBack();
      return nullptr;
    }
    map_ = map;
    mapLength_ = lead + room;
    return static_cast<uint8_t*>(map) + lead;
  }
  // Ends the mapping of MapTail; its first Used bytes are appended.
  void KeepTail(size_t used) {
    Unmap();
    if (::ftruncate(fd_, size_ + int64_t(used)) != 0) Fail();
    size_ += int64_t(used);
  }
  // Ends the mapping of MapTail, appending nothing.
  void DropTail() {
    Unmap();
    if (fd_ >= 0) CutBack();
  }
  // Drops what was appended since At.
  void Rollback(int64_t at) {
    if (fd_ >= 0 && at < size_ && ::ftruncate(fd_, at) != 0) Fail();
    size_ = std::min(size_, at);
  }
  // Points Stream at the bytes appended since At.
  void Hold(TPDFStream* stream, int64_t at) {
    stream->Data->SetBytes({});
    stream->SourceFile = path_;
    stream->SourceOffset = at;
    stream->Deferred = true;
    stream->Dictionary->SetInteger("Length", int32_t(size_ - at));
  }

private:
  void Open() {
    if (fd_ >= 0) return;
    path_ = platform::ids::MakeTempFile(pdfbase::GetTempSubfolder(), "~spill");
    // Read access too: a shared mapping needs it.
    fd_ = platform::fs::OpenFile(path_, O_RDWR);
    if (fd_ < 0) Fail();
  }
  bool ReservesWrittenSpace() const {
    struct statfs fs {};
    if (::fstatfs(fd_, &fs) != 0) return false;
    return fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC || fs.f_type == TMPFS_MAGIC;
  }
  bool WriteZeros(size_t count) {
    static const std::string zeros(size_t(1) << 20, '\0');
    for (size_t done = 0; done < count;) {
      const ssize_t n = ::pwrite(fd_, zeros.data(), std::min(zeros.size(), count - done), size_ + int64_t(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  void Unmap() {
    if (map_) ::munmap(map_, mapLength_);
    map_ = nullptr;
    mapLength_ = 0;
  }
  // The file cut back to what was appended.
  void CutBack() {
    if (::ftruncate(fd_, size_) != 0) Fail();
  }
  [[noreturn]] void Fail() const {
    pdfbase::RaiseNamedError(path_ + ": " + std::strerror(errno), "DecompressStreams");
  }
  std::string path_;
  int fd_ = -1;
  int64_t size_ = 0;
  void* map_ = nullptr;
  size_t mapLength_ = 0;
};

// Stores decoded data as it comes: in memory while it is small, in the
// spill file once it grows past the threshold.
class TDecodedSink {
public:
  TDecodedSink(TSpillFile& spill) : spill_(spill), at_(spill.Size()) {}
  void Add(std::string_view piece) {
    if (spilled_) {
      spill_.Append(piece);
      return;
    }
    held_.append(piece);
    if (held_.size() <= kSpillThreshold) return;
    spill_.Append(held_);
    held_.clear();
    held_.shrink_to_fit();
    spilled_ = true;
  }
  // Flate data Raw inflated at once into the spill file's own pages: no
  // buffer of the decoded size beside them and no copy through one. The
  // room is what may still be decoded (the limit of one decoder and the
  // document's budget) and one byte more, so that more is told apart. False
  // when that is not done (damaged or truncated data, more than the room, a
  // disk without the room): nothing is kept, and the piece-by-piece
  // inflater reads the data and reports it as it always has.
  bool InflateMapped(std::string_view raw, TPDFWriter& writer) {
    if (spilled_ || !held_.empty()) return false;
    const size_t limit = MaxDecodedSize();
    const int64_t left = writer.DecodedBudget - writer.DecodedBytes.load();
    if (left < 0) return false;
    // The stream's /Length is a 32-bit number.
    const size_t cap = std::min({limit, size_t(left), size_t(INT32_MAX) - 1}) + 1;
    const std::optional<size_t> made =
        InflateWholeInto(raw, cap, [this](size_t room) { return spill_.MapTail(room); });
    if (!made || *made > limit || int64_t(*made) > left) {
      spill_.DropTail();
      return false;
    }
    spill_.KeepTail(*made);
    writer.ChargeDecoded(int64_t(*made));
    spilled_ = *made > 0;
    return true;
  }
  bool Empty() const { return !spilled_ && held_.empty(); }
  void Store(TPDFWriter& writer, TPDFStream* stream) {
    if (spilled_)
      spill_.Hold(stream, at_);
    else
      writer.SetStreamContent(stream, held_);
  }
  void Drop() { spill_.Rollback(at_); }

private:
  TSpillFile& spill_;
  const int64_t at_;
  std::string held_;
  bool spilled_ = false;
};

// The stream's decoded data into Sink; false when it cannot be decoded.
bool DecodeInto(TPDFWriter& writer, TPDFStream* stream, bool image, TDecodedSink& sink) {
  if (image) {
    TByteArray samples;
    DecodeImageStreamSamples(writer, stream, samples);
    sink.Add(std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size()));
    return true;
  }
  // Large Flate data is never decoded whole in memory: at once into the
  // spill file when it is held in memory, else piece by piece.
  try {
    if (stream->Data && !stream->Deferred && stream->Data->GetSize() > int64_t(kSpillThreshold) &&
        IsPlainFlateStream(stream) && sink.InflateMapped(stream->Data->Bytes(), writer))
      return true;
    if (DecodeStreamContentInPieces(stream, &writer, [&sink](std::string_view piece) { sink.Add(piece); }))
      return true;
  } catch (const pdfbase::EPDFError& e) {
    if (writer.BudgetExceeded()) throw;
    // As for whole data: the stream stays as it is, the reason in the log.
    platform::log::Error(e.what());
    sink.Drop();
    return false;
  }
  TByteArray bytes;
  GetStreamContent(stream, true, &writer, bytes);
  sink.Add(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return true;
}

void DecompressStreams(TPDFWriter& writer, bool images, TSpillFile& spill) {
  for (TPDFDictionaryElement* pair : writer.ObjectTable->Pairs) {
    TPDFObject* obj = pair->Value;
    if (!obj || !obj->IsStream()) continue;
    auto* stream = static_cast<TPDFStream*>(obj);
    try {
      const bool image = GetSubtypeName(stream->Dictionary) == "Image";
      if (image && !images) continue;
      TDecodedSink sink(spill);
      const bool decoded = DecodeInto(writer, stream, image, sink);
      // Past the document's budget nothing more is decoded; the run fails.
      writer.CheckDecodedBudget();
      if (!decoded || sink.Empty()) continue;
      if (image) stream->Dictionary->Remove("Decode");
      sink.Store(writer, stream);
      stream->Dictionary->Remove("Filter");
    } catch (const pdfbase::EPDFError& e) {
      if (e.Kind == pdfbase::TPDFErrorKind::ResourceMissing) throw;
      std::cout << e.what() << std::endl;
    } catch (const std::exception& e) {
      std::cout << e.what() << std::endl;
    }
  }
}

void PatchMetadata(TPDFReader& reader, TPDFWriter& writer) {
  TPDFObject* entry = reader.Catalog ? reader.Catalog->GetValue("Metadata") : nullptr;
  if (!entry || !entry->IsReference()) return;
  TPDFObject* held = writer.GetObjectByNumber(entry->ObjNum);
  if (!held || !held->IsStream()) return;
  auto* stream = static_cast<TPDFStream*>(held);
  const std::string text = GetStreamContentAsString(stream, true);
  if (text.empty()) return;
  writer.ReplaceMetadataStream(stream);
  writer.SetStreamContent(stream, PatchXMPProducer(text, ProducerText()));
  stream->Dictionary->Remove("Filter");
  stream->Dictionary->Remove("DecodeParms");
}

}  // namespace

void DecodeImageStreamSamples(TPDFWriter& writer, TPDFStream* stream, TByteArray& samples) {
  samples.clear();
  if (!stream) return;
  TByteArray data;
  GetStreamContent(stream, true, &writer, data);
  if (data.empty()) return;
  TPDFDictionary* dict = stream->Dictionary;
  bool codec = false, minIsWhite = false;
  auto noteFilter = [&](TPDFObject* f) {
    const std::string name = NameOf(writer, f);
    if (name == "JPXDecode" || name == "DCTDecode" || name == "JBIG2Decode") codec = true;
    if (name == "JBIG2Decode") minIsWhite = true;
  };
  if (TPDFObject* filter = writer.ResolveObject(dict->GetValue("Filter")); filter && filter->IsArray())
    for (TPDFObject* f : static_cast<TPDFArray*>(filter)->Items) noteFilter(f);
  else
    noteFilter(filter);

  pdfraster::TTIFFImage image;
  pdfraster::TImageProperties& p = image.Properties;
  if (minIsWhite) p.Flags |= pdfraster::pfMinIsWhite;
  image.Pixels.assign(data.begin(), data.end());
  p.Width = IntegerOf(writer, dict, "Width");
  p.Height = IntegerOf(writer, dict, "Height");
  const int32_t bits = IntegerOf(writer, dict, "BitsPerComponent");
  p.BitsPerSample = uint8_t(std::clamp(bits, 0, 16));
  int samplesPerPixel = 3;
  std::string word = "DeviceRGB";
  if (bits == 1) {
    word = "DeviceGray";
    samplesPerPixel = 1;
  }
  TPDFObject* space = writer.ResolveObject(dict->GetValue("ColorSpace"));
  if (space && space->IsName()) {
    word = static_cast<TPDFName*>(space)->Value;
  } else if (space && space->IsArray()) {
    const auto& items = static_cast<TPDFArray*>(space)->Items;
    if (!items.empty()) word = NameOf(writer, items[0]);
    if (word == "Separation" && items.size() > 2) word = NameOf(writer, items[2]);
    if (items.size() > 1)
      if (TPDFObject* profile = writer.ResolveObject(items[1]); profile && profile->IsStream()) {
        const int32_t n = IntegerOf(writer, static_cast<TPDFStream*>(profile)->Dictionary, "N");
        word = n == 1 ? "DeviceGray" : n == 4 ? "DeviceCMYK" : "DeviceRGB";
      }
    for (size_t i = 3; i < items.size(); ++i)
      if (items[i] && ((i == 3 && items[i]->IsReference()) || items[i]->IsString())) codec = false;
  }
  p.ColorKind = pdfraster::ckUnknown;
  if (word == "Indexed") {
    p.ColorKind = pdfraster::ckPalette;
    samplesPerPixel = 1;
    codec = false;
  } else if (word == "DeviceRGB" || word == "CalRGB") {
    p.ColorKind = pdfraster::ckRGB;
    samplesPerPixel = 3;
  } else if (word == "DeviceCMYK" || word == "CalCMYK") {
    p.ColorKind = pdfraster::ckCMYK;
    samplesPerPixel = 4;
  } else if (word == "DeviceGray" || word == "CalGray") {
    p.ColorKind = pdfraster::ckGray;
    samplesPerPixel = 1;
  }
  if (bits == 1) {
    p.ColorKind = pdfraster::ckGray;
    samplesPerPixel = 1;
  }
  p.SamplesPerPixel = uint8_t(samplesPerPixel);
  p.BitsPerPixel = uint8_t(std::min(255, samplesPerPixel * std::clamp(bits, 0, 16)));
  if (codec) image.NormalizeSamples();
  samples.assign(image.Pixels.begin(), image.Pixels.end());
}

int32_t DecompressPDF(const std::string& input, const std::string& output, const TDECOMPRESSparams& params) {
  int32_t step = -1;
  const std::string target = output.empty() ? input : output;
  TSaveStep reached = TSaveStep::Catalog;
  try {
    step = -200;
    std::unique_ptr<TPDFReader> reader = TPDFReader::Create(input, params.OpenPassword, false, false);
    // Without the right password the data cannot be decrypted: writing it
    // out as if it were plain would give a damaged copy.
    if (reader->HasEncryptEntry && (!reader->IsEncrypted || !reader->PasswordOpened))
      pdfbase::RaiseNamedError("The document needs a password that was not given or is wrong.",
                               "DecompressPDF", pdfbase::TPDFErrorKind::BadPassword);
    reader->StreamsInMemory = true;
    step = -205;
    reader->LoadAllObjects();
    // A document without a page is refused as the information read refuses
    // it: a copy of it would be no document its readers could show.
    if (!reader->HoldsPages())
      pdfbase::RaiseNamedError("The document holds no page.", "DecompressPDF", pdfbase::TPDFErrorKind::Damaged);
    step = -300;
    std::unique_ptr<TPDFWriter> writer = TPDFWriter::CreateInMemory();
    if (reader->PDFVersionChar >= '0' && reader->PDFVersionChar <= '9') {
      writer->VersionChar = reader->PDFVersionChar;
      writer->MajorVersion = reader->PDFMajorVersion;
    }
    step = -210;
    reader->MoveAllObjects(writer.get());
    TSpillFile spill;
    DecompressStreams(*writer, params.DecompressImages, spill);
    writer->DocInfo.Producer = ProducerText();
    writer->Linearize = params.Linearize;
    step = -301;
    ApplyInfoStep(*reader, *writer, TInfoTexts());
    PatchMetadata(*reader, *writer);
    step = -302;
    reader->CloseFile();
    step = -299;
    reader.reset();
    writer->DropAnnotations = writer->DropOutlines = writer->DropThreads = false;
    writer->SetOutputFile(target);
    step = 0;
    writer->Save(reached);
    step = -399;
    writer.reset();
    return 0;
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
    if (step == 0) return SaveStepCode(reached);
    return step;
  }
}

TOptionTable DecompressOptions(TDECOMPRESSparams& p) {
  TOptionTable table;
  // This command takes its switches wherever they stand on the line.
  table.First = 0;
  table.Add(LinearizeSwitch(p.Linearize)).Add(Flag({"-i"}, p.DecompressImages)).Add(Password("-u", p.OpenPassword));
  return table;
}

int32_t RunDecompressCommand(const TCommandLine& args) {
  TDECOMPRESSparams params;
  ReadOptions(args, DecompressOptions(params));
  return DecompressPDF(args.WideArgStr(2), args.WideArgStr(3), params);
}

}  // namespace pdftool
