/*
 * Checks that the functions which set add-in defaults overwrite the whole record they are given.
 * Each test puts the result next to a record built separately, so a field the reset forgets shows
 * up as a difference.
 */
#include "converter/config/Addins.h"

#include <gtest/gtest.h>

namespace {

TEST(Addins, CompressDefaults) {
  config::TCompressSettings s;
  // Set beforehand so that the comparison also shows whether the reset reaches the removal
  // switches.
  s.removeBookmarks = s.removeAnnotations = s.removeAcroForms = true;
  s.removeLayers = s.removePageLabels = s.removeArticleThreads = true;
  config::SetDefaultCompressSettings(s);
  config::TCompressSettings expected;
  expected.presets = 1;
  expected.COS = true;
  expected.CLEV = 2;
  expected.CI = 3;
  expected.CQ = 50;
  expected.GI = 3;
  expected.GQ = 50;
  expected.MI = 4;
  expected.MQ = 2;
  EXPECT_EQ(s, expected);
}

TEST(Addins, NewSigningEntryIsZeroAndDefaultsResetToIt) {
  config::TAddinInfo addin;
  addin.type = config::kAddinSign;
  // Copied before any reset, so both comparisons measure against a newly built entry.
  const config::TSignSettings fresh = addin.SignSettings;
  EXPECT_EQ(fresh.SignParams.Width, 0);
  EXPECT_EQ(fresh.SignParams.Height, 0);
  EXPECT_EQ(fresh.SignParams.PlaceOnPage, 0);
  EXPECT_FALSE(fresh.SignParams.ShowText || fresh.SignParams.ShowPicture ||
               fresh.SignParams.ShowSignerName || fresh.SignParams.ShowName ||
               fresh.SignParams.ShowLocation || fresh.SignParams.ShowReason ||
               fresh.SignParams.ShowDate || fresh.SignParams.ShowDistinguishedName ||
               fresh.SignParams.ShowLabels);
  config::SetDefaultSignSettings(addin.SignSettings);
  EXPECT_EQ(addin.SignSettings, fresh);

  // A text and a switch are changed first, because a reset that did nothing would pass on an
  // untouched record.
  addin.SignSettings.SignParams.Reason = "approved";
  addin.SignSettings.SignParams.ShowDate = true;
  config::SetDefaultSignSettings(addin.SignSettings);
  EXPECT_EQ(addin.SignSettings, fresh);
}

}  // namespace
