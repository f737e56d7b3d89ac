#include "quicktime/export/SoundResource.h"

#include "quicktime/MacErrors.h"
#include "quicktime/MacMemory.h"
#include "quicktime/Sound.h"

#include <cmath>
#include <cstring>

namespace qt::sound {
namespace {

// Sizes as stored: the format-1 list up to its first command, one command, the headers.
constexpr uint32_t kListHeaderBytes = 2 + 2 + 6 + 2; // format, modifiers, one ModRef, commands
constexpr uint32_t kCommandBytes = 8;
constexpr uint32_t kListBytes = kListHeaderBytes + kCommandBytes;
constexpr uint8_t kMiddleC = 60;
constexpr SInt32 initMono = 0x0080;
constexpr SInt32 initStereo = 0x00C0;

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t Get16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t Get32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The rate as an 80-bit IEEE extended value, big-endian (the AIFF sample rate field).
void PutExtended80(uint8_t* p, double value)
{
    std::memset(p, 0, 10);
    if (!(value > 0))
        return;
    int exponent = 0;
    double mantissa = std::frexp(value, &exponent); // value = mantissa * 2^exponent, [0.5, 1)
    const uint16_t biased = uint16_t(exponent - 1 + 16383);
    const uint64_t bits = uint64_t(std::ldexp(mantissa, 64)); // explicit integer bit at the top
    Put16(p, biased);
    Put32(p + 2, uint32_t(bits >> 32));
    Put32(p + 6, uint32_t(bits));
}

enum class HeaderKind { Standard, Extended, Compressed };

HeaderKind KindFor(const PcmFormat& format)
{
    if (format.bitsPerSample == 8)
        return format.channels == 1 ? HeaderKind::Standard : HeaderKind::Extended;
    return HeaderKind::Compressed;
}

} // namespace

uint32_t SoundResourceHeaderSize(const PcmFormat& format)
{
    return kListBytes + (KindFor(format) == HeaderKind::Standard ? kStdSoundHeaderSize
                                                                 : kExtSoundHeaderSize);
}

void WriteSoundResourceHeader(uint8_t* r, const PcmFormat& format, uint32_t frames)
{
    const HeaderKind kind = KindFor(format);
    std::memset(r, 0, SoundResourceHeaderSize(format));
    Put16(r + 0, firstSoundFormat);
    Put16(r + 2, 1);                     // one modifier
    Put16(r + 4, sampledSynth);
    Put32(r + 6, uint32_t(format.channels == 2 ? initStereo : initMono));
    Put16(r + 10, 1);                    // one command
    Put16(r + 12, dataOffsetFlag | bufferCmd);
    Put16(r + 14, 0);
    Put32(r + 16, kListBytes);           // the header follows the list

    uint8_t* h = r + kListBytes;
    Put32(h + 0, 0);                     // samplePtr: the samples follow the header
    Put32(h + 8, format.rate <= 0xFFFFFFFFu ? uint32_t(format.rate) : 0u);
    if (kind == HeaderKind::Standard) {
        Put32(h + 4, frames);            // length in bytes, one byte a frame
        h[20] = stdSH;
        h[21] = kMiddleC;
        return;
    }
    Put32(h + 4, uint32_t(format.channels));
    h[20] = kind == HeaderKind::Extended ? extSH : cmpSH;
    h[21] = kMiddleC;
    Put32(h + 22, frames);
    PutExtended80(h + 26, format.rate / 65536.0);
    if (kind == HeaderKind::Extended) {
        Put16(h + 48, uint32_t(format.bitsPerSample));
    } else {
        Put32(h + 40, k16BitLittleEndianFormat); // 'sowt': signed little-endian, any width
        Put16(h + 56, 0);                        // compressionID: notCompressed
        Put16(h + 62, uint32_t(format.bitsPerSample));
    }
}

} // namespace qt::sound

using qt::sound::Get16;
using qt::sound::Get32;

extern "C" OSErr ParseSndHeader(SndListHandle sndHandle, SoundComponentData* sndInfo,
                                UInt32* numFrames, UInt32* dataOffset)
{
    if (!sndHandle || !*sndHandle)
        return nilHandleErr;
    const Size size = GetHandleSize(reinterpret_cast<Handle>(sndHandle));
    const auto* r = reinterpret_cast<const uint8_t*>(*sndHandle);
    const uint32_t n = size > 0 ? uint32_t(size) : 0;
    auto has = [n](uint32_t off, uint32_t len) { return off <= n && len <= n - off; };

    // The sound list: format 1 (modifiers, then commands) or format 2 (a reference count).
    if (!has(0, 4))
        return badFormat;
    uint32_t off = 0;
    const uint32_t listFormat = Get16(r);
    if (listFormat == 1) {
        const uint32_t modifiers = Get16(r + 2);
        off = 4 + modifiers * 6;
    } else if (listFormat == 2) {
        off = 4;
    } else {
        return badFormat;
    }
    if (!has(off, 2))
        return badFormat;
    const uint32_t commands = Get16(r + off);
    off += 2;
    uint32_t headerAt = 0;
    bool found = false;
    for (uint32_t i = 0; i < commands && !found; ++i, off += 8) {
        if (!has(off, 8))
            return badFormat;
        const uint32_t cmd = Get16(r + off);
        if (cmd == (dataOffsetFlag | bufferCmd) || cmd == (dataOffsetFlag | soundCmd)) {
            headerAt = Get32(r + off + 4);
            found = true;
        }
    }
    if (!found || !has(headerAt, kStdSoundHeaderSize))
        return badFormat;

    const uint8_t* h = r + headerAt;
    SoundComponentData info{};
    uint32_t frames = 0;
    uint32_t samplesAt = 0;
    info.sampleRate = Get32(h + 8);
    switch (h[20]) {
    case stdSH:
        info.format = k8BitOffsetBinaryFormat;
        info.numChannels = 1;
        info.sampleSize = 8;
        frames = Get32(h + 4);
        samplesAt = headerAt + kStdSoundHeaderSize;
        break;
    case extSH:
    case cmpSH:
        if (!has(headerAt, kExtSoundHeaderSize))
            return badFormat;
        info.numChannels = SInt16(Get32(h + 4));
        frames = Get32(h + 22);
        samplesAt = headerAt + kExtSoundHeaderSize;
        if (h[20] == extSH) {
            info.sampleSize = SInt16(Get16(h + 48));
            info.format = info.sampleSize == 8 ? k8BitOffsetBinaryFormat : k16BitBigEndianFormat;
        } else {
            info.format = Get32(h + 40);
            info.sampleSize = SInt16(Get16(h + 62));
        }
        break;
    default:
        return badFormat;
    }
    if (info.numChannels <= 0 || info.sampleSize <= 0 || samplesAt > n)
        return badFormat;
    info.sampleCount = SInt32(frames);
    info.buffer = const_cast<uint8_t*>(r) + samplesAt;
    if (sndInfo)
        *sndInfo = info;
    if (numFrames)
        *numFrames = frames;
    if (dataOffset)
        *dataOffset = samplesAt;
    return noErr;
}
