#pragma once
// A folder's job event script: run at "onBeginConversion", "onConverted" and
// "onError" in the program tessascript (a child process, time-limited and
// killed with its group), with the exchange functions setParameter and
// getParameter, which read and write the job through the exchange ticket
// "tmpJB.$$$" in the work folder.
#include <string>
#include <string_view>

#include "converter/config/JobOptions.h"

namespace pipeline {

// The value as a JavaScript string literal in double quotes: quote,
// backslash, control characters and the two line separators U+2028/U+2029
// escaped, so that no value can end the literal.
std::string JsStringLiteral(std::string_view value);
// The value as a VBScript string literal: quotes doubled, control characters
// joined in through Chr().
std::string VbsStringLiteral(std::string_view value);

// The source text of the exchange functions for the language ("JavaScript":
// the JavaScript form; anything else the VBScript form), each line ending
// with CR LF.
std::string BuildScriptHelpers(const config::JobOptions& job, std::string_view language);

// Runs the event's function of the job's script; what the script sets
// through setParameter is read back into job. Every failure is logged; the
// job goes on.
void RunJobScript(const std::string& eventName, config::JobOptions& job);

}  // namespace pipeline
