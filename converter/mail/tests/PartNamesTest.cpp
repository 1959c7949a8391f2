#include "converter/mail/PartNames.h"

#include "converter/config/tests/ResultNameCases.h"
#include "platform/text.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

using mail::CleanPartName;

TEST(PartNames, CleanNamesStayPlainFileNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"../../etc/passwd", "_.._etc_passwd"}, {"C:\\x\\y.doc", "C__x_y.doc"}, {"...", "attachment"},
      {" .profile ", "profile"}, {"a.$$$", "a.$$$_"}, {"A.VARNEL", "A.VARNEL_"}, {"tab\there", "tab_here"},
      {"bad\xFFutf8", "bad\xEF\xBF\xBDutf8"}, {"", "attachment"},
  };
  for (const auto& [raw, clean] : cases) EXPECT_EQ(CleanPartName(raw, "attachment"), clean) << raw;
  // Long names are cut on a character boundary and keep their ending.
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "\xC3\xA9";  // 400 bytes
  const std::string cut = CleanPartName(longName + ".pdf", "x");
  EXPECT_LE(cut.size(), mail::kMaxPartNameBytes);
  EXPECT_TRUE(platform::text::IsValidUtf8(cut));
  EXPECT_TRUE(platform::text::EndsText(".pdf", cut));
}

TEST(PartNames, TakenNamesGetANumberIgnoringCase) {
  tessatest::TempFolder dir;
  tessatest::WriteWholeFile(dir / "Report.PDF", "x");
  tessatest::WriteWholeFile(dir / "ticketed.doc.$$$", "x");
  const auto folder = platform::fs::JobFolder::Open(dir.path());
  ASSERT_TRUE(folder);
  mail::PartNamer namer(&*folder, {"body.html"});
  EXPECT_EQ(namer.Take("report.pdf"), "report (2).pdf");
  EXPECT_EQ(namer.Take("report.pdf"), "report (3).pdf");
  EXPECT_EQ(namer.Take("ticketed.doc"), "ticketed (2).doc");
  EXPECT_EQ(namer.Take("BODY.html"), "BODY (2).html");
  EXPECT_EQ(namer.Take("new.txt"), "new.txt");
  // Names that appear in the held folder after it was listed (a file, a
  // ticket, a link) are looked at there when chosen.
  tessatest::WriteWholeFile(dir / "late.pdf", "x");
  tessatest::WriteWholeFile(dir / "late.txt.$$$", "x");
  ASSERT_EQ(::symlink("/nowhere", (dir / "linked.doc").c_str()), 0);
  EXPECT_EQ(namer.Take("late.pdf"), "late (2).pdf");
  EXPECT_EQ(namer.Take("late.txt"), "late (2).txt");
  EXPECT_EQ(namer.Take("linked.doc"), "linked (2).doc");
}

// The folder is looked at only as held: once its name points elsewhere, the
// other folder's names choose nothing.
TEST(PartNames, NamesAreChosenInTheHeldFolderWhateverItsNameNamesLater) {
  tessatest::TempFolder dir;
  std::filesystem::create_directories(dir / "parts");
  std::filesystem::create_directories(dir / "other");
  tessatest::WriteWholeFile(dir / "other/secret.pdf", "x");
  const auto folder = platform::fs::JobFolder::Open(dir / "parts");
  ASSERT_TRUE(folder);
  mail::PartNamer namer(&*folder);
  std::filesystem::rename(dir / "parts", dir / "moved");
  ASSERT_EQ(::symlink((dir / "other").c_str(), (dir / "parts").c_str()), 0);
  EXPECT_EQ(namer.Take("secret.pdf"), "secret.pdf");
}

// Types as messages write them (any case, with parameters): a kind the
// converter tells by its ending gets it, report parts and text without a
// kind of their own read as text, and what says nothing stays unknown.
TEST(PartNames, NamelessPartsAreNamedByTheirType) {
  const struct {
    const char* type;
    const char* name;
    bool text;
  } cases[] = {
      {"message/delivery-status", "delivery-status.txt", true},
      {"Message/Disposition-Notification", "disposition-notification.txt", true},
      {"message/feedback-report; charset=utf-8", "feedback-report.txt", true},
      {"text/rfc822-headers", "rfc822-headers.txt", true},
      {"message/global-delivery-status", "delivery-status.txt", true},
      {"message/partial; id=\"x\"; number=2", "message-fragment.txt", true},
      {" text/plain ; charset=koi8-r", "text.txt", true},
      {"text/calendar", "text.txt", true},
      {"text/html", "text.html", false},
      {"image/png", "image.png", false},
      {"image/x-unheard-of", "image", false},
      {"application/pdf", "attachment.pdf", false},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "attachment.docx", false},
      {"application/octet-stream", "attachment", false},
      {"", "attachment", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mail::NameFromMimeType(c.type), c.name) << c.type;
    EXPECT_EQ(mail::IsTextLikeType(c.type), c.text) << c.type;
  }
}

// Parts one message names alike, by their type or by their sender, in every
// way a folder names results: each keeps a result of its own (pages 1 to
// 30 written out), none of them the body's; a name whose results stand
// apart already is kept.
TEST(PartNames, NamesAlikeKeepTheirResultsApartInEveryNaming) {
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"", "text/html"}, {"", "text/plain"}, {"", "image/png"}, {"", "image/gif"},
      {"report.doc", ""}, {"report.docx", ""}, {"a.pdf", ""}, {"A.PDF", ""},
      {"scan.tif", ""}, {"scan1.tif", ""}, {"scan11.tif", ""}, {"body.txt", ""},
      {"minutes.an ending of many letters", ""}, {"minutes.an ending of many letters", ""},
  };
  for (const config::JobOptions& job : resultcases::Jobs()) {
    SCOPED_TRACE(resultcases::Describe(job));
    mail::PartNamer namer(nullptr, {}, &job);
    namer.MarkTaken("body.html");
    std::vector<std::string> chosen = {"body.html"};
    for (const auto& [name, type] : parts) chosen.push_back(namer.Take(name, mail::NameFromMimeType(type)));
    std::vector<std::set<std::string>> files;
    for (const std::string& name : chosen) files.push_back(resultcases::FilesOf(config::NameResultOf(name, job), 30));
    for (size_t i = 0; i < chosen.size(); ++i)
      for (size_t j = i + 1; j < chosen.size(); ++j)
        EXPECT_FALSE(resultcases::Share(files[i], files[j])) << chosen[i] << " and " << chosen[j];
    const bool kept = job.KOFE;
    EXPECT_EQ(chosen[6] == "report.docx", kept) << chosen[6];
    EXPECT_EQ(chosen[1], "text.html");
  }
}
