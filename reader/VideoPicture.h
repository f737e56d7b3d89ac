// What a video track's pictures look like on screen, worked out from its first image
// description (the description and its extension atoms: 'pasp', 'clap', 'colr') and its track
// matrix. No QuickTime calls: the reader hands in the bytes and the matrix it read, so the
// rules can be tested on their own.
//
// Shape: the frame is drawn through the track matrix when it turns by quarter turns (the
// QuickTime layer draws it so), so a turn of 90 or 270 degrees exchanges width and height.
// The picture aspect of the drawn frame follows from the pixel aspect ('pasp', hSpacing to
// vSpacing) over the clean aperture ('clap', the whole frame without one), turned the same way.
//
// Colour: the 'colr' atom (nclc or nclx) gives matrix, primaries and transfer, and nclx the
// range, in the numbers of the dwControlFlags fields (DXVA's, and Media Foundation's past them:
// BT.2020 matrix 4, primaries 9, PQ 15, HLG 16). Without one, what the stream itself signals (the QuickTime layer's report of its
// first picture) gives each of them it names; the layer converts by the same. What neither
// says follows the rules: the matrix by the drawn height (BT.709 from 720 lines up, BT.601
// below), primaries and transfer unknown, JPEG codecs full range and every other source video
// range.
#pragma once

#include "win32/windows.h"
#include "quicktime/ImageCompression.h"
#include "quicktime/QTSourceColour.h"

#include <cstddef>

struct VideoPictureShape {
    LONG lWidth = 0;      // drawn frame, exact (odd sizes too), > 0 when valid
    LONG lHeight = 0;
    DWORD dwAspectX = 0;  // picture aspect of the clean aperture as drawn
    DWORD dwAspectY = 0;
    RECT rcCleanAperture = {0, 0, 0, 0}; // inside the drawn frame; the whole frame without 'clap'
    SInt16 sDegreesClockwise = 0;        // the turn applied, 0 when none
    BOOL bMirrored = FALSE;
};

// Where the colour description came from.
enum class VideoColourSource { ColourAtom, Stream, SizeRule };

struct VideoColour {
    DWORD dwControlFlags = 0;  // AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT and the DXVA fields
    VideoColourSource source = VideoColourSource::SizeRule;
};

// The payload of the first extension atom of type in the image description pb (cb bytes, the
// ImageDescription header first), or null.
const BYTE* FindImageExtension(const BYTE* pb, size_t cb, OSType type, size_t* pcbPayload);

// FALSE when the description gives no positive frame.
BOOL DescribePictureShape(const BYTE* pbDescription, size_t cbDescription, const MatrixRecord& matrix,
                          VideoPictureShape* pShape);

// pStream: what the stream signals, or null when that is not known; it is looked at only when
// the description has no 'colr' atom.
VideoColour DescribePictureColour(const BYTE* pbDescription, size_t cbDescription, LONG lDrawnHeight,
                                  const QTSourceStreamColour* pStream);
