// The Component Manager calls for the one component this layer carries, the sound export
// component ('spit', 'snd '), and the Movie Toolbox call that drives it.
#include "quicktime/Components.h"
#include "quicktime/FailureHook.h"
#include "quicktime/Movies.h"
#include "quicktime/QuickTimeComponents.h"
#include "quicktime/Sound.h"
#include "quicktime/codec/ChannelLayout.h"
#include "quicktime/export/SoundExporter.h"
#include "quicktime/mov/diagnostics.h"
#include "quicktime/mov/movie_model.h"

#include <cmath>
#include <new>

// An open instance. Owned by whoever opened it, until CloseComponent.
struct ComponentInstanceRecord {
    uint32_t magic;
    qt::sound::SoundExporter exporter;
};

namespace {

constexpr uint32_t kInstanceMagic = 0x73706974; // 'spit'
constexpr OSType kSoundResourceType = 0x736E6420; // 'snd '

ComponentInstanceRecord* AsInstance(ComponentInstance ci)
{
    return ci && ci->magic == kInstanceMagic ? ci : nullptr;
}

bool TrackOfMovie(Movie movie, Track track)
{
    for (const auto& t : movie->tracks)
        if (t.get() == track)
            return true;
    return false;
}

} // namespace

qt::sound::SoundExporter* qt::sound::ExporterOf(ComponentInstance instance)
{
    ComponentInstanceRecord* record = AsInstance(instance);
    return record ? &record->exporter : nullptr;
}

extern "C" {

ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType)
{
    if (componentType != MovieExportType || componentSubType != kSoundResourceType)
        return nullptr;
    auto* instance = new (std::nothrow) ComponentInstanceRecord{kInstanceMagic, {}};
    return instance;
}

OSErr OpenADefaultComponent(OSType componentType, OSType componentSubType, ComponentInstance* ci)
{
    if (!ci)
        return paramErr;
    *ci = OpenDefaultComponent(componentType, componentSubType);
    return *ci ? OSErr(noErr) : OSErr(invalidComponentID);
}

OSErr CloseComponent(ComponentInstance aComponentInstance)
{
    ComponentInstanceRecord* instance = AsInstance(aComponentInstance);
    if (!instance)
        return OSErr(badComponentInstance);
    instance->magic = 0;
    delete instance;
    return noErr;
}

ComponentResult MovieExportSetSampleDescription(MovieExportComponent ci, SampleDescriptionHandle desc,
                                                OSType mediaType)
{
    ComponentInstanceRecord* instance = AsInstance(ci);
    if (!instance)
        return badComponentInstance;
    if (mediaType != SoundMediaType || !desc || !*desc)
        return paramErr;
    if (GetHandleSize(reinterpret_cast<Handle>(desc)) < Size(sizeof(SoundDescription)))
        return paramErr;
    const auto* sound = reinterpret_cast<const SoundDescription*>(*desc);
    // Uncompressed integer PCM only: 'NONE' and 'raw ' ask for it, 0 leaves it unsaid.
    if (sound->dataFormat != kSoundNotCompressed && sound->dataFormat != k8BitOffsetBinaryFormat &&
        sound->dataFormat != k16BitLittleEndianFormat && sound->dataFormat != 0)
        return paramErr;
    qt::sound::PcmFormat format;
    format.channels = sound->numChannels;
    format.bitsPerSample = sound->sampleSize;
    format.rate = sound->sampleRate;
    if (sound->version == 2) {
        // A version 2 description carries rates past 65535 Hz and counts past 16 bits.
        if (GetHandleSize(reinterpret_cast<Handle>(desc)) < Size(sizeof(SoundDescriptionV2)))
            return paramErr;
        const auto* v2 = reinterpret_cast<const SoundDescriptionV2*>(*desc);
        if (!(v2->audioSampleRate >= 0 && v2->audioSampleRate < 1e7) || v2->numAudioChannels > 0x7FFF)
            return paramErr;
        format.channels = int(v2->numAudioChannels);
        format.bitsPerSample = int(v2->constBitsPerChannel);
        format.rate = uint64_t(std::llround(v2->audioSampleRate * 65536.0));
    }
    return instance->exporter.SetFormat(format);
}

ComponentResult QTSetComponentProperty(ComponentInstance inComponent, OSType inPropClass, OSType inPropID,
                                       UInt32 inPropValueSize, const void* inPropValueAddress)
{
    ComponentInstanceRecord* instance = AsInstance(inComponent);
    if (!instance)
        return badComponentInstance;
    if (inPropClass != kQTPropertyClass_SCAudio || inPropID != kQTSCAudioPropertyID_ChannelLayout)
        return kQTPropertyNotSupportedErr;
    AVChannelLayout layout{};
    if (!qt::codec::AVLayoutFromAppleBytes(inPropValueAddress, inPropValueSize, layout))
        return paramErr;
    const OSErr err = instance->exporter.SetChannelLayout(layout);
    av_channel_layout_uninit(&layout);
    return err;
}

OSErr PutMovieIntoTypedHandle(Movie theMovie, Track targetTrack, OSType handleType,
                              Handle publicMovie, TimeValue start, TimeValue dur, SInt32 flags,
                              ComponentInstance userComp)
{
    (void)flags;
    OSErr err = noErr;
    ComponentInstanceRecord* instance = AsInstance(userComp);
    if (!theMovie)
        err = invalidMovie;
    else if (handleType != kSoundResourceType || !publicMovie)
        err = paramErr;
    else if (userComp && !instance)
        err = OSErr(badComponentInstance);
    else if (!targetTrack || !TrackOfMovie(theMovie, targetTrack))
        err = invalidTrack;
    if (err == noErr && qt::FailsForTesting(kQTFailureExport, Size(dur)))
        err = ioErr;
    if (err != noErr) {
        mov::SetMoviesError(err);
        return err;
    }
    if (instance) {
        err = instance->exporter.Export(*theMovie, *targetTrack, publicMovie, start, dur);
    } else {
        // No component given: a default one for this call alone, in the track's own format.
        qt::sound::SoundExporter exporter;
        err = exporter.Export(*theMovie, *targetTrack, publicMovie, start, dur);
    }
    mov::SetMoviesError(err);
    return err;
}

} // extern "C"
