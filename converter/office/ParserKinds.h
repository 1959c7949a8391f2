#pragma once
// What the office parsers bring into the converter program.

namespace office {

// Registers the office suite's automation class (when the suite is
// installed) and the kinds "OPENOFFICE", "WORDPERFECT", "WORDPRO",
// "LOTUS123" and "MSPROJECT", the Office kinds "WORD", "EXCEL", "POWERPOINT"
// and "PUBLISHER", and "HTML" (web pages on the shared headless
// browser).
void RegisterParserKinds();

}  // namespace office
