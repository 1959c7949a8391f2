/*
 * Keeps named signature appearances in one XML file. Nothing is cached: each operation loads the
 * document afresh, finds its entry through RootOf and FindEntry, and, when it changes something,
 * writes the whole document back through Save. The fields of an entry are converted by
 * ReadAppearanceElement and WriteAppearanceElement. The built-in names are handled before the file
 * is touched.
 */
#include "converter/config/SignSettings.h"

#include <pugixml.hpp>

#include "converter/config/FolderConfig.h"
#include "converter/config/ProgramSettings.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace config {
namespace {

namespace fs = platform::fs;
namespace txt = platform::text;

constexpr const char* kRoot = "APPEARANCES";
constexpr const char* kEntry = "APP";

std::string AppearancesFolder() { return ProgramPaths()->Path + "configs/sealmark/"; }

// The type test passes over comments and text between the elements. Letter case is ignored.
bool IsNamed(const pugi::xml_node& node, const char* name) {
  return node.type() == pugi::node_element && txt::SameText(node.name(), name);
}

pugi::xml_node RootOf(const pugi::xml_document& doc) {
  for (const pugi::xml_node& node : doc.children())
    if (IsNamed(node, kRoot)) return node;
  // An empty node tests as false and has no children, so callers can loop over it or test it.
  return {};
}

// The file's document, or none (nothing thrown) when it is missing, cannot
// be read or has no appearance list.
bool LoadAppearances(pugi::xml_document& doc) {
  const std::string file = AppearancesFileName();
  if (!fs::FileExists(file)) return false;
  // Only EFolderConfigError counts as a file that cannot be read; other exceptions go on to the
  // caller.
  try {
    LoadXmlDocument(doc, file);
  } catch (const EFolderConfigError&) {
    return false;
  }
  return bool(RootOf(doc));
}

std::string NameOf(const pugi::xml_node& entry) { return GetXmlAttrString(entry, "name", ""); }

// The caller supplies the name test, because loading and deleting compare exactly while saving
// ignores case. The first match in file order wins.
template <class Same>
pugi::xml_node FindEntry(const pugi::xml_node& root, const Same& same) {
  for (const pugi::xml_node& entry : root.children())
    if (IsNamed(entry, kEntry) && same(NameOf(entry))) return entry;
  return {};
}

bool Save(const pugi::xml_document& doc) { return SaveXmlDocument(&doc, AppearancesFileName(), false); }

// The values a new or built-in appearance starts from.
void ResetAppearance(TSignSettings& s) {
  TSIGNparams& p = s.SignParams;
  s.AppearanceText = kStandardAppearance;
  p.PlaceOnPage = 1;
  p.PictureAlign = 1;
  p.TextAlign = 1;
  p.SignerNameAlign = 2;
  p.X = p.Y = 0;
  p.Width = 288;
  p.Height = 76;
  p.Units = 0;
  p.ShowPicture = false;
  p.PictureScaleKeepRatio = true;
  p.ShowText = p.ShowSignerName = p.ShowName = p.ShowLocation = p.ShowReason = p.ShowDate = p.ShowLabels = true;
  p.ShowDistinguishedName = false;
  p.SignatureName.clear();
}

}  // namespace

std::string AppearancesFileName() { return AppearancesFolder() + "appearances.cfg"; }

std::string DefaultSignaturePicture() { return ProgramPaths()->Path + "modules/DigSignDef.bmp"; }

bool IsBuiltInAppearance(const std::string& name) {
  return txt::SameText(name, kInvisibleAppearance) || txt::SameText(name, kStandardAppearance);
}

std::vector<std::string> ReadAppearanceNames() {
  fs::ForceDirectories(AppearancesFolder());
  std::vector<std::string> names;
  pugi::xml_document doc;
  if (!LoadAppearances(doc)) return names;
  for (const pugi::xml_node& entry : RootOf(doc).children())
    if (IsNamed(entry, kEntry)) names.push_back(NameOf(entry));
  return names;
}

void LoadAppearance(const std::string& name, TSignSettings& settings) {
  // The reset comes first, so each early return below leaves the starting values and not those of
  // an appearance loaded before.
  ResetAppearance(settings);
  pugi::xml_document doc;
  if (IsBuiltInAppearance(name) || !LoadAppearances(doc)) return;
  const pugi::xml_node entry = FindEntry(RootOf(doc), [&](const std::string& n) { return n == name; });
  if (entry) ReadAppearanceElement(entry, settings);
}

bool SaveAppearance(const TSignSettings& settings) {
  if (IsBuiltInAppearance(settings.AppearanceText)) return true;
  const std::string file = AppearancesFileName();
  // The folder must exist before the skeleton can be written into it. An existing file is not
  // replaced here.
  if (!fs::FileExists(file) && !(fs::ForceDirectories(AppearancesFolder()) && WriteXmlSkeleton(kRoot, file)))
    return false;
  pugi::xml_document doc;
  // A file that exists but cannot be read ends the save before anything is written.
  if (!LoadAppearances(doc)) return false;
  pugi::xml_node root = RootOf(doc);
  const std::string& name = settings.AppearanceText;
  // Saving "seal" replaces a stored "Seal". The new entry goes to the end, so a replaced
  // appearance moves to the last place in ReadAppearanceNames.
  if (const pugi::xml_node old = FindEntry(root, [&](const std::string& n) { return txt::SameText(n, name); }))
    root.remove_child(old);
  pugi::xml_node entry = root.append_child(kEntry);
  WriteAppearanceElement(entry, settings);
  return Save(doc);
}

bool DeleteAppearance(const std::string& name) {
  pugi::xml_document doc;
  if (!LoadAppearances(doc)) return false;
  pugi::xml_node root = RootOf(doc);
  const pugi::xml_node entry = FindEntry(root, [&](const std::string& n) { return n == name; });
  // Without a match the file is not rewritten.
  if (!entry) return false;
  root.remove_child(entry);
  return Save(doc);
}

}  // namespace config
