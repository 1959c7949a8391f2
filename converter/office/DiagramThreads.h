#pragma once
// Diagram, layout and graphics applications driven through their automation
// objects: Visio exports a PDF or prints; InDesign, Illustrator and CorelDRAW
// export a PDF with their own writers; SolidWorks prints through the shell's
// "print" verb. Visio and CorelDRAW are served by the office suite's drawing
// program (DrawApplications); the others have no build here and their
// classes are registered only by tests.
#include "converter/office/AppParserThread.h"

#include <functional>
#include <string>

namespace office {

inline constexpr const char* kInDesignProgID = "InDesign.Application";
inline constexpr const char* kIllustratorProgID = "Illustrator.Application";
inline constexpr const char* kIllustratorPdfOptionsProgID = "Illustrator.PDFSaveOptions";

// CorelDRAW's PDF version for a job's compatibility level (0 to 6 standing
// for "1.2" to "1.8").
int CorelPdfVersion(int32_t compatibilityLevel);

// The shell's "print" verb: hands the file to the program registered to
// print it, on the current default printer. This system registers none, so
// the verb fails at once (false); tests install a script.
using ShellPrintVerb = std::function<bool(const std::string& file)>;
ShellPrintVerb SetShellPrintVerb(ShellPrintVerb verb);

// What the diagram kinds share: the application works on a copy of its own,
// and the exporting kinds write their PDF to a file of the work folder.
class TDiagramThread : public TAppParserThread {
protected:
  using TAppParserThread::TAppParserThread;
  // The input copied to the work folder under its own name, when the job's
  // document is still the input itself.
  bool WorkOnOwnCopy();
  // No printer: the PDF goes to "<WorkFolder><GUID>.pdf".
  void ExportToWorkFolder();
  // The exporting kinds' ending: the printing job's start line, the pipeline
  // with "PDF", and its end line when the job succeeded.
  void FinishExport();
};

class TVisioThread : public TDiagramThread {
public:
  explicit TVisioThread(config::JobOptions job);
  // The paper forms added to the printer for the drawing (empty: none).
  std::string PortraitFormName, LandscapeFormName;

protected:
  void Execute() override;

private:
  void SizePaper(platform::automation::Dispatch& document);
  void DeleteForms();
  double version_ = 0;
};

class TinDesignThread : public TDiagramThread {
public:
  explicit TinDesignThread(config::JobOptions job);

protected:
  void Execute() override;
};

class TIllustratorThread : public TDiagramThread {
public:
  explicit TIllustratorThread(config::JobOptions job);

protected:
  void Execute() override;
};

class TCorelDrawThread : public TDiagramThread {
public:
  explicit TCorelDrawThread(config::JobOptions job);

protected:
  void Execute() override;
};

class TSolidWorksThread : public TDiagramThread {
public:
  explicit TSolidWorksThread(config::JobOptions job);

protected:
  void Execute() override;
};

}  // namespace office
