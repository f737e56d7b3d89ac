// Movie export components. The one this layer carries converts a sound track into an
// uncompressed sound resource ('spit', 'snd '), which PutMovieIntoTypedHandle fills.
#pragma once

#include "quicktime/MacTypes.h"
#include "quicktime/Components.h"
#include "quicktime/ImageCompression.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef ComponentInstance MovieExportComponent;

enum {
    MovieExportType = 0x73706974 // 'spit'
};

// Sets the format the exporter produces. For sound (mediaType 'soun') desc holds a
// SoundDescription in native byte order: numChannels, sampleSize (8, 16, 24 or 32),
// sampleRate (16.16) and dataFormat ('NONE', 'raw ', 'sowt' or 0) are what it reads.
// noErr, paramErr for a description it cannot produce, badComponentInstance.
ComponentResult MovieExportSetSampleDescription(MovieExportComponent ci, SampleDescriptionHandle desc,
                                                OSType mediaType);

#ifdef __cplusplus
}
#endif
