/*
 * Edits a text font and shows a live sample of it. The constructor spreads the given
 * TextFontChoice over the controls, and Choice gathers it back from them, so the two must use the
 * same coding of style, colour and character set. Only the colour has no control that holds it and
 * is kept in colour_. ShowSample draws from Choice, so the sample shows what the caller will read.
 */
#include "converter/dialogs/TextFontDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

#include "converter/dialogs/StampFont.h"
#include "platform/text.h"

namespace dialogs {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Bits of TextFontChoice::Style, combined freely: 5 is bold and underlined.
constexpr uint8_t kBold = 1, kItalic = 2, kUnderline = 4, kStrikeOut = 8;
// The sizes the text helper lays out.
constexpr int kMaxSize = 400;

// Red is in the lowest byte and blue in the third, the Windows order and the reverse of the usual
// RRGGBB. 0xFF8000 gives red 0, green 128, blue 255.
QColor ColourOf(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

}  // namespace

const std::vector<std::pair<int32_t, std::string>>& TextFontCharSets() {
  static const std::vector<std::pair<int32_t, std::string>> sets = {
      {0, "Western"},          {1, "Default"},         {2, "Symbol"},
      {77, "Mac"},             {128, "Japanese"},      {129, "Korean (Hangul)"},
      {130, "Korean (Johab)"}, {134, "Chinese (Simplified)"}, {136, "Chinese (Traditional)"},
      {161, "Greek"},          {162, "Turkish"},       {163, "Vietnamese"},
      {177, "Hebrew"},         {178, "Arabic"},        {186, "Baltic"},
      {204, "Cyrillic"},       {222, "Thai"},          {238, "Central European"},
      {255, "OEM/DOS"}};
  return sets;
}

// The mask drops the top byte, leaving the three colour bytes that ColourOf reads.
TTextFontDLG::TTextFontDLG(const TextFontChoice& initial, QWidget* parent)
    : TDialogForm("TTextFontDLG", "Font", parent), colour_(initial.Color & 0xFFFFFF) {
  setFixedSize(430, 330);
  Place(new QLabel("Font:"), "Label1", 8, 8, 220, 18);
  ComboBox1 = Place(new QComboBox, "ComboBox1", 8, 28, 220, 24);
  ComboBox1->setEditable(true);
  for (const std::string& name : InstalledTrueTypeFonts()) ComboBox1->addItem(Q(name));
  // A font this computer lacks stays as it was named.
  const int at = ComboBox1->findText(Q(initial.Name), Qt::MatchFixedString);
  // MatchFixedString ignores case, so "arial" selects the installed "Arial" and takes over its
  // spelling.
  if (at >= 0) ComboBox1->setCurrentIndex(at);
  else ComboBox1->setEditText(Q(initial.Name));

  Place(new QLabel("Font style:"), "Label2", 240, 8, 110, 18);
  ComboBox2 = Place(new QComboBox, "ComboBox2", 240, 28, 110, 24);
  ComboBox2->addItems({"Regular", "Italic", "Bold", "Bold Italic"});
  // Bold counts 2 and italic 1, so bold italic is row 3. The order of the four entries above is
  // part of this coding, and Choice decodes the row the same way.
  ComboBox2->setCurrentIndex((initial.Style & kBold ? 2 : 0) + (initial.Style & kItalic ? 1 : 0));

  Place(new QLabel("Size:"), "Label3", 362, 8, 60, 18);
  SpinEdit1 = Place(new QSpinBox, "SpinEdit1", 362, 28, 60, 24);
  SpinEdit1->setRange(1, kMaxSize);
  // A size outside the range is brought to its nearest end: 0 becomes 1 and 500 becomes 400.
  SpinEdit1->setValue(std::clamp(initial.Size, 1, kMaxSize));

  auto* effects = Place(new QGroupBox(" Effects "), "GroupBox1", 8, 64, 220, 80);
  CheckBox1 = PlaceIn(effects, new QCheckBox("Strikeout"), "CheckBox1", 12, 22, 110, 20);
  CheckBox2 = PlaceIn(effects, new QCheckBox("Underline"), "CheckBox2", 12, 48, 110, 20);
  CheckBox1->setChecked(initial.Style & kStrikeOut);
  CheckBox2->setChecked(initial.Style & kUnderline);

  Place(new QLabel("Color:"), "Label4", 240, 64, 182, 18);
  Button3 = Place(new QPushButton("Choose..."), "Button3", 240, 84, 182, 26);
  Place(new QLabel("Script:"), "Label5", 240, 118, 182, 18);
  ComboBox3 = Place(new QComboBox, "ComboBox3", 240, 138, 182, 24);
  // The number goes along as item data, so Choice reads the character set itself and does not
  // depend on the row order.
  for (const auto& [number, name] : TextFontCharSets()) ComboBox3->addItem(Q(name), number);
  int set = ComboBox3->findData(initial.CharSet);
  // Without this extra row, a set missing from the list would be lost as soon as the user pressed
  // OK.
  if (set < 0) {
    ComboBox3->addItem(Q("Character set " + std::to_string(initial.CharSet)), initial.CharSet);
    set = ComboBox3->count() - 1;
  }
  ComboBox3->setCurrentIndex(set);

  auto* sample = Place(new QGroupBox(" Sample "), "GroupBox2", 8, 174, 414, 108);
  Panel1 = PlaceIn(sample, new QLabel("AaBbYyZz"), "Panel1", 12, 24, 390, 72);
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setFrameShape(QFrame::Box);

  AddButton("Button1", "OK", Role::Ok)->setGeometry(246, 294, 84, 26);
  AddButton("Button2", "Cancel", Role::Cancel)->setGeometry(338, 294, 84, 26);

  // Connected only after all controls are filled: ShowSample reads them through Choice and draws
  // on Panel1, so a signal during the setup would reach pointers not yet set. The one call at the
  // end draws the first sample. ComboBox3 is not connected because the sample does not use the
  // character set.
  connect(Button3, &QPushButton::clicked, this, [this] { PickColour(); });
  connect(ComboBox1, &QComboBox::currentTextChanged, this, [this] { ShowSample(); });
  connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { ShowSample(); });
  connect(SpinEdit1, &QSpinBox::valueChanged, this, [this] { ShowSample(); });
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { ShowSample(); });
  connect(CheckBox2, &QCheckBox::toggled, this, [this] { ShowSample(); });
  ShowSample();
}

TextFontChoice TTextFontDLG::Choice() const {
  TextFontChoice c;
  c.Name = platform::text::Trim(ComboBox1->currentText().toStdString());
  c.Size = SpinEdit1->value();
  c.CharSet = ComboBox3->currentData().toInt();
  c.Color = colour_;
  const int style = ComboBox2->currentIndex();
  // Rows 2 and 3 are bold, rows 1 and 3 italic. Row 3 with Underline checked gives 1 + 2 + 4 = 7.
  c.Style = uint8_t((style >= 2 ? kBold : 0) | (style % 2 == 1 ? kItalic : 0) |
                    (CheckBox2->isChecked() ? kUnderline : 0) | (CheckBox1->isChecked() ? kStrikeOut : 0));
  return c;
}

bool TTextFontDLG::Validate() {
  // Choice trims the name, so one made of spaces is refused too. Any other name passes, even if
  // that font is not installed.
  if (!Choice().Name.empty()) return true;
  Fail(ComboBox1, "Please choose a font from the list of fonts.");
  return false;
}

void TTextFontDLG::PickColour() {
  // Cancelling the colour choice returns nothing and keeps the old colour.
  if (const auto picked = Prompt().PickColor(colour_)) colour_ = *picked & 0xFFFFFF;
  ShowSample();
}

void TTextFontDLG::ShowSample() {
  const TextFontChoice c = Choice();
  // The sample shows the face, not the size: a large font would not fit.
  QFont font(Q(c.Name), std::min(c.Size, 20));
  font.setBold(c.Style & kBold);
  font.setItalic(c.Style & kItalic);
  font.setUnderline(c.Style & kUnderline);
  font.setStrikeOut(c.Style & kStrikeOut);
  Panel1->setFont(font);
  Panel1->setStyleSheet("background: white; color: " + ColourOf(c.Color).name() + ";");
  QPixmap swatch(16, 16);
  // The button carries the colour as its icon, so it can be seen apart from the sample text.
  swatch.fill(ColourOf(c.Color));
  Button3->setIcon(QIcon(swatch));
}

}  // namespace dialogs
