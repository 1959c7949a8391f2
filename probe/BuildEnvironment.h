#pragma once
// What both builds of the information object bring to the toolkit layers
// they carry: the colour record they hand to pdf/raster (they have no
// colour management of their own) and the installer run when an image tool
// the PDF reader needs is missing.
#include <string>

#include "pdf/raster/ColorConversion_unit.h"

namespace probe {

// The requested record as these builds use it: the colour-management switch
// off whatever it held, so each conversion computes its formula, and
// embedded profiles kept attached, pixels untouched. Conversions that have
// no formula still go through the carried default profiles.
// A seam for tests: they convert with it to see the switch changes nothing.
pdfraster::TCMSRecord ProbeColorRecord(const pdfraster::TCMSRecord& requested = {});

// The shared-library installer "libpool": beside the running program, else
// in the folder the value "LIB_PATH" under HKLM "SOFTWARE\VarnelPDF" names;
// each only from a folder that CheckLibraryFolder accepts. Empty when none.
std::string LocateInstaller();
// Runs the installer, time-limited, when there is one; its result is not
// read (the tool is looked for again afterwards).
void RunLibraryInstaller();
// Makes RunLibraryInstaller the toolkit layer's missing-tool installer.
void InstallToolCheck();

}  // namespace probe
