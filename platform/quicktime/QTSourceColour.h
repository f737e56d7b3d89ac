// What a video stream's own parameters say about its colour (an H.264 or HEVC sequence
// parameter set's VUI, a ProRes frame header, a JPEG's full range): the QuickTime layer's own
// call, not part of QuickTime's API. It is what the layer's decoder reports for the media's
// first picture, so it is what the layer converts by when the description has no 'colr' atom.
#pragma once

#include "quicktime/Movies.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kQTSourceColourUnspecified = 2,  // the H.273 code for "the stream does not say"
    kQTSourceRangeUnspecified = 0,
    kQTSourceRangeVideo = 1,         // 16 to 235
    kQTSourceRangeFull = 2           // 0 to 255
};

typedef struct QTSourceStreamColour {
    SInt16 primaries;  // ITU-T H.273 codes, as a 'colr' atom stores them
    SInt16 transfer;
    SInt16 matrix;
    SInt16 range;      // kQTSourceRange...
} QTSourceStreamColour;

// Decodes the first sample that uses description descriptionIndex (from 1) of a video media
// once, on the calling thread, with the description's 'colr' atom left out, and reports the
// colour the decoder gives that picture. Costs one read of that sample and one decode; reads
// nothing else. noErr; invalidMedia; paramErr for no colour block or a media that is not
// video; invalidSampleDescIndex; cantFindHandler when no decoder takes the description;
// codecErr when the sample gives no picture. On an error colour is all unspecified.
OSErr QTSourceGetMediaStreamColour(Media theMedia, SInt32 descriptionIndex, QTSourceStreamColour* colour);

// The samples of the pictures the layer's decoder makes of a video media: how deep each
// component is, how the chroma is subsampled, and whether an alpha channel comes with them.
typedef struct QTSourceStreamPixels {
    SInt16 bitsPerComponent;  // 8 for most codecs; 10, 12 or 16 for deep ones
    SInt16 chromaShiftX;      // log2 of the horizontal chroma subsampling (1 for 4:2:0 and 4:2:2)
    SInt16 chromaShiftY;      // log2 of the vertical one (1 for 4:2:0)
    Boolean hasAlpha;
    Boolean isRGB;            // the decoder gives RGB samples, not Y'CbCr
    // HDR metadata the stream carries with the picture (an HEVC or H.264 SEI): the mastering
    // display's primaries (red, green, blue) and white point as CIE 1931 x, y, its luminance
    // in cd/m2; the content light level in cd/m2.
    Boolean hasMasteringDisplay;
    double primariesX[3], primariesY[3], whiteX, whiteY, maxLuminance, minLuminance;
    Boolean hasLightLevel;
    UInt32 maxContentLightLevel, maxFrameAverageLightLevel;
    // What the decoder says of the picture, in FFmpeg's words: its pixel format's name
    // ("yuv420p", "yuvj444p"), the name of the codec profile the stream is coded in ("High",
    // "HQ"; empty when the codec has none), and the pixel aspect the stream gives (0 over 0
    // when it gives none).
    char pixelFormat[32];
    char profile[32];
    SInt32 pixelAspectX, pixelAspectY;
    // The colour the stream signals, the description's 'colr' atom left out, as the decoder
    // gives it: ITU-T H.273 codes (2 where the stream does not say; matrix 0 is RGB) and the
    // range (kQTSourceRange...). Unlike QTSourceGetMediaStreamColour's, matrix 0 stays 0.
    SInt16 colourPrimaries, colourTransfer, colourMatrix, colourRange;
} QTSourceStreamPixels;

// Decodes the first sample of description descriptionIndex once, as
// QTSourceGetMediaStreamColour does, and reports its pictures' samples. The same results; on
// an error pixels is all 0.
OSErr QTSourceGetMediaStreamPixels(Media theMedia, SInt32 descriptionIndex, QTSourceStreamPixels* pixels);

// Both reports from one decode of that first picture: what QTSourceGetMediaStreamColour and
// QTSourceGetMediaStreamPixels give, for either block that is not null (paramErr when both
// are). The error also says whether the layer's decoder makes pictures of the media at all:
// cantFindHandler (no decoder takes the description), cantOpenHandler (the decoder refuses
// its configuration) and codecErr (the sample gives no picture) say it does not, and
// QTSourceGetLastErrorText says why; invalidSampleNum (no sample uses the description),
// memFullErr (a sample larger than the probe reads) and eofErr (its bytes cannot be read)
// say that no picture was tried, which tells nothing of the decoder. The sample decoded is
// the description's first sync sample, else its first sample.
OSErr QTSourceGetMediaStreamPicture(Media theMedia, SInt32 descriptionIndex, QTSourceStreamColour* colour,
                                    QTSourceStreamPixels* pixels);

#ifdef __cplusplus
}
#endif
