// The formats this build decodes: the codec tables of the sample description mapping, kept
// to those whose decoder libavcodec has.
#include "quicktime/QTSourceFormats.h"

#include "quicktime/Movies.h"
#include "quicktime/codec/SampleDescriptionCodec.h"

namespace {

// The decoders that give pictures of more than 8 bits per component for some streams.
bool CanBeDeep(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_PRORES:
    case AV_CODEC_ID_V210:
    case AV_CODEC_ID_V410:
    case AV_CODEC_ID_R210:
    case AV_CODEC_ID_R10K:
    case AV_CODEC_ID_AVRP:
    case AV_CODEC_ID_DNXHD:
    case AV_CODEC_ID_PNG:
    case AV_CODEC_ID_FFV1:
    case AV_CODEC_ID_CFHD:
    case AV_CODEC_ID_AV1:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_JPEG2000:
    case AV_CODEC_ID_TIFF:
    case AV_CODEC_ID_DPX:
        return true;
    default:
        return false;
    }
}

bool Describe(const qt::codec::KnownFormat& format, QTSourceFormatInfo* info)
{
    const AVCodec* decoder = avcodec_find_decoder(format.id);
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(format.id);
    if (decoder == nullptr || descriptor == nullptr)
        return false;
    if (info != nullptr) {
        info->mediaType =
            format.kind == qt::codec::MediaKind::Video ? OSType(VideoMediaType) : OSType(SoundMediaType);
        info->dataFormat = format.fourcc;
        info->codecName = descriptor->name;
        info->codecLongName = descriptor->long_name != nullptr ? descriptor->long_name : descriptor->name;
        info->canBeDeep = format.kind == qt::codec::MediaKind::Video && CanBeDeep(format.id);
    }
    return true;
}

} // namespace

Boolean QTSourceGetDecodableFormat(SInt32 index, QTSourceFormatInfo* info)
{
    if (index < 0)
        return false;
    SInt32 cFound = 0;
    qt::codec::KnownFormat format{};
    for (size_t i = 0; qt::codec::KnownFormatAt(i, format); ++i) {
        if (!Describe(format, nullptr))
            continue;
        if (cFound++ == index)
            return Describe(format, info);
    }
    return false;
}

Boolean QTSourceFindDecodableFormat(OSType mediaType, OSType dataFormat, QTSourceFormatInfo* info)
{
    const qt::codec::MediaKind kind =
        mediaType == VideoMediaType ? qt::codec::MediaKind::Video : qt::codec::MediaKind::Sound;
    if (mediaType != VideoMediaType && mediaType != SoundMediaType)
        return false;
    qt::codec::KnownFormat format{};
    for (size_t i = 0; qt::codec::KnownFormatAt(i, format); ++i) {
        if (format.kind == kind && format.fourcc == dataFormat)
            return Describe(format, info);
    }
    return false;
}
