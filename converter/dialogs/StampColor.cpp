/*
 * Lets the user choose the fill and outline colours of stamp text in gray, RGB or CMYK. Space and
 * Value hold both colours while the dialog is open; ShowTab loads the current tab's colour into
 * the controls, and each change of a control goes through StoreShownValue, which packs the colour
 * again and repaints the swatch. The editor's State is read at the start and written on OK, so
 * Cancel leaves it as it was.
 */
#include "converter/dialogs/StampColor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>

#include "converter/dialogs/StampEditor.h"
#include "platform/text.h"

namespace dialogs {

namespace {

// Text that is no number counts as 0, and larger numbers wrap to their low byte: 300 gives 44.
uint32_t Byte(const QLineEdit* box) {
  return uint32_t(platform::text::StrToIntDef(platform::text::Trim(box->text().toStdString()), 0)) & 0xFF;
}

}  // namespace

// CMYK is packed with C in the top byte and K in the lowest. Each channel is what the ink and the
// black leave over: 0x00FF0000, full magenta, gives 255, 0, 255, so 0xFF00FF.
uint32_t StampColorRgb(uint8_t space, uint32_t value) {
  if (space == config::kColorGray) {
    const uint32_t g = value & 0xFF;
    return g << 16 | g << 8 | g;
  }
  if (space == config::kColorRgb) return value & 0xFFFFFF;
  const uint32_t c = value >> 24 & 0xFF, m = value >> 16 & 0xFF, y = value >> 8 & 0xFF, k = value & 0xFF;
  auto channel = [k](uint32_t ink) { return (255 - ink) * (255 - k) / 255; };
  return channel(c) << 16 | channel(m) << 8 | channel(y);
}

TForm12::TForm12(TForm10& editor, QWidget* parent) : TDialogForm("TForm12", "Text Color", parent) {
  setFixedSize(300, 250);
  Space[Fill] = editor.State.textColorSpace;
  Value[Fill] = editor.State.textColor;
  Space[Stroke] = editor.State.strokeColorSpace;
  Value[Stroke] = editor.State.strokeColor;
  const int mode = editor.PageControl1->currentIndex() == config::kStampTextBox ? editor.ComboBox2->currentIndex()
                                                                                 : editor.ComboBox1->currentIndex();
  // Mode 1 gets the outline tab alone, mode 2 both, and the others the fill tab, so tabs_ has at
  // least one entry.
  if (mode != 1) tabs_.push_back(Fill);
  if (mode == 1 || mode == 2) tabs_.push_back(Stroke);

  TabControl1 = Place(new QTabBar, "TabControl1", 8, 8, 284, 26);
  for (Which w : tabs_) TabControl1->addTab(w == Fill ? "Fill Color" : "Stroke Color");
  Place(new QLabel("Color Space:"), "Label1", 16, 46, 90, 18);
  ComboBox1 = Place(new QComboBox, "ComboBox1", 110, 44, 100, 22);
  ComboBox1->addItems({"GRAY", "RGB", "CMYK"});

  // The three panels share one rectangle, and ShowSpace makes one of them visible.
  GrayPanel = Place(new QWidget, "GrayPanel", 8, 76, 284, 90);
  TrackBar1 = PlaceIn(GrayPanel, new QSlider(Qt::Horizontal), "TrackBar1", 8, 8, 268, 22);
  TrackBar1->setRange(0, 255);
  PlaceIn(GrayPanel, new QLabel("Black"), "Label2", 8, 34, 60, 18);
  PlaceIn(GrayPanel, new QLabel("White"), "Label3", 236, 34, 40, 18);

  RgbPanel = Place(new QWidget, "RgbPanel", 8, 76, 284, 90);
  CmykPanel = Place(new QWidget, "CmykPanel", 8, 76, 284, 90);
  auto box = [](QWidget* panel, const char* label, const char* labelName, const char* name, int x) {
    PlaceIn(panel, new QLabel(label), labelName, x, 10, 18, 18);
    return PlaceIn(panel, new QLineEdit, name, x + 20, 8, 40, 22);
  };
  Edit1 = box(RgbPanel, "R:", "Label4", "Edit1", 8);
  Edit2 = box(RgbPanel, "G:", "Label5", "Edit2", 76);
  Edit3 = box(RgbPanel, "B:", "Label6", "Edit3", 144);
  Button3 = PlaceIn(RgbPanel, new QPushButton("Pick"), "Button3", 212, 7, 64, 24);
  Edit4 = box(CmykPanel, "C:", "Label7", "Edit4", 8);
  Edit5 = box(CmykPanel, "M:", "Label8", "Edit5", 76);
  Edit6 = box(CmykPanel, "Y:", "Label9", "Edit6", 144);
  Edit7 = box(CmykPanel, "K:", "Label10", "Edit7", 212);
  Shape1 = Place(new QLabel, "Shape1", 16, 172, 60, 40);
  Shape1->setFrameShape(QFrame::Box);
  AddButton("Button1", "OK", Role::Ok)->setGeometry(116, 216, 84, 26);
  AddButton("Button2", "Cancel", Role::Cancel)->setGeometry(208, 216, 84, 26);

  for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7})
    connect(e, &QLineEdit::textChanged, this, [this] { StoreShownValue(); });
  connect(TrackBar1, &QSlider::valueChanged, this, [this] { StoreShownValue(); });
  // Changing the space converts nothing: the colour is read from the new panel as it stands.
  // ShowTab zeroes the panels not in use, so a first switch from RGB to CMYK gives 0, 0, 0, 0,
  // which is white.
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] {
    ShowSpace();
    StoreShownValue();
  });
  connect(TabControl1, &QTabBar::currentChanged, this, [this] { ShowTab(); });
  connect(Button3, &QPushButton::clicked, this, [this] {
    // The colour prompt has red in the low byte, while Value has it in the high one: 255, 128, 0
    // goes out as 0x0080FF and is stored as 0xFF8000.
    const uint32_t rgb = Byte(Edit1) + Byte(Edit2) * 256 + Byte(Edit3) * 65536;
    if (const auto picked = Prompt().PickColor(rgb)) {
      Edit1->setText(QString::number(*picked & 0xFF));
      Edit2->setText(QString::number(*picked >> 8 & 0xFF));
      Edit3->setText(QString::number(*picked >> 16 & 0xFF));
    }
  });
  Bind({}, [this, &editor] {
    editor.State.textColorSpace = Space[Fill];
    editor.State.textColor = Value[Fill];
    editor.State.strokeColorSpace = Space[Stroke];
    editor.State.strokeColor = Value[Stroke];
  });
  ShowTab();
}

TForm12::Which TForm12::Shown() const {
  const int tab = TabControl1->currentIndex();
  return tab >= 0 && tab < int(tabs_.size()) ? tabs_[tab] : Fill;
}

void TForm12::ShowTab() {
  const Which w = Shown();
  const uint32_t v = Value[w];
  // Setting the controls fires their change signals. Without this flag the first one would store a
  // half-loaded colour over the one being shown; the store after the loading then refreshes the
  // swatch once.
  loading_ = true;
  ComboBox1->setCurrentIndex(Space[w] <= config::kColorCmyk ? int(Space[w]) : int(config::kColorRgb));
  TrackBar1->setValue(Space[w] == config::kColorGray ? int(v & 0xFF) : 0);
  const bool rgb = Space[w] == config::kColorRgb, cmyk = Space[w] == config::kColorCmyk;
  Edit1->setText(QString::number(rgb ? v >> 16 & 0xFF : 0));
  Edit2->setText(QString::number(rgb ? v >> 8 & 0xFF : 0));
  Edit3->setText(QString::number(rgb ? v & 0xFF : 0));
  Edit4->setText(QString::number(cmyk ? v >> 24 & 0xFF : 0));
  Edit5->setText(QString::number(cmyk ? v >> 16 & 0xFF : 0));
  Edit6->setText(QString::number(cmyk ? v >> 8 & 0xFF : 0));
  Edit7->setText(QString::number(cmyk ? v & 0xFF : 0));
  loading_ = false;
  ShowSpace();
  StoreShownValue();
}

void TForm12::ShowSpace() {
  const int space = ComboBox1->currentIndex();
  GrayPanel->setVisible(space == config::kColorGray);
  RgbPanel->setVisible(space == config::kColorRgb);
  CmykPanel->setVisible(space == config::kColorCmyk);
}

void TForm12::StoreShownValue() {
  if (loading_) return;
  const Which w = Shown();
  const int space = ComboBox1->currentIndex();
  Space[w] = uint8_t(space);
  if (space == config::kColorGray) Value[w] = uint32_t(TrackBar1->value());
  else if (space == config::kColorRgb) Value[w] = Byte(Edit1) << 16 | Byte(Edit2) << 8 | Byte(Edit3);
  else Value[w] = Byte(Edit4) << 24 | Byte(Edit5) << 16 | Byte(Edit6) << 8 | Byte(Edit7);
  const uint32_t rgb = StampColorRgb(Space[w], Value[w]);
  // The padding to six digits matters: blue is 0000ff, and a bare ff would not be a valid colour.
  Shape1->setStyleSheet(QString("background: #%1;").arg(rgb, 6, 16, QChar('0')));
}

}  // namespace dialogs
