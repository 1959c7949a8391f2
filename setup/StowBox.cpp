#include "setup/StowBox.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fs.h"
#include "platform/text.h"

namespace setup {

namespace {

namespace fs = platform::fs;
namespace text = platform::text;

enum class Base { Install, Resource, Templates };

struct Row {
  const char* name;
  Base base;
  const char* target;
  uint32_t mode;
  // Written only by the programs that carry it: the CAD sheet printer is
  // part of the builds that have one.
  bool whenCarried = false;
};

// The rule file comes first and alone: its failure ends the run in both modes.
constexpr Row kRuleFile{"INC", Base::Install, "tessaline.inc", 0644};

// In the order they are written. Cover pages go to "coverpages/", where the
// fax sender looks for them on a file system that tells letter cases apart.
constexpr Row kRows[] = {
    {"VRPRINT", Base::Install, "modules/vrprint.lib", 0755},
    {"TESSABOOT", Base::Install, "modules/tessaboot", 0755},
    {"EXTRACT", Base::Install, "modules/extract", 0755},
    {"ICONVEXE", Base::Install, "modules/iconv", 0755},
    {"ACAD14", Base::Install, "modules/Tessaline.pc2", 0644},
    {"ACAD15", Base::Install, "modules/Tessaline.pc3", 0644},
    {"ACAD16", Base::Install, "modules/vrPDF.pc3", 0644},
    {"FIXEDPROFILE", Base::Install, "modules/FixedProfile.aws", 0644},
    {"CADSHEET", Base::Install, "modules/cadsheet", 0755, true},
    {"RICHSIFT", Base::Install, "modules/richsift", 0755},
    {"FIXSIFT", Base::Install, "modules/fixsift", 0755},
    {"MAILSIFT", Base::Install, "modules/mailsift", 0755},
    {"EMAIL", Base::Templates, "email.html", 0644},
    {"CONFDENT", Base::Resource, "coverpages/confdent.cov", 0644},
    {"FYI", Base::Resource, "coverpages/fyi.cov", 0644},
    {"GENERIC", Base::Resource, "coverpages/generic.cov", 0644},
    {"URGENT", Base::Resource, "coverpages/urgent.cov", 0644},
};

// "true"/"false" in any case or a number (non-zero is true); anything else
// leaves the value as it was.
void ReadRefreshWord(const std::string& word, bool& refresh) {
  if (text::SameText(word, "true")) {
    refresh = true;
  } else if (text::SameText(word, "false")) {
    refresh = false;
  } else if (const auto n = text::TryStrToInt(word)) {
    refresh = *n != 0;
  }
}

}  // namespace

StowOptions ParseStowArguments(const std::vector<std::string>& words) {
  size_t counted = 0;
  while (counted < words.size() && !words[counted].empty()) ++counted;
  StowOptions options;
  for (size_t i = 0; i + 1 < counted; ++i) {
    const std::string& word = words[i];
    const std::string& value = words[i + 1];
    if (word == "-tessapath") {
      options.tessaPath = value;
    } else if (word == "-resourcepath") {
      options.resourcePath = value;
    } else if (word == "-templatesdir") {
      options.templatesDir = value;
    } else if (word == "-refresh") {
      ReadRefreshWord(value, options.refresh);
    } else {
      continue;
    }
    ++i;  // the value is never read as an option
  }
  return options;
}

TStowBox::TStowBox(StowOptions options, std::span<const CarriedFile> carried)
    : options_(std::move(options)), carried_(carried) {}

bool TStowBox::Carries(std::string_view name) const {
  return std::any_of(carried_.begin(), carried_.end(),
                     [name](const CarriedFile& file) { return text::SameText(file.name, name); });
}

std::string_view TStowBox::Find(std::string_view name) const {
  for (const CarriedFile& file : carried_) {
    if (text::SameText(file.name, name)) return file.data;
  }
  throw StowError("the file " + std::string(name) + " is not carried");
}

void TStowBox::WriteResourceFile(std::string_view name, const std::string& target, uint32_t mode) {
  std::string why;
  const std::string folder = fs::ExtractFilePath(target);
  if (!fs::ForceDirectories(folder, 0755, &why)) throw StowError("cannot write " + target + ": " + why);
  // Whatever stands at the target, a link included, stays: never replaced
  // and never written through.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) return;
  if (errno != ENOENT) throw StowError("cannot look at " + target + ": " + std::strerror(errno));
  const std::string_view data = Find(name);
  fs::WriteOptions options;
  options.newFileMode = static_cast<mode_t>(mode);
  options.keepExisting = true;
  fs::AtomicFile file(target, options);
  bool existed = false;
  if (!file.Open(&why) || !file.Write(data, &why) || !file.CommitNoReplace(&existed, &why)) {
    // A file that appeared meanwhile is as good as ours.
    if (existed) return;
    throw StowError("cannot write " + target + ": " + why);
  }
}

void TStowBox::WriteAllResources(bool refresh) {
  const std::string& install = options_.tessaPath;
  fs::ForceDirectories(install + "modules/");
  fs::ForceDirectories(options_.resourcePath + "coverpages/");
  auto targetOf = [&](const Row& row) {
    switch (row.base) {
      case Base::Install:
        return install + row.target;
      case Base::Resource:
        return options_.resourcePath + row.target;
      case Base::Templates:
        return install + options_.templatesDir + row.target;
    }
    return std::string();
  };
  WriteResourceFile(kRuleFile.name, targetOf(kRuleFile), kRuleFile.mode);
  for (const Row& row : kRows) {
    if (row.whenCarried && !Carries(row.name)) continue;
    if (!refresh) {
      WriteResourceFile(row.name, targetOf(row), row.mode);
      continue;
    }
    try {
      WriteResourceFile(row.name, targetOf(row), row.mode);
    } catch (const StowError&) {
      // A refresh writes what it can.
    }
  }
}

int RunStowBox(const std::vector<std::string>& words, std::span<const CarriedFile> carried, std::string* out) {
  const StowOptions options = ParseStowArguments(words);
  if (!options.Complete()) return 0;
  try {
    TStowBox(options, carried).WriteAllResources(options.refresh);
  } catch (const StowError& e) {
    *out += std::string(kStowErrorClass) + ": " + e.what() + "\n";
    return 1;
  }
  return 0;
}

}  // namespace setup
