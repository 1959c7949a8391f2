#include "converter/config/AppPresence.h"

#include <array>
#include <utility>

#include "platform/snapshot.h"
#include "platform/text.h"

namespace config {

namespace {

platform::Snapshot<ApplicationPresence> gPresence;

using Flag = bool ApplicationPresence::*;

constexpr std::array<std::pair<std::string_view, Flag>, 22> kFlags{{
    {"PSPDF", &ApplicationPresence::PSPDF},
    {"IMAGE/OCR", &ApplicationPresence::ImageOCR},
    {"EMAIL", &ApplicationPresence::Email},
    {"RTFTXT", &ApplicationPresence::RtfTxt},
    {"WORD", &ApplicationPresence::Word},
    {"EXCEL", &ApplicationPresence::Excel},
    {"POWERPOINT", &ApplicationPresence::PowerPoint},
    {"PUBLISHER", &ApplicationPresence::Publisher},
    {"ILLUSTRATOR", &ApplicationPresence::Illustrator},
    {"WORDPERFECT", &ApplicationPresence::WordPerfect},
    {"HTML", &ApplicationPresence::HTML},
    {"MSPROJECT", &ApplicationPresence::MSProject},
    {"DESIGNREVIEW", &ApplicationPresence::DesignReview},
    {"SOLIDWORKS", &ApplicationPresence::SolidWorks},
    {"SNAPSHOT", &ApplicationPresence::Snapshot},
    {"CORELDRAW", &ApplicationPresence::CorelDraw},
    {"INDESIGN", &ApplicationPresence::InDesign},
    {"AUTOCAD", &ApplicationPresence::AutoCAD},
    {"LOTUS123", &ApplicationPresence::Lotus123},
    {"OPENOFFICE", &ApplicationPresence::OpenOffice},
    {"VISIO", &ApplicationPresence::Visio},
    {"WORDPRO", &ApplicationPresence::WordPro},
}};

Flag FindFlag(std::string_view parserID) {
  for (const auto& [id, flag] : kFlags)
    if (platform::text::SameText(id, parserID)) return flag;
  return nullptr;
}

}  // namespace

bool ApplicationPresence::IsPresent(std::string_view parserID) const {
  Flag flag = FindFlag(parserID);
  return flag != nullptr && this->*flag;
}

bool ApplicationPresence::SetPresent(std::string_view parserID, bool present) {
  Flag flag = FindFlag(parserID);
  if (flag == nullptr) return false;
  this->*flag = present;
  return true;
}

std::shared_ptr<const ApplicationPresence> AppPresence() { return gPresence.Get(); }

void PublishAppPresence(ApplicationPresence presence) { gPresence.Set(std::move(presence)); }

void UpdateAppPresence(const std::function<void(ApplicationPresence&)>& change) { gPresence.Update(change); }

}  // namespace config
