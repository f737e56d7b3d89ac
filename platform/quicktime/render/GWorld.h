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
    int bytesPerPixel = 0;   // 2 for the 16-bit and 4:2:2 formats
    int32_t rowBytes = 0;    // at least width * bytesPerPixel, a multiple of 32
};

// Bytes per pixel of a pixel format a world can hold; 0 for one it cannot.
int WorldBytesPerPixel(OSType pixelFormat);

// The pixels and layout of a world; null base for a world that is not one of ours.
uint8_t* WorldPixels(GWorldPtr world, WorldLayout* layout);

// Registers or removes an observer of a world. Adding to a null world does nothing.
void AddWorldObserver(GWorldPtr world, WorldObserver* observer);
void RemoveWorldObserver(GWorldPtr world, WorldObserver* observer);

} // namespace qt::render
