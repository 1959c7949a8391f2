// A success mail attaches the files the pipeline wrote: its file pattern is
// the one result name with every page number open.
#include <gtest/gtest.h>

#include "converter/config/ResultName.h"
#include "converter/config/tests/ResultNameCases.h"
#include "converter/kernel/MailSender.h"

namespace {

TEST(ResultNames, MailNoticeAttachesTheResultsOfTheOneName) {
  for (const config::JobOptions& job : resultcases::Jobs()) {
    SCOPED_TRACE(resultcases::Describe(job));
    const config::ResultName name = config::NameResult(job);
    EXPECT_EQ(kernel::AttachmentPattern(job), name.Wildcard());
    if (!name.numberedPages) {
      EXPECT_EQ(kernel::AttachmentPattern(job), name.FileName());
    }
  }
}

}  // namespace
