#pragma once
// What the office parsers bring into the converter program.

namespace office {

// Registers the office suite's automation class (when the suite is
// installed), the "OPENOFFICE" parser kind and the "HTML" kind (web pages
// on the shared headless browser).
void RegisterParserKinds();

}  // namespace office
