#pragma once
// The dialog that creates a self-signed digital ID for signing PDF documents
// and imports it into the personal certificate stores, where the signing
// add-in dialog lists it.
#include <functional>
#include <string>

#include "converter/dialogs/DialogKit.h"

class QLineEdit;

namespace dialogs {

class TNewIDForm : public TDialogForm {
public:
  explicit TNewIDForm(QWidget* parent = nullptr);
  ~TNewIDForm() override;

  // The subject in the X.500 string form: CN first, then OU, O, L, S, C and
  // E where filled, each value in double quotes as typed.
  std::string SubjectString() const;
  // OK: the checks, then the ID made, imported and its file removed. The
  // dialog closes with OK only when the ID stands in the user's store.
  void Button1Click();

  QLineEdit* Edit1;  // common name
  QLineEdit* Edit2;  // organizational unit
  QLineEdit* Edit3;  // organization
  QLineEdit* Edit4;  // city
  QLineEdit* Edit5;  // state
  QLineEdit* Edit6;  // country
  QLineEdit* Edit7;  // e-mail
  QLineEdit* Edit8;  // password
  QLineEdit* Edit9;  // confirmation
};

// Called with the new ID's PFX file after it was written and before it is
// imported and removed (tests keep a copy); empty: nothing is called.
void SetNewIdFileHook(std::function<void(const std::string& pfxFile)> hook);

}  // namespace dialogs
