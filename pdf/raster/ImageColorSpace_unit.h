#pragma once
// Whole-image colour-space conversion by target word: "gray", "gray8",
// "gray16", "rgb", "rgb8", "rgb16", "cmyk", "cmyk8", "cmyk16", "indexed16",
// "indexed256". Words are compared as written; any other word only removes an
// embedded profile.
#include <string_view>

#include "pdf/raster/BaseImage_unit.h"

namespace pdfraster {

void ConvertColorSpace(TBaseImage& image, std::string_view target, const TCMSRecord& cms);

// An 8-bit ckRGB image with a transparent colour gains an alpha plane (0 at
// that colour, 255 elsewhere) and loses the transparent colour.
void TransparentColorToAlpha(TBaseImage& image);

// 16 colours: the standard 16-colour palette, 4 bits; any other count: up to
// 256 colours, 8 bits. Both with Floyd-Steinberg error diffusion.
void ReduceToPalette(TBaseImage& image, int colors, const TCMSRecord& cms);

}  // namespace pdfraster
