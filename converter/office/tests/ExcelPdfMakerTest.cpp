#include "converter/office/excelUnit.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/ScriptedAutomation.h"

namespace office {
namespace {

TEST(ExcelLinks, ClassifiesAddresses) {
  struct Case {
    std::string address;
    bool web, pdf;
  };
  const Case cases[] = {
      {"http://example.com/a b", true, false},
      {"HTTPS://Example.com", true, false},
      {"MailTo:someone@example.com", true, false},
      {"wais://x", true, false},
      {"www.example.com", true, false},
      {"FTP.example.com/x.pdf", true, true},
      {"file:///c:/docs/x.pdf", false, true},
      {"C:\\docs\\report.PDF  ", false, true},
      {"c:\\www.example.com\\x.doc", false, false},  // a drive letter is no scheme
      {"docs/other.xlsx", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
    EXPECT_EQ(IsPdfFileAddress(c.address), c.pdf) << c.address;
  }
  // A hyperlink whose Address cannot be read counts as a web address.
  auto log = std::make_shared<fakes::AutomationLog>();
  auto broken = std::make_shared<fakes::ScriptedObject>(log);
  broken->Throws("Address", "gone");
  EXPECT_TRUE(IsWebAddress(broken));
  EXPECT_FALSE(IsPdfFileAddress(broken));
}

TEST(ExcelLinks, ColorTexts) {
  const std::pair<int, std::string> cases[] = {
      {LinkColorValue(1), "[1.00 0 0]"},   {LinkColorValue(4), "[0 0 1.00]"},
      {LinkColorValue(7), "[1.00 1.00 1.00]"}, {LinkColorValue(0), "[0 0 0]"},
      {128 + 64 * 256, "[0.50 0.25 0]"},
  };
  for (const auto& [colour, expected] : cases) EXPECT_EQ(ColorText(colour), expected) << colour;
}

}  // namespace
}  // namespace office
