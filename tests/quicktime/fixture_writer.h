// Writes small QuickTime movies with exact control over every field the QuickTime layer
// reads: time scales, edit lists, enabled flags, sample tables, sample descriptions, header
// compression and atom size forms. Used by the QuickTime layer's tests and by later suites
// (the sample data of 'raw ', '2vuy', 'twos' and 'sowt' tracks is real media they can decode).
//
// The file is laid out as ftyp, mdat (every track's samples, track after track, chunk by
// chunk), moov; or ftyp, moov, mdat when the media data runs to the end of the file. Nothing here is shared between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qtfixture {

constexpr uint32_t FourCC(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

struct Edit {
    uint64_t durationMovie; // in the movie's time scale
    int64_t mediaTime;      // -1: an empty edit
    int32_t rate = 0x10000;
};

struct VideoFormat {
    uint32_t codec = FourCC("raw ");
    int16_t width = 16;
    int16_t height = 16;
    int16_t depth = 24;
};

struct SoundFormat {
    uint32_t codec = FourCC("twos");
    int16_t version = 0;           // 0, 1 or 2
    int16_t channels = 2;
    int16_t sampleSize = 16;
    uint32_t sampleRateFixed = 44100u << 16; // the 16.16 field of versions 0 and 1
    // Version 1.
    uint32_t samplesPerPacket = 1;
    uint32_t bytesPerPacket = 2;
    uint32_t bytesPerFrame = 4;
    uint32_t bytesPerSample = 2;
    // Version 2.
    double sampleRate = 44100.0;
    uint32_t constBitsPerChannel = 16;
    uint32_t formatFlags = 0;
    uint32_t constBytesPerPacket = 4;
    uint32_t constFramesPerPacket = 1;
};

struct Track {
    uint32_t mediaType = FourCC("vide");
    bool enabled = true;
    int32_t mediaTimeScale = 600;
    uint32_t mediaDurationOverride = 0; // 0: the sum of sample durations
    VideoFormat video;
    SoundFormat sound;
    std::vector<uint8_t> descriptionExtension; // appended to the sample description as stored
    uint16_t dataRefIndex = 1;
    bool externalDataRef = false;  // the data reference names another file ('alis', not self)
    // The data reference is 'url ' without the self flag: location holds its text ("" for none).
    bool urlDataRef = false;
    std::string urlLocation;

    // One entry per sample.
    std::vector<uint32_t> durations;
    std::vector<uint32_t> sizes;           // ignored when constantSize is set
    uint32_t constantSize = 0;
    std::vector<int32_t> compositionOffsets; // empty: no ctts
    bool writeSyncTable = false;
    std::vector<uint32_t> syncSamples;     // 1-based
    uint32_t samplesPerChunk = 1;

    bool writeEdits = false;
    std::vector<Edit> edits;
    int16_t width = 0;  // tkhd, whole pixels; 0: the video format's size
    int16_t height = 0;
    // The bytes of sample i (size bytes); default: a pattern from the track and sample index.
    std::function<std::string(uint32_t index, uint32_t size)> content;

    // The sample description's four-character code for media other than video and sound.
    uint32_t otherFormat = FourCC("none");
    uint16_t language = 0x55C4;      // mdhd: packed ISO 639-2/T ("und") or a Macintosh code
    std::string handlerName;         // hdlr's name, written as a Pascal string
    std::string extendedLanguage;    // elng, written when not empty
    std::string userData;            // the children of the track's udta, written when not empty
    // tref: one child per entry, naming track ids.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> references;
};

struct Movie {
    int32_t movieTimeScale = 600;
    std::vector<Track> tracks;
    bool version1Headers = false; // mvhd, tkhd, mdhd and elst in their 64-bit form
    bool sixtyFourBitSizes = false; // mdat with a 64-bit size field, chunk offsets in co64
    bool compressHeader = false;  // moov holds only cmov (zlib)
    bool compactSizes = false;    // stz2 with 16-bit fields instead of stsz
    bool mdatToEndOfFile = false; // ftyp, moov, then mdat with size 0 (to the end of the file)
    // ftyp, a moov whose sample tables are empty (with mvex), then one movie fragment: moof
    // with a traf per track whose trun gives every sample's duration and size, and its mdat.
    // Tracks must give explicit sample sizes (no constantSize); edits stay in the moov.
    bool fragmented = false;
    bool movieFirst = false;      // ftyp, moov, then mdat with its size (as a streaming writer lays it out)
    std::string userData;         // the children of the movie's udta, written when not empty
    std::string afterTracks;      // whole atoms written in moov after the tracks (a 'meta', say)
};

// One atom: its 32-bit size, type and body.
std::string AtomBytes(uint32_t type, const std::string& body);
// ISO 639-2/T letters packed as the media header stores them ("eng" -> 0x15C7).
uint16_t PackedLanguage(const char (&letters)[4]);

// A video track of count frames of frameDuration media ticks each.
Track VideoTrack(int16_t width, int16_t height, int16_t depth, int32_t mediaTimeScale, uint32_t frameDuration,
                 uint32_t count, uint32_t codec = FourCC("raw "));
// An uncompressed sound track: one sample per frame as QuickTime stores it, chunks of
// framesPerChunk frames.
Track SoundTrack(uint32_t sampleRateFixed, int16_t channels, int16_t sampleSize, uint32_t frames,
                 uint32_t codec = FourCC("twos"), uint32_t framesPerChunk = 1024);

std::string WriteMovie(const Movie& movie);
// Writes bytes to path; false on failure.
bool WriteFile(const std::string& path, const std::string& bytes);

} // namespace qtfixture
