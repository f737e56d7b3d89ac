// The dither of deep pictures into 8-bit worlds, measured on a 10-bit horizontal grey ramp:
// against the exact value each pixel stands for, its mean error is below that of cutting the
// value to the world's depth, the local average follows the ramp where the cut one steps, no
// run of equal pixels is longer than a quarter of the cut's longest, and the same picture
// gives the same bytes every time. 8-bit pictures are not touched. The one-pass conversion the
// most common deep sources take gives the colours of libswscale's undithered conversion, within
// the dither's noise, and alpha rounded.
#include "quicktime/codec/Decoder.h"
#include "quicktime/render/DeepDither.h"
#include "quicktime/render/FrameConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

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

namespace {

// A deep picture of smooth colour: luma and both chroma planes ramp in different directions
// (so every hue is crossed, into the clipped corners), with a gentle curve so the chroma's
// interpolation is exercised; alpha ramps across the width.
qt::codec::FramePtr SmoothPicture(AVPixelFormat format, int width, int height, AVColorSpace matrix,
                                  AVColorRange range)
{
    qt::codec::FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->colorspace = matrix;
    frame->color_range = range;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const int top = (1 << d->comp[0].depth) - 1;
    for (int plane = 0; plane < d->nb_components; ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        const int rows = chroma ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
        const int columns = chroma ? AV_CEIL_RSHIFT(width, d->log2_chroma_w) : width;
        for (int y = 0; y < rows; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane]);
            for (int x = 0; x < columns; ++x) {
                const double u = double(x) / std::max(columns - 1, 1), v = double(y) / std::max(rows - 1, 1);
                const double f = plane == 0   ? 0.05 + 0.9 * (0.6 * u + 0.4 * v * v)
                                 : plane == 1 ? 0.1 + 0.8 * u * (1 - 0.3 * v)
                                 : plane == 2 ? 0.9 - 0.8 * v * (0.8 + 0.2 * u)
                                              : u;
                row[x] = uint16_t(std::lround(f * top));
            }
        }
    }
    return frame;
}

qt::render::WorldLayout LayoutOf(OSType format, int width, int height)
{
    qt::render::WorldLayout layout;
    layout.pixelFormat = format;
    layout.width = width;
    layout.height = height;
    layout.bytesPerPixel = qt::render::WorldBytesPerPixel(format);
    layout.rowBytes = int32_t(qt::render::WorldMinRowBytes(format, width));
    layout.planeRows = height;
    return layout;
}

std::vector<uint8_t> ConvertInto(const AVFrame& picture, const qt::render::WorldLayout& layout)
{
    std::vector<uint8_t> pixels(size_t(layout.rowBytes) * size_t(layout.height) + 256, 0);
    qt::render::FrameConverter converter;
    EXPECT_TRUE(converter.Convert(picture, {}, layout, pixels.data()));
    pixels.resize(size_t(layout.rowBytes) * size_t(layout.height));
    return pixels;
}

// A world's samples: channel c of pixel x (YUY2: of pair x, Y0 U Y1 V), and each channel's top.
struct Channels {
    int count;
    std::function<int(const uint8_t* row, int x, int channel)> value;
    int tops[4];
};

const Channels kBgra{3, [](const uint8_t* r, int x, int c) { return int(r[4 * x + c]); }, {255, 255, 255}};
const Channels kBgr24{3, [](const uint8_t* r, int x, int c) { return int(r[3 * x + c]); }, {255, 255, 255}};
const Channels k565{3,
                    [](const uint8_t* r, int x, int c) {
                        const int v = r[2 * x] | r[2 * x + 1] << 8;
                        return c == 0 ? v & 31 : c == 1 ? (v >> 5) & 63 : v >> 11;
                    },
                    {31, 63, 31}};
const Channels k555{3,
                    [](const uint8_t* r, int x, int c) {
                        const int v = r[2 * x] | r[2 * x + 1] << 8;
                        return (v >> (5 * c)) & 31;
                    },
                    {31, 31, 31}};
const Channels kYuyv{4, [](const uint8_t* r, int x, int c) { return int(r[4 * x + c]); }, {255, 255, 255, 255}};

// The exact value of every sample of a world drawn from a deep picture, in the sample's own
// steps, worked out here in floating point: the chroma at each output position linearly
// interpolated (sited on the even luma sample across, midway between luma rows down), the
// matrix's weights, video or full range, full-range RGB out; Y'CbCr keeps its range and takes
// one chroma sample a pair at the pair's first pixel (1/4, 1/2, 1/4 across from 4:4:4).
class ExactColour {
public:
    ExactColour(const AVFrame& picture, double kr, double kb, bool fullRange)
        : m_picture(picture), m_kr(kr), m_kb(kb), m_fullRange(fullRange)
    {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(picture.format));
        m_depth = d->comp[0].depth;
        m_shiftW = d->log2_chroma_w;
        m_shiftH = d->log2_chroma_h;
    }

    double Rgb(int channel, int x, int y, int top) const  // channel 0 B, 1 G, 2 R
    {
        const double unit = double(1 << (m_depth - 8));
        const double maxCode = double((1 << m_depth) - 1);
        const double luma = m_fullRange ? Sample(0, x, y) * 255.0 / maxCode
                                        : (Sample(0, x, y) - 16 * unit) * 255.0 / (219 * unit);
        const double chromaScale = m_fullRange ? 255.0 / maxCode : 255.0 / (224 * unit);
        const double mid = double(1 << (m_depth - 1));
        const double cb = (ChromaAt(1, x, y) - mid) * chromaScale;
        const double cr = (ChromaAt(2, x, y) - mid) * chromaScale;
        const double kg = 1 - m_kr - m_kb;
        const double v = channel == 2   ? luma + 2 * (1 - m_kr) * cr
                         : channel == 1 ? luma - 2 * m_kb * (1 - m_kb) / kg * cb - 2 * m_kr * (1 - m_kr) / kg * cr
                                        : luma + 2 * (1 - m_kb) * cb;
        return std::clamp(v * top / 255.0, 0.0, double(top));
    }

    double Yuyv(int channel, int pair, int y) const  // Y0 U Y1 V
    {
        const double unit = double(1 << (m_depth - 8));
        const int width = m_picture.width;
        const int x = 2 * pair;
        if (channel == 0 || channel == 2)
            return Sample(0, std::min(x + channel / 2, width - 1), y) / unit;
        const int plane = channel == 1 ? 1 : 2;
        const double c = m_shiftW ? Vertical(plane, pair, y)
                                  : (Vertical(plane, std::max(x - 1, 0), y) + 2 * Vertical(plane, x, y) +
                                     Vertical(plane, std::min(x + 1, width - 1), y)) / 4;
        return c / unit;
    }

private:
    double Sample(int plane, int x, int y) const
    {
        return reinterpret_cast<const uint16_t*>(m_picture.data[plane] + ptrdiff_t(y) * m_picture.linesize[plane])[x];
    }
    // A chroma column at luma row y.
    double Vertical(int plane, int column, int y) const
    {
        if (!m_shiftH)
            return Sample(plane, column, y);
        const int rows = AV_CEIL_RSHIFT(m_picture.height, 1);
        const int nearer = y / 2;
        const int farther = std::clamp(y % 2 ? nearer + 1 : nearer - 1, 0, rows - 1);
        return 0.75 * Sample(plane, column, nearer) + 0.25 * Sample(plane, column, farther);
    }
    double ChromaAt(int plane, int x, int y) const
    {
        if (!m_shiftW)
            return Vertical(plane, x, y);
        const int columns = AV_CEIL_RSHIFT(m_picture.width, 1);
        const int k = x / 2;
        return x % 2 ? (Vertical(plane, k, y) + Vertical(plane, std::min(k + 1, columns - 1), y)) / 2
                     : Vertical(plane, k, y);
    }

    const AVFrame& m_picture;
    double m_kr, m_kb;
    bool m_fullRange;
    int m_depth = 0, m_shiftW = 0, m_shiftH = 0;
};

} // namespace

TEST(DitherTest, OnePassConversionIsTheExactColourDithered)
{
    constexpr double k709[2] = {0.2126, 0.0722}, k601[2] = {0.299, 0.114}, k2020[2] = {0.2627, 0.0593};
    const struct {
        const char* name;
        AVPixelFormat source;
        AVColorSpace matrix;
        const double* weights;  // Kr, Kb
        AVColorRange range;
        OSType world;
        const Channels* channels;
        int width, height;
    } cases[] = {
        {"4:2:0 10-bit BT.709 BGRA", AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT709, k709, AVCOL_RANGE_MPEG, k32BGRAPixelFormat, &kBgra, 97, 35},
        {"4:2:0 10-bit BT.601 BGR24", AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT470BG, k601, AVCOL_RANGE_MPEG, k24BGRPixelFormat, &kBgr24, 96, 34},
        {"4:2:0 10-bit BT.2020 RGB565", AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT2020_NCL, k2020, AVCOL_RANGE_MPEG, k16LE565PixelFormat, &k565, 97, 33},
        {"4:2:0 10-bit full range BGRA", AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT709, k709, AVCOL_RANGE_JPEG, k32BGRAPixelFormat, &kBgra, 96, 32},
        {"4:2:0 10-bit YUY2", AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT709, k709, AVCOL_RANGE_MPEG, kYUVSPixelFormat, &kYuyv, 96, 35},
        {"4:2:2 10-bit BT.709 BGRA", AV_PIX_FMT_YUV422P10LE, AVCOL_SPC_BT709, k709, AVCOL_RANGE_MPEG, k32BGRAPixelFormat, &kBgra, 97, 34},
        {"4:2:2 10-bit RGB555", AV_PIX_FMT_YUV422P10LE, AVCOL_SPC_BT709, k709, AVCOL_RANGE_MPEG, k16LE555PixelFormat, &k555, 96, 34},
        {"4:2:2 10-bit YUY2", AV_PIX_FMT_YUV422P10LE, AVCOL_SPC_BT709, k709, AVCOL_RANGE_MPEG, kYUVSPixelFormat, &kYuyv, 97, 34},
        {"4:2:2 12-bit BGRA", AV_PIX_FMT_YUV422P12LE, AVCOL_SPC_BT709, k709, AVCOL_RANGE_MPEG, k32BGRAPixelFormat, &kBgra, 96, 34},
        {"4:4:4 10-bit BT.601 BGRA", AV_PIX_FMT_YUV444P10LE, AVCOL_SPC_SMPTE170M, k601, AVCOL_RANGE_MPEG, k32BGRAPixelFormat, &kBgra, 97, 33},
        {"4:4:4 12-bit YUY2", AV_PIX_FMT_YUV444P12LE, AVCOL_SPC_BT709, k709, AVCOL_RANGE_MPEG, kYUVSPixelFormat, &kYuyv, 97, 32},
        {"4:4:4 12-bit alpha BGRA", AV_PIX_FMT_YUVA444P12LE, AVCOL_SPC_BT709, k709, AVCOL_RANGE_MPEG, k32BGRAPixelFormat, &kBgra, 97, 33},
        {"4:2:2 10-bit alpha BGRA", AV_PIX_FMT_YUVA422P10LE, AVCOL_SPC_BT709, k709, AVCOL_RANGE_MPEG, k32BGRAPixelFormat, &kBgra, 96, 34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qt::codec::FramePtr picture = SmoothPicture(c.source, c.width, c.height, c.matrix, c.range);
        ASSERT_TRUE(picture);
        const qt::render::WorldLayout layout = LayoutOf(c.world, c.width, c.height);
        qt::render::DeepDither plan;
        ASSERT_TRUE(qt::render::MakeDeepDither(*picture, qt::render::WorldAVPixelFormat(c.world), layout,
                                               c.matrix, c.range == AVCOL_RANGE_JPEG, &plan));
        const std::vector<uint8_t> drawn = ConvertInto(*picture, layout);
        const ExactColour exact(*picture, c.weights[0], c.weights[1], c.range == AVCOL_RANGE_JPEG);
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(c.source);
        const bool yuyv = c.world == kYUVSPixelFormat;
        const int top = (1 << d->comp[0].depth) - 1;
        const int samples = yuyv ? (c.width + 1) / 2 : c.width;
        double worst = 0, sum = 0, signedSum = 0;
        size_t count = 0;
        for (int y = 0; y < c.height; ++y) {
            const uint8_t* row = drawn.data() + size_t(y) * size_t(layout.rowBytes);
            for (int x = 0; x < samples; ++x) {
                for (int ch = 0; ch < c.channels->count; ++ch) {
                    const double want = yuyv ? exact.Yuyv(ch, x, y) : exact.Rgb(ch, x, y, c.channels->tops[ch]);
                    const double diff = c.channels->value(row, x, ch) - want;
                    worst = std::max(worst, std::fabs(diff));
                    sum += std::fabs(diff);
                    signedSum += diff;
                    ++count;
                }
                // BGRA's alpha is the source's rounded to 8 bits, 255 without one.
                if (c.world == k32BGRAPixelFormat) {
                    const int want = (d->flags & AV_PIX_FMT_FLAG_ALPHA)
                                         ? (reinterpret_cast<const uint16_t*>(picture->data[3] +
                                                                              ptrdiff_t(y) * picture->linesize[3])[x] *
                                                510 + top) / (2 * top)
                                         : 255;
                    ASSERT_EQ(row[4 * x + 3], want) << "alpha at " << x << ", " << y;
                }
            }
        }
        // The thresholds span -1/2 to +3/2 of a step before the cut, so a sample lies within
        // 3/2 of a step of its exact value (the fixed point adds a little); averaged over the
        // picture the error has no bias and stays well inside a step.
        EXPECT_LE(worst, 1.5 + 1.0 / 64);
        EXPECT_LT(sum / double(count), 0.75);
        EXPECT_LT(std::fabs(signedSum / double(count)), 0.15);
    }
}

TEST(DitherTest, OnePassConversionTakesOnlyWhatItCanDraw)
{
    const struct {
        const char* name;
        AVPixelFormat source;
        OSType world;
        int worldWidth;  // the picture is 64 wide
        bool taken;
    } cases[] = {
        {"10-bit 4:2:0 into BGRA", AV_PIX_FMT_YUV420P10LE, k32BGRAPixelFormat, 64, true},
        {"12-bit 4:4:4 alpha into YUY2", AV_PIX_FMT_YUVA444P12LE, kYUVSPixelFormat, 64, true},
        {"9-bit 4:2:0 into RGB555", AV_PIX_FMT_YUV420P9LE, k16LE555PixelFormat, 64, true},
        {"8-bit 4:2:0", AV_PIX_FMT_YUV420P, k32BGRAPixelFormat, 64, false},
        {"16-bit 4:2:0", AV_PIX_FMT_YUV420P16LE, k32BGRAPixelFormat, 64, false},
        {"14-bit 4:4:4", AV_PIX_FMT_YUV444P14LE, k32BGRAPixelFormat, 64, false},
        {"big-endian 10-bit", AV_PIX_FMT_YUV420P10BE, k32BGRAPixelFormat, 64, false},
        {"planar 10-bit RGB", AV_PIX_FMT_GBRP10LE, k32BGRAPixelFormat, 64, false},
        {"bi-planar 10-bit", AV_PIX_FMT_P010LE, k32BGRAPixelFormat, 64, false},
        {"a world of another width", AV_PIX_FMT_YUV420P10LE, k32BGRAPixelFormat, 48, false},
        {"into a 10-bit world", AV_PIX_FMT_YUV420P10LE, k420YpCbCr10BiPlanarVideoRangePixelFormat, 64, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qt::codec::FramePtr picture(av_frame_alloc());
        picture->format = c.source;
        picture->width = 64;
        picture->height = 16;
        ASSERT_GE(av_frame_get_buffer(picture.get(), 0), 0);
        const qt::render::WorldLayout layout = LayoutOf(c.world, c.worldWidth, 16);
        qt::render::DeepDither plan;
        EXPECT_EQ(qt::render::MakeDeepDither(*picture, qt::render::WorldAVPixelFormat(c.world), layout,
                                             AVCOL_SPC_BT709, false, &plan),
                  c.taken);
    }
}
