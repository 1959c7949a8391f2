#pragma once
// The options several commands take, read by one parser. Each command
// declares beside it one table of the shared options it takes: in which
// form, with which default, and where each lands. Taking one more of them is
// one more row; a new shared option is one more entry here and in the words
// of the parser.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/DocumentOptions_unit.h"

namespace pdftool {

enum class TSharedOption : uint8_t {
  Linearize,      // "-lin" (and "-linearize" where the row asks for the long word)
  Version,        // "-v", "-ver": the text; each command reads the version from it
  ObjectStreams,  // "-p9"
  PDFA,           // "-pdfa", "-pdf/a"
  OpenPassword,   // "-openpwd", or its VRIMG_ variable
  // The Boolean removal switches; an unreadable value counts as false.
  RemoveAnnotations,     // "-removeannotations"
  RemoveAcroForms,       // "-removeacroforms"
  RemovePageLabels,      // "-removepagelabels"
  RemoveLayers,          // "-removelayers"
  RemoveArticleThreads,  // "-removearticlethreads"
  // The encryption, Info text and viewer options, with "-user" and "-owner".
  DocumentOptions,
  // Of those only the opening page and zoom, the page layout and the page
  // mode.
  ViewOptions,
};

// How a Boolean option is given. The other options take a value each.
enum class TOptionForm : uint8_t {
  Flag,         // the word alone turns it on
  Value,        // the next word: "true"/"false" or a number; another word turns it off
  ValueOrKept,  // the same, but another word leaves it as it was
};

// Where the document options land; ViewOptions needs only the viewer.
struct TDocumentTargets {
  TEncryptParams* Encryption = nullptr;
  TInfoTexts* Info = nullptr;
  TViewerSettings* Viewer = nullptr;
};

// One shared option as a command takes it. A Boolean option lands in a
// bool, the version text in an optional text (left empty when not given),
// a password in a text, the document options in their records.
struct TOptionRow {
  TSharedOption Option;
  TOptionForm Form = TOptionForm::Value;
  std::variant<bool*, std::optional<std::string>*, std::string*, TDocumentTargets> Target;
  // A Boolean option's value before the command line is read.
  bool Default = false;
  // The option's long word counts as well.
  bool LongWord = false;
};

using TOptionTable = std::span<const TOptionRow>;

// The Boolean rows' defaults into their targets.
void SetOptionDefaults(TOptionTable table);
// The option Word (lower-cased) at Position, when Table takes it, read into
// its target; true when it was one of Table's words (whether or not it had
// a value). Passwords are read apart, by ReadOptionPasswords.
bool ReadSharedOption(const TCommandLine& args, const std::string& word, int position, TOptionTable table);
// The password rows of Table (and the document options' "-user" and
// "-owner"): each the option's last readable value from position 3 on, else
// its environment variable.
void ReadOptionPasswords(const TCommandLine& args, TOptionTable table);
// The defaults, then every position from First, then the passwords.
void ReadSharedOptions(const TCommandLine& args, int first, TOptionTable table);

}  // namespace pdftool
