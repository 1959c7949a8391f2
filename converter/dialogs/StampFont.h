#pragma once
// The stamp editor's font picker: the standard PDF fonts and the installed
// TrueType families, the size, embedding and, for text boxes, the line
// spacing, with a sample of the choice.
#include <string>
#include <vector>

#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;

namespace dialogs {

class TForm10;

// The list's entries: the 14 standard PDF font names, a separator line,
// then the installed TrueType families in sorted order.
std::vector<std::string> StampFontNames();
// The TrueType families fontconfig knows whose names the toolkit can take
// (blanks, ASCII letters and digits, "&", ",", "-", "_", "@" only).
std::vector<std::string> InstalledTrueTypeFonts();
bool IsListableFontName(const std::string& name);

class TForm11 : public TDialogForm {
public:
  // Reads the editor's font; on a font the list lacks, the editor's font
  // becomes "Helvetica". OK writes the choice back into the editor.
  explicit TForm11(TForm10& editor, QWidget* parent = nullptr);

  QListWidget* ListBox1;  // fonts
  QComboBox* ComboBox1;   // size
  QCheckBox* CheckBox1;   // Embed
  QCheckBox* CheckBox2;   // Subset
  QLabel* Label2;         // Line spacing:
  QComboBox* ComboBox2;   // line spacing
  QLabel* Label3;         // pt
  QLabel* Panel1;         // sample

private:
  void ShowSample();
  TForm10& editor_;
};

}  // namespace dialogs
