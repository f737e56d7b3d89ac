#include "quicktime/codec/SoundDurations.h"

#include "quicktime/codec/Decoder.h"
#include "quicktime/mov/time_math.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace qt::codec {
namespace {

// A packet larger than this is not read to learn its length.
constexpr uint32_t kMaxProbedBytes = 1u << 20;

// The media ticks one packet decodes to on a fresh decoder; 0 when it decodes to nothing.
int64_t DecodedLengthMedia(const MovieRecord& movie, const MediaRecord& media, uint32_t sample)
{
    const mov::SampleTable& table = media.samples;
    const uint32_t index = table.DescriptionIndex(sample);
    if (index == 0 || index > media.descriptions.size())
        return 0;
    const auto& entry = media.descriptions[index - 1];
    CodecSetup setup;
    if (MapSampleDescription(MediaKind::Sound, entry.bytes.data(), entry.bytes.size(), setup) != MapResult::Ok)
        return 0;
    const uint32_t size = table.Size(sample);
    if (size == 0 || size > kMaxProbedBytes)
        return 0;
    CodecContextPtr decoder = OpenDecoder(setup);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!decoder || !packet || !frame || av_new_packet(packet.get(), int(size)) < 0)
        return 0;
    if (!movie.file->ReadAt(table.Offset(sample), packet->data, size))
        return 0;
    int64_t frames = 0;
    int rate = 0;
    const auto take = [&]() {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            frames += std::max(0, frame->nb_samples);
            rate = frame->sample_rate;
            av_frame_unref(frame.get());
        }
    };
    if (avcodec_send_packet(decoder.get(), packet.get()) >= 0)
        take();
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    if (frames <= 0 || rate <= 0)
        return 0;
    return mov::ScaleTimeCeil(frames, rate, media.timeScale);
}

// Shortens the edits over the media spans the revision took out (each [from, from + lost) in
// the media's times before it, in increasing order) by what they showed of them; media times
// after a span move up by its length, and movie times after a shortened edit by what it lost.
// Empty edits stay. An edit keeps showing the samples it showed: the samples after a damaged
// one that it did not reach before, it does not reach now. Each edit is rounded once, down to
// the movie's clock (often much coarser than the media's) so that it shows nothing it did not
// show, except an edit that reached the media's old end, which rounds up as an edit of the
// whole media does.
void ShortenEdits(TrackRecord& track, const std::vector<std::pair<int64_t, int64_t>>& lost,
                  int64_t oldMediaEndMedia)
{
    const int64_t movieScale = track.movie->originalTimeScale;
    const int64_t mediaScale = track.media.timeScale;
    std::vector<mov::EditSegment> kept;
    int64_t start = 0;
    for (mov::EditSegment segment : track.edits.segments) {
        segment.startMovie = start;
        if (segment.mediaStartMedia >= 0) {
            const int64_t mediaSpan = mov::ScaleTimeCeil(segment.durationMovie, movieScale, mediaScale);
            const int64_t segFrom = segment.mediaStartMedia;
            const int64_t segTo = segFrom + mediaSpan;
            int64_t lostBefore = 0, lostInside = 0;
            for (const auto& [from, length] : lost) {
                const int64_t to = from + length;
                lostBefore += std::max<int64_t>(0, std::min(to, segFrom) - from);
                lostInside += std::max<int64_t>(0, std::min(to, segTo) - std::max(from, segFrom));
            }
            segment.mediaStartMedia = segFrom - lostBefore;
            if (lostInside > 0) {
                const bool toTheEnd = segTo >= oldMediaEndMedia;
                // What the edit showed of the media, less the stretches taken out.
                const int64_t keptMedia = (toTheEnd ? oldMediaEndMedia - segFrom : mediaSpan) - lostInside;
                segment.durationMovie =
                    keptMedia <= 0 ? 0
                    : toTheEnd     ? mov::ScaleTimeCeil(keptMedia, mediaScale, movieScale)
                                   : mov::ScaleTimeFloor(keptMedia, mediaScale, movieScale);
            }
        }
        if (segment.durationMovie <= 0)
            continue;
        kept.push_back(segment);
        start += segment.durationMovie;
    }
    track.edits.segments = std::move(kept);
}

void ReviseTrack(const MovieRecord& movie, TrackRecord& track)
{
    MediaRecord& media = track.media;
    const mov::SampleTable& table = media.samples;
    const int32_t scale = media.timeScale;
    // An unusable track (damaged tables, encryption) shows nothing and is not read.
    if (track.unusableErr != noErr || media.mediaType != SoundMediaType || scale <= 0 ||
        table.SampleCount() == 0 || table.HasCompositionOffsets())
        return;
    // Only packets: a constant-layout track (PCM, IMA4) counts its frames in its table.
    for (const auto& entry : media.descriptions) {
        CodecSetup setup;
        if (MapSampleDescription(MediaKind::Sound, entry.bytes.data(), entry.bytes.size(), setup) != MapResult::Ok ||
            setup.sound.framesPerPacket != 0)
            return;
    }
    // A sample stating no more than the slack cannot be damaged: the candidates are found
    // without decoding anything.
    const int64_t slack = kSlackSeconds * int64_t(scale);
    std::vector<std::pair<uint32_t, uint32_t>> revised;
    int64_t longest = 0;
    int probed = 0;
    for (uint32_t s = 0; s < table.SampleCount();) {
        const uint32_t stated = table.DurationMedia(s);
        if (int64_t(stated) <= slack) {
            s = table.TimeRunEnd(s);  // the rest of its run states the same
            continue;
        }
        int64_t decoded = 0;
        if (probed < kMaxProbedSamples) {
            ++probed;
            decoded = DecodedLengthMedia(movie, media, s);
            longest = std::max(longest, decoded);
        }
        if (decoded == 0)
            decoded = longest;
        if (decoded > 0 && IsDamagedDuration(stated, decoded, scale))
            revised.push_back({s, uint32_t(decoded)});
        ++s;
    }
    if (revised.empty())
        return;
    // The spans taken out, in the media's times before the revision.
    std::vector<std::pair<int64_t, int64_t>> lost;
    for (const auto& [sample, duration] : revised) {
        const int64_t stated = table.DurationMedia(sample);
        lost.push_back({table.DecodeTimeMedia(sample) + duration, stated - duration});
    }
    const int64_t oldMediaEnd = std::max(media.durationMedia, table.DisplayEndMedia());
    if (!media.samples.ReviseDurations(revised))
        return;
    const int64_t beforeMovie = track.edits.DurationMovie();
    ShortenEdits(track, lost, oldMediaEnd);
    media.durationMedia = media.samples.DecodeDurationMedia();
    // A cut track still says how much more the file declared, less what the revision took.
    const int64_t afterMovie = track.edits.DurationMovie();
    track.declaredDurationMovie = std::max(afterMovie, track.declaredDurationMovie - (beforeMovie - afterMovie));
    track.damagedDurations = uint32_t(revised.size());
}

} // namespace

bool IsDamagedDuration(int64_t statedMedia, int64_t decodedMedia, int32_t mediaScale)
{
    if (decodedMedia <= 0 || mediaScale <= 0)
        return false;
    const int64_t excess = statedMedia - decodedMedia;
    return excess > kSlackSeconds * int64_t(mediaScale) && statedMedia > kSlackFactor * decodedMedia;
}

void ReviseDamagedSoundDurations(MovieRecord& movie)
{
    for (auto& track : movie.tracks)
        ReviseTrack(movie, *track);
}

} // namespace qt::codec
