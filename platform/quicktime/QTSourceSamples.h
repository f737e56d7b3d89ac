// The QuickTime layer's own account of a media's samples as a whole, not part of QuickTime's
// API: what a caller would otherwise learn by asking for every sample in turn
// (SampleNumToMediaTime, GetMediaSample's flags), read from the sample table's runs.
#pragma once

#include "quicktime/Movies.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QTSourceSampleSummary {
    SInt32 sampleCount;        // as GetMediaSampleCount
    // Sync samples (those GetMediaSample gives without mediaSampleNotSync), and the most
    // samples from one of them up to the next or to the end, in decode order; the samples
    // before the first sync sample make such a run too. 0 and 0 without samples.
    SInt32 syncSampleCount;
    SInt32 largestSyncRun;
    // The decode durations, as SampleNumToMediaTime gives them: the first one, whether every
    // one but the last equals it, and their greatest common divisor; the divisor 0 and
    // constantDurations false once a sample lasts 0, firstDuration 0 when the first does.
    TimeValue64 firstDuration;
    Boolean constantDurations;
    TimeValue64 durationGcd;
} QTSourceSampleSummary;

// The summary of theMedia's samples. noErr; paramErr for a null summary; invalidMedia.
OSErr QTSourceGetMediaSampleSummary(Media theMedia, QTSourceSampleSummary* summary);

#ifdef __cplusplus
}
#endif
