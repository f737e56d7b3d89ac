// Damaged durations of compressed sound samples, revised when a movie is opened.
//
// A compressed sound sample (one packet: AAC, MP3, Opus...) that states a duration longer than
// it decodes to by more than kSlackSeconds, and by more than kSlackFactor times its decoded
// length, is damaged (a writer's or a fragment's broken field: one AAC packet of 2^31 ticks):
// it lasts its decoded length instead, the samples after it move up, and the edits that
// showed the damaged span are shortened by what it lost, so that the track ends where its
// sound does. Empty edits, which the file means, are kept. The revision runs once, on the
// opening thread, before the movie is handed out.
#pragma once

#include "quicktime/mov/movie_model.h"

#include <cstdint>

namespace qt::codec {

constexpr int64_t kSlackSeconds = 1;
constexpr int64_t kSlackFactor = 10;
// Damaged samples decoded to learn their length; the others take the longest length learnt
// (packets of one stream decode to one length, all but the last).
constexpr int kMaxProbedSamples = 8;

// Revises every sound track of movie; records in each track's damagedDurations how many
// samples it revised.
void ReviseDamagedSoundDurations(MovieRecord& movie);

// True when a sample stating statedMedia ticks that decodes to decodedMedia ticks is damaged,
// for a media of mediaScale ticks a second.
bool IsDamagedDuration(int64_t statedMedia, int64_t decodedMedia, int32_t mediaScale);

} // namespace qt::codec
