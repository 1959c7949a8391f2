#pragma once
// Geometric operations on whole images at any sample depth, packed 1-, 2- and
// 4-bit rows included: quarter and half turns, flipping, mirroring and
// placing an image on a white canvas of another size.
#include "pdf/raster/BaseImage_unit.h"

namespace pdfraster {

// 90 clockwise, -90 counter-clockwise, 180 a half turn; other angles change
// nothing.
void RotateImage(TBaseImage& image, int angle);

// Alignment codes: 1 right/bottom, 2 centre/centre, 3 centre/top,
// 4 centre/bottom, 5 left/centre, 6 right/centre, 7 left/top, 8 right/top,
// anything else left/bottom. The new area is white as the image defines
// white (no ink for CMYK, 0 for min-is-white gray). A size of 0 or less, or
// above MaxImagePixels, raises.
void ExtendCanvas(int newWidth, int newHeight, int alignment, TBaseImage& image, const TCMSRecord& cms);

// Rows in reverse order.
void FlipImage(TBaseImage& image);
// Columns in reverse order.
void MirrorImage(TBaseImage& image);

// Turns a picture stored with an Exif orientation (2 to 8) upright and
// clears the orientation, so that it is turned only once; 0 and 1 change
// nothing.
void ApplyExifOrientation(TBaseImage& image);

}  // namespace pdfraster
