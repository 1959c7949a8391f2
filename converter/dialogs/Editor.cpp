/*
 * Edits a job script as plain text in a dialog, or starts one from a skeleton. ScriptFileName and
 * ScriptLanguage have to be set before the form is shown, because showEvent runs FormActivate,
 * which loads the named file or proposes a free name with the skeleton. Save and SaveAs write the
 * memo and set ScriptSaved once the write succeeds. One instance serves the whole process, so its
 * fields outlive a showing; FormActivate clears the memo and ScriptSaved each time.
 */
#include "converter/dialogs/Editor.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextCursor>

#include <algorithm>

#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "platform/fs.h"

namespace dialogs {

namespace fs = platform::fs;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr size_t kMaxScriptSize = size_t(4) << 20;
// The bare "default" plus "default1" to "default1000".
constexpr int kDefaultNames = 1001;

// The file as text: UTF-16 with its byte-order mark, else UTF-8.
std::optional<QString> LoadScript(const std::string& file) {
  auto bytes = fs::ReadFile(file, kMaxScriptSize);
  if (!bytes) return std::nullopt;
  const QByteArray data = QByteArray::fromStdString(*bytes);
  // With no expected first character given, only a byte-order mark decides; those of UTF-8 and
  // UTF-32 are recognised too. The decoder leaves the mark out of the text.
  if (auto encoding = QStringConverter::encodingForData(data)) {
    QStringDecoder decode(*encoding);
    return QString(decode(data));
  }
  return QString::fromUtf8(data);
}

// A caret position counted with two characters a line break, as the
// skeleton's positions are, in the memo's own counting.
int CaretOf(const QString& text, int crlfPosition) {
  int counted = 0;
  for (int i = 0; i < text.size(); ++i) {
    const int width = text[i] == '\n' ? 2 : 1;
    // A position inside a line break lands before that break. For 67 in the VBScript skeleton, the
    // first line's 63 characters and its break count 65, the two spaces 67; the next break would
    // pass 67, so the caret goes to 66, the end of the indented line.
    if (counted + width > crlfPosition) return i;
    counted += width;
  }
  return int(text.size());
}

}  // namespace

std::string ScriptSkeleton(int language) {
  static const char* const kVb[] = {"Sub onBeginConversion(fileName, docParser, inFolder, outFolder)",
                                    "  ", "", "End Sub", "", "",
                                    "Sub onConverted(fileName, docParser, inFolder, outFolder)", "", "", "End Sub",
                                    "", "", "Sub onError(fileName, docParser, inFolder, outFolder)", "", "",
                                    "End Sub"};
  static const char* const kJs[] = {"function onBeginConversion(fileName, docParser, inFolder, outFolder)",
                                    "{", "", "", "}", "", "",
                                    "function onConverted(fileName, docParser, inFolder, outFolder)", "{", "", "",
                                    "}", "", "", "function onError(fileName, docParser, inFolder, outFolder)", "{",
                                    "", "", "}"};
  std::string text;
  auto join = [&](const auto& lines) {
    for (const char* line : lines) text += std::string(line) + "\r\n";
  };
  if (language == 1)
    join(kJs);
  else
    join(kVb);
  // Each line was given a break, the last one too; dropping those two characters ends the text at
  // its final line.
  text.resize(text.size() - 2);
  return text;
}

TTxtEditor::TTxtEditor(QWidget* parent) : TDialogForm("TTxtEditor", "Script Editor", parent) {
  setWindowFlags(Qt::Dialog);
  resize(640, 480);
  Edit = Place(new QPlainTextEdit, "Edit", 0, 0, 640, 440);
  Edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* save = AddButton("Button1", "Save", Role::None);
  save->setGeometry(8, 448, 90, 26);
  auto* saveAs = AddButton("Button2", "Save As", Role::None);
  saveAs->setGeometry(106, 448, 90, 26);
  auto* close = AddButton("Button3", "Close", Role::None);
  close->setGeometry(542, 448, 90, 26);
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(saveAs, &QPushButton::clicked, this, [this] { SaveAs(); });
  // Closing accepts whether or not anything was written, so ScriptSaved, not the dialog's result,
  // tells if the script was saved.
  connect(close, &QPushButton::clicked, this, [this] { accept(); });
}

void TTxtEditor::showEvent(QShowEvent* event) {
  FormActivate();
  TDialogForm::showEvent(event);
}

void TTxtEditor::FormActivate() {
  Edit->clear();
  ScriptFileName.erase(std::remove(ScriptFileName.begin(), ScriptFileName.end(), '"'), ScriptFileName.end());
  // A name without a file keeps the memo empty and gets no skeleton; that is only for an empty
  // name.
  if (!ScriptFileName.empty() && fs::FileExists(ScriptFileName))
    if (auto text = LoadScript(ScriptFileName)) Edit->setPlainText(*text);
  const std::string ext = ScriptLanguage == 1 ? "js" : "vbs";
  if (ScriptFileName.empty()) {
    const std::string folder = config::ProgramPaths()->Path + "configs/scripts/";
    fs::ForceDirectories(folder);
    // The first free name is only proposed: no file is made before Save. If all are taken the name
    // stays empty, and WriteScript refuses it until SaveAs supplies one.
    for (int n = 0; n < kDefaultNames && ScriptFileName.empty(); ++n) {
      const std::string candidate = folder + "default" + (n ? std::to_string(n) : "") + "." + ext;
      if (!fs::FileExists(candidate)) ScriptFileName = candidate;
    }
    if (ScriptFileName.empty())
      Prompt().Message(MessageKind::Warning, "Warning",
                       "Every default script name in " + folder + " is taken: please use Save As.");
    // CaretOf counts each "\n" as two characters, so the carriage returns must be gone before it
    // measures the text.
    const QString skeleton = Q(ScriptSkeleton(ScriptLanguage)).replace("\r\n", "\n");
    Edit->setPlainText(skeleton);
    QTextCursor caret = Edit->textCursor();
    // Both positions depend on the skeleton's opening lines and must change with them. In
    // JavaScript 75 characters precede the second blank line of the body (68 + 2 + 1 + 2 + 2), so
    // 76 falls in its break and yields 72.
    caret.setPosition(CaretOf(skeleton, ScriptLanguage == 1 ? 76 : 67));
    Edit->setTextCursor(caret);
  }
  setWindowTitle(Q("Script Editor [" + ScriptFileName + "]"));
  ScriptSaved = false;
}

namespace {
bool WriteScript(const std::string& file, const QString& text) {
  if (file.empty()) return false;
  QString lines = text;
  lines.replace("\n", "\r\n");
  if (!lines.isEmpty()) lines += "\r\n";
  return config::WriteTextFile(file, lines.toStdString());
}
}  // namespace

bool TTxtEditor::Save() {
  if (!WriteScript(ScriptFileName, Edit->toPlainText())) {
    Prompt().Message(MessageKind::Error, "Error", "The script could not be saved to " + ScriptFileName + "!");
    return false;
  }
  ScriptSaved = true;
  return true;
}

bool TTxtEditor::SaveAs() {
  const bool js = ScriptLanguage == 1;
  const std::string filter = js ? "JavaScript (*.js);;VBscript (*.vbs);;All Files (*)"
                                : "VBscript (*.vbs);;JavaScript (*.js);;All Files (*)";
  auto file = Prompt().SaveFile("Save As", ScriptFileName, filter);
  if (!file) return false;
  // The added extension follows ScriptLanguage, not the filter picked in the dialog.
  if (fs::ExtractFileExt(*file).empty()) *file += js ? ".js" : ".vbs";
  setWindowTitle(Q(*file));
  if (!WriteScript(*file, Edit->toPlainText())) {
    Prompt().Message(MessageKind::Error, "Error", "The script could not be saved to " + *file + "!");
    return false;
  }
  // The new name is taken over only after a successful write, so a failed SaveAs leaves Save aimed
  // at the former file.
  ScriptFileName = *file;
  ScriptSaved = true;
  return true;
}

TTxtEditor& ScriptEditor() { return ProcessForm<TTxtEditor>(); }

}  // namespace dialogs
