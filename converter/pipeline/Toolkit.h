#pragma once
// The toolkit steps that finish a rendered PDF or raster result, and the
// read of a PDF's properties before rendering. Every step is a word list in
// the toolkit's own command-line form; RunToolkit takes the passwords out of
// it (config::SeparateSecrets), so they travel only in VRIMG_* variables,
// never as arguments. The word builders are pure so that the exact words can
// be checked; the Run* calls start the toolkit. A PDF's properties are read
// through the PDF information object "Varnel.docprobelib", not from here.
#include "converter/config/JobOptions.h"
#include "converter/config/UtilsProcess.h"

#include <string>
#include <vector>

namespace pipeline {

struct ToolkitCall {
  config::TWordList words;  // the function code first
};

// "True" / "False".
std::string BooleanText(bool value);
// CompatibilityLevel + 2 for 0 to 6, 4 otherwise.
std::string PdfVersionDigit(int32_t compatibilityLevel);
// 1 to 18 -> 1, 2, 3, 4, 5, 25, ... 6400; anything else 0.
int32_t OpenMagnificationNumber(int32_t code);
// The open password of a PDF input: the "PSPDF" entry's, else the job's.
std::string OpenPasswordOf(const config::JobOptions& job);

// EncryptAs: an encrypted PDF whose encryption (method, permissions and
// key) the result keeps where the job asks for none of its own; empty for
// none.
ToolkitCall SecureAndInfoCall(const std::string& file, const config::JobOptions& job, bool linearize,
                              const std::string& versionDigit, const std::string& encryptAs = {});
ToolkitCall ResizePagesCall(const std::string& file, const config::JobOptions& job,
                            const std::string& encryptAs = {});
// Empty words when the stamp file does not exist.
ToolkitCall StampCall(const std::string& file, const config::JobOptions& job, const std::string& encryptAs = {});
// Writes the document anew in place from what the toolkit reads of it, its
// version and viewer settings kept, encrypted only as EncryptAs is.
ToolkitCall RewriteCall(const std::string& file, const config::JobOptions& job, const std::string& encryptAs = {});

// Runs the toolkit in workFolder (empty: the work root), with TMPDIR there
// too when the folder is given. rawResult keeps
// positive exit codes (the information read's 2 and 22); otherwise they
// count as success. kStillActive after the limit; -1 when it cannot start.
// said: when given, the toolkit's last line of output.
int32_t RunToolkit(const ToolkitCall& call, const std::string& workFolder, int32_t seconds,
                   bool rawResult = false, std::string* said = nullptr);

// The steps on a PDF. why: when given, the toolkit's own message (its last
// line) when the step fails.
int32_t ToolkitSecureAndInfo(const std::string& file, const config::JobOptions& job, bool linearize,
                             const std::string& versionDigit, int32_t seconds, std::string* why = nullptr,
                             const std::string& encryptAs = {});
int32_t ToolkitResizePages(const std::string& file, const config::JobOptions& job, int32_t seconds,
                           std::string* why = nullptr, const std::string& encryptAs = {});
int32_t ToolkitStamp(const std::string& file, const config::JobOptions& job, int32_t seconds,
                     std::string* why = nullptr, const std::string& encryptAs = {});
int32_t ToolkitRewrite(const std::string& file, const config::JobOptions& job, int32_t seconds, std::string* why,
                       const std::string& encryptAs = {});

// Image conversion of one file ("f0") and joining numbered TIFF pages ("f1b").
// why: as for the steps on a PDF.
int32_t ToolkitImageCopy(const std::string& source, const std::string& destination,
                         const std::string& options, const std::string& workFolder, int32_t seconds,
                         std::string* why = nullptr);
int32_t ToolkitJoinTiffs(const std::string& pattern, const std::string& destination,
                         const std::string& workFolder, int32_t seconds, std::string* why = nullptr);

// Splits an option text ("-of png -color \"gray\" end") into words, double
// quotes grouping and dropped.
config::TWordList SplitOptionText(const std::string& options);

}  // namespace pipeline
