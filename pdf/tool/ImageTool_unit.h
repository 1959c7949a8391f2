#pragma once
// Image kinds the toolkit cannot read itself: other formats through the image
// add-on's convert program ("f13"), MDI files through the OCR helper.
#include <cstdint>
#include <optional>
#include <string>

#include "pdf/tool/CommandLine_unit.h"

namespace pdftool {

// Registry key and value that name the image add-on's folder.
inline constexpr const char* kImageToolKey = "SOFTWARE\\Varnel\\Pictorel";
inline constexpr const char* kImageToolValue = "PL_PATH";

// The add-on's folder with a trailing "/", or empty when none is configured.
std::string GetImageToolFolder();

// Runs the add-on's convert program: options (split at blanks; empty or "end"
// gives the default line: resource limits, the picture upright, 8-bit
// samples) before the input and output names.
// The program sees only plain names in a private work folder (never a name
// it could take for an option, a list file, a format prefix or a frame
// selection), runs under our own restrictive policy and the tool time
// limit, and its result is moved into place whole. True when the tool
// succeeded and Output exists with at least one byte; a failed run leaves
// no partial output and an existing Output as it was; why then gets the
// tool's messages on one line, when it wrote any.
bool ConvertWithImageTool(const std::string& input, const std::string& output, const std::string& options,
                          std::string* why = nullptr);

// A file in the temporary folder that is removed when the holder goes.
struct TTemporaryTIFF {
  explicit TTemporaryTIFF(std::string name) : Name(std::move(name)) {}
  ~TTemporaryTIFF();
  TTemporaryTIFF(const TTemporaryTIFF&) = delete;
  TTemporaryTIFF& operator=(const TTemporaryTIFF&) = delete;
  std::string Name;
};

// Converts input into a TIFF of the temporary folder through the image
// add-on, held by converted (which removes it), and returns its name. Raises
// "The image could not be converted by the outside image tool: " + input,
// with the tool's reason when it gave one.
std::string ConvertToTemporaryTIFF(const std::string& input, std::optional<TTemporaryTIFF>& converted);

// Converts an MDI file to a TIFF through the OCR helper and returns the
// TIFF's name (target + ".tif" in the temporary folder; the caller removes
// it). Raises when the helper fails or writes nothing; a copy made for a
// name with characters above 255 is removed on every way out.
std::string ConvertMDIToTIFF(const std::string& input);

// "f13": position 2 input, 3 output, 4 option text. 0 converted, -1 not
// (no tool, no output), -13 on an error.
int32_t RunOutsideImageTool(const TCommandLine& args);

}  // namespace pdftool
