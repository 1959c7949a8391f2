#pragma once
// What the office parsers bring into the converter program.

namespace office {

// Registers the office suite's automation class (when the suite is
// installed) and the "OPENOFFICE" parser kind.
void RegisterParserKinds();

}  // namespace office
