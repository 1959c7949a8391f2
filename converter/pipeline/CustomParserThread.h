#pragma once
// Parsers an administrator defines by a command line: the command line's
// words, with the job's values put in for placeholders, run as a program in
// the work folder; its exit code is the job's result. In shell-print mode the
// print system prints the document instead and the output pipeline takes its
// PostScript.
//
// No shell sees the line: blanks separate words, double quotes group blanks
// into a word, and nothing else is special. Placeholders are replaced inside
// each word in one pass, so a value (a document's name, a ticket's title) is
// never scanned again and never splits or joins words.
#include "converter/kernel/ParserThread.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pipeline {

// The stored command line as program words (line breaks dropped, blanks
// separate, double quotes group and are removed).
std::vector<std::string> SplitCommandWords(const std::string& line);
// The word with every placeholder (any case) replaced by the job's value.
std::string ExpandPlaceholders(const std::string& word, const config::JobOptions& job);

// ---- the running custom-parser jobs per input folder (CountersLock held) ----
// The folder is the job's input folder, or the default job's when folder
// settings are off; the thread keeps the key it raised for its decrement.
struct CustomParserKey {
  std::string Folder;         // upper case
  config::ParserId ParserID;  // folded: in any letter case
};
CustomParserKey CustomParserKeyOf(const config::JobOptions& job);
bool IncrementCustomParserCount(const CustomParserKey& key);
bool DecrementCustomParserCount(const CustomParserKey& key);
// Takes CountersLock itself: jobs of that parser running for that folder.
// A seam for tests: they watch the count rise and fall again.
int32_t CustomParserRunning(const std::string& folder, const config::ParserId& parserID);

class TCustomParserThread : public kernel::TSimpleThread {
public:
  // Counts the job under its folder and parser; the count goes with the thread.
  explicit TCustomParserThread(config::JobOptions job);
  ~TCustomParserThread() override;

  std::string CommandLine;  // the parser entry's command line
  bool ShellPrint = false;  // the parser entry's UseStaticPrinterPool

protected:
  void Execute() override;

private:
  // Shell-print mode: the print system prints the document (to the job's
  // printer, or into the shell-print queue's port file for the pipeline).
  int32_t PrintThroughShell(const std::vector<std::string>& argv);
  CustomParserKey key_;
};

}  // namespace pipeline
