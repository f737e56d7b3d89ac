#include "quicktime/codec/SoundConfig.h"

extern "C" {
#include <libavutil/common.h>
}

namespace qt::codec {
namespace {

// MSB-first bits of a bounded buffer; a read past the end sets failed and yields 0.
class BitReader {
public:
    BitReader(const uint8_t* p, size_t n) : m_p(p), m_bits(n * 8) {}
    uint32_t Read(int count)
    {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            if (m_at >= m_bits) {
                m_failed = true;
                return 0;
            }
            v = (v << 1) | ((m_p[m_at / 8] >> (7 - m_at % 8)) & 1u);
            ++m_at;
        }
        return v;
    }
    bool Failed() const { return m_failed; }

private:
    const uint8_t* m_p;
    size_t m_bits;
    size_t m_at = 0;
    bool m_failed = false;
};

constexpr int kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                               22050, 16000, 12000, 11025, 8000,  7350};

int AacRate(BitReader& bits)
{
    const uint32_t index = bits.Read(4);
    if (index == 15)
        return int(bits.Read(24));
    return index < 13 ? kAacRates[index] : 0;
}

uint32_t AacObjectType(BitReader& bits)
{
    const uint32_t type = bits.Read(5);
    return type == 31 ? 32 + bits.Read(6) : type;
}

// The channels of a program config element: one per single or LFE element, two per pair.
int ProgramConfigChannels(BitReader& bits)
{
    bits.Read(4 + 2 + 4); // element_instance_tag, object_type, sampling_frequency_index
    const uint32_t front = bits.Read(4), side = bits.Read(4), back = bits.Read(4);
    const uint32_t lfe = bits.Read(2);
    bits.Read(3 + 4); // assoc_data, valid_cc
    if (bits.Read(1))
        bits.Read(4); // mono mixdown
    if (bits.Read(1))
        bits.Read(4); // stereo mixdown
    if (bits.Read(1))
        bits.Read(3); // matrix mixdown
    int channels = int(lfe);
    for (uint32_t i = 0; i < front + side + back; ++i) {
        channels += bits.Read(1) ? 2 : 1;
        bits.Read(4);
    }
    return bits.Failed() ? 0 : channels;
}

// AC-3's audio coding mode: the full-range channels and their speakers.
constexpr uint64_t kAcmodMask[8] = {
    AV_CH_LAYOUT_STEREO, AV_CH_LAYOUT_MONO, AV_CH_LAYOUT_STEREO, AV_CH_LAYOUT_SURROUND,
    AV_CH_LAYOUT_2_1,    AV_CH_LAYOUT_4POINT0, AV_CH_LAYOUT_2_2, AV_CH_LAYOUT_5POINT0};

uint32_t Be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }

} // namespace

bool ParseAudioSpecificConfig(const uint8_t* p, size_t n, StatedSound& out)
{
    out = StatedSound{};
    BitReader bits(p, n);
    uint32_t type = AacObjectType(bits);
    int rate = AacRate(bits);
    const uint32_t configuration = bits.Read(4);
    bool parametricStereo = false;
    if (type == 5 || type == 29) {
        // Explicit SBR: the output rate follows, then the core's own object type.
        parametricStereo = type == 29;
        out.explicitSbr = true;
        rate = AacRate(bits);
        type = AacObjectType(bits);
    }
    if (bits.Failed())
        return false;
    out.objectType = int(type);
    out.rate = rate;
    static constexpr int kConfigurationChannels[15] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8};
    if (configuration > 0 && configuration < 15) {
        out.channels = kConfigurationChannels[configuration];
    } else if (configuration == 0) {
        // GASpecificConfig, then the program config element, for the general audio types.
        const bool general = (type >= 1 && type <= 4) || type == 6 || type == 7 || type == 17 ||
                             (type >= 19 && type <= 23);
        if (general) {
            bits.Read(1); // frameLengthFlag
            if (bits.Read(1))
                bits.Read(14); // coreCoderDelay
            bits.Read(1); // extensionFlag
            out.channels = ProgramConfigChannels(bits);
        }
    }
    // Parametric stereo makes two channels of a mono core.
    if (parametricStereo && out.channels == 1)
        out.channels = 2;
    return true;
}

bool ParseDac3(const uint8_t* p, size_t n, StatedSound& out)
{
    out = StatedSound{};
    if (n < 3)
        return false;
    BitReader bits(p, n);
    const uint32_t fscod = bits.Read(2);
    bits.Read(5 + 3); // bsid, bsmod
    const uint32_t acmod = bits.Read(3);
    const uint32_t lfe = bits.Read(1);
    if (fscod == 3)
        return false;
    static constexpr int kRates[3] = {48000, 44100, 32000};
    out.rate = kRates[fscod];
    out.mask = kAcmodMask[acmod] | (lfe ? AV_CH_LOW_FREQUENCY : 0);
    out.channels = av_popcount64(out.mask);
    return true;
}

bool ParseDec3(const uint8_t* p, size_t n, StatedSound& out)
{
    out = StatedSound{};
    if (n < 5)
        return false;
    BitReader bits(p, n);
    bits.Read(13 + 3); // data_rate, num_ind_sub
    const uint32_t fscod = bits.Read(2);
    bits.Read(5 + 1 + 1 + 3); // bsid, reserved, asvc, bsmod
    const uint32_t acmod = bits.Read(3);
    const uint32_t lfe = bits.Read(1);
    bits.Read(3);
    const uint32_t dependents = bits.Read(4);
    const uint32_t location = dependents ? bits.Read(9) : 0;
    if (bits.Failed())
        return false;
    static constexpr int kRates[3] = {48000, 44100, 32000};
    out.rate = fscod < 3 ? kRates[fscod] : 0; // 3: a reduced rate the entry states
    out.mask = kAcmodMask[acmod] | (lfe ? AV_CH_LOW_FREQUENCY : 0);
    out.channels = av_popcount64(out.mask);
    if (location) {
        // Lc/Rc, Lrs/Rrs, Cs, Ts, Lsd/Rsd, Lw/Rw, Vhl/Vhr, Vhc, Lfe2, from the top bit: pairs
        // count two. The speakers the decoder then gives are its own to say.
        static constexpr int kLocationChannels[9] = {2, 2, 1, 1, 2, 2, 2, 1, 1};
        for (int bit = 0; bit < 9; ++bit)
            if (location & (0x100u >> bit))
                out.channels += kLocationChannels[bit];
        out.mask = 0;
    }
    return true;
}

bool ParseDOps(const uint8_t* p, size_t n, StatedSound& out)
{
    out = StatedSound{};
    if (n < 11 || p[0] != 0 || p[1] == 0)
        return false;
    out.channels = p[1];
    out.rate = 48000;
    return true;
}

size_t OpusHeadFromDOps(const uint8_t* p, size_t n, uint8_t* out)
{
    if (n < 11 || p[0] != 0 || p[1] == 0)
        return 0;
    const uint8_t channels = p[1];
    const uint8_t family = p[10];
    const size_t mapping = family != 0 ? 2u + channels : 0u;
    if (n < 11 + mapping)
        return 0;
    static const uint8_t kMagic[8] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
    for (size_t i = 0; i < 8; ++i)
        out[i] = kMagic[i];
    out[8] = 1;          // version
    out[9] = channels;
    // Pre-skip 0: in a movie the edit list trims the encoder's pre-skip from the media's
    // timeline, so the decoder must not drop those samples a second time.
    out[10] = 0;
    out[11] = 0;
    out[12] = p[7];      // input sample rate
    out[13] = p[6];
    out[14] = p[5];
    out[15] = p[4];
    out[16] = p[9];      // output gain
    out[17] = p[8];
    out[18] = family;
    for (size_t i = 0; i < mapping; ++i)
        out[19 + i] = p[11 + i];
    return 19 + mapping;
}

bool ParseAlacConfig(const uint8_t* p, size_t n, StatedSound& out)
{
    out = StatedSound{};
    if (n < 24)
        return false;
    // frameLength(4) compatibleVersion bitDepth pb mb kb numChannels maxRun(2)
    // maxFrameBytes(4) avgBitRate(4) sampleRate(4)
    out.channels = p[9];
    out.rate = double(Be32(p + 20));
    return out.channels > 0;
}

bool ParseFlacStreamInfo(const uint8_t* p, size_t n, StatedSound& out)
{
    out = StatedSound{};
    if (n < 18)
        return false;
    // min/max block (2+2), min/max frame (3+3), then rate(20) channels-1(3) bits-1(5).
    out.rate = double((uint32_t(p[10]) << 12) | (uint32_t(p[11]) << 4) | (p[12] >> 4));
    out.channels = ((p[12] >> 1) & 7) + 1;
    return out.rate > 0;
}

} // namespace qt::codec
