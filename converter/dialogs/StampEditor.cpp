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

#include <QCoreApplication>

#include <algorithm>
#include <stdexcept>

#include "converter/config/Utils.h"
#include "converter/dialogs/StampList.h"
#include "converter/dialogs/StampPreview.h"
#include "platform/text.h"

namespace dialogs {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

const QStringList kModes = {"Fill text, no stroke", "Stroke text, no fill", "Fill then stroke text", "Invisible text"};
const QStringList kScales = {"25", "50", "100", "125", "150", "175", "200"};

}  // namespace

TForm10::TForm10(QWidget* parent) : TDialogForm("TForm10", "Add Stamp", parent) {
  setFixedSize(663, 372);
  auto label = [&](const char* name, const char* text, QWidget* on, int x, int y, int w) {
    auto* l = new QLabel(text, on);
    l->setObjectName(name);
    l->setGeometry(x, y, w, 18);
    return l;
  };
  auto child = [](auto* control, const char* name, QWidget* on, int x, int y, int w, int h) {
    control->setParent(on);
    control->setObjectName(name);
    control->setGeometry(x, y, w, h);
    return control;
  };
  label("Label1", "Stamp name:", this, 8, 10, 80);
  Edit1 = Place(new QLineEdit, "Edit1", 92, 8, 300, 22);

  PageControl1 = Place(new QTabWidget, "PageControl1", 8, 36, 400, 160);
  auto* text = new QWidget;
  PageControl1->addTab(text, "Text");
  label("Label2", "Text stamp", text, 6, 4, 200);
  TntEdit1 = child(new QLineEdit, "TntEdit1", text, 6, 24, 380, 22);
  child(new QPushButton("&Insert Variable"), "SpeedButton5", text, 6, 52, 120, 24);
  child(new QPushButton("Select &Font"), "SpeedButton6", text, 132, 52, 120, 24);
  child(new QPushButton("Text &Color"), "SpeedButton7", text, 258, 52, 120, 24);
  label("Label3", "Text Rendering Mode:", text, 6, 84, 140);
  ComboBox1 = child(new QComboBox, "ComboBox1", text, 150, 82, 180, 22);
  ComboBox1->addItems(kModes);
  label("Label4", "Stroke width:", text, 6, 110, 90);
  Edit3 = child(new QLineEdit, "Edit3", text, 100, 108, 50, 22);

  auto* box = new QWidget;
  PageControl1->addTab(box, "TextBox");
  label("Label5", "TextBox stamp", box, 6, 4, 200);
  TntMemo1 = child(new QPlainTextEdit, "TntMemo1", box, 6, 24, 250, 70);
  child(new QPushButton("&Insert Variable"), "SpeedButton1", box, 262, 24, 124, 22);
  child(new QPushButton("Select &Font"), "SpeedButton2", box, 262, 48, 124, 22);
  child(new QPushButton("Text &Color"), "SpeedButton3", box, 262, 72, 124, 22);
  child(new QPushButton("Text &Alignment"), "SpeedButton4", box, 262, 96, 124, 22);
  CheckBox1 = child(new QCheckBox("Word Wrap"), "CheckBox1", box, 6, 98, 100, 20);
  label("Label6", "Width:", box, 6, 124, 44);
  Edit8 = child(new QLineEdit, "Edit8", box, 50, 122, 50, 22);
  label("Label7", "Height:", box, 106, 124, 48);
  Edit9 = child(new QLineEdit, "Edit9", box, 156, 122, 50, 22);
  ComboBox2 = child(new QComboBox, "ComboBox2", box, 212, 122, 124, 22);
  ComboBox2->addItems(kModes);
  Edit4 = child(new QLineEdit, "Edit4", box, 340, 122, 46, 22);

  auto* image = new QWidget;
  PageControl1->addTab(image, "Image");
  label("Label9", "Image stamp", image, 6, 4, 200);
  TntEdit2 = child(new QLineEdit, "TntEdit2", image, 6, 24, 290, 22);
  TntEdit2->setReadOnly(true);
  child(new QPushButton("Browse"), "BitBtn3", image, 302, 22, 84, 26);
  label("Label10", "Image Width:", image, 6, 58, 90);
  Edit10 = child(new QLineEdit, "Edit10", image, 100, 56, 60, 22);
  label("Label11", "Image Height:", image, 170, 58, 90);
  Edit11 = child(new QLineEdit, "Edit11", image, 264, 56, 60, 22);
  label("Label12", "Image scale:", image, 6, 90, 90);
  ComboBox3 = child(new QComboBox, "ComboBox3", image, 100, 88, 80, 22);
  ComboBox3->addItems(kScales);
  ComboBox3->setEditable(true);

  auto* pdf = new QWidget;
  PageControl1->addTab(pdf, "PDF");
  label("Label13", "PDF Overlay", pdf, 6, 4, 200);
  TntEdit3 = child(new QLineEdit, "TntEdit3", pdf, 6, 24, 290, 22);
  TntEdit3->setReadOnly(true);
  child(new QPushButton("Browse"), "BitBtn4", pdf, 302, 22, 84, 26);
  label("Label14", "Import page:", pdf, 6, 58, 90);
  Edit12 = child(new QLineEdit, "Edit12", pdf, 100, 56, 50, 22);
  label("Label37", "of", pdf, 156, 58, 20);
  label("Label38", "1", pdf, 178, 58, 60);
  label("Label15", "Scale:", pdf, 6, 90, 90);
  ComboBox4 = child(new QComboBox, "ComboBox4", pdf, 100, 88, 80, 22);
  ComboBox4->addItems(kScales);
  ComboBox4->setEditable(true);

  PageControl2 = Place(new QTabWidget, "PageControl2", 8, 200, 400, 130);
  auto* position = new QWidget;
  PageControl2->addTab(position, "Position");
  label("Label16", "Units:", position, 6, 8, 60);
  ComboBox5 = child(new QComboBox, "ComboBox5", position, 70, 6, 110, 22);
  ComboBox5->addItems({"Points", "Inches", "Centimeters", "Millimeters"});
  label("Label17", "Rotate:", position, 200, 8, 60);
  Edit7 = child(new QLineEdit, "Edit7", position, 260, 6, 60, 22);
  ComboBox8 = child(new QComboBox, "ComboBox8", position, 260, 6, 60, 22);
  ComboBox8->addItems({"0", "90", "180", "270"});
  label("Label18", "Place As:", position, 6, 38, 60);
  ComboBox6 = child(new QComboBox, "ComboBox6", position, 70, 36, 110, 22);
  ComboBox6->addItems({"Stamp", "Watermark"});
  label("Label19", "X pos:", position, 6, 68, 60);
  Edit5 = child(new QLineEdit, "Edit5", position, 70, 66, 110, 22);
  label("Label20", "Y pos:", position, 200, 68, 60);
  Edit6 = child(new QLineEdit, "Edit6", position, 260, 66, 110, 22);
  auto* placeOn = new QWidget;
  PageControl2->addTab(placeOn, "Place On");
  RadioButton1 = child(new QRadioButton("All pages"), "RadioButton1", placeOn, 6, 6, 120, 20);
  RadioButton2 = child(new QRadioButton("Pages:"), "RadioButton2", placeOn, 6, 30, 70, 20);
  Edit2 = child(new QLineEdit, "Edit2", placeOn, 80, 28, 290, 22);
  label("Label21", "Enter page numbers and/or page ranges separated", placeOn, 6, 56, 380);
  label("Label22", "by commas. Example: 1,2,10-15", placeOn, 6, 74, 380);
  auto* opacity = new QWidget;
  PageControl2->addTab(opacity, "Opacity");
  TrackBar1 = child(new QSlider(Qt::Horizontal), "TrackBar1", opacity, 40, 10, 280, 22);
  TrackBar1->setRange(0, 100);
  label("Label23", "0 %", opacity, 6, 12, 30);
  label("Label24", "100%", opacity, 326, 12, 40);
  Label8 = label("Label8", "100 %", opacity, 160, 40, 60);
  auto* actions = new QWidget;
  PageControl2->addTab(actions, "PDF Actions");
  label("Label25", "Action type:", actions, 6, 8, 80);
  ComboBox9 = child(new QComboBox, "ComboBox9", actions, 90, 6, 140, 22);
  ComboBox9->addItems({"None", "Hyperlink", "Go to a page"});
  auto* linkLabel = label("Label26", "URL:", actions, 6, 38, 80);
  TntEdit4 = child(new QLineEdit, "TntEdit4", actions, 90, 36, 280, 22);
  auto* misc = new QWidget;
  PageControl2->addTab(misc, "Miscellaneous");
  CheckBox4 = child(new QCheckBox("Enable Stamp removal"), "CheckBox4", misc, 6, 6, 380, 20);
  CheckBox3 = child(new QCheckBox("Use the page CropBox to position Stamp"), "CheckBox3", misc, 6, 30, 380, 20);
  CheckBox2 = child(new QCheckBox("Use the page rotation parameter when placing Stamp"), "CheckBox2", misc, 6, 54,
                    380, 20);

  label("Label27", "Stamp Preview", this, 420, 10, 200);
  label("Label28", "paper size:", this, 420, 34, 70);
  ComboBox7 = Place(new QComboBox, "ComboBox7", 494, 32, 160, 22);
  ComboBox7->addItems({"Letter (8.5\"x11\")", "Legal (8.5\"x14\")", "A4 (8.27\"x11.69\")", "A3 (11.69\"x16.54\")",
                       "A2 (11.54\"x23.39\")", "A1 (23.39\"x33.11\")", "A0 (33.11\"x46.81\")"});
  Image1 = Place(new QLabel, "Image1", 456, 59, 166, 215);
  Image1->setStyleSheet("background: white; border: 1px solid gray;");
  Button1 = Place(new QPushButton("Refresh Preview"), "Button1", 474, 280, 130, 26);
  BitBtn1 = AddButton("BitBtn1", "Create Stamp", Role::None);
  BitBtn1->setGeometry(470, 336, 90, 28);
  AddButton("BitBtn2", "Cancel", Role::Cancel)->setGeometry(566, 336, 90, 28);

  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    if (Store()) accept();
  });
  connect(Button1, &QPushButton::clicked, this, [this] { RefreshPreview(); });
  connect(TrackBar1, &QSlider::valueChanged, this, [this](int v) { Label8->setText(QString::number(v) + " %"); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
    Edit7->setVisible(page != config::kStampPdfPage);
    ComboBox8->setVisible(page == config::kStampPdfPage);
  });
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this](int m) {
    Edit3->setVisible(m == 1 || m == 2);
    findChild<QLabel*>("Label4")->setVisible(m == 1 || m == 2);
  });
  connect(ComboBox9, &QComboBox::currentIndexChanged, this, [this, linkLabel](int a) {
    linkLabel->setVisible(a != config::kActionNone);
    TntEdit4->setVisible(a != config::kActionNone);
    linkLabel->setText(a == config::kActionGotoPage ? "Page number:" : "URL:");
    TntEdit4->setText(a == config::kActionGotoPage ? "1" : "");
  });
  connect(Edit2, &QLineEdit::textEdited, this, [this] { RadioButton2->setChecked(true); });
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) Edit2->clear();
  });
  ResetStampEditor();
}

void TForm10::ResetStampEditor() {
  State = config::StampBody();
  Edit1->clear();
  ReadStampScript({});
  // A new stamp has the form's defaults, not those of a body being read.
  State = config::StampBody();
  CheckBox2->setChecked(true);
  CheckBox3->setChecked(true);
  CheckBox4->setChecked(true);
  RadioButton1->setChecked(true);
  Edit2->clear();
  PageControl1->setCurrentIndex(0);
  Edit7->setVisible(true);
  ComboBox8->setVisible(false);
  PageControl2->setCurrentIndex(0);
  ComboBox7->setCurrentIndex(0);
  Image1->clear();
}

void TForm10::ReadStampScript(const std::vector<std::string>& lines) {
  config::StampBody b = State;
  config::ReadStampScript(lines, b);
  State = b;
  PageControl1->setCurrentIndex(b.kind);
  Edit7->setVisible(b.kind != config::kStampPdfPage);
  ComboBox8->setVisible(b.kind == config::kStampPdfPage);
  TntEdit1->setText(Q(b.text));
  ComboBox1->setCurrentIndex(b.textMode);
  Edit3->setText(Q(b.textStrokeWidth));
  Edit3->setVisible(b.textMode == 1 || b.textMode == 2);
  findChild<QLabel*>("Label4")->setVisible(Edit3->isVisibleTo(this));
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
  ComboBox5->setCurrentIndex(b.units >= 0 && b.units <= 3 ? b.units : -1);
  Edit7->setText(Q(b.rotate));
  ComboBox8->setCurrentText(Q(b.rotate));
  ComboBox6->setCurrentIndex(b.overlay ? 0 : 1);
  Edit5->setText(Q(b.x));
  Edit6->setText(Q(b.y));
  TrackBar1->setValue(b.opacity);
  ComboBox9->setCurrentIndex(b.action);
  TntEdit4->setText(Q(b.link));
  CheckBox4->setChecked(b.canUnstamp);
  CheckBox3->setChecked(b.useCropBox);
  CheckBox2->setChecked(b.useRotate);
}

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
  b.units = ComboBox5->currentIndex() < 0 ? 4 : ComboBox5->currentIndex();
  b.rotate = b.kind == config::kStampPdfPage ? S(ComboBox8->currentText()) : S(Edit7->text());
  b.overlay = ComboBox6->currentIndex() != 1;
  b.x = S(Edit5->text());
  b.y = S(Edit6->text());
  b.opacity = TrackBar1->value();
  b.action = uint8_t(std::max(0, ComboBox9->currentIndex()));
  b.link = S(TntEdit4->text());
  b.canUnstamp = CheckBox4->isChecked();
  b.useCropBox = CheckBox3->isChecked();
  b.useRotate = CheckBox2->isChecked();
  return b;
}

bool TForm10::Store() {
  if (!list_) return false;
  if (!EditMode && platform::text::Trim(S(Edit1->text())).empty()) {
    Prompt().Message(MessageKind::Error, "Error", "The stamp name cannot be empty !!!");
    Edit1->setFocus();
    return false;
  }
  config::TStamp s;
  s.name = S(Edit1->text());
  s.kind = uint8_t(PageControl1->currentIndex());
  s.pages = RadioButton1->isChecked() ? "0" : S(Edit2->text());
  try {
    s.body = config::WriteStampScript(Body());
  } catch (const std::invalid_argument& e) {
    Prompt().Message(MessageKind::Error, "Error", e.what());
    return false;
  }
  if (EditMode && StampIndex >= 0 && StampIndex < int(list_->Stamps.size())) {
    s.enabled = list_->Stamps[StampIndex].enabled;
    list_->Stamps[StampIndex] = std::move(s);
  } else {
    list_->Stamps.push_back(std::move(s));
  }
  list_->RefreshStampList();
  return true;
}

void TForm10::RefreshPreview() {
  Button1->setEnabled(false);
  Image1->clear();
  try {
    if (const std::optional<QImage> picture = MakeStampPreview(Body(), ComboBox7->currentIndex()))
      Image1->setPixmap(QPixmap::fromImage(*picture));
  } catch (const std::exception& e) {
    Prompt().Message(MessageKind::Error, "Error", e.what());
  }
  Button1->setText("Refresh Preview");
  Button1->setEnabled(true);
}

void TForm10::Open(TForm9& list, int index) {
  list_ = &list;
  if (index < 0) {
    setWindowTitle("Add Stamp");
    BitBtn1->setText("Create Stamp");
    EditMode = false;
    StampIndex = -1;
    ResetStampEditor();
  } else {
    const config::TStamp& s = list.Stamps[index];
    State.textColorSpace = State.strokeColorSpace = config::kColorRgb;
    State.textColor = State.strokeColor = 0;
    State.fontName = "Arial";
    State.fontSize = 60;
    Edit1->setText(Q(s.name));
    const std::string pages = platform::text::Trim(s.pages);
    RadioButton1->setChecked(pages.empty() || pages == "0");
    RadioButton2->setChecked(!(pages.empty() || pages == "0"));
    Edit2->setText(RadioButton2->isChecked() ? Q(s.pages) : QString());
    setWindowTitle("Edit Stamp");
    BitBtn1->setText("Save Stamp");
    EditMode = true;
    StampIndex = index;
    ReadStampScript(s.body);
    Button1->setText("Refresh Preview");
  }
  RunModal(*this);
  list_ = nullptr;
}

TForm10& StampEditor() { return ProcessForm<TForm10>(); }

}  // namespace dialogs
