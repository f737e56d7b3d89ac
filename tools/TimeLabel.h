// Labels drawn into RGB images with a built-in 3x5 bitmap font: digits, letters (either case
// drawn as capitals) and : . - _ / ( ) , %; times as "m:ss.cc".
#pragma once

#include <string>

#include "dshow/dshow.h"
#include "tools/PixelRows.h"

// "m:ss.cc" for a time in 100 ns units (minutes grow as needed).
std::string FormatTimeLabel(REFERENCE_TIME rt);
// Draws text at (x, y), each font pixel a scale x scale block, white on a black box that
// leaves a one-block margin; clipped to the image. Characters without a glyph are blank.
void DrawLabel(RgbImage& image, LONG x, LONG y, const std::string& text, int scale);
// The size DrawLabel covers, box included.
LONG LabelWidth(const std::string& text, int scale);
LONG LabelHeight(int scale);
