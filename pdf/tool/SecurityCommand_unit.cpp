/*
 * Writes a copy of a PDF that is encrypted whatever the caller's Encrypt flag says. The command
 * fills the record from its options, settles the owner password and the cipher once all of them
 * are read, and then starts the rewrite, which checks the key length before it opens the input.
 */
#include "pdf/tool/SecurityCommand_unit.h"

#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/SharedOptions_unit.h"
#include "platform/registry.h"

namespace pdftool {

using namespace pdfcore;

std::string DefaultOwnerPassword() {
  platform::registry::TRegistry reg(platform::registry::Hive::LocalMachine);
  const auto value = reg.ReadString("SOFTWARE\\Varnel\\Tessaline", "DefaultOwnerPassword");
  return value && !value->empty() ? PasswordValue(*value) : std::string("tulvik");
}

int32_t SecurePDF(const std::string& input, const std::string& output, const TSIGNparams& params) {
  return RunRewrite([&](TDocumentRewrite& job) {
    CheckKeyLength(params.Encryption.KeyLength);
    // The caller's record is const, so the flag is forced on in a copy; BeginEncryption and Save
    // must both get this copy.
    TEncryptParams encryption = params.Encryption;
    encryption.Encrypt = true;
    job.BeginEncryption(encryption);
    job.Open(input, params.OpenPassword);
    TPDFWriter& w = *job.Writer;
    if (params.Version >= 0 && params.Version <= 8) {
      ApplyVersionDigit(w, params.Version >= 2 ? char('0' + params.Version) : 'd', *job.Reader);
      if (params.Version == 1) w.VersionChar = '1';
    }
    // Below major version 2 the minor digit must end up from 1 to 7; a '0', for instance, becomes
    // '5'.
    if (w.MajorVersion < 2 && (w.VersionChar < '1' || w.VersionChar > '7')) w.VersionChar = '5';
    w.DocInfo.Producer = ProducerText();
    job.Step = -301;
    ApplyInfoStep(*job.Reader, w, params.Info);
    ApplyXMPStep(*job.Reader, w, params.Info, TXMPRows{true, true, {}});
    job.Save(output, encryption, params.Viewer, params.Linearize, false);
  });
}

TOptionTable SecurityOptions(TSecurityCommandLine& line) {
  TSIGNparams& p = line.Params;
  TOptionTable table;
  // The shared "-aes" is left out because here the word only records a wish in line.AES.
  table.Add(DocumentOptions(p.Encryption, p.Info, p.Viewer, false))
      .Add(Boolean({"-aes", "-p17"}, line.AES))
      .Add(LinearizeOption(p.Linearize, TOtherText::False, false))
      .Add(VersionOption([&p](const std::string& text) { p.Version = VersionSelector(text); }))
      .Add(OpenPasswordOption(p.OpenPassword));
  return table;
}

int32_t RunSecurityCommand(const TCommandLine& args) {
  TSecurityCommandLine line;
  ReadOptions(args, SecurityOptions(line));
  TSIGNparams& params = line.Params;
  if (params.Encryption.OwnerPassword.empty()) params.Encryption.OwnerPassword = DefaultOwnerPassword();
  const int32_t length = params.Encryption.KeyLength;
  // Needs the final key length, so it follows ReadOptions. With "-aes", 40 bits stay without AES
  // and 128 get it; 256 get it even without the word.
  params.Encryption.UseAES = (length > 127 && line.AES) || length > 128;
  std::string input, output;
  if (!ReadFilePositions(args, input, output)) return -1;
  return SecurePDF(input, output, params);
}

}  // namespace pdftool
