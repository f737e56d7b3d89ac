// Shrinking a frame for a thumbnail by area averaging: each output pixel is the mean of the
// source area it covers, fractional edges weighted by how much of a source pixel falls inside,
// so that fine detail (a 4K frame's text, a test pattern's lines) averages out instead of
// aliasing as point sampling does.
#pragma once

#include "tools/PixelRows.h"

// cx, cy at least 1 and at most the source's size (it only shrinks; a larger size is clamped).
RgbImage ScaleByAreaAverage(const RgbImage& source, LONG cx, LONG cy);
