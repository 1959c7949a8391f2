#pragma once
// Driving a form as a user would in the dialog tests: shown, acted on by a
// script, closed by its buttons.
#include <QAbstractButton>
#include <QDialog>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

#include "converter/dialogs/DialogKit.h"

namespace dialogs {

// Every modal run while it lives shows the dialog, lets the script act on it
// and returns its result.
struct Scripted {
  explicit Scripted(std::function<void(QDialog&)> script) {
    SetModalRunner([script](QDialog& d) {
      d.show();
      script(d);
      d.hide();
      return d.result();
    });
  }
  ~Scripted() { SetModalRunner(nullptr); }
};

inline void Click(QWidget& form, const char* name) {
  auto* w = Control<QAbstractButton>(form, name);
  ASSERT_NE(w, nullptr) << name;
  QTest::mouseClick(w, Qt::LeftButton);
}

}  // namespace dialogs
