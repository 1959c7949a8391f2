// The outputs of two vrimg programs over one corpus, compared: the tests'
// PDF corpus, the reader's hostile, odd and damaged shapes and a few larger
// generated documents, each through "f20", "f22", "f5s" (plain and
// linearized) and "f5m". A change that must not alter what the toolkit
// writes is judged by running this with the program before and after it:
//
//   compare_outputs OLD_VRIMG NEW_VRIMG
//
// What differs from run to run by design is masked before the bytes are
// compared: document IDs, dates (all of fixed width, so no offset moves)
// and the folder of the run in what the program prints. Encrypted outputs
// carry fresh keys each run; they are compared as qpdf decrypts them.
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/PdfCorpus.h"
#include "tests/support/ReaderShapes.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct Input {
  std::string name, path, password;
};

// Digits and hex digits inside every match of Pattern become '0'.
void Zero(std::string& bytes, const std::regex& pattern) {
  for (std::sregex_iterator it(bytes.begin(), bytes.end(), pattern), end; it != end; ++it) {
    const size_t at = size_t(it->position()), n = size_t(it->length());
    for (size_t i = at; i < at + n; ++i)
      if (std::isxdigit(static_cast<unsigned char>(bytes[i]))) bytes[i] = '0';
  }
}

std::string Masked(std::string bytes, const std::string& folder) {
  static const std::regex id(R"(/ID\s*\[\s*<[0-9A-Fa-f]*>\s*<[0-9A-Fa-f]*>\s*\])");
  static const std::regex pdfDate(R"(D:\d{4,14}(Z|[+-]\d\d'?\d\d'?)?)");
  static const std::regex xmpDate(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d([+-]\d\d:\d\d|Z)?)");
  static const std::regex uuid(R"([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})");
  for (const std::regex* r : {&id, &pdfDate, &xmpDate, &uuid}) Zero(bytes, *r);
  for (size_t at; !folder.empty() && (at = bytes.find(folder)) != std::string::npos;)
    bytes.replace(at, folder.size(), "<run>/");
  return bytes;
}

bool Encrypted(const std::string& bytes) { return bytes.find("/Encrypt") != std::string::npos; }

// What is compared of one output file: its masked bytes, or for an
// encrypted file qpdf's decrypted rewrite with a fixed ID.
std::string Comparable(const fs::path& file, const std::string& password, const std::string& folder) {
  std::string bytes = tessatest::TryReadWholeFile(file.string()).value_or("<unreadable>");
  if (!Encrypted(bytes)) return Masked(std::move(bytes), folder);
  const std::string plain = file.string() + ".decrypted";
  tessatest::Run({"/usr/bin/qpdf", "--password=" + password, "--decrypt", "--static-id", file.string(), plain});
  return "decrypted:" + Masked(tessatest::TryReadWholeFile(plain).value_or("<qpdf failed>"), folder);
}

struct Job {
  std::string label, password;
  std::vector<std::string> args;  // after the program; "@" stands for the run's case folder
};

std::vector<Job> Jobs(const std::vector<Input>& inputs) {
  std::vector<Job> jobs;
  for (const Input& in : inputs) {
    auto pw = [&](std::vector<std::string> args, const char* option) {
      if (!in.password.empty()) args.insert(args.end(), {option, in.password});
      args.push_back("end");
      return args;
    };
    jobs.push_back({in.name + " f20", in.password, pw({"f20", in.path}, "-openpwd")});
    jobs.push_back({in.name + " f22", in.password, pw({"f22", in.path, "@/out.pdf"}, "-u")});
    jobs.push_back({in.name + " f5s", in.password, pw({"f5s", in.path, "@/piece.pdf", "-lin", "False"}, "-openpwd")});
    jobs.push_back({in.name + " f5s linearized", in.password, pw({"f5s", in.path, "@/piece.pdf"}, "-openpwd")});
    jobs.push_back({in.name + " f5m", in.password, pw({"f5m", in.path + "+" + in.path, "@/merged.pdf"}, "-openpwd")});
  }
  return jobs;
}

// Runs every job with Program, each in a case folder of its own under Root;
// the exit code and the printed text of each.
std::vector<tessatest::RunResult> RunAll(const std::string& program, const std::vector<Job>& jobs,
                                         const fs::path& root) {
  std::vector<std::vector<std::string>> argvs;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const fs::path folder = root / std::to_string(i);
    fs::create_directories(folder);
    std::vector<std::string> argv{program};
    for (std::string a : jobs[i].args) {
      if (a.rfind("@/", 0) == 0) a = (folder / a.substr(2)).string();
      argv.push_back(a);
    }
    argvs.push_back(argv);
  }
  tessatest::RunOptions options;
  options.resultChannel = true;
  options.timeLimitSeconds = 600;
  return tessatest::RunAll(argvs, options, 4);
}

std::map<std::string, std::string> Outputs(const fs::path& folder, const std::string& password) {
  std::map<std::string, std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() != ".decrypted")
      out[e.path().filename().string()] = Comparable(e.path(), password, folder.string() + "/");
  return out;
}

std::vector<Input> Corpus(const fs::path& root) {
  std::vector<Input> inputs;
  const tessatest::PdfCorpus& corpus = tessatest::PdfCorpus::Get();
  if (!corpus.Error.empty()) std::printf("corpus: %s\n", corpus.Error.c_str());
  for (const tessatest::CorpusFile& f : corpus.Files) inputs.push_back({f.name, f.path, f.password});
  const fs::path shapes = root / "shapes";
  const std::string script = std::string(TESSA_SOURCE_DIR) + "/pdf/tool/hostile/shapes.py";
  tessatest::Run({"/usr/bin/python3", script, "build", shapes.string()});
  tessatest::Run({"/usr/bin/python3", script, "large", (root / "large.pdf").string(), "6000"});
  tessatest::Run({"/usr/bin/python3", script, "objstm", (root / "objstm.pdf").string(), "300"});
  for (const auto& e : fs::directory_iterator(shapes))
    if (e.path().extension() == ".pdf") inputs.push_back({"shapes/" + e.path().filename().string(), e.path(), ""});
  for (const tessatest::ReaderShape& shape : tessatest::ReaderShapes()) {
    const fs::path file = shapes / (shape.name + ".pdf");
    tessatest::WriteWholeFile(file.string(), shape.bytes);
    inputs.push_back({"shapes/" + shape.name + ".pdf", file.string(), ""});
  }
  inputs.push_back({"large", (root / "large.pdf").string(), ""});
  inputs.push_back({"objstm", (root / "objstm.pdf").string(), ""});
  // Passwords of the shapes that need one.
  for (Input& in : inputs)
    if (in.name.find("aes256") != std::string::npos || in.name.find("rc4-length") != std::string::npos)
      if (in.password.empty()) in.password = "u";
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: compare_outputs OLD_VRIMG NEW_VRIMG\n");
    return 2;
  }
  tessatest::TempFolder dir("compare-outputs");
  const fs::path root = dir.path();
  const std::vector<Input> inputs = Corpus(root);
  const std::vector<Job> jobs = Jobs(inputs);
  const auto before = RunAll(argv[1], jobs, root / "old"), after = RunAll(argv[2], jobs, root / "new");
  int differing = 0, files = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const std::string n = std::to_string(i);
    std::vector<std::string> why;
    if (before[i].code != after[i].code)
      why.push_back("exit " + std::to_string(before[i].code) + " -> " + std::to_string(after[i].code));
    if (Masked(before[i].output, (root / "old" / n).string() + "/") !=
        Masked(after[i].output, (root / "new" / n).string() + "/"))
      why.push_back("printed text");
    const auto a = Outputs(root / "old" / n, jobs[i].password), b = Outputs(root / "new" / n, jobs[i].password);
    files += int(a.size());
    if (a.size() != b.size()) why.push_back(std::to_string(a.size()) + " -> " + std::to_string(b.size()) + " files");
    int changed = 0;
    for (const auto& [name, bytes] : a) {
      const auto other = b.find(name);
      if (other == b.end() || other->second == bytes) continue;
      if (++changed <= 3) why.push_back(name);
    }
    if (changed > 3) why.push_back("and " + std::to_string(changed - 3) + " more");
    if (why.empty()) continue;
    ++differing;
    std::string text;
    for (const std::string& w : why) text += (text.empty() ? "" : ", ") + w;
    std::printf("  differs: %-50s %s\n", jobs[i].label.c_str(), text.c_str());
  }
  std::printf("%zu inputs, %zu runs, %d output files: %d runs differ\n", inputs.size(), jobs.size(), files,
              differing);
  return differing == 0 ? 0 : 1;
}
