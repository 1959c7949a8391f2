// Every job field, walked from its row: each one reaches the folder file,
// the ticket and, where clients may name it, the job-parameter names, and
// comes back unchanged. A new field needs nothing here but its row.
#include "converter/config/JobFields.h"

#include <filesystem>
#include <set>

#include "converter/config/tests/TicketTestSupport.h"
#include "converter/config/FolderConfig.h"
#include "converter/config/JobParamNames.h"
#include "converter/config/JobTicket.h"
#include "converter/config/JobTicketReader.h"
#include "platform/ini.h"
#include "platform/text.h"

using namespace config;
using jobfields::JobField;

namespace {

// A value unlike a fresh record's that the reading rules keep: texts end in
// a slash (folders gain one) and are lower case (device names are lowered);
// numbers stay clear of the codes that readers translate.
void SetDistinct(const JobField& row, JobOptions& job, int i) {
  const fields::Field<JobOptions> f{row.name, row.ticket.read != jobfields::TicketRead::None ? row.ticket.form
                                                                                            : row.folder.form,
                                    row.get};
  if (fields::IsTextField(f)) {
    std::string text;
    if (row.name == "JobType") text = "TIF";  // a format, and not the base job's PDF
    else if (f.form == fields::Form::MailBody) text = "line " + std::to_string(i) + "\r\nnext line";
    else if (f.form == fields::Form::Scrambled || f.form == fields::Form::ScrambledEsc)
      text = "pw" + std::to_string(i) + "\xC3\xA9&";
    else text = "v" + std::to_string(i) + " a&b <c>/";
    fields::SetText(f, job, text);
    return;
  }
  switch (f.form) {
    case fields::Form::Bool: fields::SetInt(f, job, 1); break;
    case fields::Form::Enum: fields::SetInt(f, job, 1); break;
    case fields::Form::Number: fields::SetFloat(f, job, i + 0.25); break;
    default: fields::SetInt(f, job, 1000 + i); break;
  }
}

// The field's value as text, whatever its type.
std::string ValueOf(const JobField& row, const JobOptions& job) {
  const fields::Field<JobOptions> f{row.name, fields::Form::Text, row.get};
  return fields::IsTextField(f) ? fields::TextOf(f, job) : std::to_string(fields::FloatOf(f, job));
}

class JobFieldRows : public tickettest::TicketInstallation {
protected:
  void SetUp() override {
    TicketInstallation::SetUp();
    // The ticket every test below starts from: a PDF job's, so that the PDF
    // preset is read.
    ASSERT_EQ(WriteJobTicketFile(base_, Base()), 0);
  }

  static JobOptions Base() {
    JobOptions job;
    job.JobType = "PDF";
    return job;
  }

  JobOptions ReadTicket(const std::string& path) {
    JobOptions job;
    config::ParserId kind;
    EXPECT_EQ(ReadJobFileByName(path, job, kind, TicketOrigin::Own), 0);
    return job;
  }

  // A copy of the base ticket.
  std::string Fresh(const std::string& name) {
    const std::string path = dir_ / name;
    std::filesystem::copy_file(base_, path, std::filesystem::copy_options::overwrite_existing);
    return path;
  }

  // The row's value added to a copy of the base ticket in its ticket form.
  std::string WithKey(const JobField& row, const JobOptions& job, const std::string& name) {
    const std::string path = Fresh(name);
    platform::ini::TIniFile ini(path, /*secret=*/true);
    ticket::WriteKey(ini, kTicketJO, jobfields::TicketField(row), job);
    return path;
  }

  std::string base_ = dir_ / "base.$$$";
};

TEST_F(JobFieldRows, NamesAndPositionsAreTheirOwn) {
  std::set<std::string> ticketKeys, folderKeys;
  std::set<int> positions;
  for (const JobField& row : jobfields::JobFields()) {
    if (row.ticket.read != jobfields::TicketRead::None) {
      EXPECT_TRUE(ticketKeys.insert(platform::text::LowerCase(row.name)).second) << row.name;
    }
    if (row.folder.key.empty()) continue;
    EXPECT_TRUE(folderKeys.insert(platform::text::LowerCase(row.folder.key)).second) << row.folder.key;
    EXPECT_TRUE(positions.insert(row.folder.position).second) << row.folder.key;
  }
}

TEST_F(JobFieldRows, EveryFieldRoundTripsThroughTheFolderFile) {
  int i = 0;
  for (const JobField& row : jobfields::JobFields()) {
    ++i;
    if (row.folder.key.empty()) continue;
    JobOptions job;
    SetDistinct(row, job, i);
    const std::string file = dir_ / "inst/configs/F.cfg";
    WriteFolderConfig(file, job);
    pugi::xml_document doc;
    LoadXmlDocument(doc, file);
    EXPECT_TRUE(doc.child("configs").child("folderConfiguration").child("CONFIG").attribute(
        std::string(row.folder.key).c_str()))
        << row.folder.key;
    JobOptions back;
    ReadFolderConfig(file, back);
    EXPECT_EQ(ValueOf(row, back), ValueOf(row, job)) << row.name;
  }
}

// Written with the whole job, or, for a key the converter only reads, added
// to a ticket in the same form.
TEST_F(JobFieldRows, EveryFieldRoundTripsThroughTheTicket) {
  int i = 0;
  for (const JobField& row : jobfields::JobFields()) {
    ++i;
    if (row.ticket.read == jobfields::TicketRead::None) continue;
    JobOptions job = Base();
    SetDistinct(row, job, i);
    std::string path = dir_ / "job.$$$";
    if (row.ticket.written) EXPECT_EQ(WriteJobTicketFile(path, job), 0);
    else path = WithKey(row, job, "job.$$$");
    const JobOptions back = ReadTicket(path);
    EXPECT_EQ(ValueOf(row, back), ValueOf(row, job)) << row.name;
  }
}

// A client names the field in any letter case, with the value as a ticket
// holds it (passwords in the clear), and the job reads it.
TEST_F(JobFieldRows, EveryParameterRoundTripsThroughItsName) {
  int i = 0;
  for (const JobField& row : jobfields::JobFields()) {
    ++i;
    const std::string name = platform::text::UpperCase(row.name);
    EXPECT_EQ(IsJobParamKey(NormaliseJobParamName(name)), row.parameter) << row.name;
    if (!row.parameter) continue;
    JobOptions job = Base();
    SetDistinct(row, job, i);
    const std::string value = GetTicketParam(WithKey(row, job, "value.$$$"), name);
    const std::string exchange = Fresh("exchange.$$$");
    ASSERT_EQ(SetTicketParam(exchange, name, value), 0);
    const JobOptions back = ReadTicket(exchange);
    EXPECT_EQ(ValueOf(row, back), ValueOf(row, job)) << row.name;
  }
}

}  // namespace
