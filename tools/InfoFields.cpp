#include "tools/InfoFields.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "tools/Y4mWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

namespace {

void Text(std::vector<InfoField>& fields, const char* name, const std::string& value)
{
    fields.push_back({name, InfoField::Kind::Text, value, {}});
}

void Number(std::vector<InfoField>& fields, const char* name, long long value)
{
    fields.push_back({name, InfoField::Kind::Number, std::to_string(value), {}});
}

void Flag(std::vector<InfoField>& fields, const char* name, bool value)
{
    fields.push_back({name, InfoField::Kind::Flag, value ? "true" : "false", {}});
}

std::string Seconds(long long llTicks, long lScale)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.6f", lScale > 0 ? double(llTicks) / lScale : 0.0);
    return text;
}

const char* TrackKind(uint32_t mediaType)
{
    switch (mediaType) {
    case 0x76696465: return "video";     // 'vide'
    case 0x736F756E: return "audio";     // 'soun'
    case 0x74657874: return "text";      // 'text'
    case 0x7362746C: return "subtitle";  // 'sbtl'
    case 0x636C6370: return "closed captions";  // 'clcp'
    case 0x746D6364: return "timecode";  // 'tmcd'
    default: return "data";
    }
}

// The H.264 profile from the description's avcC atom (its second and third bytes: the
// profile and the constraint flags); "" without one.
std::string H264Profile(const TrackProbe& track)
{
    const std::vector<uint8_t>& d = track.description;
    for (size_t i = 4; i + 7 <= d.size(); ++i) {
        if (std::memcmp(&d[i], "avcC", 4) != 0)
            continue;
        int profile = d[i + 5];
        if (profile == FF_PROFILE_H264_BASELINE && (d[i + 6] & 0x40) != 0)
            profile = FF_PROFILE_H264_CONSTRAINED_BASELINE;
        const char* name = avcodec_profile_name(AV_CODEC_ID_H264, profile);
        return name != nullptr ? name : "";
    }
    return "";
}

// The length of an MPEG-4 descriptor (up to four bytes of seven bits), advancing at.
size_t DescriptorLength(const std::vector<uint8_t>& d, size_t& at)
{
    size_t length = 0;
    for (int i = 0; i < 4 && at < d.size(); ++i) {
        const uint8_t b = d[at++];
        length = (length << 7) | (b & 0x7f);
        if ((b & 0x80) == 0)
            break;
    }
    return length;
}

// The AAC profile from the description's esds atom: the audio object type in the first five
// bits of the decoder-specific info (ES descriptor, then decoder configuration, then that
// info); "" without one.
std::string AacProfile(const TrackProbe& track)
{
    const std::vector<uint8_t>& d = track.description;
    for (size_t i = 4; i + 8 <= d.size(); ++i) {
        if (std::memcmp(&d[i], "esds", 4) != 0)
            continue;
        size_t at = i + 8;  // past the type and the version and flags
        if (at >= d.size() || d[at++] != 0x03)
            return "";
        DescriptorLength(d, at);
        if (at + 3 > d.size())
            return "";
        const uint8_t flags = d[at + 2];
        at += 3;
        if (flags & 0x80)
            at += 2;  // depends on an ES id
        if ((flags & 0x40) && at < d.size())
            at += 1 + d[at];  // a URL
        if (flags & 0x20)
            at += 2;  // an OCR stream id
        if (at >= d.size() || d[at++] != 0x04)
            return "";
        DescriptorLength(d, at);
        at += 13;  // object type, stream type, buffer size, maximum and average bit rates
        if (at >= d.size() || d[at++] != 0x05)
            return "";
        DescriptorLength(d, at);
        if (at >= d.size())
            return "";
        const int objectType = d[at] >> 3;
        const char* name = avcodec_profile_name(AV_CODEC_ID_AAC, objectType - 1);
        return name != nullptr ? name : "";
    }
    return "";
}

// The profile the decoder read from the first picture, else the description's own word.
std::string Profile(const TrackProbe& track)
{
    if (track.bStreamPixels && track.streamPixels.profile[0] != '\0')
        return track.streamPixels.profile;
    if (track.codecName == "h264")
        return H264Profile(track);
    if (track.codecName == "aac")
        return AacProfile(track);
    return "";
}

// The codec's bits a sample, as ffprobe's bits_per_sample: 24 for pcm_s24le, 8 for A-law, 4
// for IMA4, 0 for a codec with none.
int CodecBitsPerSample(const TrackProbe& track)
{
    const AVCodecDescriptor* pCodec = avcodec_descriptor_get_by_name(track.codecName.c_str());
    return pCodec != nullptr ? av_get_bits_per_sample(pCodec->id) : 0;
}

// Bits a second: PCM from its format (its codec's depth), anything else from its samples'
// bytes over its length.
long long BitRate(const TrackProbe& track)
{
    if (track.codecName.rfind("pcm_", 0) == 0 && track.dSampleRate > 0 && CodecBitsPerSample(track) > 0)
        return (long long)(track.dSampleRate * double(track.lChannels) * double(CodecBitsPerSample(track)));
    if (track.llDataBytes <= 0 || track.llMediaDuration <= 0 || track.lTimeScale <= 0)
        return -1;
    return track.llDataBytes * 8 * track.lTimeScale / track.llMediaDuration;
}

// A four-character code as ffprobe writes a codec tag: letters, digits and " .-_" as they
// are, any other byte as its number in brackets ("[0][0][0][0]").
std::string CodecTagText(uint32_t code)
{
    char text[AV_FOURCC_MAX_STRING_SIZE];
    // FFmpeg keeps a tag with its first character in the lowest byte.
    const uint32_t tag = (code >> 24) | ((code >> 8) & 0xFF00) | ((code << 8) & 0xFF0000) | (code << 24);
    return av_fourcc_make_string(text, tag);
}

// Which pin plays the track, or why none does.
void AddPlayback(std::vector<InfoField>& fields, const MovieProbe& probe, size_t iTrack,
                 const PinChoice& pins)
{
    const TrackProbe& track = probe.tracks[iTrack];
    const bool bVideo = IsVideoTrack(track), bSound = IsSoundTrack(track);
    if (int(iTrack) == pins.iVideoTrack || int(iTrack) == pins.iSoundTrack || int(iTrack) == pins.iTextTrack) {
        Text(fields, "pin", int(iTrack) == pins.iVideoTrack ? "Video" : int(iTrack) == pins.iSoundTrack ? "Audio" : "Subtitle");
        return;
    }
    std::string reason;
    if (!track.unusable.empty()) {
        reason = track.unusable;
    } else if (!track.bEnabled) {
        reason = "disabled in the movie (the filter plays enabled tracks only)";
    } else if (!bVideo && !bSound) {
        reason = std::string("the filter plays video, sound and subtitles only, not ") +
                 TrackKind(track.mediaType) + " tracks, or not this one";
    } else {
        const int iFirst = bVideo ? FirstEnabledVideoTrack(probe) : FirstEnabledSoundTrack(probe);
        if (iFirst != int(iTrack))
            reason = std::string("the filter plays the first enabled ") +
                     (bVideo ? "video" : "sound") + " track only (track " +
                     std::to_string(probe.tracks[size_t(iFirst)].lTrackId) + ")";
        else if (track.codecName.empty())
            reason = "the filter has no decoder for '" + FourCharCodeText(track.dataFormat) + "'";
        else
            reason = std::string("the filter made no ") + (bVideo ? "Video" : "Audio") +
                     " pin for it";
    }
    fields.push_back({"pin", InfoField::Kind::None, "null", {}});
    Text(fields, "reason", reason);
}

// The pixels as the decoder gives them, and their aspect: the description's 'pasp' where it
// has one, else the stream's own; the picture's aspect follows from it and the size (reduced
// within 1024 * 1024, as ffprobe reduces it). Neither when nothing gives a pixel aspect.
void AddPixelFields(std::vector<InfoField>& fields, const TrackProbe& track)
{
    if (track.bStreamPixels && track.streamPixels.pixelFormat[0] != '\0')
        Text(fields, "pix_fmt", track.streamPixels.pixelFormat);
    AVRational sar{int(track.lPixelAspectX), int(track.lPixelAspectY)};
    if ((sar.num <= 0 || sar.den <= 0) && track.bStreamPixels)
        sar = AVRational{int(track.streamPixels.pixelAspectX), int(track.streamPixels.pixelAspectY)};
    if (sar.num <= 0 || sar.den <= 0)
        return;
    av_reduce(&sar.num, &sar.den, sar.num, sar.den, INT32_MAX);
    AVRational dar{};
    av_reduce(&dar.num, &dar.den, (long long)track.lWidth * sar.num, (long long)track.lHeight * sar.den,
              1024 * 1024);
    Text(fields, "sample_aspect_ratio", std::to_string(sar.num) + ":" + std::to_string(sar.den));
    Text(fields, "display_aspect_ratio", std::to_string(dar.num) + ":" + std::to_string(dar.den));
}

// The colour as a decoder reading the movie states it: what the stream signals, where it
// signals it, over the description's 'colr' atom; FFmpeg's names, and none for what neither
// says (ffprobe leaves those out too).
void AddColourFields(std::vector<InfoField>& fields, const TrackProbe& track)
{
    QTSourceStreamColour stream{kQTSourceColourUnspecified, kQTSourceColourUnspecified, kQTSourceColourUnspecified,
                                kQTSourceRangeUnspecified};
    if (track.bStreamPixels)
        stream = {track.streamPixels.colourPrimaries, track.streamPixels.colourTransfer,
                  track.streamPixels.colourMatrix, track.streamPixels.colourRange};
    const auto pick = [](int said, int atom, int unspecified) { return said != unspecified ? said : atom; };
    const int range = pick(stream.range, track.colourAtom.range, kQTSourceRangeUnspecified);
    const int matrix = pick(stream.matrix, track.colourAtom.matrix, kQTSourceColourUnspecified);
    const int transfer = pick(stream.transfer, track.colourAtom.transfer, kQTSourceColourUnspecified);
    const int primaries = pick(stream.primaries, track.colourAtom.primaries, kQTSourceColourUnspecified);
    const auto named = [&](const char* name, const char* value, bool bSaid) {
        if (bSaid && value != nullptr)
            Text(fields, name, value);
    };
    named("color_range",
          av_color_range_name(range == kQTSourceRangeFull ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG),
          range != kQTSourceRangeUnspecified);
    named("color_space", av_color_space_name(AVColorSpace(matrix)), matrix != AVCOL_SPC_UNSPECIFIED);
    named("color_transfer", av_color_transfer_name(AVColorTransferCharacteristic(transfer)),
          transfer != AVCOL_TRC_UNSPECIFIED);
    named("color_primaries", av_color_primaries_name(AVColorPrimaries(primaries)),
          primaries != AVCOL_PRI_UNSPECIFIED);
}

// A track matrix other than the identity, as ffprobe's display matrix side data: the nine
// values row by row, and the rotation they make (counter-clockwise degrees, FFmpeg's sign).
void AddMatrixFields(std::vector<InfoField>& fields, const TrackProbe& track)
{
    static const int32_t kIdentity[9] = {1 << 16, 0, 0, 0, 1 << 16, 0, 0, 0, 1 << 30};
    if (std::equal(std::begin(track.matrix), std::end(track.matrix), std::begin(kIdentity)))
        return;
    std::string rows = "\n";
    for (int row = 0; row < 3; ++row) {
        char line[64];
        std::snprintf(line, sizeof(line), "%08x:  %11d %11d %11d\n", row, track.matrix[row * 3],
                      track.matrix[row * 3 + 1], track.matrix[row * 3 + 2]);
        rows += line;
    }
    const double dRotation = av_display_rotation_get(track.matrix);
    // A matrix that makes no rotation (a zero row) gives NaN, which ffprobe prints as the
    // smallest 64-bit number its conversion makes of it.
    const long long llRotation = std::isfinite(dRotation) ? (long long)dRotation : LLONG_MIN;
    InfoField field{"side_data_list", InfoField::Kind::Json, {}, {}};
    field.value = "[{\"side_data_type\": \"Display Matrix\", \"displaymatrix\": " + JsonString(rows) +
                  ", \"rotation\": " + std::to_string(llRotation) + "}]";
    field.text = "Display Matrix, rotation " + std::to_string(llRotation);
    fields.push_back(field);
}

void AddPictureFields(std::vector<InfoField>& fields, const TrackProbe& track)
{
    Number(fields, "width", track.lWidth);
    Number(fields, "height", track.lHeight);
    Number(fields, "depth", track.lDepth);
    // As ffprobe: r_frame_rate the rate every frame time is a whole number of frames of (the
    // time scale over the frames' one duration when all but the last share it, else over the
    // durations' greatest common divisor); avg_frame_rate the frames over the media's length.
    const Y4mFrameRate real = ExactFrameRate(
        track.bConstantDurations ? track.llFirstSampleDuration : track.llDurationGcd, 1, track.lTimeScale);
    if (real.llDen > 0)
        Text(fields, "r_frame_rate", std::to_string(real.llNum) + "/" + std::to_string(real.llDen));
    const Y4mFrameRate rate = ExactFrameRate(track.llMediaDuration, track.lSampleCount, track.lTimeScale);
    if (rate.llDen > 0)
        Text(fields, "avg_frame_rate", std::to_string(rate.llNum) + "/" + std::to_string(rate.llDen));
    AddPixelFields(fields, track);
    AddColourFields(fields, track);
    AddMatrixFields(fields, track);
}

void AddSoundFields(std::vector<InfoField>& fields, const TrackProbe& track)
{
    Number(fields, "sample_rate", (long long)(track.dSampleRate + 0.5));
    // A count the description leaves out (0xFFFF, 0) that nothing else gives is not printed.
    if (track.lChannels > 0)
        Number(fields, "channels", track.lChannels);
    // The layout the layer reads (a 'chan' or 'chnl' atom, the codec's configuration), else
    // the usual one of the count, in FFmpeg's names ("stereo", "5.1").
    AVChannelLayout layout{};
    if (track.ulSpeakerMask != 0)
        av_channel_layout_from_mask(&layout, track.ulSpeakerMask);
    else if (track.lChannels > 0)
        av_channel_layout_default(&layout, int(track.lChannels));
    char layoutName[64];
    if (layout.nb_channels > 0 && layout.order != AV_CHANNEL_ORDER_UNSPEC &&
        av_channel_layout_describe(&layout, layoutName, sizeof(layoutName)) > 0)
        Text(fields, "channel_layout", layoutName);
    av_channel_layout_uninit(&layout);
    Number(fields, "bits_per_sample", CodecBitsPerSample(track));
}

}  // namespace

std::vector<InfoField> MovieFields(const MovieProbe& probe, size_t cPins)
{
    std::vector<InfoField> fields;
    Text(fields, "format_name", "mov");
    Text(fields, "format_long_name", "QuickTime movie");
    Number(fields, "nb_tracks", (long long)probe.tracks.size());
    Number(fields, "nb_pins", (long long)cPins);
    Text(fields, "duration", Seconds(probe.llDuration, probe.lTimeScale));
    Number(fields, "time_scale", probe.lTimeScale);
    Number(fields, "size", probe.llFileBytes);
    if (probe.llDuration > 0 && probe.lTimeScale > 0)
        Number(fields, "bit_rate", probe.llFileBytes * 8 * probe.lTimeScale / probe.llDuration);
    if (probe.ulCreationTime != 0)
        Text(fields, "creation_time", CreationTimeText(probe.ulCreationTime));
    return fields;
}

std::vector<InfoField> TrackFields(const MovieProbe& probe, size_t iTrack, const PinChoice& pins)
{
    const TrackProbe& track = probe.tracks[iTrack];
    std::vector<InfoField> fields;
    Number(fields, "index", (long long)iTrack);
    Number(fields, "id", track.lTrackId);
    Text(fields, "codec_type", TrackKind(track.mediaType));
    Text(fields, "codec_tag_string", CodecTagText(track.dataFormat));
    Text(fields, "codec_name", track.codecName);
    Text(fields, "codec_long_name", track.codecLongName);
    const std::string profile = Profile(track);
    if (!profile.empty())
        Text(fields, "profile", profile);
    Flag(fields, "enabled", track.bEnabled);
    AddPlayback(fields, probe, iTrack, pins);
    if (IsVideoTrack(track))
        AddPictureFields(fields, track);
    else if (IsSoundTrack(track))
        AddSoundFields(fields, track);
    // Media samples: frames of video, packets of compressed sound, sample frames of PCM.
    Number(fields, "nb_frames", track.lSampleCount);
    // Video: how many of the frames are key frames, and the most frames from one key frame
    // to the next (what a seek may have to decode).
    if (IsVideoTrack(track) && track.lSampleCount > 0) {
        Number(fields, "nb_key_frames", track.lKeyFrameCount);
        Number(fields, "largest_gop", track.lLargestGop);
    }
    const long long llBitRate = BitRate(track);
    if (llBitRate >= 0)
        Number(fields, "bit_rate", llBitRate);
    Text(fields, "language", LanguageCode(track.sLanguage));
    if (track.ulCreationTime != 0)
        Text(fields, "creation_time", CreationTimeText(track.ulCreationTime));
    Text(fields, "time_base", "1/" + std::to_string(track.lTimeScale));
    // The track's span (its edits, less the empty ones it starts with) in the media's units,
    // as ffprobe counts it: the media's own duration when the track plays all of it (the
    // span is then within a tick of the movie's coarser clock of it); its duration in
    // seconds is that span, as ffprobe's.
    if (probe.lTimeScale > 0 && track.lTimeScale > 0) {
        const long long llPlayed = track.llTrackDuration - std::max(0LL, track.llTrackOffset);
        const long long llScaled = track.llMediaDuration * probe.lTimeScale;
        const long long llDown = llScaled / track.lTimeScale;
        const long long llSpan = llPlayed >= llDown - 1 && llPlayed <= llDown + 1
                                     ? track.llMediaDuration
                                     : llPlayed * track.lTimeScale / probe.lTimeScale;
        Number(fields, "duration_ts", llSpan);
        Text(fields, "duration", Seconds(llSpan, track.lTimeScale));
    } else {
        Text(fields, "duration", Seconds(track.llTrackDuration, probe.lTimeScale));
    }
    return fields;
}

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof(esc), "\\u%04x", unsigned(c));
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string FieldJson(const InfoField& field)
{
    return JsonString(field.name) + ": " +
           (field.kind == InfoField::Kind::Text ? JsonString(field.value) : field.value);
}

std::string FieldText(const InfoField& field)
{
    return field.name + ": " +
           (field.kind == InfoField::Kind::None   ? std::string("none")
            : field.kind == InfoField::Kind::Json ? field.text
                                                  : field.value);
}
