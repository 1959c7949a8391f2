// The main window on the real controller, off screen: its commands, bars,
// tray and close rules, dropped documents converted by the real pipeline,
// and the configuration role beside a service instance.
#include <signal.h>
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "converter/config/FolderConfig.h"
#include "converter/config/JobOptions.h"
#include "converter/config/JobTicketReader.h"
#include "converter/config/Messenger.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/dialogs/AdvSettings.h"
#include "converter/dialogs/AllDialogs.h"
#include "converter/dialogs/DialogKit.h"
#include "converter/dialogs/tests/DialogScript.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/MainBlock.h"
#include "converter/kernel/MainFrm.h"
#include "converter/pipeline/ParserKinds.h"
#include "converter/ui/MainFrm.h"
#include "converter/ui/TransparentPanel.h"
#include "platform/ini.h"
#include "platform/locks.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "platform/text.h"
#include "converter/kernel/tests/ServiceDump.h"
#include "tests/support/InstallRoot.h"
#include "tests/support/QtTestSupport.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using kerneltest::ReadAll;
using kerneltest::WriteAll;

// Lets the window's loop run until the condition holds or the limit passes.
template <class F>
bool Pump(F condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  QCoreApplication::processEvents();
  return condition();
}

bool Shows(QPlainTextEdit* view, const std::string& text) {
  return view->toPlainText().toStdString().find(text) != std::string::npos;
}

// One instance of a role in this process: the controller with the window
// over it, its tasks run by the window's loop.
struct Instance {
  kernel::TMainFrm frm;
  std::unique_ptr<TMainFrm> window;
  explicit Instance(bool threads = true) {
    kernel::EventLoop loop;
    loop.Post = [](std::function<void()> task) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    };
    frm.SetEventLoop(std::move(loop));
    frm.FormCreate();
    window = std::make_unique<TMainFrm>(frm);
    window->show();
    if (threads) frm.StartThreads();
    QCoreApplication::processEvents();
  }
  ~Instance() {
    frm.FormDestroy();
    window.reset();
    frm.SetEventLoop({});
  }
  std::string MainLog() const { return window->MainLog()->toPlainText().toStdString(); }
};

// A test's roles, tray and prompter, all restored afterwards.
class Window : public ::testing::Test {
protected:
  void SetUp() override {
    dialogs::SetPrompter(&prompter);
    SetTrayAvailability([] { return false; });
  }
  void TearDown() override {
    dialogs::SetPrompter(nullptr);
    SetTrayAvailability(nullptr);
    kernel::ConfigRole = false;
    kernel::ServiceRole = false;
  }
  // A plain installation (no conversions).
  void Install(const std::string& ini = "[Main]\r\nCreateLogFiles=1\r\nScanningDelay=50\r\n") {
    WriteAll(root.path + "tessaline.ini", ini);
    kernel::RunInstallation(false);
  }
  static void Publish(const std::function<void(config::ProgramSettingsRec&)>& change) {
    config::ProgramSettingsRec s = *config::Settings();
    change(s);
    config::PublishSettings(s);
  }

  kerneltest::Root root;
  dialogs::RecordingPrompter prompter;
};

// The ready-made installation of `make run` under this test's root, on
// which the real pipeline converts.
std::string PrepareRunRoot(const kerneltest::Root& base) {
  const std::string runRoot = base.path + "run/";
  tessatest::RunOptions o;
  o.environment = {"TESSALINE_RUN_ROOT=" + runRoot};
  o.timeLimitSeconds = 300;
  const auto r = tessatest::Run({"/bin/bash", std::string(TESSA_SOURCE_DIR) + "/scripts/run-root", TESSA_BINARY_DIR}, o);
  EXPECT_EQ(r.code, 0) << r.output;
  setenv("TESSALINE_REGISTRY", (runRoot + "registry").c_str(), 1);
  WriteAll(runRoot + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\nScanningDelay=50\r\n");
  // As the main block does before an instance starts.
  config::LoadProgramPaths();
  return runRoot;
}

const char* kPage = "%!PS-Adobe-3.0\n/Helvetica findfont 24 scalefont setfont\n72 700 moveto (Dropped) show showpage\n";

// The page count pdfinfo reads, or -1.
int PdfPages(const std::string& pdf) {
  const auto r = tessatest::Run({"/usr/bin/pdfinfo", pdf});
  const size_t at = r.output.find("\nPages:");
  return r.code == 0 && at != std::string::npos ? std::atoi(r.output.c_str() + at + 7) : -1;
}

// ---- commands ----
TEST_F(Window, EveryMenuItemAndToolButtonRunsItsCommand) {
  Install();
  Instance a;
  // The openers outlive the test (they are the program's), so they share what they record.
  auto record = std::make_shared<std::vector<std::string>>();
  std::vector<std::string>& opened = *record;
  for (const char* form : {"TInputFldrsForm", "TdocParsersDLG", "TfileAssocDLG", "TEmailWatcherFRM",
                           "TAdvancedSettings", "TAboutForm"})
    dialogs::RegisterOpener(form, [record, form](dialogs::OpenArgs& args) {
      EXPECT_NE(args.Port, nullptr);
      record->push_back(form);
      return true;
    });
  Publish([](config::ProgramSettingsRec& s) { s.FolderSpecificConfig = false; });
  a.window->UpdateParserCommands();
  for (int b : {3, 9, 10, 12, 5, 8}) QTest::mouseClick(a.window->ToolButton(b), Qt::LeftButton);
  EXPECT_EQ(opened, (std::vector<std::string>{"TInputFldrsForm", "TdocParsersDLG", "TfileAssocDLG",
                                              "TEmailWatcherFRM", "TAdvancedSettings", "TAboutForm"}));
  opened.clear();
  for (const char* item : {"Folders...", "Document Parsers...", "File Associations...", "Email watcher...",
                           "Advanced Settings...", "About"})
    a.window->MenuItem(item)->trigger();
  EXPECT_EQ(opened.size(), 6u);

  // Clear logs, by button and by menu.
  for (const char* how : {"button", "&Clear Logs"}) {
    a.window->AddLogViewLine("[1:00:00 PM] an error occurred", -1);
    EXPECT_FALSE(a.window->ErrorLog()->toPlainText().isEmpty());
    if (std::string(how) == "button")
      QTest::mouseClick(a.window->ToolButton(4), Qt::LeftButton);
    else
      a.window->MenuItem(how)->trigger();
    EXPECT_TRUE(a.window->MainLog()->toPlainText().isEmpty()) << how;
    EXPECT_TRUE(a.window->ErrorLog()->toPlainText().isEmpty()) << how;
  }
  {
    std::lock_guard<std::mutex> lock(kernel::CountersLock());
    kernel::SharedCounters().ConvertedDocs = 7;
  }
  a.window->MenuItem("Clear Converted &Docs Count")->trigger();
  EXPECT_EQ(kernel::CountersSnapshot().ConvertedDocs, 0);

  QTest::mouseClick(a.window->ToolButton(13), Qt::LeftButton);  // hidden, but wired
  EXPECT_NE(ReadAll(root.path + "LogFiles/debug.log").find("DEBUG INFO START"), std::string::npos);

  // The bar toggles, kept in HKCU.
  platform::registry::TRegistry hkcu(platform::registry::Hive::CurrentUser);
  a.window->MenuItem("Toolbar")->trigger();
  a.window->MenuItem("Parsers bar")->trigger();
  EXPECT_FALSE(a.window->findChild<QWidget*>("ToolBar1")->isVisible());
  EXPECT_FALSE(a.window->ParsersBar()->isVisible());
  EXPECT_EQ(hkcu.ReadInteger("SOFTWARE\\Varnel\\Tessaline", "ShowToolbar"), 0);
  EXPECT_EQ(hkcu.ReadInteger("SOFTWARE\\Varnel\\Tessaline", "ShowParsers"), 0);
  a.window->MenuItem("Parsers bar")->trigger();
  EXPECT_TRUE(a.window->ParsersBar()->isVisible());
  EXPECT_EQ(hkcu.ReadInteger("SOFTWARE\\Varnel\\Tessaline", "ShowParsers"), 1);

  // A click on the clock panel switches to the uptime.
  QTest::mouseClick(a.window->StatusPanel(1), Qt::LeftButton);
  EXPECT_TRUE(Pump([&] { return a.window->StatusPanel(1)->text().startsWith("Uptime: "); }, 30s))
      << a.window->StatusPanel(1)->text().toStdString();
  kernel::ShowUptime = false;

  // A parser picture opens the global parser editor with folder-specific settings off.
  auto parser = std::make_shared<std::string>();
  dialogs::RegisterOpener("TEditParserGlobalFrm", [parser](dialogs::OpenArgs& args) {
    *parser = args.ParserID.Text();
    return true;
  });
  auto* pspdf = a.window->ParsersBar()->findChild<QLabel*>("PSPDF");
  ASSERT_NE(pspdf, nullptr);
  QTest::mouseClick(pspdf, Qt::LeftButton);
  EXPECT_EQ(*parser, "PSPDF");
}

TEST_F(Window, StopSuspendsTheWatcherAndStartResumesIt) {
  const std::string run = PrepareRunRoot(root);
  pipeline::RegisterParserKinds();
  Instance a;
  const std::string in = run + "DEF_FOLDERS/IN/", out = run + "DEF_FOLDERS/OUT/";
  EXPECT_EQ(a.window->StatusPanel(0)->text().toStdString(), "Started");
  EXPECT_FALSE(a.window->ToolButton(1)->isEnabled());
  QTest::mouseClick(a.window->ToolButton(2), Qt::LeftButton);
  EXPECT_EQ(a.window->StatusPanel(0)->text().toStdString(), "Stopped");
  EXPECT_TRUE(a.window->ToolButton(1)->isEnabled());
  EXPECT_FALSE(a.window->MenuItem("St&op")->isEnabled());
  WriteAll(in + "waiting.ps", kPage);
  // The watcher passes every 50 ms while it runs; twenty passes' time shows it waits.
  EXPECT_FALSE(Pump([&] { return !platform::fs::FileExists(in + "waiting.ps"); }, 1500ms));
  a.window->MenuItem("&Start")->trigger();
  EXPECT_EQ(a.window->StatusPanel(0)->text().toStdString(), "Started");
  EXPECT_TRUE(Pump([&] { return platform::fs::FileExists(out + "waiting.pdf"); }, 120s)) << a.MainLog();
  EXPECT_EQ(PdfPages(out + "waiting.pdf"), 1);
  EXPECT_TRUE(Pump([&] { return a.window->QueueView()->topLevelItemCount() == 0; }, 10s));
  EXPECT_TRUE(Pump([&] { return a.MainLog().find("Stop request received") != std::string::npos; }, 10s))
      << a.MainLog();
}

// ---- closing and minimising ----
TEST_F(Window, ClosingAsksUnlessSilentAndMinimisingHidesOnlyWithATray) {
  Install();
  {
    Instance a(false);
    prompter.Answers = {false};
    a.window->close();
    EXPECT_TRUE(a.window->isVisible());
    ASSERT_EQ(prompter.Calls.size(), 1u);
    EXPECT_EQ(prompter.Calls[0].text, "Are you sure you want to close Tessaline?");
    a.window->showMinimized();
    QTest::qWait(50);
    EXPECT_TRUE(a.window->isVisible());  // no tray: only minimised
  }
  SetTrayAvailability([] { return true; });
  Install("[Main]\r\nCloseSilent=1\r\n");
  {
    Instance a(false);
    EXPECT_TRUE(a.window->TrayVisible());
    a.window->showMinimized();
    EXPECT_TRUE(Pump([&] { return !a.window->isVisible(); }, 30s));
    a.window->MenuItem("TrayRestore")->trigger();
    EXPECT_TRUE(a.window->isVisible());
    prompter.Calls.clear();
    a.window->MenuItem("TrayExit")->trigger();
    EXPECT_TRUE(prompter.Calls.empty());
    EXPECT_FALSE(a.window->isVisible());
    EXPECT_TRUE(a.frm.Quitting());
  }
}

// ---- drops ----
TEST_F(Window, DroppedPostScriptComesBackAsPdfBesideItsOriginal) {
  const std::string run = PrepareRunRoot(root);
  // A result goes beside its original only where the administrator lets
  // tickets send results: the drop's ticket is read like any other.
  WriteAll(run + "tessaline.ini",
           "[Main]\r\nCreateLogFiles=1\r\nScanningDelay=50\r\nTicketResultRoots=" + root.path + "\r\n");
  pipeline::RegisterParserKinds();
  Instance a;
  const std::string docs = root.path + "docs with a long name " + std::string(200, 'x') + "/";
  std::filesystem::create_directories(docs);
  const std::string original = docs + "report.ps";
  WriteAll(original, kPage);
  ASSERT_GT(original.size(), 255u);
  a.window->DropFiles({original});
  EXPECT_TRUE(Pump([&] { return platform::fs::FileExists(docs + "report.pdf"); }, 120s)) << a.MainLog();
  EXPECT_EQ(PdfPages(docs + "report.pdf"), 1);
  EXPECT_EQ(ReadAll(original), kPage);
  EXPECT_TRUE(prompter.Calls.empty());
}

TEST_F(Window, RefusedDropsLeaveEverythingAsItWas) {
  Install();
  Instance a(false);
  const std::string in = root.In();
  const std::string docs = root.path + "docs/";
  std::filesystem::create_directories(docs + "folder");
  ASSERT_EQ(::mkfifo((docs + "pipe").c_str(), 0600), 0);
  WriteAll(in + "inside.ps", "already here");
  WriteAll(in + "waiting.ps", "the one waiting");
  WriteAll(docs + "waiting.ps", "a new one of that name");
  for (const std::string& p : {docs + "folder", docs + "pipe", in + "inside.ps", docs + "waiting.ps"})
    a.window->DropFiles({p});
  EXPECT_EQ(prompter.Calls.size(), 4u);
  for (const auto& c : prompter.Calls) EXPECT_EQ(c.caption, "Warning");
  EXPECT_EQ(kerneltest::Names(in), (std::vector<std::string>{"inside.ps", "waiting.ps"}));
  EXPECT_EQ(ReadAll(in + "inside.ps"), "already here");
  EXPECT_EQ(ReadAll(in + "waiting.ps"), "the one waiting");
  EXPECT_EQ(ReadAll(docs + "waiting.ps"), "a new one of that name");
}

// ---- parsers bar and folder list ----
TEST_F(Window, ParsersBarFollowsTheSettingsAndScrolls) {
  Install();
  Instance a(false);
  a.window->resize(564, 480);
  QCoreApplication::processEvents();
  auto kinds = [&] {
    std::vector<std::string> shown;
    for (const auto& [x, id] : a.window->ParserSlots())
      if (!id.empty()) shown.push_back(id);
    return shown;
  };
  // Folder-specific settings on: parsers and associations live in the folder dialog.
  a.window->UpdateParserCommands();
  EXPECT_FALSE(a.window->ToolButton(9)->isVisibleTo(a.window.get()));
  EXPECT_FALSE(a.window->ToolButton(10)->isVisibleTo(a.window.get()));
  EXPECT_FALSE(a.window->MenuItem("Document Parsers...")->isVisible());
  EXPECT_EQ(a.window->ToolButton(5)->x(), 179);
  EXPECT_EQ(a.window->ToolButton(11)->x(), 225);
  EXPECT_EQ(a.window->ToolButton(8)->x(), 250);
  a.window->RebuildParsersBar();
  const auto on = kinds();
  EXPECT_NE(std::find(on.begin(), on.end(), "RTFTXT"), on.end());
  // The places: 29 pixels apart, centred between the scroll buttons.
  const auto places = a.window->ParserSlots();
  ASSERT_GE(places.size(), 2u);
  EXPECT_EQ(places[1].first - places[0].first, 29);
  const int width = a.window->ParsersBar()->width();
  const int edge = width - 22 - 1;
  int k = 1;
  while (25 + 29 * k < edge) ++k;
  EXPECT_EQ(places[0].first, (width + 4 - (25 + 29 * k)) / 2 + 24);
  EXPECT_LT(places.back().first + 29, edge);

  // Off: a kind missing from the default folder's list is not shown.
  Publish([](config::ProgramSettingsRec& s) { s.FolderSpecificConfig = false; });
  config::UpdateFolderList([](config::FolderListRec& list) {
    std::erase_if(list.DefaultFolderSettings.aparsers,
                  [](const config::TParserInfo& p) { return p.ParserID == config::ParserKind::RtfTxt; });
  });
  a.window->UpdateParserCommands();
  EXPECT_TRUE(a.window->ToolButton(9)->isVisibleTo(a.window.get()));
  EXPECT_TRUE(a.window->MenuItem("File Associations...")->isVisible());
  const std::vector<std::pair<int, int>> positions = {{9, 179}, {10, 204}, {5, 229}, {11, 270}, {8, 295}};
  for (const auto& [button, x] : positions) EXPECT_EQ(a.window->ToolButton(button)->x(), x) << button;
  a.window->RebuildParsersBar();
  const auto off = kinds();
  EXPECT_EQ(std::find(off.begin(), off.end(), "RTFTXT"), off.end());
  EXPECT_NE(std::find(off.begin(), off.end(), "PSPDF"), off.end());

  // Every application on: more kinds than places, so the bar scrolls.
  Publish([](config::ProgramSettingsRec& s) {
    s.FolderSpecificConfig = true;
    s.ToolkitPresent = true;
    s.XpsParserPresent = true;
    for (auto& app : s.Apps) app.Enabled = true;
  });
  a.window->RebuildParsersBar();
  QToolButton* left = a.window->ToolButton(6);
  QToolButton* right = a.window->ToolButton(7);
  EXPECT_TRUE(right->isEnabled());
  EXPECT_FALSE(left->isEnabled());
  EXPECT_TRUE(left->isVisibleTo(a.window.get()));
  const std::string first = kinds().front();
  EXPECT_EQ(first, "PSPDF");
  QTest::mouseClick(right, Qt::LeftButton);
  EXPECT_EQ(a.window->ScrollOffset(), 1);
  EXPECT_EQ(kinds().front(), "IMAGE/OCR");
  EXPECT_TRUE(left->isEnabled());
  QTest::mouseClick(left, Qt::LeftButton);
  QTest::mouseClick(left, Qt::LeftButton);
  EXPECT_EQ(a.window->ScrollOffset(), 0);
}

TEST_F(Window, FolderListShowsFoldersWhosePathsBeginAlike) {
  Install();
  Instance a(false);
  const std::string in = root.In();
  config::UpdateFolderList([&](config::FolderListRec& list) {
    config::JobOptions first = list.DefaultFolderSettings, second = list.DefaultFolderSettings;
    first.InputFolder = root.path + "IN/";
    first.JobType = "TIF";
    first.InputFolderStatus = 2;
    first.Schedule.Enabled = true;
    second.InputFolder = root.path + "IN/more/";
    second.JobType = "SEND_VIA_FAX";
    second.InputFolderStatus = 1;
    list.FolderSettings.push_back(first);
    list.FolderSettings.push_back(second);
  });
  QTreeWidget view;
  view.setColumnCount(2);
  a.window->FillInputFolderList(view);
  ASSERT_EQ(view.topLevelItemCount(), 3);
  EXPECT_EQ(view.topLevelItem(0)->text(0).toStdString(), in);
  EXPECT_EQ(view.topLevelItem(1)->text(1).toStdString(), "TIFF");
  EXPECT_EQ(view.topLevelItem(2)->text(0).toStdString(), root.path + "IN/more/");
  EXPECT_EQ(view.topLevelItem(2)->text(1).toStdString(), "SEND VIA FAX");
  EXPECT_EQ(view.currentItem(), view.topLevelItem(0));
  // A caption that is there already (letter case ignored) is not added twice.
  a.window->AddListViewItem(view, platform::text::UpperCase(in), "PDF", 17);
  EXPECT_EQ(view.topLevelItemCount(), 3);
}

// ---- the transparent panel ----
TEST(TransparentPanel, BlendBandsAndPercentage) {
  EXPECT_EQ(BlendChannel(0, 255, 50), 127);
  EXPECT_EQ(BlendChannel(227, 10, 100), 10);
  EXPECT_EQ(BlendChannel(227, 10, 0), 227);

  QWidget holder;
  holder.resize(120, 80);
  QLabel picture(&holder);
  QPixmap white(120, 80);
  white.fill(Qt::white);
  picture.setPixmap(white);
  picture.setGeometry(0, 0, 120, 80);
  TTransparentPanel panel(&holder);
  panel.setGeometry(10, 10, 60, 40);
  panel.SetColor(Qt::black);
  panel.SetImage(&picture);
  panel.SetTransparent(true);
  panel.SetPercentage(50);
  panel.SetPercentage(101);
  EXPECT_EQ(panel.Percentage(), 50);
  holder.show();
  const std::string blended = tessatest::SaveScreenshot(panel, "TTransparentPanel-blend");
  auto pixel = [](const std::string& png, int x, int y) { return tessatest::PixelAt(png, x, y); };
  EXPECT_EQ(pixel(blended, 30, 20), "127,127,127");

  // Without a picture the panel shows its colour in bands, even transparent.
  TTransparentPanel bands;
  bands.resize(200, 122);
  bands.SetColor(QColor(227, 227, 227));
  bands.SetTransparent(true);
  tessatest::ExpectScreenshot(bands, "TTransparentPanel");
  const std::string png = tessatest::SaveScreenshot(bands, "TTransparentPanel");
  EXPECT_EQ(pixel(png, 5, 0), "227,227,227");  // above band 1: the plain panel
  for (int band : {1, 2, 3, 59}) {
    const QColor c = PanelBandColor(QColor(227, 227, 227), band);
    EXPECT_EQ(pixel(png, 5, band * 2),
              std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()))
        << band;
  }
  // A grey panel (hue 300, value 89) gets a saturation of -1 and +1 in turn.
  EXPECT_EQ(PanelBandColor(QColor(227, 227, 227), 1), QColor(227, 229, 227));
  EXPECT_EQ(PanelBandColor(QColor(227, 227, 227), 2), QColor(227, 225, 227));
  EXPECT_EQ(PanelBandColor(QColor(227, 227, 227), 3), QColor(224, 227, 224));
}

// ---- roles ----
TEST_F(Window, ScreenshotsOfTheStandaloneWindow) {
  Install();
  Instance a(false);
  a.window->resize(640, 480);
  a.frm.HandleStatusMessage(1, "Tessaline version: 1.0.0");
  a.frm.HandleStatusMessage(1, "Error converting report.doc");
  a.frm.HandleStatusMessage(2, "  /srv/in/report.doc ");
  a.frm.HandleStatusMessage(2, "/srv/in/letter.ps");
  a.frm.HandleStatusMessage(3, "/SRV/IN/REPORT.DOC");
  ASSERT_EQ(a.window->QueueView()->topLevelItemCount(), 1);
  EXPECT_EQ(a.window->QueueView()->topLevelItem(0)->text(0).toStdString(), "/srv/in/letter.ps");
  EXPECT_NE(a.MainLog().find("] Tessaline version: 1.0.0"), std::string::npos);
  EXPECT_NE(a.window->ErrorLog()->toPlainText().toStdString().find("Error converting"), std::string::npos);
  a.frm.HandleStatusMessage(4, "Caf\xe9 unable to print");  // Windows-1252 from an outside program
  a.frm.HandleStatusMessage(0, "Na\xc3\xafve UTF-8 line");
  EXPECT_NE(a.window->ErrorLog()->toPlainText().toStdString().find("Caf\xc3\xa9 unable"), std::string::npos);
  EXPECT_NE(a.MainLog().find("Na\xc3\xafve UTF-8 line"), std::string::npos);
  a.frm.HandleStatusMessage(12, "12345");  // a window handle means nothing here
  QCoreApplication::processEvents();
  tessatest::ExpectScreenshot(*a.window, "TMainFrm");
}

TEST_F(Window, ConfigurationRoleMirrorsAServiceAndTellsItToReload) {
  const std::string run = PrepareRunRoot(root);
  kernel::ConfigRole = true;
  Instance a;
  EXPECT_EQ(a.window->windowTitle().toStdString(), "Varnel Tessaline - Service Config");
  EXPECT_FALSE(a.window->QueueView()->isVisible());
  // No service and no starter service on this machine: stopped; Start
  // stays available to say how the converter is started.
  EXPECT_TRUE(a.window->ToolButton(1)->isEnabled());
  EXPECT_FALSE(a.window->ToolButton(2)->isEnabled());
  EXPECT_EQ(a.window->StatusPanel(0)->text().toStdString(), "Stopped");
  EXPECT_EQ(a.window->TrayImage(), 22);
  QTest::mouseClick(a.window->ToolButton(1), Qt::LeftButton);
  ASSERT_EQ(prompter.Calls.size(), 1u);
  EXPECT_EQ(prompter.Calls[0].caption, "Tessaline");
  EXPECT_NE(prompter.Calls[0].text.find("Start it with \"" + run + "tessaline -service\""), std::string::npos)
      << prompter.Calls[0].text;
  prompter.Calls.clear();
  kerneltest::Server service = kerneltest::StartProgram({run + "tessaline", "-service"}, root.path + "service.out",
                                                        {"TESSALINE_REGISTRY=" + run + "registry"});
  EXPECT_TRUE(Pump([&] { return a.MainLog().find("Tessaline version: ") != std::string::npos; }, 60s))
      << ReadAll(root.path + "service.out");
  // The service that took the root's role lock shows as running.
  EXPECT_TRUE(Pump([&] { return a.window->StatusPanel(0)->text() == "Started"; }, 10s));
  EXPECT_EQ(a.window->TrayImage(), 23);
  EXPECT_FALSE(a.window->ToolButton(1)->isEnabled());
  EXPECT_TRUE(a.window->ToolButton(2)->isEnabled());
  EXPECT_TRUE(Pump([&] { return a.window->StatusPanel(3)->text().startsWith("  Converted docs: "); }, 10s));

  // A second folder, written to the files and announced.
  const std::string in2 = run + "second/IN/", out2 = run + "second/OUT/";
  std::filesystem::create_directories(in2);
  std::filesystem::create_directories(out2);
  config::JobOptions folder = config::FolderList()->DefaultFolderSettings;
  folder.InputFolder = in2;
  folder.OutputFolder = out2;
  folder.ErrorFolder = run + "second/ERROR/";
  folder.OrigFolder = run + "second/ORIG/";
  config::UpdateFolderList([&](config::FolderListRec& list) {
    list.InputFolders.push_back({in2, "second"});
    list.FolderSettings.push_back(folder);
  });
  ASSERT_TRUE(config::UpdateInputFolderList());
  config::WriteFolderConfig(config::FolderConfigFileName("second"), folder);
  kernel::NotifyServiceConfigChanged();
  WriteAll(in2 + "announced.ps", kPage);
  EXPECT_TRUE(Pump([&] { return platform::fs::FileExists(out2 + "announced.pdf"); }, 120s))
      << ReadAll(root.path + "service.out");
  EXPECT_TRUE(Pump([&] { return a.window->StatusPanel(3)->text().toStdString() == "  Converted docs: 1"; }, 10s))
      << a.window->StatusPanel(3)->text().toStdString();
  tessatest::ExpectScreenshot(*a.window, "TMainFrm-config");
  ASSERT_GT(service.child.Pid(), 0);
  ::kill(service.child.Pid(), SIGTERM);
  EXPECT_EQ(service.Wait(60), 0);
}

// A window start while the configuration window and the service are up is
// refused on its own terminal alone: neither the service's log nor the open
// window's hears of it. Without a display the same start says it has none.
TEST_F(Window, ASecondWindowStartIsRefusedOnItsOwnTerminalOnly) {
  const std::string run = PrepareRunRoot(root);
  kernel::ConfigRole = true;
  // The open window holds its role as the main block has it held.
  platform::fs::ForceDirectories(run + "configs/locks/");
  config::TLockHandle role = config::TakeInstanceLock("tessatune");
  ASSERT_TRUE(role.Held());
  Instance a;
  const std::vector<std::string> env{"TESSALINE_REGISTRY=" + run + "registry"};
  kerneltest::Server service = kerneltest::StartProgram({run + "tessaline", "-service"}, root.path + "service.out", env);
  ASSERT_TRUE(Pump([&] { return a.MainLog().find("] Input folders: ") != std::string::npos; }, 60s))
      << ReadAll(root.path + "service.out");
  const auto serviceLog = [&] {
    std::string all;
    for (const std::string& name : kerneltest::Names(run + "LogFiles/")) all += ReadAll(run + "LogFiles/" + name);
    return all;
  };
  const std::string logBefore = serviceLog(), viewBefore = a.MainLog();

  tessatest::RunOptions terminal;
  terminal.environment = env;
  const tessatest::RunResult refused = tessatest::Run({run + "tessaline"}, terminal);
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.output, "Tessaline is already running on " + run.substr(0, run.size() - 1) + "\n");
  const tessatest::RunResult headless = tessatest::Run(
      {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", run + "tessaline"}, terminal);
  EXPECT_EQ(headless.code, 1);
  EXPECT_EQ(headless.output, std::string(kernel::kNoDisplayMessage) + "\n");

  // Whatever either start sent the window is there before this line.
  kernel::SendToBox(kernel::kConfigBox, "#updatelog1# after the refused starts");
  EXPECT_TRUE(Pump([&] { return a.MainLog().find("after the refused starts") != std::string::npos; }, 30s));
  const std::string viewAfter = a.MainLog(), logAfter = serviceLog();
  EXPECT_EQ(viewAfter.substr(0, viewBefore.size()), viewBefore);
  EXPECT_EQ(viewAfter.find("already running"), std::string::npos) << viewAfter;
  EXPECT_EQ(logAfter.substr(0, logBefore.size()), logBefore);
  EXPECT_EQ(logAfter.find("already running"), std::string::npos) << logAfter;
  ::kill(service.child.Pid(), SIGTERM);
  EXPECT_EQ(service.Wait(60), 0);
}

// The converter of `make run` with the configuration window opened beside
// it: the window shows the log so far and the service running, Advanced
// Settings reach the service by its reload, the window's Stop stops the
// service instance (a long job it cuts short goes back to the input folder,
// not to the error folder) and its Start brings a fresh one up, all without
// the machine's service manager.
TEST_F(Window, ConfigurationWindowCommandsTheConverterRunMainStarted) {
  kerneltest::RecordingSystemctl systemctl;
  tessatest::ScopedEnv path("PATH", systemctl.Path());
  // run-main would open a window of its own with a display.
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  kerneltest::RunningConverter converter("ScanningDelay=50\r\n[HTML]\r\nEnabled=1\r\n", {"PATH=" + systemctl.Path()});
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string run = converter.root;
  setenv("TESSALINE_REGISTRY", (run + "registry").c_str(), 1);
  config::LoadProgramPaths();
  // The window's service routines, chosen as run-main chooses them for the
  // programs it starts.
  const std::string starter = converter.ConverterEnvironment("TESSALINE_RUN_SERVICE");
  ASSERT_FALSE(starter.empty());
  tessatest::ScopedEnv runService("TESSALINE_RUN_SERVICE", starter);
  platform::service::SetBackend(nullptr);
  kernel::ConfigRole = true;
  Instance a;
  // Opened after the service started: the service's start lines come from
  // the day's log file, and the service shows as running.
  EXPECT_NE(a.MainLog().find("Tessaline version: "), std::string::npos) << a.MainLog();
  EXPECT_EQ(a.window->StatusPanel(0)->text().toStdString(), "Started");
  EXPECT_EQ(a.window->TrayImage(), 23);
  EXPECT_FALSE(a.window->ToolButton(1)->isEnabled());
  EXPECT_TRUE(a.window->ToolButton(2)->isEnabled());
  EXPECT_TRUE(a.window->MenuItem("St&op")->isEnabled());

  // A result folder outside every tree: refused until the allow-list opens it.
  const std::string callers = run + "callers/";
  std::filesystem::create_directories(callers);
  auto dropWithTicket = [&](const std::string& name) {
    ASSERT_TRUE(config::SetTicketOutputFolder(converter.In() + name + ".ps.$$$", callers));
    WriteAll(converter.In() + name + ".ps", kPage);
  };
  dropWithTicket("before");
  EXPECT_TRUE(Pump([&] { return platform::fs::FileExists(converter.Out() + "before.pdf"); }, 120s)) << converter.Log();
  EXPECT_FALSE(platform::fs::FileExists(callers + "before.pdf"));

  // The web kind switched off, a new scanning delay and the allow-list,
  // saved by the form and applied by the service's reload.
  {
    dialogs::TAdvancedSettings adv(a.window.get(), a.window.get());
    adv.show();
    ASSERT_TRUE(adv.App("MSIE")->isChecked());
    adv.App("MSIE")->setChecked(false);
    adv.Edit1->setText("250");
    adv.Edit2->setText(QString::fromStdString(callers));
    adv.BitBtn2Click();
    EXPECT_EQ(adv.result(), QDialog::Accepted);
  }
  EXPECT_TRUE(prompter.Calls.empty());
  EXPECT_TRUE(Pump([&] { return a.MainLog().find("Configuration reloaded") != std::string::npos; }, 30s))
      << converter.Log();
  const std::string shortcut = converter.In() + "page.url";
  WriteAll(shortcut, "[InternetShortcut]\r\nURL=http://127.0.0.1:9/\r\n");
  EXPECT_TRUE(Pump([&] { return platform::fs::FileExists(converter.Error() + "page.url"); }, 60s)) << converter.Log();
  EXPECT_NE(converter.Log().find("] HTML parser is not enabled: " + shortcut + "\r\n"), std::string::npos)
      << converter.Log();
  dropWithTicket("after");
  EXPECT_TRUE(Pump([&] { return platform::fs::FileExists(callers + "after.pdf"); }, 120s)) << converter.Log();
  EXPECT_EQ(PdfPages(callers + "after.pdf"), 1);
  const std::string dump = kerneltest::DumpWhenIdle(run);
  EXPECT_NE(dump.find("] ScanningDelay: 250\r\n"), std::string::npos) << dump;

  // The service controls under `make run`: the box shows the run's starter,
  // unavailable, with the reason; the user's clicks on it change nothing;
  // OK closes; Configure then OK, then OK close too; nothing is asked of a
  // service manager, the window shows the instance as it is, and a dropped
  // document converts.
  {
    dialogs::Scripted serviceDialog([](QDialog& d) {
      auto* ok = dialogs::Control<QAbstractButton>(d, "BitBtn1");
      ASSERT_NE(ok, nullptr);
      QTest::mouseClick(ok, Qt::LeftButton);
    });
    for (const bool configure : {false, true}) {
      SCOPED_TRACE(configure);
      dialogs::TAdvancedSettings adv(a.window.get(), a.window.get());
      adv.show();
      EXPECT_TRUE(adv.CheckBox7->isChecked());
      EXPECT_FALSE(adv.CheckBox7->isEnabled());
      EXPECT_NE(adv.CheckBox7->toolTip().toStdString().find("make run"), std::string::npos);
      if (configure) {
        ASSERT_TRUE(adv.SpeedButton2->isVisible());
        QTest::mouseClick(adv.SpeedButton2, Qt::LeftButton);
        EXPECT_EQ(adv.Service.StartType, "Manual");
      } else {
        QTest::mouseClick(adv.CheckBox7, Qt::LeftButton);
        QTest::mouseClick(adv.CheckBox7, Qt::LeftButton);
        EXPECT_TRUE(adv.CheckBox7->isChecked());
      }
      QTest::mouseClick(adv.BitBtn2, Qt::LeftButton);
      EXPECT_EQ(adv.result(), QDialog::Accepted);
    }
  }
  EXPECT_TRUE(prompter.Calls.empty()) << prompter.Calls.front().text;
  EXPECT_FALSE(platform::fs::FileExists(run + "configs/locks/tessaboot.want"));
  Pump([] { return false; }, 1s);
  EXPECT_TRUE(config::IsInstanceLocked("TessalineSRV"));
  EXPECT_EQ(a.window->StatusPanel(0)->text().toStdString(), "Started");
  EXPECT_EQ(a.window->TrayImage(), 23);
  WriteAll(converter.In() + "service.ps", kPage);
  EXPECT_TRUE(Pump([&] { return platform::fs::FileExists(converter.Out() + "service.pdf"); }, 120s)) << converter.Log();

  // A failing document named in Chinese and accented letters: the service's
  // lines reach both views with its name whole and the renderer's reason.
  const std::string named = converter.In() + "\xE4\xB8\xAD\xE6\x96\x87\xC3\xA9.ps";
  WriteAll(named, "%!PS\nnosuchoperator\nshowpage\n");
  EXPECT_TRUE(Pump([&] { return Shows(a.window->ErrorLog(), "] Error converting: " + named); }, 120s))
      << a.window->ErrorLog()->toPlainText().toStdString() << converter.Log();
  EXPECT_TRUE(Shows(a.window->MainLog(), "] Converting: " + named + " to PDF")) << a.MainLog();
  EXPECT_TRUE(Shows(a.window->ErrorLog(), "/undefined in nosuchoperator"))
      << a.window->ErrorLog()->toPlainText().toStdString();

  // Help's manual: the root's copy (not a link into the checkout), shown
  // read only by the program itself.
  const std::string manual = run + "README.md";
  struct stat manualStat {};
  ASSERT_EQ(::lstat(manual.c_str(), &manualStat), 0);
  EXPECT_TRUE(S_ISREG(manualStat.st_mode));
  EXPECT_EQ(manualStat.st_mode & 0222, 0u);
  EXPECT_EQ(ReadAll(manual), ReadAll(std::string(TESSA_SOURCE_DIR) + "/README.md"));
  a.window->MenuItem("User's Manual")->trigger();
  EXPECT_TRUE(prompter.Calls.empty());
  QWidget* view = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "TManualView" && w->isVisible()) view = w;
  ASSERT_NE(view, nullptr);
  auto* text = view->findChild<QTextBrowser*>("Manual");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_NE(text->toPlainText().toStdString().find("run/tessaline -tessatune"), std::string::npos);
  view->close();

  // Stop while a long document renders: the service instance returns it
  // and ends; run-main and the window stay, the window shows it stopped.
  auto starts = [&] {
    const std::string all = converter.Log();
    int n = 0;
    for (size_t at = all.find("] Tessaline version: "); at != std::string::npos;
         at = all.find("] Tessaline version: ", at + 1))
      ++n;
    return n;
  };
  const int startsBefore = starts();
  std::filesystem::remove_all(converter.Error());
  WriteAll(converter.In() + "long.ps", kerneltest::LongPostScript(tessatest::ScaledSeconds(20)));
  ASSERT_TRUE(Pump([&] { return converter.Rendering(); }, 120s)) << converter.Log();
  QTest::mouseClick(a.window->ToolButton(2), Qt::LeftButton);
  EXPECT_TRUE(Pump([&] { return a.window->StatusPanel(0)->text() == "Stopped"; }, 120s))
      << a.window->StatusPanel(0)->text().toStdString();
  EXPECT_EQ(converter.ConverterPid(), 0);
  EXPECT_FALSE(config::IsInstanceLocked("TessalineSRV"));
  EXPECT_TRUE(converter.ScriptRunning()) << ReadAll(converter.output);
  std::string log = converter.Log();
  EXPECT_NE(log.find("] Stop request received\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Converter stopped\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Returned to input folder: " + converter.In() + "long.ps\r\n"), std::string::npos) << log;
  EXPECT_EQ(ReadAll(converter.In() + "long.ps"), kerneltest::LongPostScript(tessatest::ScaledSeconds(20)));
  EXPECT_TRUE(kerneltest::Names(converter.Error()).empty()) << log;
  EXPECT_EQ(a.window->TrayImage(), 22);
  EXPECT_TRUE(a.window->ToolButton(1)->isEnabled());
  EXPECT_FALSE(a.window->ToolButton(2)->isEnabled());
  // Stopped, nothing converts: a document dropped now stays where it is
  // while the scans that would have taken it go by, and no fresh instance
  // starts by itself.
  WriteAll(converter.In() + "waiting.ps", kPage);
  Pump([] { return false; }, std::chrono::milliseconds(tessatest::ScaledSeconds(3) * 1000));
  EXPECT_TRUE(platform::fs::FileExists(converter.In() + "waiting.ps"));
  EXPECT_FALSE(platform::fs::FileExists(converter.Out() + "waiting.pdf"));
  EXPECT_EQ(converter.ConverterPid(), 0);
  EXPECT_EQ(starts(), startsBefore) << converter.Log();
  EXPECT_EQ(a.window->StatusPanel(0)->text().toStdString(), "Stopped");

  // Start: a fresh service instance takes both documents.
  QTest::mouseClick(a.window->ToolButton(1), Qt::LeftButton);
  EXPECT_TRUE(Pump([&] { return a.window->StatusPanel(0)->text() == "Started"; }, 120s))
      << a.window->StatusPanel(0)->text().toStdString();
  EXPECT_TRUE(prompter.Calls.empty());
  EXPECT_TRUE(Pump([&] { return platform::fs::FileExists(converter.Out() + "waiting.pdf"); }, 120s)) << converter.Log();
  EXPECT_TRUE(Pump([&] { return platform::fs::FileExists(converter.Out() + "long.pdf"); }, 180s)) << converter.Log();
  EXPECT_EQ(PdfPages(converter.Out() + "long.pdf"), 1);
  EXPECT_TRUE(Pump([&] { return kerneltest::Names(converter.In()).empty(); }, 60s));
  EXPECT_TRUE(kerneltest::Names(converter.Error()).empty()) << converter.Log();
  EXPECT_EQ(starts(), startsBefore + 1) << converter.Log();
  EXPECT_EQ(a.window->TrayImage(), 23);
  EXPECT_FALSE(a.window->ToolButton(1)->isEnabled());
  EXPECT_TRUE(a.window->ToolButton(2)->isEnabled());
  EXPECT_EQ(systemctl.Calls(), "");
  // The run ends under the window (Ctrl-C of make run): the window says so,
  // and its Start says why it cannot start instead of blaming privileges.
  converter.Stop();
  EXPECT_TRUE(Pump([&] { return a.window->StatusPanel(0)->text() == kernel::kRunEndedState; }, 60s))
      << a.window->StatusPanel(0)->text().toStdString();
  EXPECT_TRUE(a.window->ToolButton(1)->isEnabled());
  prompter.Calls.clear();
  QTest::mouseClick(a.window->ToolButton(1), Qt::LeftButton);
  ASSERT_EQ(prompter.Calls.size(), 1u);
  EXPECT_EQ(prompter.Calls[0].text, "The run of make run (scripts/run-main) on " + run.substr(0, run.size() - 1) +
                                        " has ended: its starter tessaboot is gone, so nothing can start the "
                                        "converter from this window. Run scripts/run-main again; it opens a window "
                                        "of its own.");
  EXPECT_EQ(a.window->StatusPanel(0)->text().toStdString(), kernel::kRunEndedState);
  EXPECT_EQ(systemctl.Calls(), "");
  platform::service::SetBackend(nullptr);
}

// With a display run-main opens the configuration window itself: that
// window's Stop and Start commands (asked for through its box, as its
// buttons run them) stop and start the service instance while run-main and
// the window stay up, without the machine's service manager.
TEST_F(Window, RunMainsOwnWindowStopsAndStartsTheServiceInstance) {
  kerneltest::RecordingSystemctl systemctl;
  kerneltest::RunningConverter converter("ScanningDelay=50\r\n",
                                         {"PATH=" + systemctl.Path(), "DISPLAY=:97", "QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string window = converter.root + "tessaline -tessatune";
  ASSERT_TRUE(Pump([&] { return kerneltest::LivePidsWithArgument(window).size() == 1; }, 60s))
      << ReadAll(converter.output);
  const pid_t windowPid = kerneltest::LivePidsWithArgument(window).front();
  auto command = [&](const std::string& word) {
    config::SetMessengerFolder(converter.root + "configs/locks/mailslot/");
    kernel::SendToBox(kernel::kConfigBox, "#startstop6# " + word);
    config::SetMessengerFolder("");
  };
  // Stop acts once the window has seen the instance running.
  EXPECT_TRUE(Pump([&] {
    command("stop");
    return Pump([&] { return converter.ConverterPid() == 0; }, 5s);
  }, 120s)) << converter.Log();
  EXPECT_NE(converter.Log().find("] Converter stopped\r\n"), std::string::npos) << converter.Log();
  WriteAll(converter.In() + "waiting.ps", kPage);
  Pump([] { return false; }, std::chrono::milliseconds(tessatest::ScaledSeconds(3) * 1000));
  EXPECT_TRUE(platform::fs::FileExists(converter.In() + "waiting.ps"));
  EXPECT_EQ(converter.ConverterPid(), 0);
  EXPECT_TRUE(converter.ScriptRunning()) << ReadAll(converter.output);
  EXPECT_TRUE(kerneltest::IsLiveProcess(windowPid));

  command("start");
  EXPECT_TRUE(Pump([&] { return platform::fs::FileExists(converter.Out() + "waiting.pdf"); }, 120s)) << converter.Log();
  EXPECT_EQ(PdfPages(converter.Out() + "waiting.pdf"), 1);
  EXPECT_NE(converter.ConverterPid(), 0);
  EXPECT_TRUE(kerneltest::IsLiveProcess(windowPid));
  EXPECT_TRUE(kerneltest::Names(converter.Error()).empty()) << converter.Log();

  // Exit: the window ends and the service goes on. The README's command,
  // run from the root's parent as a user would, without any of the run's
  // settings, opens the window again on the run's root, and nothing of it
  // lands in the build folder.
  ::kill(windowPid, SIGTERM);
  ASSERT_TRUE(Pump([&] { return !kerneltest::IsLiveProcess(windowPid); }, 60s));
  const std::string readme = ReadAll(std::string(TESSA_SOURCE_DIR) + "/README.md");
  const std::string reopen = "run/tessaline -tessatune";
  ASSERT_NE(readme.find("\n    " + reopen + "\n"), std::string::npos);
  const std::string programFolder = std::string(TESSA_BINARY_DIR) + "/converter/kernel/";
  const std::vector<std::string> builtBefore = kerneltest::Names(programFolder);
  platform::process::StartOptions again;
  again.workFolder = converter.base.path;
  again.outputFile = converter.base.path + "reopened.out";
  again.resultChannel = false;
  std::vector<std::string> words{"/usr/bin/env", "-u", "TESSALINE_REGISTRY", "-u", "TESSALINE_RUN_SERVICE",
                                 "-u", "CUPS_SERVER", "DISPLAY=:97", "QT_QPA_PLATFORM=offscreen"};
  for (size_t at = 0, next; at < reopen.size(); at = next + 1) {
    next = std::min(reopen.find(' ', at), reopen.size());
    words.push_back(reopen.substr(at, next - at));
  }
  kerneltest::Server reopened{platform::process::Start(words, again), again.outputFile};
  EXPECT_TRUE(Pump([&] {
    return platform::locks::IsRoleLocked(converter.root + "configs/locks/tessatune.lock");
  }, 60s)) << ReadAll(again.outputFile);
  EXPECT_TRUE(kerneltest::IsLiveProcess(reopened.child.Pid())) << ReadAll(again.outputFile);
  // Its Stop and Start reach the run's service, each once the window has
  // seen the state it acts from.
  EXPECT_TRUE(Pump([&] {
    command("stop");
    return Pump([&] { return converter.ConverterPid() == 0; }, 5s);
  }, 120s)) << converter.Log();
  EXPECT_TRUE(Pump([&] {
    command("start");
    return Pump([&] { return converter.ConverterPid() != 0; }, 5s);
  }, 120s)) << converter.Log();
  EXPECT_EQ(kerneltest::Names(programFolder), builtBefore);
  for (const char* made : {"DEF_FOLDERS", "configs", "tessaline.ini", "LogFiles"})
    EXPECT_FALSE(std::filesystem::exists(programFolder + made)) << made;
  ::kill(reopened.child.Pid(), SIGTERM);
  EXPECT_EQ(reopened.Wait(60), 0) << ReadAll(again.outputFile);
  EXPECT_EQ(systemctl.Calls(), "");
  converter.Stop();
  EXPECT_FALSE(kerneltest::IsLiveProcess(windowPid));
}

// Help's manual and the printer's settings: each says or opens something.
TEST_F(Window, UsersManualOpensTheManualOrSaysWhereItIs) {
  Install();
  Instance a(false);
  const std::string path = config::ProgramPaths()->Path;
  struct RefusingDesktop : dialogs::RecordingPrompter {
    bool OpenAddress(const std::string& address) override {
      RecordingPrompter::OpenAddress(address);
      return false;
    }
  } refusing;
  struct Case {
    const char* file;  // written before the command, "" none
    dialogs::RecordingPrompter* desktop;
    std::string call;  // what the prompter records; "" none: the program's own view
  } cases[] = {
      {"", &prompter,
       "Message: The user's manual is not installed here: neither " + path + "tessaline.pdf nor " + path +
           "README.md exists."},
      {"README.md", &prompter, ""},
      {"tessaline.pdf", &prompter, "OpenAddress: file://" + path + "tessaline.pdf"},
      {"", &refusing, "Message: The user's manual " + path + "tessaline.pdf could not be opened"},
  };
  auto views = [] {
    std::vector<QWidget*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "TManualView" && w->isVisible()) open.push_back(w);
    return open;
  };
  for (const Case& c : cases) {
    if (*c.file) WriteAll(path + c.file, "manual");
    dialogs::SetPrompter(c.desktop);
    for (int how = 0; how < 2; ++how) {
      c.desktop->Calls.clear();
      if (how == 0)
        a.window->MenuItem("User's Manual")->trigger();
      else
        QTest::mouseClick(a.window->ToolButton(11), Qt::LeftButton);
      if (c.call.empty()) {
        // The text manual is shown read only, in one window however often
        // it is asked for; no other program gets the file.
        EXPECT_TRUE(c.desktop->Calls.empty());
        ASSERT_EQ(views().size(), 1u);
        auto* text = views()[0]->findChild<QTextBrowser*>("Manual");
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_EQ(text->toPlainText().toStdString(), "manual");
        continue;
      }
      ASSERT_FALSE(c.desktop->Calls.empty()) << c.call;
      const auto& last = c.desktop->Calls.back();
      const std::string got = last.what + ": " + last.text;
      EXPECT_EQ(got.rfind(c.call, 0), 0u) << got;
    }
    for (QWidget* w : views()) w->close();
  }
  EXPECT_EQ(ReadAll(path + "README.md"), "manual");
  dialogs::SetPrompter(&prompter);
}

TEST_F(Window, TheStandaloneRoleSendsNoReload) {
  Install();
  config::TMessenger listener;
  listener.SetBoxName(std::string(kernel::kServiceBox));
  std::atomic<int> lines{0};
  listener.OnNewLine() = [&](config::TMainMessenger&, const std::string&, const std::string&, const std::string&) {
    ++lines;
  };
  listener.Activate();
  kernel::NotifyServiceConfigChanged();
  kernel::ConfigRole = true;
  kernel::NotifyServiceConfigChanged();
  EXPECT_TRUE(Pump([&] { return lines == 1; }, 30s));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(lines, 1);
  listener.Deactivate();
}

// A parser picture's dialog in the configuration role: Cancel saves
// nothing and asks the service for no reload; OK saves and asks once.
TEST_F(Window, AParserPictureAsksForAReloadOnlyAfterOk) {
  dialogs::RegisterAllDialogs();
  Install();
  config::TMessenger listener;
  listener.SetBoxName(std::string(kernel::kServiceBox));
  std::atomic<int> reloads{0};
  listener.OnNewLine() = [&](config::TMainMessenger&, const std::string&, const std::string&,
                             const std::string& line) {
    if (line.find("#updateconfig#") != std::string::npos) ++reloads;
  };
  listener.Activate();
  kernel::ConfigRole = true;
  Instance a(false);
  ASSERT_TRUE(config::Settings()->FolderSpecificConfig);
  auto* pspdf = a.window->ParsersBar()->findChild<QLabel*>("PSPDF");
  ASSERT_NE(pspdf, nullptr);
  const std::string ini = ReadAll(root.path + "tessaline.ini");
  int opened = 0;
  for (const char* button : {"BitBtn2", "BitBtn2", "BitBtn2", "BitBtn1"}) {
    dialogs::Scripted click([&](QDialog& d) {
      EXPECT_EQ(d.objectName().toStdString(), "TParserConfigFrm");
      ++opened;
      if (std::string(button) == "BitBtn1") dialogs::Control<QSpinBox>(d, "SpinEdit1")->setValue(7);
      dialogs::Click(d, button);
    });
    QTest::mouseClick(pspdf, Qt::LeftButton);
    if (std::string(button) == "BitBtn2") {
      EXPECT_EQ(ReadAll(root.path + "tessaline.ini"), ini);
    }
  }
  EXPECT_EQ(opened, 4);
  EXPECT_TRUE(Pump([&] { return reloads == 1; }, 30s));
  Pump([] { return false; }, 300ms);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(platform::ini::TIniFile(root.path + "tessaline.ini").ReadInteger("PSPDF", "Threads", 0), 7);
  listener.Deactivate();
}

// What the version texts say, from their one declaration: the program
// file's own, the log's and the PDF producer's, the About box and the
// configuration window's parser note (the automation object's is judged
// on the bus by the bridge's tests).
TEST_F(Window, EveryVersionTextTellsTheSameVersion) {
  dialogs::RegisterAllDialogs();
  EXPECT_EQ(config::GetFileVersionString(TESSALINE_PROGRAM, "ProductVersion"), "6.1");
  EXPECT_EQ(kernel::ProgramVersion, "6.1");
  EXPECT_NE(kernel::ProducerText().find("Varnel Tessaline v6.1 ("), std::string::npos) << kernel::ProducerText();
  Install();
  Instance a(false);
  std::vector<std::string> shown;
  dialogs::Scripted look([&](QDialog& d) {
    shown.push_back(d.objectName().toStdString());
    if (d.objectName() == "TAboutForm") {
      EXPECT_EQ(dialogs::Control<QLabel>(d, "Label1")->text().toStdString(), "Varnel Tessaline v6.1");
    }
    if (d.objectName() == "TParserConfigFrm") {
      EXPECT_TRUE(dialogs::Control<QLabel>(d, "Memo1")->text().startsWith("In Tessaline v6.x parser configuration"));
    }
    d.reject();
  });
  a.window->MenuItem("About")->trigger();
  QTest::mouseClick(a.window->ParsersBar()->findChild<QLabel*>("PSPDF"), Qt::LeftButton);
  EXPECT_EQ(shown, (std::vector<std::string>{"TAboutForm", "TParserConfigFrm"}));
}

// A document's name reaches the views whole, whatever its letters: the
// instance's own lines, which come back through its box, and the lines a
// service sends.
TEST_F(Window, LogViewsShowNamesWithAnyLettersWhole) {
  Install();
  Instance a(false);
  const std::string name = root.path + "DEF_FOLDERS/IN/\xE4\xB8\xAD\xE6\x96\x87\xC3\xA9.txt";
  kernel::LogLine("Start converting: " + name);
  kernel::SendToBox(kernel::kConfigBox, "#updateerror5# Error converting: " + name + " | Error parsing document");
  EXPECT_TRUE(Pump([&] { return Shows(a.window->MainLog(), "] Start converting: " + name); }, 30s)) << a.MainLog();
  EXPECT_TRUE(Pump([&] { return Shows(a.window->ErrorLog(), "] Error converting: " + name + " | "); }, 30s))
      << a.window->ErrorLog()->toPlainText().toStdString();
}

TEST_F(Window, WithoutADisplayTheWindowRolesEndWithAMessage) {
  Install();
  const auto r = tessatest::Run({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                 "TESSALINE_REGISTRY=" + root.path + "registry", TESSALINE_PROGRAM});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find(kernel::kNoDisplayMessage), std::string::npos) << r.output;
  EXPECT_FALSE(platform::fs::FileExists(root.path + "configs/locks/Tessaline.lock"));
}

}  // namespace
}  // namespace ui
