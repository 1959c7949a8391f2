// The outputs of two vrimg programs over one corpus, compared: the tests'
// PDF corpus, the reader's hostile, odd and damaged shapes and a few larger
// generated documents, each through "f20", "f22", "f5s" (plain and
// linearized) and "f5m"; a few of the corpus files also through every
// document command with many of its options, and a picture and a TIFF
// through the image commands. A change that must not alter what the toolkit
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
  static const std::regex tiffDate(R"(\d{4}:\d\d:\d\d \d\d:\d\d:\d\d)");
  static const std::regex uuid(R"([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})");
  for (const std::regex* r : {&id, &pdfDate, &xmpDate, &tiffDate, &uuid}) Zero(bytes, *r);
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

// A PDF as qpdf rewrites it in its QDF form (decrypted, streams
// uncompressed, no object streams), with what differs from run to run by
// design masked there too: dates inside compressed streams, and the
// resource names the page creator makes from the date and a random number
// ("/Im202612215531"), whose length varies, so that the cross-reference
// table and the length objects are left out.
std::string Normalized(const fs::path& file, const std::string& password, const std::string& folder) {
  const std::string qdf = file.string() + ".qdf";
  tessatest::Run({"/usr/bin/qpdf", "--password=" + password, "--decrypt", "--static-id", "--qdf",
                  "--object-streams=disable", file.string(), qdf});
  std::string text = Masked(tessatest::TryReadWholeFile(qdf).value_or("<qpdf failed>"), folder);
  static const std::regex randomName(R"(/([A-Za-z]{1,4})20\d{6,10}\b)");
  static const std::regex lengthObject(R"(\n\d+ 0 obj\n\d+\nendobj)");
  text = std::regex_replace(text, randomName, "/$1#");
  text = std::regex_replace(text, lengthObject, "\nlength");
  const size_t xref = text.rfind("\nxref\n");
  return xref == std::string::npos ? text : text.substr(0, xref);
}

struct Job {
  std::string label, password;
  std::vector<std::string> args;  // after the program; "@" stands for the run's case folder
  std::string copy;               // a file copied into the case folder first (as "@/copy.pdf")
};

std::vector<Job> Jobs(const std::vector<Input>& inputs) {
  std::vector<Job> jobs;
  for (const Input& in : inputs) {
    auto pw = [&](std::vector<std::string> args, const char* option) {
      if (!in.password.empty()) args.insert(args.end(), {option, in.password});
      args.push_back("end");
      return args;
    };
    jobs.push_back({in.name + " f20", in.password, pw({"f20", in.path}, "-openpwd"), {}});
    jobs.push_back({in.name + " f22", in.password, pw({"f22", in.path, "@/out.pdf"}, "-u"), {}});
    jobs.push_back(
        {in.name + " f5s", in.password, pw({"f5s", in.path, "@/piece.pdf", "-lin", "False"}, "-openpwd"), {}});
    jobs.push_back({in.name + " f5s linearized", in.password, pw({"f5s", in.path, "@/piece.pdf"}, "-openpwd"), {}});
    jobs.push_back(
        {in.name + " f5m", in.password, pw({"f5m", in.path + "+" + in.path, "@/merged.pdf"}, "-openpwd"), {}});
  }
  return jobs;
}

// The commands with many of their options, on the corpus files named here
// and on the picture and TIFF made in Root.
std::vector<Job> OptionJobs(const std::vector<Input>& inputs, const fs::path& root) {
  const std::string script = (root / "mark.vstp").string(), attachment = (root / "note.txt").string();
  tessatest::WriteWholeFile(script, "\\stamp \n\\text Mark & more\n\\x 72\n\\y 72\n\\opacity 50\n");
  tessatest::WriteWholeFile(attachment, "attached\n");
  const std::string picture = (root / "picture.png").string(), scan = (root / "scan.tif").string();
  tessatest::Run({"/usr/bin/convert", "-size", "120x80", "gradient:red-blue", picture});
  tessatest::Run({"/usr/bin/convert", "-size", "64x64", "xc:white", "xc:black", "xc:gray", "-compress", "LZW", scan});
  const std::vector<std::string> view = {"-hidetoolbar", "true", "-hidemenubar", "1",      "-resizewindow", "yes",
                                         "-centerwindow", "True", "-layout",      "3",      "-pagemode",     "2",
                                         "-openatpage",   "2",    "-openmagn",    "150",    "-title",        "T & t",
                                         "-author",       "A",    "-subject",     "S",      "-keywords",     "K"};
  std::vector<Job> jobs;
  for (const Input& in : inputs) {
    if (in.name != "outlined" && in.name != "gs" && in.name != "objstm" && in.name != "aes-128") continue;
    auto job = [&](const std::string& what, std::vector<std::string> args, std::string password = {}) {
      std::vector<std::string> words = args;
      if (!in.password.empty()) words.insert(words.end(), {args[0] == "f22" ? "-u" : "-openpwd", in.password});
      words.push_back("end");
      jobs.push_back({in.name + " " + what, password.empty() ? in.password : password, words, {}});
    };
    auto with = [&](std::vector<std::string> args, const std::vector<std::string>& more) {
      args.insert(args.end(), more.begin(), more.end());
      return args;
    };
    job("f2 options", with({"f2", in.path, "@/stamped.pdf", "-p2", script, "-f1", "shown.pdf", "-v", "1.6", "-lin",
                            "true"}, view));
    job("f4 options", {"f4", in.path, "@/secured.pdf", "-ekeylength", "128", "-aes", "true", "-owner", "ow", "-user",
                       "us", "-perms", "pcs", "-encryptmeta", "false", "-title", "Secured", "-v", "1.6"}, "ow");
    job("f4 rc4", {"f4", in.path, "@/secured.pdf", "-ekeylength", "40", "-p17", "false", "-perms", "pa"}, "tulvik");
    job("f10 options", with({"f10", in.path, "@/resized.pdf", "-p2", "A4", "-p5", "center", "-p6", "true", "-p7",
                             "true", "-p9", "90", "-lin", "false"}, view));
    job("f10 size", {"f10", in.path, "@/resized.pdf", "-p3", "100", "-p4", "50", "-p10", "3", "-p5", "left-top"});
    job("f15 options", with({"f15", in.path, "@/turned.pdf", "-rotate", "90", "-pages", "1", "-rotateif", "0",
                             "-v", "1.5"}, view));
    job("f16 options", {"f16", in.path, "@/deleted.pdf", "-fpage", "1", "-lpage", "1", "-v", "1.5", "-lin", "junk",
                        "-hidemenubar", "true"});
    job("f5 options", with({"f5", in.path, "@/merged.pdf", "-p9", "true", "-attach", attachment, "-lin", "false",
                            "-v", "14"}, view));
    job("f5m options", {"f5m", in.path + "+" + in.path + "(1)", "@/merged.pdf", "-newbkms", "true", "-pagebkms",
                        "true", "-removeannotations", "true", "-removeacroforms", "1", "-removepagelabels", "yes",
                        "-removelayers", "true", "-lin", "0"});
    job("f5s options", {"f5s", in.path, "@/piece%2d.pdf", "-splitbybookmarks", "true", "-bklevel", "1", "-namebybk",
                        "false", "-removearticlethreads", "false", "-lin", "false", "-v", "1.7", "-title", "Piece"});
    job("f5s sizes", {"f5s", in.path, "@/piece.pdf", "-pages", "2", "-lin", "false", "-ekeylength", "128", "-owner",
                      "ow", "-perms", "p"}, "ow");
    job("f21 report", {"f21", in.path, "@/report.info"});
    job("f22 images", {"f22", in.path, "@/plain.pdf", "-i", "-lin"});
    Job rewrite{in.name + " f2n options", in.password,
                {"f2n", "@/copy.pdf", "-lin", "true", "-v", "6", "-openatpage", "2", "-pagemode", "2", "-layout", "2",
                 "-openmagn", "3"},
                in.path};
    if (!in.password.empty()) rewrite.args.insert(rewrite.args.end(), {"-openpwd", in.password});
    rewrite.args.push_back("end");
    jobs.push_back(rewrite);
  }
  auto image = [&](const std::string& what, std::vector<std::string> args, const std::string& password = {}) {
    args.push_back("end");
    jobs.push_back({what, password, args, {}});
  };
  image("picture f11 options", {"f11", picture, "@/images.pdf", "-units", "mm", "-page", "A4", "-al", "4", "-or", "1",
                                "-ci", "zip", "-cq", "80", "-title", "T", "-gray", "-ver", "1.5", "-hidetoolbar",
                                "-openatpage", "1", "-pagemode", "useoutlines", "-creator", "C"});
  image("picture f11 encrypted", {"f11", picture, "@/images.pdf", "-aes", "-owner", "ow", "-user", "us", "-perms",
                                  "pc", "-paper", "A5", "-fp", "-proportional", "-lin"}, "ow");
  image("picture f11 pdf/a", {"f11", picture, "@/images.pdf", "-pdfa", "-oi", "srgb", "-cmyk", "-docres", "50"});
  image("picture f0 png", {"f0", picture, "@/picture.png", "-of", "png", "-w", "40", "-h", "20", "-scale",
                           "-proportional", "-al", "4", "-color", "gray8"});
  image("picture f0 tif", {"f0", picture, "@/picture.tif", "-of", "tif", "-oc", "g4", "-minis", "white", "-color",
                           "dither", "-dithermethod", "floyd", "-rotate", "90", "-w", "200", "-h", "200"});
  image("picture f0 jpg", {"f0", picture, "@/picture.jpg", "-of", "jpg", "-qual", "60", "-xres", "150", "-yres", "150",
                           "-w", "60", "-larger", "-scale"});
  image("scan f1e", {"f1e", scan, "@/pages.tif", "-pf", "2", "-pt", "3"});
  image("scan f1s", {"f1s", scan, "@/"});
  image("scan f20", {"f20", scan});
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
    if (!jobs[i].copy.empty()) fs::copy_file(jobs[i].copy, folder / "copy.pdf", fs::copy_options::overwrite_existing);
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
    if (e.path().extension() != ".decrypted" && e.path().extension() != ".qdf")
      out[e.path().filename().string()] = Comparable(e.path(), password, folder.string() + "/");
  return out;
}

// Whether two outputs of the same name differ once normalised; a file that
// is no PDF differs as its masked bytes do.
bool DifferNormalized(const fs::path& a, const fs::path& b, const std::string& password) {
  const auto head = tessatest::TryReadWholeFile(a.string()).value_or("").substr(0, 5);
  if (head != "%PDF-") return true;
  return Normalized(a, password, a.parent_path().string() + "/") !=
         Normalized(b, password, b.parent_path().string() + "/");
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
  std::vector<Job> jobs = Jobs(inputs);
  for (Job& job : OptionJobs(inputs, root)) jobs.push_back(std::move(job));
  const auto before = RunAll(argv[1], jobs, root / "old"), after = RunAll(argv[2], jobs, root / "new");
  int differing = 0, files = 0, normalized = 0;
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
      if (!DifferNormalized(root / "old" / n / name, root / "new" / n / name, jobs[i].password)) {
        ++normalized;
        continue;
      }
      if (++changed <= 3) why.push_back(name);
    }
    if (changed > 3) why.push_back("and " + std::to_string(changed - 3) + " more");
    if (why.empty()) continue;
    ++differing;
    std::string text;
    for (const std::string& w : why) text += (text.empty() ? "" : ", ") + w;
    std::printf("  differs: %-50s %s\n", jobs[i].label.c_str(), text.c_str());
  }
  std::printf("%zu inputs, %zu runs, %d output files (%d equal only as qpdf normalises them): %d runs differ\n",
              inputs.size(), jobs.size(), files, normalized, differing);
  return differing == 0 ? 0 : 1;
}
