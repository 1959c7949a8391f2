// One large message split by mailsift beside the same message taken apart
// by ripmime; prints both times and their ratio.
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/process.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr int kRounds = 3;
constexpr int kAttachments = 400;
constexpr size_t kAttachmentBytes = 96 * 1024;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A message with a text body and many base64 attachments.
std::string LargeMessage() {
  std::string m = "From: bench@example.org\r\nSubject: large\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                  "Content-Type: text/plain; charset=utf-8\r\n\r\nBody text\r\n";
  std::string line;
  for (int i = 0; i < 76; ++i) line += char('A' + i % 26);
  for (int a = 0; a < kAttachments; ++a) {
    m += "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"part" + std::to_string(a) + ".bin\"\r\n\r\n";
    for (size_t n = 0; n < kAttachmentBytes * 4 / 3; n += 76) m += line + "\r\n";
  }
  return m + "--b--\r\n";
}

bool Run(const std::vector<std::string>& argv) {
  const auto r = platform::process::Run(argv);
  return r.outcome == platform::process::Outcome::kExited && r.code == 0;
}

}  // namespace

int main() {
  platform::ids::TempDir dir("mail-bench");
  const std::string msg = dir / "large.eml";
  platform::fs::WriteFile(msg, LargeMessage());
  double ours = 0, theirs = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string a = dir / ("a" + std::to_string(round));
    const std::string b = dir / ("b" + std::to_string(round));
    platform::fs::ForceDirectories(b);
    auto start = std::chrono::steady_clock::now();
    if (!Run({MAILSIFT_PROGRAM, "-filename", msg, "-outfolder", a, "-tempdir", dir / "work", "-tessapath", "",
              "-convertattachments", "-1", "-groupinonefolder", "-1", "-mergebodyandattach", "0",
              "-convertmessagebody", "-1", "-convertmessagehead", "-1", "-bodyencoding", "Default"})) {
      std::fprintf(stderr, "mailsift failed\n");
      return 1;
    }
    ours += Seconds(start);
    start = std::chrono::steady_clock::now();
    if (!Run({"ripmime", "-i", msg, "-d", b, "--no-paranoid"})) {
      std::fprintf(stderr, "ripmime failed\n");
      return 1;
    }
    theirs += Seconds(start);
  }
  std::printf("mail split (%d attachments of %zu KiB): mailsift %.3f s, ripmime %.3f s, ratio %.2f\n", kAttachments,
              kAttachmentBytes / 1024, ours / kRounds, theirs / kRounds, theirs > 0 ? ours / theirs : 0.0);
  return 0;
}
