/*
 * Stamps an overlay PDF onto the pages of an input PDF and saves the result. The rewrite job owns
 * the reader and writer, and the steps run in order inside one callback: open, version, stamping,
 * document information, XMP, save. The job's Step is set ahead of each stage.
 */
#include "pdf/tool/OverlayPDF_unit.h"

#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "platform/fs.h"

namespace pdftool {

using namespace pdfcore;

// 0 gives 'd', 3 to 8 their own digit (7 gives '7'), and anything else, such as 2 or 9, '4'.
char StampVersionDigit(int32_t pdfVersion) {
  if (pdfVersion == 0) return 'd';
  if (pdfVersion >= 3 && pdfVersion <= 8) return char('0' + pdfVersion);
  return '4';
}

void HookProgress(TDocumentRewrite& job, const TNotifyRecord& notify) {
  if (!notify.OnProgress) return;
  for (TPDFDocument* document : {static_cast<TPDFDocument*>(job.Reader.get()),
                                 static_cast<TPDFDocument*>(job.Writer.get())}) {
    document->OnProgress = notify.OnProgress;
    // Called once per document straight away, before any stamping starts.
    notify.OnProgress(*document);
  }
}

int32_t OverlayPDF(const std::string& inputFile, const std::string& overlayFile, const std::string& outputFile,
                   const TNotifyRecord& notify, const std::string& openPassword, const TSTAMPparams& params) {
  if (!platform::fs::FileExists(inputFile)) return -200;
  return RunRewrite([&](TDocumentRewrite& job) {
    job.Open(inputFile, openPassword);
    HookProgress(job, notify);
    TPDFWriter& w = *job.Writer;
    ApplyVersionDigit(w, StampVersionDigit(params.PDFVersion), *job.Reader);
    // A user password alone still encrypts: the writer makes up a random
    // owner password rather than leaving the file open.
    TEncryptParams encryption = params.Encryption;
    // Encryption asked for with both passwords empty is switched off here.
    encryption.Encrypt = encryption.Encrypt &&
                         !(encryption.OwnerPassword.empty() && encryption.UserPassword.empty());
    const bool linearize = job.Reader->IsLinearized;
    job.Step = -211;
    if (job.Reader->Aborted) {
      job.Step = -777;
      // Leaves before Save, with -777 in Step.
      return;
    }
    {
      // The inner block destroys the creator before the writer is changed further and saved.
      pdfcompose::TPDFCreator creator(&w);
      creator.StampPDFPages(overlayFile, kOverlayOptions);
    }
    w.DocInfo.Producer = ProducerText();
    job.Step = -301;
    ApplyInfoStep(*job.Reader, w, params.Info);
    // Runs after ApplyInfoStep, so a non-empty Creator replaces any entry already there.
    if (!params.Creator.empty() && w.Info)
      w.Info->SetValue("Creator", MakePDFObject<TPDFString>(EncodePDFTextString(params.Creator)));
    TXMPRows rows;
    rows.CreatorTool = params.Creator;
    ApplyXMPStep(*job.Reader, w, params.Info, rows);
    // The overlay sets no viewer preference: the input's stay.
    job.WriteViewerPreferences = false;
    job.Save(outputFile, encryption, TViewerSettings(), linearize);
  });
}

}  // namespace pdftool
