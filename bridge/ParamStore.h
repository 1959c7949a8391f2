#pragma once
// The three parameter stores of an automation object: job parameters (the
// ticket's "JO" section, also read by the toolkit verbs), parser parameters
// and add-in parameters (one ticket section per owner).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

// The answer for a name that was never set.
inline constexpr std::string_view kNotFound = "not_found";

struct param {
  std::string name;   // normalised, lower case
  std::string value;
  std::string owner;  // parser ID or add-in name as the caller wrote it; empty for job parameters
};
// Entries keep the order in which they were first set.
using aparams = std::vector<param>;

// ---- job parameters --------------------------------------------------------------------
// 0, or -7 when the name is not one of the ticket's keys (nothing stored).
int32_t SetJobParam(aparams& store, std::string_view name, std::string_view value);
// The value under the normalised name, or "not_found".
std::string FindJobParam(const aparams& store, std::string_view name);

// ---- parser and add-in parameters ----------------------------------------------------------
enum class OwnedKind { Parser, Addin };
void SetOwnedParam(aparams& store, OwnedKind kind, std::string_view owner, std::string_view name,
                   std::string_view value);
std::string FindOwnedParam(const aparams& store, OwnedKind kind, std::string_view owner, std::string_view name);

// The bytes of the names, values and owners a store holds.
size_t StoreBytes(const aparams& store);

// Whether a value stored under the name is a password: the debug log shows
// "***" in its place.
bool IsPasswordName(std::string_view normalisedName);

}  // namespace bridge
