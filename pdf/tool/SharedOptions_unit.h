#pragma once
// The options several commands take, declared once each: a command's table
// takes the ones it reads from here and adds its own.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pdf/tool/CommandOptions_unit.h"
#include "pdf/tool/DocumentOptions_unit.h"

namespace pdftool {

// "-lin", a Boolean (Other for a value that is none; Start before reading).
TOption LinearizeOption(bool& target, TOtherText other, std::optional<bool> start);
// "-lin", and "-linearize" where LongWord asks for it, a switch.
TOption LinearizeSwitch(bool& target, bool longWord = false);
// "-v", "-ver": each value, as given, into Apply (each command reads its
// version from the text).
TOption VersionOption(std::function<void(const std::string& text)> apply);
// "-openpwd", or VRIMG_OPENPWD.
TOption OpenPasswordOption(std::string& target);
// "-p9": object streams, a Boolean.
TOption ObjectStreamsOption(bool& target);
// "-pdfa", "-pdf/a", a switch.
TOption PDFASwitch(bool& target);

// The encryption, Info text and viewer options, with "-user" and "-owner"
// (passwords) and "-encryptas"; "-aes" only with WithAES (the security
// command reads it itself).
std::vector<TOption> DocumentOptions(TEncryptParams& encryption, TInfoTexts& info, TViewerSettings& viewer,
                                     bool withAES = true);
// Of those only the opening page and zoom, the page layout and the page mode.
std::vector<TOption> ViewOptions(TViewerSettings& viewer);

// The removal switches of "f5m" and "f5s", Booleans whose unreadable value
// is false, each starting at the record's own default.
template <class TParams>
std::vector<TOption> RemovalOptions(TParams& params) {
  std::vector<TOption> options;
  options.push_back(Boolean({"-removeannotations"}, params.RemoveAnnotations));
  options.push_back(Boolean({"-removeacroforms"}, params.RemoveAcroForms));
  options.push_back(Boolean({"-removepagelabels"}, params.RemovePageLabels));
  options.push_back(Boolean({"-removelayers"}, params.RemoveLayers));
  options.push_back(Boolean({"-removearticlethreads"}, params.RemoveArticleThreads));
  return options;
}

}  // namespace pdftool
