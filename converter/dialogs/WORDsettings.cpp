/*
 * Defines the Word parser's settings dialog as data, a list of rows plus hooks, and adds what rows
 * cannot express: an editable table of heading styles, rules that tie controls together, and the
 * code page names. MakeForm hands these functions to the form. Between BuildHeadings, which fills
 * the table from the published styles, and CommitHeadings, which publishes and saves it, the
 * edited headings live as text in the tree's rows. The helpers find controls by object name, so
 * the names must agree across all these functions.
 */
#include "converter/dialogs/WORDsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "converter/dialogs/HeadingEdit.h"
#include "platform/text.h"

namespace dialogs {

namespace {

using config::TParserInfo;
using config::TWordParserConfig;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The names of the list, in its order, with the numbers of the matching
// members of the Office encoding enumeration.
const std::vector<std::pair<const char*, int>>& CodePages() {
  // This one table supplies the items of the encoding list and both lookups between name and
  // number, so a new code page is added here alone. The names are also the keys of CodePageByName,
  // so changing one changes what that lookup accepts.
  static const std::vector<std::pair<const char*, int>> pages = {
      {"Auto Detect", 50001}, {"Western", 1252}, {"Thai", 874}, {"JapaneseShiftJIS", 932},
      {"SimplifiedChineseGBK", 936}, {"Korean", 949}, {"TraditionalChineseBig5", 950},
      {"UnicodeLittleEndian", 1200}, {"UnicodeBigEndian", 1201}, {"CentralEuropean", 1250}, {"Cyrillic", 1251},
      {"Greek", 1253}, {"Turkish", 1254}, {"Hebrew", 1255}, {"Arabic", 1256}, {"Baltic", 1257},
      {"Vietnamese", 1258}, {"ISO88591Latin1", 28591}, {"ISO88592CentralEurope", 28592},
      {"ISO88593Latin3", 28593}, {"ISO88594Baltic", 28594}, {"ISO88595Cyrillic", 28595},
      {"ISO88596Arabic", 28596}, {"ISO88597Greek", 28597}, {"ISO88598Hebrew", 28598},
      {"ISO88599Turkish", 28599}, {"ISO885915Latin9", 28605}, {"ISO2022JPNoHalfwidthKatakana", 50220},
      {"ISO2022JPJISX02021984", 50221}, {"ISO2022JPJISX02011989", 50222}, {"ISO2022KR", 50225},
      {"ISO2022CNTraditionalChinese", 50227}, {"ISO2022CNSimplifiedChinese", 50229}, {"MacRoman", 10000},
      {"MacJapanese", 10001}, {"MacTraditionalChineseBig5", 10002}, {"MacKorean", 10003}, {"MacArabic", 10004},
      {"MacHebrew", 10005}, {"MacGreek1", 10006}, {"MacCyrillic", 10007}, {"MacSimplifiedChineseGB2312", 10008},
      {"MacRomania", 10010}, {"MacUkraine", 10017}, {"MacLatin2", 10029}, {"MacIcelandic", 10079},
      {"MacTurkish", 10081}, {"MacCroatia", 10082}, {"EBCDICUSCanada", 37}, {"EBCDICInternational", 500},
      {"EBCDICMultilingualROECELatin2", 870}, {"EBCDICGreekModern", 875}, {"EBCDICTurkishLatin5", 1026},
      {"EBCDICGermany", 20273}, {"EBCDICDenmarkNorway", 20277}, {"EBCDICFinlandSweden", 20278},
      {"EBCDICItaly", 20280}, {"EBCDICLatinAmericaSpain", 20284}, {"EBCDICUnitedKingdom", 20285},
      {"EBCDICJapaneseKatakanaExtended", 20290}, {"EBCDICFrance", 20297}, {"EBCDICArabic", 20420},
      {"EBCDICGreek", 20423}, {"EBCDICHebrew", 20424}, {"EBCDICKoreanExtended", 20833}, {"EBCDICThai", 20838},
      {"EBCDICIcelandic", 20871}, {"EBCDICTurkish", 20905}, {"EBCDICRussian", 20880},
      {"EBCDICSerbianBulgarian", 21025}, {"EBCDICJapaneseKatakanaExtendedAndJapanese", 50930},
      {"EBCDICUSCanadaAndJapanese", 50931}, {"EBCDICKoreanExtendedAndKorean", 50933},
      {"EBCDICSimplifiedChineseExtendedAndSimplifiedChinese", 50935},
      {"EBCDICUSCanadaAndTraditionalChinese", 50937}, {"EBCDICJapaneseLatinExtendedAndJapanese", 50939},
      {"OEMUnitedStates", 437}, {"OEMGreek437G", 737}, {"OEMBaltic", 775}, {"OEMMultilingualLatinI", 850},
      {"OEMMultilingualLatinII", 852}, {"OEMCyrillic", 855}, {"OEMTurkish", 857}, {"OEMPortuguese", 860},
      {"OEMIcelandic", 861}, {"OEMHebrew", 862}, {"OEMCanadianFrench", 863}, {"OEMArabic", 864},
      {"OEMNordic", 865}, {"OEMCyrillicII", 866}, {"OEMModernGreek", 869}, {"EUCJapanese", 51932},
      {"EUCChineseSimplifiedChinese", 51936}, {"EUCKorean", 51949}, {"EUCTaiwaneseTraditionalChinese", 51950},
      {"ISCIIDevanagari", 57002}, {"ISCIIBengali", 57003}, {"ISCIITamil", 57004}, {"ISCIITelugu", 57005},
      {"ISCIIAssamese", 57006}, {"ISCIIOriya", 57007}, {"ISCIIKannada", 57008}, {"ISCIIMalayalam", 57009},
      {"ISCIIGujarati", 57010}, {"ISCIIPunjabi", 57011}, {"ArabicASMO", 708}, {"ArabicTransparentASMO", 720},
      {"KoreanJohab", 1361}, {"TaiwanCNS", 20000}, {"TaiwanTCA", 20001}, {"TaiwanEten", 20002},
      {"TaiwanIBM5550", 20003}, {"TaiwanTeleText", 20004}, {"TaiwanWang", 20005}, {"IA5IRV", 20105},
      {"IA5German", 20106}, {"IA5Swedish", 20107}, {"IA5Norwegian", 20108}, {"USASCII", 20127}, {"T61", 20261},
      {"ISO6937NonSpacingAccent", 20269}, {"KOI8R", 20866}, {"ExtAlphaLowercase", 21027}, {"KOI8U", 21866},
      {"Europa3", 29001}, {"HZGBSimplifiedChinese", 52936}, {"UTF7", 65000}, {"UTF8", 65001},
  };
  return pages;
}

// Works only after BuildHeadings has created the view under this name.
QTreeWidget* Headings(TParserSettingsDLG& d) { return Control<QTreeWidget>(d, "TntListView1"); }

// The texts are the data: column 1 must be exactly "yes" or "no" and column 2 a plain number,
// because EditHeading and CommitHeadings read them back. The built-in flag is not set here; each
// caller stores it under Qt::UserRole in column 0.
QTreeWidgetItem* AddHeadingRow(QTreeWidget* view, const std::string& name, bool enabled, const QString& level) {
  auto* item = new QTreeWidgetItem(view, {Q(name), enabled ? "yes" : "no", level});
  item->setTextAlignment(1, Qt::AlignHCenter);
  item->setTextAlignment(2, Qt::AlignHCenter);
  return item;
}

// Sets Edit and Delete to suit the current row, and turns both off when there is none or the view
// is disabled. A heading that is built in can be edited but not deleted.
void HeadingClick(TParserSettingsDLG& d) {
  QTreeWidgetItem* row = Headings(d)->currentItem();
  const bool on = Headings(d)->isEnabled();
  Control<QPushButton>(d, "SpeedButton1")->setEnabled(on && row);
  Control<QPushButton>(d, "SpeedButton3")->setEnabled(on && row && !IsBuiltInHeading(S(row->text(0))));
}

// A null row means a new heading. The row is changed, or a new one added, only after the edit
// dialog is accepted, so cancelling leaves the table as it was.
void EditHeading(TParserSettingsDLG& d, QTreeWidgetItem* row) {
  THeadingEditDlg edit(&d);
  if (row) {
    edit.Edit1->setText(row->text(0));
    edit.Edit1->setCursorPosition(int(row->text(0).size()));
    // The name of a built-in heading is fixed; its tick and level can still be changed.
    edit.Edit1->setReadOnly(IsBuiltInHeading(S(row->text(0))));
    edit.CheckBox1->setChecked(row->text(1) == "yes");
    bool ok = false;
    const int level = row->text(2).toInt(&ok);
    // Levels count from 1 and list indexes from 0, so level 3 selects index 2. Text that is not a
    // number selects nothing.
    edit.ComboBox1->setCurrentIndex(ok ? level - 1 : -1);
  } else {
    edit.ComboBox1->setCurrentIndex(0);
  }
  if (RunModal(edit) != QDialog::Accepted) return;
  const QString yes = edit.CheckBox1->isChecked() ? "yes" : "no";
  if (row) {
    row->setText(0, edit.Edit1->text());
    row->setText(1, yes);
    row->setText(2, edit.ComboBox1->currentText());
  } else {
    // Rows added here are not built in, whatever their name.
    AddHeadingRow(Headings(d), S(edit.Edit1->text()), yes == "yes", edit.ComboBox1->currentText())
        ->setData(0, Qt::UserRole, false);
  }
}

// Builds the parts that do not fit a settings row: the heading table with its three buttons on
// page 2, Bookmarks, and the margin note on page 4, Advanced Settings. The object names given here
// are the ones that Control and EnableAll look up later.
void BuildHeadings(TParserSettingsDLG& d) {
  QWidget* page = d.Page(2);
  auto* view = new QTreeWidget(page);
  view->setObjectName("TntListView1");
  view->setRootIsDecorated(false);
  view->setSortingEnabled(false);
  view->setHeaderLabels({"Style", "Enabled", "Level"});
  view->setColumnWidth(0, 250);
  view->setColumnWidth(1, 65);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  // Cells cannot be typed into, so changes to a row go through EditHeading, which keeps the "yes"
  // and "no" texts and the level in the form CommitHeadings expects.
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setGeometry(8, 120, 350, 180);
  auto* caption = new QLabel("Custom Word Headings:", page);
  caption->setObjectName("Label9");
  caption->setGeometry(8, 100, 200, 18);
  caption->setBuddy(view);
  const std::pair<const char*, const char*> buttons[] = {
      {"SpeedButton2", "&Add"}, {"SpeedButton1", "&Edit"}, {"SpeedButton3", "&Delete"}};
  int y = 120;
  for (const auto& [name, caption] : buttons) {
    auto* b = new QPushButton(caption, page);
    b->setObjectName(name);
    b->setGeometry(370, y, 80, 26);
    y += 32;
  }
  // The built-in flag travels with its row, unseen, so that CommitHeadings can write it back
  // unchanged.
  for (const config::CustomHeadingRec& h : *config::HeadingStyles())
    AddHeadingRow(view, h.Name, h.Enabled, QString::number(h.Level))->setData(0, Qt::UserRole, h.BuiltIn);
  // Nothing is selected yet, so there is no row to edit or delete.
  Control<QPushButton>(d, "SpeedButton1")->setEnabled(false);
  Control<QPushButton>(d, "SpeedButton3")->setEnabled(false);
  QObject::connect(view, &QTreeWidget::itemSelectionChanged, &d, [&d] { HeadingClick(d); });
  // A double click does the same as the Edit button. Both check for a current row first, because
  // EditHeading would take null as a request to add one.
  QObject::connect(view, &QTreeWidget::itemDoubleClicked, &d, [&d] {
    if (Headings(d)->currentItem()) EditHeading(d, Headings(d)->currentItem());
  });
  QObject::connect(Control<QPushButton>(d, "SpeedButton1"), &QPushButton::clicked, &d, [&d] {
    if (Headings(d)->currentItem()) EditHeading(d, Headings(d)->currentItem());
  });
  QObject::connect(Control<QPushButton>(d, "SpeedButton2"), &QPushButton::clicked, &d,
                   [&d] { EditHeading(d, nullptr); });
  QObject::connect(Control<QPushButton>(d, "SpeedButton3"), &QPushButton::clicked, &d, [&d] {
    // Deleting an item also takes it out of the view, and deleting null does nothing. HeadingClick
    // follows because another row, or none, may now be current.
    delete Headings(d)->currentItem();
    HeadingClick(d);
  });
  auto* note = new QLabel("Note: enter -1.00 to preserve the default document margins.", d.Page(4));
  note->setObjectName("Label20");
  note->setGeometry(d.Page(4)->width() / 2, 270, 230, 36);
  note->setWordWrap(true);
}

// The rows replace the program's list, written at once so that the reload
// its owner sends finds them.
bool CommitHeadings(TParserSettingsDLG& d) {
  // The list is rebuilt from the rows in their order on screen, so deleted rows simply do not
  // appear in it.
  config::HeadingStyleList styles;
  QTreeWidget* view = Headings(d);
  for (int i = 0; i < view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = view->topLevelItem(i);
    config::CustomHeadingRec h;
    h.Name = S(row->text(0));
    h.Enabled = row->text(1) == "yes";
    bool ok = false;
    h.Level = row->text(2).toInt(&ok);
    // toInt yields 0 for text that is not a number; such a row gets level 1 instead.
    if (!ok) h.Level = 1;
    h.BuiltIn = row->data(0, Qt::UserRole).toBool();
    styles.push_back(h);
  }
  // SaveHeadingStyles is given no list, so the new one is published before it is saved. The
  // previous list is held here and published again if the save fails, which keeps the program in
  // step with what it had before.
  const auto before = config::HeadingStyles();
  config::PublishHeadingStyles(styles);
  if (config::SaveHeadingStyles()) return true;
  config::PublishHeadingStyles(*before);
  Prompt().Message(MessageKind::Error, "Error", "The heading styles could not be saved to headings.ini.");
  return false;
}

// The four dependent boxes need CheckBox11 to be both ticked and enabled, so they are also off
// when native export has locked it.
void FormFieldsClick(TParserSettingsDLG& d) {
  const bool on = d.Box("CheckBox11")->isChecked() && d.Box("CheckBox11")->isEnabled();
  d.EnableAll({"CheckBox12", "CheckBox13", "CheckBox14", "CheckBox15"}, on);
}

// Applies the choice between native export and the parser's own conversion. With native export the
// affected options are set to fixed values and locked. Without it they are only unlocked: the
// fixed values stay, and ticks the user had before are not brought back.
void NativeClick(TParserSettingsDLG& d) {
  const bool native = d.Box("CheckBox19")->isChecked();
  if (native) {
    // The link options are forced on here, while comments, text boxes, named destinations, form
    // fields and print codes are forced off below.
    d.SetBoxes({"CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5"}, true, false);
    d.SetBoxes({"CheckBox6", "CheckBox7", "CheckBox10", "CheckBox11", "CheckBox22"}, false, false);
    for (const char* c : {"ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4", "ComboBox5", "ComboBox6"}) {
      d.List(c)->setCurrentIndex(0);
      d.List(c)->setEnabled(false);
    }
    d.SetBoxes({"CheckBox16"}, true, false);
  } else {
    d.EnableAll({"CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5", "CheckBox6", "CheckBox7", "CheckBox10",
                 "CheckBox11", "CheckBox22", "ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4", "ComboBox5",
                 "ComboBox6", "CheckBox16"},
                true);
  }
  d.EnableAll({"SpeedButton1", "SpeedButton2", "SpeedButton3", "TntListView1"}, !native);
  // Has to follow the changes above, since it reads the tick and the enabled state of CheckBox11
  // that they have just set.
  FormFieldsClick(d);
  // EnableAll has just enabled Edit and Delete whatever the selection, so they are narrowed again
  // to suit the current row.
  if (!native) HeadingClick(d);
}

// Describes the dialog for the shared settings code. The control names are not in the order shown
// on screen, and the handlers refer to them as text, so a renamed control must also be renamed in
// NativeClick, FormFieldsClick and the handler list.
SettingsForm MakeForm() {
  std::vector<std::string> depth;
  // Gives "1" to "8" at indexes 0 to 7 and "All" at index 8. Text and index differ by one, which
  // is why the row using this list is marked As::PlusOne.
  for (int i = 1; i <= 8; ++i) depth.push_back(std::to_string(i));
  depth.push_back("All");
  // The last number of a row is its page, an index into the titles given to the form below; rows
  // that leave it out go on page 0. In the .TXT open format row, items and codes pair up by
  // position: the codes skip 2, so "Rich text (RTF)" goes with 3.
  std::vector<SettingRow> rows = {
      {Ctl::Check, "CheckBox1", "Convert Word Headings to PDF Bookmarks", "CreateBookmarks"},
      {Ctl::Check, "CheckBox2", "Convert Hyperlinks", "ConvertInternetLinks"},
      {Ctl::Check, "CheckBox4", "Convert Table of Content links", "CreateLinksFromTOC"},
      {Ctl::Check, "CheckBox3", "Convert Cross-reference links", "ConvertCrossReferenceLinks"},
      {Ctl::Check, "CheckBox5", "Convert Cross-document links", "ConvertCrossDocLinks"},
      {Ctl::Check, "CheckBox6", "Convert Word Comments to PDF Notes", "ConvertCommentstoPDFNotes"},
      {Ctl::Check, "CheckBox7", "Convert Word Text Boxes to PDF Article Threads",
       "ConvertTextBoxesToArticleThreads"},
      {Ctl::Check, "CheckBox8", "Convert Word Document Info", "ConvertDocInfo"},
      {Ctl::Check, "CheckBox19", "Use MS Word 2007/2010 native PDF export (faster conversion)",
       "UseNativePDFExport"},
      {Ctl::Check, "CheckBox9", "Link Footnotes and Endnotes", "ConvertFootnoteLinks", {},
       As::Plain, {}, 0, 0, 1},
      {Ctl::List, "ComboBox1", "Type:", "LinkType", LinkTypeItems(), As::Plain, {}, 0, 0, 1},
      {Ctl::List, "ComboBox2", "Color:", "LinkColor", LinkColorItems(), As::Plain, {}, 0, 0, 1},
      {Ctl::List, "ComboBox3", "Highlight:", "LinkHighlight", LinkHighlightItems(), As::Plain,
       {}, 0, 0, 1},
      {Ctl::List, "ComboBox4", "Border Style:", "LinkStyle", LinkStyleItems(), As::Plain, {}, 0,
       0, 1},
      {Ctl::Check, "CheckBox10", "Convert Word Bookmarks into PDF named destinations",
       "ConvertBookmarksToNamedDest", {}, As::Plain, {}, 0, 0, 2},
      {Ctl::List, "ComboBox6", "Automatically open bookmarks in PDF document to depth:",
       "BookmarkOpenDepth", depth, As::PlusOne, {}, 0, 0, 2},
      {Ctl::List, "ComboBox5", "Destination magnification:", "BookmarkMagnification",
       {"Inherit Zoom", "Fit page width to window", "Fit page height to window", "Fit page to window"}, As::Plain, {},
       0, 0, 2},
      {Ctl::Check, "CheckBox11", "Convert Form Fields", "ConvertFormFields", {}, As::Plain, {}, 0,
       0, 3},
      {Ctl::Check, "CheckBox12", "Auto Rename Form Fields", "AutorRenameFormFields", {},
       As::Plain, {}, 0, 0, 3},
      {Ctl::Check, "CheckBox13", "Hide TextInput border", "HideTextInput", {}, As::Plain, {}, 0,
       0, 3},
      {Ctl::Check, "CheckBox14", "Hide DropDown border", "HideDropDown", {}, As::Plain, {}, 0, 0,
       3},
      {Ctl::Check, "CheckBox15", "Hide CheckBox border", "HideCheckBox", {}, As::Plain, {}, 0, 0,
       3},
      {Ctl::Check, "CheckBox16", "Convert custom page sizes", "DetectPageSize", {}, As::Plain, {},
       0, 0, 4},
      {Ctl::Check, "CheckBox20", "Update links before converting", "UpdateLinksAtOpen", {},
       As::Plain, {}, 0, 0, 4},
      {Ctl::Check, "CheckBox21", "Repaginate before converting", "RepaginateBeforeConverting",
       {}, As::Plain, {}, 0, 0, 4},
      {Ctl::Check, "CheckBox18", "Hide Document Revisions", "HideDocumentRevisions", {},
       As::Plain, {}, 0, 0, 4},
      {Ctl::Check, "CheckBox22", "Remove Print Codes", "RemovePrintCodes", {}, As::Plain, {}, 0,
       0, 4},
      {Ctl::List, "ComboBox12", "Macros:", "DisableMacros",
       {"Word Default Settings", "Disable Auto Macros", "Disable All", "Enable All"}, As::Plain, {}, 0, 0, 4},
      {Ctl::List, "ComboBox7", "Page Size:", "PaperSize", PaperNames(), As::Plain, {}, 0, 0, 4},
      {Ctl::List, "ComboBox8", "Orientation:", "Orientation", OrientationItems(), As::Plain, {},
       0, 0, 4},
      {Ctl::List, "ComboBox9", ".TXT open format:", "TXTOpenFormat",
       {"Auto", "Word", "Rich text (RTF)", "Unencoded text", "Unicode text"}, As::Codes, {0, 1, 3, 4, 5}, 0, 0, 4},
      {Ctl::List, "ComboBox10", ".TXT encoding:", "TXTEncoding", CodePageNames(), As::CodePage, {}, 0, 0, 4},
      {Ctl::List, "ComboBox11", ".TXT align:", "TXTAlign", {"left", "center", "right", "justify"},
       As::Plain, {}, 0, 0, 4},
      MarginsTitleRow(4),
      {Ctl::Margin, "Edit1", "Left:", "LeftMargin", {}, As::Plain, {}, 0, 0, 4},
      {Ctl::Margin, "Edit2", "Top:", "TopMargin", {}, As::Plain, {}, 0, 0, 4},
      {Ctl::Margin, "Edit3", "Right:", "RightMargin", {}, As::Plain, {}, 0, 0, 4},
      {Ctl::Margin, "Edit4", "Bottom:", "BottomMargin", {}, As::Plain, {}, 0, 0, 4},
  };
  SettingsForm form{"TWORDsettingsDLG", config::ParserKind::Word, "WORD parser settings...", 479, 371,
                    {"General Settings ", "Links", "Bookmarks", "Form Fields", "Advanced Settings "}, rows};
  form.Build = BuildHeadings;
  // Ticking CheckBox19 also affects the form fields, but NativeClick calls FormFieldsClick itself,
  // so one handler for each box is enough.
  form.Handlers = {{"CheckBox11", FormFieldsClick}, {"CheckBox19", NativeClick}};
  // Word 2007 is version 12, the first that the label of CheckBox19 names, so with a lower version
  // native export is unticked and locked.
  form.AfterLoad = [](TParserSettingsDLG& d) {
    // Before the dependent rules, so that a box the version clears frees
    // what it forced.
    if (AppVersion(config::kAppMSWORD, {"Word.Application"}) < 12) d.SetBoxes({"CheckBox19"}, false, false);
    // Called directly so that the dependent controls match the loaded values before the user has
    // clicked anything.
    NativeClick(d);
  };
  form.Commit = CommitHeadings;
  return form;
}

}  // namespace

// Keeps the order of CodePages, so the position of an item in the encoding list is also its
// position in that table.
const std::vector<std::string>& CodePageNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& [name, number] : CodePages()) n.emplace_back(name);
    return n;
  }();
  return names;
}

// The match is exact, including case: "UTF8" gives 65001, but "utf8" finds nothing and gives
// 50001, the number of Auto Detect.
int CodePageByName(const std::string& name) {
  for (const auto& [n, number] : CodePages())
    if (name == n) return number;
  return 50001;
}

// A number that is not in the table reads as Auto Detect, so passing the result to CodePageByName
// gives 50001 and not the number it began with.
std::string CodePageName(int number) {
  for (const auto& [n, value] : CodePages())
    if (value == number) return n;
  return "Auto Detect";
}

// Asks the published styles, not the rows on screen, and the first entry with a matching name
// decides. A name that is not published yet, such as that of a row just added, is not built in.
bool IsBuiltInHeading(const std::string& name) {
  for (const config::CustomHeadingRec& h : *config::HeadingStyles())
    if (platform::text::SameText(h.Name, name)) return h.BuiltIn;
  return false;
}

const SettingsForm& WORDsettingsForm() {
  // Made once, on the first call, and shared by later callers, so it holds only the description;
  // the state of an open dialog is in its TParserSettingsDLG.
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs
