#pragma once
// Rows of a form or of one of its pages, top to bottom: a caption on the
// left with its control on the right (the caption's buddy, so that its
// accelerator reaches the control), or one control across the row.
#include <QComboBox>
#include <QFrame>
#include <QPalette>
#include <QLabel>
#include <QString>
#include <QStringList>

#include <QPushButton>

#include <algorithm>
#include <functional>
#include <initializer_list>

#include "converter/dialogs/DialogKit.h"

namespace dialogs {

class FormRows {
public:
  FormRows(QWidget* page, int x, int y, int labelWidth, int fieldWidth, int rowHeight = 28)
      : Y(y), page_(page), x_(x), labelWidth_(labelWidth), fieldWidth_(fieldWidth), rowHeight_(rowHeight) {}

  template <class T>
  T* Field(const char* caption, T* control, const char* name, int height = 24) {
    auto* label = PlaceIn(page_, new QLabel(QString::fromUtf8(caption)), "", x_, Y + 3, labelWidth_, 20);
    label->setObjectName(QString::fromLatin1(name) + "Label");
    label->setBuddy(control);
    PlaceIn(page_, control, name, x_ + labelWidth_, Y, fieldWidth_, height);
    Y += std::max(rowHeight_, height + 4);
    return control;
  }
  template <class T>
  T* Whole(T* control, const char* name, int height = 22) {
    PlaceIn(page_, control, name, x_, Y, labelWidth_ + fieldWidth_, height);
    Y += std::max(rowHeight_, height + 4);
    return control;
  }
  void Skip(int pixels) { Y += pixels; }

  int Y;

private:
  QWidget* page_;
  int x_, labelWidth_, fieldWidth_, rowHeight_;
};

// A fixed list with these items.
inline QComboBox* NewList(std::initializer_list<const char*> items, bool editable = false) {
  auto* combo = new QComboBox;
  for (const char* item : items) combo->addItem(QString::fromUtf8(item));
  combo->setEditable(editable);
  return combo;
}

// A white panel over the form's client area (less a margin on each side),
// named "Panel1", on which the small forms place their controls.
inline QFrame* NewWhitePanel(QWidget& form, int margin = 0) {
  auto* panel = PlaceIn(&form, new QFrame, "Panel1", margin, margin, form.width() - 2 * margin,
                        form.height() - 2 * margin);
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, Qt::white);
  panel->setPalette(palette);
  return panel;
}

// The closing row along the form's bottom edge: OK (the default button) and
// Cancel on the right, a Defaults button on the left when it has one, each
// named and labelled as its form has it. OK runs the form's own handler.
struct ClosingNames {
  const char* Ok;
  const char* Cancel;
  const char* Defaults = nullptr;
  const char* DefaultsCaption = nullptr;
};
inline void AddClosingButtons(TDialogForm& form, const ClosingNames& names, std::function<void()> ok,
                              std::function<void()> defaults = {}) {
  const int y = form.height() - 40;
  auto* okButton = form.AddButton(names.Ok, "OK", TDialogForm::Role::None);
  okButton->setDefault(true);
  QObject::connect(okButton, &QPushButton::clicked, &form, std::move(ok));
  auto* cancel = form.AddButton(names.Cancel, "Cancel", TDialogForm::Role::Cancel);
  QPushButton* defaultsButton = nullptr;
  if (names.Defaults) {
    defaultsButton = form.AddButton(names.Defaults, names.DefaultsCaption, TDialogForm::Role::None);
    QObject::connect(defaultsButton, &QPushButton::clicked, &form, std::move(defaults));
  }
  // Each as wide as its caption asks (at least its usual width); a form too
  // narrow for the row grows to hold it.
  const auto width = [](QPushButton* b, int usual) { return std::max(usual, b->sizeHint().width()); };
  const int okWidth = width(okButton, 90), cancelWidth = width(cancel, 90);
  const int defaultsWidth = defaultsButton ? width(defaultsButton, 110) : 0;
  const int row = 12 + (defaultsButton ? defaultsWidth + 8 : 0) + okWidth + 8 + cancelWidth + 12;
  if (form.width() < row) {
    if (form.minimumWidth() == form.maximumWidth()) form.setFixedWidth(row);
    form.resize(row, form.height());
  }
  cancel->setGeometry(form.width() - 12 - cancelWidth, y, cancelWidth, 30);
  okButton->setGeometry(cancel->x() - 8 - okWidth, y, okWidth, 30);
  if (defaultsButton) defaultsButton->setGeometry(12, y, defaultsWidth, 30);
}

}  // namespace dialogs
