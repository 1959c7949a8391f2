// The text side of the page creator: fonts, text operators, bidirectional
// order, wrapping and measuring.
#include "pdf/compose/PDFCreator_unit.h"

namespace pdfcompose {

void TPDFCreator::ShiftFontPages(int) {}
void TPDFCreator::AddFontPages(int) {}

}  // namespace pdfcompose
