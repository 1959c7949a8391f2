/*
 * Builds a parser settings dialog from a table of rows and moves values between its controls and a
 * TParserInfo. The constructor resolves each row's option key and lays out the controls; showing
 * the form loads the target through LoadFrom, and StoreInto writes the controls back. LoadRow and
 * StoreRow are mirror images that translate each field according to the row's kind and form, so a
 * change to one needs its counterpart in the other. Form-specific behaviour hangs on hooks and
 * named rules, which Run holds back while loading_ is set. Shared row lists and helpers for
 * application versions and settings follow at the end.
 */
#include "converter/dialogs/ParserSettingsKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <cmath>
#include <map>

#include "converter/config/Utils.h"
#include "converter/dialogs/ParserSettingsForms.h"
#include "converter/dialogs/WORDsettings.h"
#include "paper/PaperUtils.h"
#include "platform/automation.h"
#include "platform/text.h"

namespace dialogs {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

constexpr int kRowHeight = 24;
constexpr int kLabelWidth = 170;

QString MarginText(double v) { return QString::number(v, 'f', 2); }

// A number as the user typed it; nullopt for anything else.
std::optional<double> ReadNumber(const QString& text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

using FieldRef = std::variant<bool*, uint8_t*, int32_t*, float*, std::string*>;

// The option's field of an entry.
FieldRef RefOf(const config::ParserOption& option, config::TParserInfo& info) {
  return std::visit(
      [&](auto get) -> FieldRef {
        // The getter returns a reference into info, so the pointer is valid only as long as that
        // entry lives.
        auto* field = &get(info);
        using T = std::remove_pointer_t<decltype(field)>;
        // Options of other types compile as well, but throw as soon as a row tries to use them.
        if constexpr (std::is_constructible_v<FieldRef, T*>) {
          return field;
        } else {
          throw std::logic_error("the option " + std::string(option.key) + " has no control");
        }
      },
      option.get);
}

// Searching from a later index lets a caller skip a leading entry such as "Default".
int IndexOfNoCase(const QComboBox* combo, const std::string& text, int from) {
  for (int i = from; i < combo->count(); ++i)
    if (platform::text::SameText(S(combo->itemText(i)), text)) return i;
  return -1;
}

}  // namespace

TParserSettingsDLG::TParserSettingsDLG(const SettingsForm& form, config::TParserInfo* target, QWidget* parent)
    : TDialogForm(form.FormClass, form.Caption, parent), form_(form), target_(target) {
  setFixedSize(form.Width, form.Height);
  const config::ParserKind kind = form.ParserID;
  for (const SettingRow& row : form.Rows) {
    const config::ParserOption* option = row.Value ? config::FindParserOption(kind, row.Value) : nullptr;
    // A misspelt key stops the dialog at construction instead of leaving a control that silently
    // loads and stores nothing.
    if (row.Value && !option)
      throw std::logic_error(std::string(form.FormClass) + ": no option " + row.Value + " of " +
                             std::string(config::ParserKindText(kind)));
    // A row without a key adds a null pointer, which keeps options_ index for index with
    // form_.Rows.
    options_.push_back(option);
  }
  const int buttonsY = form.Height - 36;
  if (form.Tabs.empty()) {
    // Without tabs the dialog itself is page 0, so the row code can treat both layouts alike.
    pages_.push_back(this);
    nextY_.push_back(10);
  } else {
    auto* tabs = Place(new QTabWidget, "PageControl1", 6, 6, form.Width - 12, buttonsY - 12);
    for (size_t i = 0; i < form.Tabs.size(); ++i) {
      auto* page = new QWidget;
      page->setObjectName(QString("TabSheet%1").arg(i + 1));
      tabs->addTab(page, form.Tabs[i]);
      pages_.push_back(page);
      nextY_.push_back(8);
    }
  }
  BuildRows();
  // Runs after BuildRows so that the hook can find the controls by name.
  if (form.Build) form.Build(*this);
  AddButton("BitBtn1", "OK", Role::Ok)->setGeometry(form.Width - 264, buttonsY, 80, 28);
  AddButton("BitBtn2", "Cancel", Role::Cancel)->setGeometry(form.Width - 176, buttonsY, 80, 28);
  auto* defaults = AddButton("BitBtn3", form.DefaultsCaption, Role::None);
  defaults->setGeometry(form.Width - 88, buttonsY, 80, 28);
  connect(defaults, &QPushButton::clicked, this, [this] { LoadDefaults(); });
  Bind(nullptr, [this] {
    // Without a target the form can still be shown, but nothing is written back.
    if (!target_) return;
    StoreInto(*target_);
  });
}

// Used both to measure a page and to advance through it, so the two agree. A heading of more than
// 40 characters gets two lines, 48 high, and a shorter one 20; a check or radio row takes 24 and
// the others 28.
static int RowHeight(const SettingRow& row) {
  if (row.Kind == Ctl::Heading) return row.Caption.size() > 40 ? 2 * kRowHeight : kRowHeight - 4;
  return kRowHeight + (row.Kind == Ctl::Check || row.Kind == Ctl::Radio ? 0 : 4);
}

void TParserSettingsDLG::BuildRows() {
  int margins = 0;
  const int pageWidth = (form_.Tabs.empty() ? width() : width() - 20);
  // Keeps room for the button row, and with tabs also for the tab bar and frame.
  const int pageHeight = height() - (form_.Tabs.empty() ? 44 : 80);
  // A page whose rows do not fit below each other takes two columns.
  std::vector<int> needed(pages_.size(), 0), x(pages_.size(), 8);
  for (const SettingRow& row : form_.Rows) needed.at(size_t(row.Tab)) += RowHeight(row);
  for (const SettingRow& row : form_.Rows) {
    QWidget* page = Page(row.Tab);
    int& y = nextY_.at(size_t(row.Tab));
    // The 8 is the top margin. The PSPDF form's rows add up to 244, so 252 stays below its 270 and
    // one column is enough.
    const bool twoColumns = needed[size_t(row.Tab)] + 8 > pageHeight;
    const int columnWidth = twoColumns ? pageWidth / 2 - 8 : pageWidth - 16;
    // The test for the left edge lets the move happen once per page; rows beyond the second
    // column's end simply continue downwards.
    if (twoColumns && y + RowHeight(row) > pageHeight && x[size_t(row.Tab)] == 8) {
      x[size_t(row.Tab)] = pageWidth / 2;
      y = 8;
    }
    const int left = x[size_t(row.Tab)];
    const int labelWidth = std::min(kLabelWidth, columnWidth / 2);
    const int width = columnWidth;
    // A control without a caption of its own sits beside the one before it.
    auto labelled = [&](QWidget* control, int controlWidth) {
      if (!row.Caption.empty()) {
        auto* label = new QLabel(Q(row.Caption), page);
        // The default name, such as "ComboBox5Label", is what the forms use to grey a caption
        // together with its control.
        label->setObjectName(row.LabelName ? row.LabelName : (std::string(row.Name) + "Label").c_str());
        label->setGeometry(left, y + 3, labelWidth, 18);
        label->setBuddy(control);
      }
      control->setParent(page);
      control->setObjectName(row.Name);
      // Wide controls are cut to the space left of the column, so a list asking for 260 shrinks in
      // a two-column page.
      const int w = std::min(controlWidth, width - labelWidth);
      control->setGeometry(left + labelWidth, y, w, 22);
      if (row.Unit) {
        auto* unit = new QLabel(Q(row.Unit), page);
        unit->setObjectName((std::string(row.Name) + "Unit").c_str());
        unit->setGeometry(left + labelWidth + w + 6, y + 3, unit->sizeHint().width(), 18);
      }
    };
    switch (row.Kind) {
      case Ctl::Heading: {
        auto* l = new QLabel(Q(row.Caption), page);
        l->setObjectName(row.Name);
        l->setWordWrap(true);
        l->setGeometry(left, y, width, RowHeight(row));
        break;
      }
      case Ctl::Check:
      case Ctl::Radio: {
        QAbstractButton* b = row.Kind == Ctl::Check ? static_cast<QAbstractButton*>(new QCheckBox(Q(row.Caption), page))
                                                    : new QRadioButton(Q(row.Caption), page);
        b->setObjectName(row.Name);
        b->setGeometry(left, y, width, 22);
        // The lambda keeps the name pointer and not a copy, so the row's name must outlive the
        // dialog. String literals in the form tables do.
        connect(b, &QAbstractButton::clicked, this, [this, n = row.Name] { Run(n); });
        break;
      }
      case Ctl::List:
      case Ctl::EditList: {
        auto* c = new QComboBox;
        c->setEditable(row.Kind == Ctl::EditList);
        for (const std::string& item : row.Items) c->addItem(Q(item));
        labelled(c, 260);
        connect(c, &QComboBox::activated, this, [this, n = row.Name] { Run(n); });
        break;
      }
      case Ctl::Spin: {
        auto* s = new QSpinBox;
        s->setRange(row.Min, row.Max);
        labelled(s, 90);
        // Unlike clicked and activated, valueChanged also fires when code sets the value, so
        // loading a spin row reaches Run and depends on its loading_ check.
        connect(s, &QSpinBox::valueChanged, this, [this, n = row.Name] { Run(n); });
        break;
      }
      case Ctl::Edit:
      case Ctl::Password:
      case Ctl::Number: {
        auto* e = new QLineEdit;
        if (row.Kind == Ctl::Password) e->setEchoMode(QLineEdit::Password);
        labelled(e, row.Kind == Ctl::Number ? 90 : 260);
        connect(e, &QLineEdit::textEdited, this, [this, n = row.Name] { Run(n); });
        break;
      }
      case Ctl::Margin: {
        auto* e = new QLineEdit;
        labelled(e, 70);
        auto* arrows = new QSpinBox(page);
        arrows->setObjectName(QString("UpDown%1").arg(++margins));
        // The lowest position, -1, is the value that stands for the document's own margins.
        arrows->setRange(-1, 999);
        arrows->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        arrows->setGeometry(left + labelWidth + 72, y, 18, 22);
        // Position remembers the last value, so a change can be read as a step up or down. Edit
        // names the line edit that the arrows belong to.
        arrows->setProperty("Position", 0);
        arrows->setProperty("Edit", QString(row.Name));
        // The arrows carry no value of their own: each step turns the
        // edit's text and the position follows it.
        connect(arrows, &QSpinBox::valueChanged, this, [this, arrows, n = row.Name](int v) {
          StepMargin(n, v > arrows->property("Position").toInt());
        });
        // textChanged covers typed and loaded text alike. Unreadable text puts the arrows at -1.
        connect(e, &QLineEdit::textChanged, this,
                [this, n = row.Name](const QString& t) { FollowMargin(n, ReadNumber(t).value_or(-1)); });
        break;
      }
    }
    // y refers into nextY_, so this moves the start of the next row on the same page.
    y += RowHeight(row);
  }
}

QCheckBox* TParserSettingsDLG::Box(const char* name) { return Control<QCheckBox>(*this, name); }
QComboBox* TParserSettingsDLG::List(const char* name) { return Control<QComboBox>(*this, name); }
QWidget* TParserSettingsDLG::Widget(const char* name) { return Control<QWidget>(*this, name); }

void TParserSettingsDLG::Run(const char* name) {
  // The loader applies the rules itself once every control is set.
  if (loading_) return;
  // Compares the characters, because equal literals in different places need not share an address.
  for (const auto& [control, rule] : form_.Handlers)
    if (std::string(control) == name && rule) rule(*this);
}

void TParserSettingsDLG::SetBoxes(std::initializer_list<const char*> names, std::optional<bool> checked,
                                  bool enabled) {
  for (const char* n : names) {
    QCheckBox* b = Box(n);
    if (!b) continue;
    // Without a value the tick stays as it is. Setting it from code raises no click, so one rule
    // does not trigger another.
    if (checked) b->setChecked(*checked);
    b->setEnabled(enabled);
  }
}

void TParserSettingsDLG::EnableAll(std::initializer_list<const char*> names, bool enabled) {
  for (const char* n : names)
    if (QWidget* w = Widget(n)) w->setEnabled(enabled);
}

void TParserSettingsDLG::StepMargin(const char* editName, bool up) {
  auto* edit = Control<QLineEdit>(*this, editName);
  if (!edit) return;
  // Unreadable text counts as -1, so a step up from it gives 0.00. Otherwise 2.50 goes up to 3.50,
  // and 0.00 goes down to -1.00, where it stays.
  double v = ReadNumber(edit->text()).value_or(-1);
  if (up)
    v += 1;
  else
    v = v >= 0 ? v - 1 : -1;
  edit->setText(MarginText(v));
  // Called directly as well, because setText sends no textChanged when the text is the same as
  // before.
  FollowMargin(editName, v);
}

void TParserSettingsDLG::FollowMargin(const char* editName, double v) {
  for (auto* arrows : findChildren<QSpinBox*>()) {
    if (arrows->property("Edit").toString() != editName) continue;
    // Without the blocker, setValue would raise valueChanged, and that would step the margin
    // again.
    const QSignalBlocker block(arrows);
    // The arrows hold whole numbers, so 2.50 sets them to 2 while the edit keeps its decimals.
    // Position is read back from the control because its range may have clamped the value.
    arrows->setValue(int(std::trunc(v)));
    arrows->setProperty("Position", arrows->value());
  }
}

void TParserSettingsDLG::LoadRow(size_t index, config::TParserInfo& info) {
  const SettingRow& row = form_.Rows[index];
  if (!options_[index]) return;  // a heading
  const FieldRef ref = RefOf(*options_[index], info);
  // Gives every numeric field as a double and a bool as 1 or 0. A text field yields 0 here and is
  // read through text() instead.
  auto number = [&]() -> double {
    return std::visit(
        [](auto* p) -> double {
          using T = std::remove_pointer_t<decltype(p)>;
          if constexpr (std::is_same_v<T, std::string>)
            return 0;
          else if constexpr (std::is_same_v<T, bool>)
            return *p ? 1 : 0;
          else
            return double(*p);
        },
        ref);
  };
  auto text = [&]() -> std::string {
    if (auto* s = std::get_if<std::string*>(&ref)) return **s;
    return {};
  };
  QWidget* w = Widget(row.Name);
  switch (row.Kind) {
    case Ctl::Check: {
      const bool on = number() != 0;
      static_cast<QAbstractButton*>(w)->setChecked(row.Form == As::Inverted ? !on : on);
      break;
    }
    case Ctl::Radio:
      // Only ever ticks a button; the others in the group are released by Qt's automatic
      // exclusivity. LoadFrom deals with a value that no button carries.
      if (int(number()) == row.Codes.at(0)) static_cast<QAbstractButton*>(w)->setChecked(true);
      break;
    case Ctl::List:
    case Ctl::EditList: {
      auto* c = static_cast<QComboBox*>(w);
      const int v = int(number());
      switch (row.Form) {
        case As::PlusOne:
          // The field counts from 1 and the list from 0: 3 selects index 2, and both 0 and 1
          // select the first entry.
          c->setCurrentIndex(std::max(0, v - 1));
          break;
        case As::Codes: {
          // A value that is not among the codes shows the first entry.
          int index = 0;
          for (size_t i = 0; i < row.Codes.size(); ++i)
            if (row.Codes[i] == v) index = int(i);
          c->setCurrentIndex(index);
          break;
        }
        case As::CodePage: {
          // A code page whose name is not listed leaves the current selection alone.
          const int found = c->findText(Q(CodePageName(v)), Qt::MatchExactly | Qt::MatchCaseSensitive);
          if (found >= 0) c->setCurrentIndex(found);
          break;
        }
        case As::TextNoCase: {
          const int found = IndexOfNoCase(c, text(), 0);
          // An editable list shows an unlisted text as it is, while a fixed list keeps its
          // selection.
          if (row.Kind == Ctl::EditList && found < 0)
            c->setEditText(Q(text()));
          else if (found >= 0)
            c->setCurrentIndex(found);
          break;
        }
        case As::DefaultEmpty: {
          // The first entry stands for an empty text, so the search starts after it.
          c->setCurrentIndex(0);
          if (!text().empty()) {
            const int found = IndexOfNoCase(c, text(), 1);
            if (found >= 0) c->setCurrentIndex(found);
          }
          break;
        }
        default:
          // An index outside the list falls back to the first entry.
          c->setCurrentIndex(v >= 0 && v < c->count() ? v : -1);
          if (c->currentIndex() < 0 && c->count() > 0) c->setCurrentIndex(0);
      }
      break;
    }
    case Ctl::Spin:
      static_cast<QSpinBox*>(w)->setValue(int(number()));
      break;
    case Ctl::Edit:
    case Ctl::Password:
      static_cast<QLineEdit*>(w)->setText(Q(text()));
      break;
    case Ctl::Number:
      static_cast<QLineEdit*>(w)->setText(QString::number(int(number())));
      break;
    case Ctl::Margin:
      static_cast<QLineEdit*>(w)->setText(MarginText(number()));
      // Needed when the text did not change, since the edit then sends no signal for the arrows to
      // follow.
      FollowMargin(row.Name, number());
      break;
    case Ctl::Heading:
      break;
  }
}

void TParserSettingsDLG::StoreRow(size_t index, config::TParserInfo& info) {
  const SettingRow& row = form_.Rows[index];
  if (!options_[index]) return;  // a heading
  const FieldRef ref = RefOf(*options_[index], info);
  auto setNumber = [&](double v) {
    std::visit(
        [v](auto* p) {
          using T = std::remove_pointer_t<decltype(p)>;
          // A number meant for a text field is dropped, and setText likewise ignores anything but
          // text fields.
          if constexpr (std::is_same_v<T, bool>)
            *p = v != 0;
          else if constexpr (!std::is_same_v<T, std::string>)
            *p = T(v);
        },
        ref);
  };
  auto setText = [&](const std::string& s) {
    if (auto* p = std::get_if<std::string*>(&ref)) **p = s;
  };
  QWidget* w = Widget(row.Name);
  switch (row.Kind) {
    case Ctl::Check: {
      const bool on = static_cast<QAbstractButton*>(w)->isChecked();
      setNumber(row.Form == As::Inverted ? !on : on);
      break;
    }
    case Ctl::Radio:
      // Several rows share one field, so just the ticked button writes; an unticked one would
      // overwrite its neighbour's code.
      if (static_cast<QAbstractButton*>(w)->isChecked()) setNumber(row.Codes.at(0));
      break;
    case Ctl::List:
    case Ctl::EditList: {
      auto* c = static_cast<QComboBox*>(w);
      const int i = c->currentIndex();
      switch (row.Form) {
        case As::PlusOne:
          // Reverses the load: index 2 is stored as 3.
          setNumber(i + 1);
          break;
        case As::Codes:
          setNumber(i >= 0 && size_t(i) < row.Codes.size() ? row.Codes[size_t(i)] : 0);
          break;
        case As::CodePage:
          setNumber(CodePageByName(S(c->currentText())));
          break;
        case As::TextNoCase:
          setText(S(c->currentText()));
          break;
        case As::DefaultEmpty:
          // The first entry, or no selection, is stored as an empty text and not as the entry's
          // caption.
          setText(i <= 0 ? std::string() : S(c->currentText()));
          break;
        default:
          setNumber(std::max(0, i));
      }
      break;
    }
    case Ctl::Spin:
      setNumber(static_cast<QSpinBox*>(w)->value());
      break;
    case Ctl::Edit:
    case Ctl::Password:
      setText(S(static_cast<QLineEdit*>(w)->text()));
      break;
    case Ctl::Number: {
      const auto v = ReadNumber(static_cast<QLineEdit*>(w)->text());
      const bool whole = v && *v == std::floor(*v);
      // Input is never refused here: anything unreadable, fractional or out of range is replaced
      // by the row's fallback without a message.
      setNumber(whole && *v >= row.Min && *v <= row.Max ? *v : row.Fallback);
      break;
    }
    case Ctl::Margin:
      // An unreadable margin becomes -1, which keeps the document's own margins.
      setNumber(ReadNumber(static_cast<QLineEdit*>(w)->text()).value_or(-1));
      break;
    case Ctl::Heading:
      break;
  }
}

void TParserSettingsDLG::LoadFrom(const config::TParserInfo& info, bool everyRow) {
  // The rows are read from this copy because RefOf needs an entry it may point into, and info is
  // const.
  Working = info;
  loading_ = true;
  // Radio groups whose value matches no button show their first button.
  std::map<QWidget*, bool> groupHit;
  for (size_t i = 0; i < form_.Rows.size(); ++i) {
    const SettingRow& row = form_.Rows[i];
    // With everyRow set, rows are loaded even when their LoadIf condition fails, so Defaults
    // reaches every control.
    if (!everyRow && row.LoadIf && !row.LoadIf(Working)) continue;
    LoadRow(i, Working);
    if (row.Kind == Ctl::Radio) {
      auto* b = static_cast<QAbstractButton*>(Widget(row.Name));
      // Groups are told apart by parent widget. The field is compared again because a button may
      // still be ticked from an earlier load although the value matches none.
      groupHit[b->parentWidget()] |= b->isChecked() && [&] {
        const FieldRef ref = RefOf(*options_[i], Working);
        return std::holds_alternative<int32_t*>(ref) && *std::get<int32_t*>(ref) == row.Codes.at(0);
      }();
    }
  }
  for (const SettingRow& row : form_.Rows)
    if (row.Kind == Ctl::Radio && !groupHit[Widget(row.Name)->parentWidget()]) {
      static_cast<QAbstractButton*>(Widget(row.Name))->setChecked(true);
      // Marks the group as settled, so the later buttons of the same parent do not take the tick
      // away.
      groupHit[Widget(row.Name)->parentWidget()] = true;
    }
  // LoadExtra still runs under loading_, so its changes trigger no rules. AfterLoad runs once the
  // flag is cleared and is the place to apply them.
  if (form_.LoadExtra) form_.LoadExtra(*this, Working);
  loading_ = false;
  if (form_.AfterLoad) form_.AfterLoad(*this);
}

// Fills the controls only; the target keeps its values until StoreInto runs.
void TParserSettingsDLG::LoadDefaults() {
  config::TParserInfo defaults;
  config::GetDefaultParserInfo(form_.ParserID, defaults);
  LoadFrom(defaults, true);
}

void TParserSettingsDLG::StoreInto(config::TParserInfo& info) {
  for (size_t i = 0; i < form_.Rows.size(); ++i) StoreRow(i, info);
  // Runs last, so a form can override what its rows have just stored.
  if (form_.StoreExtra) form_.StoreExtra(*this, info);
}

void TParserSettingsDLG::Activate() {
  // The order matters: the second load may skip rows by their LoadIf condition, and those then
  // keep the defaults instead of an empty control.
  if (form_.DefaultsFirst) LoadDefaults();
  LoadFrom(target_ ? *target_ : config::TParserInfo{});
  if (form_.AfterActivate) form_.AfterActivate(*this);
}

void TParserSettingsDLG::showEvent(QShowEvent* event) {
  Activate();
  TDialogForm::showEvent(event);
}

bool TParserSettingsDLG::Validate() {
  // Commit is reached only after Check has passed, so a form can leave lasting effects to Commit.
  if (form_.Check && !form_.Check(*this)) return false;
  if (form_.Commit && !form_.Commit(*this)) return false;
  return true;
}

bool ShowSettingsForm(const SettingsForm& form, OpenArgs& args) {
  TParserSettingsDLG dialog(form, args.Parser, args.Owner);
  return RunModal(dialog) == QDialog::Accepted;
}

void RegisterSettingsForm(const SettingsForm& form) {
  // The opener keeps a reference, so the form must live as long as the registration. The static
  // forms returned by the form functions do.
  RegisterOpener(form.FormClass, [&form](OpenArgs& args) { return ShowSettingsForm(form, args); });
}

std::string SettingsDialogOf(const config::ParserId& parserID) {
  // Each form names the kind it edits.
  for (const SettingsForm* form : ParserSettingsForms())
    if (parserID == form->ParserID) return form->FormClass;
  // A parser that no form edits gives an empty name.
  return {};
}

// ---- shared pieces ----
std::vector<SettingRow> PageRows(int tab) {
  return {ListRow("ComboBox7", "Page Size:", "PaperSize", PaperNames(), tab),
          ListRow("ComboBox8", "Orientation:", "Orientation", OrientationItems(), tab)};
}

SettingRow MarginsTitleRow(int tab) { return HeadingRow("MarginsGroup", " Margins (inches) ", tab); }
SettingRow MarginsNoteRow(int tab) {
  return HeadingRow("MarginsNote", "Note: enter -1.00 to preserve the default document margins.", tab);
}

// The fixed control names mean that a form can use this block just once, and its parser kind must
// have all four margin options, or the constructor throws.
std::vector<SettingRow> MarginRows(int tab, bool withNote) {
  std::vector<SettingRow> rows = {MarginsTitleRow(tab),
                                  EditRow("Edit1", "Left:", "LeftMargin", tab, Ctl::Margin),
                                  EditRow("Edit2", "Top:", "TopMargin", tab, Ctl::Margin),
                                  EditRow("Edit3", "Right:", "RightMargin", tab, Ctl::Margin),
                                  EditRow("Edit4", "Bottom:", "BottomMargin", tab, Ctl::Margin)};
  if (withNote) rows.push_back(MarginsNoteRow(tab));
  return rows;
}

// Takes the names ComboBox1 to ComboBox4, which is why the forms grey exactly these four when link
// appearance does not apply.
std::vector<SettingRow> LinkRows(int tab) {
  return {HeadingRow("LinkGroup", " PDF Link appearance ", tab),
          ListRow("ComboBox1", "Type:", "LinkType", LinkTypeItems(), tab),
          ListRow("ComboBox2", "Color:", "LinkColor", LinkColorItems(), tab),
          ListRow("ComboBox3", "Highlight:", "LinkHighlight", LinkHighlightItems(), tab),
          ListRow("ComboBox4", "Border Style:", "LinkStyle", LinkStyleItems(), tab)};
}

// Joins the parts in the order given, which is also the order in which the rows appear and are
// loaded and stored.
std::vector<SettingRow> Rows(std::initializer_list<std::vector<SettingRow>> parts) {
  std::vector<SettingRow> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<std::string> PaperNames() {
  std::vector<std::string> names;
  // Entry i is row i of the paper table, so a list position can serve directly as a table index.
  for (int i = 0; i < paper::kWindowsPaperRows; ++i) names.emplace_back(paper::PapersSizes[size_t(i)].Name);
  return names;
}

// In this list and the ones below the order matters wherever a row stores the position: new
// entries belong at the end.
const std::vector<std::string>& LinkTypeItems() {
  static const std::vector<std::string> items = {"Invisible rectangle", "Thin visible rectangle",
                                                 "Thick visible rectangle"};
  return items;
}
const std::vector<std::string>& LinkColorItems() {
  static const std::vector<std::string> items = {"Black", "Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "White"};
  return items;
}
const std::vector<std::string>& LinkHighlightItems() {
  static const std::vector<std::string> items = {"None", "Invert", "Outline", "Inset"};
  return items;
}
const std::vector<std::string>& LinkStyleItems() {
  static const std::vector<std::string> items = {"Solid", "Dashed"};
  return items;
}
const std::vector<std::string>& OrientationItems() {
  static const std::vector<std::string> items = {"DEFAULT", "PORTRAIT", "LANDSCAPE"};
  return items;
}

double AppVersion(config::AppKind kind, std::initializer_list<const char*> progIDs) {
  const double known = config::Settings()->App(kind).Version;
  // A recorded version ends the search, and so does an empty list of identifiers. Callers that
  // must not start an application pass none and get 0 when nothing is known.
  if (known != 0 || progIDs.size() == 0) return known;
  namespace automation = platform::automation;
  std::shared_ptr<automation::Dispatch> app;
  std::string error;
  // The first identifier that starts wins. If none does, the user sees the error of the last
  // attempt.
  for (const char* id : progIDs) {
    try {
      app = automation::CreateOleObject(id);
      break;
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  if (!app) {
    Prompt().Message(MessageKind::Error, "Error", error);
    return 0;
  }
  double version = 0;
  try {
    if (!automation::WaitForOleServer(*app, 180)) throw std::runtime_error("The application does not answer");
    version = config::MajorVersion(app->Get("Version").AsString());
    if (version <= 0) throw std::runtime_error("The application reports no version");
    // Quit comes before the version is recorded, so an error in it also ends with a message and 0.
    app->Call("Quit");
  } catch (const std::exception& e) {
    Prompt().Message(MessageKind::Error, "Error", e.what());
    return 0;
  }
  // The settings are changed as a copy and then published as a whole. This makes the version known
  // to later calls but does not save it to disk.
  config::ProgramSettingsRec s = *config::Settings();
  s.App(kind).Version = version;
  config::PublishSettings(s);
  return version;
}

bool SaveChangedSettings(const std::function<void(config::ProgramSettingsRec&)>& change) {
  // Holds on to the settings as they were, so that a failed save can publish them again and the
  // caller sees all of the change or none of it.
  const auto before = config::Settings();
  config::ProgramSettingsRec s = *before;
  change(s);
  config::PublishSettings(s);
  if (config::SaveSettings()) return true;
  config::PublishSettings(*before);
  return false;
}

}  // namespace dialogs
