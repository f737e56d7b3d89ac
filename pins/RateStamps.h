// The stream times of a pin whose samples follow the playback rate (video, subtitles): a
// sample starting at media time t is stamped rtBaseStream + (t - rtBaseMedia) / dRate, each
// stamp from the base, so they neither drift nor leave gaps. At rate 1 this is the media time
// less a fixed offset.
//
// Owned by its pin and guarded by that pin's m_cPositionLock.
#pragma once

#include "baseclasses/saturatingtime.h"

struct CRateStamps {
    REFERENCE_TIME rtBaseMedia = 0;
    REFERENCE_TIME rtBaseStream = 0;
    // The rate the stamps are divided by: the one in force when the pin was last positioned,
    // or the one the current segment announced when that is newer.
    double dRate = 1.0;

    REFERENCE_TIME StreamTime(REFERENCE_TIME rtMedia) const {
        return SaturatingAddTime(rtBaseStream,
                                 TimeAtRate(SaturatingSubtractTime(rtMedia, rtBaseMedia), dRate));
    }

    // The stamps go on from stream time rtStream at media time rtMedia at dNewRate.
    void Rebase(REFERENCE_TIME rtMedia, REFERENCE_TIME rtStream, double dNewRate) {
        rtBaseMedia = rtMedia;
        rtBaseStream = rtStream;
        dRate = dNewRate;
    }

    // A segment's rate changed without a repositioning (which fixes both rates together): the
    // stamps go on from here at the segment's rate.
    void FollowSegmentRate(double dSegmentRate, REFERENCE_TIME rtMedia, REFERENCE_TIME rtStream) {
        if (dSegmentRate != dRate) Rebase(rtMedia, rtStream, dSegmentRate);
    }
};
