#pragma once
// Text, RTF and XPS documents through helper programs of the modules folder:
// "richsift" lays text and RTF out into a print file, "vrxps" turns XPS into
// PDF, and "fixsift" prints XPS to the default printer. The helpers get
// argument vectors (no shell) and their output counts only when they ended
// by themselves: a helper ended at its limit never leaves a result behind.
#include "converter/kernel/ParserThread.h"

#include <string>
#include <vector>

namespace pipeline {

// The helper's command-line words after the program.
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
