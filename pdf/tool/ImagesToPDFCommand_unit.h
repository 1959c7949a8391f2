#pragma once
// The command line of "f11": two passes over the options into a TIMGParams
// record, then the images-to-PDF body.
#include <cstdint>
#include <string>

#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/CommandOptions_unit.h"
#include "pdf/tool/ImagesToPDF_unit.h"

namespace pdftool {

// What the command line of "f11" says besides the input and output.
struct TImagesToPDFOptions {
  TIMGParams Params;
  bool OCR = false;
  int32_t OCRLanguage = 9;
  std::string ImageDataFile;
};

// The options of "f11": "-al" and "-page" in a second pass, after "-units".
TOptionTable ImagesToPDFOptions(TImagesToPDFOptions& options);

// The options of this run over the program's defaults. Raises EPDFError for
// a bad number where a strict integer is needed.
TImagesToPDFOptions ReadImagesToPDFOptions(const TCommandLine& args);

// "f11": the body's result; -1 with a message line for a missing input, an
// option error or any escaping failure.
int32_t RunImagesToPDF(const TCommandLine& args);

}  // namespace pdftool
