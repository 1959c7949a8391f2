#pragma once
// What every settings dialog shares: the one modal run, the prompter for
// messages and pickers, the form base with its OK and Cancel buttons and
// value bindings, the openers by form name, and the main window's port.
#include <QCoreApplication>
#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "converter/config/ParserKind.h"

class QAbstractButton;
class QAbstractItemView;
class QIcon;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace config {
struct JobOptions;
struct TParserInfo;
struct TSignSettings;
}  // namespace config

namespace dialogs {

// ---- the modal run ----
// Shows the dialog modally and returns its result (QDialog::Accepted or
// Rejected). The one exec() of the program; tests put a scripted runner in
// its place (empty: the real one).
int RunModal(QDialog& dialog);
using ModalRunner = std::function<int(QDialog&)>;
void SetModalRunner(ModalRunner runner);

// ---- the prompter ----
enum class MessageKind { Information, Warning, Error };
// The font of text documents as their parser's settings keep it.
struct TextFontChoice {
  std::string Name;
  int32_t Size = 10;     // points
  int32_t CharSet = 0;   // a Windows character-set number
  uint32_t Color = 0;    // R + G * 256 + B * 65536
  uint8_t Style = 0;     // 1 bold, 2 italic, 4 underline, 8 strike-out
  bool operator==(const TextFontChoice&) const = default;
};
class Prompter {
public:
  virtual ~Prompter() = default;
  // Captions "Warning" and "Error" for those kinds; the information box
  // takes the given caption.
  virtual void Message(MessageKind kind, const std::string& caption, const std::string& text) = 0;
  virtual bool Ask(const std::string& caption, const std::string& question) = 0;  // Yes / No
  // Empty: cancelled. Filters in the toolkit's "Text (*.txt)" form.
  virtual std::optional<std::string> OpenFile(const std::string& caption, const std::string& folder,
                                              const std::string& filter) = 0;
  virtual std::optional<std::string> SaveFile(const std::string& caption, const std::string& folder,
                                              const std::string& filter) = 0;
  virtual std::optional<std::string> PickFolder(const std::string& caption, const std::string& folder) = 0;
  // Colours as R + G * 256 + B * 65536.
  virtual std::optional<uint32_t> PickColor(uint32_t initial) = 0;
  virtual std::optional<TextFontChoice> PickTextFont(const TextFontChoice& initial) = 0;
  // Hands an address (a web page of the print system) to the desktop.
  virtual bool OpenAddress(const std::string& address) = 0;
};
// The program's prompter (message boxes and the toolkit's own file, folder,
// colour and font dialogs, never the desktop's).
Prompter& Prompt();
// Tests put a recording one in; null restores the real one.
void SetPrompter(Prompter* prompter);

// A prompter that shows nothing: it records every call and answers from
// queues given in advance (an empty queue answers No or cancels).
// A seam for tests (SetPrompter), built here so every test program shares it.
class RecordingPrompter : public Prompter {
public:
  struct Call {
    std::string what;  // "Message", "Ask", "OpenFile", ...
    std::string caption;
    std::string text;
  };
  std::vector<Call> Calls;
  std::vector<bool> Answers;
  std::vector<std::string> Paths;
  std::vector<uint32_t> Colors;
  std::vector<TextFontChoice> TextFonts;

  void Message(MessageKind kind, const std::string& caption, const std::string& text) override;
  bool Ask(const std::string& caption, const std::string& question) override;
  std::optional<std::string> OpenFile(const std::string& caption, const std::string& folder,
                                      const std::string& filter) override;
  std::optional<std::string> SaveFile(const std::string& caption, const std::string& folder,
                                      const std::string& filter) override;
  std::optional<std::string> PickFolder(const std::string& caption, const std::string& folder) override;
  std::optional<uint32_t> PickColor(uint32_t initial) override;
  // Recorded with the initial font as "name,size,charset,colour,style".
  std::optional<TextFontChoice> PickTextFont(const TextFontChoice& initial) override;
  bool OpenAddress(const std::string& address) override;  // recorded, answers true
};

// ---- the form base ----
// A fixed dialog centred on the screen whose controls carry their form's
// names. Bindings tie a control to a field of the working copy: Load fills
// every control, OK validates and stores them all, Cancel stores nothing.
class TDialogForm : public QDialog {
public:
  TDialogForm(const std::string& formName, const std::string& caption, QWidget* parent = nullptr);

  // A push button named and labelled as its form has it; OK runs
  // Validate and the stores, Cancel rejects, Help opens the manual.
  enum class Role { Ok, Cancel, Help, None };
  QPushButton* AddButton(const std::string& objectName, const std::string& caption, Role role);

  // A binding: how to fill the control and how to store it.
  void Bind(std::function<void()> load, std::function<void()> store);

  // A control of this form, named and placed as the form has it.
  template <class T>
  T* Place(T* control, const char* name, int x, int y, int width, int height) {
    return PlaceIn(this, control, name, x, y, width, height);
  }

  // The first failed rule shows its message (Prompt().Message, a warning
  // unless told), focuses the control and keeps the dialog open; override
  // to add rules.
  virtual bool Validate() { return true; }
  void Fail(QWidget* control, const std::string& message, MessageKind kind = MessageKind::Warning);

  // What OK does after the rules passed: every store, then accept.
  void AcceptWithStores();

  // Shown, the form is fitted to its texts at the font in use (FormFit).
  void setVisible(bool visible) override;

private:
  std::vector<std::pair<std::function<void()>, std::function<void()>>> bindings_;
};

// A control on a page of a form (a tab, a group), named and placed.
template <class T>
T* PlaceIn(QWidget* page, T* control, const char* name, int x, int y, int width, int height) {
  control->setParent(page);
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(x, y, width, height);
  return control;
}

// A list-style form: its client area painted in the user's colour scheme.
class TPaintedForm : public TDialogForm {
public:
  using TDialogForm::TDialogForm;
  // Push buttons (object name, caption) side by side from (x, y).
  std::vector<QPushButton*> AddButtonRow(const std::vector<std::pair<const char*, const char*>>& buttons, int x,
                                         int y, int width, int height, int step);

protected:
  void paintEvent(QPaintEvent* event) override;
};

// A form kept for the whole process, created on first use and deleted
// before the application object goes (widgets must not outlive it).
template <class T>
T& ProcessForm() {
  static T* form = nullptr;
  if (!form) {
    form = new T;
    qAddPostRoutine([] {
      delete form;
      form = nullptr;
    });
  }
  return *form;
}

// Finds a form's control by its name (tests and openers).
template <class T>
T* Control(QWidget& form, const char* name) {
  return form.findChild<T*>(QString::fromLatin1(name));
}

// Appends a row (caption, one sub-item, icon) unless a row's whole caption
// already equals the caption, letter case ignored; true when it was added.
// A report view shows the sub-item in its second column, an icon view as
// the row's tool tip (and keeps it as the row's data).
bool AddListItemOnce(QAbstractItemView& view, const QString& caption, const QString& subItem, const QIcon& icon);

// <Path>tessaline.pdf through the desktop, else <Path>README.md in a
// read-only window of the program's own; says so when neither exists or
// the manual cannot be shown (then false).
bool OpenUserManual();

// ---- the main window's port ----
// What the dialogs may ask of the main window after they changed folders,
// parsers or the converter's state.
class MainWindowPort {
public:
  virtual ~MainWindowPort() = default;
  virtual void FillInputFolderList(QTreeWidget& view) = 0;
  virtual void RebuildParsersBar() = 0;
  virtual void UpdateParserCommands() = 0;
  virtual void ShowTrayIcon(bool visible) = 0;
  virtual void StartConverter() = 0;
  virtual void StopConverter() = 0;
};

// ---- openers by form name ----
// What an opener is given: its owner window, the port, and the working copy
// its owner edits (only the ones that form needs are set).
struct OpenArgs {
  QWidget* Owner = nullptr;
  MainWindowPort* Port = nullptr;
  config::JobOptions* Job = nullptr;
  config::TParserInfo* Parser = nullptr;
  config::ParserId ParserID;
  config::TSignSettings* Sign = nullptr;
  // The window caption the owner chose for the form, when it chooses one.
  std::string Caption;
  // The output-format forms: the owner's format entry as its list shows it
  // ("PDF", "TIFF (FAX optimized)", "JPEG" ...) and the printer its printer
  // list shows (empty: the working copy's UsePrinter).
  std::string OutputFormat;
  std::string Printer;
  // The owner's list that takes the row of an entry the form adds.
  QAbstractItemView* List = nullptr;
};
// Returns true when the dialog closed with OK.
using Opener = std::function<bool(OpenArgs&)>;
void RegisterOpener(const std::string& formName, Opener opener);
bool HasOpener(const std::string& formName);
// The form names that have an opener, in name order.
// A seam for tests: they open every registered form by its name.
std::vector<std::string> OpenerNames();
// False when no opener of that name exists or the dialog was cancelled.
bool OpenForm(const std::string& formName, OpenArgs& args);

}  // namespace dialogs
