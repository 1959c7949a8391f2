#pragma once
// File-association rules: which parser kind takes a document, decided by its
// extension or by a text or byte signature near its start. The first matching
// rule of a table wins.
#include <cstdint>
#include <string>
#include <vector>

#include "converter/config/AppPresence.h"
#include "converter/config/ParserKind.h"

namespace config {

// Kinds of a rule's test.
inline constexpr uint8_t kTestExtension = 0;
inline constexpr uint8_t kTestText = 1;   // text anywhere in the first Count bytes, any case
inline constexpr uint8_t kTestBytes = 2;  // hexadecimal bytes at Offset
inline constexpr uint8_t kTestNone = 255;

struct metka {
  ParserId parserID;  // a parser kind, or ZIP / WINRAR for archives
  std::string docType;
  uint8_t Test1Kind = 0;
  int32_t Test1Offset = 0;
  int32_t Test1Count = 0;
  std::string Test1Pattern;  // ".EXT", a text, or hex digits (two a byte)
  uint8_t Test2Kind = 0;     // never evaluated when Test1Kind is an extension
  int32_t Test2Offset = 0;
  int32_t Test2Count = 0;
  std::string Test2Pattern;
  std::string Extra;  // "text": the Word parser opens the file as plain text

  bool operator==(const metka&) const = default;
};

using ametki = std::vector<metka>;

inline constexpr size_t kDefaultAssociationCount = 224;

void MakeAssociation(const ParserId& parserID, const std::string& docType, uint8_t Test1Kind,
                     int32_t Test1Offset, int32_t Test1Count, const std::string& Test1Pattern,
                     uint8_t Test2Kind, int32_t Test2Offset, int32_t Test2Count,
                     const std::string& Test2Pattern, const std::string& Extra, metka& rule);

// Replaces the table by the built-in rules. Rich text, word-processor,
// spreadsheet, presentation, WordPerfect, AutoCAD and Illustrator documents go
// to the first present application of their kind.
void FillDefaultAssociations(ametki& table, const ApplicationPresence& present);
void FillDefaultAssociations(ametki& table);  // uses AppPresence

// A stored rule that is a built-in one as an earlier version made it (a
// folder file written then) takes the built-in form of today; a rule the
// user set otherwise stays as it is.
void UpdateStoredAssociation(metka& rule);

}  // namespace config
