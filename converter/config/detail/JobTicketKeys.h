#pragma once
// The key tables of the job ticket, shared by its writer and its reader.
#include <string>
#include <string_view>
#include <vector>

#include "converter/config/detail/FieldTables.h"
#include "converter/config/JobOptions.h"
#include "platform/ini.h"

namespace config::ticket {

using JoField = fields::Field<JobOptions>;
using ParserField = fields::Field<TParserInfo>;
using AddinField = fields::Field<TAddinInfo>;

// The JO keys in the order written.
const std::vector<JoField>& JoKeys();
// A JO key by name (ignoring case), or null.
const JoField* FindJoKey(std::string_view key);
// The keys of the section of a parser kind, or null for a kind without a
// section (and for Custom).
const std::vector<ParserField>* ParserSectionKeys(ParserKind kind);
const std::vector<AddinField>& CompressKeys();
const std::vector<AddinField>& SignKeys();

// One value in its ticket form (Enum: no key for a value outside its table).
template <class R>
void WriteKey(platform::ini::TIniFile& ini, std::string_view section, const fields::Field<R>& f, const R& rec);
// One value read over the field when the key is present and usable.
// Enum fields are not read here (the reader has its own synonyms).
template <class R>
void ReadKey(const platform::ini::TIniFile& ini, std::string_view section, const fields::Field<R>& f, R& rec);

}  // namespace config::ticket
