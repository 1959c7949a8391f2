#pragma once
// Every opener by form name the window side offers, registered at once.
namespace dialogs {

void RegisterAllDialogs();

}  // namespace dialogs
