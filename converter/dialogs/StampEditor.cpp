/*
 * Edits one stamp: its text, text box, image or PDF page, and where and how it is placed. Open
 * prepares the form for a new or an existing stamp and runs it modally; ReadStampScript spreads a
 * script over the controls, Body gathers them again, and Store writes the result into the list.
 * State carries what the form has no control for, such as colours, font and alignment, which the
 * pickers change. While loading_ is set, changes do not make the preview button blink; otherwise
 * they do until RefreshPreview runs.
 */
#include "converter/dialogs/StampEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "converter/config/Utils.h"
#include "converter/config/UtilsProcess.h"
#include "converter/dialogs/StampAlignment.h"
#include "converter/dialogs/StampColor.h"
#include "converter/dialogs/StampFont.h"
#include "converter/dialogs/StampList.h"
#include "converter/dialogs/StampPreview.h"
#include "converter/dialogs/StampVariables.h"
#include "platform/automation.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace dialogs {

namespace text = platform::text;

namespace {

// Both directions go through UTF-8, so text outside ASCII survives the trip between the controls
// and the stamp data.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The index is the stored rendering mode: 1 and 2 draw an outline, 3 draws nothing. Both the text
// page and the text box page use this list, and the colour picker reads the same numbers.
const QStringList kModes = {"Fill text, no stroke", "Stroke text, no fill", "Fill then stroke text", "Invisible text"};
const QStringList kScales = {"25", "50", "100", "125", "150", "175", "200"};
const char* const kRefreshPreview = "Refresh Preview";
const QSize kPreviewPlaceholder(166, 215);
// The preview panel: right of the pages, below the paper choice.
constexpr int kPreviewLeft = 420, kPreviewWidth = 235, kPreviewTop = 54 + 5;
const char* const kPictureFilter =
    "All (*.gif *.jpg *.jpeg *.bmp *.png *.tif *.tiff);;GIF (*.gif);;JPEG (*.jpg *.jpeg);;Bitmap (*.bmp);;"
    "PNG (*.png);;TIFF (*.tif *.tiff)";

}  // namespace

// Builds the controls, then connects them, and resets the form last, when the handlers that the
// reset sets off can find their controls.
TForm10::TForm10(QWidget* parent) : TDialogForm("TForm10", "Add Stamp", parent) {
  setFixedSize(663, 372);
  auto label = [&](const char* name, const char* text, QWidget* on, int x, int y, int w) {
    return PlaceIn(on, new QLabel(text), name, x, y, w, 18);
  };
  label("Label1", "Stamp name:", this, 8, 10, 80);
  Edit1 = Place(new QLineEdit, "Edit1", 92, 8, 300, 22);

  // The order of the pages is the stamp's kind: Body casts the current index to it and
  // ReadStampScript selects the page by it, so a new page must not be put between these.
  PageControl1 = Place(new QTabWidget, "PageControl1", 8, 36, 400, 160);
  auto* textPage = new QWidget;
  PageControl1->addTab(textPage, "Text");
  label("Label2", "Text stamp", textPage, 6, 4, 200);
  TntEdit1 = PlaceIn(textPage, new QLineEdit, "TntEdit1", 6, 24, 380, 22);
  SpeedButton5 = PlaceIn(textPage, new QPushButton("&Insert Variable"), "SpeedButton5", 6, 52, 120, 24);
  SpeedButton6 = PlaceIn(textPage, new QPushButton("Select &Font"), "SpeedButton6", 132, 52, 120, 24);
  SpeedButton7 = PlaceIn(textPage, new QPushButton("Text &Color"), "SpeedButton7", 258, 52, 120, 24);
  label("Label3", "Text Rendering Mode:", textPage, 6, 84, 140);
  ComboBox1 = PlaceIn(textPage, new QComboBox, "ComboBox1", 150, 82, 180, 22);
  ComboBox1->addItems(kModes);
  Label4 = label("Label4", "Stroke width:", textPage, 6, 110, 90);
  Edit3 = PlaceIn(textPage, new QLineEdit, "Edit3", 100, 108, 50, 22);
  Label29 = label("Label29", "pt", textPage, 154, 110, 20);

  auto* box = new QWidget;
  PageControl1->addTab(box, "TextBox");
  label("Label5", "TextBox stamp", box, 6, 4, 200);
  TntMemo1 = PlaceIn(box, new QPlainTextEdit, "TntMemo1", 6, 24, 250, 70);
  SpeedButton1 = PlaceIn(box, new QPushButton("&Insert Variable"), "SpeedButton1", 262, 24, 124, 22);
  SpeedButton2 = PlaceIn(box, new QPushButton("Select &Font"), "SpeedButton2", 262, 48, 124, 22);
  SpeedButton3 = PlaceIn(box, new QPushButton("Text &Color"), "SpeedButton3", 262, 72, 124, 22);
  SpeedButton4 = PlaceIn(box, new QPushButton("Text &Alignment"), "SpeedButton4", 262, 96, 124, 22);
  CheckBox1 = PlaceIn(box, new QCheckBox("Word Wrap"), "CheckBox1", 6, 98, 100, 20);
  label("Label6", "Width:", box, 6, 124, 44);
  Edit8 = PlaceIn(box, new QLineEdit, "Edit8", 50, 122, 40, 22);
  Label32 = label("Label32", "pt", box, 92, 124, 18);
  label("Label7", "Height:", box, 112, 124, 46);
  Edit9 = PlaceIn(box, new QLineEdit, "Edit9", 160, 122, 40, 22);
  Label33 = label("Label33", "pt", box, 202, 124, 18);
  ComboBox2 = PlaceIn(box, new QComboBox, "ComboBox2", 224, 122, 116, 22);
  ComboBox2->addItems(kModes);
  Edit4 = PlaceIn(box, new QLineEdit, "Edit4", 344, 122, 42, 22);

  auto* image = new QWidget;
  PageControl1->addTab(image, "Image");
  label("Label9", "Image stamp", image, 6, 4, 200);
  TntEdit2 = PlaceIn(image, new QLineEdit, "TntEdit2", 6, 24, 290, 22);
  // The path comes from Browse alone, which also fills in the image's size; typed text would skip
  // that step.
  TntEdit2->setReadOnly(true);
  auto* browseImage = PlaceIn(image, new QPushButton("Browse"), "BitBtn3", 302, 22, 84, 26);
  label("Label10", "Image Width:", image, 6, 58, 90);
  Edit10 = PlaceIn(image, new QLineEdit, "Edit10", 100, 56, 60, 22);
  label("Label11", "Image Height:", image, 170, 58, 90);
  Edit11 = PlaceIn(image, new QLineEdit, "Edit11", 264, 56, 60, 22);
  label("Label35", "px", image, 328, 58, 20);
  label("Label12", "Image scale:", image, 6, 90, 90);
  ComboBox3 = PlaceIn(image, new QComboBox, "ComboBox3", 100, 88, 80, 22);
  ComboBox3->addItems(kScales);
  ComboBox3->setEditable(true);

  auto* pdf = new QWidget;
  PageControl1->addTab(pdf, "PDF");
  label("Label13", "PDF Overlay", pdf, 6, 4, 200);
  TntEdit3 = PlaceIn(pdf, new QLineEdit, "TntEdit3", 6, 24, 290, 22);
  TntEdit3->setReadOnly(true);
  auto* browsePdf = PlaceIn(pdf, new QPushButton("Browse"), "BitBtn4", 302, 22, 84, 26);
  label("Label14", "Import page:", pdf, 6, 58, 90);
  Edit12 = PlaceIn(pdf, new QLineEdit, "Edit12", 100, 56, 50, 22);
  label("Label37", "of", pdf, 156, 58, 20);
  Label38 = label("Label38", "1", pdf, 178, 58, 60);
  label("Label15", "Scale:", pdf, 6, 90, 90);
  ComboBox4 = PlaceIn(pdf, new QComboBox, "ComboBox4", 100, 88, 80, 22);
  ComboBox4->addItems(kScales);
  ComboBox4->setEditable(true);

  PageControl2 = Place(new QTabWidget, "PageControl2", 8, 200, 400, 130);
  auto* position = new QWidget;
  PageControl2->addTab(position, "Position");
  label("Label16", "Units:", position, 6, 8, 60);
  ComboBox5 = PlaceIn(position, new QComboBox, "ComboBox5", 70, 6, 110, 22);
  ComboBox5->addItems({"Points", "Inches", "Centimeters", "Millimeters"});
  label("Label17", "Rotate:", position, 200, 8, 60);
  Edit7 = PlaceIn(position, new QLineEdit, "Edit7", 260, 6, 60, 22);
  // Lies exactly over Edit7. ApplyRotationChoice shows this box for PDF pages and the free entry
  // for the other kinds.
  ComboBox8 = PlaceIn(position, new QComboBox, "ComboBox8", 260, 6, 60, 22);
  ComboBox8->addItems({"0", "90", "180", "270"});
  label("Label18", "Place As:", position, 6, 38, 60);
  ComboBox6 = PlaceIn(position, new QComboBox, "ComboBox6", 70, 36, 110, 22);
  ComboBox6->addItems({"Stamp", "Watermark"});
  label("Label19", "X pos:", position, 6, 68, 60);
  Edit5 = PlaceIn(position, new QLineEdit, "Edit5", 70, 66, 100, 22);
  Label30 = label("Label30", "pt", position, 174, 68, 20);
  label("Label20", "Y pos:", position, 200, 68, 60);
  Edit6 = PlaceIn(position, new QLineEdit, "Edit6", 260, 66, 110, 22);
  Label31 = label("Label31", "pt", position, 374, 68, 20);
  auto* placeOn = new QWidget;
  PageControl2->addTab(placeOn, "Place On");
  RadioButton1 = PlaceIn(placeOn, new QRadioButton("All pages"), "RadioButton1", 6, 6, 120, 20);
  RadioButton2 = PlaceIn(placeOn, new QRadioButton("Pages:"), "RadioButton2", 6, 30, 70, 20);
  Edit2 = PlaceIn(placeOn, new QLineEdit, "Edit2", 80, 28, 290, 22);
  label("Label21", "Enter page numbers and/or page ranges separated", placeOn, 6, 56, 380);
  label("Label22", "by commas. Example: 1,2,10-15", placeOn, 6, 74, 380);
  auto* opacity = new QWidget;
  PageControl2->addTab(opacity, "Opacity");
  TrackBar1 = PlaceIn(opacity, new QSlider(Qt::Horizontal), "TrackBar1", 40, 10, 280, 22);
  TrackBar1->setRange(0, 100);
  label("Label23", "0 %", opacity, 6, 12, 30);
  label("Label24", "100%", opacity, 326, 12, 40);
  Label8 = label("Label8", "100 %", opacity, 160, 40, 60);
  auto* actions = new QWidget;
  PageControl2->addTab(actions, "PDF Actions");
  label("Label25", "Action type:", actions, 6, 8, 80);
  ComboBox9 = PlaceIn(actions, new QComboBox, "ComboBox9", 90, 6, 140, 22);
  ComboBox9->addItems({"None", "Hyperlink", "Go to a page"});
  Label26 = label("Label26", "URL:", actions, 6, 38, 80);
  TntEdit4 = PlaceIn(actions, new QLineEdit, "TntEdit4", 90, 36, 280, 22);
  auto* misc = new QWidget;
  PageControl2->addTab(misc, "Miscellaneous");
  CheckBox4 = PlaceIn(misc, new QCheckBox("Enable Stamp removal"), "CheckBox4", 6, 6, 380, 20);
  CheckBox3 = PlaceIn(misc, new QCheckBox("Use the page CropBox to position Stamp"), "CheckBox3", 6, 30, 380, 20);
  CheckBox2 = PlaceIn(misc, new QCheckBox("Use the page rotation parameter when placing Stamp"), "CheckBox2", 6,
                      54, 380, 20);

  label("Label27", "Stamp Preview", this, 420, 10, 200);
  label("Label28", "paper size:", this, 420, 34, 70);
  ComboBox7 = Place(new QComboBox, "ComboBox7", 494, 32, 160, 22);
  ComboBox7->addItems({"Letter (8.5\"x11\")", "Legal (8.5\"x14\")", "A4 (8.27\"x11.69\")", "A3 (11.69\"x16.54\")",
                       "A2 (11.54\"x23.39\")", "A1 (23.39\"x33.11\")", "A0 (33.11\"x46.81\")"});
  Image1 = Place(new QLabel, "Image1", 0, 0, 0, 0);
  Image1->setStyleSheet("background: white; border: 1px solid gray;");
  Button1 = Place(new QPushButton(kRefreshPreview), "Button1", 0, 0, 130, 26);
  PlacePreview(kPreviewPlaceholder);
  // Has no role of its own, because the click must close the form only when Store succeeds; with
  // the Ok role a refused stamp could close it.
  BitBtn1 = AddButton("BitBtn1", "Create Stamp", Role::None);
  BitBtn1->setGeometry(470, 336, 90, 28);
  AddButton("BitBtn2", "Cancel", Role::Cancel)->setGeometry(566, 336, 90, 28);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(500);

  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    if (Store()) accept();
  });
  connect(Button1, &QPushButton::clicked, this, [this] { RefreshPreview(); });
  for (QPushButton* b : {SpeedButton5, SpeedButton1})
    connect(b, &QPushButton::clicked, this, [this] { OpenVariablePicker(); });
  for (QPushButton* b : {SpeedButton6, SpeedButton2})
    connect(b, &QPushButton::clicked, this, [this] { OpenFontPicker(); });
  for (QPushButton* b : {SpeedButton7, SpeedButton3})
    connect(b, &QPushButton::clicked, this, [this] { OpenColorPicker(); });
  connect(SpeedButton4, &QPushButton::clicked, this, [this] { OpenAlignmentPicker(); });
  connect(browseImage, &QPushButton::clicked, this, [this] { BrowseImage(); });
  connect(browsePdf, &QPushButton::clicked, this, [this] { BrowsePdf(); });

  connect(TrackBar1, &QSlider::valueChanged, this, [this](int v) { Label8->setText(QString::number(v) + " %"); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { ApplyRotationChoice(); });
  for (QComboBox* mode : {ComboBox1, ComboBox2})
    connect(mode, &QComboBox::currentIndexChanged, this, [this] { ApplyRenderingModes(); });
  connect(ComboBox5, &QComboBox::currentIndexChanged, this, [this] { ApplyUnits(); });
  // A new action replaces the link text, as a URL makes no sense as a page number. Code that loads
  // a stamp must therefore set the action before the link.
  connect(ComboBox9, &QComboBox::currentIndexChanged, this, [this](int a) {
    ApplyAction();
    TntEdit4->setText(a == config::kActionGotoPage ? "1" : "");
  });
  Edit2->installEventFilter(this);
  // Uses textEdited, which typing fires and setText does not, so loading or clearing the box
  // leaves the page choice alone.
  connect(Edit2, &QLineEdit::textEdited, this, [this] { RadioButton2->setChecked(true); });
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) Edit2->clear();
  });
  connect(RadioButton2, &QRadioButton::toggled, this, [this] { ApplyPagesChoice(); });
  // The toggled signal comes with a change only, so the first look of the page box has to be set
  // by hand.
  ApplyPagesChoice();
  // Keeps the scale a positive whole number while it is typed: an emptied box, letters or 0 become
  // 100, and 050 becomes 50. Writing the text back runs the handler again, but then text and
  // number agree and it stops.
  for (QComboBox* scale : {ComboBox3, ComboBox4})
    connect(scale, &QComboBox::editTextChanged, this, [scale](const QString& typed) {
      int64_t v = text::StrToIntDef(text::Trim(S(typed)), 100);
      if (v <= 0) v = 100;
      if (typed != QString::number(v)) scale->setEditText(QString::number(v));
    });
  connect(Edit12, &QLineEdit::textChanged, this, [this](const QString& typed) {
    // An empty box is left alone so that the user can clear it and type another page; anything
    // else below 1 becomes 1.
    if (typed.isEmpty()) return;
    const int64_t page = std::max<int64_t>(1, text::StrToIntDef(text::Trim(S(typed)), 1));
    if (typed != QString::number(page)) Edit12->setText(QString::number(page));
    Edit12->setCursorPosition(int(Edit12->text().size()));
  });
  // Rounds when the entry is finished, not while typing, so that a decimal can be completed first:
  // 12.5 becomes 13, and text that is no number becomes 0.
  connect(Edit7, &QLineEdit::editingFinished, this, [this] {
    const double v = text::StrToFloatDef(text::Trim(S(Edit7->text())), 0);
    Edit7->setText(QString::number(std::lround(v)));
  });

  // Every change the preview would show makes its button blink.
  for (QLineEdit* e : {TntEdit1, Edit3, Edit4, Edit8, Edit9, Edit10, Edit11, Edit5, Edit6, Edit12, TntEdit2, TntEdit3})
    connect(e, &QLineEdit::textChanged, this, [this] { StartBlinking(); });
  connect(TntMemo1, &QPlainTextEdit::textChanged, this, [this] { StartBlinking(); });
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { StartBlinking(); });
  for (QComboBox* c : {ComboBox1, ComboBox2, ComboBox7, ComboBox8})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { StartBlinking(); });
  for (QComboBox* c : {ComboBox3, ComboBox4})
    connect(c, &QComboBox::editTextChanged, this, [this] { StartBlinking(); });
  ResetStampEditor();
}

// Clears the form for a new stamp. Reading an empty script sends the default State through the
// same path as a real one, and the settings that differ for a new stamp are put on top.
void TForm10::ResetStampEditor() {
  loading_ = true;
  State = config::StampBody();
  Edit1->clear();
  ReadStampScript({});
  // A new stamp has the form's defaults, not those of a body being read.
  loading_ = true;
  State = config::StampBody();
  CheckBox2->setChecked(true);
  CheckBox3->setChecked(true);
  CheckBox4->setChecked(true);
  RadioButton1->setChecked(true);
  Edit2->clear();
  PageControl1->setCurrentIndex(0);
  ApplyRotationChoice();
  PageControl2->setCurrentIndex(0);
  ComboBox7->setCurrentIndex(0);
  Image1->clear();
  loading_ = false;
}

// The body starts from State, so the caller decides what holds where the script gives no value;
// Open sets the colours and the font for that reason. The result goes back into State and then
// into the controls.
void TForm10::ReadStampScript(const std::vector<std::string>& lines) {
  loading_ = true;
  config::StampBody b = State;
  config::ReadStampScript(lines, b);
  State = b;
  PageControl1->setCurrentIndex(b.kind);
  TntEdit1->setText(Q(b.text));
  ComboBox1->setCurrentIndex(b.textMode);
  Edit3->setText(Q(b.textStrokeWidth));
  std::string lines2;
  for (const std::string& l : b.boxLines) lines2 += (lines2.empty() ? "" : "\n") + l;
  TntMemo1->setPlainText(Q(lines2));
  CheckBox1->setChecked(b.wordWrap);
  Edit8->setText(Q(b.boxWidth));
  Edit9->setText(Q(b.boxHeight));
  ComboBox2->setCurrentIndex(b.boxMode);
  Edit4->setText(Q(b.boxStrokeWidth));
  TntEdit2->setText(Q(b.imagePath));
  Edit10->setText(Q(b.imageWidth));
  Edit11->setText(Q(b.imageHeight));
  ComboBox3->setCurrentText(Q(b.imageScale));
  TntEdit3->setText(Q(b.pdfPath));
  Edit12->setText(Q(b.pdfPage));
  ComboBox4->setCurrentText(Q(b.pdfScale));
  // Units outside 0 to 3 show as no selection, which Body turns into 4.
  ComboBox5->setCurrentIndex(b.units >= 0 && b.units <= 3 ? b.units : -1);
  // The angle goes into both controls, because the kind decides which one is shown and read. The
  // list takes an angle it contains, such as 90; 45 leaves its selection unchanged.
  Edit7->setText(Q(b.rotate));
  ComboBox8->setCurrentText(Q(b.rotate));
  ComboBox6->setCurrentIndex(b.overlay ? 0 : 1);
  Edit5->setText(Q(b.x));
  Edit6->setText(Q(b.y));
  TrackBar1->setValue(b.opacity);
  // Must stay ahead of the link text, which the change of action overwrites.
  ComboBox9->setCurrentIndex(b.action);
  TntEdit4->setText(Q(b.link));
  CheckBox4->setChecked(b.canUnstamp);
  CheckBox3->setChecked(b.useCropBox);
  CheckBox2->setChecked(b.useRotate);
  // Called outright because the index signals stay silent when a box already had the loaded value.
  ApplyRotationChoice();
  ApplyRenderingModes();
  ApplyUnits();
  ApplyAction();
  loading_ = false;
}

// A PDF page turns in steps of 90 degrees, so it gets the list in place of the free entry.
void TForm10::ApplyRotationChoice() {
  const bool pdf = PageControl1->currentIndex() == config::kStampPdfPage;
  Edit7->setVisible(!pdf);
  ComboBox8->setVisible(pdf);
}

void TForm10::ApplyRenderingModes() {
  // Outlines have a width; invisible text has no colour to choose.
  const int textMode = ComboBox1->currentIndex(), boxMode = ComboBox2->currentIndex();
  const bool textStroke = textMode == 1 || textMode == 2, boxStroke = boxMode == 1 || boxMode == 2;
  for (QWidget* w : std::initializer_list<QWidget*>{Label4, Edit3, Label29}) w->setVisible(textStroke);
  Edit4->setVisible(boxStroke);
  SpeedButton7->setVisible(textMode != 3);
  SpeedButton3->setVisible(boxMode != 3);
}

void TForm10::ApplyAction() {
  const int a = ComboBox9->currentIndex();
  Label26->setVisible(a != config::kActionNone);
  TntEdit4->setVisible(a != config::kActionNone);
  Label26->setText(a == config::kActionGotoPage ? "Page number:" : "URL:");
}

// With no unit selected the index is -1 and the labels go blank.
void TForm10::ApplyUnits() {
  static const char* const kUnits[] = {"pt", "in", "cm", "mm"};
  const int units = ComboBox5->currentIndex();
  const QString unit = units >= 0 && units <= 3 ? kUnits[units] : "";
  for (QLabel* l : {Label30, Label31, Label32, Label33}) l->setText(unit);
}

// Starts from State, so the colours, font and alignment set by the pickers come along; the
// controls then overwrite the rest. Used for both saving and the preview, so the two work from the
// same data.
config::StampBody TForm10::Body() const {
  config::StampBody b = State;
  b.kind = uint8_t(PageControl1->currentIndex());
  b.text = S(TntEdit1->text());
  b.textMode = ComboBox1->currentIndex();
  b.textStrokeWidth = S(Edit3->text());
  b.boxLines = config::SplitTextLines(S(TntMemo1->toPlainText()));
  b.wordWrap = CheckBox1->isChecked();
  b.boxWidth = S(Edit8->text());
  b.boxHeight = S(Edit9->text());
  b.boxMode = ComboBox2->currentIndex();
  b.boxStrokeWidth = S(Edit4->text());
  b.imagePath = S(TntEdit2->text());
  b.imageWidth = S(Edit10->text());
  b.imageHeight = S(Edit11->text());
  b.imageScale = S(ComboBox3->currentText());
  b.pdfPath = S(TntEdit3->text());
  b.pdfPage = S(Edit12->text());
  b.pdfScale = S(ComboBox4->currentText());
  // 4 stands for no selection, the counterpart of the range test in ReadStampScript.
  b.units = ComboBox5->currentIndex() < 0 ? 4 : ComboBox5->currentIndex();
  b.rotate = b.kind == config::kStampPdfPage ? S(ComboBox8->currentText()) : S(Edit7->text());
  b.overlay = ComboBox6->currentIndex() != 1;
  b.x = S(Edit5->text());
  b.y = S(Edit6->text());
  b.opacity = TrackBar1->value();
  // Without the lower bound, a box with no selection would turn -1 into 255.
  b.action = uint8_t(std::max(0, ComboBox9->currentIndex()));
  b.link = S(TntEdit4->text());
  b.canUnstamp = CheckBox4->isChecked();
  b.useCropBox = CheckBox3->isChecked();
  b.useRotate = CheckBox2->isChecked();
  return b;
}

// Builds the stamp completely before touching the list, so a refused one changes nothing. False
// keeps the form open, and there is no list to store into outside Open.
bool TForm10::Store() {
  if (!list_) return false;
  if (!EditMode && text::Trim(S(Edit1->text())).empty()) {
    Prompt().Message(MessageKind::Error, "Error", "The stamp name cannot be empty !!!");
    Edit1->setFocus();
    return false;
  }
  config::TStamp s;
  s.name = S(Edit1->text());
  s.kind = uint8_t(PageControl1->currentIndex());
  // Page text 0 means all pages; Open reads it back the same way.
  s.pages = RadioButton1->isChecked() ? "0" : S(Edit2->text());
  try {
    s.body = config::WriteStampScript(Body());
  } catch (const std::invalid_argument& e) {
    Prompt().Message(MessageKind::Error, "Error", e.what());
    return false;
  }
  if (EditMode && StampIndex >= 0 && StampIndex < int(list_->Stamps.size())) {
    // The form has no control for this flag, so an edited stamp takes it over from the entry it
    // replaces.
    s.enabled = list_->Stamps[StampIndex].enabled;
    list_->Stamps[StampIndex] = std::move(s);
  } else {
    list_->Stamps.push_back(std::move(s));
  }
  list_->RefreshStampList();
  return true;
}

// Centres the picture and the button in the preview column. The placeholder, 166 wide, starts at
// 420 + (235 - 166) / 2 = 454. Its bottom() is 59 + 215 - 1 = 273, as Qt counts the last row
// inside, so the button goes to 273 + 1 + 3 = 277.
void TForm10::PlacePreview(QSize size) {
  Image1->setGeometry(kPreviewLeft + (kPreviewWidth - size.width()) / 2, kPreviewTop, size.width(), size.height());
  Button1->move(kPreviewLeft + (kPreviewWidth - Button1->width()) / 2, Image1->geometry().bottom() + 1 + 3);
}

// Makes the preview from the controls as they stand, saved or not. The old picture goes first and
// the placeholder takes its place, so a failure leaves an empty panel and not an outdated picture.
void TForm10::RefreshPreview() {
  StopBlinking();
  Button1->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Image1->clear();
  PlacePreview(kPreviewPlaceholder);
  const auto [width, height] = PreviewPaperPoints(ComboBox7->currentIndex());
  const auto [w, h] = PreviewPictureSize(width, height);
  try {
    const std::optional<QImage> picture = MakeStampPreview(Body(), ComboBox7->currentIndex());
    // Resized after the preview call returns, so an exception keeps the placeholder's size; a call
    // that yields no picture still gives a blank sheet of the chosen paper.
    PlacePreview(QSize(w, h));
    if (picture) Image1->setPixmap(QPixmap::fromImage(*picture));
  } catch (const std::exception& e) {
    Prompt().Message(MessageKind::Error, "Error", e.what());
  }
  Button1->setEnabled(true);
  // Each override cursor is stacked, so this must match the one call above on both the normal and
  // the error path.
  QApplication::restoreOverrideCursor();
}

// A running timer is not started again, since that would begin its interval anew and steady typing
// would hold the blink back.
void TForm10::StartBlinking() {
  if (!loading_ && !Timer1->isActive()) Timer1->start();
}

// Restores the caption, which may be blank if the timer is stopped in the middle of a blink.
void TForm10::StopBlinking() {
  Timer1->stop();
  Button1->setText(kRefreshPreview);
}

// The caption itself is the blink's state: every 500 ms it changes between text and blank, one
// full cycle a second.
void TForm10::Timer1Timer() { Button1->setText(Button1->text().isEmpty() ? kRefreshPreview : ""); }

void TForm10::OpenFontPicker() {
  TForm11 picker(*this, this);
  if (RunModal(picker) == QDialog::Accepted) StartBlinking();
}

// The picker takes its tabs from the rendering mode of the current page and writes to State on OK.
// No control here changes, so the blinking has to be started by hand.
void TForm10::OpenColorPicker() {
  TForm12 picker(*this, this);
  if (RunModal(picker) == QDialog::Accepted) StartBlinking();
}

void TForm10::OpenAlignmentPicker() {
  TForm13 picker(*this, this);
  if (RunModal(picker) == QDialog::Accepted) StartBlinking();
}

// A variable that lands in TntEdit1 or TntMemo1 starts the blinking through textChanged, so the
// picker's result is not needed.
void TForm10::OpenVariablePicker() {
  TForm14 picker(*this, this);
  RunModal(picker);
}

void TForm10::BrowseImage() {
  const std::optional<std::string> file = Prompt().OpenFile("Open", "", kPictureFilter);
  if (!file) return;
  TntEdit2->setText(Q(*file));
  // Replaces any size entered before with the new file's own.
  Edit10->setText(QString::number(config::GetImageInfoFromInfoObject(*file, "width")));
  Edit11->setText(QString::number(config::GetImageInfoFromInfoObject(*file, "height")));
}

void TForm10::BrowsePdf() {
  const std::optional<std::string> file =
      Prompt().OpenFile("Select PDF file", "", "PDF file (*.pdf);;All files (*)");
  if (file && platform::fs::FileExists(*file)) TntEdit3->setText(Q(*file));
  // Checked at once: an overlay the toolkit cannot read is never stored.
  const int32_t pages = CheckOverlayPdf(S(TntEdit3->text()));
  if (pages <= 0) TntEdit3->clear();
  Label38->setText(QString::number(std::max(pages, 1)));
}

// Returns the page count, 0 when the file cannot be opened or the probe fails, and -1 for an
// encrypted file, which has already been reported to the user. Callers can treat everything up to
// 0 as unusable.
int32_t CheckOverlayPdf(const std::string& file) {
  try {
    const auto probe = platform::automation::CreateOleObject("Varnel.docprobelib");
    if (probe->Call("openPDF", {file}).AsInt() != 0) return 0;
    if (probe->Get("isEncrypted").AsBool()) {
      Prompt().Message(MessageKind::Error, "Error", "Encrypted PDF files are not supported as PDF overlays!!!");
      return -1;
    }
    return int32_t(probe->Get("PageCount").AsInt());
  } catch (const std::exception&) {
    return 0;
  }
}

void TForm10::showEvent(QShowEvent* event) {
  TDialogForm::showEvent(event);
  if (previewOnShow_) {
    // Cleared before the refresh, so showing the form again does not repeat the preview.
    previewOnShow_ = false;
    RefreshPreview();
  }
}

void TForm10::hideEvent(QHideEvent* event) {
  // Keeps the timer from running on behind a hidden form, which may be opened again later.
  StopBlinking();
  TDialogForm::hideEvent(event);
}

bool TForm10::eventFilter(QObject* watched, QEvent* event) {
  // A click or a typed character in the greyed box chooses "Pages:" first,
  // so the character then lands in the box.
  if (watched == Edit2 && !RadioButton2->isChecked()) {
    // The text is tested for being empty before its first character is read. Arrow keys carry no
    // text and Tab is not printable, so moving through the form does not change the page choice.
    const bool typed = event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->text().isEmpty() &&
                       static_cast<QKeyEvent*>(event)->text().at(0).isPrint();
    if (event->type() == QEvent::MouseButtonPress || typed) RadioButton2->setChecked(true);
  }
  // The event goes on to the box. Choosing the button has already run ApplyPagesChoice, so the box
  // accepts the character by then.
  return TDialogForm::eventFilter(watched, event);
}

// While "All pages" is chosen the page box is not in force: it shows so
// (greyed, nothing to type into) and waits for a click that chooses "Pages:".
void TForm10::ApplyPagesChoice() {
  const bool inForce = RadioButton2->isChecked();
  // Read-only and not disabled, because a disabled box could not hold the focus and receive the
  // key presses eventFilter waits for.
  Edit2->setReadOnly(!inForce);
  // Starts from the form's palette, so the normal colours return when the box is in force;
  // otherwise two disabled colours are borrowed for a box that is still enabled.
  QPalette look = palette();
  if (!inForce) {
    look.setColor(QPalette::Base, look.color(QPalette::Disabled, QPalette::Window));
    look.setColor(QPalette::Text, look.color(QPalette::Disabled, QPalette::Text));
  }
  Edit2->setPalette(look);
  // Takes the focus only while the form is on screen, so loading a stamp does not move it.
  if (inForce && isVisible()) Edit2->setFocus();
}

// Runs the form for one stamp of the list: a negative index adds, any other must be a valid place
// in list.Stamps, as it is used unchecked. list_ is set for the length of the modal run, so list
// must live until Open returns.
void TForm10::Open(TForm9& list, int index) {
  list_ = &list;
  if (index < 0) {
    setWindowTitle("Add Stamp");
    BitBtn1->setText("Create Stamp");
    EditMode = false;
    StampIndex = -1;
    ResetStampEditor();
    PlacePreview(kPreviewPlaceholder);
  } else {
    StopBlinking();
    const config::TStamp& s = list.Stamps[index];
    // Replaces what the last stamp left in State, so a script without a colour or font gets these
    // values and not its predecessor's.
    State.textColorSpace = State.strokeColorSpace = config::kColorRgb;
    State.textColor = State.strokeColor = 0;
    State.fontName = "Arial";
    State.fontSize = 60;
    Edit1->setText(Q(s.name));
    const std::string pages = text::Trim(s.pages);
    RadioButton1->setChecked(pages.empty() || pages == "0");
    // Unticking the chosen button of an exclusive group has no effect in Qt, so for a page list it
    // is this line that makes the switch.
    RadioButton2->setChecked(!(pages.empty() || pages == "0"));
    // Comes after the buttons, since choosing All pages clears this box.
    Edit2->setText(RadioButton2->isChecked() ? Q(s.pages) : QString());
    setWindowTitle("Edit Stamp");
    BitBtn1->setText("Save Stamp");
    EditMode = true;
    StampIndex = index;
    ReadStampScript(s.body);
    Button1->setText(kRefreshPreview);
    // Puts the first preview off until showEvent, when the window is there for the wait cursor and
    // any message.
    previewOnShow_ = true;
  }
  RunModal(*this);
  // Drops a request that showEvent did not use up, so it cannot carry over to the next opening.
  previewOnShow_ = false;
  list_ = nullptr;
}

TForm10& StampEditor() { return ProcessForm<TForm10>(); }

}  // namespace dialogs
