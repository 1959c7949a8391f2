#pragma once
// Metafile pictures (EMF, and WMF, which the file layer reports as "emf")
// played into a 24-bit RGB image at the metafile's own size.
#include <string>

#include "pdf/raster/BaseImage_unit.h"

namespace pdfraster {

// Fills image with the picture; raises when the file is no metafile this
// system can draw.
void LoadMetafilePicture(const std::string& fileName, TBaseImage& image);

}  // namespace pdfraster
