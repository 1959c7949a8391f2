#include "pdf/tool/SmallCommands_unit.h"

#include <cstdio>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/core/PDFReader_unit.h"
#include "pdf/raster/ImageInfo_unit.h"
#include "pdf/tool/DocumentOptions_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdftool {

using pdfcore::TPDFReader;

int32_t IsPDFEncrypted(const std::string& fileName) {
  try {
    auto reader = TPDFReader::Create(fileName, "", true, false);
    return reader->IsEncrypted || reader->HasEncryptEntry ? 1 : 0;
  } catch (const pdfcore::EPDFEncryptedError&) {
    return 1;  // encrypted, though it does not open without its password
  } catch (const std::exception&) {
    return 0;
  }
}


int32_t CountTIFFPages(const std::string& fileName) { return pdfraster::QueryImageInfo(fileName, "pages"); }

int32_t CountDocumentPages(const std::string& fileName, const std::string& password) {
  const std::string ext = platform::text::LowerCase(platform::fs::ExtractFileExt(fileName));
  try {
    if (ext == ".pdf") {
      auto reader = TPDFReader::Create(fileName, password, true, false);
      // A count of an encrypted file the password does not open would be a
      // guess from unreadable data.
      if (!PasswordOpens(*reader)) return -1;
      return reader->GetPageCount();
    }
    if (ext == ".tif" || ext == ".tiff" || ext == ".fax") return CountTIFFPages(fileName);
  } catch (const std::exception&) {
    return -1;
  }
  return 1;
}

int32_t WriteInformationReport(const std::string& fileName, const std::string& reportFile,
                               const std::string& password, TdocprobeParams& info) {
  int32_t result;
  try {
    result = ReadPDFDocumentInfo(fileName, password, info);
  } catch (const std::exception&) {
    result = -1;
  }
  info.FreeObjects();
  std::string error;
  if (!WriteInfoMarkerFile(reportFile, info, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return result;
}

}  // namespace pdftool
