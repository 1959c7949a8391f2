/*
 * Registers, under each form's name, a function that opens that form on the job in OpenArgs.
 * Nothing is shown at registration; a form is built when its opener runs, shown modally and
 * destroyed on return. Without a job an opener returns false and shows nothing. For covers the
 * forms that take the job, some extra arguments and the owner, while the others have openers
 * written out.
 */
#include "converter/dialogs/OutputDialogs.h"

#include "converter/config/JobOptions.h"
#include "converter/config/OutputFormat.h"
#include "converter/dialogs/CoverPageSettings.h"
#include "converter/dialogs/FaxSettings.h"
#include "converter/dialogs/PDFAsettings.h"
#include "converter/dialogs/PDFPageSize.h"
#include "converter/dialogs/PaperChange.h"
#include "converter/dialogs/PostScriptSettings.h"
#include "converter/dialogs/PrinterSettings.h"
#include "converter/dialogs/SecurityAdv.h"
#include "converter/dialogs/VRBitmap.h"
#include "converter/dialogs/imageAdv.h"
#include "converter/dialogs/pdfAdv.h"
#include "converter/dialogs/tiffAdv.h"

namespace dialogs {

namespace {
// Shows a form made for the working copy; true on OK.
template <class Form, class... Extra>
Opener For(Extra... extra) {
  // Each extra is a function called with the OpenArgs of the moment, and its result goes between
  // the job and the owner. For<TPostScriptSettingsDLG>(FormatOf) thus builds the form from the
  // job, args.OutputFormat and args.Owner.
  return [extra...](OpenArgs& args) {
    if (!args.Job) return false;
    Form form(*args.Job, extra(args)..., args.Owner);
    return RunModal(form) == QDialog::Accepted;
  };
}
std::string FormatOf(const OpenArgs& args) { return args.OutputFormat; }
}  // namespace

void RegisterOutputDialogs() {
  RegisterOpener("TPdfAdvDLG", For<TPdfAdvDLG>());
  // This form takes a combo box between job and owner; opened from here it gets none.
  RegisterOpener("TSecurityDLG", For<TSecurityDLG>([](const OpenArgs&) -> QComboBox* { return nullptr; }));
  RegisterOpener("TPDFPageSizeDLG", For<TPDFPageSizeDLG>());
  RegisterOpener("TPaperDLG", [](OpenArgs& args) {
    // The job is tested first, as its resolution is read for the call.
    return args.Job && OpenPaperDialog(*args.Job, args.Job->DocumentResolution, args.Owner);
  });
  // The raster forms find a device of their family in place first.
  RegisterOpener("TImageDLG", [](OpenArgs& args) {
    if (!args.Job) return false;
    EnsureFamilyDevice(args.OutputFormat, *args.Job);
    TImageDLG form(*args.Job, args.OutputFormat, args.Owner);
    return RunModal(form) == QDialog::Accepted;
  });
  RegisterOpener("TTiffDLG", [](OpenArgs& args) {
    if (!args.Job) return false;
    const std::string tiff(config::OutputFormatCaption(config::OutputFormat::TIF));
    // An empty format counts as TIF only for finding the device; the form below still receives the
    // empty string.
    EnsureFamilyDevice(args.OutputFormat.empty() ? tiff : args.OutputFormat, *args.Job);
    TTiffDLG form(*args.Job, args.OutputFormat, args.Owner);
    return RunModal(form) == QDialog::Accepted;
  });
  RegisterOpener("TPostScriptSettingsDLG", For<TPostScriptSettingsDLG>(FormatOf));
  RegisterOpener("TPDFAsettingsDLG", For<TPDFAsettingsDLG>());
  RegisterOpener("TPrinterSettingsFrm", For<TPrinterSettingsFrm>([](const OpenArgs& a) { return a.Printer; }));
  RegisterOpener("TVRBitmapFRM", [](OpenArgs& args) {
    if (!args.Job) return false;
    // This form takes two settings of the job instead of the job itself, so For does not fit it.
    TVRBitmapFRM form(args.Job->PrintColors, args.Job->ShrinkToFit, args.Owner);
    return RunModal(form) == QDialog::Accepted;
  });
  RegisterOpener("TFaxSettingsFrm", For<TFaxSettingsFrm>());
  RegisterOpener("TCoverPageFrm", For<TCoverPageFrm>());
}

}  // namespace dialogs
