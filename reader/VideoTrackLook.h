// What the video pin's types are made of for one video track: the drawn frame, its shape and
// colour, what its decoded pictures hold (depth, chroma rows, alpha), its HDR metadata and the
// format block the reader describes it with. The reader keeps the playing track's in its
// fields; a look of another track is worked out without selecting it, so that the filter can
// ask downstream about that track's type before anything changes.
#pragma once

#include "reader/VideoMastering.h"
#include "reader/VideoPicture.h"
#include "dshow/dvdmedia.h"

struct VideoTrackLook {
    LONG lWidth = 0;
    LONG lHeight = 0;
    BOOL bDeepSource = FALSE;
    LONG lSourceBits = 8;
    BOOL bSourceHalfChromaRows = FALSE;
    BOOL bSourceAlpha = FALSE;
    VideoMastering mastering;
    VideoPictureShape shape;
    VideoColour colour;
    VIDEOINFOHEADER2 vih2{};
};
