// The RTF and text parser's settings dialog.
#include <QPushButton>

#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

using B = config::TRtfTxtParserConfig;
// The font dialog gets the held font (only the four style bits) and gives
// back name, size, character set (one byte), colour and style bits.
void PickTextFont(TParserSettingsDLG& d) {
  // A reference into the dialog's working copy: the picked font stays there until StoreExtra
  // copies it to the parser record.
  B& font = d.Working.RtfTxtConfig;
  TextFontChoice shown;
  shown.Name = font.FontName;
  shown.Size = font.FontSize;
  shown.CharSet = font.FontCharSet;
  shown.Color = uint32_t(font.FontColor);
  shown.Style = uint8_t(font.FontStyle & 0x0F);
  const auto picked = Prompt().PickTextFont(shown);
  // Without a pick the held font stays as it was.
  if (!picked) return;
  font.FontName = picked->Name;
  font.FontSize = picked->Size;
  // Keeps the low byte: 0x1A2 would become 0xA2.
  font.FontCharSet = picked->CharSet & 0xFF;
  font.FontColor = int32_t(picked->Color);
  font.FontStyle = uint8_t(picked->Style & 0x0F);
}

// Describes the dialog as data plus two hooks. The font has no row in the table, so Build adds a
// button for it and StoreExtra saves it.
SettingsForm MakeForm() {
  SettingsForm form{
      "TRTFTXTsettingsDLG", config::ParserKind::RtfTxt, "RTFTXT parser settings...", 479, 249, {},
      Rows({PageRows(),
            MarginRows(0, false),
            {ScalingRow("Content Scaling:", "Scaling"),
             ListRow("ComboBox1", ".TXT file encoding:", "TxtEncoding", TextEncodingItems(), 0,
                     As::DefaultEmpty)}})};
  form.Build = [](TParserSettingsDLG& d) {
    auto* font = new QPushButton(".TXT Font Config...", &d);
    font->setObjectName("BitBtn4");
    // Measured from the bottom edge, so the dialog needs its final height before Build runs; at a
    // height of 249 the top is 213.
    font->setGeometry(8, d.height() - 36, 130, 28);
    QObject::connect(font, &QPushButton::clicked, &d, [&d] { PickTextFont(d); });
  };
  // Copies just the font fields, one by one, so the other members of the target's RtfTxtConfig are
  // not overwritten from here.
  form.StoreExtra = [](TParserSettingsDLG& d, config::TParserInfo& info) {
    const B& held = d.Working.RtfTxtConfig;
    B& out = info.RtfTxtConfig;
    out.FontName = held.FontName;
    out.FontSize = held.FontSize;
    out.FontCharSet = held.FontCharSet;
    out.FontColor = held.FontColor;
    out.FontStyle = held.FontStyle & 0x0F;
  };
  return form;
}

}  // namespace

const SettingsForm& RTFTXTsettingsForm() {
  // Built on the first call and kept, so the returned reference stays valid for later callers.
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs
