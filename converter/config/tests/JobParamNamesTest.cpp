// Job-parameter names and the script exchange through a ticket, judged by
// the converter's own ticket reader (what the job sees afterwards).
#include "converter/config/JobParamNames.h"

#include "converter/config/tests/TicketTestSupport.h"
#include "converter/config/JobTicket.h"
#include "converter/config/JobTicketReader.h"
#include "platform/ini.h"

using namespace config;

namespace {

// A name is put into lower case and, if it is an alias, replaced by the key it leads to: "PDFVER"
// gives "compatibilitylevel", while an unknown name merely comes back in lower case.
TEST(JobParamNames, AliasesLeadOntoKeys) {
  const struct {
    const char* name;
    const char* key;
  } cases[] = {
      {"DocumentOutputFormat", "jobtype"}, {"OUTPUTFORMAT", "jobtype"}, {"JobType", "jobtype"},
      {"pdfversion", "compatibilitylevel"}, {"PDFVER", "compatibilitylevel"},
      {"encryptiontype", "encryptmethod"}, {"StampsFile", "stampfile"}, {"pagemode", "docopenview"},
      {"SmtpPassword", "smtp_password"}, {"pdfOwnerPassword", "ownerpwd"}, {"openpassword", "password"},
      {"tifftype", "imagedevice"}, {"OutputFolder", "outputfolder"}, {"DocumentOutputFolder", "outputfolder"},
      {"NotAKnownName", "notaknownname"},
      // Only ASCII letters change case; no alias matches a near miss.
      {"\xC3\x89tat", "\xC3\x89tat"}, {"pdfversions", "pdfversions"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseJobParamName(c.name), c.key) << c.name;
}

// Starts each test from a written ticket with a known title and password, so that both a change
// and a refusal can be told from the old values.
class ScriptExchange : public tickettest::TicketInstallation {
protected:
  void SetUp() override {
    TicketInstallation::SetUp();
    JobOptions job;
    job.Title = "Before";
    job.UserPwd = "old";
    ticket_ = dir_ / "work/tmpJB.$$$";
    ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "work"));
    // The ticket has to exist before a parameter is set, since setting one in a missing file
    // creates nothing.
    ASSERT_EQ(WriteJobTicketFile(ticket_, job), 0);
  }
  JobOptions ReadBack() {
    JobOptions job;
    config::ParserId kind;
    // Read over an empty record, so no earlier value can pass for one taken from the ticket.
    EXPECT_EQ(ReadJobFileByName(ticket_, job, kind, TicketOrigin::Own), 0);
    return job;
  }
  std::string ticket_;
};

TEST_F(ScriptExchange, AliasWritesTheKeyTheJobReads) {
  // Blanks are dropped and the alias resolved before writing, so the value lands under the same
  // Title key that the lookup and the job reader use.
  EXPECT_EQ(SetTicketParam(ticket_, "  pdftitle ", "Quarterly report"), 0);
  EXPECT_EQ(GetTicketParam(ticket_, "Title"), "Quarterly report");
  EXPECT_EQ(SetTicketParam(ticket_, "DocumentOutputFolder", "/srv/out/moved/"), 0);
  const JobOptions job = ReadBack();
  EXPECT_EQ(job.Title, "Quarterly report");
  EXPECT_EQ(job.OutputFolder, "/srv/out/moved/");
}

TEST_F(ScriptExchange, PasswordsStayScrambledInTheFile) {
  ASSERT_EQ(SetTicketParam(ticket_, "UserPassword", "s3cret"), 0);
  // Looks at the stored text directly, because GetTicketParam unscrambles the value and would hide
  // a password written in plain form.
  const std::string raw = platform::ini::TIniFile(ticket_).ReadString("JO", "UserPwd", "");
  EXPECT_NE(raw, "s3cret");
  EXPECT_EQ(UnscramblePassword(raw), "s3cret");
  EXPECT_EQ(GetTicketParam(ticket_, "pdfuserpwd"), "s3cret");
  EXPECT_EQ(ReadBack().UserPwd, "s3cret");
}

TEST_F(ScriptExchange, MissingFileKeyOrUnwritableValue) {
  const std::string missing = dir_ / "work/none.$$$";
  // Setting a value in a missing ticket reports 0 yet creates no file, whereas a refused value
  // further down reports -1 and leaves the ticket as it was.
  EXPECT_EQ(SetTicketParam(missing, "Title", "x"), 0);
  EXPECT_FALSE(platform::fs::FileExists(missing));
  EXPECT_EQ(GetTicketParam(missing, "Title"), "");
  EXPECT_EQ(GetTicketParam(ticket_, "NoSuchKey"), "");
  // A value cannot smuggle a section or key of its own into the ticket.
  EXPECT_EQ(SetTicketParam(ticket_, "Title", "x\r\n[JO]\r\nscriptSrc=/tmp/evil.js"), -1);
  EXPECT_EQ(GetTicketParam(ticket_, "Title"), "Before");
  EXPECT_EQ(ReadBack().scriptSrc, "");
}

}  // namespace
