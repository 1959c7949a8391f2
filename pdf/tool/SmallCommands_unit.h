#pragma once
// The small document commands whose work the main block does itself with the
// PDF reader: the encryption test, the page count and the information report.
#include <cstdint>
#include <string>

#include "pdf/tool/PDFInfoReport_unit.h"

namespace pdftool {

// 1 when the document is encrypted (its trailer names /Encrypt, whatever the
// revision and whether or not it opens without a password); 0 when it is
// not, or cannot be read.
int32_t IsPDFEncrypted(const std::string& fileName);

// Pages of a ".pdf" (the count; -1 when it cannot be read, also when it is
// encrypted and Password does not open it) or ".tif", ".tiff", ".fax" file
// (its page count; -1 on error); 1 for any other extension.
int32_t CountDocumentPages(const std::string& fileName, const std::string& password);

// Pages of a TIFF file. The image layer's reader is not part of the program
// yet: until it is, this raises, which the page count reports as -1.
int32_t CountTIFFPages(const std::string& fileName);

// The information report: ReadPDFDocumentInfo into Info (-1 when an error
// escapes it), then the marker file at ReportFile whatever the result. When
// the report file cannot be created, the message is written to standard
// error and the result is 1.
int32_t WriteInformationReport(const std::string& fileName, const std::string& reportFile,
                               const std::string& password, TdocprobeParams& info);

}  // namespace pdftool
