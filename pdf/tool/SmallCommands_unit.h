#pragma once
// The small document commands whose work the main block does itself with the
// PDF reader: the encryption test, the page count and the information report.
#include <cstdint>
#include <string>

#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/CommandOptions_unit.h"
#include "pdf/tool/DocumentOptions_unit.h"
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

// What the command lines of "f19", "f20" and "f21" say: the open password
// of "f20" and "f21" ("-openpwd").
struct TReadCommandLine {
  std::string Password;
};
TOptionTable OpenPasswordOptions(TReadCommandLine& line);

// "f20": the page count of the input (position 2).
int32_t RunPageCountCommand(const TCommandLine& args);
// "f21": the information report of the input (position 2) into the report
// file (position 3).
int32_t RunInformationReportCommand(const TCommandLine& args);

// "f12": Output (position 2) with one blank page of position 3 x position 4
// points (612 x 792 when not numbers). 0; -1 for a size of 0 or less or
// above 14,400 points, or any error.
int32_t RunBlankPageCommand(const TCommandLine& args);

// What the command line of "f2n" says. The document is rewritten as it
// is: given no texts, and encrypted only as "-encryptas" names.
struct TRewriteCommandLine {
  bool Linearize = false, PDFA = false;
  std::string OutputIntent, Password;
  int32_t Version = 0;
  TEncryptParams Encryption{};
  TViewerSettings Viewer;
};
TOptionTable RewriteInPlaceOptions(TRewriteCommandLine& line);

// "f2n": rewrites the PDF of position 2 in place with another version, a
// PDF/A output intent, linearization, the viewer options and the Producer.
// 0; -1 with a message on any error, the file then as it was.
int32_t RunRewriteInPlaceCommand(const TCommandLine& args);

// "f14": fills the form of the input (position 2) from the data file
// (position 4: FDF, XFDF or XML) into the output (position 3). 0; -1 with a
// message and nothing written for a missing input, output or data file and
// on any error.
int32_t RunFillFormCommand(const TCommandLine& args);

}  // namespace pdftool
