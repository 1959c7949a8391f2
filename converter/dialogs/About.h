#pragma once
// The About box: the product's title and version, and the maker's web
// address, which opens in the desktop's browser.
#include "converter/dialogs/DialogKit.h"

class QFrame;
class QLabel;

namespace dialogs {

class TAboutForm : public TPaintedForm {
public:
  explicit TAboutForm(QWidget* parent = nullptr);

  void Label2Click();
  void Label2MouseEnter();
  void Label2MouseLeave();

  QFrame* Panel1;
  QLabel *Label1, *Label2;
  QPushButton* BitBtn1;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace dialogs
