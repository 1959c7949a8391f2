#pragma once
// The targets that end outside the output folder: a printed copy through the
// print module, a fax, and the rescue of a PDF the renderer cannot read by
// printing it again to PostScript.
#include "converter/config/JobOptions.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/RenderInput.h"

#include <string>

namespace pipeline {

// "PRINTER" and "VRPRINT": names the file after the document, then prints.
int32_t PrinterOutput(kernel::RenderInput inputType, const std::string& file, const config::JobOptions& job,
                      int32_t timeLimit, bool verbose);
// 0, 259, -23 (the print module failed), or the pre-pass's or resize's code.
int32_t PrintJobOutput(kernel::RenderInput inputType, std::string file, const config::JobOptions& job,
                       int32_t timeLimit);
// The print module's words for the file.
config::TWordList PrintModuleWords(const config::JobOptions& job, const std::string& file);

// "SEND_VIA_FAX": renders a fax TIFF and sends it.
int32_t FaxOutput(kernel::RenderInput inputType, const std::string& file, const config::JobOptions& job,
                  int32_t timeLimit);
// The fax job of a fax pass; guid names the TIFF.
config::JobOptions FaxPassJob(const config::JobOptions& job, int32_t timeLimit, const std::string& guid);
// The time since start as "hh:nn:ss.zzz" (the log's " | time=" form).
std::string ElapsedText(config::Moment start);
// Sends the TIFF to the job's recipient: 0 sent, -31 to -36 otherwise.
int32_t SendFax(const std::string& fileName, const config::JobOptions& job);

// The port file of the print system's shell-print queue (the queue is made
// when missing), and its PostScript moved into a copy in the work folder
// (empty when none came; the port file is removed either way).
std::string ShellPrintQueuePort(const config::JobOptions& job);
std::string TakeShellPrintOutput(const std::string& port, const config::JobOptions& job);
// Prints a file through the print system's shell-print queue (made when
// missing) into its port file and returns a PostScript copy of it in the work
// folder, or empty when none came; why: the print system's reason.
std::string PrintThroughShellPrintQueue(const std::string& file, const config::JobOptions& job, int32_t timeLimit,
                                        std::string* why);
// Prints the PDF again through the print system to a PostScript file; psFile
// is that file, or empty when none came.
void RepairPdfByReprint(const std::string& pdfFile, const config::JobOptions& job, int32_t timeLimit,
                        std::string& psFile);

}  // namespace pipeline
