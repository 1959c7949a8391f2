#pragma once
// A program of a `make run` root started through the root's own link
// (run/tessaline, run/tessabridge, run/modules/vrimg ...) belongs to that
// root, not to the build folder its file lies in: it takes the settings
// `make run` gives the programs it starts.
#include <string>

namespace platform::run_root {

// When no hive is named (TESSALINE_REGISTRY unset) and argv0 names a program
// in a run root (a folder whose registry/HKLM hive gives that very folder as
// the installation's Path) or in its modules/ folder, the process takes that
// root's hive, its starter (TESSALINE_RUN_SERVICE) and, while it runs, its
// print server (CUPS_SERVER); variables already set stay. A program found through PATH
// counts by the folder PATH names. Call first in main, before any thread
// starts. Returns the root with "/", or empty when the program is not one.
std::string AdoptRunRoot(const char* argv0);

}  // namespace platform::run_root
