/*
 * Builds a six-tab form for one folder's PDF output settings and moves values between its controls
 * and a JobOptions object held by reference. The constructor only creates and connects controls;
 * each showing fills them from the options, and OK writes them back and accepts. Choosing a preset
 * writes a set of fields into the options and then reloads the whole form, so whatever must
 * survive a reload has to be set after it. Two of the tabs belong to a separate page object with
 * its own build, load and store steps. Typed numbers are checked only at OK, where a bad one
 * becomes a default.
 */
#include "converter/dialogs/pdfAdv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include "converter/config/JobOptions.h"
#include "converter/config/JobTypeDefaults.h"
#include "converter/config/OutputFormat.h"
#include "converter/dialogs/FormRows.h"
#include "converter/dialogs/PDFPageSize.h"
#include "converter/dialogs/SecurityAdv.h"
#include "platform/text.h"

namespace dialogs {

namespace {
// Both directions use UTF-8, so accented letters in a title or author survive the trip from the
// options to a control and back.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The position in this list is the number kept in ColorCompressMethod and GrayCompressMethod, so
// reordering it would change what saved folders mean: ZIP is 6 here.
constexpr std::initializer_list<const char*> kCompressMethods = {
    "Automatic", "JPEG-maximum", "JPEG-high", "JPEG-medium", "JPEG-low", "JPEG-minimum", "ZIP"};
// Shared by the three image kinds and stored by position, 0 being bicubic. The trailing spaces are
// part of the captions.
constexpr std::initializer_list<const char*> kDownsampleTypes = {"Bicubic Downsample ", "Subsample ",
                                                                 "Average Downsample "};
}  // namespace

// A value outside the range does not move to the nearest bound: 5000 with 72, 2400 and 300 gives
// 300, not 2400. The default itself is not checked against the range.
int RangeClamp(int value, int minimum, int maximum, int def) {
  return minimum <= value && value <= maximum ? value : def;
}

std::string ClampedNumberText(const std::string& typed, int minimum, int maximum, int def) {
  // The parsed number is compared with the 32-bit limits before the cast, because narrowing could
  // bring a huge number back into range: 4294967396 would turn into 100.
  const auto n = platform::text::TryStrToInt(platform::text::Trim(typed));
  const int value = n && *n >= INT32_MIN && *n <= INT32_MAX ? int(*n) : def;
  // The default passes through the range check too. With 72, 2400 and 300, " 600 " is stored as
  // "600", while "abc", an empty text and "50" all become "300".
  return platform::text::IntToStr(RangeClamp(value, minimum, maximum, def));
}

// ---- open options and document information ----
void TOpenOptionsPages::Build(QWidget* openPage, QWidget* infoPage) {
  // Build has to run before Load, Store and Defaults, which use these control pointers without a
  // check; until then they are null.
  FormRows rows(openPage, 12, 12, 150, 260);
  // The item's position is what Load and Store exchange with DocOpenView, so a new entry belongs
  // at the end: put in the middle, it would shift the meaning of saved folders.
  ComboBox5 = rows.Field("Navigation tab:",
                         NewList({"Default", "Page Only", "Bookmarks Panel and Page", "Thumbnails Panel and Page",
                                  "Layers Panel and Page", "Attachment Panel and Page"}),
                         "ComboBox5");
  ComboBox7 = rows.Field("Page layout:",
                         NewList({"Default", "Single Page", "Single Page Continuous", "Two-Up (Facing)",
                                  "Two-Up Continuous (Facing)", "Two-Up (Cover Page)",
                                  "Two-Up Continuous (Cover Page)"}),
                         "ComboBox7");
  // Stored by position as DocOpenMagnification, not as a percentage: "Zoom 100%" is 9, after the
  // default, the five page fits and three smaller zooms.
  ComboBox6 = rows.Field("Magnification:",
                         NewList({"Default", "Actual Page", "Fit Page", "Fit Width", "Fit Height", "Fit Visible",
                                  "Zoom 25%", "Zoom 50%", "Zoom 75%", "Zoom 100%", "Zoom 125%", "Zoom 150%",
                                  "Zoom 200%", "Zoom 400%", "Zoom 800%", "Zoom 1600%", "Zoom 2400%", "Zoom 3200%",
                                  "Zoom 6400%"}),
                         "ComboBox6");
  SpinEdit1 = rows.Field("Open to &page:", new QSpinBox, "SpinEdit1");
  // A new spin box stops at 99, so the range must be widened before Load sets a page: 250 would
  // otherwise show as 99.
  SpinEdit1->setRange(1, 99999);
  rows.Skip(6);
  CheckBox10 = rows.Whole(new QCheckBox("Hide toolbar"), "CheckBox10");
  CheckBox11 = rows.Whole(new QCheckBox("Hide menu bar"), "CheckBox11");
  CheckBox12 = rows.Whole(new QCheckBox("Hide window controls"), "CheckBox12");
  CheckBox1 = rows.Whole(new QCheckBox("Resize window to initial page"), "CheckBox1");
  CheckBox2 = rows.Whole(new QCheckBox("Center window on screen"), "CheckBox2");
  CheckBox3 = rows.Whole(new QCheckBox("Open in Full Screen mode"), "CheckBox3");

  // The information page has its own row helper, so its rows start again at the top instead of
  // continuing below those of the open options page.
  FormRows info(infoPage, 12, 12, 90, 320);
  TntEdit1 = info.Field("Title:", new QLineEdit, "TntEdit1");
  TntEdit2 = info.Field("Author:", new QLineEdit, "TntEdit2");
  TntEdit3 = info.Field("Subject:", new QLineEdit, "TntEdit3");
  TntMemo1 = info.Field("Keywords:", new QPlainTextEdit, "TntMemo1", 110);
}

void TOpenOptionsPages::Load(const config::JobOptions& job) {
  ComboBox5->setCurrentIndex(job.DocOpenView);
  ComboBox6->setCurrentIndex(job.DocOpenMagnification);
  ComboBox7->setCurrentIndex(job.PageLayout);
  // The spin box limits what it is given to 1 to 99999, so a stored 0 shows as page 1 and the next
  // Store writes 1.
  SpinEdit1->setValue(job.DocOpenAtPage);
  CheckBox10->setChecked(job.HideToolBar);
  CheckBox11->setChecked(job.HideMenubar);
  CheckBox12->setChecked(job.HideWindowUI);
  CheckBox1->setChecked(job.ResizeWindow);
  CheckBox2->setChecked(job.CenterWindow);
  CheckBox3->setChecked(job.FullScreen);
  TntEdit1->setText(Q(job.Title));
  TntEdit2->setText(Q(job.Author));
  TntEdit3->setText(Q(job.Subject));
  TntMemo1->setPlainText(Q(job.Keywords));
}

// Writes just the fields these two pages show and leaves the rest of the job as it was, so the
// owning form can call it in the middle of its own saving.
void TOpenOptionsPages::Store(config::JobOptions& job) const {
  job.DocOpenMagnification = ComboBox6->currentIndex();
  job.PageLayout = ComboBox7->currentIndex();
  job.ResizeWindow = CheckBox1->isChecked();
  job.CenterWindow = CheckBox2->isChecked();
  job.FullScreen = CheckBox3->isChecked();
  job.DocOpenView = ComboBox5->currentIndex();
  job.DocOpenAtPage = SpinEdit1->value();
  job.HideToolBar = CheckBox10->isChecked();
  job.HideMenubar = CheckBox11->isChecked();
  job.HideWindowUI = CheckBox12->isChecked();
  job.Title = S(TntEdit1->text());
  job.Author = S(TntEdit2->text());
  job.Subject = S(TntEdit3->text());
  job.Keywords = S(TntMemo1->toPlainText());
}

// Resets the controls alone. The job keeps its old values until Store runs, and a Load in between
// brings them back.
void TOpenOptionsPages::Defaults() {
  for (QComboBox* c : {ComboBox5, ComboBox6, ComboBox7}) c->setCurrentIndex(0);
  SpinEdit1->setValue(1);
  for (QCheckBox* c : {CheckBox10, CheckBox11, CheckBox12, CheckBox1, CheckBox2, CheckBox3}) c->setChecked(false);
  for (QLineEdit* e : {TntEdit1, TntEdit2, TntEdit3}) e->clear();
  TntMemo1->clear();
}

// ---- the form ----
TPdfAdvDLG::TPdfAdvDLG(config::JobOptions& job, QWidget* parent)
    : TDialogForm("TPdfAdvDLG", " PDF - Output Settings...", parent), FolderJob(job) {
  // No value is read from the options here; FormActivate does that when the form is shown.
  // FolderJob stays a reference, so the caller's object must outlive the form.
  setFixedSize(500, 460);
  PageControl1 = Place(new QTabWidget, "PageControl1", 8, 8, 484, 400);
  QWidget* pages[6];
  // Titles and pages match by position and the code below picks pages by number: Color is
  // pages[3], Open Options pages[4]. Object names count from 1, so pages[0] is TabSheet1.
  const char* titles[] = {"General", "Compression", "Fonts", "Color", "Open Options", "PDF Info (metadata) "};
  for (int i = 0; i < 6; ++i) {
    pages[i] = new QWidget;
    pages[i]->setObjectName(QString("TabSheet%1").arg(i + 1));
    // addTab makes the page a child of the tab widget, which then deletes it; this is why the
    // pages are created without a parent.
    PageControl1->addTab(pages[i], titles[i]);
  }

  FormRows general(pages[0], 12, 12, 160, 290);
  // The position is passed to ApplyPdfSettingsPreset and saved as JobOption; 0 is also the entry
  // that the Defaults button selects.
  ComboBox1 = general.Field("Optimize PDF for:", NewList({"Default", "Screen", "Printer", "Prepress"}), "ComboBox1");
  // OKClick tests positions 0 and 1, the two oldest levels, for its encryption fallback, so an
  // entry added in front of them would need that test changed as well.
  CompatibilityBox = general.Field("Compatibility:",
                                   NewList({"Acrobat 3.0 (PDF 1.2)", "Acrobat 4.0 (PDF 1.3)", "Acrobat 5.0 (PDF 1.4)",
                                            "Acrobat 6.0 (PDF 1.5)", "Acrobat 7.0 (PDF 1.6)", "Acrobat 8.0 (PDF 1.7)",
                                            "Acrobat 9.0 (PDF 1.7, ExtLev 3)"}),
                                   "CompatibilityBox");
  RotateComboBox = general.Field("Auto-Rotate Pages:", NewList({"None", "All", "PageByPage"}), "RotateComboBox");
  DocumentResolution = general.Field("Resolution (dpi):", new QLineEdit, "DocumentResolution");
  Linearize = general.Whole(new QCheckBox("Optimize for Fast Web View"), "Linearize");
  ASCII85EncodePages = general.Whole(new QCheckBox("ASCII85 encode pages"), "ASCII85EncodePages");
  AttachOriginalFile = general.Whole(new QCheckBox("Attach source file to PDF"), "AttachOriginalFile");
  general.Skip(10);
  auto* security = general.Whole(new QPushButton("PDF security"), "SecurityBtn", 28);
  auto* paper = general.Whole(new QPushButton("Page Size"), "PaperBtn", 28);

  // One block per image kind: compress with its method, resample with its
  // type and resolution.
  QWidget* c = pages[1];
  // The fields are references to the form's member pointers, so assigning b.compress in the loop
  // sets CompressColorImages itself and no copying back is needed.
  struct Block {
    QCheckBox*& compress;
    QComboBox*& method;
    QCheckBox*& resample;
    QComboBox*& type;
    QLineEdit*& resolution;
    const char* kind;
  } blocks[] = {
      {CompressColorImages, ColorCompressMethod, DownsampleColorImages, ColorImageDownsampleType,
       ColorImageResolution, "Color"},
      {CompressGrayImages, GrayCompressMethod, DownsampleGrayImages, GrayImageDownsampleType, GrayImageResolution,
       "Gray"},
      {CompressMonoImages, MonoCompressMethod, DownsampleMonoImages, MonoImageDownsampleType, MonoImageResolution,
       "Mono"},
  };
  // Each block takes 80 pixels: the three start at 10, 90 and 170, which puts the text and line
  // art box at 250 and the inline image row at 280.
  int y = 10;
  for (Block& b : blocks) {
    const std::string kind = b.kind;
    // Object names are put together from the kind and come out equal to the member names, such as
    // CompressColorImages. ResampleClick rebuilds some of them to find its controls, so both
    // places must agree.
    b.compress = PlaceIn(c, new QCheckBox(Q(kind == "Mono" ? "Monochrome images: Compress" : kind + " images: Compress")),
                         ("Compress" + kind + "Images").c_str(), 12, y, 210, 22);
    // Monochrome has its own short list, so the same number differs between kinds: ZIP is 1 here
    // but 6 for colour and gray.
    b.method = PlaceIn(c, kind == "Mono" ? NewList({"CCITT", "ZIP"}) : NewList(kCompressMethods),
                       (kind + "CompressMethod").c_str(), 230, y, 220, 24);
    b.resample = PlaceIn(c, new QCheckBox("ReSample"), ("Downsample" + kind + "Images").c_str(), 30, y + 30, 100, 22);
    b.type = PlaceIn(c, NewList(kDownsampleTypes), (kind + "ImageDownsampleType").c_str(), 130, y + 30, 190, 24);
    b.resolution = PlaceIn(c, new QLineEdit, (kind + "ImageResolution").c_str(), 330, y + 30, 60, 24);
    // No member points to this label; its object name is the only way for ResampleClick to reach
    // it.
    PlaceIn(c, new QLabel("dpi"), (kind + "DpiLabel").c_str(), 396, y + 33, 40, 20);
    // toggled also fires when code changes a box with setChecked, and the handlers touch all three
    // kinds. That works because no box is ticked until the constructor has finished.
    connect(b.compress, &QCheckBox::toggled, this, [this] { CompressClick(); });
    connect(b.resample, &QCheckBox::toggled, this, [this] { ResampleClick(); });
    y += 80;
  }
  CompressPages = PlaceIn(c, new QCheckBox("Compress Text and Line Art"), "CompressPages", 12, y, 300, 22);
  FormRows inl(c, 12, y + 30, 210, 120);
  MaxInlineImageSize = inl.Field("Max inline image size (bytes):", new QSpinBox, "MaxInlineImageSize");
  // As with the page number, the range must be set before FormActivate stores a value in the box,
  // since the initial limits are 0 and 99. Here -1 has to be accepted as well.
  MaxInlineImageSize->setRange(-1, 999999);

  FormRows fonts(pages[2], 12, 12, 330, 80);
  EmbedAllFonts = fonts.Whole(new QCheckBox("Embed all fonts"), "EmbedAllFonts");
  SubsetFonts = fonts.Whole(new QCheckBox("Subset embedded fonts"), "SubsetFonts");
  // Free text that OKClick turns into a percentage from 0 to 100, with 100 for anything else.
  MaxSubsetPct = fonts.Field("when percent of characters used is less than:", new QLineEdit, "MaxSubsetPct");

  FormRows colour(pages[3], 12, 12, 140, 300);
  ColorModelComboBox = colour.Field("Color Management:",
                                    NewList({"Process Color Model Device RGB", "Process Color Model Device CMYK",
                                             "Process Color Model Device Gray", "Leave Unchanged"}),
                                    "ColorModelComboBox");
  PreserveOverprintSettings = colour.Whole(new QCheckBox("Preserve overprint settings"), "PreserveOverprintSettings");
  UCRandBGInfo = colour.Whole(new QCheckBox("Preserve under color removal and black generation"), "UCRandBGInfo");
  TransferFunctionInfo = colour.Whole(new QCheckBox("Preserve transfer functions"), "TransferFunctionInfo");
  PreserveHalftoneInfo = colour.Whole(new QCheckBox("Preserve halftone information"), "PreserveHalftoneInfo");

  // The page object gets the last two tabs here, before the first showing, because FormActivate
  // calls its Load.
  Open.Build(pages[4], pages[5]);

  AddClosingButtons(*this, {"OKBtn", "CancelBtn", "BitBtn1", "&Defaults..."}, [this] { OKClick(); },
                    [this] { BitBtn1Click(); });

  // activated fires for a choice by the user and not for setCurrentIndex. With a signal that fires
  // on both, loading a folder in FormActivate could apply the preset and overwrite the folder's
  // own settings.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(security, &QPushButton::clicked, this, [this] { SecutityClick(); });
  connect(paper, &QPushButton::clicked, this, [this] { PaperClick(); });
}

// The controls are filled before the base class handles the event. This happens on each showing,
// so a hidden form that is shown again starts from FolderJob and not from what was left in its
// controls.
void TPdfAdvDLG::showEvent(QShowEvent* event) {
  FormActivate();
  TDialogForm::showEvent(event);
}

void TPdfAdvDLG::FormActivate() {
  // A const reference, so that loading cannot change the options by accident.
  const config::JobOptions& j = FolderJob;
  ComboBox1->setCurrentIndex(j.JobOption);
  CompatibilityBox->setCurrentIndex(j.CompatibilityLevel);
  RotateComboBox->setCurrentIndex(j.AutoRotatePages);
  DocumentResolution->setText(Q(j.DocumentResolution));
  Linearize->setChecked(j.Linearize);
  ASCII85EncodePages->setChecked(j.ASCII85EncodePages);
  AttachOriginalFile->setChecked(j.AttachOriginalFile);
  CompressColorImages->setChecked(j.CompressColorImages);
  CompressGrayImages->setChecked(j.CompressGrayImages);
  CompressMonoImages->setChecked(j.CompressMonoImages);
  ColorCompressMethod->setCurrentIndex(j.ColorCompressMethod);
  GrayCompressMethod->setCurrentIndex(j.GrayCompressMethod);
  MonoCompressMethod->setCurrentIndex(j.MonoCompressMethod);
  DownsampleColorImages->setChecked(j.DownsampleColorImages);
  DownsampleGrayImages->setChecked(j.DownsampleGrayImages);
  DownsampleMonoImages->setChecked(j.DownsampleMonoImages);
  ColorImageDownsampleType->setCurrentIndex(j.ColorImageDownsampleType);
  GrayImageDownsampleType->setCurrentIndex(j.GrayImageDownsampleType);
  MonoImageDownsampleType->setCurrentIndex(j.MonoImageDownsampleType);
  ColorImageResolution->setText(Q(j.ColorImageResolution));
  GrayImageResolution->setText(Q(j.GrayImageResolution));
  MonoImageResolution->setText(Q(j.MonoImageResolution));
  CompressPages->setChecked(j.CompressPages);
  MaxInlineImageSize->setValue(j.MaxInlineImageSize);
  EmbedAllFonts->setChecked(j.EmbedAllFonts);
  SubsetFonts->setChecked(j.SubsetFonts);
  MaxSubsetPct->setText(Q(j.MaxSubsetPct));
  ColorModelComboBox->setCurrentIndex(j.ProcessColorModel);
  PreserveOverprintSettings->setChecked(j.PreserveOverprintSettings);
  UCRandBGInfo->setChecked(j.UCRandBGInfo);
  TransferFunctionInfo->setChecked(j.TransferFunctionInfo);
  PreserveHalftoneInfo->setChecked(j.PreserveHalftoneInfo);
  Open.Load(j);
  // Called by hand because toggled fires only on a change: a box that starts unticked and is
  // loaded as unticked sends nothing, and its method list would stay enabled.
  CompressClick();
  ResampleClick();
}

// Resets a base set of fields, lets the preset change them, then reloads the form. The reload
// covers each control, so edits that OK has not yet stored are replaced by what FolderJob holds.
void TPdfAdvDLG::ComboBox1Change() {
  config::JobOptions& j = FolderJob;
  j.Linearize = false;
  j.ProcessColorModel = 0;
  j.CompressPages = j.SubsetFonts = true;
  // Kept as text like the other typed numbers, so it can go straight into the line edit.
  j.MaxSubsetPct = "100";
  j.CompressColorImages = j.CompressGrayImages = j.CompressMonoImages = true;
  j.ColorCompressMethod = j.GrayCompressMethod = j.MonoCompressMethod = 0;
  // Comes after the assignments above so that whatever the preset sets wins over them.
  config::ApplyPdfSettingsPreset(ComboBox1->currentIndex(), j);
  FormActivate();
}

// Only the enabled state changes. A greyed list keeps its choice, and OKClick stores that choice
// even while the box is unticked, so ticking it later brings the old method back.
void TPdfAdvDLG::CompressClick() {
  ColorCompressMethod->setEnabled(CompressColorImages->isChecked());
  GrayCompressMethod->setEnabled(CompressGrayImages->isChecked());
  MonoCompressMethod->setEnabled(CompressMonoImages->isChecked());
}

void TPdfAdvDLG::ResampleClick() {
  const std::pair<QCheckBox*, const char*> kinds[] = {
      {DownsampleColorImages, "Color"}, {DownsampleGrayImages, "Gray"}, {DownsampleMonoImages, "Mono"}};
  // For "Gray" the names are GrayImageDownsampleType, GrayImageResolution and GrayDpiLabel. They
  // must match the names given in the constructor: findChild returns null for an unknown name, and
  // the result is used without a check.
  for (const auto& [box, kind] : kinds) {
    const std::string k = kind;
    for (const std::string& name : {k + "ImageDownsampleType", k + "ImageResolution", k + "DpiLabel"})
      findChild<QWidget*>(Q(name))->setEnabled(box->isChecked());
  }
}

void TPdfAdvDLG::SecutityClick() {
  // The live box is handed over along with the options, because a level picked on this form
  // reaches FolderJob only in OKClick.
  TSecurityDLG dialog(FolderJob, CompatibilityBox, this);
  RunModal(dialog);
}

void TPdfAdvDLG::PaperClick() {
  // DocumentPaperSize has no control on this form and OKClick leaves it alone, so the page size is
  // handled entirely outside the normal load and store.
  TPDFPageSizeDLG dialog(FolderJob, this);
  RunModal(dialog);
}

void TPdfAdvDLG::BitBtn1Click() {
  ComboBox1->setCurrentIndex(0);
  // Called directly because setCurrentIndex does not send activated.
  ComboBox1Change();
  // Encryption and page size have no controls here, so they are cleared in the options at once and
  // do not wait for OK.
  FolderJob.EncryptPDF = false;
  FolderJob.DocumentPaperSize.clear();
  // Must follow ComboBox1Change, whose reload would put the stored open options back. These
  // resets, and the attachment box below, change only controls and reach the folder with OK.
  Open.Defaults();
  AttachOriginalFile->setChecked(false);
}

void TPdfAdvDLG::OKClick() {
  config::JobOptions& j = FolderJob;
  // OK makes this a PDF folder, whatever output type it had before.
  j.JobType = config::OutputFormat::PDF;
  // The old levels cannot carry AES: the folder falls back to 128-bit RC4.
  if (CompatibilityBox->currentIndex() == 0 || CompatibilityBox->currentIndex() == 1) {
    j.CompatibilityLevel = CompatibilityBox->currentIndex();
    // Applies only while encryption is on; with EncryptPDF off, a stored method 3 stays as it is.
    if (j.EncryptPDF && j.EncryptMethod == 3) j.EncryptMethod = 2;
  }
  // Only the preset's number is saved and the preset is not applied again, so settings the user
  // changed after choosing it are kept.
  j.JobOption = ComboBox1->currentIndex();
  j.CompatibilityLevel = CompatibilityBox->currentIndex();
  j.AutoRotatePages = RotateComboBox->currentIndex();
  // A typed 50 is below 72 and is stored as 300. The image resolutions further down start at 10,
  // so there the same 50 is kept.
  j.DocumentResolution = ClampedNumberText(S(DocumentResolution->text()), 72, 2400, 300);
  j.ProcessColorModel = ColorModelComboBox->currentIndex();
  j.CompressPages = CompressPages->isChecked();
  j.EmbedAllFonts = EmbedAllFonts->isChecked();
  j.SubsetFonts = SubsetFonts->isChecked();
  // 0 is a valid percentage and is kept; an empty field becomes 100.
  j.MaxSubsetPct = ClampedNumberText(S(MaxSubsetPct->text()), 0, 100, 100);
  j.ColorImageResolution = ClampedNumberText(S(ColorImageResolution->text()), 10, 2400, 300);
  j.GrayImageResolution = ClampedNumberText(S(GrayImageResolution->text()), 10, 2400, 300);
  j.MonoImageResolution = ClampedNumberText(S(MonoImageResolution->text()), 10, 2400, 300);
  j.CompressColorImages = CompressColorImages->isChecked();
  j.CompressGrayImages = CompressGrayImages->isChecked();
  j.CompressMonoImages = CompressMonoImages->isChecked();
  j.ColorCompressMethod = ColorCompressMethod->currentIndex();
  j.GrayCompressMethod = GrayCompressMethod->currentIndex();
  j.MonoCompressMethod = MonoCompressMethod->currentIndex();
  j.DownsampleColorImages = DownsampleColorImages->isChecked();
  j.DownsampleGrayImages = DownsampleGrayImages->isChecked();
  j.DownsampleMonoImages = DownsampleMonoImages->isChecked();
  j.ColorImageDownsampleType = ColorImageDownsampleType->currentIndex();
  j.GrayImageDownsampleType = GrayImageDownsampleType->currentIndex();
  j.MonoImageDownsampleType = MonoImageDownsampleType->currentIndex();
  j.Linearize = Linearize->isChecked();
  j.ASCII85EncodePages = ASCII85EncodePages->isChecked();
  j.PreserveOverprintSettings = PreserveOverprintSettings->isChecked();
  j.UCRandBGInfo = UCRandBGInfo->isChecked();
  j.TransferFunctionInfo = TransferFunctionInfo->isChecked();
  j.PreserveHalftoneInfo = PreserveHalftoneInfo->isChecked();
  Open.Store(j);
  j.AttachOriginalFile = AttachOriginalFile->isChecked();
  j.MaxInlineImageSize = MaxInlineImageSize->value();
  // Last, so that whoever is waiting for the form finds all fields written when it closes.
  accept();
}

}  // namespace dialogs
