// Appending two 1,000-page documents: each input loaded into a writer of its
// own, both appended to an output writer and saved, beside qpdf doing the
// same page concatenation (`qpdf --empty --pages a b -- out`).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "tests/support/PdfCorpus.h"

// Builds two PDFs in a temporary folder, then times three rounds of both sides on that pair and
// prints the fastest run of each. On our side Load reads one input into an in-memory writer, and
// Ours appends the two writers in turn to a single output that is saved once at the end. qpdf runs
// as a process of its own through TimeRun, so its figure includes program start, while ours is
// measured inside this process.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace pdfcore;

// A classic file: catalog, page tree, one font, then a page and its
// content stream per page, with an outline item and a field on page 1.
void MakeInput(const std::string& path, int pages, const std::string& tag) {
  std::vector<std::string> bodies;
  std::string kids;
  // Objects 1 to 5 are the fixed ones below, so page i is object 6 + 2i and its content stream 7 +
  // 2i: page 0 is 6 and 7, page 999 is 2004 and 2005. The order of the push_back calls must keep
  // to this numbering.
  for (int i = 0; i < pages; ++i) kids += std::to_string(6 + 2 * i) + " 0 R ";
  bodies.push_back("<</Type/Catalog/Pages 2 0 R/Outlines 4 0 R/AcroForm<</Fields[5 0 R]>>>>");
  bodies.push_back("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + "/MediaBox[0 0 612 792]>>");
  bodies.push_back("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  bodies.push_back("<</Type/Outlines/Count 0>>");
  bodies.push_back("<</Type/Annot/Subtype/Widget/FT/Tx/T(total)/Rect[0 0 50 20]/P 6 0 R>>");
  for (int i = 0; i < pages; ++i) {
    bodies.push_back("<</Type/Page/Parent 2 0 R/Contents " + std::to_string(7 + 2 * i) +
                     " 0 R/Resources<</Font<</F1 3 0 R>>>>" + (i == 0 ? "/Annots[5 0 R]" : "") + ">>");
    const std::string text = "BT /F1 24 Tf 72 700 Td (" + tag + " page " + std::to_string(i + 1) + ") Tj ET";
    bodies.push_back(tessatest::StreamBody("", text));
  }
  std::ofstream(path, std::ios::binary) << tessatest::MakePdf(bodies, "/Root 1 0 R");
}

std::unique_ptr<TPDFWriter> Load(const std::string& path) {
  auto reader = TPDFReader::Create(path, "", false, false);
  reader->LoadAllObjects();
  auto writer = TPDFWriter::CreateInMemory();
  // Page numbers start at 1 here, so the loop runs up to and including the page count.
  for (int p = 1; p <= reader->GetPageCount(); ++p) reader->AddPage(writer.get(), p);
  reader->AddAnnotations(writer.get());
  reader->AddFormFields(writer.get());
  reader->AddOutlines(writer.get(), false);
  return writer;
}

double Ours(const std::string& a, const std::string& b, const std::string& out) {
  const auto start = Clock::now();
  auto output = TPDFWriter::Create(out);
  // The clock covers loading as well as appending and saving. Each source writer is released at
  // the end of its round, before the output is saved.
  for (const std::string& in : {a, b}) {
    auto source = Load(in);
    output->AppendDocument(source.get(), -1);
  }
  output->BuildInfoDictionary();
  pdfcore::TSaveStep reached;
  output->Save(reached);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Qpdf(const std::string& a, const std::string& b, const std::string& out) {
  int status = -1;
  const double seconds = tessabench::TimeRun({"/usr/bin/qpdf", "--empty", "--pages", a, b, "--", out}, &status);
  // A failed run returns -1, which std::min in main then keeps over real times, so the printed
  // ratio becomes 0.00.
  return status == 0 ? seconds : -1;
}

}  // namespace

int main() {
  const std::string dir = std::filesystem::temp_directory_path() / ("bench_append." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string a = dir + "/a.pdf", b = dir + "/b.pdf";
  MakeInput(a, 1000, "A");
  MakeInput(b, 1000, "B");
  // The start value lies far above a real run, so the first round replaces it.
  double ours = 1e9, theirs = 1e9;
  for (int run = 0; run < 3; ++run) {
    ours = std::min(ours, Ours(a, b, dir + "/ours.pdf"));
    theirs = std::min(theirs, Qpdf(a, b, dir + "/qpdf.pdf"));
  }
  std::printf("append two 1,000-page documents: ours %.3f s, qpdf --empty --pages %.3f s, ratio %.2f\n", ours,
              theirs, theirs > 0 ? ours / theirs : 0.0);
  std::filesystem::remove_all(dir);
  return 0;
}
