#pragma once
// Names of the documents a mail message is split into. Names come from the
// message (outside input): they are cleaned before they reach the file
// system, and a name already taken gets " (2)", " (3)"... before its ending.
#include "platform/fs.h"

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
  // is learnt of a folder its name may point to meanwhile. Reserved names
  // are taken too. The folder must outlive the namer.
  explicit PartNamer(const platform::fs::JobFolder* folder, std::initializer_list<std::string_view> reserved = {});
  // The cleaned name, or "name (2).ext"... when taken; marks it taken.
  std::string Take(std::string_view name, std::string_view fallback = "attachment");
  bool Taken(std::string_view name) const;
  void MarkTaken(std::string_view name);

private:
  const platform::fs::JobFolder* folder_;
  std::set<std::string> taken_;  // lower case
};

}  // namespace mail
