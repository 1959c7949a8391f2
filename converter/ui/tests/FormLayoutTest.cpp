// Every form the program opens fits its texts at the default font and at a
// font a quarter larger (what a 125 % display setting gives the same forms),
// and, registered once more under QT_SCALE_FACTOR=1.25, on a screen scaled
// as a 125 % display scales it: no caption, button, box, group title, list
// column or tab narrower than it asks to be, no two controls over each
// other, nothing outside its container, every frame drawn whole, every
// entry of a list box shown whole; a field the user cannot change
// does not look like one to type in, and the controls a switch governs are
// enabled exactly while it is on. Each form is drawn into
// <build>/screenshots/<form>-<scale>[-screen<scale>].png, and each further
// page of its page controls into ...-tabs<n>-page<p>.png.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "converter/config/FolderConfig.h"
#include "converter/config/JobOptions.h"
#include "converter/config/ProgramSettings.h"
#include "converter/dialogs/AddEditEmailAccount.h"
#include "converter/dialogs/AddFolder.h"
#include "converter/dialogs/AllDialogs.h"
#include "converter/dialogs/DetectInstalledParsersFrm.h"
#include "converter/dialogs/DialogKit.h"
#include "converter/dialogs/Editor.h"
#include "converter/dialogs/HeadingEdit.h"
#include "converter/dialogs/NewFileAssoc.h"
#include "converter/dialogs/NewID.h"
#include "converter/dialogs/SMTPsettings.h"
#include "converter/dialogs/SchedulerAdv.h"
#include "converter/dialogs/ServiceSettings.h"
#include "converter/dialogs/Shrinkwell.h"
#include "converter/dialogs/StampAlignment.h"
#include "converter/dialogs/StampColor.h"
#include "converter/dialogs/StampEditor.h"
#include "converter/dialogs/StampFont.h"
#include "converter/dialogs/StampVariables.h"
#include "converter/dialogs/TextFontDialog.h"
#include "converter/dialogs/VarnelPDF.h"
#include "converter/kernel/MainBlock.h"
#include "converter/kernel/MainFrm.h"
#include "converter/ui/MainFrm.h"
#include "tests/support/InstallRoot.h"
#include "tests/support/QtTestSupport.h"

namespace ui {
namespace {

std::string Name(const QWidget& w) {
  const std::string name = w.objectName().toStdString();
  return name.empty() ? w.metaObject()->className() : name;
}

// Widgets that draw their own parts; the check does not look inside them.
bool IsControl(const QWidget& w) {
  for (const char* c : {"QLabel", "QAbstractButton", "QAbstractSpinBox", "QComboBox", "QLineEdit",
                        "QAbstractScrollArea", "QTabBar", "QProgressBar", "QAbstractSlider", "QMenuBar",
                        "QToolBar", "QStatusBar", "QSplitter", "QDialogButtonBox"})
    if (w.inherits(c)) return true;
  return false;
}

// The width a control's own text asks for (0: none).
int WidthHint(const QWidget& w) {
  if (auto* l = qobject_cast<const QLabel*>(&w)) return l->text().isEmpty() || l->wordWrap() ? 0 : l->sizeHint().width();
  if (auto* b = qobject_cast<const QAbstractButton*>(&w)) return b->text().isEmpty() ? 0 : b->sizeHint().width();
  if (auto* g = qobject_cast<const QGroupBox*>(&w)) return g->title().isEmpty() ? 0 : g->minimumSizeHint().width();
  if (auto* c = qobject_cast<const QComboBox*>(&w)) return c->isEditable() || c->count() == 0 ? 0 : c->sizeHint().width();
  return 0;
}

bool ReadOnly(const QWidget& w) {
  if (auto* e = qobject_cast<const QLineEdit*>(&w)) return e->isReadOnly();
  if (auto* e = qobject_cast<const QPlainTextEdit*>(&w)) return e->isReadOnly();
  return false;
}

// What is wrong with how the form shows its texts, one line per fault.
class LayoutCheck {
public:
  std::vector<std::string> Faults;

  explicit LayoutCheck(QWidget& form) { Box(form, form.size()); }

private:
  void Fault(const QWidget& w, const std::string& what) { Faults.push_back(Name(w) + ": " + what); }

  void Control(QWidget& w) {
    const int hint = WidthHint(w);
    if (hint > w.width())
      Fault(w, "width " + std::to_string(w.width()) + " below its hint " + std::to_string(hint));
    if (ReadOnly(w) && w.isEnabled() &&
        w.palette().color(QPalette::Base) == QApplication::palette(&w).color(QPalette::Base))
      Fault(w, "read-only, but drawn as a field to type in");
    if (auto* l = qobject_cast<QLabel*>(&w); l && l->wordWrap() && !l->text().isEmpty() &&
                                             l->heightForWidth(l->width()) > l->height())
      Fault(w, "wrapped text taller than its height " + std::to_string(l->height()));
    if (auto* tabs = qobject_cast<QTabWidget*>(&w); tabs && tabs->tabBar()->width() < tabs->tabBar()->sizeHint().width())
      Fault(w, "tab row " + std::to_string(tabs->tabBar()->width()) + " narrower than its tabs " +
                   std::to_string(tabs->tabBar()->sizeHint().width()));
    QHeaderView* header = nullptr;
    if (auto* tree = qobject_cast<QTreeView*>(&w)) header = tree->header();
    if (auto* table = qobject_cast<QTableView*>(&w)) header = table->horizontalHeader();
    if (header && !header->isHidden()) Columns(*qobject_cast<QAbstractItemView*>(&w), *header);
    if (auto* list = qobject_cast<QListView*>(&w); list && list->viewMode() == QListView::ListMode &&
                                                   !list->isWrapping() && list->sizeHintForColumn(0) > list->viewport()->width())
      Fault(w, "entries " + std::to_string(list->sizeHintForColumn(0)) + " wider than the list " +
                   std::to_string(list->viewport()->width()));
  }

  void Columns(QAbstractItemView& view, QHeaderView& header) {
    for (int i = 0; i < header.count(); ++i) {
      if (header.isSectionHidden(i)) continue;
      const int need = std::max(header.sectionSizeHint(i), view.sizeHintForColumn(i));
      if (header.sectionSize(i) < need)
        Fault(view, "column " + std::to_string(i) + " width " + std::to_string(header.sectionSize(i)) +
                        " below its entries' " + std::to_string(need));
    }
    if (header.length() > view.viewport()->width())
      Fault(view, "columns " + std::to_string(header.length()) + " wider than the list " +
                      std::to_string(view.viewport()->width()));
  }

  // The widgets placed on a container of the given size.
  void Box(QWidget& box, QSize size) {
    std::vector<QWidget*> shown;
    for (QObject* o : box.children())
      if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && !w->isHidden()) shown.push_back(w);
    const QRect inside(QPoint(0, 0), size);
    for (size_t i = 0; i < shown.size(); ++i) {
      QWidget& w = *shown[i];
      const QRect r = w.geometry();
      if (!inside.contains(r))
        Fault(w, "reaches outside " + Name(box) + " (" + std::to_string(r.right()) + "," +
                     std::to_string(r.bottom()) + " in " + std::to_string(size.width()) + "x" +
                     std::to_string(size.height()) + ")");
      for (size_t j = i + 1; j < shown.size(); ++j)
        if (r.intersects(shown[j]->geometry())) Fault(w, "overlaps " + Name(*shown[j]));
      Control(w);
      if (auto* tabs = qobject_cast<QTabWidget*>(&w)) {
        // Every page, not only the one on top.
        const QSize page = tabs->findChild<QStackedWidget*>()->size();
        for (int p = 0; p < tabs->count(); ++p) Box(*tabs->widget(p), page);
      } else if (auto* area = qobject_cast<QScrollArea*>(&w); area && area->widget()) {
        Box(*area->widget(), area->widget()->size());
        if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
            area->widget()->width() > area->viewport()->width())
          Fault(w, "contents " + std::to_string(area->widget()->width()) + " cut at " +
                       std::to_string(area->viewport()->width()));
      } else if (!IsControl(w)) {
        Box(w, w.size());
      }
    }
  }
};

// The switches of the forms and the controls each one governs.
struct Switch {
  const char* form;
  const char* box;
  std::vector<const char*> governed;
};
const Switch kSwitches[] = {
    {"TSMTPsettingsDLG", "CheckBox1", {"Edit4"}},
    {"TPdfAdvDLG", "CompressColorImages", {"ColorCompressMethod"}},
    {"TPdfAdvDLG", "CompressGrayImages", {"GrayCompressMethod"}},
    {"TPdfAdvDLG", "CompressMonoImages", {"MonoCompressMethod"}},
    {"TPdfAdvDLG", "DownsampleColorImages", {"ColorImageDownsampleType", "ColorImageResolution", "ColorDpiLabel"}},
    {"TPdfAdvDLG", "DownsampleGrayImages", {"GrayImageDownsampleType", "GrayImageResolution", "GrayDpiLabel"}},
    {"TPdfAdvDLG", "DownsampleMonoImages", {"MonoImageDownsampleType", "MonoImageResolution", "MonoDpiLabel"}},
};

// Each switch of the form clicked twice, as a user would: what it governs
// must be enabled exactly while it is on, both ways round.
std::vector<std::string> SwitchFaults(QWidget& form, const std::string& name) {
  std::vector<std::string> faults;
  for (const Switch& s : kSwitches) {
    if (name != s.form) continue;
    auto* box = form.findChild<QAbstractButton*>(s.box);
    if (!box) {
      faults.push_back(std::string(s.box) + ": no such switch");
      continue;
    }
    for (int click = 0; click < 2; ++click) {
      box->click();
      QCoreApplication::processEvents();
      for (const char* g : s.governed) {
        auto* w = form.findChild<QWidget*>(g);
        if (!w)
          faults.push_back(std::string(g) + ": no such control");
        else if (w->isEnabled() != box->isChecked())
          faults.push_back(std::string(g) + (w->isEnabled() ? ": enabled" : ": disabled") + " while " + s.box +
                           (box->isChecked() ? " is ticked" : " is not ticked"));
      }
    }
  }
  return faults;
}

// As the form is drawn: each framed box (list, text box) shows all four
// of its frame's lines.
std::vector<std::string> FrameFaults(QWidget& form) {
  std::vector<std::string> faults;
  const QImage image = form.grab().toImage();
  const qreal ratio = form.devicePixelRatioF();
  for (QAbstractScrollArea* area : form.findChildren<QAbstractScrollArea*>()) {
    if (!area->isVisible() || area->frameShape() == QFrame::NoFrame || area->frameWidth() == 0) continue;
    const QRect r(area->mapTo(&form, QPoint(0, 0)), area->size());
    const int left = int(std::floor(r.x() * ratio)), top = int(std::floor(r.y() * ratio));
    const int right = int(std::ceil((r.x() + r.width()) * ratio)) - 1;
    const int bottom = int(std::ceil((r.y() + r.height()) * ratio)) - 1;
    if (left < 0 || top < 0 || right >= image.width() || bottom >= image.height()) continue;
    const int x = (left + right) / 2, y = (top + bottom) / 2;
    // A line on a scaled screen lands on the outermost pixel or the one
    // inside it: a colour that is neither the box's inside nor what lies
    // around the box.
    const auto lined = [&](QPoint edge, QPoint inward) {
      const QRgb in = image.pixel(edge + 4 * inward);
      const QPoint outside = edge - inward;
      const QRgb around = image.rect().contains(outside) ? image.pixel(outside) : in;
      for (QRgb c : {image.pixel(edge), image.pixel(edge + inward)})
        if (c != in && c != around) return true;
      return false;
    };
    const std::pair<const char*, bool> edges[] = {{"top", lined({x, top}, {0, 1})},
                                                  {"bottom", lined({x, bottom}, {0, -1})},
                                                  {"left", lined({left, y}, {1, 0})},
                                                  {"right", lined({right, y}, {-1, 0})}};
    for (const auto& [edge, drawn] : edges)
      if (!drawn) faults.push_back(Name(*area) + ": its " + edge + " line is not drawn");
  }
  return faults;
}

// The screen's scale when QT_SCALE_FACTOR sets one ("-screen125"), else empty.
std::string ScreenScale() {
  const int percent = qRound(qApp->devicePixelRatio() * 100);
  return percent == 100 ? std::string() : "-screen" + std::to_string(percent);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += "\n  " + l;
  return all;
}

class NoWindowPort : public dialogs::MainWindowPort {
public:
  void FillInputFolderList(QTreeWidget&) override {}
  void RebuildParsersBar() override {}
  void UpdateParserCommands() override {}
  void ShowTrayIcon(bool) override {}
  void StartConverter() override {}
  void StopConverter() override {}
};

// The scales: the default font, and one a quarter larger.
class FormLayout : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    defaultFont_ = QApplication::font();
    QFont scaled = defaultFont_;
    if (scaled.pointSizeF() > 0)
      scaled.setPointSizeF(scaled.pointSizeF() * GetParam() / 100);
    else
      scaled.setPixelSize(scaled.pixelSize() * GetParam() / 100);
    QApplication::setFont(scaled);
    dialogs::SetPrompter(&prompter_);
    kerneltest::WriteAll(root_.path + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\n");
    kernel::RunInstallation(false);
  }
  void TearDown() override {
    dialogs::SetModalRunner(nullptr);
    dialogs::SetPrompter(nullptr);
    QApplication::setFont(defaultFont_);
  }

  // Checks the form as it is shown now and draws it.
  void Judge(QWidget& form) {
    QCoreApplication::processEvents();
    const std::string name = Name(form);
    seen_.insert(name);
    const LayoutCheck check(form);
    EXPECT_TRUE(check.Faults.empty()) << name << " at " << GetParam() << " %" << ScreenScale() << ":"
                                      << Joined(check.Faults);
    // The dialogs' boxes; the main window's lie in its layouts (left alone).
    const std::vector<std::string> frames =
        dynamic_cast<dialogs::TDialogForm*>(&form) ? FrameFaults(form) : std::vector<std::string>{};
    EXPECT_TRUE(frames.empty()) << name << " at " << GetParam() << " %" << ScreenScale() << ":" << Joined(frames);
    const std::vector<std::string> switches = SwitchFaults(form, name);
    EXPECT_TRUE(switches.empty()) << name << Joined(switches);
    const std::string shot = name + "-" + std::to_string(GetParam()) + ScreenScale();
    tessatest::ExpectScreenshot(form, shot);
    // The pages under the top one are drawn too, each on top in turn.
    int n = 0;
    for (QTabWidget* tabs : form.findChildren<QTabWidget*>()) {
      if (!tabs->isVisible()) continue;
      const int shown = tabs->currentIndex();
      for (int p = 0; p < tabs->count(); ++p) {
        if (p == shown) continue;
        tabs->setCurrentIndex(p);
        QCoreApplication::processEvents();
        tessatest::ExpectScreenshot(form, shot + "-tabs" + std::to_string(n) + "-page" + std::to_string(p));
      }
      tabs->setCurrentIndex(shown);
      ++n;
    }
  }
  // Shows a form made here, judges it and hides it again.
  void Show(QWidget& form) {
    form.show();
    Judge(form);
    form.hide();
  }

  kerneltest::Root root_;
  dialogs::RecordingPrompter prompter_;
  std::set<std::string> seen_;

private:
  QFont defaultFont_;
};

TEST_P(FormLayout, EveryFormFitsItsTexts) {
  // The main window over a controller whose threads never start.
  kernel::TMainFrm frm;
  frm.FormCreate();
  {
    TMainFrm window(frm);
    window.show();
    Judge(window);
  }

  // Every form opened by its name: each modal run is judged and cancelled,
  // forms opened on the way included.
  dialogs::RegisterAllDialogs();
  dialogs::SetModalRunner([this](QDialog& d) {
    d.show();
    Judge(d);
    d.hide();
    return int(QDialog::Rejected);
  });
  NoWindowPort port;
  config::JobOptions job = config::FolderList()->DefaultFolderSettings;
  config::TParserInfo parser;
  for (const config::TParserInfo& p : job.aparsers)
    if (p.ParserID == config::ParserKind::Word) parser = p;
  config::TSignSettings sign;
  QTreeWidget list;
  for (const std::string& form : dialogs::OpenerNames()) {
    dialogs::OpenArgs args;
    args.Port = &port;
    args.Job = &job;
    args.Parser = &parser;
    args.ParserID = config::ParserId("WORD");
    args.Sign = &sign;
    args.List = &list;
    args.OutputFormat = form == "TImageDLG" ? "JPEG" : form == "TTiffDLG" ? "TIFF" : "PDF";
    dialogs::OpenForm(form, args);
    EXPECT_TRUE(seen_.count(form)) << form << " was not shown by its opener";
  }

  // The forms other forms open through their own commands.
  {
    dialogs::TAddFolderForm f(&port);
    Show(f);
  }
  {
    int edited = -1;
    dialogs::TAddFileAssocForm f(job, edited);
    Show(f);
  }
  {
    std::vector<kernel::EmailAccount> accounts(1);
    dialogs::TEmailAccountInfo f(accounts, 0);
    Show(f);
    dialogs::TSMTPsettingsDLG smtp(accounts[0]);
    Show(smtp);
  }
  {
    dialogs::TSchedulerDLG f;
    Show(f);
  }
  {
    dialogs::TForm10& editor = dialogs::StampEditor();
    Show(editor);
    dialogs::TForm11 font(editor);
    Show(font);
    dialogs::TForm12 colour(editor);
    Show(colour);
    dialogs::TForm13 alignment(editor);
    Show(alignment);
    dialogs::TForm14 variables(editor);
    Show(variables);
  }
  {
    dialogs::ServiceFields fields;
    dialogs::TServiceSettingsDLG f(fields);
    Show(f);
    QLineEdit account;
    dialogs::TBrowseUsersDLG browse(account);
    Show(browse);
    dialogs::TStopServiceFRM stop;
    Show(stop);
  }
  {
    dialogs::THeadingEditDlg f;
    Show(f);
  }
  Show(dialogs::ScriptEditor());
  {
    dialogs::TVarnelPDFDLG f(job);
    Show(f);
    config::TCompressSettings compress;
    dialogs::TShrinkwellFRM shrink(compress);
    Show(shrink);
  }
  {
    dialogs::TNewIDForm f;
    Show(f);
  }
  {
    dialogs::TDetectParsersFrm f;
    Show(f);
  }
  {
    dialogs::TTextFontDLG f(dialogs::TextFontChoice{"DejaVu Sans", 10, 204, 0xFF, 1 | 4});
    Show(f);
  }
  frm.FormDestroy();
  EXPECT_GE(seen_.size(), dialogs::OpenerNames().size() + 20);
}

// The status bar's state panel shows every state whole, the longest ("the
// run has ended") included, at each font and screen scale; the window with
// it is drawn into <build>/screenshots/TMainFrm-state-<scale>[...].png.
TEST_P(FormLayout, TheStatePanelShowsEveryStateWhole) {
  kernel::TMainFrm frm;
  frm.FormCreate();
  {
    TMainFrm window(frm);
    window.show();
    QLabel* panel = window.StatusPanel(0);
    std::string longest;
    for (const std::string& state : kernel::StatePanelTexts()) {
      frm.View.ShowPanel(0, state, -1);
      QCoreApplication::processEvents();
      EXPECT_EQ(panel->text().toStdString(), state);
      EXPECT_GE(panel->width(), panel->sizeHint().width()) << state << " at " << GetParam() << " %" << ScreenScale();
      EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text()))
          << state << " at " << GetParam() << " %" << ScreenScale();
      // Within the status bar, beside the panels that follow it.
      EXPECT_LE(panel->geometry().right(), window.StatusPanel(1)->geometry().left()) << state;
      if (state.size() > longest.size()) longest = state;
    }
    EXPECT_EQ(longest, kernel::kRunEndedState);
    frm.View.ShowPanel(0, longest, -1);
    QCoreApplication::processEvents();
    tessatest::ExpectScreenshot(window, "TMainFrm-state-" + std::to_string(GetParam()) + ScreenScale());
  }
  frm.FormDestroy();
}

INSTANTIATE_TEST_SUITE_P(Scales, FormLayout, ::testing::Values(100, 125),
                         [](const auto& info) { return "At" + std::to_string(info.param); });

// The check itself: a fitted form passes; a label narrowed below its text,
// a box moved over it, or a box made read-only behind the form's back,
// fails by name.
TEST(FormLayoutCheck, FindsANarrowedLabelAndAnOverlap) {
  struct Case {
    const char* what;
    std::function<void(QLabel&, QLineEdit&)> spoil;
    std::string fault;  // empty: none
  };
  const Case cases[] = {
      {"fitted", [](QLabel&, QLineEdit&) {}, ""},
      {"narrowed label", [](QLabel& l, QLineEdit&) { l.resize(40, l.height()); }, "Label1: width 40 below its hint"},
      {"box over the label", [](QLabel& l, QLineEdit& e) { e.move(l.x() + 10, l.y()); }, "Label1: overlaps Edit1"},
      {"box out of the form", [](QLabel&, QLineEdit& e) { e.move(e.x() + 1000, e.y()); }, "Edit1: reaches outside"},
      {"read-only box drawn as an editable one", [](QLabel&, QLineEdit& e) { e.setReadOnly(true); },
       "Edit1: read-only, but drawn as a field to type in"},
  };
  for (const Case& c : cases) {
    dialogs::TDialogForm form("TNarrowed", "Narrowed");
    form.resize(200, 60);
    auto* label = form.Place(new QLabel("Open Password for encryption:"), "Label1", 8, 10, 60, 18);
    auto* edit = form.Place(new QLineEdit, "Edit1", 68, 8, 120, 22);
    form.show();
    QCoreApplication::processEvents();
    c.spoil(*label, *edit);
    const LayoutCheck check(form);
    if (c.fault.empty()) {
      EXPECT_TRUE(check.Faults.empty()) << c.what << Joined(check.Faults);
    } else {
      ASSERT_FALSE(check.Faults.empty()) << c.what;
      EXPECT_EQ(check.Faults.front().rfind(c.fault, 0), 0u) << c.what << Joined(check.Faults);
    }
  }
}

}  // namespace
}  // namespace ui
