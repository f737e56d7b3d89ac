// Writing a sound resource ('snd ', format 1) into a Memory Manager handle: the sound list with
// one sampled-synth modifier and one bufferCmd, the header kind that fits the samples, then
// room for the samples themselves. ParseSndHeader (Sound.h) reads it back.
#pragma once

#include "quicktime/MacTypes.h"

#include <cstdint>

namespace qt::sound {

struct PcmFormat {
    int channels = 0;          // 1..
    int bitsPerSample = 0;     // 8 (offset binary), 16, 24, 32 (signed little-endian)
    uint64_t rate = 0;         // 16.16 frames per second, in 64 bits: rates past 65535 Hz fit

    int BlockAlign() const { return channels * bitsPerSample / 8; }
};

// Bytes from the start of the resource to the first sample, for the header kind that fits:
// standard for mono 8-bit, extended for other 8-bit layouts, compressed ('sowt') otherwise.
// A rate past what the header's 16.16 field holds (65536 Hz and up) reads 0 there; the
// extended and compressed headers' 80-bit AIFF rate field holds it whole.
uint32_t SoundResourceHeaderSize(const PcmFormat& format);

// Writes the list and the header for frames frames at the start of resource, which must hold
// SoundResourceHeaderSize(format) bytes. The samples go right after.
void WriteSoundResourceHeader(uint8_t* resource, const PcmFormat& format, uint32_t frames);

} // namespace qt::sound
