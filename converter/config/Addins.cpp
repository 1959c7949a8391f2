/*
 * Returns add-in settings to their starting state: compression gets values that differ from the
 * struct's own zero initialisers, while signing gets exactly those initialisers.
 */
#include "converter/config/Addins.h"

namespace config {

void SetDefaultCompressSettings(TCompressSettings& s) {
  s.presets = 1;
  s.COS = true;
  s.CLEV = 2;
  s.CI = 3;
  s.CQ = 50;
  s.GI = 3;
  s.GQ = 50;
  s.MI = 4;
  s.MQ = 2;
  s.removeBookmarks = false;
  s.removeAnnotations = false;
  s.removeAcroForms = false;
  s.removeLayers = false;
  s.removePageLabels = false;
  s.removeArticleThreads = false;
}

void SetDefaultSignSettings(TSignSettings& s) { s = TSignSettings{}; }

}  // namespace config
