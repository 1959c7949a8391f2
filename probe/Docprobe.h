#pragma once
// The PDF information object: what a PDF holds (version, security,
// properties, viewer settings, fonts, pages and their boxes) read without
// changing it, and two questions about image files. One implementation
// serves the local server "Varnel.docprobe" and the in-process class
// "Varnel.docprobelib"; only the main class's ProgID and the password
// argument of the toolkit read tell the two builds apart.
//
// Objects share nothing, so job threads may each use their own at once. On
// the bus, property reads arrive on the bus's thread while a read runs on
// the object's own: every object guards its fields with its own lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pdf/tool/PDFInfoReport_unit.h"
#include "platform/automation_server.h"

namespace probe {

inline constexpr const char* kServerProgID = "Varnel.docprobe";
inline constexpr const char* kLibraryProgID = "Varnel.docprobelib";
inline constexpr const char* kFontProgID = "Varnel.Font";
inline constexpr const char* kPageProgID = "Varnel.Page";
inline constexpr const char* kMediaBoxProgID = "Varnel.MediaBox";
inline constexpr const char* kCropBoxProgID = "Varnel.CropBox";

enum class Build { LocalServer, InProcess };

// Results of the reads besides the toolkit's own codes.
inline constexpr int32_t kReadMissingFile = 1;
inline constexpr int32_t kReadTimedOut = 259;

// The permission letters of /P: "p", "c", "s", "a", "i", "e", "d", "q" for
// the bits 4, 8, 16, 32, 256, 512, 1024, 2048 that are set.
std::string PermissionLetters(int32_t bits);

class TFont : public platform::automation::ServedObject {
public:
  const platform::automation::ClassTable& Table() const override;
  std::vector<platform::automation::Variant> Invoke(size_t member, bool put,
                                                    const std::vector<platform::automation::Variant>& args) override;
  // Fields from one "name;subtype;embedded;subset;encoding" entry.
  void SetFromEntry(const std::string& entry);

private:
  std::mutex mu_;
  std::string fontType_, encoding_, name_;
  bool embedded_ = false, subset_ = false;
};

class TBox : public platform::automation::ServedObject {
public:
  explicit TBox(bool media) : media_(media) {}
  const platform::automation::ClassTable& Table() const override;
  std::vector<platform::automation::Variant> Invoke(size_t member, bool put,
                                                    const std::vector<platform::automation::Variant>& args) override;
  void Set(const pdfcore::TPDFRect& r);

private:
  bool media_;
  std::mutex mu_;
  double left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};

// A page keeps its two boxes for its whole life and hands out the same ones
// each time, so that a client's writes through a box stay with the page.
class TPage : public platform::automation::ServedObject {
public:
  const platform::automation::ClassTable& Table() const override;
  std::vector<platform::automation::Variant> Invoke(size_t member, bool put,
                                                    const std::vector<platform::automation::Variant>& args) override;
  void Set(const pdftool::TdocprobePage& page);

private:
  std::mutex mu_;
  int32_t rotation_ = 0;
  std::shared_ptr<TBox> media_ = std::make_shared<TBox>(true);
  std::shared_ptr<TBox> crop_ = std::make_shared<TBox>(false);
};

class Tdocprobe : public platform::automation::ServedObject {
public:
  explicit Tdocprobe(Build build) : build_(build) {}
  const platform::automation::ClassTable& Table() const override;
  std::vector<platform::automation::Variant> Invoke(size_t member, bool put,
                                                    const std::vector<platform::automation::Variant>& args) override;

  // decodeContents: every page's content streams are decoded too
  // (PageContentFault tells what does not decode).
  int32_t openPDF1(const std::string& inFile, const std::string& openPWD, bool decodeContents = false);
  int32_t openPDFt(const std::string& inFile, const std::string& openPWD, int32_t timeOUT);
  static int32_t getImageInfo(const std::string& imgFile, const std::string& cmd);
  static int32_t getImageWidthHeight(const std::string& inFile, int32_t& w, int32_t& h);

private:
  Build build_;
  std::mutex mu_;
  pdftool::TdocprobeParams info_;
  std::vector<std::shared_ptr<TFont>> fonts_;
  std::vector<std::shared_ptr<TPage>> pages_;
  // The count the toolkit's read reported; -1: the pages of the last
  // in-process read are counted.
  int32_t pageCount_ = -1;
};

// The five classes in the order their factories are made: the main class
// (by build), Font, MediaBox, CropBox, Page.
std::vector<std::pair<std::string, platform::automation::ObjectFactory>> ProbeClasses(Build build);

}  // namespace probe
