#pragma once
// Images load from and save to the toolkit's one stream implementation.
#include "pdf/base/Streams_unit.h"

namespace pdfraster {
using pdfbase::CopyStreamBytes;
using pdfbase::TFileStream;
using pdfbase::TMemoryStream;
using pdfbase::TSeekOrigin;
using pdfbase::TStream;
}  // namespace pdfraster
