#pragma once
// The name=value option texts of the page creator's operations: blanks
// separate words, double quotes group a value holding blanks, a value runs
// on over following words without "=". Numbers are read with "." only.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdfcompose {

// Key (trimmed, lower-cased) and value (trimmed, one trailing "," or ";"
// dropped) of every word with "=", in order; the others are ignored.
std::vector<std::pair<std::string, std::string>> ReadOptionText(std::string_view text);

// A finite number written with "." (a "," never reads).
std::optional<double> ReadNumber(std::string_view text);
// Truncated towards zero; nullopt outside the int range or when unreadable.
std::optional<int> ReadInteger(std::string_view text);

// "{", "}", "[" and "]" removed.
std::string StripBrackets(std::string_view text);
// A number list split at "|" when present, else at "x", else at ",".
std::vector<std::string> SplitListPipeFirst(std::string_view text);
// A number list split at "x" when present, else at ",", else one piece.
std::vector<std::string> SplitListXFirst(std::string_view text);

// "true"/"false" (any case): that value; otherwise nullopt.
std::optional<bool> ReadTrueFalse(std::string_view text);
// "true", "false" or a number (non-zero is true); nullopt otherwise.
std::optional<bool> ReadBooleanText(std::string_view text);

}  // namespace pdfcompose
