// Audio extraction: QuickTime's sound export component converts the sound track, one block
// of L sample frames at a time, into uncompressed PCM in a sound resource; the reader copies
// each block into its staging buffer and hands it out piecewise.
//
// Blocks: L is at least 2048 frames and a whole multiple of what a one-frame probe yields.
// The staging buffer holds 2L frames, the most a shorter request may yield. m_cFramesLeft
// frames of the current block remain from byte m_cbReadOffset on, and they begin at sound
// frame m_dwLeftoverFrame; a request for another start frame drops them and converts anew.
#include "reader/CQuickTimeMovieReader.h"

#include "reader/AudioBlockRules.h"
#include "reader/QuickTimeResult.h"
#include "reader/ReaderLock.h"
#include "quicktime/CoreAudioTypes.h"
#include "quicktime/QuickTimeComponents.h"
#include "quicktime/QTSourceDiagnostics.h"
#include "quicktime/Sound.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr OSType kSoundResourceType = 0x736E6420;  // 'snd '
constexpr int kConversionTries = 4;

}  // namespace

// Opens the export component, sets its target format to the track's own channels, sample
// size and rate as uncompressed PCM, probes one frame and sizes the blocks and the staging
// buffer from it. Under m_csReader. S_OK; E_FAIL when the component or the probe fails;
// E_OUTOFMEMORY when a handle or the staging buffer cannot be had.
HRESULT CQuickTimeMovieReader::PrepareAudio(std::string* pLayerText)
{
    CReaderLock lock(&m_csReader);

    // Movie ticks are sample frames from here on; the video side may have changed the scale.
    SetMovieTimeScale(m_Movie, m_StreamTimeScale);

    m_SoundExporter = OpenDefaultComponent(MovieExportType, kSoundResourceType);
    if (m_SoundExporter == nullptr)
        return E_FAIL;

    UniqueHandle hTrackDesc(NewHandle(0));
    UniqueHandle hTargetDesc(NewHandleClear(sizeof(SoundDescription)));
    if (!hTrackDesc || !hTargetDesc)
        return E_OUTOFMEMORY;
    GetMediaSampleDescription(GetTrackMedia(m_AudioTrack), 1,
                              reinterpret_cast<SampleDescriptionHandle>(hTrackDesc.get()));
    if (GetHandleSize(hTrackDesc.get()) < Size(sizeof(SoundDescription)))
        return E_FAIL;
    SoundDescription track;
    std::memcpy(&track, *hTrackDesc, sizeof(track));
    hTrackDesc.reset();

    // The channels, depth and rate m_wfx announces, which are the track's real ones (not
    // always its description's template fields). A rate past 16.16 needs a version 2
    // description, whose 64-bit float carries it.
    SoundDescriptionV2 target;
    std::memset(&target, 0, sizeof(target));
    target.descSize = sizeof(SoundDescription);
    target.dataFormat = kSoundNotCompressed;
    target.numAudioChannels = m_wfx.nChannels;
    target.constBitsPerChannel = m_wfx.wBitsPerSample;
    target.audioSampleRate = double(m_wfx.nSamplesPerSec);
    SoundDescription plain;
    std::memset(&plain, 0, sizeof(plain));
    plain.descSize = sizeof(SoundDescription);
    plain.dataFormat = kSoundNotCompressed;
    plain.numChannels = SInt16(m_wfx.nChannels);
    plain.sampleSize = SInt16(m_wfx.wBitsPerSample);
    // The track's own 16.16 rate keeps a fraction (22254.5454 Hz) that m_wfx drops.
    plain.sampleRate = (track.sampleRate >> 16) == m_wfx.nSamplesPerSec ? track.sampleRate
                                                                         : UnsignedFixed(m_wfx.nSamplesPerSec << 16);
    if (m_wfx.nSamplesPerSec > 0xFFFF) {
        target.descSize = sizeof(SoundDescriptionV2);
        target.version = 2;
        target.sizeOfStructOnly = sizeof(SoundDescriptionV2);
        target.always3 = 3;
        target.always16 = 16;
        target.alwaysMinus2 = -2;
        target.always65536 = 65536;
        target.always7F000000 = 0x7F000000;
        SetHandleSize(hTargetDesc.get(), sizeof(target));
        if (MemError() != noErr)
            return E_OUTOFMEMORY;
        std::memcpy(*hTargetDesc, &target, sizeof(target));
    } else {
        std::memcpy(*hTargetDesc, &plain, sizeof(plain));
    }
    // A format the exporter cannot produce shows at the probe.
    MovieExportSetSampleDescription(
        m_SoundExporter, reinterpret_cast<SampleDescriptionHandle>(hTargetDesc.get()),
        SoundMediaType);
    // The channels in the order of m_dwChannelMask's bits, which is Windows' speaker order.
    if (m_dwChannelMask != 0) {
        AudioChannelLayout layout;
        std::memset(&layout, 0, sizeof(layout));
        layout.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
        layout.mChannelBitmap = m_dwChannelMask;
        if (QTSetComponentProperty(m_SoundExporter, kQTPropertyClass_SCAudio,
                                   kQTSCAudioPropertyID_ChannelLayout, sizeof(layout),
                                   &layout) != noErr)
            return E_FAIL;
    }

    // The probe converts one frame on an exporter of its own, set to the same format: the
    // reader's exporter then starts the track at its first block and only ever continues
    // where its last span ended when the sound is read in order, so it never has to seek
    // back into sound it has decoded.
    UniqueComponent probeExporter(OpenDefaultComponent(MovieExportType, kSoundResourceType));
    if (!probeExporter)
        return E_FAIL;
    MovieExportSetSampleDescription(
        probeExporter.get(), reinterpret_cast<SampleDescriptionHandle>(hTargetDesc.get()),
        SoundMediaType);
    hTargetDesc.reset();

    UniqueHandle hProbe(NewHandle(0));
    if (!hProbe)
        return E_OUTOFMEMORY;
    const OSErr probeErr = PutMovieIntoTypedHandle(m_Movie, m_AudioTrack, kSoundResourceType, hProbe.get(), 0,
                                                   1, 0, probeExporter.get());
    if (probeErr != noErr) {
        if (pLayerText != nullptr) {
            *pLayerText = QTSourceGetLastErrorText();
            if (pLayerText->empty())
                *pLayerText = "the first frame gives error " + std::to_string(probeErr);
        }
        return E_FAIL;
    }
    SoundComponentData info;
    std::memset(&info, 0, sizeof(info));
    UInt32 cProbeFrames = 0;
    UInt32 cbDataOffset = 0;
    if (ParseSndHeader(reinterpret_cast<SndListHandle>(hProbe.get()), &info, &cProbeFrames,
                       &cbDataOffset) != noErr)
        return E_FAIL;

    // The rate is m_wfx's: the header's 16.16 field reads 0 past 65535 Hz.
    const ULONGLONG cBlockFrames = AudioBlockFrames(cProbeFrames, m_wfx.nSamplesPerSec);

    DisposePtr(reinterpret_cast<Ptr>(m_pAudioBlock));
    m_pAudioBlock = nullptr;
    m_cFramesLeft = 0;
    m_cbReadOffset = 0;

    const ULONGLONG cbBlock = cBlockFrames * m_wfx.nBlockAlign;
    if (cbBlock * 2 > ULONGLONG(std::numeric_limits<LONG>::max()))
        return E_OUTOFMEMORY;
    if (cBlockFrames != 0) {
        m_pAudioBlock = reinterpret_cast<BYTE*>(NewPtr(Size(cbBlock * 2)));
        if (m_pAudioBlock == nullptr)
            return E_OUTOFMEMORY;
    }
    m_lFramesPerBlock = LONG(cBlockFrames);
    return S_OK;
}

// One conversion of cFramesWanted frames from dwStartFrame into m_hSoundData: the first
// error of the exporter or the header parse, or noErr with *pcFrames the frames converted and
// *pcbDataOffset the position of the first one in the handle.
OSErr CQuickTimeMovieReader::TryConvert(DWORD dwStartFrame, DWORD cFramesWanted,
                                        UInt32* pcFrames, UInt32* pcbDataOffset)
{
    *pcFrames = 0;
    const OSErr err = PutMovieIntoTypedHandle(m_Movie, m_AudioTrack, kSoundResourceType,
                                              m_hSoundData, TimeValue(dwStartFrame),
                                              TimeValue(cFramesWanted), 0, m_SoundExporter);
    if (err != noErr)
        return err;
    *pcFrames = cFramesWanted;
    SoundComponentData info;
    std::memset(&info, 0, sizeof(info));
    return ParseSndHeader(reinterpret_cast<SndListHandle>(m_hSoundData), &info, pcFrames,
                          pcbDataOffset);
}

// Converts a new block from dwStartFrame into the staging buffer. Under m_csReader. S_OK;
// S_FALSE when the sound track has ended at dwStartFrame; an error when sound inside the
// track cannot be converted.
HRESULT CQuickTimeMovieReader::ConvertAudioBlock(DWORD dwStartFrame)
{
    CReaderLock lock(&m_csReader);

    // Frames past what a movie time holds lie past every sound track; the stream ends at
    // m_AudioDuration, where the last media sample ends (EndSoundWithTheMedia), before any
    // silence the track's edits would add after it.
    if (dwStartFrame >= DWORD(std::numeric_limits<TimeValue>::max()) ||
        LONGLONG(dwStartFrame) >= LONGLONG(m_AudioDuration))
        return S_FALSE;
    SetMovieTimeScale(m_Movie, m_StreamTimeScale);

    if (m_hSoundData == nullptr) {
        m_hSoundData = NewHandle(0);
        if (m_hSoundData == nullptr)
            return E_OUTOFMEMORY;
    }

    const UInt32 cBlockFrames = UInt32(m_lFramesPerBlock);
    UInt32 cFrames = 0;
    UInt32 cbDataOffset = 0;
    BOOL bConverted = FALSE;
    OSErr err = noErr;

    // Whole blocks first: a conversion that yields a whole number of blocks. One that yields
    // less (the last stretch of the track) is what the first shorter request, the very same
    // request of L frames, would yield again; it is taken at once rather than converted four
    // more times, which would also make the exporter seek back over sound it has decoded.
    BOOL bShortStretch = FALSE;
    for (int i = 0; i < kConversionTries && !bConverted && !bShortStretch; ++i) {
        err = TryConvert(dwStartFrame, cBlockFrames, &cFrames, &cbDataOffset);
        bConverted = err == noErr && cFrames != 0 && cFrames % cBlockFrames == 0;
        bShortStretch = !bConverted && err == noErr && cFrames > 0 && cFrames <= 2 * cBlockFrames;
    }
    bConverted = bConverted || bShortStretch;
    // Then shorter requests (L, 2L/3, L/2, 2L/5), any of which may end the track; whatever
    // they yield up to 2L frames is taken.
    for (int i = 0; i < kConversionTries && !bConverted; ++i) {
        const UInt32 cWanted = AudioShorterRequestFrames(cBlockFrames, i);
        err = TryConvert(dwStartFrame, cWanted, &cFrames, &cbDataOffset);
        bConverted = err == noErr && cFrames > 0 && cFrames <= 2 * cBlockFrames;
    }
    if (!bConverted) {
        // The end of the track: the start frame lies at or past its end, which the exporter
        // reports as the end of its data. Anything else is a failure on sound that is there.
        if (err == endOfDataReached || LONGLONG(dwStartFrame) >= LONGLONG(m_AudioDuration))
            return S_FALSE;
        return err != noErr ? HResultFromOSErr(err) : E_FAIL;
    }

    const Size cbHandle = GetHandleSize(m_hSoundData);
    const ULONGLONG cbExpected = ULONGLONG(m_wfx.nBlockAlign) * cFrames;
    const ULONGLONG cbStaging = ULONGLONG(m_wfx.nBlockAlign) * 2 * cBlockFrames;
    if (cbHandle < 0 || ULONGLONG(cbHandle) < cbDataOffset ||
        ULONGLONG(cbHandle) - cbDataOffset != cbExpected || cbExpected > cbStaging)
        return E_FAIL;

    // A block that reaches past the stream's end (the silence of edits after the last media
    // sample) is handed out up to it only.
    cFrames = UInt32(std::min<LONGLONG>(cFrames, LONGLONG(m_AudioDuration) - LONGLONG(dwStartFrame)));

    // Locked for the copy only: the exporter grows the handle at the next conversion.
    HLock(m_hSoundData);
    std::memcpy(m_pAudioBlock, *m_hSoundData + cbDataOffset, size_t(cbExpected));
    HUnlock(m_hSoundData);
    m_cbReadOffset = 0;
    m_cFramesLeft = cFrames;
    m_dwLeftoverFrame = dwStartFrame;
    return S_OK;
}

HRESULT CQuickTimeMovieReader::ReadAudio(DWORD dwStartFrame, DWORD* pdwStartFrame,
                                         DWORD* pcFrames, BYTE** ppbFrames)
{
    if (m_AudioTrack == nullptr)
        return E_FAIL;
    if (pdwStartFrame == nullptr || pcFrames == nullptr || ppbFrames == nullptr)
        return E_POINTER;
    if (m_SoundExporter == nullptr) {
        const HRESULT hr = PrepareAudio();
        if (FAILED(hr))
            return hr;
    }
    // The preparation opened the component but could not size the blocks.
    if (m_lFramesPerBlock == 0 || m_pAudioBlock == nullptr)
        return E_FAIL;

    // What is left of the current block begins at m_dwLeftoverFrame; a caller that wants
    // another frame (after a seek) gets sound from that frame, not the old position's.
    if (m_cFramesLeft != 0 && dwStartFrame != m_dwLeftoverFrame)
        m_cFramesLeft = 0;

    if (m_cFramesLeft == 0) {
        const HRESULT hr = ConvertAudioBlock(dwStartFrame);
        if (hr != S_OK) {
            *pcFrames = 0;
            *pdwStartFrame = dwStartFrame;
            return hr;
        }
    }

    DWORD cFrames = *pcFrames;
    if (m_cFramesLeft < cFrames) {
        cFrames = m_cFramesLeft;
        m_cFramesLeft = 0;
    } else {
        m_cFramesLeft -= cFrames;
    }
    *ppbFrames = m_pAudioBlock + m_cbReadOffset;
    *pcFrames = cFrames;
    m_cbReadOffset += m_wfx.nBlockAlign * cFrames;
    m_dwLeftoverFrame += cFrames;
    *pdwStartFrame = dwStartFrame;
    return S_OK;
}

LONG CQuickTimeMovieReader::GetAudioBlockSize()
{
    if (m_AudioTrack == nullptr)
        return 0;
    if (m_SoundExporter == nullptr && FAILED(PrepareAudio()))
        return 0;
    return LONG(m_wfx.nBlockAlign) * m_lFramesPerBlock;
}
