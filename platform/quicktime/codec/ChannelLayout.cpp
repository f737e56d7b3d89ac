#include "quicktime/codec/ChannelLayout.h"

#include <cstring>
#include <iterator>

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/mem.h>
}

namespace qt::codec {
namespace {

// Core Audio's speaker labels by the short names its documentation uses.
enum : AudioChannelLabel { L = 1, R = 2, C = 3, LFE = 4, Ls = 5, Rs = 6, Lc = 7, Rc = 8, Cs = 9 };

struct TaggedLayout {
    AudioChannelLayoutTag tag;
    AudioChannelLabel labels[8]; // the first (tag & 0xFFFF) are used
};

constexpr AudioChannelLayoutTag Tag(uint32_t number, uint32_t channels)
{
    return (number << 16) | channels;
}

// Layout tags and the order of their channels, from Core Audio's documentation of each tag.
// The AAC and other tags that alias these share their numbers.
constexpr TaggedLayout kTaggedLayouts[] = {
    {Tag(100, 1), {C}},                          // Mono
    {Tag(101, 2), {L, R}},                       // Stereo
    {Tag(102, 2), {L, R}},                       // StereoHeadphones
    {Tag(108, 4), {L, R, Ls, Rs}},               // Quadraphonic
    {Tag(113, 3), {L, R, C}},                    // MPEG_3_0_A
    {Tag(114, 3), {C, L, R}},                    // MPEG_3_0_B
    {Tag(115, 4), {L, R, C, Cs}},                // MPEG_4_0_A
    {Tag(116, 4), {C, L, R, Cs}},                // MPEG_4_0_B
    {Tag(117, 5), {L, R, C, Ls, Rs}},            // MPEG_5_0_A
    {Tag(118, 5), {L, R, Ls, Rs, C}},            // MPEG_5_0_B
    {Tag(119, 5), {L, C, R, Ls, Rs}},            // MPEG_5_0_C
    {Tag(120, 5), {C, L, R, Ls, Rs}},            // MPEG_5_0_D
    {Tag(121, 6), {L, R, C, LFE, Ls, Rs}},       // MPEG_5_1_A
    {Tag(122, 6), {L, R, Ls, Rs, C, LFE}},       // MPEG_5_1_B
    {Tag(123, 6), {L, C, R, Ls, Rs, LFE}},       // MPEG_5_1_C
    {Tag(124, 6), {C, L, R, Ls, Rs, LFE}},       // MPEG_5_1_D
    {Tag(125, 7), {L, R, C, LFE, Ls, Rs, Cs}},   // MPEG_6_1_A
    {Tag(126, 8), {L, R, C, LFE, Ls, Rs, Lc, Rc}}, // MPEG_7_1_A
    {Tag(127, 8), {C, Lc, Rc, L, R, Ls, Rs, LFE}}, // MPEG_7_1_B
};

constexpr bool TagsAreUnique()
{
    for (size_t i = 0; i < std::size(kTaggedLayouts); ++i)
        for (size_t j = i + 1; j < std::size(kTaggedLayouts); ++j)
            if (kTaggedLayouts[i].tag == kTaggedLayouts[j].tag)
                return false;
    return true;
}
static_assert(TagsAreUnique(), "a layout tag is listed twice");

bool KnownLabel(AudioChannelLabel label)
{
    return label >= kAudioChannelLabel_Left && label <= kAudioChannelLabel_TopBackRight;
}

AVChannel ChannelOfLabel(AudioChannelLabel label)
{
    return AVChannel(label - 1);
}

// The layout of labels in their order: native when they rise, custom otherwise.
bool LayoutOfLabels(const std::vector<AudioChannelLabel>& labels, AVChannelLayout& out)
{
    if (labels.empty() || labels.size() > 64)
        return false;
    uint64_t mask = 0;
    bool rising = true;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (!KnownLabel(labels[i]))
            return false;
        const uint64_t bit = uint64_t(1) << ChannelOfLabel(labels[i]);
        if (mask & bit)
            return false; // a speaker named twice
        if (mask >= bit)
            rising = false;
        mask |= bit;
    }
    av_channel_layout_uninit(&out);
    if (rising)
        return av_channel_layout_from_mask(&out, mask) == 0;
    // A custom layout owns its map, allocated with av_malloc (av_channel_layout_uninit frees it).
    auto* map = static_cast<AVChannelCustom*>(av_calloc(labels.size(), sizeof(AVChannelCustom)));
    if (!map)
        return false;
    out.order = AV_CHANNEL_ORDER_CUSTOM;
    out.nb_channels = int(labels.size());
    out.u.map = map;
    for (size_t i = 0; i < labels.size(); ++i)
        out.u.map[i].id = ChannelOfLabel(labels[i]);
    return true;
}

// ISO's output speaker positions 0 to 25 as libavutil's channels 0 to 17; -1 where libavutil's
// first 18 channels have no such speaker (surround direct, wide, the top sides). The front
// and rear surrounds are the side and back speakers; the side surrounds are the side ones too.
constexpr int8_t kIsoPositions[26] = {
    AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_FRONT_CENTER, AV_CHAN_LOW_FREQUENCY,
    AV_CHAN_SIDE_LEFT, AV_CHAN_SIDE_RIGHT, AV_CHAN_FRONT_LEFT_OF_CENTER, AV_CHAN_FRONT_RIGHT_OF_CENTER,
    AV_CHAN_BACK_LEFT, AV_CHAN_BACK_RIGHT, AV_CHAN_BACK_CENTER, -1, -1,
    AV_CHAN_SIDE_LEFT, AV_CHAN_SIDE_RIGHT, -1, -1,
    AV_CHAN_TOP_FRONT_LEFT, AV_CHAN_TOP_FRONT_RIGHT, AV_CHAN_TOP_FRONT_CENTER,
    AV_CHAN_TOP_BACK_LEFT, AV_CHAN_TOP_BACK_RIGHT, AV_CHAN_TOP_BACK_CENTER, -1, -1,
    AV_CHAN_TOP_CENTER};
constexpr uint8_t kExplicitPosition = 126; // azimuth and elevation follow

struct DefinedLayout {
    uint8_t code;
    int channels;
    uint64_t mask; // 0: speakers Windows does not name
};

// The channel configuration codes and the speakers libavutil gives each arrangement.
constexpr DefinedLayout kDefinedLayouts[] = {
    {1, 1, AV_CH_LAYOUT_MONO},
    {2, 2, AV_CH_LAYOUT_STEREO},
    {3, 3, AV_CH_LAYOUT_SURROUND},
    {4, 4, AV_CH_LAYOUT_4POINT0},
    {5, 5, AV_CH_LAYOUT_5POINT0_BACK},
    {6, 6, AV_CH_LAYOUT_5POINT1_BACK},
    {7, 8, AV_CH_LAYOUT_7POINT1_WIDE_BACK},
    {8, 2, 0}, // two independent mono channels
    {9, 3, AV_CH_LAYOUT_2_1},
    {10, 4, AV_CH_LAYOUT_QUAD},
    {11, 7, AV_CH_LAYOUT_6POINT1_BACK},
    {12, 8, AV_CH_LAYOUT_7POINT1},
    {13, 24, 0}, // 22.2
    {14, 8, AV_CH_LAYOUT_5POINT1_BACK | AV_CH_TOP_FRONT_LEFT | AV_CH_TOP_FRONT_RIGHT},
};

void CountOnly(int channels, AVChannelLayout& out)
{
    av_channel_layout_uninit(&out);
    out.order = AV_CHANNEL_ORDER_UNSPEC;
    out.nb_channels = channels;
}

} // namespace

bool AVLayoutFromChnlAtom(const uint8_t* body, size_t size, AVChannelLayout& out)
{
    if (size < 6 || body[0] != 0)
        return false;
    const uint8_t structure = body[4];
    if (!(structure & 1))
        return false; // objects alone: no channels stated
    const size_t end = size - ((structure & 2) ? 1 : 0); // the object count's byte last
    if (end < 6)
        return false;
    const uint8_t code = body[5];
    if (code != 0) {
        // A defined layout, then the 64-bit map of the channels it leaves out.
        if (end != 6 + 8 || AV_RB64(body + 6) != 0)
            return false;
        for (const DefinedLayout& d : kDefinedLayouts) {
            if (d.code != code)
                continue;
            if (d.mask == 0) {
                CountOnly(d.channels, out);
                return true;
            }
            av_channel_layout_uninit(&out);
            return av_channel_layout_from_mask(&out, d.mask) == 0;
        }
        return false;
    }
    std::vector<AudioChannelLabel> labels;
    bool named = true;
    for (size_t at = 6; at < end;) {
        const uint8_t position = body[at++];
        if (position == kExplicitPosition) {
            if (end - at < 3)
                return false;
            at += 3;
        }
        const int channel = position < std::size(kIsoPositions) ? kIsoPositions[position] : -1;
        named = named && channel >= 0;
        labels.push_back(AudioChannelLabel(channel + 1));
    }
    if (labels.empty() || labels.size() > 64)
        return false;
    if (named && LayoutOfLabels(labels, out))
        return true;
    CountOnly(int(labels.size()), out); // unnamed or repeated speakers: the count stands
    return true;
}

bool AVLayoutFromApple(AudioChannelLayoutTag tag, AudioChannelBitmap bitmap,
                       const std::vector<AudioChannelLabel>& labels, AVChannelLayout& out)
{
    if (tag == kAudioChannelLayoutTag_UseChannelBitmap) {
        const uint64_t mask = bitmap & ((1u << kAudioChannelLabel_TopBackRight) - 1);
        if (mask == 0 || mask != bitmap)
            return false;
        av_channel_layout_uninit(&out);
        return av_channel_layout_from_mask(&out, mask) == 0;
    }
    if (tag == kAudioChannelLayoutTag_UseChannelDescriptions)
        return LayoutOfLabels(labels, out);
    for (const TaggedLayout& t : kTaggedLayouts)
        if (t.tag == tag)
            return LayoutOfLabels({t.labels, t.labels + (tag & 0xFFFF)}, out);
    return false;
}

bool AVLayoutFromChanAtom(const uint8_t* body, size_t size, AVChannelLayout& out)
{
    if (size < 16)
        return false;
    const uint32_t tag = AV_RB32(body + 4);
    const uint32_t bitmap = AV_RB32(body + 8);
    const uint32_t count = AV_RB32(body + 12);
    if (count > (size - 16) / 20)
        return false;
    std::vector<AudioChannelLabel> labels;
    if (tag == kAudioChannelLayoutTag_UseChannelDescriptions)
        for (uint32_t i = 0; i < count; ++i)
            labels.push_back(AV_RB32(body + 16 + 20 * size_t(i)));
    return AVLayoutFromApple(tag, bitmap, labels, out);
}

std::vector<uint8_t> AppleLayoutOf(const AVChannelLayout& layout)
{
    AudioChannelLayout head{};
    std::vector<AudioChannelLabel> labels;
    const int n = layout.nb_channels;
    if (layout.order == AV_CHANNEL_ORDER_NATIVE && layout.u.mask != 0 &&
        layout.u.mask < (uint64_t(1) << kAudioChannelLabel_TopBackRight)) {
        head.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
        head.mChannelBitmap = AudioChannelBitmap(layout.u.mask);
    } else if (layout.order == AV_CHANNEL_ORDER_CUSTOM) {
        head.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
        for (int i = 0; i < n; ++i) {
            const AVChannel ch = av_channel_layout_channel_from_index(&layout, unsigned(i));
            labels.push_back(ch >= 0 && ch < AVChannel(kAudioChannelLabel_TopBackRight)
                                 ? AudioChannelLabel(ch + 1) : kAudioChannelLabel_Unknown);
        }
    } else if (n == 1) {
        head.mChannelLayoutTag = kAudioChannelLayoutTag_Mono;
    } else if (n == 2) {
        head.mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
    } else {
        head.mChannelLayoutTag = kAudioChannelLayoutTag_Unknown | AudioChannelLayoutTag(n & 0xFFFF);
    }
    head.mNumberChannelDescriptions = UInt32(labels.size());
    const size_t headerBytes = offsetof(AudioChannelLayout, mChannelDescriptions);
    std::vector<uint8_t> bytes(headerBytes + labels.size() * sizeof(AudioChannelDescription));
    std::memcpy(bytes.data(), &head, headerBytes);
    for (size_t i = 0; i < labels.size(); ++i) {
        AudioChannelDescription d{};
        d.mChannelLabel = labels[i];
        std::memcpy(bytes.data() + headerBytes + i * sizeof d, &d, sizeof d);
    }
    return bytes;
}

bool AVLayoutFromAppleBytes(const void* value, size_t size, AVChannelLayout& out)
{
    const size_t headerBytes = offsetof(AudioChannelLayout, mChannelDescriptions);
    if (!value || size < headerBytes)
        return false;
    AudioChannelLayout head;
    std::memcpy(&head, value, headerBytes);
    if (head.mNumberChannelDescriptions > (size - headerBytes) / sizeof(AudioChannelDescription))
        return false;
    std::vector<AudioChannelLabel> labels;
    for (UInt32 i = 0; i < head.mNumberChannelDescriptions; ++i) {
        AudioChannelDescription d;
        std::memcpy(&d, static_cast<const uint8_t*>(value) + headerBytes + i * sizeof d, sizeof d);
        labels.push_back(d.mChannelLabel);
    }
    return AVLayoutFromApple(head.mChannelLayoutTag, head.mChannelBitmap, labels, out);
}

} // namespace qt::codec
