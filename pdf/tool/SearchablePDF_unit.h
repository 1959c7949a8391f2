#pragma once
// "f11 -ocr" on a PDF: the words recognised on images of its pages laid
// over the document as an invisible text layer.
#include <cstdint>
#include <string>

#include "pdf/tool/ImagesToPDF_unit.h"

namespace pdftool {

// ImageFile holds the rendered pages of PdfInput, one image page per PDF
// page. With AutoRotate or Straighten the output is made from the (turned)
// images instead. Output as for images: empty gives PdfInput + ".pdf", the
// input itself is refused (-1). The results of ImagesToPDFWithOCR and of OverlayPDF; -1
// when no text layer was made; -2 for any other fault. The text-layer PDF
// is removed on every way out.
int32_t MakeSearchablePDF(const std::string& pdfInput, const std::string& imageFile, const std::string& output,
                          int32_t reserved, int32_t language, const TIMGParams& params, const TNotifyRecord& notify);

}  // namespace pdftool
