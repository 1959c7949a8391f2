#pragma once
// Laying every page of one PDF over the page of the same number of another
// (the OCR text layer over a scanned document): in front of the content, at
// full size, turned with each page's /Rotate.
#include <cstdint>
#include <string>

#include "pdf/tool/StampScript_unit.h"
#include "pdf/tool/VrimgMain_unit.h"

namespace pdftool {

// The option text of the page stamping that lays the pages over.
inline constexpr const char* kOverlayOptions =
    "pagespersheet={1} stamprotate=0 userotate=true lefttopsystem=false centerpages=false zoom=100 "
    "stamppages=1-last stamppagesorder=1-last stamporder=front setorigin={0,0}";

// Reads of Params only the version, the encryption, the four Info texts and
// Creator. 0 on success, -777 when aborted, else the negative code of the
// step under way (-200 for a missing or unopenable input, -211 for an
// overlay that cannot be used), never a positive value. Encryption asked
// with a user password and no owner password gets a random owner password.
int32_t OverlayPDF(const std::string& inputFile, const std::string& overlayFile, const std::string& outputFile,
                   const TNotifyRecord& notify, const std::string& openPassword, const TSTAMPparams& params);

// The writer's version digit for a version selector of the stamp record:
// 'd' (the input's) for 0, '3'..'8' as they are, else '4'.
char StampVersionDigit(int32_t pdfVersion);

// The reader and writer of a rewrite report to Notify, once each at once.
void HookProgress(TDocumentRewrite& job, const TNotifyRecord& notify);

}  // namespace pdftool
