#include "quicktime/render/VideoRenderer.h"

#include "quicktime/MacErrors.h"
#include "quicktime/mov/time_math.h"

#include <algorithm>

extern "C" {
#include <libavutil/error.h>
}

namespace qt::render {
namespace {

// A sample larger than this is not a picture this layer will hold in memory.
constexpr uint32_t kMaxSampleBytes = 512u << 20;

void DisposeRenderer(void* state)
{
    delete static_cast<VideoRenderer*>(state);
}

// The sample drawn at movie time value (in scale): the one shown just before value + 1/2
// tick, that is the last sample whose start, rounded to the nearest tick of scale, is value or
// earlier. Movie times handed out (GetMovieNextInterestingTime) are sample starts rounded to
// nearest, and of several starts that round to one tick the first is handed out; drawing at
// such a time gives the sample that was found, or the last of those that share its tick, also
// when the movie scale is coarser than the media's. -1 when the track shows nothing then.
int64_t SampleDrawnAt(const TrackRecord& track, int64_t value, int32_t scale)
{
    if (scale <= 0 || value < 0)
        return -1;
    const int64_t movieScale = track.movie->originalTimeScale;
    const int64_t mediaScale = track.media.timeScale;
    // X = (value + 1/2) / scale seconds = endNumerator / (2 * scale * movieScale).
    const mov::Wide endNumerator = (2 * mov::Wide(value) + 1) * movieScale;
    const mov::Wide halfTicks = 2 * mov::Wide(scale);
    // The last movie tick (original scale) before X.
    const int64_t tMovie = int64_t(-mov::FloorDiv(-endNumerator, halfTicks)) - 1;
    const int64_t g = track.edits.SegmentAt(tMovie);
    if (g < 0)
        return -1;
    const mov::EditSegment& segment = track.edits.segments[size_t(g)];
    if (segment.mediaStartMedia < 0)
        return -1;
    // The last media tick before X: mediaStart + ceil((X - start / movieScale) * mediaScale) - 1.
    const mov::Wide numerator = (endNumerator - mov::Wide(segment.startMovie) * halfTicks) * mediaScale;
    const mov::Wide denominator = halfTicks * movieScale;
    int64_t media = segment.mediaStartMedia + int64_t(-mov::FloorDiv(-numerator, denominator)) - 1;
    const int64_t segmentEndMedia = segment.mediaStartMedia +
        mov::ScaleTimeCeil(segment.durationMovie, movieScale, mediaScale) - 1;
    media = std::min(std::max(media, segment.mediaStartMedia), segmentEndMedia);
    return track.media.samples.SampleAtDisplayTime(media);
}

int64_t FrameDisplayTime(const AVFrame& frame)
{
    if (frame.pts != AV_NOPTS_VALUE)
        return frame.pts;
    return frame.best_effort_timestamp;
}

} // namespace

VideoRenderer::VideoRenderer(MovieRecord& movie)
    : m_movie(movie), m_packet(av_packet_alloc())
{
    m_pTrack = ChooseTrack();
    QTSourceGetMatrixOrientation(m_pTrack ? &m_pTrack->matrix : nullptr, &m_orientation);
}

VideoRenderer::~VideoRenderer()
{
    RemoveWorldObserver(m_world, this);
}

VideoRenderer* VideoRenderer::Of(MovieRecord& movie)
{
    if (movie.renderState)
        return static_cast<VideoRenderer*>(movie.renderState);
    auto* renderer = new VideoRenderer(movie);
    movie.renderState = renderer;
    movie.disposeRenderState = &DisposeRenderer;
    return renderer;
}

TrackRecord* VideoRenderer::ChooseTrack() const
{
    for (const auto& track : m_movie.tracks)
        if (track->enabled && track->media.mediaType == VideoMediaType &&
            !track->media.descriptions.empty() && track->media.samples.SampleCount() > 0)
            return track.get();
    return nullptr;
}

void VideoRenderer::ChooseTrackAgain()
{
    TrackRecord* pTrack = ChooseTrack();
    if (pTrack == m_pTrack)
        return;
    m_pTrack = pTrack;
    QTSourceGetMatrixOrientation(m_pTrack ? &m_pTrack->matrix : nullptr, &m_orientation);
    m_decoder.reset();
    m_descriptionIndex = 0;
    m_pending.clear();
    m_nextSend = 0;
    m_bDraining = false;
    m_lastDisplayMedia = INT64_MIN;
    m_current.reset();
    m_currentSample = -1;
    m_drawnSample = -1;
    m_bDirty = true;
}

void VideoRenderer::Bind(CGrafPtr port, GDHandle device)
{
    if (port != m_world) {
        RemoveWorldObserver(m_world, this);
        m_world = port;
        AddWorldObserver(m_world, this);
        m_drawnWorld = nullptr;
    }
    m_movie.gworld = port;
    m_movie.gdevice = port ? device : nullptr;
    m_bDirty = true;
}

void VideoRenderer::WorldDisposed(GWorldPtr world)
{
    if (world != m_world)
        return;
    m_world = nullptr;
    m_drawnWorld = nullptr;
    m_movie.gworld = nullptr;
    m_movie.gdevice = nullptr;
}

OSErr VideoRenderer::OpenFor(uint32_t descriptionIndex)
{
    m_decoder.reset();
    m_descriptionIndex = 0;
    const auto& descriptions = m_pTrack->media.descriptions;
    if (descriptionIndex == 0 || descriptionIndex > descriptions.size())
        return invalidSampleDescIndex;
    const auto& entry = descriptions[descriptionIndex - 1];
    if (codec::MapSampleDescription(codec::MediaKind::Video, entry.bytes.data(), entry.bytes.size(),
                                    m_setup) != codec::MapResult::Ok)
        return cantFindHandler;
    const mov::SampleTable& table = m_pTrack->media.samples;
    codec::PictureWork work;
    work.pixels = int64_t(m_setup.par->width) * m_setup.par->height;
    if (table.SampleCount() > 0)
        work.averageSampleBytes = int64_t(table.BytesBefore(table.SampleCount()) / table.SampleCount());
    const int threads = codec::VideoDecodeThreads(m_movie.decodeThreads, work);
    m_decoder = codec::OpenDecoder(m_setup, threads);
    if (!m_decoder)
        return cantOpenHandler;
    // The conversion after each decode is the one serial step left: it is cut into as many
    // bands as the setting asks for threads, or automatically as there are cores when the
    // picture is large enough.
    m_converter.SetThreadCount(codec::ConversionThreads(m_movie.decodeThreads, work));
    m_hints = {};
    if (m_setup.hasColourAtom) {
        m_hints.matrix = m_setup.par->color_space;
        m_hints.range = m_setup.par->color_range;
    }
    m_descriptionIndex = descriptionIndex;
    m_pending.clear();
    m_nextSend = 0;
    m_bDraining = false;
    m_lastDisplayMedia = INT64_MIN;
    return noErr;
}

void VideoRenderer::Seek(uint32_t syncSample)
{
    avcodec_flush_buffers(m_decoder.get());
    m_pending.clear();
    m_nextSend = syncSample;
    m_bDraining = false;
    m_lastDisplayMedia = INT64_MIN;
    ++m_cSeeks;
}

bool VideoRenderer::SendNextPacket()
{
    const mov::SampleTable& table = m_pTrack->media.samples;
    if (m_bDraining)
        return false;
    if (m_nextSend >= table.SampleCount()) {
        avcodec_send_packet(m_decoder.get(), nullptr);
        m_bDraining = true;
        return true;
    }
    const uint32_t index = m_nextSend;
    // A sample of another description needs another decoder; the stream ends here for this one.
    if (table.DescriptionIndex(index) != m_descriptionIndex) {
        avcodec_send_packet(m_decoder.get(), nullptr);
        m_bDraining = true;
        return true;
    }
    const mov::SampleInfo info = table.Sample(index);
    AVPacket* pkt = m_packet.get();
    av_packet_unref(pkt);
    bool readable = info.size > 0 && info.size <= kMaxSampleBytes &&
                    av_new_packet(pkt, int(info.size)) == 0 &&
                    m_movie.file->ReadAt(info.offset, pkt->data, info.size);
    if (!readable) {
        // Truncated or unreadable media data: the sample is skipped, the decoder goes on.
        av_packet_unref(pkt);
        ++m_nextSend;
        return true;
    }
    pkt->pts = info.decodeTimeMedia + info.compositionOffsetMedia;
    pkt->dts = info.decodeTimeMedia;
    pkt->duration = info.durationMedia;
    if (info.sync)
        pkt->flags |= AV_PKT_FLAG_KEY;
    int err = avcodec_send_packet(m_decoder.get(), pkt);
    if (err == AVERROR(EAGAIN))
        return true; // frames must be taken out first; the packet is sent again next time
    ++m_nextSend;
    ++m_cPacketsSent;
    return true; // a packet the decoder refused (corrupt data) is skipped
}

bool VideoRenderer::ReceiveFrames()
{
    bool got = false;
    for (;;) {
        codec::FramePtr frame(av_frame_alloc());
        if (!frame)
            return got;
        int err = avcodec_receive_frame(m_decoder.get(), frame.get());
        if (err < 0)
            return got; // EAGAIN, end of stream, or a frame the decoder could not make
        const int64_t display = FrameDisplayTime(*frame);
        m_pending.push_back({std::move(frame), display});
        got = true;
    }
}

bool VideoRenderer::DecodeTo(uint32_t sample, int64_t displayMedia)
{
    const mov::SampleTable& table = m_pTrack->media.samples;
    const uint32_t description = table.DescriptionIndex(sample);
    // The sync sample to start from: at or before the target in decode order and not shown
    // after it. A picture that follows a sync sample in decode order but is shown before it
    // (a B-frame of an open GOP) needs the GOP before.
    uint32_t sync = table.SyncSampleAtOrBefore(sample);
    while (sync > 0 && table.DisplayTimeMedia(sync) > displayMedia)
        sync = table.SyncSampleAtOrBefore(sync - 1);
    if (description != m_descriptionIndex || !m_decoder) {
        if (OpenFor(description) != noErr)
            return false;
        Seek(sync);
    } else {
        const bool behind = displayMedia <= m_lastDisplayMedia;
        // A sync sample after the decoder's position and at or before the target: starting
        // over there decodes less than going on.
        const bool cheaperToSeek = sync > m_nextSend;
        const bool lost = m_bDraining && m_pending.empty();
        if (behind || cheaperToSeek || lost)
            Seek(sync);
    }

    codec::FramePtr fallback; // the newest frame before the target, for a target that is lost
    for (int guard = 0; guard < 1 << 20; ++guard) {
        while (!m_pending.empty()) {
            Pending& front = m_pending.front();
            if (front.displayMedia < displayMedia) {
                fallback = std::move(front.frame);
                m_lastDisplayMedia = front.displayMedia;
                m_pending.pop_front();
                continue;
            }
            if (front.displayMedia == displayMedia || !fallback) {
                // The target, or (when its own picture was lost) the next one after it.
                m_current = std::move(front.frame);
                m_lastDisplayMedia = front.displayMedia;
                m_pending.pop_front();
            } else {
                m_current = std::move(fallback);
            }
            m_currentSample = sample;
            return true;
        }
        if (ReceiveFrames())
            continue;
        if (!SendNextPacket())
            break;
    }
    if (fallback) {
        m_current = std::move(fallback);
        m_currentSample = sample;
        return true;
    }
    return false;
}

OSErr VideoRenderer::Draw()
{
    if (!m_world || !m_pTrack)
        return noErr;
    const int64_t sample = SampleDrawnAt(*m_pTrack, m_movie.currentTimeValue,
                                         m_movie.currentTimeScale);
    if (sample < 0)
        return noErr; // the track shows nothing at this time
    if (sample == m_drawnSample && m_drawnWorld == m_world && !m_bDirty)
        return noErr;

    const mov::SampleTable& table = m_pTrack->media.samples;
    if (sample != m_currentSample || !m_current) {
        // The picture drawn last goes back to the decoder's pool before the next is decoded,
        // so that an intra-only decoder writes each picture into the buffer the last one
        // left, still in the cache, instead of alternating between two (MJPEG at 1080p spent
        // a fifth longer in the decoder that way). The world keeps the last drawing.
        m_current.reset();
        if (!DecodeTo(uint32_t(sample), table.DisplayTimeMedia(uint32_t(sample)))) {
            m_currentSample = -1;
            return codec::codecErr;
        }
    }
    WorldLayout layout;
    uint8_t* pixels = WorldPixels(m_world, &layout);
    if (!pixels)
        return paramErr;
    // Drawn through the track's matrix: turned upright first, then converted into the world.
    const AVFrame* shown = m_orienter.Apply(*m_current, m_orientation);
    m_converter.SetDither(m_movie.dither);
    if (!shown || !m_converter.Convert(*shown, m_hints, layout, pixels))
        return codec::codecErr;
    m_drawnSample = sample;
    m_drawnWorld = m_world;
    m_bDirty = false;
    return noErr;
}

} // namespace qt::render
