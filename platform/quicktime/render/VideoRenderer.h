// Draws a movie's video into the world it is bound to: the frame shown at the movie's current
// time, top row first, at the movie box's size.
//
// One VideoRenderer per movie, made on first need and hung on the movie record (renderState),
// disposed of with the movie. Every call comes from the movie's drawing thread (one at a time,
// the movie's user sees to that), while sound may be exported from the same movie on another
// thread: the renderer shares nothing with the exporter but the read-only movie and the
// thread-safe file reader. WorldDisposed may come from whichever thread disposes the world,
// under the world lock, and only clears the binding.
//
// Cost: frames asked for in order decode each sample once; the decoder keeps its state and the
// frames it produced ahead of the one asked for. A jump decodes from the nearest sync sample
// at or before the sample wanted, never from the start.
#pragma once

#include "quicktime/codec/Decoder.h"
#include "quicktime/mov/movie_model.h"
#include "quicktime/render/FrameConverter.h"
#include "quicktime/render/FrameOrienter.h"
#include "quicktime/render/GWorld.h"

#include <deque>
#include <vector>

namespace qt::render {

class VideoRenderer final : public WorldObserver {
public:
    explicit VideoRenderer(MovieRecord& movie);
    ~VideoRenderer();
    VideoRenderer(const VideoRenderer&) = delete;
    VideoRenderer& operator=(const VideoRenderer&) = delete;

    // The renderer of movie, made when it has none.
    static VideoRenderer* Of(MovieRecord& movie);

    // Binds the movie to port (null unbinds).
    void Bind(CGrafPtr port, GDHandle device);
    // Marks the picture as needing to be drawn even if the time has not changed.
    void Invalidate() { m_bDirty = true; }
    // The tracks' enabled flags changed: draws the first enabled video track from now on,
    // with a decoder of its own when that is another track.
    void ChooseTrackAgain();
    // Draws the frame at the movie's current time into the bound world when it is not there
    // yet. noErr also when there is nothing to draw (no world, no video at that time).
    OSErr Draw();

    void WorldDisposed(GWorldPtr world) override;

    // Counters for tests and benchmarks: packets sent to the decoder, seeks made, the threads
    // of the open decoder (0 when none is open).
    uint64_t PacketsDecoded() const { return m_cPacketsSent; }
    uint64_t Seeks() const { return m_cSeeks; }
    int DecoderThreads() const { return m_decoder ? m_decoder->thread_count : 0; }
    int ConverterThreads() const { return m_converter.ThreadCount(); }
    // The decoded picture last drawn (null before the first draw and after a failed one).
    const AVFrame* CurrentPicture() const { return m_current.get(); }

private:
    struct Pending {
        codec::FramePtr frame;
        int64_t displayMedia;
    };

    TrackRecord* ChooseTrack() const;
    OSErr OpenFor(uint32_t descriptionIndex);
    void Seek(uint32_t syncSample);
    // Decodes until the frame displayed at displayMedia is m_current. False when the decoder
    // could produce nothing usable.
    bool DecodeTo(uint32_t sample, int64_t displayMedia);
    bool SendNextPacket();
    bool ReceiveFrames();

    MovieRecord& m_movie;
    TrackRecord* m_pTrack = nullptr;       // the enabled video track drawn (ChooseTrack)
    GWorldPtr m_world = nullptr;           // observed world; guarded by the world lock for clears
    codec::CodecSetup m_setup;
    codec::CodecContextPtr m_decoder;
    uint32_t m_descriptionIndex = 0;       // of m_decoder; 0 when none is open
    ColourHints m_hints;
    QTSourceOrientation m_orientation{};   // of m_pTrack's matrix
    FrameOrienter m_orienter;
    FrameConverter m_converter;
    uint32_t m_nextSend = 0;               // decode index of the next packet to send
    bool m_bDraining = false;              // the decoder was sent its end of stream
    int64_t m_lastDisplayMedia = INT64_MIN; // display time of the newest frame taken out
    std::deque<Pending> m_pending;         // frames out of the decoder, display order
    codec::FramePtr m_current;             // the frame in the world (or to be drawn again)
    int64_t m_currentSample = -1;          // decode index of m_current's sample
    int64_t m_drawnSample = -1;            // what the world holds; -1: nothing known
    GWorldPtr m_drawnWorld = nullptr;
    bool m_bDirty = true;
    std::vector<uint8_t> m_packetBytes;
    codec::PacketPtr m_packet;
    uint64_t m_cPacketsSent = 0;
    uint64_t m_cSeeks = 0;
};

} // namespace qt::render
