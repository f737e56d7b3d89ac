// The 'v210' packing of 10-bit 4:2:2 planes against the layout written out here sample by
// sample: every width from 1 to 100 (each length of a row's last group, and of the part the
// vector loop leaves to the plain one) and a picture-wide one, samples of all 16 bits so the
// clamp to 4..1019 is crossed both ways, and the rest of each row zero.
#include "quicktime/render/V210Pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Sample i of a row as its word and bit position would hold it: pixel pairs in the order
// Cb Y Cr Y, three samples a word from the low bits, rows of 48-pixel blocks of 128 bytes.
std::vector<uint8_t> Reference(const std::vector<uint16_t>& y, const std::vector<uint16_t>& u,
                               const std::vector<uint16_t>& v, int width)
{
    const size_t rowBytes = size_t(width + 47) / 48 * 128;
    std::vector<uint32_t> words(rowBytes / 4, 0);
    // A row's samples in order: Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 ..., the last pair only when its
    // first pixel exists and the packing takes it (whole pairs, a last odd pixel dropped).
    std::vector<uint32_t> order;
    for (int pair = 0; pair < width / 2; ++pair) {
        order.push_back(u[pair]);
        order.push_back(y[2 * pair]);
        order.push_back(v[pair]);
        order.push_back(y[2 * pair + 1]);
    }
    for (size_t i = 0; i < order.size(); ++i) {
        const uint32_t held = order[i] < 4 ? 4 : order[i] > 1019 ? 1019 : order[i];
        words[i / 3] |= held << (10 * (i % 3));
    }
    std::vector<uint8_t> bytes(rowBytes);
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + b] = uint8_t(words[i] >> (8 * b));
    return bytes;
}

} // namespace

TEST(V210Pack, EveryWidthPacksAsTheLayoutSays)
{
    std::mt19937 random(7);
    std::vector<int> widths;
    for (int w = 1; w <= 100; ++w)
        widths.push_back(w);
    widths.push_back(1920);
    for (const int width : widths) {
        SCOPED_TRACE(width);
        const int chromaWidth = (width + 1) / 2;
        constexpr int kRows = 3;
        std::vector<uint16_t> y(size_t(width) * kRows), u(size_t(chromaWidth) * kRows), v(u.size());
        for (auto* plane : {&y, &u, &v})
            for (uint16_t& s : *plane)
                s = uint16_t(random() % 4 == 0 ? random() : random() % 1024);
        qt::render::WorldLayout layout;
        layout.pixelFormat = k422YpCbCr10PixelFormat;
        layout.width = width;
        layout.height = kRows;
        const size_t rowBytes = size_t(qt::render::WorldMinRowBytes(k422YpCbCr10PixelFormat, width));
        layout.rowBytes = int32_t(rowBytes) + 32;  // rows wider than the packing: the gap is left alone
        std::vector<uint8_t> pixels(size_t(layout.rowBytes) * kRows, 0xA5);
        const uint8_t* planes[3] = {reinterpret_cast<const uint8_t*>(y.data()), reinterpret_cast<const uint8_t*>(u.data()),
                                    reinterpret_cast<const uint8_t*>(v.data())};
        const size_t lineSizes[3] = {size_t(width) * 2, size_t(chromaWidth) * 2, size_t(chromaWidth) * 2};
        qt::render::PackV210Rows(planes, lineSizes, layout, pixels.data(), 0, kRows);
        for (int row = 0; row < kRows; ++row) {
            const auto part = [&](const std::vector<uint16_t>& p, int count) {
                return std::vector<uint16_t>(p.begin() + ptrdiff_t(row) * count, p.begin() + ptrdiff_t(row + 1) * count);
            };
            const std::vector<uint8_t> want =
                Reference(part(y, width), part(u, chromaWidth), part(v, chromaWidth), width);
            const uint8_t* got = pixels.data() + size_t(row) * size_t(layout.rowBytes);
            ASSERT_EQ(std::vector<uint8_t>(got, got + rowBytes), want) << "row " << row;
            for (int i = 0; i < 32; ++i)
                ASSERT_EQ(got[rowBytes + size_t(i)], 0xA5) << "row " << row;
        }
    }
}
