// How long the reader's audio blocks are and what it asks the exporter for when a whole block
// cannot be had. Plain arithmetic, kept apart so that it can be checked for any probe.
#pragma once

#include "win32/windows.h"

// Frames in one audio block, from the frame count a one-frame conversion probe yielded: the
// smallest multiple of it that is at least 2048 frames, or a tenth of a second at the
// converted sample rate (whole frames per second) when the probe yielded nothing. Saturates
// at the largest DWORD.
DWORD AudioBlockFrames(DWORD cProbeFrames, DWORD nConvertedSamplesPerSec);

// The frames asked for by shorter request iTry (0 to 3) for blocks of cBlockFrames:
// 2L / (iTry + 2), that is L, 2L/3, L/2 and 2L/5.
DWORD AudioShorterRequestFrames(DWORD cBlockFrames, int iTry);
