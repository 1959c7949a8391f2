/*
 * Turns chosen pages by adding a quarter or half turn to their /Rotate number; what is drawn on
 * them is not touched here. The command reads its options, joins the page list to the file name
 * and passes both on as one string, which the page routine takes apart again. The rest runs inside
 * RunRewrite in a fixed order: open, version, page turns, Info and XMP, save.
 */
#include "pdf/tool/RotateCommand_unit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/MergeCommand_unit.h"
#include "pdf/tool/SharedOptions_unit.h"
#include "platform/fs.h"

namespace pdftool {

using namespace pdfcore;

void SetRotateDefaults(TRotateParams& params) {
  params = TRotateParams();
  params.Encryption.KeyLength = 128;
}

int32_t RotationTurn(int32_t rotate) {
  if (rotate == 1 || rotate == 270 || rotate == -90) return -90;
  if (rotate == 2 || rotate == 180 || rotate == -180) return 180;
  return 90;
}

// The password and title that ParseMergeItem finds in the input are not used; the document is
// opened with params.OpenPassword.
int32_t RotatePDFPages(const std::string& input, const std::string& output, const TRotateParams& params) {
  std::vector<TPageItem> items;
  std::string password, file, title;
  ParseMergeItem(input, items, password, file, title);
  return RunRewrite([&](TDocumentRewrite& job) {
    job.Open(file, params.OpenPassword);
    TPDFWriter& w = *job.Writer;
    ApplyVersionDigit(w, params.Version >= 1 && params.Version <= 8 ? char('0' + params.Version) : 'd', *job.Reader);
    if (params.Version == 1) w.VersionChar = '1';
    const int32_t count = w.GetPageCount();
    // Pages count from 1, so slot 0 is spare. With flags, a page that the list names twice is
    // still turned once.
    std::vector<bool> selected(size_t(std::max(count, 0)) + 1, false);
    for (int32_t page : SelectPages(items, count)) selected[size_t(page)] = true;
    const int32_t turn = RotationTurn(params.Rotate);
    for (int32_t k = 1; k <= count; ++k) {
      if (!selected[size_t(k)]) continue;
      TPDFDictionary* page = w.GetPage(k);
      if (!page) continue;
      // /Rotate and /CropBox may sit on a parent node of the page tree, so they are brought down
      // to the page before it is measured and its old turn is read.
      job.Reader->InheritPageAttributes(page);
      TPDFRect crop;
      w.GetCropBox(k, crop);
      const float width = std::abs(crop.Right - crop.Left), height = std::abs(crop.Top - crop.Bottom);
      TPDFObject* raw = w.ResolveObject(page->GetValue("Rotate"));
      int64_t n = raw && raw->IsNumber() ? static_cast<TPDFNumber*>(raw)->IntValue : 0;
      while (n >= 360) n -= 360;
      // The crop box is measured unrotated, so a quarter turn swaps what the reader sees: 612 by
      // 792 with /Rotate 90 is shown lying, and RotateIf 2 turns it while 1 leaves it. A square
      // page matches neither test.
      const bool quarter = n == 90 || n == -90 || n == 270 || n == -270;
      const bool upright = n == 0 || n == 180 || n == -180;
      bool turnIt = false;
      if (params.RotateIf == 0)
        turnIt = true;
      else if (params.RotateIf == 1)
        turnIt = (upright && width < height) || (quarter && width > height);
      else if (params.RotateIf == 2)
        turnIt = (upright && width > height) || (quarter && width < height);
      // The turn is relative to the old one: 90 with a turn of -90 gives 0.
      if (turnIt) page->SetInteger("Rotate", int32_t(n + turn));
    }
    w.DocInfo.Producer = ProducerText();
    job.Step = -301;
    ApplyInfoStep(*job.Reader, w, params.Info);
    ApplyXMPStep(*job.Reader, w, params.Info, TXMPRows{});
    job.Save(output, params.Encryption, params.Viewer, params.Linearize);
  });
}

TOptionTable RotateOptions(TRotateCommandLine& line) {
  TRotateParams& p = line.Params;
  TOptionTable table;
  table.Add(DocumentOptions(p.Encryption, p.Info, p.Viewer))
      .Add(LinearizeOption(p.Linearize, TOtherText::False, false))
      .Add(VersionOption([&p](const std::string& text) { p.Version = VersionSelector(text); }))
      .Add(OpenPasswordOption(p.OpenPassword))
      .Add(Integer({"-rotate"}, p.Rotate, 0).Named("TURN"))
      .Add(Integer({"-rotateif"}, p.RotateIf, 0).Named("0|1|2"))
      .Add(Ansi({"-pages"}, line.Pages).Named("PAGES"));
  return table;
}

int32_t RunRotateCommand(const TCommandLine& args) {
  TRotateCommandLine line;
  ReadOptions(args, RotateOptions(line));
  std::string input, output;
  if (!ReadFilePositions(args, input, output)) return -1;
  return RotatePDFPages(input + "(" + line.Pages + ")", output, line.Params);
}

}  // namespace pdftool
