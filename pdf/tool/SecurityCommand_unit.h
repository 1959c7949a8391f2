#pragma once
// An encrypted copy of a PDF with the document options ("f4").
#include <cstdint>
#include <string>

#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/CommandOptions_unit.h"
#include "pdf/tool/DocumentOptions_unit.h"

namespace pdftool {

struct TSIGNparams {
  TEncryptParams Encryption;  // Encrypt always true
  int32_t Version = 0;        // 0 the input's; 1..7; 8: 1.7 with extension level 3
  TInfoTexts Info;
  TViewerSettings Viewer;
  std::string OpenPassword;
  bool Linearize = false;
};

// The owner password used when none is given: the installation's
// "DefaultOwnerPassword" setting, else "tulvik".
std::string DefaultOwnerPassword();

// Object numbers are kept; an input the password does not open fails at -200.
int32_t SecurePDF(const std::string& input, const std::string& output, const TSIGNparams& params);

// What the command line of "f4" says: the record and whether AES is asked
// for (the key length decides with it).
struct TSecurityCommandLine {
  TSIGNparams Params;
  bool AES = false;
};
TOptionTable SecurityOptions(TSecurityCommandLine& line);

// "f4": the command line into TSIGNparams, then SecurePDF.
int32_t RunSecurityCommand(const TCommandLine& args);

}  // namespace pdftool
