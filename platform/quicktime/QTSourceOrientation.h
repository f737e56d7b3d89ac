// How a track matrix turns the picture, when it turns it by a multiple of 90 degrees: the
// QuickTime layer's own helper, not part of QuickTime's API. The layer draws a track through
// such a matrix (upright, as the movie means it); any other matrix (a scale, a shear, a turn
// by another angle) is ignored and the picture drawn as stored.
#pragma once

#include "quicktime/ImageCompression.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QTSourceOrientation {
    Boolean isQuarterTurn;     // the matrix is one of the eight turns and mirrors of a square
    Boolean mirrored;          // the picture is flipped left to right, then turned
    Boolean exchangesSides;    // a turn of 90 or 270 degrees: width and height change places
    SInt16 degreesClockwise;   // 0, 90, 180 or 270, as seen on the screen
    // Where a drawn pixel (x', y') comes from in the stored picture of width w and height h:
    // x = sourceX[0] x' + sourceX[1] y' (+ w - 1 when that would be negative), likewise y.
    // Each factor is -1, 0 or 1. The identity when isQuarterTurn is false.
    SInt8 sourceX[2];
    SInt8 sourceY[2];
} QTSourceOrientation;

// Classifies matrix (its translation and projection columns play no part).
void QTSourceGetMatrixOrientation(const MatrixRecord* matrix, QTSourceOrientation* orientation);

#ifdef __cplusplus
}
#endif
