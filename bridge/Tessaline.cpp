/*
 * Implements an automation object that submits documents to the converter, reports their status
 * and offers helpers for files, folders, tickets and printer forms. A call arrives with a member
 * number that is both a row in the table from MakeTable and a Slot value; Begin starts the two
 * waiting members as steps, and Invoke calls the method behind a number. The setters fill three
 * parameter stores that submission, status and folder lookups read, so parameters are set before
 * the call they are meant for. convertFile joins these parts: it submits into a folder of its own,
 * polls that folder, judges the outcome and clears up.
 */
#include "bridge/Tessaline.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "bridge/Submission.h"
#include "converter/config/JobParamNames.h"
#include "converter/config/JobTicketReader.h"
#include "converter/config/PrinterUtils.h"
#include "converter/config/ProductVersion.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace bridge {

namespace {

namespace fs = platform::fs;
namespace text = platform::text;
using platform::automation::CallStep;
using platform::automation::ClassTable;
using platform::automation::Member;
using platform::automation::MemberKind;
using platform::automation::Method;
using platform::automation::Property;
using platform::automation::Parameter;
using platform::automation::ValueType;
using platform::automation::Variant;
using platform::automation::WaitingMethod;
using platform::automation::Waits;

constexpr ValueType S = ValueType::String;
constexpr ValueType I = ValueType::Int;
constexpr ValueType B = ValueType::Bool;


// Slot order of the interface; a property's get and put share one entry.
enum Slot : size_t {
  // A member number is cast straight to a Slot, so the order here has to be the order of the rows
  // in MakeTable. A new member goes at the same position in both, before kSlotCount, which stays
  // last because its value is the number of members.
  kversion, kversionMajor, kversionMinor, ksubmitFile, ksubmitFileEx, kgetOutputFolder, kgetErrorFolder,
  kgetOrigFolder, kconvertFile, kcheckStatus, kGUID, kdebugToFile, ksetParameter, kerrorCodeToString,
  kgetParameter, kfileDelete, kfileCopy, kfileExists, kdeleteFolder, kisFileInUse, kencryptPDF, kdecryptPDF,
  kmergePDF, kmergeMultiplePDF, ksplitPDF, kstampPDF, kclearParameters, ktimeOut, ksetParserParameter,
  kgetParserParameter, kdoSleep, ksubmitURL, kextractPDFpages, ksetAddinParameter, kgetAddinParameter,
  klinearizePDF, kdeletePDFpages, krotatePDFpages, kisConverterActive, kmergeTIFF, kmergeMultipleTIFF,
  ksplitTIFF, kextractTIFFpages, kgetNumPages, kisPDFencrypted, kgetDefaultInputFolder, kisFolderEmpty,
  kcopyFolder, kcheckStatusEx, kconverterPath, kgetExtensionName, kcreateFolder, kgetBaseName,
  kcreatePrintForm, kdeletePrintForm, ksetPrintForm, kspt, kgpt, kSlotCount
};

// Each row gives a member's name, its parameters with their types, and its results. Rows carry no
// number, so position alone ties a row to its Slot and to its case in Invoke. The two properties
// with a third argument of true, debugToFile and timeOut, are the ones whose case in Invoke
// handles a put. The two built by WaitingMethod are the ones that Begin starts as steps.
ClassTable MakeTable() {
  ClassTable t;
  t.progID = kProgID;
  t.members = {
      Property("version", S),
      Property("versionMajor", I),
      Property("versionMinor", I),
      Method("submitFile", {{"fileToSubmit", S}, {"inputFolder", S}}, {{"retVal", I}}),
      Method("submitFileEx", {{"fileToSubmit", S}, {"outFolder", S}, {"errorFolder", S}, {"origFolder", S}},
             {{"retVal", I}}),
      Method("getOutputFolder", {{"inputFolder", S}}, {{"Param2", S}}),
      Method("getErrorFolder", {{"inputFolder", S}}, {{"Param2", S}}),
      Method("getOrigFolder", {{"inputFolder", S}}, {{"Param2", S}}),
      WaitingMethod("convertFile", Waits::ForResult, {{"fileToConvert", S}, {"outputFolder", S}, {"timeOut", I}}, {{"Param4", I}}),
      Method("checkStatus", {{"fileToCheck", S}, {"inputFolder", S}}, {{"Param3", I}}),
      Method("GUID", {}, {{"retVal", S}}),
      Property("debugToFile", S, true),
      Method("setParameter", {{"paramName", S}, {"paramValue", S}}, {{"retVal", I}}),
      Method("errorCodeToString", {{"errCode", I}}, {{"retVal", S}}),
      Method("getParameter", {{"paramName", S}}, {{"paramValue", S}}),
      Method("fileDelete", {{"fileToDelete", S}}, {{"retVal", B}}),
      Method("fileCopy", {{"srcFile", S}, {"destFile", S}}, {{"retVal", B}}),
      Method("fileExists", {{"fileToCheck", S}}, {{"retVal", B}}),
      Method("deleteFolder", {{"folderToDelete", S}}, {{"retVal", B}}),
      Method("isFileInUse", {{"fileToCheck", S}}, {{"retVal", B}}),
      Method("encryptPDF", {{"srcFile", S}, {"destFile", S}}, {{"retVal", I}}),
      Method("decryptPDF", {{"srcFile", S}, {"destFile", S}, {"userPwd", S}}, {{"retVal", I}}),
      Method("mergePDF", {{"firstFile", S}, {"secondFile", S}, {"outFile", S}}, {{"retVal", I}}),
      Method("mergeMultiplePDF", {{"filesToMerge", S}, {"destFile", S}}, {{"retVal", I}}),
      Method("splitPDF", {{"fileToSplit", S}, {"destFolder", S}}, {{"retVal", I}}),
      Method("stampPDF", {{"fileToStamp", S}, {"destFile", S}}, {{"retVal", I}}),
      Method("clearParameters", {}),
      Property("timeOut", I, true),
      Method("setParserParameter", {{"parserID", S}, {"paramName", S}, {"paramValue", S}}, {{"retVal", I}}),
      Method("getParserParameter", {{"parserID", S}, {"paramName", S}}, {{"retVal", S}}),
      WaitingMethod("doSleep", Waits::ForTime, {{"sleepTime", I}}),
      Method("submitURL", {{"URL", S}, {"urlFileName", S}, {"inputFolder", S}}, {{"retVal", I}}),
      Method("extractPDFpages", {{"fileIN", S}, {"fileOUT", S}, {"extractFROM", I}, {"extractTO", I}}, {{"retVal", I}}),
      Method("setAddinParameter", {{"addin", S}, {"paramName", S}, {"paramValue", S}}, {{"retVal", I}}),
      Method("getAddinParameter", {{"addin", S}, {"paramName", S}}, {{"retVal", S}}),
      Method("linearizePDF", {{"inFILE", S}, {"outFile", S}}, {{"retVal", I}}),
      Method("deletePDFpages", {{"inFILE", S}, {"outFile", S}, {"fromPage", I}, {"toPage", I}}, {{"retVal", I}}),
      Method("rotatePDFpages", {{"inFILE", S}, {"outFile", S}, {"fromPage", I}, {"toPage", I}, {"rotate", I}},
             {{"retVal", I}}),
      Method("isConverterActive", {}, {{"retVal", B}}),
      Method("mergeTIFF", {{"firstFile", S}, {"secondFile", S}, {"outFile", S}}, {{"retVal", I}}),
      Method("mergeMultipleTIFF", {{"filesToMerge", S}, {"destFile", S}}, {{"retVal", I}}),
      Method("splitTIFF", {{"fileToSplit", S}, {"destFolder", S}}, {{"retVal", I}}),
      Method("extractTIFFpages", {{"fileIN", S}, {"fileOUT", S}, {"extractFROM", I}, {"extractTO", I}},
             {{"retVal", I}}),
      Method("getNumPages", {{"inFILE", S}}, {{"retVal", I}}),
      Method("isPDFencrypted", {{"inFILE", S}}, {{"retVal", B}}),
      Method("getDefaultInputFolder", {}, {{"retVal", S}}),
      Method("isFolderEmpty", {{"fldrToCheck", S}}, {{"retVal", B}}),
      Method("copyFolder", {{"srcFldr", S}, {"destFldr", S}}, {{"retVal", B}}),
      Method("checkStatusEx", {{"fileToCheck", S}, {"outFolder", S}, {"errorFolder", S}}, {{"retVal", I}}),
      Property("converterPath", S),
      Method("getExtensionName", {{"path", S}}, {{"retVal", S}}),
      Method("createFolder", {{"fldrName", S}}, {{"retVal", B}}),
      Method("getBaseName", {{"path", S}}, {{"retVal", S}}),
      Method("createPrintForm", {{"fWidth", I}, {"fHeight", I}, {"printerName", S}}, {{"retVal", S}}),
      Method("deletePrintForm", {{"printerName", S}, {"formName", S}}, {{"retVal", I}}),
      Method("setPrintForm", {{"printerName", S}, {"printForm", S}}, {{"retVal", I}}),
      Method("spt", {{"p1", S}, {"p2", S}, {"p3", S}}, {{"p4", I}}),
      Method("gpt", {{"p1", S}, {"p2", S}}, {{"p3", S}}),
  };
  return t;
}

// What one object's parameters may hold together: a ticket is written in
// UTF-16 (two bytes a character at least) and the converter reads none
// larger than kMaxTicketSize, so more could never reach a job.
constexpr size_t kMaxParameterBytes = config::kMaxTicketSize / 2;

// Throws when the stores, one of them about to be replaced, hold more.
void RequireParameterRoom(const aparams& job, const aparams& parser, const aparams& addin) {
  // The limit covers the three stores together, so a long add-in value also takes room from the
  // job parameters; a sum of exactly kMaxParameterBytes passes. Callers pass a changed copy in
  // place of one store and keep it only if this returns.
  if (StoreBytes(job) + StoreBytes(parser) + StoreBytes(addin) > kMaxParameterBytes)
    throw std::runtime_error("Limit reached: the parameters of one object hold at most " +
                             std::to_string(kMaxParameterBytes) + " bytes (what a job ticket can carry)");
}

std::string BoolText(bool b) { return b ? "True" : "False"; }

// Affects debug lines only. The caller normalises the name with the rule of its own store. A
// password that was not set also shows as "***" and not as "not_found".
std::string Masked(std::string_view normalisedName, const std::string& value) {
  return IsPasswordName(normalisedName) ? std::string("***") : value;
}

// The last component of a path and its extension ("/" separates folders).
std::string LastComponent(const std::string& path) {
  // "/a/b.txt" gives "b.txt", "b.txt" is returned whole, and "/a/" gives an empty text.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Supplies the text for debug lines and for errorCodeToString. Codes -2 to -5 and -10 come from
// SubmitDocument, 3 and 259 from FinishConversion. A code without a case, such as -8, gives an
// empty text.
std::string ErrorCodeText(int32_t code) {
  switch (code) {
    case 0: return "success";
    case 1: return "error converting";
    case 2: return "file is pending conversion";
    case 3: return "unable to determine the conversion status";
    case 259: return "timeout";
    case -1: return "internal error";
    case -2: return "invalid input file";
    case -3: return "invalid input folder";
    case -4: return "there is a file with the same name in the input folder";
    case -5: return "unable to copy file to convert into the input folder";
    case -6: return "unable to copy file into the output folder";
    case -7: return "invalid parameter - check the user manual for the valid parameters";
    case -9: return "invalid URL";
    case kResultFolderRefused:
      return "result folder refused - the converter writes results only in the input folder's own output, error "
             "and originals folders or below a folder of TicketResultRoots in tessaline.ini";
    default: return {};
  }
}

const ClassTable& TessalineTable() {
  static const ClassTable table = [] {
    ClassTable t = MakeTable();
    // Compares the counts only: two rows swapped in MakeTable would pass and send calls to the
    // wrong method. The table is a static local, so it is built and checked once, at first use.
    if (t.members.size() != kSlotCount) throw std::logic_error("member table out of step with its slots");
    return t;
  }();
  return table;
}

// ---- the call ------------------------------------------------------------------------------

// The members that wait give their thread back while they wait.
CallStep TTessaline::Begin(size_t member, const std::vector<Variant>& a) {
  // A missing argument makes at() throw std::out_of_range before any work starts. The two cases
  // here return a step that can be resumed later, whereas their cases in Invoke run to the end
  // before they return.
  switch (Slot(member)) {
    case kconvertFile: return BeginConvertFile(a.at(0).AsString(), a.at(1).AsString(), int32_t(a.at(2).AsInt()));
    case kdoSleep: return BeginSleep(int32_t(a.at(0).AsInt()));
    default: return ServedObject::Begin(member, a);
  }
}

// Unpacks the arguments by position, calls the method and wraps its result in a list of one;
// methods without a result, and puts, return an empty list. The put flag is looked at for
// debugToFile and timeOut alone. A number outside the Slot range matches no case and ends in the
// throw.
std::vector<Variant> TTessaline::Invoke(size_t member, bool put, const std::vector<Variant>& a) {
  auto s = [&](size_t i) { return a.at(i).AsString(); };
  auto n = [&](size_t i) { return int32_t(a.at(i).AsInt()); };
  auto one = [](Variant v) { return std::vector<Variant>{std::move(v)}; };
  switch (Slot(member)) {
    case kversion: return one(version());
    case kversionMajor: return one(int(versionMajor()));
    case kversionMinor: return one(int(versionMinor()));
    case ksubmitFile: return one(int(submitFile(s(0), s(1))));
    case ksubmitFileEx: return one(int(submitFileEx(s(0), s(1), s(2), s(3))));
    case kgetOutputFolder: return one(getOutputFolder(s(0)));
    case kgetErrorFolder: return one(getErrorFolder(s(0)));
    case kgetOrigFolder: return one(getOrigFolder(s(0)));
    case kconvertFile: return one(int(convertFile(s(0), s(1), n(2))));
    case kcheckStatus: return one(int(checkStatus(s(0), s(1))));
    case kGUID: return one(GUID());
    case kdebugToFile:
      if (put) {
        setDebugToFile(s(0));
        return {};
      }
      return one(debugToFile());
    case ksetParameter: return one(int(setParameter(s(0), s(1))));
    case kerrorCodeToString: return one(errorCodeToString(n(0)));
    case kgetParameter: return one(getParameter(s(0)));
    case kfileDelete: return one(fileDelete(s(0)));
    case kfileCopy: return one(fileCopy(s(0), s(1)));
    case kfileExists: return one(fileExists(s(0)));
    case kdeleteFolder: return one(deleteFolder(s(0)));
    case kisFileInUse: return one(isFileInUse(s(0)));
    case kencryptPDF: return one(int(encryptPDF(s(0), s(1))));
    case kdecryptPDF: return one(int(decryptPDF(s(0), s(1), s(2))));
    case kmergePDF: return one(int(mergePDF(s(0), s(1), s(2))));
    case kmergeMultiplePDF: return one(int(mergeMultiplePDF(s(0), s(1))));
    case ksplitPDF: return one(int(splitPDF(s(0), s(1))));
    case kstampPDF: return one(int(stampPDF(s(0), s(1))));
    case kclearParameters: clearParameters(); return {};
    case ktimeOut:
      if (put) {
        setTimeOut(n(0));
        return {};
      }
      return one(int(timeOut()));
    case ksetParserParameter: return one(int(setParserParameter(s(0), s(1), s(2))));
    case kgetParserParameter: return one(getParserParameter(s(0), s(1)));
    case kdoSleep: doSleep(n(0)); return {};
    case ksubmitURL: return one(int(submitURL(s(0), s(1), s(2))));
    case kextractPDFpages: return one(int(extractPDFpages(s(0), s(1), n(2), n(3))));
    case ksetAddinParameter: return one(int(setAddinParameter(s(0), s(1), s(2))));
    case kgetAddinParameter: return one(getAddinParameter(s(0), s(1)));
    case klinearizePDF: return one(int(linearizePDF(s(0), s(1))));
    case kdeletePDFpages: return one(int(deletePDFpages(s(0), s(1), n(2), n(3))));
    case krotatePDFpages: return one(int(rotatePDFpages(s(0), s(1), n(2), n(3), n(4))));
    case kisConverterActive: return one(isConverterActive());
    case kmergeTIFF: return one(int(mergeTIFF(s(0), s(1), s(2))));
    case kmergeMultipleTIFF: return one(int(mergeMultipleTIFF(s(0), s(1))));
    case ksplitTIFF: return one(int(splitTIFF(s(0), s(1))));
    case kextractTIFFpages: return one(int(extractTIFFpages(s(0), s(1), n(2), n(3))));
    case kgetNumPages: return one(int(getNumPages(s(0))));
    case kisPDFencrypted: return one(isPDFencrypted(s(0)));
    case kgetDefaultInputFolder: return one(getDefaultInputFolder());
    case kisFolderEmpty: return one(isFolderEmpty(s(0)));
    case kcopyFolder: return one(copyFolder(s(0), s(1)));
    case kcheckStatusEx: return one(int(checkStatusEx(s(0), s(1), s(2))));
    case kconverterPath: return one(converterPath());
    case kgetExtensionName: return one(getExtensionName(s(0)));
    case kcreateFolder: return one(createFolder(s(0)));
    case kgetBaseName: return one(getBaseName(s(0)));
    case kcreatePrintForm: return one(createPrintForm(n(0), n(1), s(2)));
    case kdeletePrintForm: return one(int(deletePrintForm(s(0), s(1))));
    case ksetPrintForm: return one(int(setPrintForm(s(0), s(1))));
    case kspt: return one(int(spt(s(0), s(1), s(2))));
    case kgpt: return one(gpt(s(0), s(1)));
    case kSlotCount: break;
  }
  throw std::out_of_range("No such member");
}

// ---- debug log ---------------------------------------------------------------------------------

std::string TTessaline::DebugFile() {
  // Returns a copy taken under the lock, so Debug can write to the file without holding fieldsMu_.
  std::lock_guard<std::mutex> lock(fieldsMu_);
  return debugFile_;
}

// An empty file name means that logging is off. A failed write throws, and methods such as
// setParameter log after their work, so the caller can get an error although the value has been
// stored.
void TTessaline::Debug(const std::string& line) {
  const std::string file = DebugFile();
  if (file.empty()) return;
  if (!config::AppendUtf8Line(file, line)) throw std::runtime_error("Unable to write to the debug file " + file);
}

// ---- parameters ------------------------------------------------------------------------------------

int32_t TTessaline::setParameter(const std::string& name, const std::string& value) {
  // A line break would add lines of its own to a ticket or a script.
  int32_t r = -7;
  if (!HasControlCharacter(name) && !HasControlCharacter(value)) {
    // Works on a copy, so job_ changes only after the size check has passed. If the check throws,
    // job_ keeps its old content and no debug line is written. An unknown name leaves the copy
    // unchanged and gives -7.
    aparams next = job_;
    r = SetJobParam(next, name, value);
    RequireParameterRoom(next, parser_, addin_);
    job_ = std::move(next);
  }
  Debug("setParameter: paramName=" + name + " | paramValue=" +
        Masked(config::NormaliseJobParamName(text::Trim(name)), value) + " | Result=" + std::to_string(r));
  return r;
}

std::string TTessaline::getParameter(const std::string& name) {
  const std::string v = FindJobParam(job_, name);
  Debug("getParameter: paramName=" + name + " | Result=" + Masked(config::NormaliseJobParamName(text::Trim(name)), v));
  return v;
}

// Empties the three stores, including what BeginConvertFile has put into job_. The debug file and
// the timeOut value stay.
void TTessaline::clearParameters() {
  job_.clear();
  parser_.clear();
  addin_.clear();
  Debug("clearParameters");
}

// Unlike setParameter, this does not refuse unknown names: -7 means a control character in one of
// the three texts. The new value is measured in a copy that stands in for parser_, so a replaced
// value is not counted twice.
int32_t TTessaline::setParserParameter(const std::string& parserID, const std::string& name, const std::string& value) {
  int32_t r = -7;
  if (!HasControlCharacter(parserID) && !HasControlCharacter(name) && !HasControlCharacter(value)) {
    aparams next = parser_;
    SetOwnedParam(next, OwnedKind::Parser, parserID, name, value);
    RequireParameterRoom(job_, next, addin_);
    parser_ = std::move(next);
    r = 0;
  }
  Debug("setParserParameter: parserID=" + parserID + " | paramName=" + name + " | paramValue=" +
        Masked(config::NormaliseParserParamName(text::Trim(name)), value) + " | Result=" + std::to_string(r));
  return r;
}

std::string TTessaline::getParserParameter(const std::string& parserID, const std::string& name) {
  const std::string v = FindOwnedParam(parser_, OwnedKind::Parser, parserID, name);
  Debug("getParserParameter: parserID=" + parserID + " | paramName=" + name + " | Result=" +
        Masked(config::NormaliseParserParamName(text::Trim(name)), v));
  return v;
}

// Goes the same way as setParserParameter, on addin_: copy, change, measure, then move into place.
// The result becomes 0 only after the move.
int32_t TTessaline::setAddinParameter(const std::string& addin, const std::string& name, const std::string& value) {
  int32_t r = -7;
  if (!HasControlCharacter(addin) && !HasControlCharacter(name) && !HasControlCharacter(value)) {
    aparams next = addin_;
    SetOwnedParam(next, OwnedKind::Addin, addin, name, value);
    RequireParameterRoom(job_, parser_, next);
    addin_ = std::move(next);
    r = 0;
  }
  Debug("setAddinParameter: addin=" + addin + " | paramName=" + name + " | paramValue=" +
        Masked(config::NormaliseAddinParamName(text::Trim(name)), value) + " | Result=" + std::to_string(r));
  return r;
}

std::string TTessaline::getAddinParameter(const std::string& addin, const std::string& name) {
  const std::string v = FindOwnedParam(addin_, OwnedKind::Addin, addin, name);
  Debug("getAddinParameter: addin=" + addin + " | paramName=" + name + " | Result=" +
        Masked(config::NormaliseAddinParamName(text::Trim(name)), v));
  return v;
}

// ---- submission and status ---------------------------------------------------------------------------

int32_t TTessaline::submitFile(const std::string& file, const std::string& inputFolder) {
  // Sends the three stores along as they stand now; later changes to the parameters do not reach a
  // ticket already written.
  const int32_t r = SubmitDocument(file, inputFolder, job_, parser_, addin_);
  Debug("submitFile: fileToSubmit=" + file + " | inputFolder=" + inputFolder + " | Result=" + std::to_string(r) +
        " (" + ErrorCodeText(r) + ")");
  return r;
}

int32_t TTessaline::submitFileEx(const std::string& file, const std::string& outFolder, const std::string& errorFolder,
                                 const std::string& origFolder) {
  int32_t r = -7;
  // These texts do not pass through setParameter, so its control character check is repeated here.
  // If one fails, the result is -7 and nothing is submitted.
  if (!HasControlCharacter(outFolder) && !HasControlCharacter(errorFolder) && !HasControlCharacter(origFolder)) {
    // The folders go into a copy, so they hold for this one submission. They override folders set
    // through setParameter, and an empty argument does so too, because it is stored as an empty
    // value.
    aparams job = job_;
    SetJobParam(job, "OutputFolder", outFolder);
    SetJobParam(job, "ErrorFolder", errorFolder);
    SetJobParam(job, "OrigFolder", origFolder);
    r = SubmitDocument(file, "", job, parser_, addin_);
  }
  Debug("submitFileEx: fileToSubmit=" + file + " | outFolder=" + outFolder + "| errorFolder=" + errorFolder +
        " | origFolder=" + origFolder + "| Result=" + std::to_string(r) + " (" + ErrorCodeText(r) + ")");
  return r;
}

int32_t TTessaline::submitURL(const std::string& url, const std::string& urlFileName, const std::string& inputFolder) {
  // A blank URL is refused before anything is written, the debug line included.
  if (text::Trim(url).empty()) return -9;
  int32_t r = -9;
  if (!HasControlCharacter(url) && !HasControlCharacter(urlFileName)) {
    std::string path = urlFileName;
    if (fs::ExtractFilePath(path).empty()) path = config::GetWorkTempFolder() + urlFileName;
    std::string error;
    // The URL has one line of the shortcut file to itself. A line break in it would add further
    // lines, which the check above rules out.
    if (!fs::WriteFile(path, "[InternetShortcut]\r\nURL=" + url + "\r\n", {}, &error))
      throw std::runtime_error(error);
    r = submitFile(path, inputFolder);
    // The file was only the source for the copy that submitFile places, so it goes whatever the
    // result was. It stays when its folder, compared as text, is the input folder itself.
    if (fs::ExtractFilePath(path) != fs::IncludeTrailingSlash(text::Trim(inputFolder))) fs::DeleteFile(path);
  }
  Debug("submitURL: URL=" + url + " | urlFileName=" + urlFileName + " | inputFolder=" + inputFolder +
        " | Result=" + std::to_string(r));
  return r;
}

int32_t TTessaline::checkStatus(const std::string& file, const std::string& inputFolder) {
  // The output and error folders and the output name are worked out from the parameters set now,
  // not from the ticket. They have to match those of the submission, or the results are looked for
  // in the wrong place.
  const int32_t r = CheckDocumentStatus(file, inputFolder, job_);
  Debug("checkStatus: fileToCheck=" + file + " | inputFolder=" + inputFolder + " | Result=" + std::to_string(r) +
        " (" + ErrorCodeText(r) + ")");
  return r;
}

int32_t TTessaline::checkStatusEx(const std::string& file, const std::string& outFolder, const std::string& errorFolder) {
  // Counterpart of submitFileEx: the default input folder, with the result folders in a copy of
  // job_. OrigFolder is not needed, since the status is read from the input, output and error
  // folders.
  aparams job = job_;
  SetJobParam(job, "OutputFolder", outFolder);
  SetJobParam(job, "ErrorFolder", errorFolder);
  const int32_t r = CheckDocumentStatus(file, "", job);
  Debug("checkStatusEx: fileToSubmit=" + file + " | outFolder=" + outFolder + "| errorFolder=" + errorFolder +
        " | Result=" + std::to_string(r) + " (" + ErrorCodeText(r) + ")");
  return r;
}

std::string TTessaline::getOutputFolder(const std::string& inputFolder) {
  // The result can be the text "INVALID_INPUT_FOLDER", which is passed on to the caller as it is.
  const std::string r = ResolveOutputFolder(inputFolder, job_);
  Debug("getOutputFolder: inputFolder=" + inputFolder + " | Result=" + r);
  return r;
}

std::string TTessaline::getErrorFolder(const std::string& inputFolder) {
  const std::string r = ResolveErrorFolder(inputFolder, job_);
  Debug("getErrorFolder: inputFolder=" + inputFolder + " | Result=" + r);
  return r;
}

std::string TTessaline::getOrigFolder(const std::string& inputFolder) {
  const std::string r = ResolveOrigFolder(inputFolder, job_);
  Debug("getOrigFolder: inputFolder=" + inputFolder + " | Result=" + r);
  return r;
}

std::string TTessaline::getDefaultInputFolder() {
  std::string r = ResolveInputFolder("");
  // The marker text becomes an empty result here, unlike in getOutputFolder, getErrorFolder and
  // getOrigFolder.
  if (r == kInvalidInputFolder) r.clear();
  Debug("getDefaultInputFolder: Result=" + r);
  return r;
}

int32_t TTessaline::convertFile(const std::string& file, const std::string& outputFolder, int32_t timeOut) {
  // Runs the same steps as the waiting form, but returns only after the last one. The value read
  // back is the single one that EndConvertFile puts in the list.
  return int32_t(RunToEnd(BeginConvertFile(file, outputFolder, timeOut)).at(0).AsInt());
}

// A convertFile between its submission and its outcome.
struct TTessaline::Conversion {
  std::string file;
  std::string outputFolder;
  std::string guid;
  std::string folder;       // the GUID folder in the default input folder
  std::string errorFolder;  // where a failed document's copy goes
  // Together with seconds this forms the deadline. PollConversion and SweepConversion measure
  // against the same start, so a client that leaves does not prolong the time.
  std::chrono::system_clock::time_point start;
  int32_t seconds = 0;
};

CallStep TTessaline::BeginConvertFile(const std::string& file, const std::string& outputFolder, int32_t seconds) {
  Debug("convertFile start: fileToConvert=" + file + " | outputFolder=" + outputFolder +
        " | timeOut=" + std::to_string(seconds));
  // Shared, because the step lambdas keep the record alive after this method has returned. They
  // see it as const, so it has to be complete before PollConversion is called.
  auto c = std::make_shared<Conversion>();
  c->file = file;
  c->outputFolder = outputFolder;
  c->start = std::chrono::system_clock::now();
  c->seconds = seconds;
  // Without time to wait nothing is submitted: the clean-up would remove the
  // document the converter may be working on.
  if (seconds <= 0 || HasControlCharacter(outputFolder)) return EndConvertFile(-7);
  // A subfolder of its own keeps the document's name from clashing with others that wait, and once
  // the subfolder is free, it is this document that has been taken. SubmitDocument creates the
  // subfolder.
  c->guid = config::NewGuidString();
  c->folder = ResolveInputFolder("");
  if (c->folder != kInvalidInputFolder) c->folder += c->guid + "/";
  // With KDF off the output is expected directly in outputFolder; with KEF on a failed document
  // goes to a GUID subfolder of the error folder, apart from those of other calls. The values go
  // into job_ itself, so they stay set after the call, and FinishConversion reads them there for
  // the output name.
  SetJobParam(job_, "KDF", "false");
  SetJobParam(job_, "KEF", "true");
  SetJobParam(job_, "OutputFolder", fs::IncludeTrailingSlash(outputFolder));
  // When the caller has set none, an empty value is stored, which takes precedence over the
  // watched folder's own originals folder.
  if (FindJobParam(job_, "OrigFolder") == kNotFound) SetJobParam(job_, "OrigFolder", "");
  const int32_t r = submitFile(file, c->folder);
  if (r != 0) return EndConvertFile(r);
  // The converter files a failed document below the error folder's GUID
  // subfolder (KEF), also when the error folder is a job parameter.
  c->errorFolder = ResolveErrorFolder(c->folder, job_);
  // ResolveErrorFolder returns a set ErrorFolder as written, so the subfolder is added here:
  // "/err" becomes "/err/", the GUID and "/".
  if (const std::string set = FindJobParam(job_, "ErrorFolder"); set != kNotFound && !text::Trim(set).empty())
    c->errorFolder = fs::IncludeTrailingSlash(set) + c->guid + "/";
  // From here on an empty text means that there is no error folder, which is what FinishConversion
  // and RemoveConversionFolders test for.
  if (c->errorFolder == kInvalidInputFolder) c->errorFolder.clear();
  return PollConversion(std::move(c));
}

// The wait for the converter to take the document holds no thread between
// its looks. When the client leaves meanwhile, the document stays the
// converter's, and the conversion's folders still go once it has taken it.
CallStep TTessaline::PollConversion(std::shared_ptr<const Conversion> c) {
  // The clock comes first, so a document found taken only after the deadline still counts as a
  // timeout. Looks are half a second apart, so the call can run past its timeOut by about that
  // much.
  if (config::SecondsSince(c->start) >= c->seconds) return FinishConversion(*c, false);
  if (config::IsFolderFreeOfDocuments(c->folder)) return FinishConversion(*c, true);
  // The first lambda needs this, because finishing reads job_ and writes the debug log. The second
  // is for a client that has left; it captures the record alone and does not touch the object.
  return CallStep::ResumeAt(CallStep::Clock::now() + std::chrono::milliseconds(500),
                            [this, c] { return PollConversion(c); }, [c] { return SweepConversion(c); });
}

// The client has gone: nobody learns the outcome, so only the folders are
// cleared, within the time the call was given; a document the converter
// has not taken by then stays, in its folder.
CallStep TTessaline::SweepConversion(std::shared_ptr<const Conversion> c) {
  // Looks at the folder before the clock, the other way round from PollConversion, so a document
  // taken at the last moment still gets its folders cleared.
  if (config::IsFolderFreeOfDocuments(c->folder)) {
    RemoveConversionFolders(*c);
    return CallStep::Done({});
  }
  if (config::SecondsSince(c->start) >= c->seconds) return CallStep::Done({});
  return CallStep::ResumeAt(CallStep::Clock::now() + std::chrono::milliseconds(500),
                            [c] { return SweepConversion(c); });
}

// Each folder is reached from its parent's descriptor and goes only while
// the name still is the folder looked at: never through a link.
void TTessaline::RemoveConversionFolders(const Conversion& c) {
  // An error folder may serve other jobs too, so it is deleted only when its last part is this
  // call's GUID: "/err/" stays, while "/err/", the GUID and "/" goes.
  if (!c.errorFolder.empty() && text::EndsText(c.guid + "/", fs::IncludeTrailingSlash(c.errorFolder)))
    config::DeleteFolderTree(c.errorFolder, true);
  config::DeleteFolderTree(fs::IncludeTrailingSlash(c.outputFolder) + c.guid + "/", true);
  // After a timeout this also takes away a document that is still waiting in the subfolder.
  config::DeleteFolderTree(c.folder, true);
}

// A document not taken in time gives 259, and no result is looked for. Otherwise an error copy
// gives 1, a missing output 3, and an output without an error copy 0. The error copy is tested
// first, so it outweighs a file of the expected output name, which may be there from an earlier
// run.
CallStep TTessaline::FinishConversion(const Conversion& c, bool left) {
  int32_t r = left ? 0 : 259;
  if (left) {
    const std::string& e = c.errorFolder;
    // The name follows job_ as it is at this moment, not as it was when the document was
    // submitted.
    const std::string out = fs::IncludeTrailingSlash(c.outputFolder) + ExpectedOutputName(c.folder, c.file, job_);
    if (!e.empty() && fs::DirectoryExists(e) && fs::FileExists(fs::IncludeTrailingSlash(e) + fs::ExtractFileName(c.file)))
      r = 1;
    else if (!fs::FileExists(out))
      r = 3;  // gone without an output or an error copy
  }
  // Has to follow the tests above, because it deletes the subfolder in which the error copy is
  // looked for.
  RemoveConversionFolders(c);
  return EndConvertFile(r);
}

// Refused, failed, timed-out and finished conversions end here, so each of them gets the closing
// debug line. The list holds one value, as the member table declares for convertFile.
CallStep TTessaline::EndConvertFile(int32_t r) {
  Debug("convertFile end: Result=" + std::to_string(r) + " (" + ErrorCodeText(r) + ")");
  return CallStep::Done({Variant(int(r))});
}

bool TTessaline::isConverterActive() {
  // Stops at the first role found running. IsRoleRunning has then written its own debug line, so
  // the one below appears only when neither role runs.
  for (const char* role : {"TessalineSRV", "Tessaline"})
    if (IsRoleRunning(role)) return true;
  Debug("isConverterActive: Result=False");
  return false;
}

// Asked as the converter asks before it takes the role: a lock file that a
// killed instance left, whatever another account keeps locked on it, holds
// no role. The debug line is the one the file test writes.
bool TTessaline::IsRoleRunning(const std::string& role) {
  const std::string lock = config::InstanceLockFile(role);
  if (!fs::FileExists(lock)) return false;
  const bool r = config::IsInstanceLocked(role);
  Debug("isFileInUse: fileToCheck=" + lock + " | Result=" + BoolText(r));
  return r;
}

// ---- files, folders, utilities ------------------------------------------------------------------------

std::string TTessaline::version() {
  const std::string v(config::kProductVersion);
  Debug("version: " + v);
  return v;
}
int32_t TTessaline::versionMajor() {
  Debug("versionMajor: " + std::to_string(config::kVersionMajor));
  return config::kVersionMajor;
}
int32_t TTessaline::versionMinor() {
  Debug("versionMinor: " + std::to_string(config::kVersionMinor));
  return config::kVersionMinor;
}

std::string TTessaline::GUID() {
  const std::string g = config::NewGuidString();
  Debug("GUID: " + g);
  return g;
}

std::string TTessaline::debugToFile() { return DebugFile(); }

void TTessaline::setDebugToFile(const std::string& path) {
  {
    // The inner block releases the lock before Debug is called. Debug takes fieldsMu_ again
    // through DebugFile, and a std::mutex must not be locked twice by one thread, so without the
    // block this could deadlock. An empty path turns logging off.
    std::lock_guard<std::mutex> lock(fieldsMu_);
    debugFile_ = path;
  }
  if (!path.empty()) Debug("debugToFile: " + path);
}

int32_t TTessaline::timeOut() {
  // Shares its mutex with the debug file name. convertFile waits by its own argument and does not
  // read this value.
  std::lock_guard<std::mutex> lock(fieldsMu_);
  return timeOut_;
}

void TTessaline::setTimeOut(int32_t seconds) {
  std::lock_guard<std::mutex> lock(fieldsMu_);
  timeOut_ = seconds;
}

std::string TTessaline::converterPath() { return config::ProgramPaths()->Path; }

std::string TTessaline::errorCodeToString(int32_t code) {
  const std::string t = ErrorCodeText(code);
  Debug("errorCodeToString: errCode=" + std::to_string(code) + " | Result=" + t);
  return t;
}

bool TTessaline::fileDelete(const std::string& file) {
  const bool r = fs::DeleteFile(file);
  Debug("fileDelete: fileToDelete=" + file + " | Result=" + BoolText(r));
  return r;
}

bool TTessaline::fileCopy(const std::string& source, const std::string& dest) {
  const bool r = fs::FileExists(source) && fs::CopyFile(source, dest);
  Debug("fileCopy: srcFile=" + source + " | destFile=" + dest + " | Result=" + BoolText(r));
  return r;
}

bool TTessaline::fileExists(const std::string& file) {
  const bool r = fs::FileExists(file);
  Debug("fileExists: fileToCheck=" + file + " | Result=" + BoolText(r));
  return r;
}

bool TTessaline::deleteFolder(const std::string& folder) {
  config::DeleteFolderTree(folder, true);
  // The answer is whether the folder is gone, not whether something was deleted: a folder that was
  // not there gives True.
  const bool r = !fs::DirectoryExists(folder);
  Debug("deleteFolder: folderToDelete=" + folder + " | Result=" + BoolText(r));
  return r;
}

bool TTessaline::isFileInUse(const std::string& file) {
  const bool r = fs::FileExists(file) && config::IsFileLocked(file);
  Debug("isFileInUse: fileToCheck=" + file + " | Result=" + BoolText(r));
  return r;
}

bool TTessaline::isFolderEmpty(const std::string& folder) {
  const bool r = config::IsFolderFreeOfDocuments(folder);
  Debug("isFolderEmpty: fldrToCheck=" + folder + " | Result=" + BoolText(r));
  return r;
}

bool TTessaline::copyFolder(const std::string& source, const std::string& dest) {
  // The destination is made before the source is checked, so it can exist after a False. Whether
  // making it worked is not looked at here; the copy decides the result.
  if (!fs::DirectoryExists(dest)) fs::MakeFolder(dest, 0777);
  const bool r = fs::DirectoryExists(source) && config::CopyFolderTree(source, dest, "*.*");
  Debug("copyFolder: srcFldr=" + source + " | destFldr=" + dest + "| Result=" + BoolText(r));
  return r;
}

bool TTessaline::createFolder(const std::string& folder) {
  const bool r = fs::MakeFolder(folder, 0777);
  Debug("createFolder: fldrName=" + folder + " | Result=" + BoolText(r));
  return r;
}

std::string TTessaline::getExtensionName(const std::string& path) {
  const std::string name = LastComponent(path);
  // Only the last component is searched, so a dot in a folder name does not count. The dot belongs
  // to the result: "/a.b/report.tar.gz" gives ".gz" and "/a.b/report" an empty text.
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string TTessaline::getBaseName(const std::string& path) {
  const std::string name = LastComponent(path);
  // Cuts at the same dot as getExtensionName, so the two results joined give the whole name again:
  // "report.tar" and ".gz". A name such as ".profile" has an empty base.
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void TTessaline::doSleep(int32_t milliseconds) { RunToEnd(BeginSleep(milliseconds)); }

CallStep TTessaline::BeginSleep(int32_t milliseconds) {
  // Keeps the time between 0 and kLongestWaitSeconds: -5 becomes 0, and a longer request is
  // shortened without an error.
  const int32_t ms = std::clamp(milliseconds, 0, kLongestWaitSeconds * 1000);
  return CallStep::ResumeAt(CallStep::Clock::now() + std::chrono::milliseconds(ms), [] { return CallStep::Done({}); });
}

// ---- printer forms and script exchange ---------------------------------------------------------------------

std::string TTessaline::createPrintForm(int32_t width, int32_t height, const std::string& printer) {
  // A width or height of 0 or below gives an empty name, and the printer is not touched.
  if (width <= 0 || height <= 0) return {};
  return config::FindOrAddPrinterForm(printer, width, height, config::PlainCustomFormName(width, height));
}

int32_t TTessaline::deletePrintForm(const std::string& printer, const std::string& form) {
  // True becomes 0 and false -1, which errorCodeToString words as "success" and "internal error";
  // setPrintForm does the same.
  return config::DeletePrinterForm(printer, form) ? 0 : -1;
}

int32_t TTessaline::setPrintForm(const std::string& printer, const std::string& form) {
  return config::ChangePrinterFormName(printer, form) ? 0 : -1;
}

int32_t TTessaline::spt(const std::string& ticket, const std::string& name, const std::string& value) {
  // Works on the ticket named by the caller and does not change the object's own stores, so
  // getParameter does not show a value set here. gpt is the matching read.
  return config::SetTicketParam(ticket, name, value);
}

std::string TTessaline::gpt(const std::string& ticket, const std::string& name) {
  return config::GetTicketParam(ticket, name);
}

}  // namespace bridge
