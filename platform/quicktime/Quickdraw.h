// QuickDraw types the Movie Toolbox hands around: graphics ports, devices and pixel maps.
//
// A port is opaque to callers. A pixel map describes the pixels of an off-screen world; its
// memory belongs to the world (see QDOffscreen.h) and stays where it is for the world's life,
// so LockPixels only records the lock.
#pragma once

#include "quicktime/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueGrafPtr* GrafPtr;
typedef GrafPtr CGrafPtr;

typedef struct ColorTable ColorTable;
typedef ColorTable* CTabPtr;
typedef CTabPtr* CTabHandle;

// The top bits of PixMap.rowBytes are flags, the rest (rowBytes & 0x3FFF) is the row length
// when it fits; QTGetPixMapHandleRowBytes gives the full 32-bit length in every case.
enum {
    kPixMapRowBytesFlag = 0x8000,
    kPixMapRowBytesMask = 0x3FFF
};

typedef struct PixMap {
    Ptr baseAddr;      // first byte of the top row
    short rowBytes;    // kPixMapRowBytesFlag | row length, 0 flag bits when it does not fit
    Rect bounds;
    short pmVersion;
    short packType;
    SInt32 packSize;
    Fixed hRes;        // 72 dpi
    Fixed vRes;
    short pixelType;   // 16 = RGBDirect
    short pixelSize;   // bits per pixel
    short cmpCount;
    short cmpSize;
    OSType pixelFormat;
    CTabHandle pmTable;
    void* pmExt;
} PixMap;
typedef PixMap* PixMapPtr;
typedef PixMapPtr* PixMapHandle;

typedef struct GDevice {
    short gdRefNum;
    short gdID;
    short gdType;      // 2 = directType
    PixMapHandle gdPMap;
    SInt32 gdFlags;
    Rect gdRect;
} GDevice;
typedef GDevice* GDPtr;
typedef GDPtr* GDHandle;

// The first byte of the pixel map's top row.
Ptr GetPixBaseAddr(PixMapHandle pm);
// The pixel map's row length as the 16-bit field gives it (flag bits removed).
SInt32 GetPixRowBytes(PixMapHandle pm);

#ifdef __cplusplus
}
#endif
