#include "quicktime/render/DeepDither.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace qt::render {
namespace {

// The matrix's fixed point: products of samples and coefficients are 1/256 steps times
// 2^kMatrixShift, which keeps the largest sum (12-bit luma and 15-bit chroma into blue)
// below 2^30 and the smallest coefficient (12-bit luma at 5 bits) above 2000.
constexpr int kMatrixShift = 12;
// Alpha: sample times alphaScale, 2^kAlphaShift, rounded, is exactly the nearest 8-bit value
// for 9 to 12 bits (checked over every sample value when the scale was chosen).
constexpr int kAlphaShift = 20;
// The widest picture the rows' chroma buffers (on the stack) hold.
constexpr int kMaxDeepWidth = 8192;

namespace portable {
#include "quicktime/render/DeepDitherRows.inc"
} // namespace portable

// The same loops for AVX2, on the machines that have it. Not in the Windows modules: their
// compiler cannot keep 32-byte spills aligned on the stack.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define QT_DEEP_DITHER_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#include "quicktime/render/DeepDitherRows.inc"
} // namespace avx2
#pragma GCC pop_options
#endif

using RowsFunction = void (*)(const DeepDither&, const AVFrame&, const WorldLayout&, uint8_t*, int, int);

RowsFunction ChooseRows()
{
#if defined(QT_DEEP_DITHER_AVX2)
    if (__builtin_cpu_supports("avx2"))
        return avx2::Rows;
#endif
    return portable::Rows;
}

// Kr and Kb of a matrix, as libswscale's tables take them (BT.601 for any it has none for).
void MatrixWeights(AVColorSpace matrix, double* kr, double* kb)
{
    switch (matrix) {
    case AVCOL_SPC_BT709: *kr = 0.2126; *kb = 0.0722; return;
    case AVCOL_SPC_FCC: *kr = 0.30; *kb = 0.11; return;
    case AVCOL_SPC_SMPTE240M: *kr = 0.212; *kb = 0.087; return;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: *kr = 0.2627; *kb = 0.0593; return;
    default: *kr = 0.299; *kb = 0.114; return;
    }
}

// Planar little-endian Y'CbCr of 9 to 12 bits a sample, in 16-bit words, each component in a
// plane of its own (Y, Cb, Cr, alpha), the chroma halved at most in each direction.
bool IsSourceTaken(const AVPixFmtDescriptor* d)
{
    constexpr uint64_t kRefused = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                                  AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_FLOAT;
    if (!d || (d->flags & kRefused) || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || d->nb_components < 3 ||
        d->log2_chroma_w > 1 || d->log2_chroma_h > 1)
        return false;
    const int depth = d->comp[0].depth;
    if (depth < 9 || depth > 12)
        return false;
    for (int i = 0; i < d->nb_components; ++i) {
        const AVComponentDescriptor& c = d->comp[i];
        if (c.plane != i || c.step != 2 || c.offset != 0 || c.shift != 0 || c.depth != depth)
            return false;
    }
    return d->nb_components == 3 || (d->nb_components == 4 && (d->flags & AV_PIX_FMT_FLAG_ALPHA));
}

int32_t Fixed(double v)
{
    return int32_t(std::lround(v * double(1 << kMatrixShift) * 256.0));
}

} // namespace

bool IsEightBitWorld(AVPixelFormat world)
{
    switch (world) {
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_BGR24:
    case AV_PIX_FMT_RGB565LE:
    case AV_PIX_FMT_RGB555LE:
    case AV_PIX_FMT_YUYV422: return true;
    default: return false;
    }
}

bool MakeDeepDither(const AVFrame& frame, AVPixelFormat world, const WorldLayout& layout,
                    AVColorSpace matrix, bool fullRange, DeepDither* plan)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (!IsEightBitWorld(world) || !IsSourceTaken(d) || frame.width != layout.width ||
        frame.height != layout.height || frame.width > kMaxDeepWidth || frame.width <= 0 || frame.height <= 0)
        return false;
    for (int i = 0; i < d->nb_components; ++i)
        if (!frame.data[i] || frame.linesize[i] <= 0)
            return false;

    DeepDither k;
    k.world = world;
    k.width = frame.width;
    k.height = frame.height;
    k.depth = d->comp[0].depth;
    k.chromaShiftW = d->log2_chroma_w;
    k.chromaShiftH = d->log2_chroma_h;
    k.alpha = d->nb_components == 4 && world == AV_PIX_FMT_BGRA;
    k.alphaScale = int32_t(std::lround(255.0 * double(1 << kAlphaShift) / double((1 << k.depth) - 1)));

    // A sample's weight in 8-bit full-range units, and where zero lies: video range puts black
    // at 16 and the chroma's span at 224 of 256 (times 2^(depth - 8)); full range spans all.
    const double unit = double(1 << (k.depth - 8));
    const double lumaScale = fullRange ? 255.0 / double((1 << k.depth) - 1) : 255.0 / (219.0 * unit);
    const double chromaScale = fullRange ? 255.0 / double((1 << k.depth) - 1) : 255.0 / (224.0 * unit);
    const double lumaZero = fullRange ? 0.0 : 16.0 * unit;
    // The chroma reaches the rows' loops with more bits than it was coded with: each
    // interpolation adds its weights' sum (see the rows).
    const bool yuyv = world == AV_PIX_FMT_YUYV422;
    const int chromaExtra = 2 * k.chromaShiftH + (yuyv ? 2 * !k.chromaShiftW : k.chromaShiftW);
    const double chromaUnit = chromaScale / double(1 << chromaExtra);
    const double chromaZero = double(1 << (k.depth - 1 + chromaExtra));

    double kr = 0, kb = 0;
    MatrixWeights(matrix, &kr, &kb);
    const double kg = 1.0 - kr - kb;
    // R = Y + a Cr, G = Y - b Cb - c Cr, B = Y + e Cb (Y' and the differences in 8-bit units).
    const double crToR = 2.0 * (1.0 - kr);
    const double cbToG = 2.0 * kb * (1.0 - kb) / kg;
    const double crToG = 2.0 * kr * (1.0 - kr) / kg;
    const double cbToB = 2.0 * (1.0 - kb);
    const double fromY[3] = {1.0, 1.0, 1.0};
    const double fromCb[3] = {0.0, -cbToG, cbToB};
    const double fromCr[3] = {crToR, -crToG, 0.0};
    const int tops[3] = {world == AV_PIX_FMT_RGB565LE || world == AV_PIX_FMT_RGB555LE ? 31 : 255,
                         world == AV_PIX_FMT_RGB565LE ? 63 : world == AV_PIX_FMT_RGB555LE ? 31 : 255,
                         world == AV_PIX_FMT_RGB565LE || world == AV_PIX_FMT_RGB555LE ? 31 : 255};
    for (int c = 0; c < 3; ++c) {
        const double steps = double(tops[c]) / 255.0;
        k.y[c] = Fixed(fromY[c] * lumaScale * steps);
        k.cb[c] = Fixed(fromCb[c] * chromaUnit * steps);
        k.cr[c] = Fixed(fromCr[c] * chromaUnit * steps);
        // The zeros, and half a 1/256 step so that the fixed point rounds.
        k.bias[c] = -Fixed(fromY[c] * lumaScale * steps * lumaZero) -
                    Fixed((fromCb[c] + fromCr[c]) * chromaUnit * steps * chromaZero) + (1 << (kMatrixShift - 1));
    }
    *plan = k;
    return true;
}

void DitherDeepRows(const DeepDither& plan, const AVFrame& frame, const WorldLayout& layout,
                    uint8_t* pixels, int firstRow, int endRow)
{
    static const RowsFunction rows = ChooseRows();
    rows(plan, frame, layout, pixels, firstRow, endRow);
}

} // namespace qt::render
