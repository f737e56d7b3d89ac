// The off-screen world behind a GWorldPtr, and how a movie's renderer learns that the world it
// draws into has gone.
//
// A world is created and disposed by its owner (QTNewGWorld / DisposeGWorld). Its pixel memory,
// pixel map and device live inside the record and never move. A renderer that binds a world
// registers itself as an observer; DisposeGWorld tells every observer before the record goes,
// so a movie never draws into a disposed world. The observer list is guarded by a process-wide
// lock (WorldObserverLock), because the world and the movie may be released from different
// threads; drawing itself is serialised by the movie's user.
#pragma once

#include "quicktime/QDOffscreen.h"

#include <cstdint>
#include <vector>

namespace qt::render {

class WorldObserver {
public:
    // Called with the world lock held; must not call back into the world.
    virtual void WorldDisposed(GWorldPtr world) = 0;

protected:
    ~WorldObserver() = default;
};

struct WorldLayout {
    OSType pixelFormat = 0;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;   // 2 for the 16-bit, 4:2:2 and bi-planar formats; 0 for 'v210'
    int32_t rowBytes = 0;    // at least WorldMinRowBytes, a multiple of 32 in a world's own block
    // Rows of memory the pixels take: height, or for a bi-planar format the luma rows and the
    // chroma plane's rows right below them, at the same row bytes.
    int planeRows = 0;
};

// Bytes per pixel of a pixel format a world can hold; 0 for one it cannot, and for 'v210',
// whose pixels share their words.
int WorldBytesPerPixel(OSType pixelFormat);

// The fewest bytes a row of width pixels takes in a pixel format; 0 for a format no world
// can hold.
int64_t WorldMinRowBytes(OSType pixelFormat, int width);

// Rows of memory a picture of height rows takes (see WorldLayout::planeRows).
int WorldPlaneRows(OSType pixelFormat, int height);

// The pixels and layout of a world; null base for a world that is not one of ours.
uint8_t* WorldPixels(GWorldPtr world, WorldLayout* layout);

// Registers or removes an observer of a world. Adding to a null world does nothing.
void AddWorldObserver(GWorldPtr world, WorldObserver* observer);
void RemoveWorldObserver(GWorldPtr world, WorldObserver* observer);

} // namespace qt::render
