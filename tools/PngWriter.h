// A small PNG encoder: 8-bit RGB or RGBA, 16-bit RGB, no interlace, every row with filter type "Sub" (a left
// neighbour difference, which compresses frames well and costs one pass), deflated by zlib.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/OutputFile.h"
#include "tools/PixelRows.h"

// The whole file in memory.
std::vector<uint8_t> EncodePng(const RgbImage& image);
// Writes the file ("-": standard output), never over the protected file; false (errno set)
// when it cannot be written, and then a file it created or emptied is removed, so that no
// cut PNG is left behind.
bool WritePng(const std::string& path, const RgbImage& image, const ProtectedFile& protect = {});
