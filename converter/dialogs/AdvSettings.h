#pragma once
// The program-wide settings: which application kinds are enabled, the
// switches and limits of [Main], the colour scheme, and the starter service
// that runs the converter under the service manager.
#include <QDialog>

#include <functional>
#include <map>
#include <string>

#include "converter/dialogs/DialogKit.h"
#include "converter/dialogs/ServiceSettings.h"
#include "converter/dialogs/VRSkins.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace config {
struct JobOptions;
}

namespace dialogs {

// What the dialog asks of application detection (the detection side sets
// it). Without it the auto-detect button finds nothing and a box ticked for
// a disabled kind is taken as the user's word.
struct ParserDetection {
  // Every detector with progress: found or not, by kind.
  std::function<std::map<config::ParserKind, bool>()> AutoDetect;
  // One kind's detector with progress.
  std::function<bool(config::ParserKind kind)> DetectOne;
  // Closes the progress window when it is still shown.
  std::function<void()> CloseProgress;
};
void SetParserDetection(ParserDetection detection);

// Whether the folder's parser list holds the kind (its own text, as written).
bool HasParser(const config::JobOptions& options, config::ParserKind kind);
// Appends the kind's default entry to the folder's parser list.
void AddDefaultParser(config::ParserKind kind, config::JobOptions& options);

class TAdvancedSettings : public TDialogForm {
public:
  explicit TAdvancedSettings(MainWindowPort* port = nullptr, QWidget* parent = nullptr);
  ~TAdvancedSettings() override;

  void FormShow();
  void ColorBox1Change();
  void BitBtn2Click();  // OK
  void BitBtn3Click();  // auto-detect

  // The application boxes in the form's order, with their kinds.
  struct AppBox {
    const char* name;
    const char* caption;
    config::ParserKind kind;
    const char* section;
    QCheckBox* box;
  };
  std::vector<AppBox> Apps;
  // A seam for tests: the box of one application, by its name.
  QCheckBox* App(const std::string& name) const;

  QGroupBox* GroupBox1;
  QScrollArea* ScrollBox1;
  QPushButton* BitBtn3;
  QGroupBox* GroupBox2;
  QCheckBox* CheckBox4;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox5;
  QPushButton* SpeedButton1;
  QCheckBox* CheckBox3;
  QCheckBox* CheckBox8;
  QCheckBox* CheckBox7;
  QPushButton* SpeedButton2;
  QCheckBox* CheckBox6;
  QComboBox* ComboBox1;
  QSpinBox* SpinEdit1;
  QLineEdit* Edit1;
  QComboBox* ColorBox1;
  // [Main] TicketResultRoots: the folders automation callers may name as
  // result folders, separated by ";".
  QLineEdit* Edit2;
  QPushButton* BitBtn2;
  QPushButton* BitBtn1;

  bool AutoDetected = false;
  std::map<config::ParserKind, bool> DetectorResults;
  ServiceFields Service;

protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  bool CheckServiceAccount();
  void ServiceSteps();
  bool InstallService();
  bool ReconfigureService();
  bool RemoveService();
  std::string ProgramGroupFolder() const;

  MainWindowPort* port_;
};

// The openers of the main window's "Advanced Settings..." command.
void RegisterAdvancedDialogs();

}  // namespace dialogs
