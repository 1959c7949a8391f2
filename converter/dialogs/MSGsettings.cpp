// The mail parser's settings dialog and the encoding names of its body.
#include <QCheckBox>
#include <QComboBox>

#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

// The names the converter's text converter accepts, in the list's order;
// some occur twice and both items store the same text.
const std::vector<std::string>& EncodingNames() {
  // Both public lists are built from this one, so a name added here appears in each. The first two
  // entries must stay in place, because TextEncodingItems swaps them by position.
  static const std::vector<std::string> names = {
      "UTF8", "CP65001", "CP1200", "UTF16LE", "UCS-2LE", "CP1201", "UTF16BE", "UCS-2BE", "unicodeFFFE", "CP12000",
      "UTF32LE", "CP12001", "UTF32BE", "UTF16", "UTF32", "ANSI_X3.4-1968", "ANSI_X3.4-1986", "ASCII", "CP367",
      "IBM367", "ISO-IR-6", "ISO646-US", "ISO_646.IRV:1991", "US", "US-ASCII", "CSASCII", "CP819", "IBM819",
      "ISO-8859-1", "ISO-IR-100", "ISO8859-1", "ISO_8859-1", "ISO_8859-1:1987", "L1", "LATIN1", "CSISOLATIN1",
      "CP1250", "MS-EE", "WINDOWS-1250", "CP1251", "MS-CYRL", "WINDOWS-1251", "CP1252", "MS-ANSI", "WINDOWS-1252",
      "CP1253", "MS-GREEK", "WINDOWS-1253", "CP1254", "MS-TURK", "WINDOWS-1254", "CP1255", "MS-HEBR",
      "WINDOWS-1255", "CP1256", "MS-ARAB", "WINDOWS-1256", "CP1257", "WINBALTRIM", "WINDOWS-1257", "CP1258",
      "WINDOWS-1258", "850", "CP850", "IBM850", "CSPC850MULTILINGUAL", "862", "CP862", "IBM862",
      "CSPC862LATINHEBREW", "866", "CP866", "IBM866", "CSIBM866", "CP154", "CYRILLIC-ASIAN", "PT154", "PTCP154",
      "CSPTCP154", "CP1133", "IBM-CP1133", "CP874", "WINDOWS-874", "CP51932", "MS51932", "WINDOWS-51932", "EUC-JP",
      "CP932", "MS932", "SHIFFT_JIS", "SHIFFT_JIS-MS", "SJIS", "SJIS-MS", "SJIS-OPEN", "SJIS-WIN", "WINDOWS-31J",
      "WINDOWS-932", "CSWINDOWS31J", "CP50221", "ISO-2022-JP", "ISO-2022-JP-MS", "ISO2022-JP", "ISO2022-JP-MS",
      "MS50221", "WINDOWS-50221", "CP936", "GBK", "MS936", "WINDOWS-936", "CP950", "BIG5", "CP949", "UHC",
      "EUC-KR", "CP1361", "JOHAB", "437", "CP437", "IBM437", "CSPC8CODEPAGE437", "CP737", "CP775", "IBM775",
      "CSPC775BALTIC", "852", "CP852", "IBM852", "CSPCP852", "CP853", "855", "CP855", "IBM855", "CSIBM855", "857",
      "CP857", "IBM857", "CSIBM857", "CP858", "860", "CP860", "IBM860", "CSIBM860", "861", "CP-IS", "CP861",
      "IBM861", "CSIBM861", "863", "CP863", "IBM863", "CSIBM863", "CP864", "IBM864", "CSIBM864", "865", "CP865",
      "IBM865", "CSIBM865", "869", "CP-GR", "CP869", "IBM869", "CSIBM869", "CP1125", "IBM037", "IBM437", "IBM500",
      "ASMO-708", "DOS-720", "ibm737", "ibm775", "ibm850", "ibm852", "IBM855", "ibm857", "IBM00858", "IBM860",
      "ibm861", "DOS-862", "IBM863", "IBM864", "IBM865", "cp866", "ibm869", "IBM870", "windows-874", "cp875",
      "shift_jis", "shift-jis", "gb2312", "ks_c_5601-1987", "big5", "IBM1026", "IBM01047", "IBM01140", "IBM01141",
      "IBM01142", "IBM01143", "IBM01144", "IBM01145", "IBM01146", "IBM01147", "IBM01148", "IBM01149",
      "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255",
      "windows-1256", "windows-1257", "windows-1258", "Johab", "macintosh", "x-mac-japanese", "x-mac-chinesetrad",
      "x-mac-korean", "x-mac-arabic", "x-mac-hebrew", "x-mac-greek", "x-mac-cyrillic", "x-mac-chinesesimp",
      "x-mac-romanian", "x-mac-ukrainian", "x-mac-thai", "x-mac-ce", "x-mac-icelandic", "x-mac-turkish",
      "x-mac-croatian", "x-Chinese_CNS", "x-cp20001", "x_Chinese-Eten", "x-cp20003", "x-cp20004", "x-cp20005",
      "x-IA5", "x-IA5-German", "x-IA5-Swedish", "x-IA5-Norwegian", "us-ascii", "x-cp20261", "x-cp20269", "IBM273",
      "IBM277", "IBM278", "IBM280", "IBM284", "IBM285", "IBM290", "IBM297", "IBM420", "IBM423", "IBM424",
      "x-EBCDIC-KoreanExtended", "IBM-Thai", "koi8-r", "IBM871", "IBM880", "IBM905", "IBM00924", "EUC-JP",
      "x-cp20936", "x-cp20949", "cp1025", "koi8-u", "iso-8859-1", "iso8859-1", "iso-8859-2", "iso8859-2",
      "iso-8859-3", "iso8859-3", "iso-8859-4", "iso8859-4", "iso-8859-5", "iso8859-5", "iso-8859-6", "iso8859-6",
      "iso-8859-7", "iso8859-7", "iso-8859-8", "iso8859-8", "iso-8859-9", "iso8859-9", "iso-8859-13", "iso8859-13",
      "iso-8859-15", "iso8859-15", "x-Europa", "iso-8859-8-i", "iso8859-8-i", "iso-2022-jp", "csISO2022JP",
      "iso-2022-jp", "iso-2022-kr", "iso2022-kr", "x-cp50227", "euc-jp", "EUC-CN", "euc-kr", "hz-gb-2312",
      "GB18030", "x-iscii-de", "x-iscii-be", "x-iscii-ta", "x-iscii-te", "x-iscii-as", "x-iscii-or", "x-iscii-ka",
      "x-iscii-ma", "x-iscii-gu", "x-iscii-pa"};
  return names;
}

// Keeps the boxes in step with the body box. With the body on, header, merge and encoding can all
// be used. With it off, header is cleared and locked and encoding is locked but keeps its choice.
void BodyClick(TParserSettingsDLG& d) {
  if (d.Box("CheckBox2")->isChecked()) {
    d.EnableAll({"CheckBox1", "CheckBox4", "ComboBox1"}, true);
    return;
  }
  d.SetBoxes({"CheckBox1"}, false, false);
  d.EnableAll({"ComboBox1"}, false);
  // Merge is cleared only when attachments are off too. With the body off and attachments on, it
  // is left as it stands.
  if (!d.Box("CheckBox3")->isChecked()) d.SetBoxes({"CheckBox4"}, false, false);
}

// The counterpart of BodyClick for the merge box. Together they keep merge usable while either
// body or attachments is checked. Turning attachments off while the body is on changes nothing
// here.
void AttachmentsClick(TParserSettingsDLG& d) {
  if (d.Box("CheckBox3")->isChecked())
    d.EnableAll({"CheckBox4"}, true);
  else if (!d.Box("CheckBox2")->isChecked())
    d.SetBoxes({"CheckBox4"}, false, false);
}

// The encoding list has an empty caption because the text of CheckBox2 before it ends in
// "encoding:" and serves both. The control names given here are the ones the handlers and the
// check ask for, so they must be changed together.
SettingsForm MakeForm() {
  SettingsForm form{"TMSGsettingsDLG", config::ParserKind::Email, "EMAIL parser settings...", 479, 189, {},
                    {CheckRow("CheckBox1", "Convert Email Header", "ConvertMessageHeaders"),
                     CheckRow("CheckBox2", "Convert Email Body | encoding:", "ConvertMessageBody"),
                     ListRow("ComboBox1", "", "BodyEncoding", BodyEncodingItems(), 0,
                             As::TextNoCase),
                     CheckRow("CheckBox3", "Convert Email Attachment(s)", "ConvertAttachments"),
                     CheckRow("CheckBox4", "Merge Email Body / Attachment(s)", "MergeBodyAndAttachments"),
                     CheckRow("CheckBox5", "Place converted file(s) into a separate subfolder",
                              "GroupInOneFolder")}};
  // Each handler belongs to the box whose click it answers; the header, merge and subfolder boxes
  // switch nothing else and have none.
  form.Handlers = {{"CheckBox2", BodyClick}, {"CheckBox3", AttachmentsClick}};
  // BodyClick alone is enough after loading, since it also looks at the attachments box: with both
  // off it clears and locks merge as well.
  form.AfterLoad = BodyClick;
  // At least one of body and attachments must be checked, or there would be nothing to convert.
  // Header alone cannot meet this, as it is locked while the body is off.
  form.Check = [](TParserSettingsDLG& d) {
    if (d.Box("CheckBox2")->isChecked() || d.Box("CheckBox3")->isChecked()) return true;
    Prompt().Message(MessageKind::Error, "Error",
                     "You must check either Convert email body or Convert email attachment(s)!");
    return false;
  };
  return form;
}

}  // namespace

// The list for mail bodies: "Default" at index 0, then the shared names in their order, so a name
// at position n of EncodingNames has index n + 1 here. For example, "UTF8" moves from 0 to 1.
const std::vector<std::string>& BodyEncodingItems() {
  // The lambda runs once, on the first call. Building inside a function also means EncodingNames
  // is ready whenever it is needed, whatever the order in which source files are initialized.
  static const std::vector<std::string> items = [] {
    std::vector<std::string> all = {"Default"};
    all.insert(all.end(), EncodingNames().begin(), EncodingNames().end());
    return all;
  }();
  return items;
}

// Differs from BodyEncodingItems in two ways: the first item is spelled "DEFAULT", and the two
// names after it change places. An index taken from one list must therefore not be used in the
// other.
const std::vector<std::string>& TextEncodingItems() {
  static const std::vector<std::string> items = [] {
    std::vector<std::string> all = {"DEFAULT"};
    all.insert(all.end(), EncodingNames().begin(), EncodingNames().end());
    // Before the swap the list starts "DEFAULT", "UTF8", "CP65001"; after it, "DEFAULT",
    // "CP65001", "UTF8". Items from index 3 on are the same in both lists.
    std::swap(all[1], all[2]);
    return all;
  }();
  return items;
}

// The first call also builds the encoding list, which MakeForm copies into its row; later calls
// return the same form.
const SettingsForm& MSGsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs
