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

// Properties of a component instance (QuickTime 7). The sound export component takes one:
// kQTPropertyClass_SCAudio / kQTSCAudioPropertyID_ChannelLayout, an AudioChannelLayout
// (CoreAudioTypes.h) naming the speakers of the sound it produces, in the order they are to
// be interleaved; its channel count must be the description's numChannels. Each produced
// channel carries the track's channel for the same speaker; a mono track feeds every one;
// when the track has speakers the layout lacks it is mixed down (SoundExporter.h gives the
// matrix). Without it the sound comes in the track's own order (mono still feeds every
// channel). Setting a description afterwards clears it.
// noErr; kQTPropertyNotSupportedErr for another class, property or component; paramErr for a
// layout that names no speakers this layer knows; badComponentInstance.
enum {
    kQTPropertyClass_SCAudio = 0x73636461,          // 'scda'
    kQTSCAudioPropertyID_ChannelLayout = 0x636C6179 // 'clay'
};
ComponentResult QTSetComponentProperty(ComponentInstance inComponent, OSType inPropClass, OSType inPropID,
                                       UInt32 inPropValueSize, const void* inPropValueAddress);

#ifdef __cplusplus
}
#endif
