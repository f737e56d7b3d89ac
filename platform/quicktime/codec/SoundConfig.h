// The channels and sample rate a sound codec's own configuration states: an AAC
// AudioSpecificConfig (and its program config element), a 'dac3' or 'dec3' atom, a 'dOps'
// atom, an ALACSpecificConfig, a FLAC STREAMINFO block. These decide over the sample entry's
// numChannels and 16.16 rate, which ISO files write as templates (2 channels, the media rate or
// 0 past 65535 Hz). Plain parsers over bounded bytes; nothing here reads media data.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace qt::codec {

struct StatedSound {
    int channels = 0;      // 0: the configuration does not say
    double rate = 0;       // 0: the configuration does not say
    uint64_t mask = 0;     // libavutil channel mask in native order when it names the speakers
    bool explicitSbr = false; // AAC: the configuration names spectral band replication
    int objectType = 0;    // AAC: the core audio object type
};

// AudioSpecificConfig (ISO 14496-3): object type, rate (and SBR's output rate), channel
// configuration 1 to 14 or the program config element's count. False when cut short.
bool ParseAudioSpecificConfig(const uint8_t* p, size_t n, StatedSound& out);

// The body of a 'dac3' (3 bytes) or a 'dec3' atom (the first independent substream and the
// channels its dependent substreams add). False when cut short or reserved.
bool ParseDac3(const uint8_t* p, size_t n, StatedSound& out);
bool ParseDec3(const uint8_t* p, size_t n, StatedSound& out);

// The body of a 'dOps' atom: its output channel count; Opus always decodes at 48 kHz.
bool ParseDOps(const uint8_t* p, size_t n, StatedSound& out);

// An Opus identification header ("OpusHead", little-endian fields) for libavcodec, from a
// 'dOps' body (big-endian fields), with a pre-skip of 0 (the movie's edit list trims it). Returns its size, 0 when dOps is malformed; out holds
// at least 19 + 2 + 255 bytes.
size_t OpusHeadFromDOps(const uint8_t* p, size_t n, uint8_t* out);

// ALACSpecificConfig (24 bytes, after the atom's version and flags): numChannels and sampleRate.
bool ParseAlacConfig(const uint8_t* p, size_t n, StatedSound& out);

// FLAC STREAMINFO body (34 bytes): rate and channels.
bool ParseFlacStreamInfo(const uint8_t* p, size_t n, StatedSound& out);

} // namespace qt::codec
