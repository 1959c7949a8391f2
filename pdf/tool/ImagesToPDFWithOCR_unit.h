#pragma once
// "f11 -ocr" on images: the PDF of the page images with the words the OCR
// helper recognised laid over them as invisible text, so that the pages can
// be searched and their text selected.
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/tool/ImagesToPDF_unit.h"

namespace pdftool {

// One recognised word of a page text file, positions in pixels from the
// top left at the file's resolution, sizes in points.
struct TOCRWord {
  int32_t FontSize = 0;
  double Left = 0, Baseline = 0, Width = 0, Height = 0;
  std::string Text;
};

struct TOCRPage {
  int32_t Language = -1;  // -1: the page has no text
  double XDpi = 72, YDpi = 72;
  std::vector<TOCRWord> Words;
};

// Reads a page text file (the helper's format: language number,
// "xdpi*ydpi", one "family*style*size*left*baseline*width*height*text" line
// per word). A missing file, or a first line that is no integer, gives a
// page without text; a resolution of 0 or no number counts as 72; lines
// that do not follow the format are skipped. Files above a few megabytes
// raise.
TOCRPage ReadOCRPageFile(const std::string& fileName);

// 0 success; -1 input missing, output naming the input, or the outside
// image tool failed; -2 the writer could not be set up; -3 no OCR engine
// for the language; -4 preparing the pages or the recognition failed; -5
// composing the pages failed; the save codes of ImagesToPDF. Temporary
// files are removed on every way out.
int32_t ImagesToPDFWithOCR(const std::string& input, const std::string& output, int32_t reserved,
                           bool withImages, int32_t language, TIMGParams params, const TNotifyRecord& notify);

}  // namespace pdftool
