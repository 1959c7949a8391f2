#pragma once
// The automation object "Varnel.Tessaline": programs and job scripts hand
// documents to the converter, convert one and wait, ask for status, run the
// toolkit's PDF and TIFF verbs and manage printer forms through it. It works
// only through files: the converter's configuration, its watched folders,
// job tickets and role lock files.
//
// Each object keeps its own parameter stores, debug file and toolkit time
// limit; nothing is shared between objects.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/ParamStore.h"
#include "converter/config/UtilsProcess.h"
#include "platform/automation_server.h"

namespace bridge {

inline constexpr const char* kProgID = "Varnel.Tessaline";
inline constexpr int32_t kDefaultTimeOut = 360;
// The longest doSleep and the limit of a toolkit run at timeOut 0 or less.
inline constexpr int32_t kLongestWaitSeconds = 600;

// The text of a result code; empty for a code without one.
std::string ErrorCodeText(int32_t code);

// The member table of the class (slot order).
const platform::automation::ClassTable& TessalineTable();

class TTessaline : public platform::automation::ServedObject {
public:
  TTessaline() = default;
  const platform::automation::ClassTable& Table() const override { return TessalineTable(); }
  std::vector<platform::automation::Variant> Invoke(size_t member, bool put,
                                                    const std::vector<platform::automation::Variant>& args) override;
  platform::automation::CallStep Begin(size_t member, const std::vector<platform::automation::Variant>& args) override;

  // ---- parameters --------------------------------------------------------------------
  int32_t setParameter(const std::string& name, const std::string& value);
  std::string getParameter(const std::string& name);
  void clearParameters();
  int32_t setParserParameter(const std::string& parserID, const std::string& name, const std::string& value);
  std::string getParserParameter(const std::string& parserID, const std::string& name);
  int32_t setAddinParameter(const std::string& addin, const std::string& name, const std::string& value);
  std::string getAddinParameter(const std::string& addin, const std::string& name);

  // ---- submission and status ----------------------------------------------------------------
  int32_t submitFile(const std::string& file, const std::string& inputFolder);
  int32_t submitFileEx(const std::string& file, const std::string& outFolder, const std::string& errorFolder,
                       const std::string& origFolder);
  int32_t submitURL(const std::string& url, const std::string& urlFileName, const std::string& inputFolder);
  int32_t checkStatus(const std::string& file, const std::string& inputFolder);
  int32_t checkStatusEx(const std::string& file, const std::string& outFolder, const std::string& errorFolder);
  std::string getOutputFolder(const std::string& inputFolder);
  std::string getErrorFolder(const std::string& inputFolder);
  std::string getOrigFolder(const std::string& inputFolder);
  std::string getDefaultInputFolder();
  int32_t convertFile(const std::string& file, const std::string& outputFolder, int32_t timeOut);
  bool isConverterActive();

  // ---- files, folders, utilities ---------------------------------------------------------------
  std::string version();
  int32_t versionMajor();
  int32_t versionMinor();
  std::string GUID();
  std::string debugToFile();
  void setDebugToFile(const std::string& path);
  int32_t timeOut();
  void setTimeOut(int32_t seconds);
  std::string converterPath();
  std::string errorCodeToString(int32_t code);
  bool fileDelete(const std::string& file);
  bool fileCopy(const std::string& source, const std::string& dest);
  bool fileExists(const std::string& file);
  bool deleteFolder(const std::string& folder);
  bool isFileInUse(const std::string& file);
  bool isFolderEmpty(const std::string& folder);
  bool copyFolder(const std::string& source, const std::string& dest);
  bool createFolder(const std::string& folder);
  std::string getExtensionName(const std::string& path);
  std::string getBaseName(const std::string& path);
  void doSleep(int32_t milliseconds);

  // ---- printer forms and script exchange ----------------------------------------------------------
  std::string createPrintForm(int32_t width, int32_t height, const std::string& printer);
  int32_t deletePrintForm(const std::string& printer, const std::string& form);
  int32_t setPrintForm(const std::string& printer, const std::string& form);
  int32_t spt(const std::string& ticket, const std::string& name, const std::string& value);
  std::string gpt(const std::string& ticket, const std::string& name);

  // ---- toolkit verbs ---------------------------------------------------------------------------------
  int32_t encryptPDF(const std::string& src, const std::string& dest);
  int32_t decryptPDF(const std::string& src, const std::string& dest, const std::string& userPwd);
  int32_t mergePDF(const std::string& first, const std::string& second, const std::string& out);
  int32_t mergeMultiplePDF(const std::string& files, const std::string& dest);
  int32_t splitPDF(const std::string& file, const std::string& destFolder);
  int32_t extractPDFpages(const std::string& in, const std::string& out, int32_t from, int32_t to);
  int32_t linearizePDF(const std::string& in, const std::string& out);
  int32_t deletePDFpages(const std::string& in, const std::string& out, int32_t from, int32_t to);
  int32_t rotatePDFpages(const std::string& in, const std::string& out, int32_t from, int32_t to, int32_t rotate);
  int32_t getNumPages(const std::string& in);
  bool isPDFencrypted(const std::string& in);
  int32_t mergeTIFF(const std::string& first, const std::string& second, const std::string& out);
  int32_t mergeMultipleTIFF(const std::string& files, const std::string& dest);
  int32_t splitTIFF(const std::string& file, const std::string& destFolder);
  int32_t extractTIFFpages(const std::string& in, const std::string& out, int32_t from, int32_t to);
  int32_t stampPDF(const std::string& file, const std::string& dest);

private:
  // Appends a line to the debug file when one is set; throws when it cannot.
  void Debug(const std::string& line);
  std::string DebugFile();
  bool IsRoleRunning(const std::string& role);
  int32_t RunToolkit(const config::TWordList& words, bool rawResult = false);
  int32_t RunToolkitMaking(const config::TWordList& words, const std::string& output);
  // The option groups of the toolkit lines (every read through getParameter).
  struct Options;
  // The members that wait, as steps (Begin); their plain forms take every step.
  struct Conversion;
  platform::automation::CallStep BeginConvertFile(const std::string& file, const std::string& outputFolder,
                                                  int32_t timeOut);
  platform::automation::CallStep PollConversion(std::shared_ptr<const Conversion> c);
  // What a conversion whose client left still does; uses nothing of the
  // object, which goes with the client.
  static platform::automation::CallStep SweepConversion(std::shared_ptr<const Conversion> c);
  static void RemoveConversionFolders(const Conversion& c);
  platform::automation::CallStep FinishConversion(const Conversion& c, bool left);
  platform::automation::CallStep EndConvertFile(int32_t result);
  platform::automation::CallStep BeginSleep(int32_t milliseconds);

  aparams job_;
  aparams parser_;
  aparams addin_;
  // Property members are answered at once on the bus's thread while a method
  // may run on the object's own; these two fields are shared between them.
  std::mutex fieldsMu_;
  std::string debugFile_;
  int32_t timeOut_ = kDefaultTimeOut;
};

}  // namespace bridge
