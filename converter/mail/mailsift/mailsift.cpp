// mailsift: splits one mail message (".eml", ".msg", or a ".mbx" mailbox)
// into documents in a parts folder, each with a copy of the job file as its
// ticket. Exit code (also through the result channel): 0, -111 when no part
// was written, -1 when the message cannot be split, -2 for a bad command
// line.
//
//   mailsift -filename <message> -outfolder <parts folder> -tempdir <work folder>
//            -tessapath <install folder> [-jobfile <ticket>]
//            -convertattachments <-1|0> -groupinonefolder <-1|0>
//            -mergebodyandattach <-1|0> -convertmessagebody <-1|0>
//            -convertmessagehead <-1|0> -bodyencoding <name>
#include "converter/mail/EmlReader.h"
#include "converter/mail/MailSplit.h"
#include "converter/mail/Mailbox.h"
#include "converter/mail/MsgReader.h"
#include "platform/docfile.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/process.h"
#include "platform/text.h"

#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <new>

namespace fs = platform::fs;
namespace text = platform::text;

namespace {

[[noreturn]] void Fail(int32_t code, const std::string& why) {
  std::fprintf(stderr, "mailsift: %s\n", why.c_str());
  platform::process::ExitWithResult(code);
}

bool Flag(const std::map<std::string, std::string>& args, const std::string& name, bool def) {
  auto it = args.find(name);
  if (it == args.end()) return def;
  return it->second == "-1" || it->second == "1" || text::SameText(it->second, "true");
}

// Limits from the installation's settings, else their defaults.
mail::MailLimits ReadLimits(const std::string& installFolder) {
  mail::MailLimits limits;
  const std::string path = fs::IncludeTrailingSlash(installFolder) + "tessaline.ini";
  if (installFolder.empty() || !fs::FileExists(path)) return limits;
  try {
    platform::ini::TIniFile ini(path, false);
    const auto positive = [&](const char* key, uint64_t def) {
      const int32_t v = ini.ReadInteger("Main", key, 0);
      return v > 0 ? uint64_t(v) : def;
    };
    limits.maxParts = uint32_t(positive("MailMaxParts", limits.maxParts));
    limits.maxMimeDepth = uint32_t(positive("MailMaxDepth", limits.maxMimeDepth));
    limits.maxEmbeddedDepth = uint32_t(positive("MailMaxEmbeddedDepth", limits.maxEmbeddedDepth));
    limits.maxBytesWritten = positive("MailMaxMegabytes", limits.maxBytesWritten >> 20) << 20;
  } catch (const std::exception&) {
  }
  return limits;
}

// How many parts folders of messages lie between the original message and
// this split's parts folder.
uint32_t EmbeddedDepth(const std::string& jobFile, const std::string& outFolder) {
  std::string orig;
  if (!jobFile.empty()) {
    try {
      platform::ini::TIniFile ini(jobFile, true);
      orig = ini.ReadString("JO", "ORIGMSGFILE", "");
    } catch (const std::exception&) {
    }
  }
  std::string below = fs::IncludeTrailingSlash(outFolder);
  const std::string base = orig.empty() ? std::string() : fs::ExtractFilePath(orig);
  if (!base.empty() && below.compare(0, base.size(), base) == 0) below = below.substr(base.size());
  uint32_t depth = 0;
  size_t start = 0;
  for (size_t slash = below.find('/'); slash != std::string::npos; slash = below.find('/', start)) {
    if (text::EndsText(".files", below.substr(start, slash - start))) ++depth;
    start = slash + 1;
  }
  return depth;
}

// The splitter holds a message's parts in memory before it writes them: its
// address space is bounded by what the limits allow, so a part bomb fails
// here instead of starving the machine. (The sanitizers' shadow memory needs
// more room than any such bound.)
void BoundMemory(const mail::MailLimits& limits) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(TESSA_NO_MEMORY_BOUND)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  return;
#endif
#endif
  const rlim_t bound = rlim_t(limits.maxBytesWritten + limits.maxMessageBytes + (1ull << 30));
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_AS, &rl) == 0 && (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > bound)) {
    rl.rlim_cur = bound;
    ::setrlimit(RLIMIT_AS, &rl);
  }
#else
  (void)limits;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  platform::process::TakeResultChannel();
  platform::fs::RemoveTempFilesOnTermination();
  std::map<std::string, std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string word = text::LowerCase(argv[i]);
    if (word.empty() || word[0] != '-' || i + 1 >= argc) Fail(-2, std::string("unexpected argument: ") + argv[i]);
    args[word] = argv[++i];
  }
  const std::string message = args["-filename"];
  const std::string outFolder = args["-outfolder"];
  const std::string tempDir = args["-tempdir"];
  if (message.empty() || outFolder.empty() || tempDir.empty())
    Fail(-2, "usage: mailsift -filename <message> -outfolder <folder> -tempdir <folder> [options]");

  const mail::MailLimits limits = ReadLimits(args["-tessapath"]);
  BoundMemory(limits);
  mail::ReadOptions read;
  read.limits = limits;
  read.bodyEncoding = args["-bodyencoding"];
  const std::string jobFile = fs::FileExists(args["-jobfile"]) ? args["-jobfile"] : std::string();
  read.renderEmbedded = EmbeddedDepth(jobFile, outFolder) >= limits.maxEmbeddedDepth;

  mail::SplitOptions split;
  split.messageFile = message;
  split.outFolder = outFolder;
  split.tempDir = tempDir;
  split.jobFile = jobFile;
  split.partSettings = mail::PartSettings(jobFile);
  split.convertAttachments = Flag(args, "-convertattachments", true);
  split.groupInOneFolder = Flag(args, "-groupinonefolder", false);
  split.mergeBodyAndAttachments = Flag(args, "-mergebodyandattach", false);
  split.convertMessageBody = Flag(args, "-convertmessagebody", true);
  split.convertMessageHeaders = Flag(args, "-convertmessagehead", false);

  mail::MailContent content;
  std::string why;
  mail::SplitResult result;
  try {
    bool ok;
    if (platform::docfile::IsCompoundFile(message)) {
      ok = mail::ReadMsg(message, read, content, why);
    } else if (text::SameText(fs::ExtractFileExt(message), ".mbx")) {
      ok = mail::ReadMailbox(message, read, content, why);
      // A mailbox's messages are its parts; it has no body of its own.
      split.convertMessageBody = split.convertMessageHeaders = false;
    } else {
      ok = mail::ReadEml(message, read, content, why);
    }
    if (!ok) Fail(-1, "cannot read " + message + ": " + why);
    result = mail::WriteParts(content, split, limits);
  } catch (const std::bad_alloc&) {
    Fail(-1, "out of memory splitting " + message);
  }
  if (result.code == mail::kNoPartWritten) Fail(result.code, "nothing to convert in " + message);
  if (result.code != 0) Fail(result.code, "cannot split " + message + ": " + result.why);
  platform::process::ExitWithResult(0);
}
