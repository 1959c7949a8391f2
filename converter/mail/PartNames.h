#pragma once
// Names of the documents a mail message is split into. Names come from the
// message (outside input): they are cleaned before they reach the file
// system, and a name already taken gets " (2)", " (3)"... before its ending.
// So does a name whose result would take a file name another document of
// the message takes.
#include "converter/config/JobOptions.h"
#include "converter/config/ResultName.h"
#include "platform/fs.h"

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace mail {

// The longest name a part gets, in bytes (room left for " (NNNN)" and a
// ticket's ".$$$" within the usual 255).
inline constexpr size_t kMaxPartNameBytes = 240;

// A plain file name: folder separators, control characters and characters
// no file system takes become "_", leading dots and blanks and trailing dots
// and blanks go, an ending that would make the part pass for a ticket
// (".$$$", ".varnel") gets a "_" added, and an over-long name is cut at a
// character boundary keeping its ending. Empty: fallback.
std::string CleanPartName(std::string_view name, std::string_view fallback);

// The name a part the message gives none gets from its MIME type, so that
// it converts as what it is: "delivery-status.txt", "image.png",
// "attachment.pdf"; "attachment" for a type that says nothing of its kind.
std::string NameFromMimeType(std::string_view mimeType);
// Whether a part converts as plain text: text types without a kind of their
// own, and the report parts a mail reader shows as text (delivery,
// disposition and feedback reports, returned header lines, message
// fragments).
bool IsTextLikeType(std::string_view mimeType);

// Chooses names unique within one folder, ignoring letter case (documents of
// one name never convert at the same time).
class PartNamer {
public:
  // folder: the destination, held open (none: a folder not made yet). Its
  // present entries (and their tickets) are taken, and a name is looked up
  // in it again when chosen; both only through its descriptor, so nothing
  // is learnt of a folder its name may point to meanwhile. The folder must
  // outlive the namer.
  // naming: the settings the documents named here are converted with (it
  // must outlive the namer). A name is then chosen only when its result, as
  // those settings name it (format, page suffix, kept extension), meets
  // none of the results taken before; none: the files are not converted
  // one by one, and names alone are kept apart.
  // Reserved names are taken; they name no documents (a document's name is
  // taken with MarkTaken).
  explicit PartNamer(const platform::fs::JobFolder* folder, std::initializer_list<std::string_view> reserved = {},
                     const config::JobOptions* naming = nullptr);
  // The cleaned name, or "name (2).ext"... when taken; marks it taken.
  std::string Take(std::string_view name, std::string_view fallback = "attachment");
  bool Taken(std::string_view name) const;
  // Takes a document's name and its result.
  void MarkTaken(std::string_view name);
  // Takes a result's file name, whatever document would give it.
  void MarkResultTaken(std::string_view fileName);

private:
  bool ResultTaken(std::string_view name) const;

  const platform::fs::JobFolder* folder_;
  const config::JobOptions* naming_;
  std::set<std::string> taken_;  // lower case
  // By cleaned name in lower case: the number its next search starts from
  // (0: the name itself).
  std::map<std::string, int> nextNumber_;
  config::ResultNameSet results_;
};

}  // namespace mail
