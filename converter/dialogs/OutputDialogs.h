#pragma once
// The openers of the output-format forms, each under its form's name: the
// folder editor's "Output Settings..." opens them with its working copy and
// its format entry (OpenArgs::Job, OpenArgs::OutputFormat).
namespace dialogs {

void RegisterOutputDialogs();

}  // namespace dialogs
