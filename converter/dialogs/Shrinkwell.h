#pragma once
// The compression add-in's settings: presets, compatibility level, image
// compression and quality, object streams and what is removed.
#include "converter/config/Addins.h"
#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QComboBox;
class QSlider;

namespace dialogs {

class TShrinkwellFRM : public TDialogForm {
public:
  // settings: the add-ins dialog's working copy, written on OK.
  explicit TShrinkwellFRM(config::TCompressSettings& settings, QWidget* parent = nullptr);

  void FillForm();
  void LevelRule();     // on a change of the level box
  void QualityRule();   // on the user's change of a compression box
  void PresetRule();    // on a change of the preset box
  void Defaults();
  void Store();

  QComboBox* ComboBox9;   // presets
  QComboBox* ComboBox10;  // level
  QComboBox* ComboBox7;   // colour compression
  QComboBox* ComboBox8;   // mono compression
  QSlider* TrackBar1;
  QSlider* TrackBar2;
  QCheckBox* CheckBox11;  // object streams
  QCheckBox* CheckBox13;
  QCheckBox* CheckBox12;
  QCheckBox* CheckBox14;
  QCheckBox* CheckBox17;
  QCheckBox* CheckBox15;
  QCheckBox* CheckBox18;

private:
  void SetColorItems(int count);
  void SetMonoItems(int count);
  void EnableColorBar(bool on);
  void EnableMonoBar(bool on);
  config::TCompressSettings& settings_;
};

}  // namespace dialogs
