#pragma once
// Word Pro documents and 1-2-3 worksheets opened by the office suite, which
// reads both, offered under the applications' class names with the members
// their parser threads and detectors call, so that those threads run for
// real: a document opens as the suite reads it (a text document for Word
// Pro, a spreadsheet for 1-2-3, anything else is refused) and prints through
// the print system's queue; a print into the file the job hands on (Word
// Pro's print to a file, 1-2-3's print on the job's spool printer) is the
// suite's PDF export, with the document's text and every page. The suite
// writes neither format, so a save leaves the work copy as it was; print
// settings the suite has no use for are accepted and left alone.
namespace office {

// Register "WordPro.Application" and "Lotus123.Workbook" over the suite's
// "com.sun.star.ServiceManager" (call once the suite is registered). An
// application object takes an office worker at its first document only.
void RegisterWordProApplication();
void RegisterLotus123Application();

}  // namespace office
