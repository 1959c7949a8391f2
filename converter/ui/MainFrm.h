#pragma once
// The converter's main window over the window-less controller: bars, views,
// menus, tray icon, the parsers bar and every command of the window roles.
#include <QMainWindow>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "converter/dialogs/DialogKit.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QWidget;

namespace kernel {
class TMainFrm;
}

namespace ui {

class TTransparentPanel;

// Whether the desktop offers a tray; tests put their answer in (empty: ask
// the desktop).
void SetTrayAvailability(std::function<bool()> available);

class TMainFrm : public QMainWindow, public dialogs::MainWindowPort {
public:
  explicit TMainFrm(kernel::TMainFrm& controller, QWidget* parent = nullptr);
  ~TMainFrm() override;

  // ---- the port the dialogs use ----
  void FillInputFolderList(QTreeWidget& view) override;
  void RebuildParsersBar() override;
  void UpdateParserCommands() override;
  void ShowTrayIcon(bool visible) override;
  void StartConverter() override;
  void StopConverter() override;

  // Adds an item unless one of that caption exists (case ignored); only on
  // the main thread.
  void AddListViewItem(QTreeWidget& view, const std::string& caption, const std::string& subItem, int picture);
  // View -1: the main log (lines with an error word go to the error log
  // too); 2: the error log only. At most 150 lines each.
  void AddLogViewLine(const std::string& text, int view);
  // Copies the dropped files into the default input folder with a ticket
  // that sends each result back beside its original.
  void DropFiles(const std::vector<std::string>& paths);
  // The close question (unless CloseSilent); true when the window may close.
  bool FormCloseQuery();

  // ---- what tests look at ----
  QToolButton* ToolButton(int number) const { return buttons_.at(size_t(number)); }
  QAction* MenuItem(const std::string& caption) const;
  QLabel* StatusPanel(int index) const { return panels_.at(size_t(index)); }
  QTreeWidget* QueueView() const { return queue_; }
  QPlainTextEdit* MainLog() const { return mainLog_; }
  QPlainTextEdit* ErrorLog() const { return errorLog_; }
  TTransparentPanel* ParsersBar() const { return parsersBar_; }
  // The parsers bar's slots: x and the kind shown ("" for an empty slot).
  std::vector<std::pair<int, std::string>> ParserSlots() const;
  int ScrollOffset() const { return scrollOffset_; }
  void Scroll(int delta);
  int TrayImage() const { return trayImage_; }
  bool TrayVisible() const;

protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void BuildControls();
  void BuildMenus();
  void BuildTray();
  void WireView();
  void ApplyColours();
  void ApplyBarSettings();
  void ToggleToolbar(bool show);
  void ToggleParsersBar(bool show);
  void OpenDialog(const std::string& formName);
  void ParserImageClick(config::ParserKind kind);
  void ClearLogs();
  void ClearConvertedDocs();
  void SetStartStop(bool start, bool stop);
  void ShowState(const QString& state);
  void SetTrayImage(int image);
  void AnimateTray(bool busy);
  void RestoreFromTray();
  void DropFile(const std::string& path);

  kernel::TMainFrm& frm_;
  std::array<QToolButton*, 14> buttons_{};
  std::map<std::string, QAction*> menu_;
  std::array<QLabel*, 4> panels_{};
  QWidget* toolBar_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QTreeWidget* queue_ = nullptr;
  QTabWidget* pages_ = nullptr;
  QPlainTextEdit* mainLog_ = nullptr;
  QPlainTextEdit* errorLog_ = nullptr;
  TTransparentPanel* parsersBar_ = nullptr;
  std::vector<QLabel*> parserImages_;
  int scrollOffset_ = 0;
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  QTimer* trayTimer_ = nullptr;
  int trayFrame_ = 0;
  int trayImage_ = 0;
  bool closing_ = false;
};

}  // namespace ui
