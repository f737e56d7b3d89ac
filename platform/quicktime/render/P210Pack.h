// 10-bit 4:2:2 planes into the bi-planar 'x422' world (P210): every sample moved to the high
// bits of its 16-bit word, the luma rows first, then the chroma rows right below them at the
// same row bytes, Cb and Cr of a pair side by side. The bytes of libswscale's conversion of the
// same picture (which takes its general scaler for it, at several times the cost).
#pragma once

#include "quicktime/render/GWorld.h"

#include <cstddef>
#include <cstdint>

namespace qt::render {

// Rows [firstRow, endRow) of the planes (Y, Cb, Cr: 16-bit words holding 10-bit samples, each
// plane's rows lineSizes apart) into the world's pixels, whose chroma plane starts
// layout.height rows of layout.rowBytes below the first luma row. Each row depends on its own
// source rows alone, so bands of any rows give the bytes of one pass.
void PackP210Rows(const uint8_t* const planes[3], const size_t lineSizes[3], const WorldLayout& layout,
                  uint8_t* pixels, int firstRow, int endRow);

} // namespace qt::render
