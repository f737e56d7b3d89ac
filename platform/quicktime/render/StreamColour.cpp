// QTSourceGetMediaStreamColour, QTSourceGetMediaStreamPixels and QTSourceGetMediaStreamPicture:
// one picture decoded to learn what the stream says about its colour, what its decoded samples
// are, and whether the layer's decoder makes pictures of it at all. The decoder is its own (one
// thread, closed before returning), so the movie's renderer and its position are untouched. The
// first question about a description decodes its picture and keeps the answers in the media
// (MediaRecord::firstPictures), so later ones, of any of the three, decode nothing; the caller
// serialises uses of the movie.
#include "quicktime/QTSourceColour.h"

#include "quicktime/MacErrors.h"
#include "quicktime/codec/Decoder.h"
#include "quicktime/mov/diagnostics.h"
#include "quicktime/mov/movie_model.h"

#include <cstdio>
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

SInt16 Range(int range)
{
    return range == AVCOL_RANGE_JPEG   ? SInt16(kQTSourceRangeFull)
           : range == AVCOL_RANGE_MPEG ? SInt16(kQTSourceRangeVideo)
                                       : SInt16(kQTSourceRangeUnspecified);
}

// err, with its reason kept for the caller to record.
OSErr Failed(OSErr err, std::string reason, std::string* pReason)
{
    *pReason = std::move(reason);
    return err;
}

// Decodes the description's first sync sample (else its first sample) into frame: noErr, or
// one of the codes QTSourceGetMediaStreamPicture documents with the reason in *pReason (the
// text after the caller's name). Records no error itself; the arguments are checked. *pProfile
// receives the name of the profile the decoder read ("" for none).
OSErr DecodeFirstPicture(Media theMedia, SInt32 descriptionIndex, qt::codec::FramePtr& frame, std::string* pReason,
                         std::string* pProfile)
{
    using namespace qt;
    const auto& entry = theMedia->descriptions[size_t(descriptionIndex - 1)];
    codec::CodecSetup setup;
    const codec::MapResult mapped =
        codec::MapSampleDescription(codec::MediaKind::Video, entry.bytes.data(), entry.bytes.size(), setup);
    if (mapped != codec::MapResult::Ok) {
        std::string format;
        for (size_t i = 4; i < 8 && i < entry.bytes.size(); ++i)
            format += entry.bytes[i] >= 0x20 && entry.bytes[i] < 0x7F ? char(entry.bytes[i]) : '?';
        return Failed(cantFindHandler,
                      mapped == codec::MapResult::Unsupported
                          ? ": no decoder takes its '" + format + "' description"
                          : ": its '" + format + "' description does not hold together",
                      pReason);
    }
    // What the 'colr' atom says is not the stream's word.
    setup.par->color_primaries = AVCOL_PRI_UNSPECIFIED;
    setup.par->color_trc = AVCOL_TRC_UNSPECIFIED;
    setup.par->color_space = AVCOL_SPC_UNSPECIFIED;
    setup.par->color_range = AVCOL_RANGE_UNSPECIFIED;

    // A stream's first sample need not be a picture of its own (a cut that starts between
    // key frames): the first sync sample of the description is, where there is one.
    const mov::SampleTable& table = theMedia->samples;
    uint32_t index = 0;
    while (index < table.SampleCount() && table.DescriptionIndex(index) != uint32_t(descriptionIndex))
        ++index;
    if (index == table.SampleCount())
        return Failed(invalidSampleNum, ": no sample uses description " + std::to_string(descriptionIndex), pReason);
    const uint32_t sync = table.FirstSyncAtOrAfter(index);
    if (sync < table.SampleCount() && table.DescriptionIndex(sync) == uint32_t(descriptionIndex))
        index = sync;
    const mov::SampleInfo info = table.Sample(index);
    if (info.size > kMaxProbeBytes)
        return Failed(memFullErr,
                      ": the first picture's " + std::to_string(info.size) + " bytes are more than the probe reads",
                      pReason);

    codec::CodecContextPtr decoder = codec::OpenDecoder(setup, 1);
    if (!decoder)
        return Failed(cantOpenHandler,
                      std::string(": the ") + avcodec_get_name(setup.par->codec_id) +
                          " decoder does not open with the description's configuration",
                      pReason);
    codec::PacketPtr packet(av_packet_alloc());
    frame.reset(av_frame_alloc());
    const MovieRecord* movie = theMedia->track ? theMedia->track->movie : nullptr;
    if (!packet || !frame || av_new_packet(packet.get(), int(info.size)) != 0)
        return Failed(memFullErr, ": out of memory", pReason);
    if (!movie || !movie->file->ReadAt(info.offset, packet->data, info.size))
        return Failed(eofErr, ": the first picture's bytes cannot be read", pReason);
    packet->flags |= AV_PKT_FLAG_KEY;
    // The one packet, then the end of the stream: a decoder that holds pictures back for
    // reordering hands this one out on draining.
    const int sent = avcodec_send_packet(decoder.get(), packet.get());
    avcodec_send_packet(decoder.get(), nullptr);
    const int received = avcodec_receive_frame(decoder.get(), frame.get());
    if (received < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(sent < 0 ? sent : received, text, sizeof(text));
        return Failed(codec::codecErr,
                      std::string(": the ") + avcodec_get_name(setup.par->codec_id) +
                          " decoder makes no picture of the first sample (" + std::to_string(info.size) +
                          " bytes): " + text,
                      pReason);
    }
    const char* profileName = avcodec_profile_name(decoder->codec_id, decoder->profile);
    *pProfile = profileName != nullptr ? profileName : "";
    return noErr;
}

void FillColour(const AVFrame& frame, QTSourceStreamColour* colour)
{
    colour->primaries = Code(frame.color_primaries);
    colour->transfer = Code(frame.color_trc);
    colour->matrix = Code(frame.colorspace);
    colour->range = Range(frame.color_range);
}

void ClearColour(QTSourceStreamColour* colour)
{
    if (colour) {
        colour->primaries = colour->transfer = colour->matrix = kQTSourceColourUnspecified;
        colour->range = kQTSourceRangeUnspecified;
    }
}

// False when the picture's format names no components.
bool FillPixels(const AVFrame& frame, const std::string& profile, QTSourceStreamPixels* pixels)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (!d || d->nb_components < 1)
        return false;
    pixels->bitsPerComponent = SInt16(d->comp[0].depth);
    pixels->chromaShiftX = SInt16(d->log2_chroma_w);
    pixels->chromaShiftY = SInt16(d->log2_chroma_h);
    pixels->hasAlpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    pixels->isRGB = (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    std::snprintf(pixels->pixelFormat, sizeof(pixels->pixelFormat), "%s", d->name);
    std::snprintf(pixels->profile, sizeof(pixels->profile), "%s", profile.c_str());
    AVRational aspect = frame.sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0) {
        av_reduce(&aspect.num, &aspect.den, aspect.num, aspect.den, INT32_MAX);
        pixels->pixelAspectX = aspect.num;
        pixels->pixelAspectY = aspect.den;
    }
    const auto code = [](int value) { return value >= 0 && value < 256 ? SInt16(value) : SInt16(kQTSourceColourUnspecified); };
    pixels->colourPrimaries = code(frame.color_primaries);
    pixels->colourTransfer = code(frame.color_trc);
    pixels->colourMatrix = code(frame.colorspace);
    pixels->colourRange = Range(frame.color_range);
    if (const AVFrameSideData* sd = av_frame_get_side_data(&frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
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
    if (const AVFrameSideData* sd = av_frame_get_side_data(&frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
        const auto* l = reinterpret_cast<const AVContentLightMetadata*>(sd->data);
        pixels->hasLightLevel = true;
        pixels->maxContentLightLevel = l->MaxCLL;
        pixels->maxFrameAverageLightLevel = l->MaxFALL;
    }
    return true;
}

// The first picture of the description, decoded at the first question; null, with the error
// recorded under caller's name, when the arguments name none.
const mov::FirstPicture* FirstPictureOf(const std::string& caller, Media theMedia, SInt32 descriptionIndex,
                                        bool present)
{
    if (!theMedia) {
        mov::Fail(invalidMedia, caller + ": no media");
        return nullptr;
    }
    if (!present || theMedia->mediaType != VideoMediaType) {
        mov::Fail(paramErr, caller + ": no result block or not video");
        return nullptr;
    }
    if (descriptionIndex < 1 || size_t(descriptionIndex) > theMedia->descriptions.size()) {
        mov::Fail(invalidSampleDescIndex, caller + ": no description " + std::to_string(descriptionIndex));
        return nullptr;
    }
    auto& known = theMedia->firstPictures;
    if (known.size() < theMedia->descriptions.size())
        known.resize(theMedia->descriptions.size());
    mov::FirstPicture& first = known[size_t(descriptionIndex - 1)];
    if (!first.known) {
        qt::codec::FramePtr frame;
        std::string profile;
        first.err = DecodeFirstPicture(theMedia, descriptionIndex, frame, &first.failure, &profile);
        if (first.err == noErr) {
            FillColour(*frame, &first.colour);
            first.bPixels = FillPixels(*frame, profile, &first.pixels);
            if (!first.bPixels)
                first.pixels = QTSourceStreamPixels{};
        }
        first.known = true;
    }
    if (first.err != noErr) {
        mov::Fail(first.err, caller + first.failure);
        return nullptr;
    }
    return &first;
}

} // namespace

OSErr QTSourceGetMediaStreamColour(Media theMedia, SInt32 descriptionIndex, QTSourceStreamColour* colour)
{
    ClearColour(colour);
    const mov::FirstPicture* first =
        FirstPictureOf("QTSourceGetMediaStreamColour", theMedia, descriptionIndex, colour != nullptr);
    if (!first)
        return GetMoviesError();
    *colour = first->colour;
    mov::SetMoviesError(noErr);
    return noErr;
}

OSErr QTSourceGetMediaStreamPixels(Media theMedia, SInt32 descriptionIndex, QTSourceStreamPixels* pixels)
{
    return QTSourceGetMediaStreamPicture(theMedia, descriptionIndex, nullptr, pixels);
}

OSErr QTSourceGetMediaStreamPicture(Media theMedia, SInt32 descriptionIndex, QTSourceStreamColour* colour,
                                    QTSourceStreamPixels* pixels)
{
    ClearColour(colour);
    if (pixels)
        *pixels = QTSourceStreamPixels{};
    const mov::FirstPicture* first = FirstPictureOf("QTSourceGetMediaStreamPicture", theMedia, descriptionIndex,
                                                    colour != nullptr || pixels != nullptr);
    if (!first)
        return GetMoviesError();
    if (pixels && !first->bPixels)
        return mov::Fail(qt::codec::codecErr, "QTSourceGetMediaStreamPicture: the picture has no pixel format");
    if (pixels)
        *pixels = first->pixels;
    if (colour)
        *colour = first->colour;
    mov::SetMoviesError(noErr);
    return noErr;
}
