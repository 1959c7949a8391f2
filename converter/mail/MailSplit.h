#pragma once
// Writes a read message as documents into a parts folder: the body (with
// the header block when asked) and the attachments, each with a copy of the
// job file as its ticket. The split is made in a work folder first; only a
// complete split is placed, each part's ticket before the part, each file
// under a hidden temporary name renamed into place without replacing
// anything. A failure places nothing.
#include "converter/config/JobOptions.h"
#include "converter/mail/MailContent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mail {

// The exit code of a split that wrote no part.
inline constexpr int32_t kNoPartWritten = -111;

// The settings the parts are converted with, as far as their results'
// names go: those the job file gives (the parts' tickets are its copies);
// without a job file, PDF results named by the parts' names alone.
config::JobOptions PartSettings(const std::string& jobFile);

struct SplitOptions {
  std::string messageFile;  // the message's path as the job names it
  std::string outFolder;    // the parts folder
  std::string tempDir;      // the job's work folder
  std::string jobFile;      // copied beside each part as its ticket; "" none
  bool convertAttachments = true;
  bool groupInOneFolder = false;
  bool mergeBodyAndAttachments = false;
  bool convertMessageBody = true;
  bool convertMessageHeaders = false;
  // The parts are named so that no two of their results meet.
  config::JobOptions partSettings = PartSettings({});
};

struct SplitResult {
  int32_t code = -1;                // 0, kNoPartWritten, or -1 with why
  std::vector<std::string> placed;  // names placed in the parts folder
  std::string why;
};

SplitResult WriteParts(const MailContent& content, const SplitOptions& options, const MailLimits& limits);

// The hidden folder inside the parts folder where a split's files wait for
// their rename into place. A split that is ended by force may leave it
// behind; the next split of that message, and the parser thread after a
// failed one, remove it.
std::string SplitHoldFolder(const std::string& messageFile, const std::string& outFolder);

// The escaped header block as RTF paragraphs.
std::string HeaderBlockRtf(const MailContent& content);
// Puts the header block into an HTML document right after its <body> tag
// (or at its start).
std::string InsertAfterBodyTag(const std::string& html, const std::string& block);

}  // namespace mail
