#pragma once
// Turning pages through their /Rotate entry, with the document options
// ("f15").
#include <cstdint>
#include <string>

#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/CommandOptions_unit.h"
#include "pdf/tool/DocumentOptions_unit.h"

namespace pdftool {

struct TRotateParams {
  std::string OpenPassword;
  bool Linearize = false;
  TEncryptParams Encryption;
  int32_t Version = 0;  // 1..7, 8: 1.7 with extension level 3; else the input's
  TInfoTexts Info;
  TViewerSettings Viewer;
  // 1, 270 or -90: a quarter turn counter-clockwise; 2 or 180: a half turn;
  // anything else a quarter turn clockwise.
  int32_t Rotate = 0;
  // 0 every selected page, 1 the pages shown upright, 2 those shown lying;
  // other values turn nothing.
  int32_t RotateIf = 0;
};

void SetRotateDefaults(TRotateParams& params);

// The turn in degrees that Rotate asks for.
int32_t RotationTurn(int32_t rotate);

// Input: the file name followed by a page list in parentheses ("a.pdf(2-3)").
int32_t RotatePDFPages(const std::string& input, const std::string& output, const TRotateParams& params);

// What the command line of "f15" says: the record and the page list.
struct TRotateCommandLine {
  TRotateParams Params;
  std::string Pages = "1-0";
  TRotateCommandLine() { SetRotateDefaults(Params); }
};
TOptionTable RotateOptions(TRotateCommandLine& line);

// "f15": the command line into TRotateParams, then RotatePDFPages.
int32_t RunRotateCommand(const TCommandLine& args);

}  // namespace pdftool
