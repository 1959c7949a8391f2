#pragma once
// Helpers of the page creator's tests: saving a writer, asking the
// independent tools about the file, and small image fixtures made at test
// time.
#include <string>
#include <vector>

#include "pdf/core/PDFWriter_unit.h"
#include "tests/support/TestSupport.h"

namespace pdfcompose::testsupport {

using ToolResult = tessatest::RunResult;

class TempFolder : public tessatest::TempFolder {
public:
  std::string File(const std::string& name) const { return *this / name; }
  const std::string& Path() const { return path(); }
};

inline ToolResult RunTool(const std::vector<std::string>& argv) { return tessatest::Run(argv); }
inline std::string ReadFile(const std::string& path) { return tessatest::ReadWholeFile(path); }
inline void WriteFile(const std::string& path, const std::string& bytes) { tessatest::WriteWholeFile(path, bytes); }

// The save sequence every command runs.
void Save(pdfcore::TPDFWriter& writer);
// Output of a tool that must succeed.
std::string Tool(const std::vector<std::string>& argv);
// Runs ImageMagick's convert; the fixture must come out.
void Convert(const std::vector<std::string>& args);

}  // namespace pdfcompose::testsupport
