// QTSoundDescriptionGetProperty and its info call: the coded format and the channel layout
// of a sound description, worked out from the entry as the file stores it by the same mapping
// the sound export component decodes with.
#include "quicktime/CoreAudioTypes.h"
#include "quicktime/Movies.h"
#include "quicktime/codec/ChannelLayout.h"
#include "quicktime/codec/Decoder.h"
#include "quicktime/codec/SampleDescriptionCodec.h"
#include "quicktime/mov/sample_description.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

UInt32 LosslessDepthFlag(int bits)
{
    switch (bits) {
    case 16: return kAppleLosslessFormatFlag_16BitSourceData;
    case 20: return kAppleLosslessFormatFlag_20BitSourceData;
    case 24: return kAppleLosslessFormatFlag_24BitSourceData;
    case 32: return kAppleLosslessFormatFlag_32BitSourceData;
    default: return 0;
    }
}

bool BigEndianPcm(AVCodecID id)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    const size_t n = d && d->name ? std::strlen(d->name) : 0;
    return n > 2 && std::strcmp(d->name + n - 2, "be") == 0;
}

AudioStreamBasicDescription StreamDescriptionOf(const qt::codec::CodecSetup& setup)
{
    const qt::codec::SoundLayout& sound = setup.sound;
    const AVCodecID id = setup.par->codec_id;
    AudioStreamBasicDescription asbd{};
    asbd.mSampleRate = sound.sampleRate;
    asbd.mChannelsPerFrame = UInt32(sound.channels);
    asbd.mFramesPerPacket = sound.framesPerPacket ? sound.framesPerPacket
                                                  : UInt32(std::max(setup.par->frame_size, 0));
    asbd.mBytesPerPacket = sound.bytesPerPacket;
    if (id == AV_CODEC_ID_ALAC || id == AV_CODEC_ID_FLAC) {
        asbd.mFormatID = id == AV_CODEC_ID_ALAC ? kAudioFormatAppleLossless : kAudioFormatFLAC;
        asbd.mFormatFlags = LosslessDepthFlag(sound.sourceBits);
    } else if (sound.sourceBits != 0) {
        asbd.mFormatID = kAudioFormatLinearPCM;
        asbd.mBitsPerChannel = UInt32(sound.sourceBits);
        asbd.mBytesPerFrame = UInt32(sound.sourceBits / 8 * sound.channels);
        asbd.mFramesPerPacket = 1;
        asbd.mBytesPerPacket = asbd.mBytesPerFrame;
        asbd.mFormatFlags = kAudioFormatFlagIsPacked |
                            (sound.floatSamples ? kAudioFormatFlagIsFloat : 0) |
                            (BigEndianPcm(id) ? kAudioFormatFlagIsBigEndian : 0) |
                            (id != AV_CODEC_ID_PCM_U8 && !sound.floatSamples ? kAudioFormatFlagIsSignedInteger : 0);
    } else {
        asbd.mFormatID = setup.dataFormat;
    }
    return asbd;
}

// The layout the 'chan' atom states, else the one the codec's decoder sets up from its own
// configuration, else the count alone.
std::vector<uint8_t> ChannelLayoutOf(const qt::codec::CodecSetup& setup)
{
    if (!setup.sound.hasChannelLayout) {
        qt::codec::CodecContextPtr decoder = qt::codec::OpenDecoder(setup);
        if (decoder && decoder->ch_layout.nb_channels > 0)
            return qt::codec::AppleLayoutOf(decoder->ch_layout);
    }
    return qt::codec::AppleLayoutOf(setup.par->ch_layout);
}

OSStatus PropertyValue(SoundDescriptionHandle desc, QTPropertyClass propClass, QTPropertyID propID,
                       std::vector<uint8_t>& value)
{
    if (!desc || !*desc)
        return paramErr;
    if (propClass != kQTPropertyClass_SoundDescription ||
        (propID != kQTSoundDescriptionPropertyID_AudioStreamBasicDescription &&
         propID != kQTSoundDescriptionPropertyID_AudioChannelLayout))
        return kQTPropertyNotSupportedErr;
    const std::vector<uint8_t> entry = mov::StoredSoundEntry(reinterpret_cast<Handle>(desc));
    qt::codec::CodecSetup setup;
    if (entry.empty() ||
        qt::codec::MapSampleDescription(qt::codec::MediaKind::Sound, entry.data(), entry.size(),
                                        setup) != qt::codec::MapResult::Ok)
        return kQTPropertyNotSupportedErr;
    if (propID == kQTSoundDescriptionPropertyID_AudioChannelLayout) {
        value = ChannelLayoutOf(setup);
    } else {
        const AudioStreamBasicDescription asbd = StreamDescriptionOf(setup);
        value.resize(sizeof asbd);
        std::memcpy(value.data(), &asbd, sizeof asbd);
    }
    return noErr;
}

} // namespace

extern "C" {

OSStatus QTSoundDescriptionGetPropertyInfo(SoundDescriptionHandle inDesc, QTPropertyClass inPropClass,
                                           QTPropertyID inPropID, QTPropertyValueType* outPropType,
                                           ByteCount* outPropValueSize, UInt32* outPropertyFlags)
{
    std::vector<uint8_t> value;
    const OSStatus err = PropertyValue(inDesc, inPropClass, inPropID, value);
    if (err != noErr)
        return err;
    if (outPropType)
        *outPropType = inPropID == kQTSoundDescriptionPropertyID_AudioChannelLayout
                           ? FOUR_CHAR_CODE("clay") : FOUR_CHAR_CODE("asbd");
    if (outPropValueSize)
        *outPropValueSize = ByteCount(value.size());
    if (outPropertyFlags)
        *outPropertyFlags = kQTPropertyFlagCanGet;
    return noErr;
}

OSStatus QTSoundDescriptionGetProperty(SoundDescriptionHandle inDesc, QTPropertyClass inPropClass,
                                       QTPropertyID inPropID, ByteCount inPropValueSize,
                                       QTPropertyValuePtr outPropValueAddress,
                                       ByteCount* outPropValueSizeUsed)
{
    if (!outPropValueAddress)
        return paramErr;
    std::vector<uint8_t> value;
    const OSStatus err = PropertyValue(inDesc, inPropClass, inPropID, value);
    if (err != noErr)
        return err;
    if (inPropValueSize < value.size())
        return kQTPropertyBadValueSizeErr;
    std::memcpy(outPropValueAddress, value.data(), value.size());
    if (outPropValueSizeUsed)
        *outPropValueSizeUsed = ByteCount(value.size());
    return noErr;
}

} // extern "C"
