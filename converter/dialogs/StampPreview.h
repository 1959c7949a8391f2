#pragma once
// The stamp editor's preview: one stamp placed on a blank page by the
// toolkit and drawn small, and the page thumbnail the signature previews
// share.
#include <QImage>

#include <optional>
#include <string>
#include <utility>

#include "converter/config/StampFiles.h"

namespace dialogs {

// Page size in points of the preview's paper choice (Letter, Legal, A4, A3,
// A2, A1, A0; Letter for any other index).
std::pair<float, float> PreviewPaperPoints(int paperIndex);
// The picture size for a page of that size.
std::pair<int, int> PreviewPictureSize(float width, float height);
// The toolkit's stamp preview ("f8") of the script on the blank PDF.
int32_t RunStampPreview(const std::string& blankPdf, const std::string& outputPdf, const std::string& script);
// Page 1 of the file drawn at the size given, by Ghostscript in its safe
// mode with a time limit; none when it cannot be drawn. flags and
// colourDepth are kept for the callers' sake: the picture is always 32-bit.
std::optional<QImage> ExtractThumbnail(const std::string& file, int width, int height, int flags, int colourDepth);
// The whole preview of one stamp body on the paper chosen; every temporary
// file is gone afterwards. None when the toolkit or the drawing failed.
std::optional<QImage> MakeStampPreview(const config::StampBody& body, int paperIndex);

}  // namespace dialogs
