#pragma once
// The job-parameter names that clients and job scripts use: the many aliases
// ("pdfversion", "DocumentOutputFormat" ...) lead onto the ticket's "JO" keys.
// And the script exchange through a job ticket: one "JO" key written or read
// under its normalised name.
#include <cstdint>
#include <string>
#include <string_view>

namespace config {

// The name lower-cased (ASCII letters only), then replaced by its key when it
// is one of the aliases. No check against the vocabulary. Callers trim.
std::string NormaliseJobParamName(std::string_view name);
// Whether the name (ASCII case ignored) is one of the keys a ticket's "JO"
// section may carry.
bool IsJobParamKey(std::string_view key);
// The same lower-casing for the names of a parser's or an add-in's section,
// each with its own short alias list.
std::string NormaliseParserParamName(std::string_view name);
std::string NormaliseAddinParamName(std::string_view name);

// Writes value into section "JO" of the ticket under the normalised trimmed
// name; a key tickets keep scrambled (IsScrambledTicketKey) is stored so, as
// every ticket writer stores it. Nothing happens when
// the file is missing. 0, or -1 when the file could not be written (a value
// holding a line break, a full disk: the ticket is left as it was).
int32_t SetTicketParam(const std::string& ticketFile, std::string_view name, std::string_view value);
// The value of the normalised key in section "JO", the password keys in the
// clear; empty when the file or the key is missing or unreadable.
std::string GetTicketParam(const std::string& ticketFile, std::string_view name);

}  // namespace config
