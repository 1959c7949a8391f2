#pragma once
// Excel workbooks: Excel opens the workbook, sets up every sheet's page, and
// prints the workbook or one sheet of it to PostScript (or exports a PDF,
// 2007 and later); for PDF targets the Excel pdfmark maker writes its marks
// first, and the file goes to the output pipeline.
#include "converter/office/OfficeThread.h"

namespace office {

inline constexpr const char* kExcelProgID = "Excel.Application";

class TExcelThread : public TOfficeThread {
public:
  explicit TExcelThread(config::JobOptions job);

protected:
  void Execute() override;

private:
  using Dispatch = platform::automation::Dispatch;
  bool NativeExport() const;
  void SetApplicationOptions(Dispatch& app);
  DispatchPtr OpenWorkbook(Dispatch& app);
  // The sheet to convert, or the workbook.
  DispatchPtr PrepareSheets(Dispatch& app, const DispatchPtr& workbook);
  void WritePdfMarks(const DispatchPtr& workbook);
  void Print(Dispatch& target);

  // The result of a print straight to the printer (1 while none ran).
  int32_t printerResult_ = 1;
};

}  // namespace office
