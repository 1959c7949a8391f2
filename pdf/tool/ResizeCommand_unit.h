#pragma once
// Putting the selected pages of a PDF onto one paper size ("f10").
#include <cstdint>
#include <string>

#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/CommandOptions_unit.h"
#include "pdf/tool/DocumentOptions_unit.h"

namespace pdftool {

struct TResizeParams {
  std::string OpenPassword;
  bool Linearize = false;
  TEncryptParams Encryption;
  TInfoTexts Info;
  TViewerSettings Viewer;
  std::string PaperName;                // looked up by PaperSizeFromName
  std::string PaperWidth, PaperHeight;  // numbers in Units
  int32_t Units = 0;                    // 1 inches, 2 cm, 3 mm, other points
  bool ScaleContent = false;
  std::string Alignment;  // "center", "left-top", ... ; other words: left-bottom
  bool KeepProportions = false;
  std::string PageRotation;  // "N": /Rotate N; ">N": only pages wider than the paper
};

void SetResizeDefaults(TResizeParams& params);

// Input: the file name, optionally followed by a page list in parentheses.
// -2 (and a message) when no usable paper is given; else 0 or a step code.
int32_t ResizePDFPages(const std::string& input, const std::string& output, const TResizeParams& params);

// The options of "f10".
TOptionTable ResizeOptions(TResizeParams& params);

// "f10": the command line into TResizeParams, then ResizePDFPages.
int32_t RunResizeCommand(const TCommandLine& args);

}  // namespace pdftool
