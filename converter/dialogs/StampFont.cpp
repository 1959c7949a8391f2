/*
 * Builds the font picker and, on OK, writes the choice back into the State of the stamp editor
 * that opened it. The names come from the standard table followed by a fontconfig query run each
 * time they are asked for. The constructor lays out the controls, fills them from the editor's
 * state, connects the handlers and binds the OK step that reads the controls back. Picking a row
 * only redraws the sample; size, embedding and spacing stay in the controls until OK.
 */
#include "converter/dialogs/StampFont.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <set>

#include "converter/dialogs/StampEditor.h"
#include "platform/text.h"

namespace dialogs {

namespace text = platform::text;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

const char* const kStandardFonts[] = {"Courier",     "Courier-Bold",          "Courier-BoldOblique",
                                      "Courier-Oblique", "Helvetica",         "Helvetica-Bold",
                                      "Helvetica-BoldOblique", "Helvetica-Oblique", "Symbol",
                                      "Times-Bold",  "Times-BoldItalic",      "Times-Italic",
                                      "Times-Roman", "ZapfDingbats"};
const int kSizes[] = {6, 8, 9, 10, 11, 12, 14, 18, 24, 30, 36, 48, 60, 72};

// The sample's face for a list entry: the standard names carry their style
// after the dash, and the desktop has no "Helvetica" of its own.
QFont SampleFont(const std::string& name) {
  // Without a dash find gives npos and substr keeps the whole name. "Times-BoldItalic" becomes
  // family "Times" with bold and italic both set, while "Times-Roman" becomes plain "Times".
  std::string family = name.substr(0, name.find('-'));
  if (text::SameText(family, "Helvetica")) family = "Arial";
  QFont font(Q(family), 20);
  if (name.find('-') != std::string::npos) {
    font.setBold(name.find("Bold") != std::string::npos);
    font.setItalic(name.find("Oblique") != std::string::npos || name.find("Italic") != std::string::npos);
  }
  return font;
}

}  // namespace

// Tests single bytes, so a UTF-8 name with one accented letter is refused whole. An empty name
// passes, which is why the caller below tests for emptiness itself.
bool IsListableFontName(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c == ' ' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '&' ||
           c == ',' || c == '-' || c == '_' || c == '@';
  });
}

// Asks a freshly loaded fontconfig configuration for the family names of its TrueType fonts. The
// set drops repeated families and sorts by byte value, so capitals come before small letters. If
// the configuration can't be loaded the list is empty and the picker offers the standard names
// alone.
std::vector<std::string> InstalledTrueTypeFonts() {
  std::set<std::string> names;
  if (FcConfig* config = FcInitLoadConfigAndFonts()) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
        // The family pointer belongs to the font set, so the name is copied into a string before
        // FcFontSetDestroy releases it.
        const std::string name = text::Trim(reinterpret_cast<const char*>(family));
        if (!name.empty() && IsListableFontName(name)) names.insert(name);
      }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
  }
  return {names.begin(), names.end()};
}

std::vector<std::string> StampFontNames() {
  std::vector<std::string> names(std::begin(kStandardFonts), std::end(kStandardFonts));
  // The constructor recognises the separator by comparing with the same 44 dashes; change both
  // together, or the line becomes a font that can be picked.
  names.push_back(std::string(44, '-'));
  const std::vector<std::string> installed = InstalledTrueTypeFonts();
  names.insert(names.end(), installed.begin(), installed.end());
  return names;
}

TForm11::TForm11(TForm10& editor, QWidget* parent) : TDialogForm("TForm11", "Font", parent), editor_(editor) {
  setFixedSize(440, 300);
  Place(new QLabel("Font:"), "Label1", 8, 8, 200, 18);
  ListBox1 = Place(new QListWidget, "ListBox1", 8, 28, 230, 224);
  for (const std::string& name : StampFontNames()) {
    auto* item = new QListWidgetItem(Q(name), ListBox1);
    if (name == std::string(44, '-')) item->setFlags(Qt::NoItemFlags);
  }
  Place(new QLabel("Size:"), "Label4", 250, 8, 100, 18);
  ComboBox1 = Place(new QComboBox, "ComboBox1", 250, 28, 100, 22);
  ComboBox1->setEditable(true);
  for (int size : kSizes) ComboBox1->addItem(QString::number(size) + " pt");
  CheckBox1 = Place(new QCheckBox("Embed"), "CheckBox1", 250, 60, 120, 20);
  CheckBox2 = Place(new QCheckBox("Subset"), "CheckBox2", 250, 84, 120, 20);
  Label2 = Place(new QLabel("Line spacing:"), "Label2", 250, 114, 90, 18);
  ComboBox2 = Place(new QComboBox, "ComboBox2", 250, 134, 70, 22);
  ComboBox2->setEditable(true);
  for (int v : {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 10, 15, 20, 25, 30}) ComboBox2->addItem(QString::number(v));
  Label3 = Place(new QLabel("pt"), "Label3", 326, 136, 30, 18);
  Panel1 = Place(new QLabel("WATERMARK"), "Panel1", 250, 170, 182, 82);
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setFrameShape(QFrame::Box);
  Panel1->setStyleSheet("background: white; color: black;");
  AddButton("Button1", "OK", Role::Ok)->setGeometry(256, 264, 84, 26);
  AddButton("Button2", "Cancel", Role::Cancel)->setGeometry(348, 264, 84, 26);

  // A reference, so the fallback to "Helvetica" below changes the editor's state at once and
  // doesn't wait for OK. The flags test also rejects a stored name that matches the separator.
  config::StampBody& state = editor_.State;
  auto found = ListBox1->findItems(Q(state.fontName), Qt::MatchFixedString);  // case ignored
  if (found.isEmpty() || !(found.first()->flags() & Qt::ItemIsSelectable)) {
    state.fontName = "Helvetica";
    found = ListBox1->findItems("Helvetica", Qt::MatchExactly);
  }
  ListBox1->setCurrentItem(found.first());
  // A size with an entry, such as 12 as "12 pt", selects it; one without, such as 13, is put into
  // the edit field as typed text.
  const QString size = Q(text::FloatToStr(state.fontSize)) + " pt";
  const int sizeIndex = ComboBox1->findText(size);
  if (sizeIndex >= 0) ComboBox1->setCurrentIndex(sizeIndex);
  else ComboBox1->setEditText(size);
  CheckBox1->setChecked(state.fontEmbed);
  CheckBox2->setChecked(state.fontSubset);
  CheckBox2->setEnabled(state.fontEmbed);
  // Line spacing belongs to the text box page alone. The page is read once here and the OK step
  // reuses the result, so for the other kinds the stored spacing is left untouched.
  const bool textBox = editor_.PageControl1->currentIndex() == config::kStampTextBox;
  for (QWidget* w : std::initializer_list<QWidget*>{Label2, ComboBox2, Label3}) w->setVisible(textBox);
  if (textBox) ComboBox2->setEditText(Q(text::FloatToStr(state.lineSpacing)));

  // Ticking Embed also ticks Subset, which may then be cleared by hand; clearing Embed clears and
  // disables it, so no subset is asked for without embedding.
  connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
    CheckBox2->setChecked(on);
    CheckBox2->setEnabled(on);
  });
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this] { ShowSample(); });
  // The current row was set before the signal was connected, so the first sample has to be drawn
  // by hand.
  ShowSample();
  Bind({}, [this, textBox] {
    config::StampBody& s = editor_.State;
    if (QListWidgetItem* item = ListBox1->currentItem()) s.fontName = S(item->text());
    // Lower case comes first so that "PT" is removed as well: "14 PT" becomes "14 pt", then "14 ",
    // then "14". Text that is not a number gives size 12.
    const std::string typed = text::Trim(text::ReplaceAll(text::LowerCase(S(ComboBox1->currentText())), "pt", ""));
    s.fontSize = text::StrToFloatDef(typed, 12);
    s.fontEmbed = CheckBox1->isChecked();
    s.fontSubset = CheckBox2->isChecked();
    if (textBox) s.lineSpacing = text::StrToFloatDef(text::Trim(S(ComboBox2->currentText())), 0);
  });
}

// The sample keeps its fixed size of 20 points whatever size is chosen; without a current row it
// keeps its last face.
void TForm11::ShowSample() {
  if (QListWidgetItem* item = ListBox1->currentItem()) Panel1->setFont(SampleFont(S(item->text())));
}

}  // namespace dialogs
