// The dither of deep pictures into 8-bit worlds, measured on a 10-bit horizontal grey ramp:
// against the exact value each pixel stands for, its mean error is below that of cutting the
// value to the world's depth, the local average follows the ramp where the cut one steps, no
// run of equal pixels is longer than a quarter of the cut's longest, and the same picture
// gives the same bytes every time. 8-bit pictures are not touched.
#include "quicktime/codec/Decoder.h"
#include "quicktime/render/FrameConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 16;
// The ramp runs from 10-bit luma 256 to 511 across the width: each 10-bit level holds 7.5
// pixels, each 8-bit output level about 26.
constexpr int kLowLuma = 256;
constexpr int kLumaSpan = 256;

int RampLuma(int x)
{
    return kLowLuma + x * kLumaSpan / kWidth;
}

// A grey 10-bit 4:2:0 picture (video range, BT.709) of the ramp, or the same ramp at 8 bits.
qt::codec::FramePtr Ramp(bool tenBit)
{
    qt::codec::FramePtr frame(av_frame_alloc());
    frame->format = tenBit ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->colorspace = AVCOL_SPC_BT709;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? kHeight : kHeight / 2;
        const int columns = plane == 0 ? kWidth : kWidth / 2;
        for (int y = 0; y < rows; ++y) {
            uint8_t* row = frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane];
            for (int x = 0; x < columns; ++x) {
                const int v = plane == 0 ? RampLuma(x) : 512;
                if (tenBit)
                    reinterpret_cast<uint16_t*>(row)[x] = uint16_t(v);
                else
                    row[x] = uint8_t(v >> 2);
            }
        }
    }
    return frame;
}

// A world format, the output value of a pixel, and the exact value (in output steps) the
// 10-bit luma y stands for there.
struct World {
    const char* name;
    OSType format;
    int bytesPerPixel;
    std::function<int(const uint8_t* row, int x)> value;
    std::function<double(int luma)> exact;
};

// Video-range grey into full-range RGB: 64 is 0, 940 is the top.
double RgbSteps(int luma, int top)
{
    return std::clamp((luma - 64) * double(top) / 876.0, 0.0, double(top));
}

const World kWorlds[] = {
    {"BGRA (blue)", k32BGRAPixelFormat, 4, [](const uint8_t* r, int x) { return int(r[4 * x]); },
     [](int y) { return RgbSteps(y, 255); }},
    {"BGR24 (green)", k24BGRPixelFormat, 3,
     [](const uint8_t* r, int x) { return int(r[3 * x + 1]); }, [](int y) { return RgbSteps(y, 255); }},
    {"RGB565 (green, 6 bits)", k16LE565PixelFormat, 2,
     [](const uint8_t* r, int x) { return int(((r[2 * x] | r[2 * x + 1] << 8) >> 5) & 63); },
     [](int y) { return RgbSteps(y, 63); }},
    {"RGB555 (red, 5 bits)", k16LE555PixelFormat, 2,
     [](const uint8_t* r, int x) { return int(((r[2 * x] | r[2 * x + 1] << 8) >> 10) & 31); },
     [](int y) { return RgbSteps(y, 31); }},
    // Y'CbCr stays video range: 8-bit luma is the 10-bit value over 4.
    {"YUY2 (luma)", kYUVSPixelFormat, 2, [](const uint8_t* r, int x) { return int(r[2 * x]); },
     [](int y) { return y / 4.0; }},
};

std::vector<uint8_t> Convert(const AVFrame& picture, const World& world, bool dither)
{
    qt::render::WorldLayout layout;
    layout.pixelFormat = world.format;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.bytesPerPixel = world.bytesPerPixel;
    layout.rowBytes = kWidth * world.bytesPerPixel;
    layout.planeRows = kHeight;
    std::vector<uint8_t> pixels(size_t(layout.rowBytes) * kHeight + 256, 0);
    qt::render::FrameConverter converter;
    converter.SetDither(dither);
    EXPECT_TRUE(converter.Convert(picture, {}, layout, pixels.data()));
    pixels.resize(size_t(layout.rowBytes) * kHeight);
    return pixels;
}

struct Measure {
    double meanError = 0;       // signed: output - exact, over every pixel
    double meanLocalError = 0;  // |average of 16 neighbours - their exact average|
    int longestRun = 0;         // equal pixels in a row, along a row
};

Measure MeasureRows(const World& world, const std::function<int(int row, int x)>& output)
{
    Measure m;
    double sum = 0, localSum = 0;
    size_t count = 0, localCount = 0;
    for (int y = 0; y < kHeight; ++y) {
        int run = 1;
        for (int x = 0; x < kWidth; ++x) {
            sum += output(y, x) - world.exact(RampLuma(x));
            ++count;
            if (x > 0) {
                run = output(y, x) == output(y, x - 1) ? run + 1 : 1;
                m.longestRun = std::max(m.longestRun, run);
            }
            if (x % 16 == 0 && x + 16 <= kWidth) {
                double got = 0, want = 0;
                for (int i = 0; i < 16; ++i) {
                    got += output(y, x + i);
                    want += world.exact(RampLuma(x + i));
                }
                localSum += std::fabs(got - want) / 16;
                ++localCount;
            }
        }
    }
    m.meanError = sum / double(count);
    m.meanLocalError = localSum / double(localCount);
    return m;
}

} // namespace

TEST(DitherTest, ATenBitRampIsDitheredBetterThanItIsCut)
{
    const qt::codec::FramePtr ramp = Ramp(true);
    ASSERT_TRUE(ramp);
    for (const World& world : kWorlds) {
        SCOPED_TRACE(world.name);
        const std::vector<uint8_t> dithered = Convert(*ramp, world, true);
        const size_t rowBytes = size_t(kWidth) * size_t(world.bytesPerPixel);
        const Measure got = MeasureRows(world, [&](int y, int x) {
            return world.value(dithered.data() + size_t(y) * rowBytes, x);
        });
        // Truncation: the exact value cut to whole output steps.
        const Measure cut = MeasureRows(world, [&](int, int x) {
            return int(std::floor(world.exact(RampLuma(x)) + 1e-9));
        });
        RecordProperty(std::string(world.name) + " mean error", std::to_string(got.meanError));
        RecordProperty(std::string(world.name) + " longest run", std::to_string(got.longestRun));
        RecordProperty(std::string(world.name) + " local error", std::to_string(got.meanLocalError));
        RecordProperty(std::string(world.name) + " cut", std::to_string(cut.meanError) + " " +
                                                          std::to_string(cut.meanLocalError) + " " +
                                                          std::to_string(cut.longestRun));
        EXPECT_LT(std::fabs(got.meanError), std::fabs(cut.meanError));
        EXPECT_LT(got.meanLocalError, cut.meanLocalError);
        // Well below: the dither leaves no bias of its own (the cut's is half a step), and
        // sixteen neighbours average to the ramp within a quarter of the cut's error.
        EXPECT_LT(std::fabs(got.meanError), std::fabs(cut.meanError) / 4);
        EXPECT_LT(got.meanLocalError, cut.meanLocalError / 4);
        EXPECT_GT(cut.longestRun, 8);  // the ramp is one that bands when cut
        EXPECT_LE(got.longestRun, cut.longestRun / 4)
            << "cut longest run " << cut.longestRun;

        // Without the dither the same ramp bands as the cut does.
        const std::vector<uint8_t> plain = Convert(*ramp, world, false);
        const Measure off = MeasureRows(world, [&](int y, int x) {
            return world.value(plain.data() + size_t(y) * rowBytes, x);
        });
        EXPECT_GT(off.longestRun, cut.longestRun / 4);
    }
}

TEST(DitherTest, TheSamePictureGivesTheSameBytesEveryTime)
{
    const qt::codec::FramePtr ramp = Ramp(true);
    ASSERT_TRUE(ramp);
    for (const World& world : kWorlds) {
        SCOPED_TRACE(world.name);
        const std::vector<uint8_t> first = Convert(*ramp, world, true);
        // A new converter, and the same one a second time.
        EXPECT_EQ(Convert(*ramp, world, true), first);
        qt::render::WorldLayout layout;
        layout.pixelFormat = world.format;
        layout.width = kWidth;
        layout.height = kHeight;
        layout.bytesPerPixel = world.bytesPerPixel;
        layout.rowBytes = kWidth * world.bytesPerPixel;
        layout.planeRows = kHeight;
        std::vector<uint8_t> a(first.size() + 256), b(first.size() + 256);
        qt::render::FrameConverter converter;
        ASSERT_TRUE(converter.Convert(*ramp, {}, layout, a.data()));
        ASSERT_TRUE(converter.Convert(*ramp, {}, layout, b.data()));
        EXPECT_EQ(a, b);
    }
}

TEST(DitherTest, EightBitPicturesAreNotDithered)
{
    const qt::codec::FramePtr ramp = Ramp(false);
    ASSERT_TRUE(ramp);
    for (const World& world : kWorlds) {
        SCOPED_TRACE(world.name);
        EXPECT_EQ(Convert(*ramp, world, true), Convert(*ramp, world, false));
    }
}
