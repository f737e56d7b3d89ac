// The HDR metadata of a video track: the mastering display colour volume and the content light
// level, from the image description's 'mdcv' and 'clli' atoms or, without them, what the
// stream carries with its first picture (the QuickTime layer's report). They are given for a
// movie whose transfer is PQ or HLG only; for any other the track has none.
#pragma once

#include "quicktime/QTSourceColour.h"
#include "win32/windows.h"

#include <cstddef>

struct VideoMastering {
    BOOL bMasteringDisplay = FALSE;
    // Red, green, blue; CIE 1931 x and y.
    double primariesX[3] = {};
    double primariesY[3] = {};
    double whiteX = 0, whiteY = 0;
    double maxLuminance = 0, minLuminance = 0;  // cd/m2
    BOOL bLightLevel = FALSE;
    UINT maxContentLightLevel = 0, maxFrameAverageLightLevel = 0;  // cd/m2
};

// From the description pb (cb bytes, the ImageDescription header first) and, for what it
// lacks, the stream's report (null when not known), when dwControlFlags names the PQ or HLG
// transfer; else nothing.
VideoMastering DescribeMastering(const BYTE* pb, size_t cb, DWORD dwControlFlags,
                                 const QTSourceStreamPixels* pStream);
