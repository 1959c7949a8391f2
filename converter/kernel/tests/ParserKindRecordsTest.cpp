// Each parser kind is declared once, by its record. Walking the records
// finds every kind wherever it is stored or shown, as its record has it: the
// folder files, the tickets, the log, the program settings, a new folder's
// parser list and the associations (whose rules name kinds, not texts).
#include <chrono>
#include <set>

#include <gtest/gtest.h>

#include "converter/config/Associations.h"
#include "converter/config/FolderConfig.h"
#include "converter/config/JobTicket.h"
#include "converter/config/ParserKind.h"
#include "converter/config/ParserTable.h"
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/FolderWatcher.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/ParserThread.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "tests/support/InstallRoot.h"

namespace {

using config::ParserKindRecord;

// The records of the parsers built in and of the archives.
std::vector<const ParserKindRecord*> Handled() {
  std::vector<const ParserKindRecord*> records;
  for (const ParserKindRecord& r : config::ParserKindRecords())
    if (r.role != config::KindRole::Mark) records.push_back(&r);
  return records;
}

class ParserKindRecords : public ::testing::Test {
protected:
  void SetUp() override { config::LoadProgramPaths(); }
  kerneltest::Root root_;
};

TEST_F(ParserKindRecords, EachKindIsNamedByItsRecordAlone) {
  std::set<std::string_view> ids;
  for (const ParserKindRecord& r : config::ParserKindRecords()) {
    SCOPED_TRACE(r.id);
    EXPECT_TRUE(ids.insert(r.id).second);
    EXPECT_EQ(r.id, platform::text::UpperCase(r.id));
    EXPECT_EQ(config::ParserKindText(r.kind), r.id);
    EXPECT_EQ(config::ParserId(platform::text::LowerCase(r.id)).Folded().Kind(), r.kind);
    EXPECT_EQ(config::ParserKindAsWritten(r.id), r.kind);
    EXPECT_EQ(config::IsKnownParserID(config::ParserId(r.id)), r.role == config::KindRole::Parser);
    EXPECT_EQ(r.description.empty(), r.role != config::KindRole::Parser);
  }
  EXPECT_EQ(config::ParserId("MyTool").Folded().Kind(), config::ParserKind::Custom);
}

TEST_F(ParserKindRecords, EachKindIsFoundWhereItIsStoredOrShown) {
  // The folder file and the ticket: an entry of every kind built in.
  config::JobOptions job;
  job.InputFolder = root_.path + "IN/";
  for (const ParserKindRecord* r : Handled()) {
    if (r->role != config::KindRole::Parser) continue;
    config::TParserInfo info;
    config::GetDefaultParserInfo(r->kind, info);
    job.aparsers.push_back(info);
  }
  const std::string folderFile = root_.path + "configs/kinds.cfg";
  config::WriteFolderConfig(folderFile, job);
  config::JobOptions read;
  config::ReadFolderConfig(folderFile, read);
  std::vector<std::string> readIds;
  for (const config::TParserInfo& p : read.aparsers) readIds.push_back(p.ParserID.Text());
  const std::string ticketFile = root_.path + "kinds.pdf.$$$";
  {
    platform::ini::TIniFile ticket(ticketFile);
    ASSERT_EQ(config::WriteJobTicket(ticket, job), 0);
  }
  const platform::ini::TIniFile ticket(ticketFile);

  // The program settings: every kind's section.
  config::PublishSettings(config::ProgramSettingsRec{});
  ASSERT_TRUE(config::SaveSettings());
  const platform::ini::TIniFile settings(config::SettingsFileName());
  const std::vector<std::string> sections = settings.ReadSections();

  // The debug dump: every kind's line, in its place.
  const std::string dump = kernel::DebugDumpText(std::chrono::system_clock::now());
  size_t lastLine = 0;
  for (const ParserKindRecord* r :
       config::RecordsByPlace([](const ParserKindRecord& r) { return r.dumpPlace; })) {
    SCOPED_TRACE(r->id);
    const size_t at = dump.find("] " + std::string(r->DumpLabel()) + ": 0\r\n");
    ASSERT_NE(at, std::string::npos) << dump;
    EXPECT_GT(at, lastLine);
    lastLine = at;
  }

  for (const ParserKindRecord* r : Handled()) {
    SCOPED_TRACE(r->id);
    const std::string id(r->id);
    if (r->role == config::KindRole::Parser) {
      EXPECT_NE(std::find(readIds.begin(), readIds.end(), id), readIds.end());
      EXPECT_TRUE(ticket.SectionExists(id));
    }
    EXPECT_GT(r->dumpPlace, 0);
    if (r->section.app != config::kAppKindCount) {
      EXPECT_EQ(config::AppKindOf(r->section.name), r->section.app);
      EXPECT_EQ(config::RecordOfSection(r->section.app).kind, r->kind);
      EXPECT_NE(std::find(sections.begin(), sections.end(), std::string(r->section.name)), sections.end());
    }
    // Its own associations when it alone is present (an application's
    // documents go to another kind while it is missing).
    config::ApplicationPresence alone;
    alone.SetPresent(r->kind, true);
    config::ametki table;
    config::FillDefaultAssociations(table, alone);
    EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const config::metka& m) { return m.parserID.Text() == id; }));
    // A new folder lists it when it is present.
    if (r->newFolderPlace > 0) {
      config::aparsers list;
      config::FillDefaultParserList(list, alone);
      EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const config::TParserInfo& p) { return p.ParserID.Text() == id; }));
    }
  }
}

// The dispatcher's gates, the restarts after a time-out and the lists that
// order kinds, as the records give them.
TEST_F(ParserKindRecords, EachKindIsDispatchedRestartedAndListedByItsRecord) {
  using K = config::ParserKind;
  config::ProgramSettingsRec shut;
  for (config::AppSettings& app : shut.Apps) app.Enabled = false;
  config::PublishSettings(shut);
  std::set<K> open;
  for (const ParserKindRecord* r : Handled())
    if (kernel::ParserKindEnabled(r->kind)) open.insert(r->kind);
  EXPECT_EQ(open, (std::set<K>{K::PSPDF, K::RtfTxt, K::Zip, K::WinRAR}));

  config::ProgramSettingsRec all;
  all.ToolkitPresent = all.XpsParserPresent = true;
  for (config::AppSettings& app : all.Apps) app.Enabled = true;
  config::PublishSettings(all);
  for (const ParserKindRecord* r : Handled()) {
    SCOPED_TRACE(r->id);
    EXPECT_TRUE(kernel::ParserKindEnabled(r->kind));
    // A timed-out job restarts the program its kind drives; the converter's
    // own PostScript and image work has none.
    const bool driven = r->role == config::KindRole::Parser && r->kind != K::PSPDF && r->kind != K::ImageOCR;
    EXPECT_EQ(kernel::TraitsOf(r->kind).restartFlag, driven);
    EXPECT_EQ(r->picture > 0, r->role == config::KindRole::Parser);
    EXPECT_EQ(r->barPlace > 0, r->role == config::KindRole::Parser);
  }
  EXPECT_FALSE(kernel::ParserKindEnabled(config::ParserId("MYTOOL")));
  EXPECT_FALSE(kernel::ParserKindEnabled(config::ParserKind::Unknown));

  // Each list's places run from 1 without a gap.
  using Place = uint8_t ParserKindRecord::*;
  for (const Place place : {&ParserKindRecord::barPlace, &ParserKindRecord::detectPlace,
                            &ParserKindRecord::autoDetectPlace}) {
    const auto listed = config::RecordsByPlace([&](const ParserKindRecord& r) { return r.*place; });
    for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i]->*place, i + 1) << listed[i]->id;
  }
  // The two detection runs differ only where PowerPoint and Excel stand.
  const auto autoDetect = config::RecordsByPlace([](const ParserKindRecord& r) { return r.autoDetectPlace; });
  ASSERT_EQ(autoDetect.size(), 18u);
  EXPECT_EQ(autoDetect[1]->kind, K::PowerPoint);
  EXPECT_EQ(config::RecordOf(K::PowerPoint).detectPlace, 3);
}

}  // namespace
