#include "tests/support/PdfCorpus.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace tessatest {

std::string StreamBody(const std::string& dictEntries, const std::string& data) {
  return "<<" + dictEntries + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
         "\nendstream";
}

std::string MakePdf(const std::vector<std::string>& bodies, const std::string& trailerExtra) {
  std::string text = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(text.size());
    text += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref = text.size();
  text += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t offset : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    text += line;
  }
  text += "trailer\n<</Size " + std::to_string(bodies.size() + 1) + trailerExtra +
          ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return text;
}

std::string MakeClassicPdf(int pages, const std::string& title, const std::string& author) {
  std::vector<std::string> bodies{"<</Type/Catalog/Pages 2 0 R>>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  bodies.push_back("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>");
  bodies.push_back("<</Title(" + title + ")/Author(" + author + ")>>");
  for (int i = 0; i < pages; ++i) {
    bodies.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents " +
                     std::to_string(5 + 2 * i) + " 0 R>>");
    bodies.push_back(
        StreamBody("", "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET"));
  }
  return MakePdf(bodies, "/Root 1 0 R/Info 3 0 R");
}

bool MakeGhostscriptPdf(const std::string& postscript, const std::string& pdfPath) {
  TempFolder folder("tessagsps");
  const std::string ps = folder / "source.ps";
  WriteWholeFile(ps, postscript);
  const RunResult r = Run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                           "-sOutputFile=" + pdfPath, ps});
  if (r.code != 0) ADD_FAILURE() << "gs failed: " << r.output;
  return r.code == 0;
}

std::vector<CorpusFile> DeriveWithQpdf(const std::string& source, const std::string& folder) {
  struct Variant {
    const char* name;
    std::vector<std::string> options;
    const char* user;
    const char* method;
    int revision;
  };
  const std::vector<Variant> variants = {
      {"classic", {"--object-streams=disable"}, "", "", 0},
      {"objstm", {"--object-streams=generate"}, "", "", 0},
      {"linearized", {"--linearize"}, "", "", 0},
      {"rc4-40", {"--allow-weak-crypto", "--encrypt", "u", "o", "40", "--"}, "u", "40", 2},
      {"rc4-128", {"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--"}, "u", "rc4", 3},
      {"rc4-128-noprint",
       {"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--print=none", "--"}, "u", "rc4", 3},
      {"aes-128", {"--encrypt", "u", "o", "128", "--use-aes=y", "--"}, "u", "aes", 4},
      {"aes-128-objstm",
       {"--object-streams=generate", "--encrypt", "u", "o", "128", "--use-aes=y", "--"}, "u", "aes", 4},
      {"aes-128-clearmeta",
       {"--encrypt", "u", "o", "128", "--use-aes=y", "--cleartext-metadata", "--"}, "u", "aes", 4},
      {"aes-256-r5", {"--encrypt", "u", "o", "256", "--force-R5", "--"}, "u", "aes256", 5},
      {"aes-256-r6", {"--encrypt", "u", "o", "256", "--"}, "u", "aes256", 6},
      {"aes-256-nouser", {"--encrypt", "", "o", "256", "--"}, "", "aes256", 6},
  };
  std::vector<std::vector<std::string>> argvs;
  std::vector<CorpusFile> files;
  for (const Variant& v : variants) {
    CorpusFile f;
    f.name = v.name;
    f.path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + v.name + ".pdf";
    f.password = v.user;
    f.owner = v.revision ? "o" : "";
    f.method = v.method;
    f.revision = v.revision;
    std::vector<std::string> argv{"qpdf"};
    argv.insert(argv.end(), v.options.begin(), v.options.end());
    argv.push_back(source);
    argv.push_back(f.path);
    argvs.push_back(std::move(argv));
    files.push_back(std::move(f));
  }
  const std::vector<RunResult> results = RunAll(argvs);
  std::vector<CorpusFile> made;
  for (size_t i = 0; i < files.size(); ++i) {
    if (results[i].code == 0) made.push_back(files[i]);
    else ADD_FAILURE() << "qpdf did not make " << files[i].name << ": " << results[i].output;
  }
  return made;
}

int QpdfPageCount(const std::string& path, const std::string& password) {
  std::vector<std::string> argv{"qpdf", "--show-npages"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back(path);
  const RunResult r = Run(argv);
  // 3 is qpdf's "done, with warnings" (a repaired table).
  if (r.code != 0 && r.code != 3) return -1;
  // Warnings share the output: the count is the line that is a number.
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
      return std::stoi(line);
  return -1;
}

std::map<std::string, std::string> PdfInfo(const std::string& path, const std::string& password) {
  std::vector<std::string> argv{"pdfinfo"};
  if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
  argv.push_back(path);
  const RunResult r = Run(argv);
  std::map<std::string, std::string> fields;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t a = colon + 1;
    while (a < line.size() && line[a] == ' ') ++a;
    fields.emplace(line.substr(0, colon), line.substr(a));
  }
  return fields;
}

std::pair<double, double> PdfPageSize(const std::string& path) {
  const auto info = PdfInfo(path);
  double w = 0, h = 0;
  const auto size = info.find("Page size");
  if (size == info.end() || std::sscanf(size->second.c_str(), "%lf x %lf", &w, &h) != 2) {
    ADD_FAILURE() << "pdfinfo shows no page size of " << path;
    return {0, 0};
  }
  return {w, h};
}

}  // namespace tessatest
