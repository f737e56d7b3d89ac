#include "tools/ImageScale.h"

#include <algorithm>
#include <vector>

namespace {

// The source pixels one output pixel covers along an axis, with their weights (in units of
// 1/cOut of a source pixel, so that every output pixel's weights sum to cIn).
struct Span {
    LONG first = 0;
    std::vector<long long> weights;
};

std::vector<Span> Spans(LONG cIn, LONG cOut)
{
    std::vector<Span> spans(static_cast<size_t>(cOut));
    for (LONG o = 0; o < cOut; ++o) {
        // The output pixel covers [o * cIn, (o + 1) * cIn) in units of 1/cOut source pixel.
        const long long llBegin = (long long)o * cIn, llEnd = llBegin + cIn;
        Span& span = spans[size_t(o)];
        span.first = LONG(llBegin / cOut);
        for (long long s = span.first; s * cOut < llEnd && s < cIn; ++s) {
            const long long llFrom = std::max(llBegin, s * cOut);
            const long long llTo = std::min(llEnd, (s + 1) * cOut);
            span.weights.push_back(llTo - llFrom);
        }
    }
    return spans;
}

}  // namespace

RgbImage ScaleByAreaAverage(const RgbImage& source, LONG cx, LONG cy)
{
    cx = std::clamp<LONG>(cx, 1, std::max<LONG>(source.lWidth, 1));
    cy = std::clamp<LONG>(cy, 1, std::max<LONG>(source.lHeight, 1));
    RgbImage out;
    out.lWidth = cx;
    out.lHeight = cy;
    out.rgb.assign(size_t(cx) * size_t(cy) * 3, 0);
    if (source.lWidth <= 0 || source.lHeight <= 0)
        return out;
    const std::vector<Span> columns = Spans(source.lWidth, cx);
    const std::vector<Span> rows = Spans(source.lHeight, cy);
    // Every output pixel's weights sum to (source width * source height), its area.
    const long long llArea = (long long)source.lWidth * source.lHeight;
    for (LONG y = 0; y < cy; ++y) {
        const Span& row = rows[size_t(y)];
        for (LONG x = 0; x < cx; ++x) {
            const Span& column = columns[size_t(x)];
            long long sum[3] = {0, 0, 0};
            for (size_t j = 0; j < row.weights.size(); ++j) {
                const uint8_t* pSource =
                    &source.rgb[(size_t(row.first) + j) * size_t(source.lWidth) * 3];
                for (size_t i = 0; i < column.weights.size(); ++i) {
                    const long long w = row.weights[j] * column.weights[i];
                    const uint8_t* p = pSource + (size_t(column.first) + i) * 3;
                    sum[0] += w * p[0];
                    sum[1] += w * p[1];
                    sum[2] += w * p[2];
                }
            }
            uint8_t* pOut = &out.rgb[(size_t(y) * size_t(cx) + size_t(x)) * 3];
            for (int c = 0; c < 3; ++c)
                pOut[c] = uint8_t((sum[c] + llArea / 2) / llArea);
        }
    }
    return out;
}
