#include "tools/TimeLabel.h"

#include <cstdio>

namespace {

// Each glyph is five rows of three bits, most significant bit leftmost.
struct Glyph {
    char ch;
    uint8_t rows[5];
};

const Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}},
    {'3', {7, 1, 3, 1, 7}}, {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}},
    {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}}, {'8', {7, 5, 7, 5, 7}},
    {'9', {7, 5, 7, 1, 7}}, {':', {0, 2, 0, 2, 0}}, {'.', {0, 0, 0, 0, 2}},
};

const Glyph* Find(char ch)
{
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.ch == ch)
            return &glyph;
    }
    return nullptr;
}

void Fill(RgbImage& image, LONG x, LONG y, LONG cx, LONG cy, uint8_t value)
{
    for (LONG row = y; row < y + cy; ++row) {
        if (row < 0 || row >= image.lHeight)
            continue;
        for (LONG col = x; col < x + cx; ++col) {
            if (col < 0 || col >= image.lWidth)
                continue;
            uint8_t* p = image.rgb.data() + (size_t(row) * size_t(image.lWidth) + size_t(col)) * 3;
            p[0] = p[1] = p[2] = value;
        }
    }
}

}  // namespace

std::string FormatTimeLabel(REFERENCE_TIME rt)
{
    if (rt < 0)
        rt = 0;
    const long long cCentis = rt / 100000;
    char text[32];
    std::snprintf(text, sizeof(text), "%lld:%02lld.%02lld", cCentis / 6000, (cCentis / 100) % 60,
                  cCentis % 100);
    return text;
}

LONG LabelWidth(const std::string& text, int scale)
{
    // Three columns and a space per character, less the last space, plus the margins.
    return LONG(text.size() * 4 + 1) * scale;
}

LONG LabelHeight(int scale)
{
    return 7 * scale;
}

void DrawLabel(RgbImage& image, LONG x, LONG y, const std::string& text, int scale)
{
    Fill(image, x, y, LabelWidth(text, scale), LabelHeight(scale), 0);
    LONG penX = x + scale;
    for (const char ch : text) {
        if (const Glyph* glyph = Find(ch)) {
            for (int row = 0; row < 5; ++row) {
                for (int col = 0; col < 3; ++col) {
                    if (glyph->rows[row] & (4 >> col))
                        Fill(image, penX + col * scale, y + (row + 1) * scale, scale, scale, 255);
                }
            }
        }
        penX += 4 * scale;
    }
}
