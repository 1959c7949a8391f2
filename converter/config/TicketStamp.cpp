/*
 * Turns the stamp settings of a job ticket into the command lines of a stamp script and stores
 * that script in the job's work folder. WriteTicketStampScript wraps the ticket's JO section in a
 * lookup function and hands it to TicketStampLines, which asks for one key after another without
 * knowing where the values come from. The order of the lines is fixed by the code, not by the
 * ticket. The disk is touched only once the list of lines is complete.
 */
#include "converter/config/TicketStamp.h"

#include <optional>
#include <stdexcept>

#include "converter/config/JobTicket.h"
#include "converter/config/StampFiles.h"
#include "converter/config/Utils.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/text.h"

namespace config {

namespace {

// A key counts when it exists and its value is not the marker "not_found".
std::optional<std::string> TicketKey(const platform::ini::TIniFile& ini, std::string_view key) {
  auto v = ini.Read(kTicketJO, key);
  if (v && *v == "not_found") v.reset();
  return v;
}

}  // namespace

std::vector<std::string> TicketStampLines(const StampKeyLookup& lookup, std::optional<OutputFormat> format,
                                          const StampFileCheck& fileAllowed) {
  std::vector<std::string> lines;
  // A refused path is treated like a key that is not set, so the image and PDF lines below need a
  // single test.
  auto file = [&](std::string_view key) {
    auto v = lookup(key);
    if (v && fileAllowed && !fileAllowed(key, *v)) v.reset();
    return v;
  };
  auto simple = [&](std::string_view key, std::string_view command) {
    if (auto v = lookup(key)) lines.push_back(std::string(command) + " " + *v);
  };
  lines.push_back("\\stamp " + lookup("PlaceStampOnPages").value_or("0"));
  lines.push_back("\\stampname tessamark");
  if (auto v = lookup("StampText")) {
    using platform::text::ReplaceAll;
    // The two marks differ only in case: "{p} of {P}" becomes "%PAGE% of %PAGES%".
    lines.push_back("\\text " + ReplaceAll(ReplaceAll(*v, "{p}", "%PAGE%"), "{P}", "%PAGES%"));
  }
  simple("StampTextRenderingMode", "\\textrenderingmode");
  simple("StampFontName", "\\font");
  simple("StampFontSize", "\\fontsize");
  if (IsPdfFormat(format)) {
    simple("StampFontEmbed", "\\fontembed");
    simple("StampFontSubset", "\\fontsubset");
  } else {
    lines.push_back("\\fontembed true");
    lines.push_back("\\fontsubset true");
  }
  simple("StampFontEncoding", "\\fontencoding");
  simple("StampFontColor", "\\textrgbcolor");
  simple("StampFontColorGray", "\\textgraycolor");
  simple("StampFontColorCMYK", "\\textcmykcolor");
  simple("StampStrokeWidth", "\\strokewidth");
  simple("StampStrokeColor", "\\strokergbcolor");
  simple("StampStrokeColorGray", "\\strokegraycolor");
  simple("StampStrokeColorCMYK", "\\strokecmykcolor");
  simple("StampRotate", "\\rotate");
  simple("StampX", "\\x");
  simple("StampY", "\\y");
  simple("StampUnits", "\\units");
  simple("StampOpacity", "\\opacity");
  simple("StampWidth", "\\width");
  simple("StampHeight", "\\height");
  simple("StampScale", "\\scale");
  // The three lines are added together so that no other command falls between the start and the
  // end of the box.
  if (auto box = lookup("StampTextBox")) {
    lines.push_back("\\starttextbox " + lookup("StampTextAlign").value_or("0"));
    lines.push_back(*box);
    lines.push_back("\\endtextbox");
  }
  if (lookup("StampWordWrap")) lines.push_back("\\wordwrap");
  if (auto image = file("StampImage")) lines.push_back("\\image " + *image);
  // The page goes in parentheses right after the path: "cover.pdf" without a page key gives
  // "\importpdfpage cover.pdf(1)".
  if (auto pdf = file("StampPDFOverlay"))
    lines.push_back("\\importpdfpage " + *pdf + "(" + lookup("StampPDFOverlayPage").value_or("1") + ")");
  // Without the key the stamp goes on top; a value other than these two adds neither line.
  if (auto place = lookup("StampPlaceAs")) {
    if (*place == "stamp") lines.push_back("\\overlay");
    else if (*place == "watermark") lines.push_back("\\underlay");
  } else {
    lines.push_back("\\overlay");
  }
  simple("StampWebLink", "\\weblink");
  simple("StampGotoPage", "\\gotolink");
  // For switches whose command takes no value: "False" and "false" both leave the line out, as
  // does a missing key, while any other value adds it.
  auto unlessFalse = [&](std::string_view key, std::string_view line) {
    if (auto v = lookup(key); v && platform::text::LowerCase(*v) != "false") lines.emplace_back(line);
  };
  unlessFalse("StampUseCropBox", "\\UseCropBox");
  unlessFalse("StampUsePageRotation", "\\UseRotate");
  unlessFalse("StampEnableRemoval", "\\canunstamp ");
  return lines;
}

void WriteTicketStampScript(const platform::ini::TIniFile& ini, JobOptions& job,
                            const StampFileCheck& fileAllowed) {
  const std::vector<std::string> lines =
      TicketStampLines([&](std::string_view key) { return TicketKey(ini, key); }, job.JobType.Format(), fileAllowed);
  // A PDF ticket with no stamp key still yields three lines: "\stamp 0", "\stampname tessamark"
  // and "\overlay". Whoever changes the lines added without a key must adapt this bound.
  if (lines.size() < 4 || job.WorkFolder.empty()) {
    job.StampFile.clear();
    return;
  }
  job.StampFile = platform::ids::UniqueName(platform::fs::IncludeTrailingSlash(job.WorkFolder), ".vsf");
  WriteStampScriptFile(job.StampFile, lines);
}

}  // namespace config
