#pragma once
// What the mail library brings into the converter program.

namespace mail {

// Registers the "EMAIL" parser kind.
void RegisterParserKinds();

}  // namespace mail
