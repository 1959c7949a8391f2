// The CAD review parser's settings dialog.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

#include "converter/dialogs/ParserSettingsForms.h"
#include "paper/PaperUtils.h"
#include "platform/text.h"

namespace dialogs {

namespace {

QLineEdit* Layout(TParserSettingsDLG& d) { return Control<QLineEdit>(d, "TntEdit1"); }

// "NAME (W"xH")" with whole inches, halves to even.
std::vector<std::string> PaperItems() {
  // The fixed entry takes list position 0, and the loop starts at table row 1, so a list position
  // equals its row in the paper table.
  std::vector<std::string> items = {"DWF page size"};
  // 72 points make an inch: 792 points give 11, while 612 points are 8.5 inches and give 8.
  auto inches = [](int32_t points) { return std::to_string(int(std::nearbyint(points / 72.0))); };
  for (int row = 1; row <= 142; ++row) {
    const paper::TPaperSize& p = paper::PapersSizes[size_t(row)];
    items.push_back(std::string(p.Name) + " (" + inches(p.Width) + "\"x" + inches(p.Height) + "\")");
  }
  return items;
}

// The layout box is of use only for the last choice, "Specific layout:", at position 3.
void SpaceChange(TParserSettingsDLG& d) { Layout(d)->setVisible(d.List("ComboBox1")->currentIndex() == 3); }

SettingsForm MakeForm() {
  SettingsForm form{
      "TDesignReviewSettingsDLG", config::ParserKind::DesignReview, "DESIGNREVIEW parser settings...", 341, 122, {},
      {ListRow("ComboBox2", "Paper size:", "paperSize", PaperItems())}};
  form.Build = [](TParserSettingsDLG& d) {
    auto* label = new QLabel("Convert:", &d);
    label->setObjectName("Label1");
    auto* space = new QComboBox(&d);
    space->setObjectName("ComboBox1");
    space->addItems({"Default view", "All layouts", "Model space", "Specific layout:"});
    auto* layout = new QLineEdit(&d);
    layout->setObjectName("TntEdit1");
    label->setGeometry(8, 45, 80, 18);
    space->setGeometry(96, 42, 130, 22);
    layout->setGeometry(232, 42, 100, 22);
    label->setBuddy(space);
    // This signal comes only from a choice by the user, not from setCurrentIndex, so loading has
    // to call SpaceChange itself.
    QObject::connect(space, &QComboBox::activated, &d, [&d] { SpaceChange(d); });
  };
  form.LoadExtra = [](TParserSettingsDLG& d, const config::TParserInfo& info) {
    const std::string& stored = info.DesignReviewConfig.SpaceToConvert;
    const std::string trimmed = platform::text::Trim(stored);
    // Blank text means the default view, and "all" and "model" must match in lower case. Any other
    // text counts as a layout, so "Model" selects position 3 and appears in the layout box.
    const int item = trimmed.empty() ? 0 : trimmed == "all" ? 1 : trimmed == "model" ? 2 : 3;
    d.List("ComboBox1")->setCurrentIndex(item);
    if (item == 3) Layout(d)->setText(QString::fromStdString(stored));
    SpaceChange(d);
  };
  form.StoreExtra = [](TParserSettingsDLG& d, config::TParserInfo& info) {
    static const char* const kSpaces[] = {"", "all", "model"};
    const int item = d.List("ComboBox1")->currentIndex();
    // The first three positions store their fixed words, position 0 an empty string. Otherwise the
    // layout text is stored as typed, spaces included.
    info.DesignReviewConfig.SpaceToConvert = item >= 0 && item < 3 ? kSpaces[item] : Layout(d)->text().toStdString();
  };
  form.Check = [](TParserSettingsDLG& d) {
    // A blank layout is refused because it would load again as the default view.
    if (d.List("ComboBox1")->currentIndex() != 3 || !Layout(d)->text().trimmed().isEmpty()) return true;
    Prompt().Message(MessageKind::Error, "Error", "Please enter the layout index OR name!!!");
    Layout(d)->setFocus();
    return false;
  };
  return form;
}

}  // namespace

const SettingsForm& DesignReviewSettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs
