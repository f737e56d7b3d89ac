#include "quicktime/render/FrameOrienter.h"

#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace qt::render {
namespace {

// The format of a picture turned by a quarter turn: the chroma subsampling changes axes.
AVPixelFormat QuarterTurnedFormat(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUV422P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUV440P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUVJ440P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUVJ422P;
    case AV_PIX_FMT_YUV422P10LE: return AV_PIX_FMT_YUV440P10LE;
    case AV_PIX_FMT_YUV440P10LE: return AV_PIX_FMT_YUV422P10LE;
    case AV_PIX_FMT_YUV422P12LE: return AV_PIX_FMT_YUV440P12LE;
    case AV_PIX_FMT_YUV440P12LE: return AV_PIX_FMT_YUV422P12LE;
    default: return AV_PIX_FMT_NONE;
    }
}

// True when every plane of format holds whole elements of one size that can be moved one by
// one: no bit-packed formats, no palette, no packed subsampled chroma.
bool PlanesTurnable(const AVPixFmtDescriptor& d)
{
    if (d.flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL))
        return false;
    if (!(d.flags & AV_PIX_FMT_FLAG_PLANAR) && (d.log2_chroma_w || d.log2_chroma_h))
        return false; // yuyv, uyvy: two pixels share one chroma pair
    return true;
}

// Bytes of one element of plane p: the widest step among the components stored in it.
int ElementBytes(const AVPixFmtDescriptor& d, int plane)
{
    int bytes = 0;
    for (int i = 0; i < d.nb_components; ++i)
        if (d.comp[i].plane == plane && d.comp[i].step > bytes)
            bytes = d.comp[i].step;
    return bytes;
}

bool IsChromaPlane(const AVPixFmtDescriptor& d, int plane)
{
    return !(d.flags & AV_PIX_FMT_FLAG_RGB) && (plane == 1 || plane == 2);
}

// Moves every element of one plane to its place in the turned plane.
void TurnPlane(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstStride,
               int dstWidth, int dstHeight, int cbElement, const QTSourceOrientation& o)
{
    // Source x = sourceX[0] x' + sourceX[1] y' + offset, the offset bringing it into the plane.
    const int offX = (o.sourceX[0] < 0 ? srcWidth - 1 : 0) + (o.sourceX[1] < 0 ? srcWidth - 1 : 0);
    const int offY = (o.sourceY[0] < 0 ? srcHeight - 1 : 0) + (o.sourceY[1] < 0 ? srcHeight - 1 : 0);
    const ptrdiff_t stepPerX = ptrdiff_t(o.sourceX[0]) * cbElement + ptrdiff_t(o.sourceY[0]) * srcStride;
    for (int y = 0; y < dstHeight; ++y) {
        const int x0 = o.sourceX[1] * y + offX;
        const int y0 = o.sourceY[1] * y + offY;
        const uint8_t* s = src + ptrdiff_t(y0) * srcStride + ptrdiff_t(x0) * cbElement;
        uint8_t* d = dst + ptrdiff_t(y) * dstStride;
        if (cbElement == 1) {
            for (int x = 0; x < dstWidth; ++x, s += stepPerX)
                d[x] = *s;
        } else {
            for (int x = 0; x < dstWidth; ++x, s += stepPerX, d += cbElement)
                std::memcpy(d, s, size_t(cbElement));
        }
    }
}

} // namespace

FrameOrienter::~FrameOrienter()
{
    sws_freeContext(m_sws);
}

const AVFrame* FrameOrienter::Turnable(const AVFrame& frame)
{
    const auto format = AVPixelFormat(frame.format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d)
        return nullptr;
    if (PlanesTurnable(*d))
        return &frame;
    const AVPixelFormat target = (d->flags & AV_PIX_FMT_FLAG_RGB) ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV444P;
    m_sws = sws_getCachedContext(m_sws, frame.width, frame.height, format, frame.width, frame.height, target,
                                 SWS_POINT, nullptr, nullptr, nullptr);
    if (!m_sws)
        return nullptr;
    if (!m_converted || m_converted->width != frame.width || m_converted->height != frame.height ||
        m_converted->format != target) {
        m_converted.reset(av_frame_alloc());
        if (!m_converted)
            return nullptr;
        m_converted->width = frame.width;
        m_converted->height = frame.height;
        m_converted->format = target;
        if (av_frame_get_buffer(m_converted.get(), 0) < 0) {
            m_converted.reset();
            return nullptr;
        }
    }
    if (sws_scale(m_sws, frame.data, frame.linesize, 0, frame.height, m_converted->data, m_converted->linesize) <= 0)
        return nullptr;
    av_frame_copy_props(m_converted.get(), &frame);
    return m_converted.get();
}

const AVFrame* FrameOrienter::Apply(const AVFrame& frame, const QTSourceOrientation& orientation)
{
    if (!orientation.isQuarterTurn || (orientation.degreesClockwise == 0 && !orientation.mirrored))
        return &frame;
    const AVFrame* source = Turnable(frame);
    if (!source)
        return nullptr;
    const auto format = AVPixelFormat(source->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    AVPixelFormat turnedFormat = format;
    if (orientation.exchangesSides && d->log2_chroma_w != d->log2_chroma_h) {
        turnedFormat = QuarterTurnedFormat(format);
        if (turnedFormat == AV_PIX_FMT_NONE)
            return nullptr;
    }
    const int width = orientation.exchangesSides ? source->height : source->width;
    const int height = orientation.exchangesSides ? source->width : source->height;
    if (!m_turned || m_turned->width != width || m_turned->height != height || m_turned->format != turnedFormat) {
        m_turned.reset(av_frame_alloc());
        if (!m_turned)
            return nullptr;
        m_turned->width = width;
        m_turned->height = height;
        m_turned->format = turnedFormat;
        if (av_frame_get_buffer(m_turned.get(), 0) < 0) {
            m_turned.reset();
            return nullptr;
        }
    }
    const AVPixFmtDescriptor* td = av_pix_fmt_desc_get(turnedFormat);
    const int planes = av_pix_fmt_count_planes(format);
    for (int p = 0; p < planes; ++p) {
        const bool chroma = IsChromaPlane(*d, p);
        const int srcWidth = chroma ? AV_CEIL_RSHIFT(source->width, d->log2_chroma_w) : source->width;
        const int srcHeight = chroma ? AV_CEIL_RSHIFT(source->height, d->log2_chroma_h) : source->height;
        const int dstWidth = chroma ? AV_CEIL_RSHIFT(width, td->log2_chroma_w) : width;
        const int dstHeight = chroma ? AV_CEIL_RSHIFT(height, td->log2_chroma_h) : height;
        TurnPlane(source->data[p], source->linesize[p], srcWidth, srcHeight, m_turned->data[p],
                  m_turned->linesize[p], dstWidth, dstHeight, ElementBytes(*d, p), orientation);
    }
    av_frame_copy_props(m_turned.get(), source);
    return m_turned.get();
}

} // namespace qt::render
