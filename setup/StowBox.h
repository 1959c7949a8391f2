#pragma once
// The resource writer: lays out the files an installation needs beside the
// converter (its modules folder, cover pages, mail template and pop-up rules)
// from the files the program carries, writing only those that are missing.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

// One file carried inside the program, found by its name ignoring case.
struct CarriedFile {
  std::string_view name;
  std::string_view data;
};

// The error that ends a run; the program prints it as "StowError: message".
class StowError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
inline constexpr std::string_view kStowErrorClass = "StowError";

struct StowOptions {
  std::string tessaPath;     // install folder, ends with "/"
  std::string resourcePath;  // resource folder, ends with "/"
  std::string templatesDir;  // below the install folder, ends with "/"
  bool refresh = false;
  // Work is done only when all three folders are given.
  bool Complete() const { return !tessaPath.empty() && !resourcePath.empty() && !templatesDir.empty(); }
};

// The command line without the program's own name. Option names compare
// exactly; the word after an option is its value and never an option itself;
// the words end at the first empty one.
StowOptions ParseStowArguments(const std::vector<std::string>& words);

class TStowBox {
public:
  TStowBox(StowOptions options, std::span<const CarriedFile> carried);

  // Writes every missing file of the table. With refresh a file that cannot
  // be written is passed over; without it the first failure throws. The rule
  // file is written first in both modes and its failure always throws.
  void WriteAllResources(bool refresh);
  // Writes the carried file to target unless something (a link included)
  // already stands there. Throws StowError when the file is not carried or
  // cannot be written; the target then is untouched.
  void WriteResourceFile(std::string_view name, const std::string& target, uint32_t mode = 0644);

private:
  bool Carries(std::string_view name) const;
  std::string_view Find(std::string_view name) const;

  StowOptions options_;
  std::span<const CarriedFile> carried_;
};

// The whole run of the program: 0, or 1 after the one error line on out.
int RunStowBox(const std::vector<std::string>& words, std::span<const CarriedFile> carried,
               std::string* out);

}  // namespace setup
