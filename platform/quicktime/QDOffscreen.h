// Off-screen graphics worlds: a port with its own device and pixel map, which a movie draws
// into once SetMovieGWorld binds it.
//
// A world owns its pixel memory, its pixel map handle and its device; DisposeGWorld frees all
// three. A world may be disposed while a movie is still bound to it: the movie then forgets it
// and draws nowhere until it is bound again.
#pragma once

#include "quicktime/MacTypes.h"
#include "quicktime/ImageCompression.h"
#include "quicktime/Quickdraw.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef CGrafPtr GWorldPtr;
typedef UInt32 GWorldFlags;
typedef short QDErr;

enum {
    pixPurge = 1L << 0,
    noNewDevice = 1L << 1,
    useTempMem = 1L << 2,
    keepLocal = 1L << 3,
    useDistantHdwrMem = 1L << 4,
    useLocalHdwrMem = 1L << 5,
    pixelsPurgeable = 1L << 6,
    pixelsLocked = 1L << 7,
    kNativeEndianPixMap = 1L << 8,
    kAllocDirectDrawSurface = 1L << 14
};

// QuickDraw's errors for worlds it cannot make.
enum {
    cNoMemErr = -152,
    cDepthErr = -157
};

// Makes a world of boundsRect's size in PixelFormat (one of the pixel-format codes
// of ImageCompression.h: '24BG', 'L565', 'L555', 'BGRA', 'yuvs'). cTable and aGDevice must be null (no
// indexed formats, the world gets its own device). noErr, paramErr, cDepthErr for a format it
// cannot hold, cNoMemErr.
QDErr QTNewGWorld(GWorldPtr* offscreenGWorld, OSType PixelFormat, const Rect* boundsRect,
                  CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags);
// A world over the caller's memory: rows rowBytes apart from baseAddr, the top row first,
// each at least the width's pixels long. The memory stays the caller's, and must outlive every
// drawing into the world; DisposeGWorld leaves it alone. This layer also takes a rowBytes
// below 0, where QuickDraw has none: the rows then run from baseAddr toward lower addresses,
// as in a bottom-up Windows bitmap whose last row in memory is the picture's top. The width
// must be a multiple of 16 pixels: the converters write whole blocks of pixels, which in a
// narrower row would run past it into memory the world does not own. noErr, paramErr (no
// memory given, rows too short, a width that is no multiple of 16), cDepthErr, cNoMemErr.
QDErr QTNewGWorldFromPtr(GWorldPtr* offscreenGWorld, OSType PixelFormat, const Rect* boundsRect,
                         CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags, void* baseAddr,
                         SInt32 rowBytes);
void DisposeGWorld(GWorldPtr offscreenGWorld);
GDHandle GetGWorldDevice(GWorldPtr offscreenGWorld);
PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld);
Boolean LockPixels(PixMapHandle pm);
void UnlockPixels(PixMapHandle pm);
// The full row length in bytes, also when it does not fit the 16-bit field.
SInt32 QTGetPixMapHandleRowBytes(PixMapHandle pm);

#ifdef __cplusplus
}
#endif
