#include "quicktime/render/GWorld.h"

#include "quicktime/mov/layer_mutex.h"

#include "quicktime/MacErrors.h"

#include <algorithm>
#include <mutex>
#include <new>

extern "C" {
#include <libavutil/mem.h>
}

// The record a GWorldPtr points at. Owned by whoever called QTNewGWorld or QTNewGWorldFromPtr.
struct OpaqueGrafPtr {
    uint32_t magic;
    qt::render::WorldLayout layout;
    uint8_t* pixels;           // the top row; layout.rowBytes apart (below 0: rows run downward)
    bool ownsPixels;           // QTNewGWorld's av_malloc'd block, freed with the world
    PixMap pixMap;
    PixMapPtr pixMapPtr;       // what the PixMapHandle points at
    GDevice device;
    GDPtr devicePtr;
    bool locked;
    std::vector<qt::render::WorldObserver*> observers; // guarded by WorldObserverLock()
};

namespace qt::render {
namespace {

constexpr uint32_t kWorldMagic = 0x47577264; // 'GWrd'

mov::LayerMutex& WorldObserverLock()
{
    static mov::LayerMutex lock;
    return lock;
}

OpaqueGrafPtr* AsWorld(GWorldPtr world)
{
    return world && world->magic == kWorldMagic ? world : nullptr;
}

OpaqueGrafPtr* WorldOfPixMap(PixMapHandle pm)
{
    // A world's pixel map keeps a pointer back to its world in pmExt.
    if (!pm || !*pm)
        return nullptr;
    return AsWorld(static_cast<OpaqueGrafPtr*>((*pm)->pmExt));
}

} // namespace

int WorldBytesPerPixel(OSType pixelFormat)
{
    switch (pixelFormat) {
    case k24BGRPixelFormat: return 3;
    case k16LE565PixelFormat:
    case k16LE555PixelFormat:
    case kYUVSPixelFormat: return 2;
    case k32BGRAPixelFormat: return 4;
    case k420YpCbCr10BiPlanarVideoRangePixelFormat:
    case k422YpCbCr10BiPlanarVideoRangePixelFormat: return 2;
    default: return 0;
    }
}

int64_t WorldMinRowBytes(OSType pixelFormat, int width)
{
    if (width <= 0)
        return 0;
    switch (pixelFormat) {
    case k422YpCbCr10PixelFormat: return (int64_t(width) + 47) / 48 * 128;
    case kYUVSPixelFormat: return (int64_t(width) + 1) / 2 * 4; // whole pairs
    case k420YpCbCr10BiPlanarVideoRangePixelFormat:
    case k422YpCbCr10BiPlanarVideoRangePixelFormat:
        return (int64_t(width) + 1) / 2 * 4; // whole Cb Cr pairs in the chroma plane
    default: return int64_t(width) * WorldBytesPerPixel(pixelFormat);
    }
}

int WorldPlaneRows(OSType pixelFormat, int height)
{
    switch (pixelFormat) {
    case k420YpCbCr10BiPlanarVideoRangePixelFormat: return height + (height + 1) / 2;
    case k422YpCbCr10BiPlanarVideoRangePixelFormat: return 2 * height;
    default: return height;
    }
}

uint8_t* WorldPixels(GWorldPtr world, WorldLayout* layout)
{
    OpaqueGrafPtr* w = AsWorld(world);
    if (!w)
        return nullptr;
    if (layout)
        *layout = w->layout;
    return w->pixels;
}

void AddWorldObserver(GWorldPtr world, WorldObserver* observer)
{
    OpaqueGrafPtr* w = AsWorld(world);
    if (!w || !observer)
        return;
    std::lock_guard<mov::LayerMutex> hold(WorldObserverLock());
    if (std::find(w->observers.begin(), w->observers.end(), observer) == w->observers.end())
        w->observers.push_back(observer);
}

void RemoveWorldObserver(GWorldPtr world, WorldObserver* observer)
{
    OpaqueGrafPtr* w = AsWorld(world);
    if (!w)
        return;
    std::lock_guard<mov::LayerMutex> hold(WorldObserverLock());
    w->observers.erase(std::remove(w->observers.begin(), w->observers.end(), observer),
                       w->observers.end());
}

} // namespace qt::render

using qt::render::AsWorld;
using qt::render::WorldOfPixMap;

namespace {

// The widest block of pixels libswscale's SIMD converters write at once.
constexpr int kConverterBlockPixels = 16;

// The world of both constructors: over pixels when given (rowBytes apart, the caller's), else
// over a block of its own with rows padded to 32 bytes.
QDErr MakeWorld(GWorldPtr* offscreenGWorld, OSType PixelFormat, const Rect* boundsRect,
                CTabHandle cTable, GDHandle aGDevice, uint8_t* pixels, int64_t callerRowBytes)
{
    if (!offscreenGWorld)
        return paramErr;
    *offscreenGWorld = nullptr;
    if (!boundsRect)
        return paramErr;
    if (cTable || aGDevice)
        return paramErr;
    const int bytesPerPixel = qt::render::WorldBytesPerPixel(PixelFormat);
    if (!qt::render::WorldMinRowBytes(PixelFormat, 1))
        return cDepthErr;
    const int width = int(boundsRect->right) - boundsRect->left;
    const int height = int(boundsRect->bottom) - boundsRect->top;
    if (width <= 0 || height <= 0)
        return paramErr;
    // 4:2:2 pairs two pixels; a world of odd width still holds whole pairs.
    const int64_t minRowBytes = qt::render::WorldMinRowBytes(PixelFormat, width);
    const int64_t rowBytes = pixels ? callerRowBytes : (minRowBytes + 31) & ~int64_t(31);
    const int64_t rowLength = rowBytes < 0 ? -rowBytes : rowBytes;
    if (pixels && rowLength < minRowBytes)
        return paramErr; // a row of the caller's memory cannot hold a row of pixels
    if (pixels && width % kConverterBlockPixels != 0)
        return paramErr; // the converters would write past the rows (see below)
    const int planeRows = qt::render::WorldPlaneRows(PixelFormat, height);
    const bool planar = planeRows != height;
    if (pixels && planar && rowBytes < 0)
        return paramErr; // the chroma plane lies below the luma rows, never above them
    const int64_t total = rowLength * planeRows;
    if (total > (int64_t(1) << 31))
        return cNoMemErr;

    constexpr size_t kConverterOverrunBytes = kConverterBlockPixels * 4 * 2;
    auto* w = new (std::nothrow) OpaqueGrafPtr{};
    if (!w)
        return cNoMemErr;
    // libswscale's SIMD converters write whole blocks of 8 or 16 pixels: a row whose width is
    // no multiple of that runs past its end, on the last row past the pixels. The slack takes
    // those bytes (a 120-pixel BGRA world would otherwise lose 32 bytes of the heap); a world
    // over the caller's memory is a whole number of blocks wide and has no such overrun.
    w->ownsPixels = pixels == nullptr;
    w->pixels = pixels ? pixels
                       : static_cast<uint8_t*>(av_mallocz(size_t(total) + kConverterOverrunBytes));
    if (!w->pixels) {
        delete w;
        return cNoMemErr;
    }
    w->magic = qt::render::kWorldMagic;
    w->layout = {PixelFormat, width, height, bytesPerPixel, int32_t(rowBytes), planeRows};

    PixMap& pm = w->pixMap;
    pm.baseAddr = reinterpret_cast<Ptr>(w->pixels);
    pm.rowBytes = rowLength <= kPixMapRowBytesMask ? short(kPixMapRowBytesFlag | rowLength)
                                                   : short(kPixMapRowBytesFlag);
    pm.bounds = *boundsRect;
    pm.pmVersion = 4; // pixels in the native byte order of the format's name
    pm.hRes = pm.vRes = 72 << 16;
    pm.pixelType = 16; // RGBDirect; yuvs too, as QuickTime reports non-indexed formats
    const bool tenBit = PixelFormat == k422YpCbCr10PixelFormat || planar;
    pm.pixelSize = PixelFormat == k422YpCbCr10PixelFormat ? 32 : short(bytesPerPixel * 8);
    pm.cmpCount = bytesPerPixel == 4 ? 4 : 3;
    pm.cmpSize = PixelFormat == k16LE565PixelFormat || PixelFormat == k16LE555PixelFormat ? 5
               : tenBit ? 10
               : 8;
    pm.pixelFormat = PixelFormat;
    pm.pmExt = w;
    w->pixMapPtr = &w->pixMap;

    w->device.gdType = 2; // directType
    w->device.gdPMap = &w->pixMapPtr;
    w->device.gdRect = *boundsRect;
    w->devicePtr = &w->device;
    *offscreenGWorld = w;
    return noErr;
}

} // namespace

extern "C" {

QDErr QTNewGWorld(GWorldPtr* offscreenGWorld, OSType PixelFormat, const Rect* boundsRect,
                  CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags)
{
    (void)flags; // the world's pixels are always local and locked in place
    return MakeWorld(offscreenGWorld, PixelFormat, boundsRect, cTable, aGDevice, nullptr, 0);
}

QDErr QTNewGWorldFromPtr(GWorldPtr* offscreenGWorld, OSType PixelFormat, const Rect* boundsRect,
                         CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags, void* baseAddr,
                         SInt32 rowBytes)
{
    (void)flags;
    if (!baseAddr) {
        if (offscreenGWorld)
            *offscreenGWorld = nullptr;
        return paramErr;
    }
    return MakeWorld(offscreenGWorld, PixelFormat, boundsRect, cTable, aGDevice,
                     static_cast<uint8_t*>(baseAddr), rowBytes);
}

void DisposeGWorld(GWorldPtr offscreenGWorld)
{
    OpaqueGrafPtr* w = AsWorld(offscreenGWorld);
    if (!w)
        return;
    {
        std::lock_guard<mov::LayerMutex> hold(qt::render::WorldObserverLock());
        for (qt::render::WorldObserver* o : w->observers)
            o->WorldDisposed(w);
        w->observers.clear();
    }
    if (w->ownsPixels)
        av_free(w->pixels);
    w->magic = 0;
    delete w;
}

GDHandle GetGWorldDevice(GWorldPtr offscreenGWorld)
{
    OpaqueGrafPtr* w = AsWorld(offscreenGWorld);
    return w ? &w->devicePtr : nullptr;
}

PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld)
{
    OpaqueGrafPtr* w = AsWorld(offscreenGWorld);
    return w ? &w->pixMapPtr : nullptr;
}

Boolean LockPixels(PixMapHandle pm)
{
    OpaqueGrafPtr* w = WorldOfPixMap(pm);
    if (!w)
        return false;
    w->locked = true; // the pixels never move; the lock only records that they are in use
    return true;
}

void UnlockPixels(PixMapHandle pm)
{
    if (OpaqueGrafPtr* w = WorldOfPixMap(pm))
        w->locked = false;
}

Ptr GetPixBaseAddr(PixMapHandle pm)
{
    return pm && *pm ? (*pm)->baseAddr : nullptr;
}

SInt32 GetPixRowBytes(PixMapHandle pm)
{
    return pm && *pm ? SInt32((*pm)->rowBytes & kPixMapRowBytesMask) : 0;
}

SInt32 QTGetPixMapHandleRowBytes(PixMapHandle pm)
{
    if (OpaqueGrafPtr* w = WorldOfPixMap(pm))
        return w->layout.rowBytes;
    return GetPixRowBytes(pm);
}

} // extern "C"
