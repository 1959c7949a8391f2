#include "pdf/raster/Metafile_unit.h"

namespace pdfraster {

void LoadMetafilePicture(const std::string& fileName, TBaseImage&) {
  RaiseRasterError("LoadMetafilePicture", "Metafile pictures cannot be drawn on this system: " + fileName);
}

}  // namespace pdfraster
