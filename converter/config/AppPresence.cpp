#include "converter/config/AppPresence.h"

#include <array>
#include <utility>

#include "converter/config/ParserKind.h"
#include "platform/snapshot.h"

namespace config {

namespace {

platform::Snapshot<ApplicationPresence> gPresence;

using Flag = bool ApplicationPresence::*;

constexpr std::array<std::pair<ParserKind, Flag>, 22> kFlags{{
    {ParserKind::PSPDF, &ApplicationPresence::PSPDF},
    {ParserKind::ImageOCR, &ApplicationPresence::ImageOCR},
    {ParserKind::Email, &ApplicationPresence::Email},
    {ParserKind::RtfTxt, &ApplicationPresence::RtfTxt},
    {ParserKind::Word, &ApplicationPresence::Word},
    {ParserKind::Excel, &ApplicationPresence::Excel},
    {ParserKind::PowerPoint, &ApplicationPresence::PowerPoint},
    {ParserKind::Publisher, &ApplicationPresence::Publisher},
    {ParserKind::Illustrator, &ApplicationPresence::Illustrator},
    {ParserKind::WordPerfect, &ApplicationPresence::WordPerfect},
    {ParserKind::HTML, &ApplicationPresence::HTML},
    {ParserKind::MSProject, &ApplicationPresence::MSProject},
    {ParserKind::DesignReview, &ApplicationPresence::DesignReview},
    {ParserKind::SolidWorks, &ApplicationPresence::SolidWorks},
    {ParserKind::Snapshot, &ApplicationPresence::Snapshot},
    {ParserKind::CorelDraw, &ApplicationPresence::CorelDraw},
    {ParserKind::InDesign, &ApplicationPresence::InDesign},
    {ParserKind::AutoCAD, &ApplicationPresence::AutoCAD},
    {ParserKind::Lotus123, &ApplicationPresence::Lotus123},
    {ParserKind::OpenOffice, &ApplicationPresence::OpenOffice},
    {ParserKind::Visio, &ApplicationPresence::Visio},
    {ParserKind::WordPro, &ApplicationPresence::WordPro},
}};

Flag FindFlag(std::string_view parserID) {
  const ParserKind kind = ParserKindOf(parserID);
  for (const auto& [k, flag] : kFlags)
    if (k == kind) return flag;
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
