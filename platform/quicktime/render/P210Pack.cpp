/*
 * Shifts 10-bit samples from three planes into a luma plane and an interleaved chroma plane,
 * keeping no state between calls and writing only the given rows of each.
 */
#include "quicktime/render/P210Pack.h"

namespace qt::render {

void PackP210Rows(const uint8_t* const planes[3], const size_t lineSizes[3], const WorldLayout& layout,
                  uint8_t* pixels, int firstRow, int endRow)
{
    const int width = layout.width;
    // Rounds up for an odd width: 5 pixels give 3 pairs, so a chroma row takes 12 bytes, the
    // figure WorldMinRowBytes gives.
    const int pairs = (width + 1) / 2;
    for (int row = firstRow; row < endRow; ++row) {
        const auto* y = reinterpret_cast<const uint16_t*>(planes[0] + size_t(row) * lineSizes[0]);
        const auto* u = reinterpret_cast<const uint16_t*>(planes[1] + size_t(row) * lineSizes[1]);
        const auto* v = reinterpret_cast<const uint16_t*>(planes[2] + size_t(row) * lineSizes[2]);
        auto* luma = reinterpret_cast<uint16_t*>(pixels + ptrdiff_t(row) * layout.rowBytes);
        auto* chroma = reinterpret_cast<uint16_t*>(pixels + ptrdiff_t(layout.height + row) * layout.rowBytes);
        // Plain loops the compiler vectorizes (shifts, and unpacks for the pairs).
        for (int x = 0; x < width; ++x)
            luma[x] = uint16_t(y[x] << 6);
        // The shift takes the largest 10-bit sample, 1023, to 65472, which still fits the word.
        for (int p = 0; p < pairs; ++p) {
            chroma[2 * p] = uint16_t(u[p] << 6);
            chroma[2 * p + 1] = uint16_t(v[p] << 6);
        }
    }
}

} // namespace qt::render
