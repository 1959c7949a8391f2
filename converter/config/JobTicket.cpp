#include "converter/config/JobTicket.h"

#include <array>
#include <cstdio>
#include <exception>

#include "converter/config/JobFields.h"
#include "converter/config/ParserKind.h"
#include "converter/config/detail/JobTicketKeys.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace config {

std::string EncodeMailBody(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += kTicketLineBreak;
      ++i;
    } else if (text[i] == '\r' || text[i] == '\n') {
      out += kTicketLineBreak;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string DecodeMailBody(std::string_view v) {
  std::string out;
  for (size_t at; (at = v.find(kTicketLineBreak)) != std::string_view::npos;) {
    out += v.substr(0, at);
    out += "\r\n";
    v.remove_prefix(at + kTicketLineBreak.size());
  }
  out += v;
  return out;
}


namespace txt = platform::text;
using fields::Form;
using platform::ini::TIniFile;

// ---- password scrambling -----------------------------------------------------

uint8_t PasswordScrambleByte() {
  const platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
  if (auto v = hklm.ReadInteger("SOFTWARE\\Varnel\\Tessaline", kScrambleByteValue)) return uint8_t(*v);
  return kDefaultScrambleByte;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char16_t u : text) {
    const unsigned c = u;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToWide(std::string_view bytes) {
  static constexpr uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                           0x03C82080u, 0xFA082080u, 0x82082080u};
  auto trailing = [](uint8_t b) -> size_t {
    if (b < 0xC0) return 0;
    if (b < 0xE0) return 1;
    if (b < 0xF0) return 2;
    if (b < 0xF8) return 3;
    if (b < 0xFC) return 4;
    return 5;
  };
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t extra = trailing(uint8_t(bytes[i]));
    if (i + extra >= bytes.size()) {
      // A sequence cut off by the end of the input.
      out += char16_t(0xFFFD);
      break;
    }
    uint32_t value = 0;
    for (size_t k = 0; k <= extra; ++k) value = (value << 6) + uint8_t(bytes[i + k]);
    i += extra + 1;
    value -= kOffsets[extra];
    if (value <= 0xFFFF) {
      out += char16_t(value);
    } else if (value <= 0x7FFFFFFF) {
      const uint32_t v = value - 0x10000;
      out += char16_t(0xD800 + (v >> 10));
      out += char16_t(0xDC00 + (v & 0x3FF));
    } else {
      out += char16_t(0xFFFD);
    }
  }
  return out;
}

std::string ScramblePassword(std::string_view text) {
  if (text.empty()) return {};
  std::string bytes = WideToUtf8(txt::Utf8ToUtf16(text));
  if (bytes.size() > 255) bytes.resize(255);
  const uint8_t key = PasswordScrambleByte();
  std::string out;
  out.reserve(bytes.size() * 2);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    const uint8_t b = uint8_t(c) ^ key;
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string UnscramblePassword(std::string_view text) {
  if (text.empty()) return {};
  auto hexDigit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const uint8_t key = PasswordScrambleByte();
  std::string bytes;
  for (size_t i = 0; i + 1 < text.size() && bytes.size() < 255; i += 2) {
    const int hi = hexDigit(text[i]);
    const int lo = hexDigit(text[i + 1]);
    const uint8_t b = (hi < 0 || lo < 0) ? 0 : uint8_t(hi * 16 + lo);
    bytes += char(b ^ key);
  }
  // Lone surrogate halves (a cut password, damaged digits) become U+FFFD here.
  return txt::Utf16ToUtf8(Utf8ToWide(bytes));
}

// ---- dithering and enumerations ---------------------------------------------------

std::string DitherMethodName(int code) {
  static constexpr const char* kNames[] = {"sierra",       "burkes",      "stucki",       "floyd",
                                           "jarvis",       "cluster6x6",  "cluster8x8",   "cluster16x16",
                                           "bayer4x4",     "bayer8x8"};
  if (code < 0 || code > 9) return kNames[0];
  return kNames[code];
}

const std::vector<std::string_view> kJobOptionTexts{"/default", "/screen", "/printer", "/prepress", "/ebook"};
const std::vector<std::string_view> kCompatibilityLevelTexts{"1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "1.8"};
const std::vector<std::string_view> kAutoRotatePagesTexts{"/none", "/all", "/pagebypage"};
const std::vector<std::string_view> kProcessColorModelTexts{"/devicergb", "/devicecmyk", "/devicegray"};
const std::vector<std::string_view> kImageCompressMethodTexts{"automatic", "jpeg-maximum", "jpeg-high", "jpeg-medium",
                                                              "jpeg-low",  "jpeg-minimum", "zip"};
const std::vector<std::string_view> kMonoCompressMethodTexts{"ccitt", "zip"};
const std::vector<std::string_view> kDownsampleTypeTexts{"/bicubic", "/subsample", "/average"};

std::string_view EnumText(const std::vector<std::string_view>& table, int64_t value) {
  if (value < 0 || uint64_t(value) >= table.size()) return {};
  return table[size_t(value)];
}

// ---- key tables ------------------------------------------------------------------------

namespace ticket {

const std::vector<JoField>& JoKeys() {
  static const std::vector<JoField> keys = [] {
    std::vector<JoField> written;
    for (const jobfields::JobField& f : jobfields::JobFields())
      if (f.ticket.written) written.push_back(jobfields::TicketField(f));
    return written;
  }();
  return keys;
}

const JoField* FindJoKey(std::string_view key) {
  for (const JoField& f : JoKeys())
    if (txt::SameText(f.name, key)) return &f;
  return nullptr;
}

// The kind's section: its time limit, its printer-pool switch where the
// kind's record says the ticket carries it, then its options with keys.
const std::vector<ParserField>* ParserSectionKeys(ParserKind kind) {
  static const auto kSections = [] {
    std::array<std::vector<ParserField>, kParserKindCount> sections;
    for (const ParserKindRecord& r : ParserKindRecords()) {
      if (r.role != KindRole::Parser) continue;
      std::vector<ParserField>& keys = sections[size_t(r.kind)];
      keys.push_back(TESSA_FIELD(TParserInfo, "ParserTimeout", Int, ParserTimeout));
      if (r.pool.inTicket) keys.push_back(TESSA_FIELD(TParserInfo, "UseStaticPrinterPool", Bool, UseStaticPrinterPool));
      for (const ParserOption& o : ParserOptionsOf(r.kind))
        if (o.InTicket()) keys.push_back(o.TicketField());
    }
    return sections;
  }();
  return IsBuiltInParser(kind) ? &kSections[size_t(kind)] : nullptr;
}

#define A(name, form, expr) TESSA_FIELD(TAddinInfo, name, form, expr)

const std::vector<AddinField>& CompressKeys() {
  static const std::vector<AddinField> keys{
      A("COS", Bool, CompressSettings.COS),
      A("CI", Int, CompressSettings.CI),
      A("CQ", Int, CompressSettings.CQ),
      A("GI", Int, CompressSettings.GI),
      A("GQ", Int, CompressSettings.GQ),
      A("MI", Int, CompressSettings.MI),
      A("MQ", Int, CompressSettings.MQ),
      A("removeBookmarks", Bool, CompressSettings.removeBookmarks),
      A("removeAnnotations", Bool, CompressSettings.removeAnnotations),
      A("removeAcroForms", Bool, CompressSettings.removeAcroForms),
      A("removeLayers", Bool, CompressSettings.removeLayers),
      A("removePageLabels", Bool, CompressSettings.removePageLabels),
      A("removeArticleThreads", Bool, CompressSettings.removeArticleThreads)};
  return keys;
}

const std::vector<AddinField>& SignKeys() {
  static const std::vector<AddinField> keys{
      A("AppearanceText", Text, SignSettings.AppearanceText),
      A("CertificateSubject", Text, SignSettings.SignParams.CertificateSubject),
      A("CertificateFile", Text, SignSettings.SignParams.CertificateFile),
      A("CertificatePassword", Scrambled, SignSettings.SignParams.CertificatePassword),
      A("Location", Text, SignSettings.SignParams.Location),
      A("Reason", Text, SignSettings.SignParams.Reason),
      A("ContactInfo", Text, SignSettings.SignParams.ContactInfo),
      A("SignatureName", Text, SignSettings.SignParams.SignatureName),
      A("PlaceOnPage", Int, SignSettings.SignParams.PlaceOnPage),
      A("X", Number, SignSettings.SignParams.X),
      A("Y", Number, SignSettings.SignParams.Y),
      A("Width", Number, SignSettings.SignParams.Width),
      A("Height", Number, SignSettings.SignParams.Height),
      A("Units", Int, SignSettings.SignParams.Units),
      A("Picture", Text, SignSettings.SignParams.Picture),
      A("PictureAlign", Int, SignSettings.SignParams.PictureAlign),
      A("PictureScaleKeepRatio", Bool, SignSettings.SignParams.PictureScaleKeepRatio),
      A("CertifySignature", Bool, SignSettings.SignParams.CertifySignature),
      A("CertifyPermissions", Int, SignSettings.SignParams.CertifyPermissions),
      A("TimeStampSignature", Bool, SignSettings.SignParams.TimeStampSignature),
      A("TimeStampServerURL", Text, SignSettings.SignParams.TimeStampServerURL),
      A("TimeStampServerUser", Text, SignSettings.SignParams.TimeStampServerUser),
      A("TimeStampServerPassword", Scrambled, SignSettings.SignParams.TimeStampServerPassword),
      A("TextColor", Colour, SignSettings.SignParams.TextColor),
      A("TextAlign", Int, SignSettings.SignParams.TextAlign),
      A("ViewType", Int, SignSettings.SignParams.ViewType),
      A("SignerNameAlign", Int, SignSettings.SignParams.SignerNameAlign),
      A("CustomText", Text, SignSettings.SignParams.CustomText),
      A("ShowSignerName", Bool, SignSettings.SignParams.ShowSignerName),
      A("ShowName", Bool, SignSettings.SignParams.ShowName),
      A("ShowLocation", Bool, SignSettings.SignParams.ShowLocation),
      A("ShowReason", Bool, SignSettings.SignParams.ShowReason),
      A("ShowDate", Bool, SignSettings.SignParams.ShowDate),
      A("ShowPicture", Bool, SignSettings.SignParams.ShowPicture),
      A("ShowDistinguishedName", Bool, SignSettings.SignParams.ShowDistinguishedName),
      A("ShowLabels", Bool, SignSettings.SignParams.ShowLabels)};
  return keys;
}

#undef A

namespace {

std::string ColourText(int64_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%06X", unsigned(uint32_t(value)));
  return buf;
}

}  // namespace

template <class R>
void WriteKey(TIniFile& ini, std::string_view section, const fields::Field<R>& f, const R& rec) {
  switch (f.form) {
    case Form::Text:
    case Form::TextEsc:
    case Form::TextTrim:
      // The format has no escape: a line break would end the value and start a
      // line of its own. Mail bodies carry theirs encoded; elsewhere a break
      // becomes a blank.
      ini.WriteString(section, f.name, platform::text::OneLine(fields::TextOf(f, rec)));
      break;
    case Form::MailBody:
      ini.WriteString(section, f.name, EncodeMailBody(fields::TextOf(f, rec)));
      break;
    case Form::Scrambled:
    case Form::ScrambledEsc:
      ini.WriteString(section, f.name, ScramblePassword(fields::TextOf(f, rec)));
      break;
    case Form::Bool:
      ini.WriteString(section, f.name, fields::IntOf(f, rec) != 0 ? "1" : "0");
      break;
    case Form::Int:
    case Form::Int64:
      ini.WriteString(section, f.name, txt::IntToStr(fields::IntOf(f, rec)));
      break;
    case Form::Number:
      ini.WriteString(section, f.name, txt::FloatToStr(fields::FloatOf(f, rec)));
      break;
    case Form::Colour:
      ini.WriteString(section, f.name, ColourText(fields::IntOf(f, rec)));
      break;
    case Form::Enum: {
      const std::string_view text = EnumText(*f.enums, fields::IntOf(f, rec));
      if (!text.empty()) ini.WriteString(section, f.name, text);
      break;
    }
  }
}

template <class R>
void ReadKey(const TIniFile& ini, std::string_view section, const fields::Field<R>& f, R& rec) {
  const auto value = ini.Read(section, f.name);
  if (!value) return;
  switch (f.form) {
    case Form::Text:
    case Form::TextEsc:
    case Form::TextTrim:
      fields::SetText(f, rec, *value);
      break;
    case Form::MailBody:
      fields::SetText(f, rec, DecodeMailBody(*value));
      break;
    case Form::Scrambled:
    case Form::ScrambledEsc:
      // An empty scrambled value stands for "no password given here": the
      // folder's password stays (every ticket written for a job without a
      // password carries such a line).
      if (!value->empty()) fields::SetText(f, rec, UnscramblePassword(*value));
      break;
    case Form::Bool: {
      const std::string v = txt::LowerCase(*value);
      if (v == "true" || v == "1") fields::SetInt(f, rec, 1);
      else if (v == "false" || v == "0") fields::SetInt(f, rec, 0);
      break;
    }
    case Form::Int:
    case Form::Int64:
      if (auto n = txt::TryStrToInt(txt::Trim(*value))) fields::SetInt(f, rec, *n);
      break;
    case Form::Number:
      if (auto n = txt::TryStrToFloat(txt::Trim(*value))) fields::SetFloat(f, rec, *n);
      break;
    case Form::Colour: {
      std::string v = *value;
      for (char& c : v)
        if (c == '#') c = '$';
      fields::SetInt(f, rec, txt::TryStrToInt(txt::Trim(v)).value_or(0));
      break;
    }
    case Form::Enum:
      break;
  }
}

template void WriteKey(TIniFile&, std::string_view, const JoField&, const JobOptions&);
template void WriteKey(TIniFile&, std::string_view, const ParserField&, const TParserInfo&);
template void WriteKey(TIniFile&, std::string_view, const AddinField&, const TAddinInfo&);
template void ReadKey(const TIniFile&, std::string_view, const JoField&, JobOptions&);
template void ReadKey(const TIniFile&, std::string_view, const ParserField&, TParserInfo&);
template void ReadKey(const TIniFile&, std::string_view, const AddinField&, TAddinInfo&);

}  // namespace ticket

// ---- the writer ----------------------------------------------------------------------------

namespace {

// A ticket is whole or not written: nothing gathered so far is kept when a
// step fails.
template <class F>
void WriteWhole(TIniFile& ini, F&& write) {
  ini.BeginUpdate();
  try {
    write();
  } catch (...) {
    ini.CancelUpdate();
    throw;
  }
  ini.EndUpdate();
}

template <class R>
void AddScrambled(std::vector<SectionKey>& keys, std::string_view section, const std::vector<fields::Field<R>>& table) {
  for (const auto& f : table)
    if (f.form == Form::Scrambled) keys.push_back({section, f.name});
}

void WriteAddins(TIniFile& ini, const aaddins& list, std::string_view compressSection, std::string_view signSection) {
  for (const TAddinInfo& addin : list) {
    // The ticket has no key for the switch: a section that is present
    // enables its add-in on reading, so a disabled one stays out.
    if (!addin.enabled) continue;
    if (addin.type == kAddinCompress) {
      for (const auto& f : ticket::CompressKeys()) ticket::WriteKey(ini, compressSection, f, addin);
    } else if (addin.type == kAddinSign) {
      for (const auto& f : ticket::SignKeys()) ticket::WriteKey(ini, signSection, f, addin);
    }
  }
}

}  // namespace

int WriteJobTicket(TIniFile& ini, const JobOptions& job) {
  try {
    WriteWhole(ini, [&] {
      for (const auto& f : ticket::JoKeys()) ticket::WriteKey(ini, kTicketJO, f, job);
      for (const TParserInfo& parser : job.aparsers)
        if (const auto* keys = ticket::ParserSectionKeys(parser.ParserID.Kind()))
          for (const auto& f : *keys) ticket::WriteKey(ini, parser.ParserID.Text(), f, parser);
      WriteAddins(ini, job.aaddins, kTicketCompress, kTicketSign);
      WriteAddins(ini, job.OrigAddins, kTicketCompressOrig, kTicketSignOrig);
    });
    return 0;
  } catch (const std::exception& e) {
    platform::log::Error(std::string("Error: job ticket not written: ") + e.what());
  } catch (...) {
    platform::log::Error("Error: job ticket not written: " + ini.FileName());
  }
  return -1;
}

int WriteJobTicketFile(const std::string& path, const JobOptions& job) {
  TIniFile ini(path, /*secret=*/true);
  return WriteJobTicket(ini, job);
}

const std::vector<SectionKey>& ScrambledTicketKeys() {
  static const std::vector<SectionKey> keys = [] {
    std::vector<SectionKey> all;
    for (const jobfields::JobField& f : jobfields::JobFields())
      if (f.ticket.read != jobfields::TicketRead::None && f.ticket.form == Form::Scrambled)
        all.push_back({kTicketJO, f.name});
    for (const ParserKindRecord& r : ParserKindRecords())
      if (const auto* table = ticket::ParserSectionKeys(r.kind)) AddScrambled(all, r.id, *table);
    for (std::string_view section : {kTicketCompress, kTicketCompressOrig})
      AddScrambled(all, section, ticket::CompressKeys());
    for (std::string_view section : {kTicketSign, kTicketSignOrig}) AddScrambled(all, section, ticket::SignKeys());
    return all;
  }();
  return keys;
}

bool IsScrambledTicketKey(std::string_view section, std::string_view key) {
  for (const SectionKey& k : ScrambledTicketKeys())
    if (txt::SameText(k.section, section) && txt::SameText(k.key, key)) return true;
  return false;
}

void WriteTicketValues(TIniFile& ini, const std::vector<TicketValue>& values) {
  WriteWhole(ini, [&] {
    for (const TicketValue& v : values)
      ini.WriteString(v.section, v.key, IsScrambledTicketKey(v.section, v.key) ? ScramblePassword(v.value) : v.value);
  });
}

}  // namespace config
