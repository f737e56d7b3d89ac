// The conversion into a world cut into bands of rows on libswscale's slice threads: the same
// bytes as one thread gives, for every world format, the decoders' source formats, scaling,
// both row orders and a colour matrix of the stream's own.
#include "quicktime/codec/Decoder.h"
#include "quicktime/render/FrameConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// A picture whose every plane holds a smooth ramp with a little noise, so chroma differs from
// row to row and a band that pairs its rows wrongly shows.
qt::codec::FramePtr Picture(AVPixelFormat format, int width, int height)
{
    qt::codec::FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    uint32_t noise = 12345;
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
        const bool chroma = (plane == 1 || plane == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB);
        const int rows = chroma ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
        for (int y = 0; y < rows; ++y) {
            uint8_t* row = frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane];
            for (int x = 0; x < frame->linesize[plane]; ++x) {
                noise = noise * 1103515245u + 12345u;
                row[x] = uint8_t(x + 3 * y + 40 * plane + (noise >> 28));
            }
        }
    }
    return frame;
}

struct Drawn {
    std::vector<uint8_t> bytes;
    int bands = 0;
};

// The picture converted into a world of the given size and format by a converter allowed
// `threads`, rows top first (bottomUp: the buffer's last row is the top one). The buffer has
// room past its last row for libswscale's block writes.
Drawn Draw(const AVFrame& picture, OSType format, int width, int height, bool bottomUp, int threads,
           const qt::render::ColourHints& hints)
{
    qt::render::WorldLayout layout;
    layout.pixelFormat = format;
    layout.width = width;
    layout.height = height;
    layout.bytesPerPixel = qt::render::WorldBytesPerPixel(format);
    const int32_t stride = width * layout.bytesPerPixel;
    layout.rowBytes = bottomUp ? -stride : stride;
    std::vector<uint8_t> buffer(size_t(stride) * size_t(height) + 256, 0xA5);
    uint8_t* top = bottomUp ? buffer.data() + size_t(stride) * size_t(height - 1) : buffer.data();

    qt::render::FrameConverter converter;
    converter.SetThreadCount(threads);
    Drawn drawn;
    EXPECT_TRUE(converter.Convert(picture, hints, layout, top));
    drawn.bands = converter.Bands();
    drawn.bytes.assign(buffer.begin(), buffer.begin() + ptrdiff_t(stride) * height);
    return drawn;
}

TEST(ConverterBandsTest, BandsGiveTheBytesOfOneThread)
{
    const OSType worldFormats[] = {k32BGRAPixelFormat, k24BGRPixelFormat, k16LE565PixelFormat,
                                   k16LE555PixelFormat, kYUVSPixelFormat};
    const struct {
        const char* name;
        AVPixelFormat source;
        int sourceWidth, sourceHeight;
        int width, height;  // the world's
        bool banded;        // whether the world is cut into bands at all
    } cases[] = {
        // 390 rows: six bands would be 65 rows each, and a 4:2:0 band must start on an even row.
        {"4:2:0", AV_PIX_FMT_YUV420P, 320, 390, 320, 390, true},
        {"4:2:0 at 1080 rows", AV_PIX_FMT_YUV420P, 1920, 1080, 1920, 1080, true},
        {"full-range 4:2:2", AV_PIX_FMT_YUVJ422P, 320, 390, 320, 390, true},
        {"4:4:4", AV_PIX_FMT_YUV444P, 320, 390, 320, 390, true},
        {"10-bit 4:2:0", AV_PIX_FMT_YUV420P10LE, 320, 390, 320, 390, true},
        {"RGB", AV_PIX_FMT_RGB24, 320, 390, 320, 390, true},
        {"4:2:0 scaled", AV_PIX_FMT_YUV420P, 400, 300, 320, 390, true},
        // A row that is no multiple of 16 pixels: libswscale's block writes would cross into
        // the next band's first row.
        {"4:2:0 312 wide", AV_PIX_FMT_YUV420P, 312, 390, 312, 390, false},
        {"4:2:0 too few rows", AV_PIX_FMT_YUV420P, 320, 100, 320, 100, false},
    };
    qt::render::ColourHints bt709Full;
    bt709Full.matrix = AVCOL_SPC_BT709;
    bt709Full.range = AVCOL_RANGE_JPEG;
    for (const auto& c : cases) {
        const qt::codec::FramePtr picture = Picture(c.source, c.sourceWidth, c.sourceHeight);
        ASSERT_NE(picture, nullptr) << c.name;
        for (OSType format : worldFormats) {
            for (bool bottomUp : {false, true}) {
                for (const qt::render::ColourHints& hints : {qt::render::ColourHints{}, bt709Full}) {
                    SCOPED_TRACE(testing::Message() << c.name << " into " << std::hex << format << std::dec
                                                    << (bottomUp ? " bottom-up" : " top-down")
                                                    << (hints.matrix == AVCOL_SPC_BT709 ? " BT.709 full" : ""));
                    const Drawn one = Draw(*picture, format, c.width, c.height, bottomUp, 1, hints);
                    const Drawn many = Draw(*picture, format, c.width, c.height, bottomUp, 8, hints);
                    EXPECT_EQ(one.bands, 1);
                    if (c.banded) {
                        EXPECT_GT(many.bands, 1);
                    }
                    ASSERT_EQ(one.bytes.size(), many.bytes.size());
                    size_t firstDiffering = one.bytes.size();
                    for (size_t i = 0; i < one.bytes.size() && firstDiffering == one.bytes.size(); ++i)
                        if (one.bytes[i] != many.bytes[i])
                            firstDiffering = i;
                    EXPECT_EQ(firstDiffering, one.bytes.size())
                        << "first difference in row "
                        << firstDiffering / size_t(c.width * qt::render::WorldBytesPerPixel(format));
                }
            }
        }
    }
}

// YUY2 from 4:2:0 against the interpolation written out in real numbers: luma copied, each
// chroma row libswscale's bicubic (B = 0, C = 0.6) between the four nearest chroma rows at the
// MPEG-2 siting, clamped at the picture's edges; within one step of rounding everywhere, for a
// width whose pairs are no multiple of eight and heights that end on either row of a pair.
TEST(ConverterBandsTest, Yuy2From420InterpolatesTheChromaRows)
{
    // Keys' cubic with a = -0.6 at a distance of d rows.
    auto weight = [](double d) {
        const double a = -0.6;
        d = std::abs(d);
        return d <= 1 ? (a + 2) * d * d * d - (a + 3) * d * d + 1
                      : a * d * d * d - 5 * a * d * d + 8 * a * d - 4 * a;
    };
    for (const int height : {390, 391}) {
        const int width = 326;
        const qt::codec::FramePtr picture = Picture(AV_PIX_FMT_YUV420P, width, height);
        ASSERT_NE(picture, nullptr);
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << height << " rows, " << threads << " threads");
            const Drawn drawn = Draw(*picture, kYUVSPixelFormat, width, height, false, threads, {});
            const int chromaRows = (height + 1) / 2;
            int worst = 0;
            for (int y = 0; y < height; ++y) {
                const double at = (y - 0.5) / 2;  // the row's place among the chroma rows
                const int base = int(std::floor(at));
                for (int x = 0; x < width / 2; ++x) {
                    const uint8_t* out = &drawn.bytes[size_t(y) * size_t(width) * 2 + size_t(x) * 4];
                    ASSERT_EQ(out[0], picture->data[0][y * picture->linesize[0] + 2 * x]) << y;
                    ASSERT_EQ(out[2], picture->data[0][y * picture->linesize[0] + 2 * x + 1]) << y;
                    for (int plane = 1; plane <= 2; ++plane) {
                        double sum = 0;
                        for (int r = base - 1; r <= base + 2; ++r) {
                            const int row = std::clamp(r, 0, chromaRows - 1);
                            sum += weight(at - r) * picture->data[plane][row * picture->linesize[plane] + x];
                        }
                        const int expected = int(std::lround(std::clamp(sum, 0.0, 255.0)));
                        worst = std::max(worst, std::abs(int(out[plane == 1 ? 1 : 3]) - expected));
                    }
                }
            }
            EXPECT_LE(worst, 1);
        }
    }
}

}  // namespace
