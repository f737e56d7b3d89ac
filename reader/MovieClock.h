// Exact conversions between the reader's clocks and 100-ns reference time.
//
// A clock here is a time scale: lScale ticks per second (a movie's time scale, or the sample
// rate of a sound track). Every conversion between ticks and REFERENCE_TIME in the reader and
// the pins goes through these functions, so that a time stamped on one side reads back as the
// same tick on the other:
//
//   reference time -> ticks   rounds down:  t  = floor(rt * lScale / 10^7)
//   ticks -> reference time   rounds up:    rt = ceil(t * 10^7 / lScale)
//
// For lScale <= MOVIE_CLOCK_MAX_SCALE a tick's reference time lies less than one tick after the
// tick's exact time, so converting it back gives the same tick. A span from tick tStart that
// lasts cTicks is the difference of its converted end and start, so start + span is exactly
// the converted start of the next span. Lengths that stand on their own (a stream's duration,
// the nominal frame length) round to the nearest unit instead.
//
// Nothing here overflows: intermediate products are 128-bit and results saturate at the
// limits of their types. A scale of 0 or below is no clock; every conversion then gives 0.
#pragma once

#include "win32/windows.h"

// 100-ns units in one second.
constexpr LONGLONG MOVIE_CLOCK_UNITS = 10000000;
// The largest time scale the reader accepts; the round trip above holds up to it.
constexpr LONG MOVIE_CLOCK_MAX_SCALE = 10000000;

// The last tick at or before rt: floor(rt * lScale / 10^7), exact for every rt.
LONGLONG TicksFromReferenceTime(REFERENCE_TIME rt, LONG lScale);

// The first tick at or after rt: ceil(rt * lScale / 10^7), exact for every rt, saturating.
LONGLONG TicksAtOrAfterReferenceTime(REFERENCE_TIME rt, LONG lScale);

// The same tick as a 32-bit movie time. Movie times start at 0, so a time before the start
// gives 0; a time past what 32 bits hold gives the largest movie time, which lies past the end
// of every movie.
LONG MovieTimeFromReferenceTime(REFERENCE_TIME rt, LONG lScale);

// The reference time of tick t: ceil(t * 10^7 / lScale), saturating.
REFERENCE_TIME ReferenceTimeFromTicks(LONGLONG t, LONG lScale);

// The length of the span [tStart, tStart + cTicks) as the difference of its converted end and
// start, saturating.
REFERENCE_TIME ReferenceTimeSpanFromTicks(LONGLONG tStart, LONGLONG cTicks, LONG lScale);

// A length of cTicks on its own, rounded to the nearest 100 ns (halves away from zero),
// saturating: 1470 ticks at 44100 give 333,333; 441000 ticks at 44100 give 10 s exactly.
REFERENCE_TIME ReferenceDurationFromTicks(LONGLONG cTicks, LONG lScale);

// The truncated 100-ns units per tick, 10^7 / lScale, that the reader's unit fields hold.
LONG ReferenceTimeUnitOfScale(LONG lScale);
