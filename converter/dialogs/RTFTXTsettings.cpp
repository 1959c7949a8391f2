// The RTF and text parser's settings dialog.
#include <QPushButton>

#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

using B = config::TRtfTxtParserConfig;
// The font picker speaks "family,points"; character set, colour and style
// stay as loaded.
void PickTextFont(TParserSettingsDLG& d) {
  B& font = d.Working.RtfTxtConfig;
  const auto picked = Prompt().PickFont(font.FontName + "," + std::to_string(font.FontSize));
  if (!picked) return;
  const size_t comma = picked->rfind(',');
  font.FontName = picked->substr(0, comma);
  if (comma != std::string::npos) {
    try {
      font.FontSize = std::stoi(picked->substr(comma + 1));
    } catch (const std::exception&) {
    }
  }
}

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
    font->setGeometry(8, d.height() - 36, 130, 28);
    QObject::connect(font, &QPushButton::clicked, &d, [&d] { PickTextFont(d); });
  };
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
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs
