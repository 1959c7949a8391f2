#pragma once
// The dialog tests' installation: a root of its own with its default
// folder, the published folder list read from its files, a recording
// prompter, a scripted modal runner that plays each form's next script, a
// port that lists the folders, and a box that counts reload requests in the
// configuration role.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "converter/config/FolderConfig.h"
#include "converter/config/Messenger.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/dialogs/DialogKit.h"
#include "converter/dialogs/Pictures.h"
#include "converter/dialogs/WatchStates.h"
#include "converter/dialogs/tests/DialogScript.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/MainBlock.h"
#include "tests/support/InstallRoot.h"
#include "tests/support/TestSupport.h"

namespace dialogstest {

using dialogs::Click;

inline void Select(QTreeWidget& view, const std::string& text) {
  const auto found = view.findItems(QString::fromStdString(text), Qt::MatchExactly);
  ASSERT_FALSE(found.isEmpty()) << text;
  view.clearSelection();
  view.setCurrentItem(found.first());
  found.first()->setSelected(true);
}

inline void ExpectValidXml(const std::string& file) {
  const auto r = tessatest::Run({"/usr/bin/xmllint", "--noout", file});
  EXPECT_EQ(r.code, 0) << file << ": " << r.output;
}

// A form's controls by name with their captions: a button's or label's
// text, a group's title, a list's first item or column, a box's text.
struct ControlRow {
  const char* name;
  const char* caption;
};

inline void ExpectControls(QWidget& form, const std::vector<ControlRow>& rows) {
  for (const ControlRow& r : rows) {
    QObject* o = form.findChild<QObject*>(r.name);
    ASSERT_NE(o, nullptr) << form.objectName().toStdString() << "." << r.name;
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(o)) text = b->text();
    else if (auto* g = qobject_cast<QGroupBox*>(o)) text = g->title();
    else if (auto* l = qobject_cast<QLabel*>(o)) text = l->text();
    else if (auto* c = qobject_cast<QComboBox*>(o)) text = c->itemText(0);
    else if (auto* e = qobject_cast<QLineEdit*>(o)) text = e->text();
    else if (auto* t = qobject_cast<QTreeWidget*>(o)) text = t->headerItem()->text(0);
    else if (auto* w = qobject_cast<QWidget*>(o)) text = w->windowTitle();
    EXPECT_EQ(text.toStdString(), r.caption) << form.objectName().toStdString() << "." << r.name;
  }
}

// Each RunModal plays the next script queued for that form's name.
class Scripts {
public:
  Scripts() {
    dialogs::SetModalRunner([this](QDialog& d) {
      const std::string name = d.objectName().toStdString();
      auto& queue = queues_[name];
      d.setResult(QDialog::Rejected);
      d.show();
      if (queue.empty()) {
        ADD_FAILURE() << "no script for " << name;
      } else {
        auto script = std::move(queue.front());
        queue.erase(queue.begin());
        script(d);
      }
      const int result = d.result();
      d.hide();
      return result;
    });
  }
  ~Scripts() {
    dialogs::SetModalRunner(nullptr);
    for (const auto& [name, queue] : queues_) EXPECT_TRUE(queue.empty()) << "unplayed script for " << name;
  }
  void On(const std::string& form, std::function<void(QDialog&)> script) { queues_[form].push_back(std::move(script)); }

private:
  std::map<std::string, std::vector<std::function<void(QDialog&)>>> queues_;
};

// Lists the published folders as the main window does.
class ListPort : public dialogs::MainWindowPort {
public:
  void FillInputFolderList(QTreeWidget& view) override {
    view.clear();
    const auto list = config::FolderList();
    const std::string def = list->DefaultFolderSettings.InputFolder;
    for (const config::JobOptions& f : list->FolderSettings) {
      auto* item = new QTreeWidgetItem(
          &view, {QString::fromStdString(f.InputFolder), QString::fromStdString(f.JobType.Text())});
      const int picture = f.InputFolder == def ? 14 : dialogs::StatePicture(f.InputFolderStatus, f.Schedule.Enabled);
      item->setIcon(0, dialogs::PictureIcon(dialogs::ImageList::Main, picture));
    }
    ++fills;
  }
  void RebuildParsersBar() override {}
  void UpdateParserCommands() override {}
  void ShowTrayIcon(bool) override {}
  void StartConverter() override {}
  void StopConverter() override {}
  int fills = 0;
};

// The service instance's box, counting reload requests.
class ReloadBox {
public:
  ReloadBox() {
    box_.SetBoxName(std::string(kernel::kServiceBox));
    box_.OnNewLine() = [this](config::TMainMessenger&, const std::string&, const std::string&,
                              const std::string& line) {
      if (line.find("#updateconfig# reload") != std::string::npos) ++count_;
    };
    box_.Activate();
  }
  ~ReloadBox() { box_.Deactivate(); }
  // The count once it has reached n (or a generous wait passed) and later
  // requests had their moment to arrive.
  int Await(int n) {
    tessatest::WaitUntil([&] { return count_ >= n; }, std::chrono::seconds(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return count_;
  }

private:
  config::TMessenger box_;
  std::atomic<int> count_{0};
};

class Installation : public ::testing::Test {
protected:
  void SetUp() override {
    kerneltest::WriteAll(root.path + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\n");
    kernel::RunInstallation(false);
    LoadFolderList();
    dialogs::SetPrompter(&prompter);
    kernel::ConfigRole = true;
    reloads = std::make_unique<ReloadBox>();
  }
  void TearDown() override {
    reloads.reset();
    kernel::ConfigRole = false;
    dialogs::SetPrompter(nullptr);
    config::PublishFolderList({});
  }

  // The folder list and every folder file, published as the main window does.
  static void LoadFolderList() {
    config::FolderListRec list;
    config::ReadInputFolderList(list.InputFolders);
    for (const config::inFolderID& e : list.InputFolders) {
      config::JobOptions job = *config::DefaultJobOptions();
      config::ReadFolderConfig(config::FolderConfigFileName(e.ID), job);
      list.FolderSettings.push_back(job);
    }
    list.DefaultFolderSettings = list.FolderSettings.at(0);
    list.InputFoldersOnDisk = list.InputFolders;
    config::PublishFolderList(list);
  }
  std::string Folder(const std::string& relative) {
    std::filesystem::create_directories(root.path + relative);
    return root.path + relative;
  }
  static config::inFolderID EntryOf(const std::string& folder) {
    config::inFoldersIDA entries;
    config::ReadInputFolderList(entries);
    for (const config::inFolderID& e : entries)
      if (e.Name == folder) return e;
    return {};
  }
  static config::JobOptions ReadBack(const std::string& id) {
    config::JobOptions job;
    config::ReadFolderConfig(config::FolderConfigFileName(id), job);
    return job;
  }
  // A second folder written and published without the dialogs.
  config::JobOptions AddFolderDirectly(const std::string& in) {
    config::JobOptions job = config::FolderList()->DefaultFolderSettings;
    job.InputFolder = in;
    job.OutputFolder = Folder("direct/OUT/");
    const std::string id = config::NewGuidString();
    config::UpdateFolderList([&](config::FolderListRec& l) {
      l.InputFolders.push_back({in, id});
      l.FolderSettings.push_back(job);
    });
    EXPECT_TRUE(config::UpdateInputFolderList());
    EXPECT_TRUE(config::SaveFolderConfigByID(job));
    return job;
  }

  kerneltest::Root root;
  dialogs::RecordingPrompter prompter;
  ListPort port;
  Scripts scripts;
  std::unique_ptr<ReloadBox> reloads;
};

}  // namespace dialogstest
