#pragma once
// Helpers of the page creator's tests: saving a writer, asking the
// independent tools about the file, and small image fixtures made at test
// time.
#include <string>
#include <vector>

#include "pdf/core/PDFWriter_unit.h"
#include "pdf/core/tests/Corpus.h"

namespace pdfcompose::testsupport {

using pdfcore::testcorpus::ReadFile;
using pdfcore::testcorpus::RunTool;
using pdfcore::testcorpus::TempFolder;
using pdfcore::testcorpus::ToolResult;
using pdfcore::testcorpus::WriteFile;

// The save sequence every command runs.
void Save(pdfcore::TPDFWriter& writer);
// Output of a tool that must succeed.
std::string Tool(const std::vector<std::string>& argv);
// Runs ImageMagick's convert; the fixture must come out.
void Convert(const std::vector<std::string>& args);

}  // namespace pdfcompose::testsupport
