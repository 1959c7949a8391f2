/*
 * Unwraps HTML or plain text carried inside RTF in one pass over the bytes. Text bytes gather in a
 * buffer and are converted from the current code page in runs, while Unicode escapes go straight
 * to the UTF-8 output, so the buffer must be emptied before each of them. A stack of group states
 * decides whether text counts as body, and closing a group brings back the state outside it.
 */
#include "converter/mail/RtfBody.h"

#include "converter/mail/Charsets.h"
#include "platform/text.h"

#include <cctype>
#include <vector>

namespace mail {

namespace {

struct GroupState {
  bool skip = false;     // a destination whose text is not body text
  bool htmlrtf = false;  // RTF-only content inside a wrapped body
  int uc = 1;            // characters that stand in for each \u
  bool star = false;     // "\*" seen: the group is an ignorable destination
};

// Bounds the state stack; text in deeper groups is dropped.
constexpr size_t kMaxGroupDepth = 256;

}  // namespace

RtfBodyKind DeEncapsulateRtf(const std::string& rtf, std::string& out) {
  out.clear();
  // The marker counts only within the first 4096 bytes. Without one, out stays empty and the
  // caller gets Rtf.
  const std::string head = rtf.substr(0, 4096);
  const bool html = head.find("\\fromhtml1") != std::string::npos;
  const bool plain = !html && head.find("\\fromtext") != std::string::npos;
  if (!html && !plain) return RtfBodyKind::Rtf;

  uint32_t codePage = 1252;
  std::string pending;  // bytes in the code page, converted in runs
  // Converting whole runs keeps the bytes of a multi-byte character together.
  const auto flush = [&] {
    if (pending.empty()) return;
    out += CodePageToUtf8(pending, codePage);
    pending.clear();
  };
  std::vector<GroupState> stack{GroupState{}};
  size_t ignoredDepth = 0;  // groups past kMaxGroupDepth, counted only
  int skipChars = 0;
  const auto emitting = [&] { return ignoredDepth == 0 && !stack.back().skip && !stack.back().htmlrtf; };
  const auto emitByte = [&](char c) {
    if (skipChars > 0) {
      --skipChars;
      return;
    }
    if (emitting()) pending += c;
  };

  size_t i = 0;
  const size_t n = rtf.size();
  while (i < n) {
    const char c = rtf[i];
    if (c == '{') {
      ++i;
      if (stack.size() >= kMaxGroupDepth || ignoredDepth > 0) {
        ++ignoredDepth;
        continue;
      }
      GroupState s = stack.back();
      s.star = false;
      stack.push_back(s);
      continue;
    }
    if (c == '}') {
      ++i;
      if (ignoredDepth > 0) {
        --ignoredDepth;
      } else if (stack.size() > 1) {
        stack.pop_back();
      }
      continue;
    }
    // Raw line breaks are only RTF layout; breaks in the body come from \par and \line.
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      emitByte(c);
      ++i;
      continue;
    }
    // A control symbol or word.
    if (i + 1 >= n) break;
    const char d = rtf[i + 1];
    if (d == '\\' || d == '{' || d == '}') {
      emitByte(d);
      i += 2;
      continue;
    }
    if (d == '\'') {
      if (i + 3 < n + 0 && std::isxdigit(uint8_t(rtf[i + 2])) && i + 3 < n && std::isxdigit(uint8_t(rtf[i + 3]))) {
        emitByte(char(std::stoi(rtf.substr(i + 2, 2), nullptr, 16)));
        i += 4;
      } else {
        i += 2;
      }
      continue;
    }
    if (d == '*') {
      stack.back().star = true;
      i += 2;
      continue;
    }
    if (!std::isalpha(uint8_t(d))) {
      if (d == '~') emitByte(' ');
      if (d == '_') emitByte('-');
      i += 2;
      continue;
    }
    size_t j = i + 1;
    while (j < n && j - i < 40 && std::isalpha(uint8_t(rtf[j]))) ++j;
    const std::string word = rtf.substr(i + 1, j - i - 1);
    bool hasParam = false;
    long param = 0;
    size_t k = j;
    if (k < n && (rtf[k] == '-' || std::isdigit(uint8_t(rtf[k])))) {
      size_t digits = k + (rtf[k] == '-' ? 1 : 0);
      size_t end = digits;
      while (end < n && end - digits < 10 && std::isdigit(uint8_t(rtf[end]))) ++end;
      if (end > digits) {
        hasParam = true;
        param = std::stol(rtf.substr(digits, end - digits));
        if (rtf[k] == '-') param = -param;
        k = end;
      }
    }
    if (k < n && rtf[k] == ' ') ++k;
    i = k;
    if (ignoredDepth > 0) continue;
    GroupState& g = stack.back();
    // The first word after "\*" settles the group: "{\*\htmltag64 <p>}" yields "<p>" in an HTML
    // body, other such destinations are skipped.
    if (g.star) {
      g.star = false;
      if (!(html && word == "htmltag")) g.skip = true;
      continue;
    }
    if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" || word == "pict" ||
        word == "listtable" || word == "listoverridetable" || word == "header" || word == "footer") {
      g.skip = true;
    } else if (word == "htmlrtf") {
      // \htmlrtf and \htmlrtf1 start suppression, \htmlrtf0 ends it.
      g.htmlrtf = !hasParam || param != 0;
    } else if (word == "ansicpg" && hasParam && param > 0) {
      // Bytes gathered so far belong to the previous code page.
      flush();
      codePage = uint32_t(param);
    } else if (word == "uc" && hasParam && param >= 0 && param < 10) {
      g.uc = int(param);
    } else if (word == "u" && hasParam) {
      if (emitting()) {
        flush();
        char32_t cp = char32_t(uint16_t(int16_t(param)));
        if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;  // halves of a pair are not joined here
        platform::text::AppendUtf8(out, cp);
      }
      skipChars = g.uc;
    } else if (word == "par" || word == "line") {
      emitByte('\r');
      emitByte('\n');
    } else if (word == "tab") {
      emitByte('\t');
    }
    if (word != "u") skipChars = 0;
  }
  flush();
  return html ? RtfBodyKind::Html : RtfBodyKind::Text;
}

}  // namespace mail
