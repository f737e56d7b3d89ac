#include "quicktime/render/FrameConverter.h"

#include "quicktime/codec/Decoder.h"
#include "quicktime/render/DeepDither.h"
#include "quicktime/render/P210Pack.h"
#include "quicktime/render/V210Pack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace qt::render {
namespace {

// The deprecated full-range ("j") formats as their plain twins, with the range they imply.
AVPixelFormat PlainFormat(AVPixelFormat f, bool& fullRange)
{
    fullRange = true;
    switch (f) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: fullRange = false; return f;
    }
}

bool IsYuv(AVPixelFormat f)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3;
}

int SwsMatrix(AVColorSpace space)
{
    switch (space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;
    }
}

// 4:2:2 U Y0 V Y1 into Y0 U Y1 V: libswscale has no fast path for it.
void ShuffleUyvyToYuyv(const AVFrame& frame, const WorldLayout& layout, uint8_t* pixels)
{
    const size_t rowBytes = size_t(frame.width + 1) / 2 * 4;
    for (int y = 0; y < layout.height; ++y) {
        const uint8_t* s = frame.data[0] + ptrdiff_t(y) * frame.linesize[0];
        uint8_t* d = pixels + ptrdiff_t(y) * layout.rowBytes;
        for (size_t x = 0; x + 4 <= rowBytes; x += 4) {
            d[x] = s[x + 1];
            d[x + 1] = s[x];
            d[x + 2] = s[x + 3];
            d[x + 3] = s[x + 2];
        }
    }
}

// Vertical chroma taps for 8-bit 4:2:0 into 4:2:2, in 1/4096: libswscale's bicubic (B = 0,
// C = 0.6) at the MPEG-2 / H.264 siting, where a chroma row lies midway between its two luma
// rows. Luma row 2k then lies a quarter of a chroma row above chroma row k, and row 2k + 1 a
// quarter below, so the four nearest chroma rows are at distances 1.75, 0.75, 0.25, 1.25
// (even rows: chroma rows k - 2 .. k + 1) and 1.25, 0.25, 0.75, 1.75 (odd rows: k - 1 .. k + 2).
constexpr int kChromaShift = 12;
constexpr int kEvenRowTaps[4] = {-115, 986, 3571, -346};
constexpr int kOddRowTaps[4] = {-346, 3571, 986, -115};

// One interpolated chroma row: taps over four rows of one plane, rounded and clamped.
void InterpolateChromaRow(const uint8_t* const rows[4], const int taps[4], int width, uint8_t* out)
{
    const uint8_t* r0 = rows[0];
    const uint8_t* r1 = rows[1];
    const uint8_t* r2 = rows[2];
    const uint8_t* r3 = rows[3];
    const int t0 = taps[0], t1 = taps[1], t2 = taps[2], t3 = taps[3];
    int x = 0;
#if defined(__SSE2__)
    // Eight samples at a time: rows paired as 16-bit lanes, each pair multiplied by its two taps
    // and summed into 32 bits (pmaddwd), then rounded, shifted and packed with saturation,
    // which is the clamp.
    const __m128i zero = _mm_setzero_si128();
    const __m128i taps01 = _mm_set1_epi32(int((uint32_t(uint16_t(t1)) << 16) | uint16_t(t0)));
    const __m128i taps23 = _mm_set1_epi32(int((uint32_t(uint16_t(t3)) << 16) | uint16_t(t2)));
    const __m128i round = _mm_set1_epi32(1 << (kChromaShift - 1));
    for (; x + 8 <= width; x += 8) {
        const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + x)), zero);
        const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1 + x)), zero);
        const __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r2 + x)), zero);
        const __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r3 + x)), zero);
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), taps01),
                                         _mm_madd_epi16(_mm_unpacklo_epi16(c, d), taps23));
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), taps01),
                                         _mm_madd_epi16(_mm_unpackhi_epi16(c, d), taps23));
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), kChromaShift),
                                              _mm_srai_epi32(_mm_add_epi32(hi, round), kChromaShift));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
    }
#endif
    for (; x < width; ++x) {
        const int v = (t0 * r0[x] + t1 * r1[x] + t2 * r2[x] + t3 * r3[x] + (1 << (kChromaShift - 1))) >>
                      kChromaShift;
        out[x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// One row of Y0 U Y1 V from a luma row and its chroma rows.
void InterleaveYuyvRow(const uint8_t* luma, const uint8_t* u, const uint8_t* v, int pairs, uint8_t* d)
{
    int x = 0;
#if defined(__SSE2__)
    for (; x + 8 <= pairs; x += 8) {
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + 2 * x));
        const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), _mm_unpacklo_epi8(y, uv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x + 16), _mm_unpackhi_epi8(y, uv));
    }
#endif
    for (; x < pairs; ++x) {
        d[4 * x] = luma[2 * x];
        d[4 * x + 1] = u[x];
        d[4 * x + 2] = luma[2 * x + 1];
        d[4 * x + 3] = v[x];
    }
}

// Rows [firstRow, endRow) of 8-bit 4:2:0 into 4:2:2 packed (Y0 U Y1 V) of the same even
// width, the chroma interpolated vertically (libswscale's only fast path for it repeats each
// chroma row instead). The range is kept. Every row depends only on the source, so bands of
// any rows give the bytes of one pass.
void Yuv420ToYuyv(const AVFrame& frame, const WorldLayout& layout, uint8_t* pixels, int firstRow,
                  int endRow)
{
    const int pairs = layout.width / 2;
    const int chromaRows = (layout.height + 1) / 2;
    // Two interpolated chroma rows per output row; a picture row is at most a few thousand
    // pixels, so they live on the stack.
    constexpr int kMaxPairs = 8192;
    uint8_t u[kMaxPairs], v[kMaxPairs];
    auto chromaRow = [&](int plane, int row) {
        row = row < 0 ? 0 : row >= chromaRows ? chromaRows - 1 : row;
        return frame.data[plane] + ptrdiff_t(row) * frame.linesize[plane];
    };
    for (int y = firstRow; y < endRow; ++y) {
        const int k = y / 2;
        const bool odd = (y & 1) != 0;
        const int first = odd ? k - 1 : k - 2;
        const int* taps = odd ? kOddRowTaps : kEvenRowTaps;
        const uint8_t* uRows[4] = {chromaRow(1, first), chromaRow(1, first + 1), chromaRow(1, first + 2),
                                   chromaRow(1, first + 3)};
        const uint8_t* vRows[4] = {chromaRow(2, first), chromaRow(2, first + 1), chromaRow(2, first + 2),
                                   chromaRow(2, first + 3)};
        InterpolateChromaRow(uRows, taps, pairs, u);
        InterpolateChromaRow(vRows, taps, pairs, v);
        InterleaveYuyvRow(frame.data[0] + ptrdiff_t(y) * frame.linesize[0], u, v, pairs,
                          pixels + ptrdiff_t(y) * layout.rowBytes);
    }
}

void CopyRows(const AVFrame& frame, const WorldLayout& layout, uint8_t* pixels)
{
    const size_t rowBytes = size_t(layout.width) * size_t(layout.bytesPerPixel);
    for (int y = 0; y < layout.height; ++y)
        std::memcpy(pixels + ptrdiff_t(y) * layout.rowBytes,
                    frame.data[0] + ptrdiff_t(y) * frame.linesize[0], rowBytes);
}

// libswscale's flags for a conversion. Its unscaled converters from 8-bit 4:2:0 and 4:2:2
// (the formats most codecs decode to) give the same pixels whatever the flags, and point
// sampling is the only one of them that keeps the fast path into 4:2:2 packed; every other
// conversion runs the general scaler, where bicubic (libswscale's default) is the filter that
// keeps chroma upsampling and scaling smooth.
int FastPathFlags(AVPixelFormat src, bool sameSize)
{
    if (!sameSize)
        return SWS_BICUBIC;
    switch (src) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_UYVY422:
    case AV_PIX_FMT_YUYV422:
        return SWS_POINT;
    default:
        return SWS_BICUBIC;
    }
}

// How many bands of rows libswscale may convert at once, for a request of `requested` threads.
// It cuts the picture into bands of ceil(rows / n) rows and converts them side by side, so:
// - its converters from vertically subsampled chroma pair rows from the band's first one, so
//   every band must start on a chroma row: the band height is a multiple of the subsampling;
// - its vector converters write whole blocks of 16 pixels, past the end of a row that is not a
//   multiple of 16 wide and into the next one, which in a band of its own may already be drawn;
// - a band of fewer than kMinBandRows rows costs more to hand out than it saves.
int BandThreads(int requested, AVPixelFormat src, const WorldLayout& layout)
{
    constexpr int kMinBandRows = 64;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(src);
    if (requested <= 1 || !d || layout.width % 16 != 0)
        return 1;
    const int chromaRows = 1 << d->log2_chroma_h;
    int bands = std::min(requested, layout.height / kMinBandRows);
    while (bands > 1 && ((layout.height + bands - 1) / bands) % chromaRows != 0)
        --bands;
    return std::max(bands, 1);
}

bool IsDeep(AVPixelFormat f)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    return d && d->comp[0].depth > 8;
}

// libswscale's 16-bit RGB from Y'CbCr puts the top of the range at 255 x 256 (an 8-bit value v
// as v x 256, as its deep Y'CbCr samples are), from RGB at 65535 (v x 257).
enum class SixteenBitScale { Times256, Times257 };

// Multiplier taking a 16-bit sample to bits-deep output in 1/256 steps: (sample x m) >> 16.
constexpr uint32_t StepScale(int bits, SixteenBitScale scale)
{
    const uint64_t top = (uint64_t(1) << bits) - 1;
    return scale == SixteenBitScale::Times256
               ? uint32_t((top * 65536 + 127) / 255)
               : uint32_t((top * 256 * 65536 + 32767) / 65535);
}

struct StepScales {
    uint32_t eight, six, five;
};

template <int Bits>
inline uint32_t DitherSample(uint32_t v16, uint32_t stepScale, int offset)
{
    constexpr int kMax = (1 << Bits) - 1;
    const int stepped = int((v16 * stepScale) >> 16) + offset;
    const int out = stepped >> 8;
    return uint32_t(out < 0 ? 0 : out > kMax ? kMax : out);
}

// 16-bit planar RGB (libswscale's gbrp16le, or gbrap16le with alpha; full range) into an
// 8-bit RGB world, dithered; alpha (BGRA worlds only) to the nearest 8-bit value, not
// dithered. The world's format is a template argument, so each row's loop is its own.
template <AVPixelFormat Dst>
void DitherRgbRowsInto(const uint8_t* const stage[4], const size_t stageRowBytes[4],
                       SixteenBitScale scale, const WorldLayout& layout, uint8_t* pixels,
                       int firstRow, int endRow)
{
    const StepScales k{StepScale(8, scale), StepScale(6, scale), StepScale(5, scale)};
    const uint32_t alphaTop = scale == SixteenBitScale::Times256 ? 65280 : 65535;
    for (int y = firstRow; y < endRow; ++y) {
        const auto* sg = reinterpret_cast<const uint16_t*>(stage[0] + size_t(y) * stageRowBytes[0]);
        const auto* sb = reinterpret_cast<const uint16_t*>(stage[1] + size_t(y) * stageRowBytes[1]);
        const auto* sr = reinterpret_cast<const uint16_t*>(stage[2] + size_t(y) * stageRowBytes[2]);
        const auto* sa = Dst == AV_PIX_FMT_BGRA
                             ? reinterpret_cast<const uint16_t*>(stage[3] + size_t(y) * stageRowBytes[3])
                             : nullptr;
        uint8_t* d = pixels + ptrdiff_t(y) * layout.rowBytes;
        for (int x = 0; x < layout.width; ++x) {
            const int t = DitherOffset(x, y);
            if constexpr (Dst == AV_PIX_FMT_BGRA) {
                d[0] = uint8_t(DitherSample<8>(sb[x], k.eight, t));
                d[1] = uint8_t(DitherSample<8>(sg[x], k.eight, t));
                d[2] = uint8_t(DitherSample<8>(sr[x], k.eight, t));
                const uint32_t a = std::min<uint32_t>(sa[x], alphaTop);
                d[3] = uint8_t((a * 255 + alphaTop / 2) / alphaTop);
                d += 4;
            } else if constexpr (Dst == AV_PIX_FMT_BGR24) {
                d[0] = uint8_t(DitherSample<8>(sb[x], k.eight, t));
                d[1] = uint8_t(DitherSample<8>(sg[x], k.eight, t));
                d[2] = uint8_t(DitherSample<8>(sr[x], k.eight, t));
                d += 3;
            } else if constexpr (Dst == AV_PIX_FMT_RGB565LE) {
                const uint32_t v = DitherSample<5>(sr[x], k.five, t) << 11 |
                                   DitherSample<6>(sg[x], k.six, t) << 5 |
                                   DitherSample<5>(sb[x], k.five, t);
                d[0] = uint8_t(v);
                d[1] = uint8_t(v >> 8);
                d += 2;
            } else {
                const uint32_t v = DitherSample<5>(sr[x], k.five, t) << 10 |
                                   DitherSample<5>(sg[x], k.five, t) << 5 |
                                   DitherSample<5>(sb[x], k.five, t);
                d[0] = uint8_t(v);
                d[1] = uint8_t(v >> 8);
                d += 2;
            }
        }
    }
}

void DitherRgbRows(const uint8_t* const stage[4], const size_t stageRowBytes[4], AVPixelFormat dst,
                   SixteenBitScale scale, const WorldLayout& layout, uint8_t* pixels, int firstRow,
                   int endRow)
{
    switch (dst) {
    case AV_PIX_FMT_BGRA:
        return DitherRgbRowsInto<AV_PIX_FMT_BGRA>(stage, stageRowBytes, scale, layout, pixels, firstRow,
                                                   endRow);
    case AV_PIX_FMT_BGR24:
        return DitherRgbRowsInto<AV_PIX_FMT_BGR24>(stage, stageRowBytes, scale, layout, pixels, firstRow,
                                                   endRow);
    case AV_PIX_FMT_RGB565LE:
        return DitherRgbRowsInto<AV_PIX_FMT_RGB565LE>(stage, stageRowBytes, scale, layout, pixels, firstRow,
                                                   endRow);
    default:
        return DitherRgbRowsInto<AV_PIX_FMT_RGB555LE>(stage, stageRowBytes, scale, layout, pixels, firstRow,
                                                   endRow);
    }
}

// A 16-bit Y'CbCr sample (an 8-bit value v stored as v x 256, libswscale's convention for deep
// video-range samples) to 8 bits, dithered.
inline uint8_t DitherYuvSample(uint32_t v16, int offset)
{
    const int out = (int(v16) + offset) >> 8;
    return uint8_t(out < 0 ? 0 : out > 255 ? 255 : out);
}

// 16-bit 4:2:2 planes (yuv422p16le) into a YUY2 world, dithered. The chroma of a pair takes the
// thresholds half a pattern away from its luma's, so the three planes' errors do not line up.
void DitherYuyvRows(const uint8_t* const stage[3], const size_t stageRowBytes[3],
                    const WorldLayout& layout, uint8_t* pixels, int firstRow, int endRow)
{
    const int pairs = (layout.width + 1) / 2;
    for (int y = firstRow; y < endRow; ++y) {
        const auto* sy = reinterpret_cast<const uint16_t*>(stage[0] + size_t(y) * stageRowBytes[0]);
        const auto* su = reinterpret_cast<const uint16_t*>(stage[1] + size_t(y) * stageRowBytes[1]);
        const auto* sv = reinterpret_cast<const uint16_t*>(stage[2] + size_t(y) * stageRowBytes[2]);
        uint8_t* d = pixels + ptrdiff_t(y) * layout.rowBytes;
        for (int p = 0; p < pairs; ++p, d += 4) {
            const int x = 2 * p;
            d[0] = DitherYuvSample(sy[x], DitherOffset(x, y));
            d[1] = DitherYuvSample(su[p], DitherOffset(x + 8, y + 8));
            d[2] = DitherYuvSample(x + 1 < layout.width ? sy[x + 1] : sy[x], DitherOffset(x + 1, y));
            d[3] = DitherYuvSample(sv[p], DitherOffset(x + 9, y + 8));
        }
    }
}

} // namespace

AVPixelFormat WorldAVPixelFormat(OSType pixelFormat)
{
    switch (pixelFormat) {
    case k32BGRAPixelFormat: return AV_PIX_FMT_BGRA;
    case k24BGRPixelFormat: return AV_PIX_FMT_BGR24;
    case k16LE565PixelFormat: return AV_PIX_FMT_RGB565LE;
    case k16LE555PixelFormat: return AV_PIX_FMT_RGB555LE;
    case kYUVSPixelFormat: return AV_PIX_FMT_YUYV422;
    case k420YpCbCr10BiPlanarVideoRangePixelFormat: return AV_PIX_FMT_P010LE;
    case k422YpCbCr10BiPlanarVideoRangePixelFormat: return AV_PIX_FMT_P210LE;
    // Packed by this layer from what libswscale writes for it.
    case k422YpCbCr10PixelFormat: return AV_PIX_FMT_YUV422P10LE;
    default: return AV_PIX_FMT_NONE;
    }
}

AVColorSpace ChooseMatrix(const ColourHints& hints, const AVFrame& frame)
{
    if (hints.matrix != AVCOL_SPC_UNSPECIFIED && hints.matrix != AVCOL_SPC_RESERVED)
        return hints.matrix;
    if (frame.colorspace != AVCOL_SPC_UNSPECIFIED && frame.colorspace != AVCOL_SPC_RESERVED)
        return frame.colorspace;
    return frame.height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
}

FrameConverter::~FrameConverter()
{
    sws_freeContext(m_sws);
    av_free(m_stage);
}

bool FrameConverter::Stage(int planes, size_t planeBytes)
{
    const size_t bytes = size_t(planes) * planeBytes;
    if (bytes <= m_stageBytes)
        return true;
    av_free(m_stage);
    m_stage = static_cast<uint8_t*>(av_malloc(bytes));
    m_stageBytes = m_stage ? bytes : 0;
    return m_stage != nullptr;
}

bool FrameConverter::Convert(const AVFrame& frame, const ColourHints& hints,
                             const WorldLayout& layout, uint8_t* pixels)
{
    const AVPixelFormat world = WorldAVPixelFormat(layout.pixelFormat);
    if (world == AV_PIX_FMT_NONE || !pixels || frame.width <= 0 || frame.height <= 0)
        return false;
    const bool sameSize = frame.width == layout.width && frame.height == layout.height;
    const auto src = AVPixelFormat(frame.format);
    const bool packV210 = layout.pixelFormat == k422YpCbCr10PixelFormat;
    const bool dither = m_dither && IsEightBitWorld(world) && IsDeep(src);
    // What libswscale writes: the world's own pixels, or a staging picture at 16 bits (the
    // dithered paths) or in 10-bit planes ('v210') that this layer then brings into the world.
    // Planar 16-bit RGB: libswscale's packed 16-bit RGB output looks its format up for every
    // pixel it writes.
    const AVPixelFormat dst = !dither ? world
                            : world == AV_PIX_FMT_YUYV422 ? AV_PIX_FMT_YUV422P16LE
                            : world == AV_PIX_FMT_BGRA    ? AV_PIX_FMT_GBRAP16LE
                                                          : AV_PIX_FMT_GBRP16LE;
    const bool staged = dither || packV210;
    m_ownBands = 0;

    // Same-layout 4:2:2 needs no libswscale at all.
    if (sameSize && dst == AV_PIX_FMT_YUYV422 && src == AV_PIX_FMT_UYVY422) {
        ShuffleUyvyToYuyv(frame, layout, pixels);
        return true;
    }
    const bool planar = WorldPlaneRows(layout.pixelFormat, layout.height) != layout.height;
    // A 10-bit 4:2:2 picture (ProRes 422, v210) is packed into 'v210' as it is: libswscale's
    // conversion to its own format would be a copy.
    if (sameSize && packV210 && src == AV_PIX_FMT_YUV422P10LE && frame.linesize[0] > 0 &&
        frame.linesize[1] > 0 && frame.linesize[2] > 0) {
        const uint8_t* const planes[3] = {frame.data[0], frame.data[1], frame.data[2]};
        const size_t lineSizes[3] = {size_t(frame.linesize[0]), size_t(frame.linesize[1]),
                                     size_t(frame.linesize[2])};
        m_rowBands.Run(RowBands::BandsFor(m_threads, layout.height), layout.height,
                       [&](int first, int end) {
                           PackV210Rows(planes, lineSizes, layout, pixels, first, end);
                       });
        return true;
    }
    // And into P210 it is only moved to the high bits, Cb and Cr interleaved.
    if (sameSize && world == AV_PIX_FMT_P210LE && src == AV_PIX_FMT_YUV422P10LE && frame.linesize[0] > 0 &&
        frame.linesize[1] > 0 && frame.linesize[2] > 0 && layout.rowBytes > 0) {
        const uint8_t* const planes[3] = {frame.data[0], frame.data[1], frame.data[2]};
        const size_t lineSizes[3] = {size_t(frame.linesize[0]), size_t(frame.linesize[1]),
                                     size_t(frame.linesize[2])};
        m_rowBands.Run(RowBands::BandsFor(m_threads, layout.height), layout.height,
                       [&](int first, int end) {
                           PackP210Rows(planes, lineSizes, layout, pixels, first, end);
                       });
        return true;
    }
    if (sameSize && src == dst && !staged && !planar) {
        CopyRows(frame, layout, pixels);
        return true;
    }
    // 4:2:0 into 4:2:2 keeps the source's range (see dstRange below), so no libswscale either.
    if (sameSize && dst == AV_PIX_FMT_YUYV422 &&
        (src == AV_PIX_FMT_YUV420P || src == AV_PIX_FMT_YUVJ420P) && layout.width % 2 == 0 &&
        layout.width / 2 <= 8192) {
        m_ownBands = RowBands::BandsFor(m_threads, layout.height);
        m_rowBands.Run(m_ownBands, layout.height, [&](int first, int end) {
            Yuv420ToYuyv(frame, layout, pixels, first, end);
        });
        return true;
    }

    bool impliedFull = false;
    const AVPixelFormat plain = PlainFormat(src, impliedFull);
    int srcRange = 0;
    if (hints.range != AVCOL_RANGE_UNSPECIFIED)
        srcRange = hints.range == AVCOL_RANGE_JPEG;
    else if (frame.color_range != AVCOL_RANGE_UNSPECIFIED)
        srcRange = frame.color_range == AVCOL_RANGE_JPEG;
    else
        srcRange = impliedFull || !IsYuv(plain);
    const AVColorSpace space = ChooseMatrix(hints, frame);
    // Most deep pictures are dithered in one pass by this layer's own loops (DeepDither.h);
    // the rest through a 16-bit staging picture from libswscale (below).
    DeepDither direct;
    if (dither && MakeDeepDither(frame, world, layout, space, srcRange != 0, &direct)) {
        m_ownBands = RowBands::BandsFor(m_threads, layout.height);
        m_rowBands.Run(m_ownBands, layout.height, [&](int first, int end) {
            DitherDeepRows(direct, frame, layout, pixels, first, end);
        });
        return true;
    }
    const int matrix = SwsMatrix(space);

    Key key{frame.width, frame.height, int(plain), layout.width, layout.height, int(dst),
            matrix, srcRange, BandThreads(m_threads, plain, layout)};
    if (!m_sws || !(key == m_key)) {
        sws_freeContext(m_sws);
        const int flags = FastPathFlags(plain, sameSize);
        // RGB worlds are full range. A Y'CbCr world keeps the range of a YUV source (a
        // full-range JPEG stays full range, and its type says so); from RGB it is video range.
        const int dstRange = IsYuv(dst) ? (IsYuv(plain) ? srcRange : 0) : 1;
        // The ranges go in before the context is initialised: libswscale picks its unscaled
        // converter then, and one picked for equal ranges would ignore a later change.
        m_sws = sws_alloc_context();
        if (!m_sws)
            return false;
        av_opt_set_int(m_sws, "srcw", frame.width, 0);
        av_opt_set_int(m_sws, "srch", frame.height, 0);
        av_opt_set_int(m_sws, "src_format", plain, 0);
        av_opt_set_int(m_sws, "dstw", layout.width, 0);
        av_opt_set_int(m_sws, "dsth", layout.height, 0);
        av_opt_set_int(m_sws, "dst_format", dst, 0);
        av_opt_set_int(m_sws, "sws_flags", flags, 0);
        av_opt_set_int(m_sws, "src_range", srcRange, 0);
        av_opt_set_int(m_sws, "dst_range", dstRange, 0);
        av_opt_set_int(m_sws, "threads", key.threads, 0);
        if (sws_init_context(m_sws, nullptr, nullptr) < 0) {
            sws_freeContext(m_sws);
            m_sws = nullptr;
            return false;
        }
        const int* coefficients = sws_getCoefficients(matrix);
        sws_setColorspaceDetails(m_sws, coefficients, srcRange, coefficients, dstRange, 0,
                                 1 << 16, 1 << 16);
        m_key = key;
    }

    if (!staged) {
        // A bi-planar world's chroma plane lies right below its luma rows.
        uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
        int lineSizes[4] = {layout.rowBytes, 0, 0, 0};
        if (planar) {
            planes[1] = pixels + ptrdiff_t(layout.height) * layout.rowBytes;
            lineSizes[1] = layout.rowBytes;
        }
        return Scale(frame, planes, lineSizes, layout.width, layout.height);
    }

    // The staging rows: 64-byte aligned, wide enough for libswscale's whole vector blocks.
    const auto aligned = [](size_t bytes) { return (bytes + 63 + 64) & ~size_t(63); };
    const size_t width = size_t(layout.width);
    const size_t chromaWidth = (width + 1) / 2;
    // Y'CbCr 4:2:2 (v210, YUY2): a full-width luma plane and two half-width chroma planes;
    // RGB: three or four full-width planes (G, B, R, A).
    const bool rgb = dst == AV_PIX_FMT_GBRP16LE || dst == AV_PIX_FMT_GBRAP16LE;
    const int cPlanes = dst == AV_PIX_FMT_GBRAP16LE ? 4 : 3;
    size_t rowBytes[4] = {aligned(width * 2), aligned((rgb ? width : chromaWidth) * 2),
                          aligned((rgb ? width : chromaWidth) * 2), aligned(width * 2)};
    const size_t planeBytes = rowBytes[0] * size_t(layout.height);
    if (!Stage(cPlanes, planeBytes))
        return false;
    uint8_t* stage[4] = {m_stage, nullptr, nullptr, nullptr};
    for (int i = 1; i < cPlanes; ++i)
        stage[i] = stage[i - 1] + rowBytes[i - 1] * size_t(layout.height);
    uint8_t* planes[4] = {stage[0], stage[1], stage[2], stage[3]};
    int lineSizes[4] = {int(rowBytes[0]), int(rowBytes[1]), int(rowBytes[2]),
                        cPlanes == 4 ? int(rowBytes[3]) : 0};
    if (!Scale(frame, planes, lineSizes, layout.width, layout.height))
        return false;
    // The staged rows are brought into the world in bands on the converter's own threads: each
    // row depends on its own staged row alone (the dither's pattern is placed by the row's
    // number in the picture), so the bytes are those of one thread.
    const uint8_t* const source[4] = {stage[0], stage[1], stage[2], stage[3]};
    const SixteenBitScale scale = IsYuv(plain) ? SixteenBitScale::Times256 : SixteenBitScale::Times257;
    m_rowBands.Run(RowBands::BandsFor(m_threads, layout.height), layout.height, [&](int first, int end) {
        if (packV210)
            PackV210Rows(source, rowBytes, layout, pixels, first, end);
        else if (world == AV_PIX_FMT_YUYV422)
            DitherYuyvRows(source, rowBytes, layout, pixels, first, end);
        else
            DitherRgbRows(source, rowBytes, world, scale, layout, pixels, first, end);
    });
    return true;
}

bool FrameConverter::Scale(const AVFrame& frame, uint8_t* const planes[4],
                           const int lineSizes[4], int width, int height)
{
    if (m_key.threads == 1) {
        uint8_t* dstData[4] = {planes[0], planes[1], planes[2], planes[3]};
        int dstStride[4] = {lineSizes[0], lineSizes[1], lineSizes[2], lineSizes[3]};
        return sws_scale(m_sws, frame.data, frame.linesize, 0, frame.height, dstData,
                         dstStride) > 0;
    }
    // Only the frame interface reaches libswscale's slice threads. It takes references to
    // both pictures for the call: the destination is memory lent to it through buffers that
    // free nothing. The source is the decoder's (or the orienter's) counted frame.
    codec::FramePtr target(av_frame_alloc());
    if (!target)
        return false;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(m_key.dstFormat));
    for (int i = 0; i < 4 && planes[i]; ++i) {
        const int rows = i == 0 || !d ? height : AV_CEIL_RSHIFT(height, d->log2_chroma_h);
        const size_t bytes = size_t(rows) * size_t(std::abs(lineSizes[i]));
        target->buf[i] = av_buffer_create(planes[i], bytes, [](void*, uint8_t*) {}, nullptr, 0);
        if (!target->buf[i])
            return false;
        target->data[i] = planes[i];
        target->linesize[i] = lineSizes[i];
    }
    target->width = width;
    target->height = height;
    target->format = m_key.dstFormat;
    return sws_scale_frame(m_sws, target.get(), &frame) >= 0;
}

} // namespace qt::render
