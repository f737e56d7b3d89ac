#include "reader/SoundFormatRules.h"

#include "win32/mmreg.h"

#include <bitset>
#include <cstddef>
#include <cstring>

namespace {

// Speaker bits and Core Audio's channel bitmap bits are the same for the 18 speakers both
// name; label n is bit n - 1.
constexpr DWORD kKnownSpeakers = (1u << kAudioChannelLabel_TopBackRight) - 1;

PcmDepth Depth(WORD wValid)
{
    const WORD wContainer = WORD((wValid + 7) / 8 * 8);
    return {wContainer, wValid};
}

WORD LosslessSourceBits(AudioFormatFlags flags)
{
    switch (flags) {
    case kAppleLosslessFormatFlag_16BitSourceData: return 16;
    case kAppleLosslessFormatFlag_20BitSourceData: return 20;
    case kAppleLosslessFormatFlag_24BitSourceData: return 24;
    case kAppleLosslessFormatFlag_32BitSourceData: return 32;
    default: return 16;
    }
}

}  // namespace

PcmDepth DeliveredDepth(const AudioStreamBasicDescription* pasbd, SInt16 sSampleSize)
{
    if (pasbd == nullptr)
        return {WORD(sSampleSize), WORD(sSampleSize)};
    if (pasbd->mFormatID == kAudioFormatLinearPCM) {
        if (pasbd->mFormatFlags & kAudioFormatFlagIsFloat)
            return {32, 32};
        if (pasbd->mBitsPerChannel >= 1 && pasbd->mBitsPerChannel <= 32)
            return Depth(WORD(pasbd->mBitsPerChannel));
    }
    if (pasbd->mFormatID == kAudioFormatAppleLossless || pasbd->mFormatID == kAudioFormatFLAC)
        return Depth(LosslessSourceBits(pasbd->mFormatFlags));
    return {16, 16};
}

DWORD SpeakerMaskOfLayout(const void* pvLayout, DWORD cbLayout, WORD nChannels)
{
    const size_t cbHeader = offsetof(AudioChannelLayout, mChannelDescriptions);
    if (pvLayout == nullptr || cbLayout < cbHeader)
        return 0;
    AudioChannelLayout layout;
    std::memcpy(&layout, pvLayout, cbHeader);
    DWORD dwMask = 0;
    if (layout.mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelBitmap) {
        dwMask = layout.mChannelBitmap;
    } else if (layout.mChannelLayoutTag == kAudioChannelLayoutTag_Mono) {
        dwMask = SPEAKER_FRONT_CENTER;
    } else if (layout.mChannelLayoutTag == kAudioChannelLayoutTag_Stereo) {
        dwMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    } else if (layout.mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions) {
        // Labels in an order other than the mask's would need the channels reordered; the
        // sound export component produces the mask's order when asked, so only the set counts.
        if (layout.mNumberChannelDescriptions > (cbLayout - cbHeader) / sizeof(AudioChannelDescription))
            return 0;
        for (UInt32 i = 0; i < layout.mNumberChannelDescriptions; ++i) {
            AudioChannelDescription d;
            std::memcpy(&d, static_cast<const BYTE*>(pvLayout) + cbHeader + i * sizeof d, sizeof d);
            if (d.mChannelLabel < kAudioChannelLabel_Left || d.mChannelLabel > kAudioChannelLabel_TopBackRight)
                return 0;
            const DWORD dwBit = 1u << (d.mChannelLabel - 1);
            if (dwMask & dwBit)
                return 0;
            dwMask |= dwBit;
        }
    }
    if ((dwMask & ~kKnownSpeakers) != 0 || std::bitset<32>(dwMask).count() != nChannels)
        return 0;
    return dwMask;
}

DWORD DefaultSpeakerMask(WORD nChannels)
{
    constexpr DWORD kStereo = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    constexpr DWORD kBack = SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    switch (nChannels) {
    case 1: return SPEAKER_FRONT_CENTER;
    case 2: return kStereo;
    case 3: return kStereo | SPEAKER_FRONT_CENTER;
    case 4: return kStereo | kBack;
    case 5: return kStereo | SPEAKER_FRONT_CENTER | kBack;
    case 6: return kStereo | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY | kBack;
    case 7: return kStereo | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY | kBack | SPEAKER_BACK_CENTER;
    case 8:
        return kStereo | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY | kBack | SPEAKER_SIDE_LEFT |
               SPEAKER_SIDE_RIGHT;
    default: return 0;
    }
}
