/*
 * Offers compression and signing for a PDF folder, depending on which of the two products can be
 * started on this computer. The constructor probes both, shows either a notice or the controls,
 * and copies the settings found in the job's add-in list into the dialog's own members. The
 * configure buttons hand those members to the product forms, and StoreAddins later writes them to
 * the list together with the ticks.
 */
#include "converter/dialogs/VarnelPDF.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "converter/dialogs/Shrinkwell.h"
#include "platform/automation.h"
#include "platform/text.h"

namespace dialogs {

namespace {

// Installed when its automation object can be made; the object is let go.
bool ProductInstalled(const char* progID) {
  // A creation that throws counts the same as one that returns null: the product is treated as
  // absent.
  try {
    return platform::automation::CreateOleObject(progID) != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

// Only the stored type is lowered, so the type passed in must already be in lower case.
bool IsType(const config::TAddinInfo& a, const char* type) { return platform::text::LowerCase(a.type) == type; }

}  // namespace

TVarnelPDFDLG::TVarnelPDFDLG(config::JobOptions& job, QWidget* parent)
    : TDialogForm("TVarnelPDFDLG", "VarnelPDF addins...", parent), job_(job) {
  setFixedSize(360, 170);
  Memo1 = Place(new QPlainTextEdit("There are no supported \nVarnelPDF products \ninstalled on this computer!"),
                "Memo1", 20, 16, 320, 80);
  Memo1->setReadOnly(true);
  CheckBox1 = Place(new QCheckBox("Compress output PDF using Shrinkwell"), "CheckBox1", 16, 24, 240, 22);
  BitBtn3 = Place(new QPushButton("configure"), "BitBtn3", 264, 22, 80, 26);
  CheckBox2 = Place(new QCheckBox("Sign output PDF using Sealmark"), "CheckBox2", 16, 64, 240, 22);
  BitBtn4 = Place(new QPushButton("configure"), "BitBtn4", 264, 62, 80, 26);
  AddButton("BitBtn1", "OK", Role::Ok)->setGeometry(180, 130, 80, 28);
  AddButton("BitBtn2", "Cancel", Role::Cancel)->setGeometry(266, 130, 80, 28);
  connect(CheckBox1, &QCheckBox::toggled, BitBtn3, &QWidget::setEnabled);
  connect(CheckBox2, &QCheckBox::toggled, BitBtn4, &QWidget::setEnabled);
  // The form gets this dialog's copy of the settings, not the add-in's own, which StoreAddins
  // updates later.
  connect(BitBtn3, &QPushButton::clicked, this, [this] {
    TShrinkwellFRM form(CompressSettings, this);
    RunModal(form);
  });
  connect(BitBtn4, &QPushButton::clicked, this, [this] {
    OpenArgs args;
    args.Owner = this;
    args.Job = &job_;
    args.Sign = &SignSettings;
    OpenForm("TSealmarkFRM", args);
  });

  SignAvailable = ProductInstalled("Varnel.Sealmark");
  CompressAvailable = ProductInstalled("Varnel.Shrinkwell");
  const bool any = SignAvailable || CompressAvailable;
  Memo1->setVisible(!any);
  for (QWidget* w : {static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(CheckBox2),
                     static_cast<QWidget*>(BitBtn3), static_cast<QWidget*>(BitBtn4)})
    w->setVisible(any);
  CheckBox1->setEnabled(CompressAvailable);
  CheckBox2->setEnabled(SignAvailable);
  // Must come before the ticks are loaded: ticking a box fires toggled, which enables its button,
  // while a box that stays unticked fires nothing and relies on this.
  BitBtn3->setEnabled(false);
  BitBtn4->setEnabled(false);
  config::SetDefaultCompressSettings(CompressSettings);
  config::SetDefaultSignSettings(SignSettings);
  // An add-in whose product is missing could not run: it is switched off in
  // the folder editor's working copy at once (its settings stay), and
  // reaches the folder's file when the editor applies.
  for (config::TAddinInfo& a : job_.aaddins) {
    if (IsType(a, config::kAddinCompress)) {
      CompressSettings = a.CompressSettings;
      if (CompressAvailable)
        CheckBox1->setChecked(a.enabled);
      else
        a.enabled = false;
    } else if (IsType(a, config::kAddinSign)) {
      SignSettings = a.SignSettings;
      if (SignAvailable)
        CheckBox2->setChecked(a.enabled);
      else
        a.enabled = false;
    }
  }
  Bind(nullptr, [this] { StoreAddins(); });
}

TVarnelPDFDLG::~TVarnelPDFDLG() = default;

void TVarnelPDFDLG::StoreAddins() {
  // Shared by both products; apply copies the settings that belong to the type. Where the product
  // is missing, every entry of the type is switched off and nothing else changes.
  auto store = [&](const char* type, bool available, bool ticked, auto apply) {
    config::TAddinInfo* first = nullptr;
    for (config::TAddinInfo& a : job_.aaddins) {
      if (!IsType(a, type)) continue;
      if (!first) first = &a;
      if (!available) a.enabled = false;
    }
    if (!available) return;
    // With the box ticked and no entry of the type, one is appended, enabled and given the
    // settings. Unticking it later clears just the enabled flag, so the entry keeps its stored
    // settings for the next time.
    if (ticked) {
      if (!first) {
        job_.aaddins.push_back({});
        first = &job_.aaddins.back();
        first->type = type;
      }
      first->enabled = true;
      apply(*first);
    } else if (first) {
      first->enabled = false;
    }
  };
  store(config::kAddinCompress, CompressAvailable, CheckBox1->isChecked(),
        [this](config::TAddinInfo& a) { a.CompressSettings = CompressSettings; });
  store(config::kAddinSign, SignAvailable, CheckBox2->isChecked(),
        [this](config::TAddinInfo& a) { a.SignSettings = SignSettings; });
}

bool ShowAddins(config::JobOptions& job, QWidget* owner) {
  TVarnelPDFDLG dialog(job, owner);
  return RunModal(dialog) == QDialog::Accepted;
}

}  // namespace dialogs
