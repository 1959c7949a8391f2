// The toolkit verbs of the automation object: one toolkit line per call,
// built from the arguments and the object's parameters, run with the
// object's time limit.
#include <stdexcept>

#include "bridge/Tessaline.h"
#include "converter/config/OutputFormat.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/StampFiles.h"
#include "converter/config/TicketStamp.h"
#include "converter/config/Utils.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace bridge {

namespace {

namespace fs = platform::fs;
namespace text = platform::text;

// Toolkit words built from a bool are capitalised here, while the fixed ones in this code, such as
// the one after "-lin", are written in lower case.
std::string BoolText(bool b) { return b ? "True" : "False"; }

// What the toolkit reads for "true": the word or a non-zero number.
bool TextIsTrue(const std::string& v) {
  // Case and outer blanks do not count, so " TRUE " and "-1" are true, while "0", an empty text
  // and a word such as "yes" are false.
  const std::string t = text::LowerCase(text::Trim(v));
  if (t == "true") return true;
  const auto n = text::TryStrToInt(t);
  return n && *n != 0;
}

// Text that is no number reads as 0, so callers that switch on the result treat it like an
// explicit 0.
int32_t NumberOr0(const std::string& v) { return int32_t(text::TryStrToInt(text::Trim(v)).value_or(0)); }

// Stored magnification codes 6 to 18 are zoom steps.
std::string Magnification(const std::string& v) {
  // The index is the code minus 6, so the table must keep exactly 13 entries for codes 6 to 18:
  // "9" gives "100" and "18" gives "6400".
  static const char* kZoom[] = {"25", "50", "75", "100", "125", "150", "200", "400", "800", "1600", "2400", "3200", "6400"};
  // The codes are compared as text, so "09" is not taken for 9. Whatever matches no code is handed
  // on unchanged, which lets a client give a percentage or a word directly.
  for (int code = 6; code <= 18; ++code)
    if (v == std::to_string(code)) return kZoom[code - 6];
  return v;
}

// Each level from 0 to 4 has its own letter set. Text that is no number lands on level 0 and gives
// "caid"; a negative number or one above 4 adds no letters.
std::string ChangesLetters(const std::string& v) {
  switch (NumberOr0(v)) {
    case 0: return "caid";
    case 1: return "cai";
    case 2: return "cad";
    case 3: return "cd";
    case 4: return "d";
    default: return {};
  }
}

// The owner password of an encrypted copy when the client sets none: the
// toolkit's own setting.
std::string DefaultOwnerPassword() {
  const platform::registry::TRegistry hive(platform::registry::Hive::LocalMachine);
  const auto v = hive.ReadString("SOFTWARE\\Varnel\\Tessaline", "DefaultOwnerPassword");
  return v && !v->empty() ? *v : std::string("tulvik");
}

}  // namespace

// Builds one toolkit line. A verb starts the word list with its code and files, appends option
// groups by calling the short members, and closes it with Line. The words stand in the order of
// those calls, and the object is meant for a single run.
struct TTessaline::Options {
  TTessaline& t;
  config::TWordList w;
  // Leave out options whose value is empty (the plain options of encryptPDF,
  // decryptPDF and stampPDF).
  bool skipEmpty = false;

  std::string Get(const char* name) { return t.getParameter(name); }
  // Unset and empty are different states: a parameter the client set to an empty text still counts
  // as set.
  bool Set(const std::string& v) const { return v != kNotFound; }
  // Appends the option and its value as two words, or nothing when the parameter is unset. The
  // always flag lifts just the skipEmpty test, so an unset parameter is left out even then.
  void Opt(const char* option, const char* name, bool always = false) {
    std::string v = Get(name);
    if (!Set(v) || (skipEmpty && !always && v.empty())) return;
    // The string_view makes this a comparison of the text; comparing the two char pointers would
    // not be reliable.
    if (std::string_view(option) == "-openmagn") v = Magnification(v);
    w.insert(w.end(), {option, v});
  }
  void W() {
    Opt("-hidetoolbar", "HideToolBar");
    Opt("-hidemenubar", "HideMenubar");
    Opt("-hidewindowui", "HideWindowUI");
    Opt("-resizewindow", "ResizeWindow");
    Opt("-centerwindow", "CenterWindow");
  }
  void L() { Opt("-lin", "Linearize"); }
  // The last option's name can be changed because extractPDFpages passes the same DocOpenView
  // value under "-mode".
  void O(const char* modeOption = "-pagemode") {
    Opt("-openatpage", "DocOpenAtPage");
    Opt("-openmagn", "DocOpenMagnification");
    Opt("-layout", "PageLayout");
    Opt(modeOption, "DocOpenView");
  }
  void D1() {
    Opt("-author", "Author");
    Opt("-title", "Title");
    Opt("-keywords", "Keywords");
    Opt("-subject", "Subject");
  }
  // The same four values as D1 in another order.
  void D2() {
    Opt("-title", "Title");
    Opt("-author", "Author");
    Opt("-subject", "Subject");
    Opt("-keywords", "Keywords");
  }
  // The first two options are written even when their parameters are unset, with "false" as the
  // value, unlike those that go through Opt. The bookmarks file is still left out when unset.
  void B() {
    for (auto [option, name] : {std::pair{"-pagebkms", "CreatePageBookmarks"}, std::pair{"-newbkms", "CreateNewBookmarks"}}) {
      const std::string v = Get(name);
      w.insert(w.end(), {option, Set(v) ? v : "false"});
    }
    Opt("-bkmsfile", "BookmarksFile");
  }
  void P() {
    Opt("-splitbybookmarks", "splitByBookmarks");
    Opt("-bklevel", "BkLevel");
    Opt("-namebybk", "nameByBk");
  }
  void R() {
    Opt("-removeannotations", "removeAnnotations");
    Opt("-removeacroforms", "removeAcroForms");
    Opt("-removepagelabels", "removePageLabels");
    Opt("-removelayers", "removeLayers");
    Opt("-removearticlethreads", "removeArticleThreads");
  }
  // Goes out even with an empty value while skipEmpty is on, as long as the parameter is set.
  void V() { Opt("-v", "CompatibilityLevel", true); }
  void X(bool always = false) { Opt("-openpwd", "Password", always); }
  // The security options of every verb but encryptPDF and decryptPDF.
  void S() {
    // Nothing is added unless EncryptPDF is true and EncryptMethod is set, so a verb that calls
    // this leaves security alone by default. There is no default method here, unlike in
    // encryptPDF.
    if (!TextIsTrue(Get("EncryptPDF"))) return;
    std::string method = Get("EncryptMethod");
    if (!Set(method)) return;
    method = text::LowerCase(method);
    // Folds the accepted spellings into the numbers tested below. For example, "AES" becomes "3"
    // and gives AES with a 128-bit key, while "2" and "rc4" both become "1" and give 128 bits
    // without AES.
    if (method == "0" || method == "40") method = "0";
    else if (method == "1" || method == "2" || method == "128" || method == "rc4") method = "1";
    else if (method == "3" || method == "aes128" || method == "aes") method = "3";
    else if (method == "4" || method == "aes256" || method == "256") method = "4";
    const int32_t n = NumberOr0(method);
    std::string letters;
    // The 40-bit method takes its letters from the NotPrint family of flags, where true adds a
    // letter. The others read PrintingAllowed and its companions, where 0 adds one.
    if (n < 1) {
      w.insert(w.end(), {"-aes", "false", "-ekeylength", "40"});
      letters = FortyBitLetters();
    } else {
      if (n < 3) w.insert(w.end(), {"-aes", "false", "-ekeylength", "128"});
      else if (n == 3) w.insert(w.end(), {"-aes", "true", "-ekeylength", "128"});
      else if (n == 4) w.insert(w.end(), {"-aes", "true", "-ekeylength", "256"});
      // 0 adds "p", 1 adds "q" and other numbers add nothing.
      if (const std::string v = Get("PrintingAllowed"); Set(v)) letters += NumberOr0(v) == 0 ? "p" : NumberOr0(v) == 1 ? "q" : "";
      if (const std::string v = Get("ContentCopying"); Set(v) && NumberOr0(v) == 0) letters += "s";
      if (const std::string v = Get("ContentAccess"); Set(v) && NumberOr0(v) == 0) letters += "e";
      if (const std::string v = Get("ChangesAllowed"); Set(v)) letters += ChangesLetters(v);
    }
    // An explicit Permissions value replaces the collected letters instead of adding to them. If
    // it is set but empty, "-perms" is left out altogether.
    if (const std::string v = Get("Permissions"); Set(v)) letters = v;
    Opt("-encryptmeta", "EncryptMeta");
    Opt("-owner", "OwnerPwd");
    Opt("-user", "UserPwd");
    if (!letters.empty()) w.insert(w.end(), {"-perms", letters});
  }
  // Adds one letter for each flag that is true, in the fixed order p, c, s, a: NotPrint "true" and
  // NotCopy "1" give "ps". Both S and encryptPDF use it.
  std::string FortyBitLetters() {
    std::string letters;
    for (auto [name, letter] : {std::pair{"NotPrint", "p"}, std::pair{"NotChange", "c"}, std::pair{"NotCopy", "s"},
                                std::pair{"NotAdd", "a"}}) {
      const std::string v = Get(name);
      if (Set(v) && TextIsTrue(v)) letters += letter;
    }
    return letters;
  }
  config::TWordList Line() {
    // Closes the stored list itself, so call it once and last: options added later would follow
    // "end", and a second call would add another one.
    w.push_back("end");
    return w;
  }
};

int32_t TTessaline::RunToolkit(const config::TWordList& words, bool rawResult) {
  try {
    // A time limit of 0 or less is the runners' longest (no run is unbounded).
    return config::RunPdfToolkit(words, timeOut(), rawResult, config::GetWorkTempFolder());
  } catch (const std::exception&) {
    // A run that cannot be carried out becomes a result code, so the verbs can go on to their
    // debug line and clean-up. Finding the work folder is inside the try for the same reason.
    return -1;
  }
}

// A run that ends 0 without leaving its output file still failed for the caller.
int32_t TTessaline::RunToolkitMaking(const config::TWordList& words, const std::string& output) {
  // A non-zero code is returned as it is. Just a 0 is checked against the output file, so this
  // suits verbs that make one file whose path is known, not those that fill a folder.
  const int32_t r = RunToolkit(words);
  return r == 0 && !fs::FileExists(output) ? -1 : r;
}

// Works out its security words itself instead of calling S: EncryptPDF is not consulted, and the
// key length and AES words are written on each call. A blank destination makes the source path the
// output as well.
int32_t TTessaline::encryptPDF(const std::string& src, const std::string& dest) {
  Options o{*this, {"f4", src, text::Trim(dest).empty() ? src : dest}, true};
  o.W();
  o.L();
  o.O();
  o.D1();
  const bool meta = TextIsTrue(o.Get("EncryptMeta"));
  int keyLength = 128;
  bool aes = false;
  const std::string method = text::LowerCase(o.Get("EncryptMethod"));
  // The values set above stand for a method not listed here, which means 128 bits without AES. The
  // aes128 spellings change just the AES flag and keep that length.
  if (method == "0" || method == "40") keyLength = 40;
  else if (method == "1" || method == "2" || method == "128" || method == "rc4") keyLength = 128;
  else if (method == "3" || method == "aes128" || method == "aes") aes = true;
  else if (method == "4" || method == "aes256" || method == "256") keyLength = 256, aes = true;
  std::string user = o.Get("UserPwd");
  if (!o.Set(user)) user.clear();
  std::string owner = o.Get("OwnerPwd");
  // The default replaces an unset OwnerPwd. One that is set but blank stays blank, and "-owner" is
  // then left out below.
  if (!o.Set(owner)) owner = DefaultOwnerPassword();
  std::string letters;
  if (keyLength == 40) {
    letters = o.FortyBitLetters();
  } else {
    // These two compare the exact text "0", whereas S reads the value as a number.
    if (o.Get("ContentAccess") == "0") letters += "e";
    if (o.Get("ContentCopying") == "0") letters += "s";
    if (const std::string v = o.Get("ChangesAllowed"); o.Set(v)) letters += ChangesLetters(v);
    if (const std::string v = o.Get("PrintingAllowed"); o.Set(v))
      letters += NumberOr0(v) == 0 ? "p" : NumberOr0(v) == 1 ? "q" : "";
  }
  if (const std::string v = o.Get("Permissions"); o.Set(v)) letters = v;
  // Trim serves just the test for blank; the password itself is passed with its blanks intact.
  if (!text::Trim(user).empty()) o.w.insert(o.w.end(), {"-user", user});
  if (!text::Trim(owner).empty()) o.w.insert(o.w.end(), {"-owner", owner});
  if (!text::Trim(letters).empty()) o.w.insert(o.w.end(), {"-perms", letters});
  o.V();
  o.w.insert(o.w.end(), {"-encryptmeta", BoolText(meta), "-ekeylength", std::to_string(keyLength), "-aes", BoolText(aes)});
  const int32_t r = RunToolkit(o.Line());
  Debug("encryptPDF: srcFile=" + src + " | destFile=" + dest + " | perms=" + letters + " | Result=" + std::to_string(r));
  return r;
}

int32_t TTessaline::decryptPDF(const std::string& src, const std::string& dest, const std::string& userPwd) {
  // The password comes from the argument, not from the Password parameter. As it is part of the
  // starting words, skipEmpty does not touch it and it is sent even when empty.
  Options o{*this, {"f5", src, dest, "-openpwd", userPwd}, true};
  o.W();
  o.L();
  o.O();
  o.D1();
  o.V();
  const int32_t r = RunToolkitMaking(o.Line(), dest);
  Debug("decryptPDF: srcFile=" + src + " | destFile=" + dest + " | pwd=*** | Result=" + std::to_string(r));
  return r;
}

int32_t TTessaline::mergePDF(const std::string& first, const std::string& second, const std::string& out) {
  // The toolkit takes the files as one word joined by "+", such as "a.pdf+b.pdf". Clients of
  // mergeMultiplePDF pass that form themselves, and both verbs write the same debug line.
  return mergeMultiplePDF(first + "+" + second, out);
}

int32_t TTessaline::mergeMultiplePDF(const std::string& files, const std::string& dest) {
  Options o{*this, {"f5m", files, dest}};
  o.D2();
  o.W();
  o.L();
  o.O();
  o.B();
  o.R();
  o.S();
  o.V();
  o.X();
  const int32_t r = RunToolkit(o.Line());
  Debug("mergePDF: filesToMerge=" + files + " | destFile=" + dest + " | Result=" + std::to_string(r));
  return r;
}

int32_t TTessaline::splitPDF(const std::string& file, const std::string& destFolder) {
  Options o{*this, {"f5s", file, destFolder}};
  o.D2();
  o.W();
  o.L();
  o.O();
  o.P();
  o.R();
  o.S();
  o.V();
  o.X();
  const int32_t r = RunToolkit(o.Line());
  Debug("splitPDF: fileToSplit=" + file + " | destFolder=" + destFolder + " | Result=" + std::to_string(r));
  return r;
}

int32_t TTessaline::extractPDFpages(const std::string& in, const std::string& out, int32_t from, int32_t to) {
  // Uses the split verb with the page range attached to the input name: in.pdf with 2 and 5
  // becomes "in.pdf(2-5)". The range is passed on without a check.
  Options o{*this, {"f5s", in + "(" + std::to_string(from) + "-" + std::to_string(to) + ")", out, "-pages", "0"}};
  o.D2();
  o.W();
  o.L();
  o.O("-mode");
  o.S();
  o.V();
  o.X();
  const int32_t r = RunToolkit(o.Line());
  Debug("extractPDFpages: fileIN=" + in + " | fileOUT=" + out + " | fromPage=" + std::to_string(from) +
        " | toPage=" + std::to_string(to) + " | Result=" + std::to_string(r));
  return r;
}

int32_t TTessaline::linearizePDF(const std::string& in, const std::string& out) {
  // Linearizing is fixed in the starting words, so L is not called; it could add a second "-lin"
  // from the Linearize parameter.
  Options o{*this, {"f5", in, out, "-lin", "true", "-p9", "false"}};
  o.W();
  o.D2();
  o.O();
  o.S();
  o.X();
  o.V();
  const int32_t r = RunToolkitMaking(o.Line(), out);
  Debug("linearizePDF: inFile=" + in + " | outFile=" + out + " | Result=" + std::to_string(r));
  return r;
}

int32_t TTessaline::deletePDFpages(const std::string& in, const std::string& out, int32_t from, int32_t to) {
  // A missing input gives -2 before any line is built, and no debug line is written.
  if (!fs::FileExists(in)) return -2;
  Options o{*this, {"f16", in, out}};
  o.L();
  o.X();
  o.D2();
  o.W();
  o.O();
  o.S();
  o.V();
  o.w.insert(o.w.end(), {"-fpage", std::to_string(from), "-lpage", std::to_string(to)});
  const int32_t r = RunToolkitMaking(o.Line(), out);
  Debug("deletePDFpages: inFile=" + in + " | outFile=" + out + " | fromPage=" + std::to_string(from) +
        " | toPage=" + std::to_string(to) + " | Result=" + std::to_string(r));
  return r;
}

int32_t TTessaline::rotatePDFpages(const std::string& in, const std::string& out, int32_t from, int32_t to,
                                   int32_t rotate) {
  if (!fs::FileExists(in)) return -2;
  Options o{*this, {"f15", in, out}};
  o.V();
  o.L();
  o.X();
  o.D2();
  o.W();
  o.O();
  o.S();
  // The range is one word here, such as "2-5", where deletePDFpages sends the first and last page
  // as two options.
  o.w.insert(o.w.end(), {"-pages", std::to_string(from) + "-" + std::to_string(to), "-rotate", std::to_string(rotate)});
  const int32_t r = RunToolkitMaking(o.Line(), out);
  Debug("rotatePDFpages: fileIN=" + in + " | fileOUT=" + out + " | fromPage=" + std::to_string(from) +
        " | toPage=" + std::to_string(to) + " | rotate=" + std::to_string(rotate) + " | Result=" + std::to_string(r));
  return r;
}

int32_t TTessaline::getNumPages(const std::string& in) {
  // -2 stands for a missing file and -1 for a run that could not be carried out, so a client must
  // test for a negative result before using it as a count. Both cases reach the debug line.
  int32_t r = -2;
  if (fs::FileExists(in)) {
    Options o{*this, {"f20", in}};
    o.X();
    // The count is the exit code, whole.
    r = RunToolkit(o.Line(), true);
  }
  Debug("getNumPages: inFile=" + in + " | Result=" + std::to_string(r));
  return r;
}

bool TTessaline::isPDFencrypted(const std::string& in) {
  if (!fs::FileExists(in)) return false;
  // Exit code 1 alone means encrypted. A missing file and a failed run also give false, so false
  // does not tell them apart from a plain document.
  const bool r = RunToolkit({"f19", in, "end"}, true) == 1;
  Debug("isPDFencrypted: inFile=" + in + " | Result=" + BoolText(r));
  return r;
}

int32_t TTessaline::mergeTIFF(const std::string& first, const std::string& second, const std::string& out) {
  // The TIFF verbs use none of the object's parameters and build their line directly, so each must
  // add the closing "end" itself.
  const int32_t r = RunToolkit({"f1m", first + "+" + second, out, "end"});
  Debug("mergeTIFF: firstFile=" + first + " | secondFile=" + second + " | outFile=" + out + " | Result=" + std::to_string(r));
  return r;
}

int32_t TTessaline::mergeMultipleTIFF(const std::string& files, const std::string& dest) {
  const int32_t r = RunToolkit({"f1m", files, dest, "end"});
  Debug("mergeMultipleTIFF: filesToMerge=" + files + " | destFile=" + dest + " | Result=" + std::to_string(r));
  return r;
}

int32_t TTessaline::splitTIFF(const std::string& file, const std::string& destFolder) {
  if (!fs::FileExists(file)) return -2;
  const int32_t r = RunToolkit({"f1s", file, destFolder, "end"});
  Debug("splitTIFF: fileToSplit=" + file + " | destFolder=" + destFolder + " | Result=" + std::to_string(r));
  return r;
}

int32_t TTessaline::extractTIFFpages(const std::string& in, const std::string& out, int32_t from, int32_t to) {
  if (!fs::FileExists(in)) return -2;
  const int32_t r = RunToolkit({"f1e", in, out, "-pf", std::to_string(from), "-pt", std::to_string(to), "end"});
  Debug("extractTIFFpages: fileIN=" + in + " | fileOut=" + out + " | extractFrom=" + std::to_string(from) +
        " | extractTo=" + std::to_string(to) + " | Result=" + std::to_string(r));
  return r;
}

int32_t TTessaline::stampPDF(const std::string& file, const std::string& dest) {
  std::string script = getParameter("StampsFile");
  // Remembers that the script was made here, so that a StampsFile belonging to the client is not
  // deleted after the run.
  bool written = false;
  if (script == kNotFound || !fs::FileExists(script)) {
    // Turns the not-found marker into an empty optional, so that the stamp builder does not take
    // the marker for a value.
    const auto lookup = [this](std::string_view key) -> std::optional<std::string> {
      std::string v = getParameter(std::string(key));
      if (v == kNotFound) return std::nullopt;
      return v;
    };
    // A fresh GUID in the name keeps scripts of separate calls apart in the shared work folder.
    script = config::GetWorkTempFolder() + GUID() + ".vsf";
    config::WriteStampScriptFile(script, config::TicketStampLines(lookup, config::OutputFormat::PDF));
    written = true;
  }
  Options o{*this, {"f2", file, dest, "-p2", script}, true};
  o.W();
  o.D1();
  o.L();
  o.O();
  o.S();
  // From here a set but empty value is sent again, which matters for Password in X. The groups
  // above have already dropped their empty values, so the order counts.
  o.skipEmpty = false;
  o.V();
  o.X();
  const int32_t r = RunToolkit(o.Line());
  // The toolkit reads the script during the run, so it can go only now. RunToolkit turns
  // exceptions into -1, so a failed run gets here too.
  if (written) fs::DeleteFile(script);
  Debug("stampPDF: fileToStamp=" + file + " | destFile=" + dest + " | Result=" + std::to_string(r));
  return r;
}

}  // namespace bridge
