#pragma once
// PowerPoint presentations: PowerPoint opens the presentation, deletes (or
// shows) its hidden slides, and prints it to PostScript with its print
// options under the process's PowerPoint lock (or saves a PDF, 2007 and
// later); for PDF targets the PowerPoint pdfmark maker writes its marks
// first, and the file goes to the output pipeline.
#include "converter/office/OfficeThread.h"

namespace office {

inline constexpr const char* kPowerPointProgID = "PowerPoint.Application";

// The print output types that put several slides on a page.
bool IsHandoutView(int convertView);

class TPowerPointThread : public TOfficeThread {
public:
  explicit TPowerPointThread(config::JobOptions job);

protected:
  void Execute() override;

private:
  using Dispatch = platform::automation::Dispatch;
  bool NativeExport() const;
  void ExportPdf(Dispatch& presentation);
  void WritePdfMarks(const DispatchPtr& presentation, int width, int height);
  void SetPrintOptions(Dispatch& presentation);
  void Print(Dispatch& presentation);
};

}  // namespace office
