#include "converter/mail/MailSplit.h"

#include "converter/config/JobTicketReader.h"
#include "converter/config/Utils.h"
#include "converter/mail/EmlReader.h"
#include "converter/mail/PartNames.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/text.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace mail {

namespace fs = platform::fs;
namespace text = platform::text;

namespace {

constexpr const char* kTicketExt = ".$$$";
constexpr const char* kBom = "\xEF\xBB\xBF";

// One document of the split: a file, or the body's picture folder.
struct Item {
  std::string name;
  bool folder = false;
  bool ticket = false;
};

std::string RandomSuffix() { return platform::ids::RandomText(6, "abcdefghijklmnopqrstuvwxyz0123456789"); }

// A hidden name the folder watcher passes over while the part is copied.
std::string HiddenTempName(const std::string& name) {
  std::string cut = name.substr(0, 200);
  return "." + cut + "." + RandomSuffix() + kTicketExt;
}

std::string RtfEscape(const std::string& utf8) {
  std::string out;
  size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t cp = text::NextCodePoint(utf8, pos);
    if (cp == '\\' || cp == '{' || cp == '}') {
      out += '\\';
      out += char(cp);
    } else if (cp < 0x80 && cp >= 0x20) {
      out += char(cp);
    } else if (cp < 0x20) {
      out += ' ';
    } else if (cp < 0x10000) {
      out += "\\u" + std::to_string(int16_t(uint16_t(cp))) + "?";
    } else {
      const char32_t v = cp - 0x10000;
      out += "\\u" + std::to_string(int16_t(uint16_t(0xD800 + (v >> 10)))) + "?";
      out += "\\u" + std::to_string(int16_t(uint16_t(0xDC00 + (v & 0x3FF)))) + "?";
    }
  }
  return out;
}

// Replaces every reference to an inline part by its bare file name.
std::string RewriteReferences(std::string html, const std::string& reference, const std::string& name) {
  if (reference.empty()) return html;
  std::string out;
  const std::string lowerHtml = text::LowerCase(html);
  const std::string lowerRef = text::LowerCase(reference);
  size_t pos = 0;
  for (size_t at = lowerHtml.find(lowerRef); at != std::string::npos; at = lowerHtml.find(lowerRef, pos)) {
    // Only whole attribute values: the reference ends at a quote, a blank or ")".
    const size_t end = at + reference.size();
    const char after = end < html.size() ? html[end] : '"';
    const char before = at > 0 ? html[at - 1] : '"';
    const bool whole = (after == '"' || after == '\'' || after == ' ' || after == ')' || after == '>') &&
                       (before == '"' || before == '\'' || before == '=' || before == '(' || before == ' ');
    out.append(html, pos, at - pos);
    out += whole ? name : html.substr(at, reference.size());
    pos = end;
  }
  out.append(html, pos, std::string::npos);
  return out;
}

bool References(const std::string& lowerHtml, const std::string& reference) {
  return !reference.empty() && lowerHtml.find(text::LowerCase(reference)) != std::string::npos;
}

}  // namespace

config::JobOptions PartSettings(const std::string& jobFile) {
  config::JobOptions settings;
  settings.JobType = config::OutputFormat::PDF;
  config::ParserId kind;
  if (!jobFile.empty()) config::ReadJobFileByName(jobFile, settings, kind, config::TicketOrigin::Own);
  return settings;
}

std::string SplitHoldFolder(const std::string& messageFile, const std::string& outFolder) {
  return fs::IncludeTrailingSlash(outFolder) + "." + fs::ExtractFileName(messageFile).substr(0, 200) + ".split" +
         kTicketExt + "/";
}

std::string InsertAfterBodyTag(const std::string& html, const std::string& block) {
  const std::string lower = text::LowerCase(html);
  size_t at = lower.find("<body");
  if (at != std::string::npos) {
    const size_t close = lower.find('>', at);
    if (close != std::string::npos) return html.substr(0, close + 1) + "\n" + block + html.substr(close + 1);
  }
  return block + html;
}

std::string HeaderBlockRtf(const MailContent& c) {
  std::string out = "{\\pard\\plain\\f0\\fs20 ";
  for (auto [label, value] : HeaderRows(c)) {
    if (value.empty()) continue;
    out += "{\\b " + std::string(label) + ":} " + RtfEscape(value) + "\\par\n";
  }
  out += "\\par}\n";
  return out;
}

namespace {

// One split after its work folder is made: the documents staged there, the
// names taken in the parts folder, and the failure the split ends with.
struct PartsSplit {
  PartsSplit(const MailContent& content, const SplitOptions& options, const MailLimits& limits, bool inParts,
             std::string out, std::optional<fs::JobFolder> outDir, std::string staging, std::string why)
      : content(content),
        options(options),
        limits(limits),
        inParts(inParts),
        out(std::move(out)),
        outDir(std::move(outDir)),
        staging(std::move(staging)),
        why(std::move(why)) {}

  const MailContent& content;
  const SplitOptions& options;
  const MailLimits& limits;
  const bool inParts;
  const std::string out;
  // The parts folder, held from before the first name is chosen (a folder
  // of parts that is not there yet is made when they are placed).
  std::optional<fs::JobFolder> outDir;
  const std::string staging;
  std::string why;
  SplitResult result;
  const std::string partPrefix = inParts ? "" : fs::ChangeFileExt(fs::ExtractFileName(options.messageFile), "") + "_";
  const std::string bodyHtmlName = partPrefix + "body.html";
  PartNamer namer{outDir ? &*outDir : nullptr, {"body.html.imgs", config::kSplitLockFile}, &options.partSettings};
  std::vector<Item> items;
  uint64_t written = 0;
  std::vector<bool> consumed = std::vector<bool>(content.parts.size(), false);

  // Ends the split as failed with why; false.
  bool failed() {
    result.code = -1;
    result.placed.clear();
    result.why = why;
    return false;
  }
  // One file into the work folder, within the bytes the split may write.
  bool stage(const std::string& name, std::string_view data) {
    written += data.size();
    if (written > limits.maxBytesWritten) {
      why = "the parts exceed " + std::to_string(limits.maxBytesWritten) + " bytes";
      return false;
    }
    return fs::WriteFile(staging + name, data, {0644, false}, &why);
  }

  bool StageBody();
  bool StageHtmlBody(const std::string& htmlName);
  bool StageAttachments();
  bool Place();
};

// The body (or only the header block) as one document.
bool PartsSplit::StageBody() {
  // In a folder of parts the body's names are fixed: no attachment takes
  // them or their results, nor, in the merge, a name that passes for the
  // body's result.
  if (inParts)
    for (const char* name : {"body.html", "body.rtf"}) namer.MarkTaken(name);
  if (options.mergeBodyAndAttachments)
    for (const std::string& name : config::MessageBodyResultNames("")) namer.MarkResultTaken(name);
  if (options.convertMessageBody || options.convertMessageHeaders) {
    if (!content.rtf.empty() && content.html.empty() && content.text.empty()) {
      const std::string rtfName = inParts ? "body.rtf" : namer.Take(partPrefix + "body.rtf");
      std::string rtf = options.convertMessageBody ? content.rtf : "{\\rtf1\\ansi }";
      if (options.convertMessageHeaders) {
        const size_t pard = rtf.find("\\pard");
        const size_t at = pard != std::string::npos ? pard : (rtf.rfind('}') != std::string::npos ? rtf.rfind('}') : rtf.size());
        rtf.insert(at, HeaderBlockRtf(content));
      }
      if (!stage(rtfName, rtf)) return failed();
      items.push_back({rtfName, false, true});
    } else {
      const std::string htmlName = inParts ? bodyHtmlName : namer.Take(bodyHtmlName);
      if (!StageHtmlBody(htmlName)) return false;
    }
  }
  return true;
}

// The body as HTML, with the picture folder of the inline parts it shows.
bool PartsSplit::StageHtmlBody(const std::string& htmlName) {
  std::string html;
  const std::string imgsName = htmlName + ".imgs";
  if (!content.html.empty() && options.convertMessageBody) {
    html = content.html;
    // Inline parts the body shows go into its picture folder, the
    // references rewritten to their bare names.
    const std::string lowerHtml = text::LowerCase(html);
    PartNamer imgNamer(nullptr);
    bool any = false;
    for (size_t i = 0; i < content.parts.size(); ++i) {
      const MailPart& p = content.parts[i];
      const std::string cid = p.contentId.empty() ? "" : "cid:" + p.contentId;
      if (!References(lowerHtml, cid) && !References(lowerHtml, p.location)) continue;
      if (!any && !fs::ForceDirectories(staging + imgsName, 0755, &why)) return failed();
      any = true;
      const std::string name = imgNamer.Take(p.name, NameFromMimeType(p.mimeType));
      if (!stage(imgsName + "/" + name, p.data)) return failed();
      html = RewriteReferences(html, cid, name);
      html = RewriteReferences(html, p.location, name);
      consumed[i] = true;
    }
    if (any) items.push_back({imgsName, true, false});
  } else if (!content.text.empty() && options.convertMessageBody) {
    html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n<pre style=\"white-space:pre-wrap\">" +
           EscapeHtml(content.text) + "</pre>\n</body></html>\n";
  } else {
    html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n</body></html>\n";
  }
  if (options.convertMessageHeaders) html = InsertAfterBodyTag(html, HeaderBlockHtml(content));
  if (!stage(htmlName, kBom + html)) return failed();
  items.push_back({htmlName, false, true});
  return true;
}

// Each attachment the body did not take as its own document.
bool PartsSplit::StageAttachments() {
  if (options.convertAttachments) {
    for (size_t i = 0; i < content.parts.size(); ++i) {
      if (consumed[i]) continue;
      const MailPart& p = content.parts[i];
      // A part without a name of its own is named by its type; beside the
      // message's other documents it carries the message's name too, as
      // the body does.
      const std::string name = namer.Take(p.name, partPrefix + NameFromMimeType(p.mimeType));
      if (!stage(name, p.data)) return failed();
      items.push_back({name, false, true});
    }
  }
  return true;
}

// The staged documents into the parts folder.
bool PartsSplit::Place() {
  if (!outDir) {
    std::string reason;
    fs::ForceDirectories(fs::ExtractFilePath(fs::ExcludeTrailingSlash(out)), 0755);
    outDir = fs::JobFolder::Make(out, 0755, &reason);
    if (!outDir) {
      why = "the parts folder is refused: " + reason;
      return failed();
    }
  }
  {
    // Placement. Every file goes into the parts folder under a hidden name
    // first (moved when the work folder is on the same file system), the
    // lot is flushed to disk once, and then each is renamed into place: the
    // picture folder first, each ticket before its part, never replacing
    // anything. A failure removes whatever this split placed.
    struct Move {
      std::string temp, name;
    };
    std::vector<Move> moves;
    std::vector<std::string> renamed;
    const std::string holdName = fs::ExtractFileName(fs::ExcludeTrailingSlash(SplitHoldFolder(options.messageFile, out)));
    const auto undo = [&] {
      for (auto it = renamed.rbegin(); it != renamed.rend(); ++it) outDir->Remove(*it);
      outDir->Remove(holdName);
      return failed();
    };
    outDir->Remove(holdName);  // what a split ended by force left behind
    std::optional<fs::JobFolder> hold = outDir->MakeFolder(holdName, 0700, &why);
    if (!hold) return failed();
    const auto stageInto = [&](const std::string& from, const std::string& name, bool folder, bool copy, mode_t mode) {
      // A picture folder keeps its ending while it waits, so a watcher that
      // walks subfolders passes it over like any picture folder.
      Move m{folder ? "." + RandomSuffix() + "." + name : HiddenTempName(name), name};
      bool ok = !copy && hold->MoveIn(from, m.temp);
      if (!ok) ok = folder ? hold->CopyTreeIn(from, m.temp, &why) : hold->CopyFileIn(from, m.temp, mode, &why);
      if (ok) moves.push_back(std::move(m));
      else hold->Remove(m.temp);
      return ok;
    };
    for (const Item& item : items) {
      if (item.ticket && !options.jobFile.empty() && !stageInto(options.jobFile, item.name + kTicketExt, false, true, 0600))
        return undo();
      if (!stageInto(staging + item.name, item.name, item.folder, false, 0644)) return undo();
    }
    ::syncfs(outDir->Descriptor());
    for (const Move& m : moves) {
      if (!fs::JobFolder::Move(*hold, m.temp, *outDir, m.name, &why)) return undo();
      renamed.push_back(m.name);
    }
    moves.clear();
    hold.reset();
    outDir->Remove(holdName);
    outDir->Sync();
    for (const Item& item : items) result.placed.push_back(item.name);
  }
  return true;
}

}  // namespace

SplitResult WriteParts(const MailContent& content, const SplitOptions& options, const MailLimits& limits) {
  SplitResult result;
  const bool inParts = options.mergeBodyAndAttachments || options.groupInOneFolder;
  const std::string out = fs::IncludeTrailingSlash(options.outFolder);
  std::string why;
  // Removed with everything left in it however the split ends.
  std::optional<platform::ids::TempDir> work;
  try {
    if (fs::ForceDirectories(options.tempDir, 0700, &why)) work.emplace("mailsift.", options.tempDir);
  } catch (const std::runtime_error&) {
  }
  if (!work) {
    result.why = "cannot make a work folder in " + options.tempDir;
    return result;
  }
  // The parts folder is written only through its descriptor: a folder of
  // the converter's own when the parts are grouped (made by the parser
  // thread, or here), else the message's own folder, in either case never a
  // link, so a name planted in the input folder cannot send the parts
  // elsewhere. Names are chosen in it as held; a folder of parts not made
  // yet holds none.
  std::optional<fs::JobFolder> outDir;
  if (inParts) {
    outDir = fs::JobFolder::OpenOwn(out);
  } else {
    std::string reason;
    outDir = fs::JobFolder::Open(out, &reason);
    if (!outDir) {
      result.code = -1;
      result.why = "the parts folder is refused: " + reason;
      return result;
    }
  }
  PartsSplit split(content, options, limits, inParts, out, std::move(outDir), work->path(), std::move(why));

  if (!split.StageBody() || !split.StageAttachments()) return split.result;
  if (split.items.empty() || (split.items.size() == 1 && split.items[0].folder)) {
    split.result.code = kNoPartWritten;
    return split.result;
  }
  if (!split.Place()) return split.result;
  split.result.code = 0;
  return split.result;
}

}  // namespace mail
