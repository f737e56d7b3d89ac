// qtplay_graph_bench seek <movie> rgb32|yuy2 <start s> <away s> <rounds>
//
// How long a seek takes to show its first frame, measured inside the process that plays: the
// graph of BenchGraph.h runs, and each round
//   1. seeks both pins through the graph's IMediaSeeking to <away> with the stop right behind
//      it, while they play on from the last round as fast as the sinks take samples (the time
//      that SetPositions call takes is printed too), and waits until both sinks have seen that
//      segment end (one frame at most was delivered): the decoder now stands at <away> and
//      both streaming threads are idle, as they are behind a renderer that holds its one
//      buffer;
//   2. seeks to <start> with the stop at the end (AM_SEEKING_AbsolutePositioning for both,
//      one restart per pin) and times, on a steady clock, from the SetPositions call to the
//      arrival at the video sink of the first sample of the new segment.
// <away> must lie in a later run of frames than <start> (after the next sync sample), so that
// every timed jump goes back and decodes from the sync sample at or before <start>.
//
// The first sample must be the frame at <start>: media start at or after <start> and less than
// its own duration after it, stream start its distance from <start>, in a segment of rate 1
// that begins at <start>. Anything else fails the run.
//
// Prints one line a round, "round <n>: <ms> ms ...", then the median and the minimum of the
// timed seeks.
#pragma once

#include "dshow/dshow.h"

int SeekRounds(const char* pszMovie, const GUID& videoSubtype, REFERENCE_TIME rtStart,
               REFERENCE_TIME rtAway, int cRounds);

// qtplay_graph_bench scrub <movie> rgb32|yuy2 <seeks> <seed> key|exact
//
// Scrubbing: <seeks> seeks through the graph's IMediaSeeking to positions drawn at random
// (a fixed generator and <seed>, so both kinds meet the same positions) over the movie but
// its last second, each with the stop right behind it (one frame a seek, the pins idle before
// the next), timed on a steady clock from the SetPositions call to the first frame at the
// video sink. "key" seeks with AM_SEEKING_SeekToKeyFrame (the frame is the key frame at or
// before the position, whose time ReturnTime gives); "exact" without (the frame on screen at
// the position). Prints the total, median, minimum and maximum.
int ScrubRounds(const char* pszMovie, const GUID& videoSubtype, int cSeeks, unsigned uSeed,
                bool bKeyFrames);
