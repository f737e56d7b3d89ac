// The QuickTime layer's own account of what it decodes in this build: not part of QuickTime's
// API. A format is listed when the layer maps its four-character code to a decoder and the
// build's libavcodec has that decoder.
#pragma once

#include "quicktime/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QTSourceFormatInfo {
    OSType mediaType;       // 'vide' or 'soun'
    OSType dataFormat;      // the sample description's four-character code
    const char* codecName;  // the decoder's short name ("h264", "aac"); static text
    const char* codecLongName;  // its descriptive name; static text
    Boolean canBeDeep;      // its decoder gives more than 8 bits per component for some
                            // streams (10-bit H.264 and HEVC, ProRes, v210, DNxHR, 16-bit PNG)
} QTSourceFormatInfo;

// The index-th (from 0) format the layer decodes; false past the end.
Boolean QTSourceGetDecodableFormat(SInt32 index, QTSourceFormatInfo* info);

// The format the layer decodes for a media type and four-character code; false when it does
// not decode it.
Boolean QTSourceFindDecodableFormat(OSType mediaType, OSType dataFormat, QTSourceFormatInfo* info);

#ifdef __cplusplus
}
#endif
