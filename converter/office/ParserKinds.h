#pragma once
// What the office parsers bring into the converter program.

namespace office {

// Registers the office suite's automation class and the drawing, Word Pro
// and 1-2-3 applications it serves (when the suite is installed), and the
// thread of each kind that drives an application: the office suite, the
// Office applications and their kin, drawings, CAD, report snapshots, and web
// pages (on the shared headless browser); fills the kernel's installation
// hooks of the CAD kinds.
void RegisterParserKinds();

}  // namespace office
