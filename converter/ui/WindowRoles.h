#pragma once
// The window side of the standalone and configuration roles: the
// application object, its event loop under the controller, and the main
// window. The service role never reaches any of it.
#include <memory>

#include "converter/kernel/MainBlock.h"

namespace ui {

// Whether a window can be shown: a display, or a chosen platform plugin.
bool DisplayAvailable();

// Gives the program's window roles their window (call once in main).
void InstallWindowRoles(int argc, char** argv);

// The window side of one instance (tests make their own).
std::unique_ptr<kernel::TWindowSide> MakeWindowSide(kernel::TMainFrm& frm);

}  // namespace ui
