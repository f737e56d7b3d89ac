// From a QuickTime sample description to the parameters libavcodec needs to decode its media.
//
// The input is one sample description entry exactly as the movie stores it (big-endian, from its
// size field through its extension atoms). The result names the decoder, its extradata (avcC,
// hvcC, av1C, the decoder-specific info of an esds, glbl, alac, ...) and what the description
// says about the picture or the sound. Nothing here reads media data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace qt::codec {

enum class MediaKind { Video, Sound };

enum class MapResult {
    Ok,
    Malformed,    // the entry or one of its atoms does not hold together
    Unsupported   // a well-formed entry for a format no decoder here handles
};

struct CodecParametersDeleter {
    void operator()(AVCodecParameters* par) const { avcodec_parameters_free(&par); }
};
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersDeleter>;

// What the sound description says about packetisation, which the sample table alone does not:
// for the old constant-bitrate layouts (PCM, IMA4, µ-law...) a media sample is one frame and
// the bytes of a chunk are cut into packets of framesPerPacket frames, bytesPerPacket bytes.
struct SoundLayout {
    uint32_t framesPerPacket = 0; // 0: one media sample is one packet (AAC, ALAC, MP3...)
    uint32_t bytesPerPacket = 0;  // all channels
    double sampleRate = 0;        // the real rate: version 2's, the configuration's, the template's
    int channels = 0;             // the real count: the configuration's where it states one
    // The depth the sound is coded at where the coding keeps every bit: the sample width of
    // linear PCM, the source depth an ALAC or FLAC stream states. 0 for lossy codings (and
    // for µ-law and A-law, whose 8 bits stand for 16).
    int sourceBits = 0;
    bool floatSamples = false;    // linear PCM of 32- or 64-bit floats
    bool hasChannelLayout = false; // par's layout came from a 'chan' or 'chnl' atom
};

struct CodecSetup {
    CodecParametersPtr par;
    uint32_t dataFormat = 0;      // the entry's four-char code
    SoundLayout sound;            // sound entries only
    bool hasColourAtom = false;   // the colour fields of par came from a colr atom
};

// One format the layer maps to a decoder: its four-character code and the decoder's codec
// (for sound formats whose decoder depends on the sample size, the 16-bit one).
struct KnownFormat {
    MediaKind kind;
    uint32_t fourcc;
    AVCodecID id;
};
// The index-th (from 0) format of the tables, video first; false past the end.
bool KnownFormatAt(size_t index, KnownFormat& format);

// Fills setup from the entry. Ok means setup.par names a decoder avcodec_find_decoder knows.
// A sound entry's channels and rate come from the codec's own configuration where it states
// them (SoundConfig.h), its template fields otherwise; mediaTimeScale (0: not known) is the
// rate of last resort, for an entry whose 16.16 field reads 0.
MapResult MapSampleDescription(MediaKind kind, const uint8_t* entry, size_t size,
                               CodecSetup& setup, double mediaTimeScale = 0);

} // namespace qt::codec
