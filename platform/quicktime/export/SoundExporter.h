// The state of a sound export component instance ('spit', 'snd '): the PCM format it produces
// and the decoder it keeps running over one track between spans.
//
// An instance belongs to whoever opened it and is used by one thread at a time (the movie's
// user serialises uses of the movie and of the component with it); the movie may be drawn on
// another thread meanwhile, which shares nothing with the exporter but the read-only movie
// and the thread-safe file reader. It keeps its own reference
// to the file of the track it is decoding, so a track seen again is recognised by the file it
// reads, never confused with a later movie that happens to reuse an address.
//
// Channels: the produced channels are those of the requested layout, in its order, or of the
// track's own when none is requested. Each one carries the decoded channel for the same
// speaker unchanged (sample for sample, only the sample width converted); a mono stream feeds
// every produced channel; a produced speaker the stream lacks is silent. A stream with
// speakers the produced layout lacks (a 5.1 stream in a track whose description says stereo)
// is mixed down by libswresample with this matrix: each speaker into the produced speakers of
// its side, the centre into left and right and the surrounds into their front side at 1/sqrt(2)
// (-3 dB), the LFE left out, and every coefficient then divided by the largest sum of
// coefficients of any produced channel when that sum is above 1, so that no output can pass
// full scale whatever the input.
//
// Timeline: positions are counted in output frames along the media's own timeline ("media
// frames" at the output rate); the edit list maps movie time onto it. Decoded sound is
// converted (libswresample) into the output format into a carry buffer that holds what the
// last span did not use, so a span that starts where the last one ended decodes on without a
// seek. A jump seeks to the packet holding the start (less the packets the codec needs to
// settle: the codec's own count or time, or more where a 'roll' sample group says so) and
// discards up to it.
#pragma once

#include "quicktime/Movies.h"
#include "quicktime/codec/Decoder.h"
#include "quicktime/export/SoundResource.h"
#include "quicktime/mov/movie_model.h"

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

struct SwrContext;

namespace qt::sound {

// An allocator whose resize leaves new bytes uninitialised: the exporter's buffers are always
// written right after they grow, and zeroing them first was one more pass over every frame.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using ByteBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

// Writes count 24-bit little-endian samples, the top three bytes of each of count
// little-endian 32-bit samples of src, into dst.
void PackTop24(const uint8_t* src, uint8_t* dst, size_t count);

// The result for a span that starts at or past the end of the track (nothing more to export),
// and for one that could not be decoded although the track goes on.
constexpr OSErr kSpanPastEndErr = endOfDataReached;
constexpr OSErr kSpanDecodeErr = invalidMedia;

class SoundExporter {
public:
    SoundExporter() = default;
    ~SoundExporter();
    SoundExporter(const SoundExporter&) = delete;
    SoundExporter& operator=(const SoundExporter&) = delete;

    // The format to produce; channels, bits and rate 0 take the track's own. Clears the
    // requested channel layout.
    OSErr SetFormat(const PcmFormat& format);
    // The speakers to produce, in order; paramErr when its count is not the format's.
    OSErr SetChannelLayout(const AVChannelLayout& layout);

    // Fills handle with the sound resource of [start, start + duration) of track, in the
    // movie's current time scale.
    OSErr Export(MovieRecord& movie, TrackRecord& track, Handle handle, int64_t start,
                 int64_t duration);

    uint64_t Seeks() const { return m_cSeeks; }
    uint64_t PacketsDecoded() const { return m_cPackets; }
    // Reads of the track's file for packets.
    uint64_t FileReads() const { return m_cFileReads; }

private:
    OSErr Attach(MovieRecord& movie, TrackRecord& track);
    void Detach();
    OSErr OpenDecoder(uint32_t descriptionIndex);
    bool SetUpResampler(const AVFrame& frame);
    // Writes count output frames from media frame position into dst.
    OSErr Produce(int64_t position, int64_t count, uint8_t* dst);
    OSErr Seek(int64_t position);
    // Decodes one more packet (or run of packets) and appends its output to the carry.
    // False at the end of the media or on a failure the decoder cannot go on from.
    bool DecodeMore();
    bool SendPacket();
    bool ReceiveAndConvert();
    void FillSilence(uint8_t* dst, int64_t frames) const;

    // Constant-layout tracks (PCM, IMA4...) are sent in runs of contiguous samples of one
    // chunk, up to about kRunFrames frames each, starting on a packet boundary.
    struct Run {
        uint32_t first = 0, end = 0; // samples [first, end)
        uint64_t offset = 0;         // in the file
        uint64_t bytes = 0;
    };
    bool Contiguous(uint32_t a, uint32_t b) const;
    uint32_t ChunkStart(uint32_t sample) const;
    bool RunAt(uint32_t first, Run& run) const;
    // True when a media sample is one frame (offsets inside a chunk follow from the layout, not
    // from the table's sample sizes); false when a sample is one packet.
    bool SamplesAreFrames(uint32_t chunkStart) const;
    uint32_t RunSamples(uint32_t chunkStart) const;

    // Output packing of the swr output (s32 for 24-bit, packed afterwards).
    int SwrBytesPerFrame() const;
    // Chooses libswresample's output layout and m_channelSource for a stream of layout in.
    void PlanChannels(const AVChannelLayout& in, AVChannelLayout& swrOut);
    // Writes frames frames of m_convert from src into dst in the produced format.
    void PackFrames(const uint8_t* src, uint8_t* dst, int64_t frames) const;

    PcmFormat m_requested;                 // as set; zero fields take the track's
    PcmFormat m_format;                    // in force for the attached track

    TrackRecord* m_pTrack = nullptr;       // identity of the attached track
    mov::FileReaderRef m_file;             // keeps the attached track's file alive
    codec::CodecSetup m_setup;
    codec::CodecContextPtr m_decoder;
    uint32_t m_descriptionIndex = 0;
    SwrContext* m_swr = nullptr;           // owned
    int m_swrInRate = 0, m_swrInFormat = -1, m_swrInChannels = 0;
    AVChannelLayout m_requestedLayout{};   // nb_channels 0: none requested; owned
    int m_swrOutChannels = 0;              // channels of a frame of m_convert
    // For each produced channel, the m_convert channel it copies; -1: silent. Identity when
    // libswresample mixes down.
    std::vector<int> m_channelSource;
    bool m_bPlainCopy = false;             // m_convert is the produced format already
    // The decoder's frames are what libswresample would make of them (the output's packed
    // sample format, speakers and rate): they are packed straight from the frame.
    bool m_bFrameIsSwrOutput = false;
    codec::PacketPtr m_packet;
    codec::FramePtr m_frame;

    // Media timeline, in output frames.
    double m_decodedRate = 0;              // frames per second of the decoded sound
    uint32_t m_nextSample = 0;             // next media sample to send
    bool m_bDraining = false;
    bool m_bAtEnd = false;                 // the decoder gave all it had
    bool m_bPositionKnown = false;         // m_carryEnd is a real position
    ByteBuffer m_carry;                    // converted frames not yet used
    size_t m_carryRead = 0;                // bytes of m_carry already used
    int64_t m_carryEnd = 0;                // media frame just after the last carried frame
    // Output frames [m_gapStart, m_gapEnd) the decoder gave nothing for since the last seek
    // (between one sample's output and the next's); empty when there is none.
    int64_t m_gapStart = 0, m_gapEnd = 0;
    ByteBuffer m_convert;                  // swr output before 24-bit packing
    uint64_t m_cSeeks = 0;
    uint64_t m_cPackets = 0;
    uint64_t m_cFileReads = 0;
    // Packets of one sample each (AAC, ALAC...) are small and lie side by side in their chunks:
    // they are read kReadAheadBytes at a time into m_readAhead, the file's bytes from
    // m_readAheadAt on, and taken from there (a read a packet was 26,000 reads for ten
    // minutes of AAC).
    static constexpr size_t kReadAheadBytes = 64 * 1024;
    bool ReadPacketBytes(uint64_t offset, uint8_t* dst, size_t bytes);
    ByteBuffer m_readAhead;
    uint64_t m_readAheadAt = 0;
};

// The exporter behind an open sound export component instance; null for anything else. For
// the layer's tests and benchmarks, which read its counters.
SoundExporter* ExporterOf(ComponentInstance instance);

} // namespace qt::sound
