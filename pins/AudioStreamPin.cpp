#include "pins/AudioStreamPin.h"

#include <cstring>
#include <limits>

#include "win32/mmreg.h"

#include "filter/MovieSourceFilter.h"
#include "baseclasses/saturatingtime.h"
#include "pins/ScopedUnlock.h"
#include "reader/MovieClock.h"

namespace {

constexpr DWORD kLastFrame = std::numeric_limits<DWORD>::max();

// Requests above this many bytes are kept as the downstream pin asked.
constexpr LONG kSmallestKeptBuffer = 100;

// The pin plays only at normal rate; the band itself counts as normal.
constexpr double kLowestRate = 0.9999;
constexpr double kHighestRate = 1.0001;

// The media time of sample frame dwFrame: dwFrame x 10^7 / rate in double precision, truncated
// toward zero. Each stamp is computed from the frame count since the start of the movie, so
// truncation errors do not add up.
REFERENCE_TIME TimeOfFrame(ULONGLONG ullFrame, DWORD dwSamplesPerSec) {
    return static_cast<REFERENCE_TIME>(static_cast<double>(ullFrame) * 10000000.0 /
                                       static_cast<double>(dwSamplesPerSec));
}

// The sample frame at a non-negative media time: rt x rate as a 64-bit product, times 1e-7,
// truncated toward zero. A time before the movie gives frame 0; a time whose frame lies past
// what 32 bits count gives the last frame index, which lies past the end of every track.
DWORD FrameAtTime(REFERENCE_TIME rt, DWORD dwSamplesPerSec) {
    if (rt <= 0 || dwSamplesPerSec == 0) return 0;
    if (rt > std::numeric_limits<LONGLONG>::max() / static_cast<LONGLONG>(dwSamplesPerSec))
        return kLastFrame;
    const double dFrame =
        static_cast<double>(rt * static_cast<LONGLONG>(dwSamplesPerSec)) * 1e-7;
    if (dFrame >= static_cast<double>(kLastFrame)) return kLastFrame;
    return static_cast<DWORD>(dFrame);
}

// dwFrame rounded up to a whole number of blocks; the last whole block when that does not fit
// in 32 bits.
DWORD RoundUpToBlock(DWORD dwFrame, DWORD dwBlockFrames) {
    const ULONGLONG ullRounded =
        (static_cast<ULONGLONG>(dwFrame) + dwBlockFrames - 1) / dwBlockFrames * dwBlockFrames;
    if (ullRounded > kLastFrame) return kLastFrame / dwBlockFrames * dwBlockFrames;
    return static_cast<DWORD>(ullRounded);
}

// Windows takes a WAVEFORMATEX as ambiguous beyond two channels or 16 bits, and its audio
// renderers want the extensible form for those.
bool NeedsExtensibleFormat(const WAVEFORMATEX& wfx) {
    return wfx.nChannels > 2 || wfx.wBitsPerSample > 16;
}

// The extensible form of the reader's format: the same PCM with the valid bits, the speakers
// of the channels (the samples come in the mask's order) and the PCM sample format.
WAVEFORMATEXTENSIBLE ExtensibleFormat(const WAVEFORMATEX& wfx, DWORD dwChannelMask,
                                      WORD wValidBitsPerSample) {
    WAVEFORMATEXTENSIBLE wfex;
    std::memset(&wfex, 0, sizeof(wfex));
    wfex.Format = wfx;
    wfex.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wfex.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    wfex.Samples.wValidBitsPerSample = wValidBitsPerSample;
    wfex.dwChannelMask = dwChannelMask;
    // KSDATAFORMAT_SUBTYPE_PCM is the same GUID as MEDIASUBTYPE_PCM.
    wfex.SubFormat = MEDIASUBTYPE_PCM;
    return wfex;
}

}  // namespace

CAudioStreamPin::CAudioStreamPin(HRESULT* phr, CMovieSourceFilter* pFilter, LPCWSTR pName)
    : CMovieStreamPin(nullptr, nullptr, phr, nullptr, pFilter, pName),
      m_rtNextTime(0),
      m_rtTimeOffset(0),
      m_dwFrame(0),
      m_pwfx(nullptr),
      m_lBlockFrames(0),
      m_pMovieFilter(pFilter),
      m_lBufferFrames(0),
      m_bAttachType(FALSE) {
    auto* pReader = m_pMovieFilter->m_pReader;
    m_pwfx = &pReader->m_wfx;
    m_rtStart = 0;
    m_rtDuration = ReferenceDurationFromTicks(pReader->m_VideoDuration, pReader->m_StreamTimeScale);
    m_rtStop = m_rtDuration;
    const LONG cbBlock = pReader->GetAudioBlockSize();
    m_lBlockFrames = m_pwfx->nBlockAlign != 0 ? cbBlock / m_pwfx->nBlockAlign : 0;
    if (m_lBlockFrames <= 0) {
        m_lBlockFrames = 0;
        if (phr != nullptr) *phr = E_FAIL;
    }
}

// Touches nothing of the reader: the filter destroys it before its pins.
CAudioStreamPin::~CAudioStreamPin() = default;

HRESULT CAudioStreamPin::MediaTypeOfReader(const IMovieReader& reader, CMediaType* pMediaType) {
    return MediaTypeOfFormat(reader.m_wfx, reader.m_dwChannelMask, reader.m_wValidBitsPerSample,
                             pMediaType);
}

HRESULT CAudioStreamPin::MediaTypeOfFormat(const WAVEFORMATEX& wfx, DWORD dwChannelMask,
                                           WORD wValidBitsPerSample, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    if (NeedsExtensibleFormat(wfx)) {
        const WAVEFORMATEXTENSIBLE wfex = ExtensibleFormat(wfx, dwChannelMask, wValidBitsPerSample);
        BYTE* pbFormat = pMediaType->AllocFormatBuffer(sizeof(wfex));
        if (pbFormat == nullptr) return E_OUTOFMEMORY;
        std::memcpy(pbFormat, &wfex, sizeof(wfex));
    } else {
        BYTE* pbFormat = pMediaType->AllocFormatBuffer(sizeof(WAVEFORMATEX));
        if (pbFormat == nullptr) return E_OUTOFMEMORY;
        std::memcpy(pbFormat, &wfx, sizeof(WAVEFORMATEX));
    }
    pMediaType->SetType(&MEDIATYPE_Audio);
    pMediaType->SetSubtype(&MEDIASUBTYPE_PCM);
    pMediaType->SetFormatType(&FORMAT_WaveFormatEx);
    pMediaType->SetTemporalCompression(FALSE);
    const ULONG cbSample =
        wfx.nChannels != 0 ? static_cast<ULONG>(wfx.nBlockAlign / wfx.nChannels) : 0;
    pMediaType->SetSampleSize(cbSample);
    return S_OK;
}

HRESULT CAudioStreamPin::GetMediaType(CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    CAutoLock lock(m_pFilter->pStateLock());
    return MediaTypeOfReader(*m_pMovieFilter->m_pReader, pMediaType);
}

HRESULT CAudioStreamPin::OnSoundTrackChanged(const CMediaType* pmtNew) {
    auto* pReader = m_pMovieFilter->m_pReader;
    const LONG cbBlock = pReader->GetAudioBlockSize();
    const LONG lBlockFrames = m_pwfx->nBlockAlign != 0 ? cbBlock / m_pwfx->nBlockAlign : 0;
    if (lBlockFrames <= 0) return E_FAIL;
    m_lBlockFrames = lBlockFrames;
    // A stop left at the old end moves to the new one; a stop the application set stays.
    const REFERENCE_TIME rtDuration =
        ReferenceDurationFromTicks(pReader->m_VideoDuration, pReader->m_StreamTimeScale);
    if (m_rtStop == m_rtDuration) m_rtStop = rtDuration;
    m_rtDuration = rtDuration;
    if (pmtNew != nullptr) {
        m_mt = *pmtNew;
        m_bAttachType = TRUE;
    }
    return S_OK;
}

HRESULT CAudioStreamPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    CAutoLock lock(m_pFilter->pStateLock());
    const LONG cbFrame = m_pwfx->nBlockAlign;

    if (pRequest->cBuffers == 0) pRequest->cBuffers = 1;
    if (m_lBufferFrames == 0) m_lBufferFrames = m_lBlockFrames;
    if (pRequest->cbBuffer > kSmallestKeptBuffer) {
        m_lBufferFrames = pRequest->cbBuffer / cbFrame;
    } else {
        pRequest->cbBuffer = cbFrame * m_lBufferFrames;
    }

    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cbBuffer == pRequest->cbBuffer) return S_OK;
    m_lBufferFrames = actual.cbBuffer / cbFrame;
    return m_lBufferFrames == 0 ? E_FAIL : S_OK;
}

void CAudioStreamPin::ApplyPosition() {
    if (m_bStartChanged) {
        m_bStartChanged = FALSE;
        m_rtStreamTime = 0;
        m_rtPosition = m_rtStart;
    }
    m_rtTimeOffset = SaturatingSubtractTime(m_rtPosition, m_rtStreamTime);
    const DWORD dwSamplesPerSec = m_pwfx->nSamplesPerSec;
    m_dwFrame = RoundUpToBlock(FrameAtTime(m_rtPosition, dwSamplesPerSec),
                               static_cast<DWORD>(m_lBlockFrames));
    m_rtNextTime = TimeOfFrame(m_dwFrame, dwSamplesPerSec);
    // The frames skipped up to the block are skipped in stream time too, so that the offset
    // stays m_rtPosition - m_rtStreamTime and a later new stop or rate, even before any sample,
    // goes on with the same stamps.
    m_rtStreamTime = SaturatingAddTime(m_rtStreamTime, m_rtNextTime - m_rtPosition);
    m_rtPosition = m_rtNextTime;
}

HRESULT CAudioStreamPin::FillBuffer(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    CAutoLock lock(&m_cPositionLock);
    const HRESULT hr = FillFrames(pSample);
    if (hr != S_OK) m_bStreamEnded = TRUE;
    return hr;
}

DWORD CAudioStreamPin::StopFrame() const {
    const LONGLONG llStopFrame =
        TicksAtOrAfterReferenceTime(m_rtStop, static_cast<LONG>(m_pwfx->nSamplesPerSec));
    if (llStopFrame <= 0) return 0;
    return llStopFrame > static_cast<LONGLONG>(kLastFrame) ? kLastFrame
                                                           : static_cast<DWORD>(llStopFrame);
}

HRESULT CAudioStreamPin::FillFrames(IMediaSample* pSample) {
    const LONG cbFrame = m_pwfx->nBlockAlign;
    const DWORD dwSamplesPerSec = m_pwfx->nSamplesPerSec;

    // The sound ends at the first sample frame at or after the stop.
    const DWORD dwStopFrame = StopFrame();
    if (m_dwFrame >= dwStopFrame) return S_FALSE;

    BYTE* pbBuffer = nullptr;
    HRESULT hr = pSample->GetPointer(&pbBuffer);
    if (FAILED(hr)) return hr;
    LONG cFrames = pSample->GetSize() / cbFrame;
    if (static_cast<ULONGLONG>(cFrames) > dwStopFrame - m_dwFrame)
        cFrames = static_cast<LONG>(dwStopFrame - m_dwFrame);

    {
        // The sound is read (decoded, converted) without the position lock, as the video pin
        // reads its frames: a streaming thread that takes the lock again at once for the next
        // block would keep a seek or a position query waiting for block after block. m_dwFrame
        // stays as it is meanwhile: only this thread and ApplyPosition, which runs with this
        // thread halted, write it.
        const DWORD dwFrame = m_dwFrame;
        CScopedUnlock unlock(&m_cPositionLock);
        hr = m_pMovieFilter->CopyAudio(dwFrame, &cFrames, pbBuffer);
    }
    if (hr != S_OK) return hr;
    // A stop moved earlier during the read cuts what was read.
    const DWORD dwNewStopFrame = StopFrame();
    if (m_dwFrame >= dwNewStopFrame) return S_FALSE;
    if (cFrames > 0 && static_cast<ULONGLONG>(cFrames) > dwNewStopFrame - m_dwFrame)
        cFrames = static_cast<LONG>(dwNewStopFrame - m_dwFrame);
    // Other rates are not played: the frames just copied are dropped and the stream ends. The
    // rate is the segment's, so a rate stored but not yet applied does not end this segment.
    if (m_dSegmentRate < kLowestRate || m_dSegmentRate > kHighestRate) return S_FALSE;
    if (cFrames <= 0) return S_FALSE;

    pSample->SetActualDataLength(cFrames * cbFrame);
    if (m_bAttachType) {
        pSample->SetMediaType(&m_mt);
        m_bAttachType = FALSE;
    }
    pSample->SetSyncPoint(TRUE);
    pSample->SetDiscontinuity(m_bDiscontinuity);
    m_bDiscontinuity = FALSE;
    m_bAtNewStart = FALSE;

    const ULONGLONG ullEndFrame = static_cast<ULONGLONG>(m_dwFrame) + cFrames;
    LONGLONG llMediaStart = m_dwFrame;
    LONGLONG llMediaEnd = static_cast<LONGLONG>(ullEndFrame);

    const REFERENCE_TIME rtStart = m_rtNextTime;
    const REFERENCE_TIME rtEnd = TimeOfFrame(ullEndFrame, dwSamplesPerSec);
    m_rtNextTime = rtEnd;
    m_rtPosition = rtEnd;

    REFERENCE_TIME rtStreamStart = SaturatingSubtractTime(rtStart, m_rtTimeOffset);
    REFERENCE_TIME rtStreamEnd = SaturatingSubtractTime(rtEnd, m_rtTimeOffset);
    pSample->SetTime(&rtStreamStart, &rtStreamEnd);
    pSample->SetMediaTime(&llMediaStart, &llMediaEnd);
    // Stamps after a new stop or rate go on from here, as the video pin's do.
    m_rtStreamTime = rtStreamEnd;

    m_dwFrame = ullEndFrame > kLastFrame ? kLastFrame : static_cast<DWORD>(ullEndFrame);
    return S_OK;
}

REFERENCE_TIME CAudioStreamPin::KeyFrameTimeAtOrBefore(REFERENCE_TIME rt) {
    return m_pMovieFilter->KeyFrameTimeAtOrBefore(rt);
}

const GUID& CAudioStreamPin::OwnTimeFormat() const {
    return TIME_FORMAT_SAMPLE;
}

// The movie's length is a whole number of stream ticks, which are sample frames with sound;
// its 100 ns form is rounded, so it converts through the ticks it came from. m_rtDuration is
// written at construction only.
LONGLONG CAudioStreamPin::UnitsFromMediaTime(REFERENCE_TIME rt) {
    if (rt == m_rtDuration) return m_pMovieFilter->m_pReader->m_VideoDuration;
    return TicksFromReferenceTime(rt, static_cast<LONG>(m_pwfx->nSamplesPerSec));
}

REFERENCE_TIME CAudioStreamPin::MediaTimeFromUnits(LONGLONG llUnits) {
    if (llUnits == m_pMovieFilter->m_pReader->m_VideoDuration) return m_rtDuration;
    return ReferenceTimeFromTicks(llUnits, static_cast<LONG>(m_pwfx->nSamplesPerSec));
}
