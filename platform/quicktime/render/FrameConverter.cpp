#include "quicktime/render/FrameConverter.h"

#include "quicktime/codec/Decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

} // namespace

AVPixelFormat WorldAVPixelFormat(OSType pixelFormat)
{
    switch (pixelFormat) {
    case k32BGRAPixelFormat: return AV_PIX_FMT_BGRA;
    case k24BGRPixelFormat: return AV_PIX_FMT_BGR24;
    case k16LE565PixelFormat: return AV_PIX_FMT_RGB565LE;
    case k16LE555PixelFormat: return AV_PIX_FMT_RGB555LE;
    case kYUVSPixelFormat: return AV_PIX_FMT_YUYV422;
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
}

bool FrameConverter::Convert(const AVFrame& frame, const ColourHints& hints,
                             const WorldLayout& layout, uint8_t* pixels)
{
    const AVPixelFormat dst = WorldAVPixelFormat(layout.pixelFormat);
    if (dst == AV_PIX_FMT_NONE || !pixels || frame.width <= 0 || frame.height <= 0)
        return false;
    const bool sameSize = frame.width == layout.width && frame.height == layout.height;
    const auto src = AVPixelFormat(frame.format);

    // Same-layout 4:2:2 needs no libswscale at all.
    if (sameSize && dst == AV_PIX_FMT_YUYV422 && src == AV_PIX_FMT_UYVY422) {
        ShuffleUyvyToYuyv(frame, layout, pixels);
        return true;
    }
    if (sameSize && src == dst) {
        CopyRows(frame, layout, pixels);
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
    const int matrix = SwsMatrix(ChooseMatrix(hints, frame));

    Key key{frame.width, frame.height, int(plain), layout.width, layout.height, int(dst),
            matrix, srcRange, BandThreads(m_threads, plain, layout)};
    if (!m_sws || !(key == m_key)) {
        sws_freeContext(m_sws);
        const int flags = FastPathFlags(plain, sameSize);
        // RGB worlds are full range. A 4:2:2 world keeps the range of a YUV source (a
        // full-range JPEG stays full range, and its type says so); from RGB it is video range.
        const int dstRange = dst == AV_PIX_FMT_YUYV422 ? (IsYuv(plain) ? srcRange : 0) : 1;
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
    return Scale(frame, layout, pixels);
}

bool FrameConverter::Scale(const AVFrame& frame, const WorldLayout& layout, uint8_t* pixels)
{
    if (m_key.threads == 1) {
        uint8_t* dstData[4] = {pixels, nullptr, nullptr, nullptr};
        int dstStride[4] = {layout.rowBytes, 0, 0, 0};
        return sws_scale(m_sws, frame.data, frame.linesize, 0, frame.height, dstData,
                         dstStride) > 0;
    }
    // Only the frame interface reaches libswscale's slice threads. It takes references to
    // both pictures for the call: the destination is the world's memory, lent to it through a
    // buffer that frees nothing. The source is the decoder's (or the orienter's) counted frame.
    codec::FramePtr target(av_frame_alloc());
    if (!target)
        return false;
    const size_t bytes = size_t(layout.height) * size_t(std::abs(layout.rowBytes));
    target->buf[0] = av_buffer_create(pixels, bytes, [](void*, uint8_t*) {}, nullptr, 0);
    if (!target->buf[0])
        return false;
    target->data[0] = pixels;
    target->linesize[0] = layout.rowBytes;
    target->width = layout.width;
    target->height = layout.height;
    target->format = m_key.dstFormat;
    return sws_scale_frame(m_sws, target.get(), &frame) >= 0;
}

} // namespace qt::render
