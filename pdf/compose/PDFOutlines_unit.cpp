// Attachments of the page creator.
#include <filesystem>
#include <mutex>

#include "pdf/compose/PDFCreator_unit.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace pdfcompose {

using namespace pdfcore;

namespace {

// Files from this size on are not embedded (the stream lengths of the
// object model are 32-bit).
constexpr uintmax_t kMaxEmbeddedFileSize = uintmax_t(2) << 30;


std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

int32_t StoreEmbeddedFileStream(TPDFWriter& writer, const std::string& path, bool compress) {
  const std::optional<uint64_t> size = platform::fs::FileSize(path);
  if (!size) return -1;
  if (*size >= kMaxEmbeddedFileSize) {
    platform::log::Line("EmbedFile -- file too large to embed: " + path);
    return -1;
  }
  const std::string now = DateTimeToPDFDate(NowDateTime());
  auto stream = MakePDFObject<TPDFStream>();
  stream->LoadContentFromFile(path);
  auto params = MakePDFObject<TPDFDictionary>();
  params->SetValue("Size", MakePDFObject<TPDFNumber>(int32_t(*size)));
  params->SetValue("CreationDate", MakePDFObject<TPDFString>(now));
  params->SetValue("ModDate", MakePDFObject<TPDFString>(now));
  stream->Dictionary->SetValue("Params", std::move(params));
  // Both sizes are those of the file, whatever the filter makes of it.
  stream->Dictionary->SetValue("DL", MakePDFObject<TPDFNumber>(int32_t(*size)));
  if (compress) {
    stream->Dictionary->SetName("Type", "EmbeddedFile");
    stream->EncodeContent("FlateDecode");
  } else {
    stream->Dictionary->SetName("Subtype", "audio/mpeg");
  }
  return StoreNewObject(writer, std::move(stream))->ObjNum;
}

int32_t TPDFCreator::EmbedFile(const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> guard(Writer->Lock);
  const int32_t data = StoreEmbeddedFileStream(*Writer, fileName, true);
  if (data <= 0) return -1;
  const std::string name = EncodePDFTextString(BaseName(fileName));
  auto spec = MakePDFObject<TPDFDictionary>();
  spec->SetName("Type", "Filespec");
  spec->SetValue("UF", MakePDFObject<TPDFString>(name));
  spec->SetValue("F", MakePDFObject<TPDFString>(name));
  auto ef = MakePDFObject<TPDFDictionary>();
  ef->SetValue("F", PDFRef(data));
  spec->SetValue("EF", std::move(ef));
  const int32_t specNumber = StoreNewObject(*Writer, std::move(spec))->ObjNum;

  // The writer's name lists compare ignoring case; files are kept by their
  // exact name, so a name differing only in case gets a key of its own.
  TPDFObjectList& files = Writer->EmbeddedFileNames;
  std::string key = name;
  for (int k = 2;; ++k) {
    const int i = files.IndexOf(key);
    if (i < 0) break;
    if (files.GetKey(i) == key) {
      files.Delete(key);
      break;
    }
    key = name + " (" + std::to_string(k) + ")";
  }
  files.Add(key, PDFRef(specNumber));
  // The name trees are built only when some name exists.
  if (Writer->AllNames.Count() == 0) Writer->AllNames.Add(key, PPDFObject());
  return specNumber;
}

}  // namespace pdfcompose
