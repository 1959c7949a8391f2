#pragma once
// The PDF layer uses the toolkit's one stream implementation.
#include "pdf/base/Streams_unit.h"

namespace pdfcore {
using pdfbase::CopyStreamBytes;
using pdfbase::TFileStream;
using pdfbase::TMemoryStream;
using pdfbase::TSeekOrigin;
using pdfbase::TStream;
}  // namespace pdfcore
