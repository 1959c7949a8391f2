/*
 * Exercises signature appearances stored by name in an XML file below the installation's configs
 * folder. Saving appends a set of display settings and drops an earlier one of the same name;
 * loading copies the stored values over the caller's settings and leaves fields the file does not
 * hold. Built-in appearances are never written to the file, and a file that cannot be parsed is
 * neither listed from nor overwritten.
 */
#include "converter/config/SignSettings.h"
#include "tests/support/TestSupport.h"

#include <pugixml.hpp>

#include "converter/config/tests/TicketTestSupport.h"
#include "converter/config/FolderConfig.h"
#include "platform/fs.h"

using namespace config;
using tickettest::TicketInstallation;

namespace {

// A failed read gives empty text, so it surfaces as a failed comparison.
std::string ReadAll(const std::string& path) { return platform::fs::ReadFile(path, 1 << 22).value_or(""); }

// Uses values such as page 3 and width 100.25, where an entry without these attributes reads 1 and
// 288, so a field lost on the way to the file or back breaks the comparison. The field name and
// the picture path hold characters that XML requires to be escaped.
TSignSettings Appearance(const std::string& name) {
  TSignSettings s;
  TSIGNparams& p = s.SignParams;
  s.AppearanceText = name;
  p.SignatureName = "Field <1>";
  p.PlaceOnPage = 3;
  p.Units = 3;
  p.X = 1.5f;
  p.Y = 20;
  p.Width = 100.25f;
  p.Height = 40;
  p.ShowPicture = true;
  p.Picture = "/pics/a & b.png";
  p.PictureAlign = 1;
  p.PictureScaleKeepRatio = false;
  p.ShowText = true;
  p.TextColor = 0x0000FF;
  p.ViewType = 2;
  p.TextAlign = 1;
  p.ShowSignerName = false;
  p.SignerNameAlign = 2;
  p.ShowName = p.ShowLocation = p.ShowDate = true;
  p.ShowLabels = p.ShowReason = false;
  p.ShowDistinguishedName = true;
  return s;
}

// Reads only the first APP, in document order. A missing element gives an empty list, because
// pugixml answers lookups on absent nodes with empty nodes.
std::vector<std::string> AttributeNames(const std::string& file) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_file(file.c_str()));
  std::vector<std::string> names;
  for (const pugi::xml_attribute& a : doc.child("APPEARANCES").child("APP").attributes()) names.push_back(a.name());
  return names;
}

}  // namespace

TEST_F(TicketInstallation, AppearancesFileIsValidXmlInTheStoredOrder) {
  EXPECT_TRUE(ReadAppearanceNames().empty());
  EXPECT_TRUE(platform::fs::DirectoryExists(root_ + "configs/sealmark/"));
  ASSERT_TRUE(SaveAppearance(Appearance("Mine & yours")));
  ASSERT_TRUE(SaveAppearance(Appearance("Second")));
  const std::string file = root_ + "configs/sealmark/appearances.cfg";
  ASSERT_EQ(file, AppearancesFileName());
  // An independent parser judges the file, so the & in the name and the < in the field name must
  // have been escaped. A reader sharing a mistake with the writer would not reveal it. The test
  // needs xmllint at this path.
  const tessatest::RunResult lint = tessatest::Run({"/usr/bin/xmllint", "--noout", file});
  EXPECT_TRUE(lint.exited && lint.code == 0) << ReadAll(file);
  EXPECT_EQ(ReadAll(file).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << ReadAll(file);
  // Pins the order as well as the names, so adding or moving an attribute means changing this
  // list.
  EXPECT_EQ(AttributeNames(file),
            (std::vector<std::string>{"name", "SignatureName", "PlaceOnPage", "Units", "X", "Y", "Width", "Height",
                                      "ShowPicture", "Picture", "PictureAlign", "PictureScaleKeepRatio", "ShowText",
                                      "TextColor", "ViewType", "TextAlign", "ShowSignerName", "SignerNameAlign",
                                      "ShowName", "ShowLabels", "ShowLocation", "ShowReason", "ShowDate",
                                      "ShowDistinguishedName"}));
  EXPECT_NE(ReadAll(file).find("ShowPicture=\"True\""), std::string::npos);
  // 100.25 is exact in a float, so no rounding digits can appear in the text.
  EXPECT_NE(ReadAll(file).find("Width=\"100.25\""), std::string::npos);
  EXPECT_EQ(ReadAppearanceNames(), (std::vector<std::string>{"Mine & yours", "Second"}));

  TSignSettings read;
  // Reason is not among the stored attributes, though ShowReason is. Setting it before the load
  // shows that loading keeps it.
  read.SignParams.Reason = "kept";
  LoadAppearance("Mine & yours", read);
  TSignSettings expected = Appearance("Mine & yours");
  expected.SignParams.Reason = "kept";
  EXPECT_EQ(read, expected);
}

TEST_F(TicketInstallation, AppearanceReplaceIgnoresCaseDeleteDoesNot) {
  ASSERT_TRUE(SaveAppearance(Appearance("Sign")));
  ASSERT_TRUE(SaveAppearance(Appearance("Other")));
  TSignSettings upper = Appearance("SIGN");
  // Differs from the stored "Sign" in letter case alone, so saving it must leave two names, not
  // three, with the new spelling.
  upper.SignParams.PlaceOnPage = 9;
  ASSERT_TRUE(SaveAppearance(upper));
  // The replaced appearance moves to the end.
  EXPECT_EQ(ReadAppearanceNames(), (std::vector<std::string>{"Other", "SIGN"}));

  // Deleting compares the exact spelling: "sign" matches nothing, returns false and leaves the
  // list as it was.
  EXPECT_FALSE(DeleteAppearance("sign"));
  EXPECT_EQ(ReadAppearanceNames(), (std::vector<std::string>{"Other", "SIGN"}));
  EXPECT_TRUE(DeleteAppearance("SIGN"));
  EXPECT_EQ(ReadAppearanceNames(), (std::vector<std::string>{"Other"}));
}

// Saving under a built-in name, whatever its letter case here, reports success yet creates no
// file.
TEST_F(TicketInstallation, BuiltInAppearancesAreNeverStored) {
  for (const char* name : {"Invisible", "INVISIBLE", "standard appearance"}) {
    EXPECT_TRUE(SaveAppearance(Appearance(name))) << name;
  }
  EXPECT_FALSE(platform::fs::FileExists(AppearancesFileName()));
  // Starting from filled settings shows what the built-in appearance resets and what it leaves:
  // Units goes from 3 to 0 and ShowDistinguishedName from true to false, while SignerNameAlign
  // still reads 2.
  TSignSettings s = Appearance("x");
  LoadAppearance("Invisible", s);
  EXPECT_EQ(s.AppearanceText, "Standard Appearance");
  EXPECT_EQ(s.SignParams.Units, 0);
  EXPECT_EQ(s.SignParams.SignerNameAlign, 2);
  EXPECT_FALSE(s.SignParams.ShowDistinguishedName);
}

TEST_F(TicketInstallation, AppearanceReadDefaultsAndInvisibleField) {
  ASSERT_TRUE(platform::fs::ForceDirectories(root_ + "configs/sealmark/"));
  // The elements are spelled Appearances, app and APP, and both entries must still be found, so
  // element names are matched without regard to case. "Bare" has just two attributes, which leaves
  // the rest to the defaults.
  ASSERT_TRUE(platform::fs::WriteFile(AppearancesFileName(),
                                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Appearances>"
                                      "<app name=\"Bare\" SignatureName=\"Sig\"/>"
                                      "<APP name=\"Hidden\" SignatureName=\"INVISIBLE\" Width=\"5\"/>"
                                      "</Appearances>"));
  EXPECT_EQ(ReadAppearanceNames(), (std::vector<std::string>{"Bare", "Hidden"}));
  TSignSettings bare;
  LoadAppearance("Bare", bare);
  EXPECT_EQ(bare.AppearanceText, "Bare");
  EXPECT_EQ(bare.SignParams.PlaceOnPage, 1);
  EXPECT_EQ(bare.SignParams.Units, 1);
  EXPECT_EQ(bare.SignParams.Width, 288);
  EXPECT_EQ(bare.SignParams.Height, 76);
  EXPECT_EQ(bare.SignParams.Picture, root_ + "modules/DigSignDef.bmp");
  EXPECT_TRUE(bare.SignParams.ShowDistinguishedName);
  EXPECT_TRUE(bare.SignParams.ShowPicture);

  TSignSettings hidden;
  // The field name INVISIBLE ends the reading early: the stored width of 5 is not taken, and text
  // and picture are switched off.
  LoadAppearance("Hidden", hidden);
  EXPECT_EQ(hidden.SignParams.SignatureName, "INVISIBLE");
  EXPECT_EQ(hidden.SignParams.Width, 288);  // read no further
  EXPECT_FALSE(hidden.SignParams.ShowText);
  EXPECT_FALSE(hidden.SignParams.ShowPicture);
}

TEST_F(TicketInstallation, BrokenAppearancesFileIsLeftAlone) {
  ASSERT_TRUE(platform::fs::ForceDirectories(root_ + "configs/sealmark/"));
  // Ends inside a tag, so parsing fails. Saving must then refuse, because writing a new file with
  // only the new entry would wipe the old content.
  const std::string broken = "<APPEARANCES><APP name=\"a\"";
  ASSERT_TRUE(platform::fs::WriteFile(AppearancesFileName(), broken));
  EXPECT_TRUE(ReadAppearanceNames().empty());
  EXPECT_FALSE(SaveAppearance(Appearance("New")));
  EXPECT_FALSE(DeleteAppearance("a"));
  EXPECT_EQ(ReadAll(AppearancesFileName()), broken);
}
