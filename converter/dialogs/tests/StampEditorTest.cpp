// The stamp editor's own behaviour: its controls, the field rules, the
// preview button's blinking, the four pickers and the browse buttons judged
// by the real PDF information library.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "converter/config/StampFiles.h"
#include "converter/dialogs/StampAlignment.h"
#include "converter/dialogs/StampColor.h"
#include "converter/dialogs/StampEditor.h"
#include "converter/dialogs/StampFont.h"
#include "converter/dialogs/StampList.h"
#include "converter/dialogs/StampVariables.h"
#include "converter/dialogs/tests/DialogsFixture.h"
#include "platform/automation_server.h"
#include "tests/support/PdfCorpus.h"
#include "tests/support/QtTestSupport.h"

namespace dialogs {
namespace {

using dialogstest::Click;

// Finds a control by its object name and returns what it shows as one string, so one table can
// cover many kinds of control. Combo items and tab titles are joined with "|": a units box gives
// "Points|Inches|Centimeters|Millimeters". A name that is not found gives "<missing>" rather than
// a null dereference, and a control of another kind gives an empty string.
std::string Caption(QWidget& form, const std::string& name) {
  QWidget* w = form.findChild<QWidget*>(QString::fromStdString(name));
  if (!w) return "<missing>";
  // QAbstractButton is the shared base of push buttons, check boxes and radio buttons, so this one
  // cast serves all three.
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    std::string items;
    for (int i = 0; i < c->count(); ++i) items += (i ? "|" : "") + c->itemText(i).toStdString();
    return items;
  }
  if (auto* t = qobject_cast<QTabWidget*>(w)) {
    std::string tabs;
    for (int i = 0; i < t->count(); ++i) tabs += (i ? "|" : "") + t->tabText(i).toStdString();
    return tabs;
  }
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  return "";
}

using CaptionTable = std::vector<std::pair<std::string, std::string>>;

// Uses EXPECT and not ASSERT, so one wrong caption does not hide the rest of the table. The
// control name is streamed into the failure, because the caption alone would not say which control
// was meant.
void ExpectCaptions(QWidget& form, const CaptionTable& table) {
  for (const auto& [name, caption] : table) EXPECT_EQ(Caption(form, name), caption) << name;
}

// Ties a stamp list to a job and lets a test act inside the editor while it is open. The editor
// comes from StampEditor(), one object shared by successive openings, so choices such as the paper
// size outlive a single stamp; the list is made anew for each test.
class StampEditorForm : public dialogstest::Installation {
protected:
  void SetUp() override {
    dialogstest::Installation::SetUp();
    list = std::make_unique<TForm9>(job);
  }
  // The list was built on top of the installation, so it goes first and the base class tears down
  // after it.
  void TearDown() override {
    list.reset();
    dialogstest::Installation::TearDown();
  }
  // The editor as the list opens it for a new stamp, with the script's work.
  void OnNewStamp(std::function<void(TForm10&)> script) {
    // The script is queued under the dialog's class name before the editor opens, and runs while
    // Open has the dialog up. It is copied into the queued lambda, and the cast relies on that
    // name belonging only to TForm10.
    scripts.On("TForm10", [script](QDialog& d) { script(static_cast<TForm10&>(d)); });
    // Index -1 asks for a new stamp; an index of zero or more, as in
    // EditModeDrawsThePreviewAtOnce, opens that entry of the list.
    StampEditor().Open(*list, -1);
  }
  config::JobOptions job;
  std::unique_ptr<TForm9> list;
};

// Checks a fresh editor before anything is touched: captions first, then the starting values that
// the other tests build on, such as font size 60, opacity 100 and a still timer.
TEST_F(StampEditorForm, EditorControlsAndDefaults) {
  OnNewStamp([&](TForm10& e) {
    // Fitted to its texts when shown: never smaller than designed.
    EXPECT_GE(e.width(), 663);
    EXPECT_GE(e.height(), 372);
    ExpectCaptions(e, {{"Label1", "Stamp name:"},
                       {"PageControl1", "Text|TextBox|Image|PDF"},
                       {"Label2", "Text stamp"},
                       {"SpeedButton5", "&Insert Variable"},
                       {"SpeedButton6", "Select &Font"},
                       {"SpeedButton7", "Text &Color"},
                       {"Label3", "Text Rendering Mode:"},
                       {"ComboBox1", "Fill text, no stroke|Stroke text, no fill|Fill then stroke text|Invisible text"},
                       {"Label4", "Stroke width:"},
                       {"Edit3", "1"},
                       {"Label29", "pt"},
                       {"Label5", "TextBox stamp"},
                       {"SpeedButton1", "&Insert Variable"},
                       {"SpeedButton2", "Select &Font"},
                       {"SpeedButton3", "Text &Color"},
                       {"SpeedButton4", "Text &Alignment"},
                       {"CheckBox1", "Word Wrap"},
                       {"Label6", "Width:"},
                       {"Label7", "Height:"},
                       {"Edit8", "100"},
                       {"Edit9", "100"},
                       {"ComboBox2", "Fill text, no stroke|Stroke text, no fill|Fill then stroke text|Invisible text"},
                       {"Label9", "Image stamp"},
                       {"BitBtn3", "Browse"},
                       {"Label10", "Image Width:"},
                       {"Label11", "Image Height:"},
                       {"Label12", "Image scale:"},
                       {"ComboBox3", "25|50|100|125|150|175|200"},
                       {"Label13", "PDF Overlay"},
                       {"BitBtn4", "Browse"},
                       {"Label14", "Import page:"},
                       {"Edit12", "1"},
                       {"Label37", "of"},
                       {"Label15", "Scale:"},
                       {"ComboBox4", "25|50|100|125|150|175|200"},
                       {"PageControl2", "Position|Place On|Opacity|PDF Actions|Miscellaneous"},
                       {"Label16", "Units:"},
                       {"ComboBox5", "Points|Inches|Centimeters|Millimeters"},
                       {"Label17", "Rotate:"},
                       {"Edit7", "0"},
                       {"ComboBox8", "0|90|180|270"},
                       {"Label18", "Place As:"},
                       {"ComboBox6", "Stamp|Watermark"},
                       {"Label19", "X pos:"},
                       {"Edit5", "center"},
                       {"Label20", "Y pos:"},
                       {"Edit6", "center"},
                       {"RadioButton1", "All pages"},
                       {"RadioButton2", "Pages:"},
                       {"Label21", "Enter page numbers and/or page ranges separated"},
                       {"Label22", "by commas. Example: 1,2,10-15"},
                       {"Label23", "0 %"},
                       {"Label24", "100%"},
                       {"Label8", "100 %"},
                       {"Label25", "Action type:"},
                       {"ComboBox9", "None|Hyperlink|Go to a page"},
                       {"CheckBox4", "Enable Stamp removal"},
                       {"CheckBox3", "Use the page CropBox to position Stamp"},
                       {"CheckBox2", "Use the page rotation parameter when placing Stamp"},
                       {"Label27", "Stamp Preview"},
                       {"Label28", "paper size:"},
                       {"ComboBox7",
                        "Letter (8.5\"x11\")|Legal (8.5\"x14\")|A4 (8.27\"x11.69\")|A3 (11.69\"x16.54\")|"
                        "A2 (11.54\"x23.39\")|A1 (23.39\"x33.11\")|A0 (33.11\"x46.81\")"},
                       {"Button1", "Refresh Preview"},
                       {"BitBtn1", "Create Stamp"},
                       {"BitBtn2", "Cancel"}});
    // The defaults of a new stamp.
    EXPECT_EQ(e.PageControl1->currentIndex(), 0);
    EXPECT_EQ(e.State.fontName, "Arial");
    EXPECT_EQ(e.State.fontSize, 60);
    EXPECT_TRUE(e.RadioButton1->isChecked());
    EXPECT_EQ(e.TrackBar1->value(), 100);
    EXPECT_EQ(e.ComboBox3->currentText().toStdString(), "100");
    EXPECT_TRUE(e.CheckBox2->isChecked() && e.CheckBox3->isChecked() && e.CheckBox4->isChecked());
    EXPECT_FALSE(e.CheckBox1->isChecked());
    // isHidden() tells whether the control itself was hidden. isVisible() would also be false for
    // a control on a tab that is not in front, so it could not tell the two apart here.
    EXPECT_TRUE(e.Edit3->isHidden());
    EXPECT_TRUE(e.TntEdit4->isHidden());
    EXPECT_GE(e.Image1->width(), 166);
    EXPECT_GE(e.Image1->height(), 215);
    EXPECT_EQ(e.Timer1->interval(), 500);
    EXPECT_FALSE(e.Timer1->isActive());
    EXPECT_TRUE(e.TntEdit2->isReadOnly() && e.TntEdit3->isReadOnly());
  });
}

TEST_F(StampEditorForm, FieldRules) {
  OnNewStamp([&](TForm10& e) {
    // Shown on its page, whichever page is in front.
    auto shown = [](QWidget* w) { return !w->isHidden(); };
    // Rendering modes: the stroke width for outlines, no colour for invisible text.
    struct Mode {
      // One row is a rendering mode in combo order, with whether the stroke width and the colour
      // button should show. Mode 1 strokes only, so it needs both; mode 3 is invisible text and
      // needs neither.
      int mode;
      bool width, colour;
    };
    for (const Mode m : {Mode{0, false, true}, Mode{1, true, true}, Mode{2, true, true}, Mode{3, false, false}}) {
      // The text page and the text box page have their own mode combos. Both are set in each pass,
      // so the checks below cover both pages with the same row.
      e.ComboBox1->setCurrentIndex(m.mode);
      e.ComboBox2->setCurrentIndex(m.mode);
      EXPECT_EQ(shown(e.Edit3), m.width) << m.mode;
      EXPECT_EQ(shown(e.Label4), m.width) << m.mode;
      EXPECT_EQ(shown(e.Edit4), m.width) << m.mode;
      EXPECT_EQ(shown(e.SpeedButton7), m.colour) << m.mode;
      EXPECT_EQ(shown(e.SpeedButton3), m.colour) << m.mode;
    }
    // Units name the unit labels.
    const char* units[] = {"pt", "in", "cm", "mm"};
    // Counting down makes the first step a real change even if the box starts at Points: Qt sends
    // currentIndexChanged only when the index differs, so a loop starting at 0 could pass without
    // the handler running. It also leaves the units at points.
    for (int u = 3; u >= 0; --u) {
      e.ComboBox5->setCurrentIndex(u);
      for (QLabel* l : {e.Label30, e.Label31, e.Label32, e.Label33}) EXPECT_EQ(l->text().toStdString(), units[u]);
    }
    // Actions.
    e.ComboBox9->setCurrentIndex(config::kActionGotoPage);
    EXPECT_EQ(e.Label26->text().toStdString(), "Page number:");
    EXPECT_EQ(e.TntEdit4->text().toStdString(), "1");
    e.ComboBox9->setCurrentIndex(config::kActionHyperlink);
    EXPECT_EQ(e.Label26->text().toStdString(), "URL:");
    // The "1" put there for the page number must not survive as a URL, so changing the action type
    // replaces the old parameter.
    EXPECT_TRUE(e.TntEdit4->text().isEmpty());
    EXPECT_TRUE(shown(e.TntEdit4));
    e.ComboBox9->setCurrentIndex(config::kActionNone);
    EXPECT_FALSE(shown(e.TntEdit4) || shown(e.Label26));
    // The PDF page shows the rotation as a choice.
    e.PageControl1->setCurrentIndex(config::kStampPdfPage);
    EXPECT_TRUE(shown(e.ComboBox8) && !shown(e.Edit7));
    e.PageControl1->setCurrentIndex(config::kStampImage);
    EXPECT_TRUE(!shown(e.ComboBox8) && shown(e.Edit7));
    // Typed values and what they become.
    struct Typed {
      QWidget* box;
      const char* typed;
      const char* becomes;
    };
    // Each row is set as a whole text and compared with what the box then holds. Scales that are
    // not positive numbers fall back to 100, page numbers to 1, and a rotation of 44.6 rounds to
    // 45. An empty page box stays empty, so a user can clear it before typing a new number.
    const Typed typed[] = {
        {e.ComboBox3, "abc", "100"}, {e.ComboBox3, "-5", "100"}, {e.ComboBox3, "150", "150"},
        {e.ComboBox4, "0", "100"},   {e.Edit12, "0", "1"},       {e.Edit12, "x", "1"},
        {e.Edit12, "7", "7"},        {e.Edit12, "", ""},         {e.Edit7, "44.6", "45"},
        {e.Edit7, "left", "0"},
    };
    for (const Typed& t : typed) {
      if (auto* c = qobject_cast<QComboBox*>(t.box)) {
        c->setEditText(t.typed);
        EXPECT_EQ(c->currentText().toStdString(), t.becomes) << t.typed;
      } else {
        auto* edit = static_cast<QLineEdit*>(t.box);
        edit->setText(t.typed);
        // setText never sends editingFinished, and the rotation box corrects its text on that
        // signal, so it is sent by hand. The scale and page boxes correct themselves as soon as
        // the text changes.
        if (edit == e.Edit7) emit edit->editingFinished();
        EXPECT_EQ(edit->text().toStdString(), t.becomes) << t.typed;
      }
    }
    // The last row for this box left it empty, so the cursor can only be at 0. The next text,
    // "12", must leave it at 2, behind the digits, so that further typing appends.
    EXPECT_EQ(e.Edit12->cursorPosition(), 0);
    e.Edit12->setText("12");
    EXPECT_EQ(e.Edit12->cursorPosition(), 2);
    // With "All pages" the page box is out of force (read only, greyed); a
    // click, or a page number typed after tabbing in, chooses "Pages:" and
    // lands in the box; "All pages" empties it and greys it again.
    e.PageControl2->setCurrentIndex(1);
    // The background of an ordinary editable box is the reference, so the greyed look is tested
    // against the running theme and not against a fixed colour.
    const QColor editable = e.Edit7->palette().color(QPalette::Base);
    auto outOfForce = [&] {
      return e.Edit2->isReadOnly() && e.Edit2->palette().color(QPalette::Base) != editable;
    };
    EXPECT_TRUE(e.RadioButton1->isChecked());
    EXPECT_TRUE(outOfForce());
    tessatest::ExpectScreenshot(e, "TForm10-all-pages");
    // A real mouse event is sent rather than the radio button being set, because the click on the
    // read-only box is itself what must switch to "Pages:".
    QTest::mouseClick(e.Edit2, Qt::LeftButton);
    EXPECT_TRUE(e.RadioButton2->isChecked());
    EXPECT_FALSE(outOfForce());
    QTest::keyClicks(e.Edit2, "3-5");
    EXPECT_EQ(e.Edit2->text().toStdString(), "3-5");
    tessatest::ExpectScreenshot(e, "TForm10-pages");
    e.RadioButton1->setChecked(true);
    EXPECT_TRUE(e.Edit2->text().isEmpty());
    EXPECT_TRUE(outOfForce());
    // Focus alone is given here, as tabbing in would do. The single key then has to switch the
    // radio button and also arrive in the box: "7" must not be swallowed by the switch.
    e.Edit2->setFocus();
    QTest::keyClicks(e.Edit2, "7");
    EXPECT_TRUE(e.RadioButton2->isChecked());
    EXPECT_EQ(e.Edit2->text().toStdString(), "7");
    e.RadioButton1->setChecked(true);
    e.TrackBar1->setValue(35);
    EXPECT_EQ(e.Label8->text().toStdString(), "35 %");
  });
}

// Follows the timer that makes the button blink: which changes start it, what a tick does, and the
// ways it stops. The slot is called directly, so the test waits for no real half-seconds.
TEST_F(StampEditorForm, PreviewButtonBlinksUntilRefreshedOrClosed) {
  OnNewStamp([&](TForm10& e) {
    EXPECT_FALSE(e.Timer1->isActive());
    // Settings the preview does not show leave it still.
    e.Edit1->setText("name");
    e.TrackBar1->setValue(20);
    e.ComboBox5->setCurrentIndex(2);
    EXPECT_FALSE(e.Timer1->isActive());
    // Stamp text does show in the preview, so this change starts the timer. The ASSERT ends the
    // script here if it does not, since the ticks below would then mean nothing.
    e.TntEdit1->setText("APPROVED");
    ASSERT_TRUE(e.Timer1->isActive());
    e.Timer1Timer();
    EXPECT_TRUE(e.Button1->text().isEmpty());
    e.Timer1Timer();
    EXPECT_EQ(e.Button1->text().toStdString(), "Refresh Preview");
    // This third tick blanks the caption again, so the refresh starts from the hidden phase and
    // must put the text back as well as stop the timer.
    e.Timer1Timer();
    e.RefreshPreview();
    EXPECT_FALSE(e.Timer1->isActive());
    EXPECT_EQ(e.Button1->text().toStdString(), "Refresh Preview");
    EXPECT_TRUE(e.Button1->isEnabled());
    EXPECT_GE(e.Image1->width(), 166);
    EXPECT_GE(e.Image1->height(), 215);
    const QRect picture = e.Image1->geometry();
    // QRect::bottom() is top + height - 1, the last row inside the picture. Adding 1 gives the
    // first row below it, and 3 is the gap to the button.
    EXPECT_EQ(e.Button1->y(), picture.bottom() + 1 + 3);
    // Each kind of change starts it again; reading a stamp does not.
    const std::vector<std::function<void()>> changes = {
        [&] { e.TntMemo1->setPlainText("a"); },    [&] { e.CheckBox1->toggle(); },
        [&] { e.ComboBox2->setCurrentIndex(1); },  [&] { e.Edit5->setText("left"); },
        [&] { e.ComboBox7->setCurrentIndex(1); },  [&] { e.ComboBox8->setCurrentIndex(2); },
        [&] { e.ComboBox3->setEditText("50"); },   [&] { e.Edit12->setText("2"); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
      // Stopping first means an active timer can only come from the change that follows. Each
      // change must also really alter its control, as Qt sends no signal for a value already set.
      e.StopBlinking();
      changes[i]();
      EXPECT_TRUE(e.Timer1->isActive()) << i;
    }
    e.StopBlinking();
    // Loading a script fills the same controls that a user edits, yet it must not count as an
    // edit, or opening a stored stamp would start the blinking.
    e.ReadStampScript({"\\text read", "\\x left"});
    EXPECT_FALSE(e.Timer1->isActive());
    e.TntEdit1->setText("again");
    // One tick leaves the caption blank, so hiding the form is tested at the phase where it has to
    // restore the text. Without that, the shared editor would come up next time with an empty
    // button.
    e.Timer1Timer();
    e.hide();
    EXPECT_FALSE(e.Timer1->isActive());
    EXPECT_EQ(e.Button1->text().toStdString(), "Refresh Preview");
  });
}

// Opens a stored stamp and inspects the rendered picture, then switches paper. The renderer is
// linked into the test installation first, because the preview needs a real picture here.
TEST_F(StampEditorForm, EditModeDrawsThePreviewAtOnce) {
  std::filesystem::create_symlink(TESSA_VRIMG_PROGRAM, root.path + "modules/vrimg");
  config::StampBody text;
  // Wide letters at 120 points put enough ink on the middle row of the small picture for the pixel
  // count below to find.
  text.text = "WWWWWW";
  text.fontSize = 120;
  list->Stamps = {{"big", config::kStampText, config::WriteStampScript(text), "0", true}};
  // The listing is taken before the editor opens and compared after it closes, so a working file
  // left behind by either preview shows up as a difference.
  const auto before = tessatest::FolderEntries(config::GetWorkTempFolder());
  scripts.On("TForm10", [&](QDialog& d) {
    auto& e = static_cast<TForm10&>(d);
    EXPECT_FALSE(e.Timer1->isActive());
    // An ASSERT, since the pixel reads below need a picture.
    ASSERT_FALSE(e.Image1->pixmap().isNull());
    const QImage picture = e.Image1->pixmap().toImage();
    // The picture keeps the proportions of the paper: 166/215 is about 0.772, and Letter is
    // 8.5/11, about 0.773. For Legal, 161/265 and 8.5/14 are both about 0.607.
    EXPECT_EQ(picture.size(), QSize(166, 215));
    EXPECT_GE(e.Image1->width(), 166);
    EXPECT_GE(e.Image1->height(), 215);
    int dark = 0;
    // Counts pixels darker than mid-gray along the middle row, where a centred stamp lies. More
    // than ten shows that text was drawn, without depending on exact glyph shapes or smoothing.
    for (int x = 0; x < picture.width(); ++x) dark += qGray(picture.pixel(x, picture.height() / 2)) < 128;
    EXPECT_GT(dark, 10);
    // Legal paper: a narrower, taller picture.
    e.ComboBox7->setCurrentIndex(1);
    e.RefreshPreview();
    EXPECT_EQ(e.Image1->size(), QSize(161, 265));
  });
  // The one editor keeps its paper choice between stamps.
  StampEditor().ComboBox7->setCurrentIndex(0);
  StampEditor().Open(*list, 0);
  EXPECT_EQ(tessatest::FolderEntries(config::GetWorkTempFolder()), before);
}

TEST_F(StampEditorForm, FontListTakesTheStandardNamesThenTheInstalledTrueTypeFamilies) {
  const std::vector<std::string> names = StampFontNames();
  const std::vector<std::string> standard = {
      "Courier",          "Courier-Bold", "Courier-BoldOblique", "Courier-Oblique", "Helvetica",
      "Helvetica-Bold",   "Helvetica-BoldOblique", "Helvetica-Oblique", "Symbol", "Times-Bold",
      "Times-BoldItalic", "Times-Italic", "Times-Roman", "ZapfDingbats"};
  // Fourteen standard names and one separator make 15 entries. The ASSERT guards the iterator
  // arithmetic and the index 14 below, which would run past the end of a shorter list.
  ASSERT_GE(names.size(), 15u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 14), standard);
  EXPECT_EQ(names[14], std::string(44, '-'));
  // fontconfig's own listing, through the same name filter.
  std::set<std::string> expected;
  // Asks for the first family name of each TrueType font only. Several files share a family, so
  // the lines repeat; the set drops duplicates and sorts, which means StampFontNames must return
  // its installed part unique and in the same order.
  std::istringstream listed(
      tessatest::Run({"/usr/bin/fc-list", "--format", "%{family[0]}\n", ":fontformat=TrueType"}).output);
  for (std::string line; std::getline(listed, line);)
    if (!line.empty() && IsListableFontName(line)) expected.insert(line);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 15, names.end()),
            std::vector<std::string>(expected.begin(), expected.end()));
  // Spaces, digits and the marks & , - _ @ pass along with Latin letters. A dot, a bracket or a
  // character outside ASCII rules the name out.
  const std::pair<const char*, bool> filter[] = {{"Liberation Sans", true}, {"A&B, x-y_z@1", true},
                                                 {"Noto Sans CJK 日本", false}, {"Font (Bold)", false},
                                                 {"Font.Name", false}};
  for (const auto& [name, listable] : filter) EXPECT_EQ(IsListableFontName(name), listable) << name;
}

// Three scripts are queued and used in the order the picker is opened: accept for a text stamp,
// accept for a text box, then cancel. Each one also checks what the previous one left in the
// editor's state.
TEST_F(StampEditorForm, FontPicker) {
  scripts.On("TForm11", [&](QDialog& d) {
    auto& f = static_cast<TForm11&>(d);
    ExpectCaptions(f, {{"Label1", "Font:"}, {"Label4", "Size:"}, {"CheckBox1", "Embed"}, {"CheckBox2", "Subset"},
                       {"Button1", "OK"}, {"Button2", "Cancel"}, {"Panel1", "WATERMARK"}});
    EXPECT_EQ(f.windowTitle().toStdString(), "Font");
    EXPECT_EQ(f.ComboBox1->itemText(0).toStdString(), "6 pt");
    EXPECT_EQ(f.ComboBox1->count(), 14);
    // The editor's "Arial" is not a listed name: Helvetica it is.
    EXPECT_EQ(f.ListBox1->currentItem()->text().toStdString(), "Helvetica");
    // The replacement is already in the editor's state while the picker is still open, before OK
    // is pressed.
    EXPECT_EQ(StampEditor().State.fontName, "Helvetica");
    EXPECT_EQ(f.ComboBox1->currentText().toStdString(), "60 pt");
    // The second combo and its label concern line spacing, which a text stamp does not use; the
    // next script finds the label shown for a text box. isVisibleTo asks about the control within
    // its form, whether or not the form is on screen.
    EXPECT_FALSE(f.Label2->isVisibleTo(&f));
    EXPECT_FALSE(f.CheckBox2->isEnabled());
    f.CheckBox1->setChecked(true);
    // Subset depends on Embed: switching Embed on enables and ticks it, switching it off clears
    // and disables it, so a subset without embedding cannot be chosen.
    EXPECT_TRUE(f.CheckBox2->isChecked() && f.CheckBox2->isEnabled());
    f.CheckBox1->setChecked(false);
    EXPECT_TRUE(!f.CheckBox2->isChecked() && !f.CheckBox2->isEnabled());
    f.CheckBox1->setChecked(true);
    tessatest::ExpectScreenshot(f, "TForm11");
    // Row 1 of the standard names is Courier-Bold. The size is typed in capitals to show that the
    // unit is read without regard to case; it comes back as "14 pt".
    f.ListBox1->setCurrentRow(1);
    f.ComboBox1->setEditText("14 PT");
    Click(f, "Button1");
  });
  scripts.On("TForm11", [&](QDialog& d) {
    auto& f = static_cast<TForm11&>(d);
    EXPECT_EQ(f.ListBox1->currentItem()->text().toStdString(), "Courier-Bold");
    EXPECT_EQ(f.ComboBox1->currentText().toStdString(), "14 pt");
    EXPECT_TRUE(f.Label2->isVisibleTo(&f));
    EXPECT_EQ(f.ComboBox2->currentText().toStdString(), "0");
    // A size that is not a number becomes 12, as the third script sees on opening.
    f.ComboBox1->setEditText("big");
    f.ComboBox2->setEditText("10");
    Click(f, "Button1");
  });
  scripts.On("TForm11", [&](QDialog& d) {
    auto& f = static_cast<TForm11&>(d);
    EXPECT_EQ(f.ComboBox1->currentText().toStdString(), "12 pt");
    // These choices differ from the stored ones, so the Cancel that follows would be caught if it
    // saved them.
    f.ListBox1->setCurrentRow(0);
    f.ComboBox1->setEditText("30 pt");
    Click(f, "Button2");
  });
  OnNewStamp([&](TForm10& e) {
    Click(e, "SpeedButton6");
    EXPECT_EQ(e.State.fontName, "Courier-Bold");
    EXPECT_EQ(e.State.fontSize, 14);
    EXPECT_TRUE(e.State.fontEmbed && e.State.fontSubset);
    EXPECT_TRUE(e.Timer1->isActive());
    e.PageControl1->setCurrentIndex(config::kStampTextBox);
    // Lower case on purpose: the picker must still find the listed "Courier-Bold" instead of
    // falling back to Helvetica, and the state must end up with the listed spelling.
    e.State.fontName = "courier-bold";
    Click(e, "SpeedButton2");
    EXPECT_EQ(e.State.fontSize, 12);
    EXPECT_EQ(e.State.lineSpacing, 10);
    Click(e, "SpeedButton2");  // cancelled
    EXPECT_EQ(e.State.fontName, "Courier-Bold");
    EXPECT_EQ(e.State.fontSize, 12);
    const std::vector<std::string> body = config::WriteStampScript(e.Body());
    for (const char* line : {"\\font Courier-Bold", "\\fontsize 12", "\\linespacing 10", "\\fontembed true"})
      EXPECT_NE(std::find(body.begin(), body.end(), line), body.end()) << line;
  });
}

TEST_F(StampEditorForm, ColorPicker) {
  // The conversion to 0xRRGGBB: a gray byte is repeated three times, and RGB drops anything above
  // 24 bits. CMYK packs one byte each with C highest and K lowest, so full cyan removes the red
  // and gives 0x00FFFF, while full K gives black.
  EXPECT_EQ(StampColorRgb(config::kColorGray, 0x80), 0x808080u);
  EXPECT_EQ(StampColorRgb(config::kColorRgb, 0x12345678), 0x345678u);
  EXPECT_EQ(StampColorRgb(config::kColorCmyk, 0xFF000000), 0x00FFFFu);
  EXPECT_EQ(StampColorRgb(config::kColorCmyk, 0x000000FF), 0x000000u);
  auto tabs = [](TForm12& f) {
    std::string t;
    for (int i = 0; i < f.TabControl1->count(); ++i) t += (i ? "|" : "") + f.TabControl1->tabText(i).toStdString();
    return t;
  };
  // Fill only (mode 0): RGB through the boxes and the system colour dialog.
  scripts.On("TForm12", [&](QDialog& d) {
    auto& f = static_cast<TForm12&>(d);
    EXPECT_EQ(f.windowTitle().toStdString(), "Text Color");
    ExpectCaptions(f, {{"Label1", "Color Space:"}, {"ComboBox1", "GRAY|RGB|CMYK"}, {"Label2", "Black"},
                       {"Label3", "White"}, {"Label4", "R:"}, {"Label5", "G:"}, {"Label6", "B:"},
                       {"Button3", "Pick"}, {"Label7", "C:"}, {"Label8", "M:"}, {"Label9", "Y:"},
                       {"Label10", "K:"}, {"Button1", "OK"}, {"Button2", "Cancel"}});
    EXPECT_EQ(tabs(f), "Fill Color");
    EXPECT_EQ(f.ComboBox1->currentText().toStdString(), "RGB");
    EXPECT_TRUE(f.RgbPanel->isVisibleTo(&f) && !f.GrayPanel->isVisibleTo(&f));
    // The boxes build one value, R highest. 255 gives 0xFF, "x" counts as 0, and 257 keeps its low
    // byte 1, so the result is 0xFF0001.
    f.Edit1->setText("255");
    f.Edit2->setText("x");
    f.Edit3->setText("257");  // masked to 8 bits
    EXPECT_EQ(f.Value[TForm12::Fill], 0xFF0001u);
    prompter.Colors = {0x204080};  // blue 0x20, green 0x40, red 0x80
    Click(f, "Button3");
    EXPECT_EQ(f.Value[TForm12::Fill], 0x804020u);
    tessatest::ExpectScreenshot(f, "TForm12");
    Click(f, "Button1");
  });
  // Fill then stroke (mode 2): CMYK outline, gray fill; then cancelled.
  scripts.On("TForm12", [&](QDialog& d) {
    auto& f = static_cast<TForm12&>(d);
    EXPECT_EQ(tabs(f), "Fill Color|Stroke Color");
    // The tab decides which colour the controls edit. The four numbers pack to 0x010203FF, and
    // going back to the fill tab must reload the boxes from the fill colour: its red 0x80 shows as
    // 128.
    f.TabControl1->setCurrentIndex(1);
    f.ComboBox1->setCurrentIndex(config::kColorCmyk);
    EXPECT_TRUE(f.CmykPanel->isVisibleTo(&f));
    f.Edit4->setText("1");
    f.Edit5->setText("2");
    f.Edit6->setText("3");
    f.Edit7->setText("255");
    f.TabControl1->setCurrentIndex(0);
    EXPECT_EQ(f.Edit1->text().toStdString(), "128");
    f.ComboBox1->setCurrentIndex(config::kColorGray);
    // 200 is 0xC8, which the stamp script at the end writes as "#C8". The next two checks show
    // that the stroke colour keeps its own space and value while the fill changes.
    f.TrackBar1->setValue(200);
    EXPECT_EQ(f.Space[TForm12::Stroke], config::kColorCmyk);
    EXPECT_EQ(f.Value[TForm12::Stroke], 0x010203FFu);
    Click(f, "Button1");
  });
  scripts.On("TForm12", [&](QDialog& d) {
    auto& f = static_cast<TForm12&>(d);
    // Stroke-only text offers a single tab, so this tab must lead to the stroke colour and its
    // stored CMYK space, not to the fill that normally sits first.
    EXPECT_EQ(tabs(f), "Stroke Color");
    EXPECT_EQ(f.ComboBox1->currentText().toStdString(), "CMYK");
    f.Edit7->setText("0");
    Click(f, "Button2");
  });
  OnNewStamp([&](TForm10& e) {
    Click(e, "SpeedButton7");
    EXPECT_EQ(e.State.textColorSpace, config::kColorRgb);
    EXPECT_EQ(e.State.textColor, 0x804020u);
    e.PageControl1->setCurrentIndex(config::kStampTextBox);
    // The rendering mode is set before each click because the picker takes its tabs from it: mode
    // 2 offers fill and stroke, mode 1 stroke only.
    e.ComboBox2->setCurrentIndex(2);
    Click(e, "SpeedButton3");
    e.ComboBox2->setCurrentIndex(1);
    Click(e, "SpeedButton3");  // cancelled: unchanged
    EXPECT_EQ(e.State.strokeColor, 0x010203FFu);
    // Mode 2 uses both colours, so the script can be searched for the fill line and the stroke
    // line together.
    e.ComboBox2->setCurrentIndex(2);
    const std::vector<std::string> body = config::WriteStampScript(e.Body());
    for (const char* line : {"\\textgraycolor #C8", "\\strokecmykcolor #010203FF"})
      EXPECT_NE(std::find(body.begin(), body.end(), line), body.end()) << line;
  });
}

TEST_F(StampEditorForm, AlignmentPicker) {
  struct Case {
    uint8_t before;
    const char* pressed;  // shown pressed on opening
    const char* click;
    uint8_t after;
  };
  // The stored codes are 1 left, 2 right and 3 centre, which is not the order of the buttons. A 0
  // or an unknown 9 opens as left, and the last row shows that 9 becomes 1 even when no button is
  // clicked.
  const Case cases[] = {{0, "SpeedButton1", "SpeedButton3", 2},
                        {3, "SpeedButton2", "SpeedButton1", 1},
                        {2, "SpeedButton3", "SpeedButton2", 3},
                        {9, "SpeedButton1", "", 1}};
  for (const Case& c : cases) {
    // One script per case is queued here and the second loop opens the picker in the same order,
    // so script and stored value stay paired. The scripts keep references into the cases array,
    // which outlives them.
    scripts.On("TForm13", [&](QDialog& d) {
      EXPECT_EQ(d.windowTitle().toStdString(), "Text Alignment");
      ExpectCaptions(d, {{"SpeedButton1", "&Left"}, {"SpeedButton2", "&Center"}, {"SpeedButton3", "&Right"}});
      for (const char* b : {"SpeedButton1", "SpeedButton2", "SpeedButton3"})
        EXPECT_EQ(Control<QPushButton>(d, b)->isChecked(), std::string(b) == c.pressed) << b;
      if (c.before == 0) tessatest::ExpectScreenshot(d, "TForm13");
      if (*c.click) {
        Click(d, c.click);
        // Choosing an alignment also closes the picker; the form has no OK button to press.
        EXPECT_FALSE(d.isVisible());
      }
    });
  }
  OnNewStamp([&](TForm10& e) {
    e.PageControl1->setCurrentIndex(config::kStampTextBox);
    for (const Case& c : cases) {
      e.State.boxAlign = c.before;
      Click(e, "SpeedButton4");
      EXPECT_EQ(e.State.boxAlign, c.after);
    }
    // The last case left the alignment at 1, and the script's opening line carries that code.
    EXPECT_EQ(config::WriteStampScript(e.Body()).front(), "\\starttextbox 1");
  });
}

TEST_F(StampEditorForm, VariablePicker) {
  const std::vector<std::string>& lines = StampVariableLines();
  EXPECT_EQ(lines.front(), "%PAGE% - current page number");
  EXPECT_EQ(lines.back(), "%N% - new line (TextBox stamp only)");
  // Every variable the toolkit expands is offered.
  for (const char* v : {"%PAGES%", "%FILENAME%", "%FNAME%", "%WEEKDAY%", "%WEEKDAY_SHORT%", "%MONTH%",
                        "%MONTHNAME%", "%MONTHNAME_SHORT%", "%YEAR%", "%YEAR_SHORT%", "%DAY%", "%DAY_YEAR%",
                        "%HOUR%", "%HOURS%", "%MINUTES%", "%SECONDS%", "%AMPM%", "%DATE%", "%TIME%", "%DATETIME%",
                        "%AUTHOR%", "%TITLE%", "%SUBJECT%", "%KEYWORDS%", "%BATES%", "%BATES#"})
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(v, 0) == 0; }))
        << v;
  // Queues one visit to the picker. An empty prefix means look and close; otherwise the first line
  // starting with the prefix is inserted by button or by double click. Prefix and flag are
  // captured by copy, because the script runs after this call has returned.
  auto pick = [&](const std::string& prefix, bool doubleClick) {
    scripts.On("TForm14", [&, prefix, doubleClick](QDialog& d) {
      auto& f = static_cast<TForm14&>(d);
      EXPECT_EQ(f.windowTitle().toStdString(), "Insert Variable");
      ExpectCaptions(f, {{"Button1", "Insert"}, {"Button2", "Close"}});
      // Nothing is selected on opening, so Insert stays disabled until a line is chosen.
      EXPECT_FALSE(f.Button1->isEnabled());
      if (prefix.empty()) {
        tessatest::ExpectScreenshot(f, "TForm14");
        Click(f, "Button2");
        return;
      }
      const auto found = f.ListBox1->findItems(QString::fromStdString(prefix), Qt::MatchStartsWith);
      ASSERT_FALSE(found.isEmpty());
      f.ListBox1->setCurrentItem(found.first());
      EXPECT_TRUE(f.Button1->isEnabled());
      if (doubleClick) emit f.ListBox1->itemDoubleClicked(found.first());
      else Click(f, "Button1");
      EXPECT_FALSE(f.isVisible());
    });
  };
  // The order of these four matches the four button clicks below: close, insert, double click,
  // then the text box.
  pick("", false);
  pick("%PAGE%", false);
  pick("%BATES#", true);
  pick("%N%", false);
  OnNewStamp([&](TForm10& e) {
    e.TntEdit1->setText("Page ");
    Click(e, "SpeedButton5");
    EXPECT_EQ(e.TntEdit1->text().toStdString(), "Page ");
    Click(e, "SpeedButton5");
    EXPECT_EQ(e.TntEdit1->text().toStdString(), "Page %PAGE%");
    // "Page " has 5 characters and "%PAGE%" has 6, so the cursor belongs at 11. The next variable
    // then follows directly behind this one.
    EXPECT_EQ(e.TntEdit1->cursorPosition(), 11);
    Click(e, "SpeedButton5");
    // The Bates entry is inserted whole, with its start and digit settings, and not just the
    // prefix used to find it.
    EXPECT_EQ(e.TntEdit1->text().toStdString(), "Page %PAGE%%BATES#START=1#DIGITS=6%");
    e.PageControl1->setCurrentIndex(config::kStampTextBox);
    e.TntMemo1->setPlainText("first\nsecond ");
    Click(e, "SpeedButton1");
    EXPECT_EQ(e.TntMemo1->toPlainText().toStdString(), "first\nsecond %N%");
    // The cursor must end behind the inserted variable so that typing continues there. Here that
    // is the end of the whole text, second line included.
    EXPECT_EQ(e.TntMemo1->textCursor().position(), int(e.TntMemo1->toPlainText().size()));
  });
}

// The browse buttons ask the real PDF information library.
class StampEditorBrowse : public StampEditorForm {
protected:
  // Registers the library before a test asks it about a file. A fatal failure in SetUp makes
  // GoogleTest skip the test body, so a failed registration is reported by its own error text and
  // not as wrong sizes or page counts.
  void SetUp() override {
    StampEditorForm::SetUp();
    std::string error;
    ASSERT_TRUE(platform::automation::CallLibraryRegistration(TESSA_DOCPROBELIB, false, &error)) << error;
  }
};

TEST_F(StampEditorBrowse, PictureSizesAndOverlayPdfs) {
  const std::string png = root.path + "logo.png";
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "40x30", "xc:red", png}).code, 0);
  const std::string plain = root.path + "three.pdf", locked = root.path + "locked.pdf", text = root.path + "n.pdf";
  tessatest::WriteWholeFile(plain, tessatest::MakeClassicPdf(3, "t", "a"));
  // The user password is empty and only the owner password is set, so the file opens without
  // asking for one yet still counts as encrypted. That is the case the overlay check has to
  // refuse.
  ASSERT_EQ(tessatest::Run({"/usr/bin/qpdf", "--encrypt", "", "owner", "256", "--", plain, locked}).code, 0);
  tessatest::WriteWholeFile(text, "not a PDF");
  // The result is the page count, with 0 for a file that cannot be used. Neither of these two
  // files may raise a prompt.
  EXPECT_EQ(CheckOverlayPdf(plain), 3);
  EXPECT_EQ(CheckOverlayPdf(text), 0);
  EXPECT_TRUE(prompter.Calls.empty());

  OnNewStamp([&](TForm10& e) {
    // The prompter answers the file dialog with this path, so the click runs the whole browse step
    // without a user. The picture's 40 by 30 pixels then fill the width and height boxes.
    prompter.Paths = {png};
    e.PageControl1->setCurrentIndex(config::kStampImage);
    Click(e, "BitBtn3");
    EXPECT_EQ(e.TntEdit2->text().toStdString(), png);
    EXPECT_EQ(e.Edit10->text().toStdString(), "40");
    EXPECT_EQ(e.Edit11->text().toStdString(), "30");

    e.PageControl1->setCurrentIndex(config::kStampPdfPage);
    struct Case {
      std::string file;
      std::string path, count;
      const char* message;
    };
    // A good file comes before each refused one, so the empty path and the count of 1 show that a
    // refusal clears the earlier choice instead of leaving "3" and the old path standing.
    const Case cases[] = {{plain, plain, "3", nullptr},
                          {locked, "", "1", "Encrypted PDF files are not supported as PDF overlays!!!"},
                          {plain, plain, "3", nullptr},
                          {text, "", "1", nullptr}};
    for (const Case& c : cases) {
      // Calls pile up across clicks, so they are cleared to make the message count belong to this
      // case alone.
      prompter.Calls.clear();
      prompter.Paths = {c.file};
      Click(e, "BitBtn4");
      EXPECT_EQ(e.TntEdit3->text().toStdString(), c.path) << c.file;
      EXPECT_EQ(e.Label38->text().toStdString(), c.count) << c.file;
      const auto messages = std::count_if(prompter.Calls.begin(), prompter.Calls.end(),
                                          [](const auto& call) { return call.what == "Message"; });
      // An ASSERT because back() below needs at least one recorded call.
      ASSERT_EQ(messages, c.message ? 1 : 0) << c.file;
      if (c.message) {
        EXPECT_EQ(prompter.Calls.back().caption, "Error");
        EXPECT_EQ(prompter.Calls.back().text, c.message);
      }
    }
    // Refused at browse time: the stamp holds no overlay.
    e.Edit1->setText("overlay");
    prompter.Paths = {locked};
    Click(e, "BitBtn4");
    // Creating the stamp still succeeds after the refusal. The list must gain exactly one entry,
    // and no line of its script may import a page.
    Click(e, "BitBtn1");
  });
  ASSERT_EQ(list->Stamps.size(), 1u);
  for (const std::string& line : list->Stamps[0].body) EXPECT_EQ(line.find("\\importpdfpage"), std::string::npos);
}

}  // namespace
}  // namespace dialogs
