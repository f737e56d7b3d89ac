#include "tools/TimeLabel.h"

#include <cstdio>
#include <iterator>

namespace {

// Each glyph is five rows of three bits, most significant bit leftmost.
struct Glyph {
    char ch;
    uint8_t rows[5];
};

constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}},
    {'3', {7, 1, 3, 1, 7}}, {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}},
    {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}}, {'8', {7, 5, 7, 5, 7}},
    {'9', {7, 5, 7, 1, 7}}, {':', {0, 2, 0, 2, 0}}, {'.', {0, 0, 0, 0, 2}},
    {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}}, {'C', {3, 4, 4, 4, 3}},
    {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}},
    {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}}, {'I', {7, 2, 2, 2, 7}},
    {'J', {1, 1, 1, 5, 2}}, {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}},
    {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}}, {'O', {2, 5, 5, 5, 2}},
    {'P', {6, 5, 6, 4, 4}}, {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}},
    {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}}, {'U', {5, 5, 5, 5, 7}},
    {'V', {5, 5, 5, 5, 2}}, {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}},
    {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}}, {'-', {0, 0, 7, 0, 0}},
    {'_', {0, 0, 0, 0, 7}}, {'/', {1, 1, 2, 4, 4}}, {'(', {1, 2, 2, 2, 1}},
    {')', {4, 2, 2, 2, 4}}, {',', {0, 0, 0, 2, 4}}, {'%', {5, 1, 2, 4, 5}},
};

constexpr bool CharactersAreUnique()
{
    for (size_t i = 0; i < std::size(kGlyphs); ++i)
        for (size_t j = i + 1; j < std::size(kGlyphs); ++j)
            if (kGlyphs[i].ch == kGlyphs[j].ch)
                return false;
    return true;
}
static_assert(CharactersAreUnique(), "a character has two glyphs");

// Letters in either case share the capital's glyph.
const Glyph* Find(char ch)
{
    if (ch >= 'a' && ch <= 'z')
        ch = char(ch - 'a' + 'A');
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
