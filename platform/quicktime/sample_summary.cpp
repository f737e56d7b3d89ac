// QTSourceGetMediaSampleSummary: the sync samples and the decode durations of a media, run by
// run (a run of equal durations, the gap between two sync samples) rather than sample by
// sample, so a long track costs its runs, not its samples.
#include "quicktime/QTSourceSamples.h"

#include "quicktime/MacErrors.h"
#include "quicktime/mov/diagnostics.h"
#include "quicktime/mov/movie_model.h"

#include <algorithm>
#include <numeric>

extern "C" OSErr QTSourceGetMediaSampleSummary(Media theMedia, QTSourceSampleSummary* summary)
{
    if (!theMedia)
        return mov::Fail(invalidMedia, "QTSourceGetMediaSampleSummary: no media");
    if (!summary)
        return mov::Fail(paramErr, "QTSourceGetMediaSampleSummary: no summary");
    *summary = QTSourceSampleSummary{};
    const mov::SampleTable& table = theMedia->samples;
    const uint32_t cSamples = std::min<uint32_t>(table.SampleCount(), 0x7FFFFFFF);
    summary->sampleCount = SInt32(cSamples);

    // Sync samples: from each one to the next; the samples before the first are a run too.
    uint32_t cSync = 0;
    uint32_t largest = 0;
    uint32_t runStart = 0;
    for (uint32_t sync = table.FirstSyncAtOrAfter(0); sync < cSamples; sync = table.FirstSyncAtOrAfter(sync + 1)) {
        largest = std::max(largest, sync - runStart);
        runStart = sync;
        ++cSync;
    }
    largest = std::max(largest, cSamples - runStart);
    summary->syncSampleCount = SInt32(cSync);
    summary->largestSyncRun = SInt32(largest);

    // Durations, one run of equal ones at a time.
    int64_t gcd = 0;
    bool constant = true;
    for (uint32_t index = 0; index < cSamples;) {
        const uint32_t end = std::min(table.TimeRunEnd(index), cSamples);
        const int64_t duration = table.DurationMedia(index);
        if (duration <= 0 || end <= index) {
            gcd = 0;
            break;
        }
        if (index == 0)
            summary->firstDuration = duration;
        // Every sample but the last must last the first one's duration.
        else if (duration != summary->firstDuration && index != cSamples - 1)
            constant = false;
        gcd = std::gcd(gcd, duration);
        index = end;
    }
    summary->durationGcd = gcd;
    summary->constantDurations = gcd > 0 && constant;
    mov::SetMoviesError(noErr);
    return noErr;
}
