// A small PNG encoder: 8-bit RGB, no interlace, every row with filter type "Sub" (a left
// neighbour difference, which compresses frames well and costs one pass), deflated by zlib.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/PixelRows.h"

// The whole file in memory.
std::vector<uint8_t> EncodePng(const RgbImage& image);
// Writes the PNG to an open file (standard output); false when a write fails.
bool WritePngTo(FILE* file, const RgbImage& image);
// Writes the file; false (errno set by the C library) when it cannot be written.
bool WritePng(const std::string& path, const RgbImage& image);
