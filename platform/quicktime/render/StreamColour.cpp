// QTSourceGetMediaStreamColour and QTSourceGetMediaStreamPixels: one picture decoded to learn
// what the stream says about its colour, or what its decoded samples are. The decoder is its own (one thread, closed before returning), so the movie's
// renderer and its position are untouched; the caller serialises uses of the movie.
#include "quicktime/QTSourceColour.h"

#include "quicktime/MacErrors.h"
#include "quicktime/codec/Decoder.h"
#include "quicktime/mov/diagnostics.h"
#include "quicktime/mov/movie_model.h"

#include <string>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/mastering_display_metadata.h>
}

namespace {

// A first sample larger than this is not read just to learn its colour.
constexpr uint32_t kMaxProbeBytes = 64u << 20;

SInt16 Code(int value)
{
    return value > 0 && value < 256 ? SInt16(value) : SInt16(kQTSourceColourUnspecified);
}

// Decodes the first sample of the description into frame; noErr or the error recorded.
OSErr DecodeFirstPicture(const char* caller, Media theMedia, SInt32 descriptionIndex, bool present,
                         qt::codec::FramePtr& frame)
{
    using namespace qt;
    const std::string name(caller);
    if (!theMedia)
        return mov::Fail(invalidMedia, name + ": no media");
    if (!present || theMedia->mediaType != VideoMediaType)
        return mov::Fail(paramErr, name + ": no result block or not video");
    if (descriptionIndex < 1 || size_t(descriptionIndex) > theMedia->descriptions.size())
        return mov::Fail(invalidSampleDescIndex, name + ": no description " + std::to_string(descriptionIndex));
    const auto& entry = theMedia->descriptions[size_t(descriptionIndex - 1)];
    codec::CodecSetup setup;
    if (codec::MapSampleDescription(codec::MediaKind::Video, entry.bytes.data(), entry.bytes.size(), setup) !=
        codec::MapResult::Ok)
        return mov::Fail(cantFindHandler, name + ": no decoder for the description");
    // What the 'colr' atom says is not the stream's word.
    setup.par->color_primaries = AVCOL_PRI_UNSPECIFIED;
    setup.par->color_trc = AVCOL_TRC_UNSPECIFIED;
    setup.par->color_space = AVCOL_SPC_UNSPECIFIED;
    setup.par->color_range = AVCOL_RANGE_UNSPECIFIED;
    codec::CodecContextPtr decoder = codec::OpenDecoder(setup, 1);
    if (!decoder)
        return mov::Fail(cantOpenHandler, name + ": the decoder does not open");

    const mov::SampleTable& table = theMedia->samples;
    uint32_t index = 0;
    while (index < table.SampleCount() && table.DescriptionIndex(index) != uint32_t(descriptionIndex))
        ++index;
    codec::PacketPtr packet(av_packet_alloc());
    frame.reset(av_frame_alloc());
    const mov::SampleInfo info = index < table.SampleCount() ? table.Sample(index) : mov::SampleInfo{};
    const MovieRecord* movie = theMedia->track ? theMedia->track->movie : nullptr;
    const bool readable = packet && frame && movie && info.size > 0 && info.size <= kMaxProbeBytes &&
                          av_new_packet(packet.get(), int(info.size)) == 0 &&
                          movie->file->ReadAt(info.offset, packet->data, info.size);
    if (!readable)
        return mov::Fail(codec::codecErr, name + ": the first sample cannot be read");
    packet->flags |= AV_PKT_FLAG_KEY;
    // The one packet, then the end of the stream: a decoder that holds pictures back for
    // reordering hands this one out on draining.
    avcodec_send_packet(decoder.get(), packet.get());
    avcodec_send_packet(decoder.get(), nullptr);
    if (avcodec_receive_frame(decoder.get(), frame.get()) < 0)
        return mov::Fail(codec::codecErr, name + ": the first sample gives no picture");
    return noErr;
}

} // namespace

OSErr QTSourceGetMediaStreamColour(Media theMedia, SInt32 descriptionIndex, QTSourceStreamColour* colour)
{
    using namespace qt;
    if (colour) {
        colour->primaries = colour->transfer = colour->matrix = kQTSourceColourUnspecified;
        colour->range = kQTSourceRangeUnspecified;
    }
    codec::FramePtr frame;
    const OSErr err = DecodeFirstPicture("QTSourceGetMediaStreamColour", theMedia, descriptionIndex,
                                         colour != nullptr, frame);
    if (err != noErr)
        return err;
    colour->primaries = Code(frame->color_primaries);
    colour->transfer = Code(frame->color_trc);
    colour->matrix = Code(frame->colorspace);
    colour->range = frame->color_range == AVCOL_RANGE_JPEG   ? SInt16(kQTSourceRangeFull)
                    : frame->color_range == AVCOL_RANGE_MPEG ? SInt16(kQTSourceRangeVideo)
                                                             : SInt16(kQTSourceRangeUnspecified);
    mov::SetMoviesError(noErr);
    return noErr;
}

OSErr QTSourceGetMediaStreamPixels(Media theMedia, SInt32 descriptionIndex, QTSourceStreamPixels* pixels)
{
    using namespace qt;
    if (pixels)
        *pixels = QTSourceStreamPixels{};
    codec::FramePtr frame;
    const OSErr err = DecodeFirstPicture("QTSourceGetMediaStreamPixels", theMedia, descriptionIndex,
                                         pixels != nullptr, frame);
    if (err != noErr)
        return err;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (!d || d->nb_components < 1)
        return mov::Fail(codec::codecErr, "QTSourceGetMediaStreamPixels: the picture has no pixel format");
    pixels->bitsPerComponent = SInt16(d->comp[0].depth);
    pixels->chromaShiftX = SInt16(d->log2_chroma_w);
    pixels->chromaShiftY = SInt16(d->log2_chroma_h);
    pixels->hasAlpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    pixels->isRGB = (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    if (const AVFrameSideData* sd = av_frame_get_side_data(frame.get(), AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
        const auto* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(sd->data);
        if (m->has_primaries && m->has_luminance) {
            pixels->hasMasteringDisplay = true;
            for (int i = 0; i < 3; ++i) {
                pixels->primariesX[i] = av_q2d(m->display_primaries[i][0]);
                pixels->primariesY[i] = av_q2d(m->display_primaries[i][1]);
            }
            pixels->whiteX = av_q2d(m->white_point[0]);
            pixels->whiteY = av_q2d(m->white_point[1]);
            pixels->maxLuminance = av_q2d(m->max_luminance);
            pixels->minLuminance = av_q2d(m->min_luminance);
        }
    }
    if (const AVFrameSideData* sd = av_frame_get_side_data(frame.get(), AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
        const auto* l = reinterpret_cast<const AVContentLightMetadata*>(sd->data);
        pixels->hasLightLevel = true;
        pixels->maxContentLightLevel = l->MaxCLL;
        pixels->maxFrameAverageLightLevel = l->MaxFALL;
    }
    mov::SetMoviesError(noErr);
    return noErr;
}
