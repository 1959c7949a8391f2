#pragma once
// The decompress command: a PDF rewritten with its streams stored without
// filters, so that contents, fonts, metadata and (on request) images read as
// plain bytes.
#include <cstdint>
#include <string>

#include "pdf/core/PDFTypes_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/CommandOptions_unit.h"

namespace pdfcore {
class TPDFWriter;
}

namespace pdftool {

struct TDECOMPRESSparams {
  std::string OpenPassword;  // UTF-8
  bool Linearize = false;
  bool DecompressImages = false;
};

// 0, or the step code at which an error stopped the run (-1 when none was
// reached). The output may be the input itself; an empty Output means the
// input.
int32_t DecompressPDF(const std::string& input, const std::string& output, const TDECOMPRESSparams& params);

// The options of "f22": "-u" (password; also from VRIMG_U), "-i" and "-lin",
// read anywhere on the line.
TOptionTable DecompressOptions(TDECOMPRESSparams& params);
// "f22": input at position 2, output at 3, then the options.
int32_t RunDecompressCommand(const TCommandLine& args);

// The raw samples of an image XObject (codec output in PDF sample order);
// empty when the stream has no data or cannot be decoded.
void DecodeImageStreamSamples(pdfcore::TPDFWriter& writer, pdfcore::TPDFStream* stream, pdfcore::TByteArray& samples);

}  // namespace pdftool
