#pragma once
// Text, RTF and XPS documents through helper programs of the modules folder:
// "richsift" lays text and RTF out into a print file, "vrxps" turns XPS into
// PDF, and "fixsift" prints XPS to the default printer. The helpers get
// argument vectors (no shell) and their output counts only when they ended
// by themselves: a helper ended at its limit never leaves a result behind.
#include "converter/kernel/ParserThread.h"

#include <optional>
#include <string>
#include <vector>

namespace pipeline {

// The page the helper lays a document out on: the entry's paper (its
// table row, Letter when none) turned to the entry's orientation, in
// points, and the content scaled by Scaling per cent. None when the entry
// sets none of them. A printed document is scaled by the printer, not here.
struct RichsiftPage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Scaling = 100;
};
std::optional<RichsiftPage> RichsiftPageOf(const config::TRtfTxtParserConfig& options, bool toPrinter);

// The helper's command-line words after the program: the page follows the
// timeout ("-paperwidth", "-paperheight" and "-scaling") when one is set.
std::vector<std::string> RichsiftWords(const config::JobOptions& job, const std::string& spoolFile, int32_t seconds);
std::vector<std::string> VrxpsWords(const std::string& documentFile, const std::string& spoolFile);
std::vector<std::string> FixsiftWords(const std::string& documentFile, bool smartPage);

class TRTFTXTThread : public kernel::TSimpleThread {
public:
  explicit TRTFTXTThread(config::JobOptions job);
  std::string SpoolFile;    // the helper's output; empty for "PRINTER"
  std::string PrinterName;  // the printer of a "PRINTER" job

protected:
  void Execute() override;
};

class TXpsThread : public kernel::TSimpleThread {
public:
  explicit TXpsThread(config::JobOptions job);
  int32_t UseParser = 0;  // 1: "vrxps" into PDF; otherwise "fixsift" prints
  std::string SpoolFile;
  std::string PrinterName;

protected:
  void Execute() override;

private:
  int32_t ConvertWithVrxps();
  int32_t PrintWithFixsift();
};

}  // namespace pipeline
