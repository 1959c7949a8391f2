/*
 * Builds the option entries that several commands put into their tables, so that a word is spelled
 * and read the same way in each of them. An entry does nothing when it is made: it keeps a
 * reference to the caller's field, or a function that writes there, and acts when the command line
 * is read. The record behind a table must therefore outlive it.
 */
#include "pdf/tool/SharedOptions_unit.h"

#include <cstdint>
#include <utility>

namespace pdftool {

TOption LinearizeOption(bool& target, TOtherText other, std::optional<bool> start) {
  return Boolean({"-lin"}, target, other, start);
}

// Unlike LinearizeOption this is a bare switch. Its Start function clears the target, so a value
// left in the record from before does not count as a given switch.
TOption LinearizeSwitch(bool& target, bool longWord) {
  TOption option = Flag({"-lin"}, target);
  if (longWord) option.Spec.Words.push_back("-linearize");
  option.Start = [&target] { target = false; };
  return option;
}

// Apply is moved into the option and kept there, so whatever it captures by reference has to live
// as long as the option.
TOption VersionOption(std::function<void(const std::string&)> apply) {
  return Valued({"-v", "-ver"}, TValueForm::Text, std::move(apply)).Named("VERSION");
}

TOption OpenPasswordOption(std::string& target) { return Password("-openpwd", target); }

TOption ObjectStreamsOption(bool& target) { return Boolean({"-p9"}, target, TOtherText::False, false); }

TOption PDFASwitch(bool& target) {
  TOption option = Flag({"-pdfa", "-pdf/a"}, target);
  option.Start = [&target] { target = false; };
  return option;
}

namespace {

// A viewer preference: on for a true value, off for any other and for none.
TOption ViewerFlag(std::string_view word, TViewerSettings& viewer, uint8_t bit) {
  // Each preference owns one bit of ViewerFlags and leaves the others alone: bits 1 and 16
  // together give 17, and clearing 16 leaves 1. The cast is needed because ~ works on int.
  return Custom({word}, TValueForm::Boolean, [&viewer, bit](const std::optional<std::string>& value) {
    if (value && BooleanValue(*value, false))
      viewer.ViewerFlags |= bit;
    else
      viewer.ViewerFlags &= uint8_t(~bit);
  });
}

// Used by both DocumentOptions and ViewOptions, so a view option added here reaches the commands
// of either group.
void AddViewOptions(std::vector<TOption>& options, TViewerSettings& viewer) {
  options.push_back(Valued({"-layout", "-pagelayout"}, TValueForm::Text, [&viewer](const std::string& value) {
                      viewer.PageLayout = PageLayoutNumber(value);
                    }).Named("LAYOUT"));
  options.push_back(Valued({"-mode", "-pagemode"}, TValueForm::Text, [&viewer](const std::string& value) {
                      viewer.PageMode = PageModeNumber(value);
                    }).Named("MODE"));
  options.push_back(Integer({"-openatpage"}, viewer.OpenAtPage, 1));
  options.push_back(Integer({"-openmagn"}, viewer.OpenMagnification, 0));
}

}  // namespace

std::vector<TOption> DocumentOptions(TEncryptParams& encryption, TInfoTexts& info, TViewerSettings& viewer,
                                     bool withAES) {
  std::vector<TOption> options;
  options.push_back(ViewerFlag("-hidetoolbar", viewer, 1));
  options.push_back(ViewerFlag("-hidemenubar", viewer, 2));
  options.push_back(ViewerFlag("-hidewindowui", viewer, 4));
  options.push_back(ViewerFlag("-resizewindow", viewer, 8));
  options.push_back(ViewerFlag("-centerwindow", viewer, 16));
  options.push_back(Text({"-title"}, info.Title));
  options.push_back(Text({"-author"}, info.Author));
  options.push_back(Text({"-subject"}, info.Subject));
  options.push_back(Text({"-keywords"}, info.Keywords));
  AddViewOptions(options, viewer);
  // Asking for permissions or a key length asks for encryption, value or not.
  options.push_back(Custom({"-perms"}, TValueForm::Ansi, [&encryption](const std::optional<std::string>& value) {
                      if (value) encryption.Permissions = AnsiValue(*value);
                      encryption.Encrypt = true;
                    }).Named("LETTERS"));
  options.push_back(Custom({"-ekeylength"}, TValueForm::Integer, [&encryption](const std::optional<std::string>& value) {
                      // Without a value the key length stays as it was; 40 is the fallback handed
                      // to IntegerValue for text it cannot read.
                      if (value) encryption.KeyLength = IntegerValue(*value, 40);
                      encryption.Encrypt = true;
                    }).Named("BITS"));
  // A command that passes false can declare "-aes" itself with another target, as the security
  // command does.
  if (withAES) options.push_back(Boolean({"-aes"}, encryption.UseAES));
  options.push_back(Boolean({"-encryptmeta"}, encryption.EncryptMetadata));
  options.push_back(Text({kEncryptAsOption}, encryption.EncryptAs).Named("PDF"));
  // The two passwords are only stored: unlike "-perms" and "-ekeylength", these entries are not
  // given the Encrypt flag to set.
  options.push_back(Password("-user", encryption.UserPassword));
  options.push_back(Password("-owner", encryption.OwnerPassword));
  return options;
}

std::vector<TOption> ViewOptions(TViewerSettings& viewer) {
  std::vector<TOption> options;
  AddViewOptions(options, viewer);
  return options;
}

}  // namespace pdftool
