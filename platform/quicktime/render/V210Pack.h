// 10-bit 4:2:2 planes packed as 'v210', as libavcodec's v210 encoder packs them: six pixels in
// four little-endian words (Cb Y Cr, Y Cb Y, Cr Y Cb, Y Cr Y, each word's first sample in its low
// bits), every sample held to 4..1019 (0-3 and 1020-1023 are timing codes in the serial
// interface), a row's last 2 or 4 pixels in 2 or 3 words, and the rest of the row, up to its
// whole 48-pixel blocks, zero.
#pragma once

#include "quicktime/render/GWorld.h"

#include <cstddef>
#include <cstdint>

namespace qt::render {

// Rows [firstRow, endRow) of the planes (Y, Cb, Cr: 16-bit words holding 10-bit samples, each
// plane's rows lineSizes apart) into the world's pixels (layout.rowBytes apart, top row first).
// Each row depends on its own source rows alone, so bands of any rows give the bytes of one pass.
void PackV210Rows(const uint8_t* const planes[3], const size_t lineSizes[3], const WorldLayout& layout,
                  uint8_t* pixels, int firstRow, int endRow);

} // namespace qt::render
