// Video frame extraction: QuickTime draws the wanted frame into an off-screen world of the
// frame size in the negotiated pixel format, and the caller copies the rows out of it.
#include "reader/CQuickTimeMovieReader.h"

#include "reader/MovieClock.h"
#include "reader/QuickTimeResult.h"
#include "reader/ReaderLock.h"
#include "quicktime/Quickdraw.h"

namespace {

constexpr SInt16 kSampleAtOrAfter = nextTimeMediaSample | nextTimeEdgeOK;  // 16385
constexpr SInt16 kSampleAfter = nextTimeMediaSample;                       // 1
constexpr Fixed kRateOne = 0x00010000;
// The flags every off-screen world of the reader is made with.
constexpr GWorldFlags kWorldFlags = 0x1000;

}  // namespace

// Makes the off-screen world in m_PixelFormat and binds the movie to it. Under m_csReader.
HRESULT CQuickTimeMovieReader::PrepareGWorld()
{
    if (m_GWorld != nullptr)
        return S_OK;

    Rect box;
    GetMovieBox(m_Movie, &box);
    GWorldPtr world = nullptr;
    const QDErr qdErr = QTNewGWorld(&world, m_PixelFormat, &box, nullptr, nullptr, kWorldFlags);
    if (qdErr != noErr)
        return HResultFromOSErr(qdErr);
    if (world == nullptr)
        return E_FAIL;

    SetMovieGWorld(m_Movie, world, GetGWorldDevice(world));
    const OSErr err = GetMoviesError();
    if (err != noErr) {
        // Start over at the next frame rather than keep a world the movie does not draw into.
        DisposeGWorld(world);
        return HResultFromOSErr(err);
    }
    m_GWorld = world;
    return S_OK;
}

// The first video sample that starts at or after tMovie: its start (-1 when there is none)
// and duration. The movie is at its own time scale.
void CQuickTimeMovieReader::FindVideoSample(TimeValue tMovie, TimeValue* ptStart,
                                            TimeValue* ptDuration)
{
    const OSType videoType = VideoMediaType;
    *ptStart = 0;
    *ptDuration = 0;
    if (tMovie == 0) {
        // Edge OK: a sample that begins exactly at 0 counts.
        GetMovieNextInterestingTime(m_Movie, kSampleAtOrAfter, 1, &videoType, 0, kRateOne,
                                    ptStart, ptDuration);
    } else {
        // The first sample that begins after t - 1 is the first at or after t.
        GetMovieNextInterestingTime(m_Movie, kSampleAfter, 1, &videoType, tMovie - 1, kRateOne,
                                    ptStart, ptDuration);
    }
}

HRESULT CQuickTimeMovieReader::ReadVideoFrame(REFERENCE_TIME rtWanted, REFERENCE_TIME* prtStart,
                                              REFERENCE_TIME* prtDuration, BYTE** ppbTopRow,
                                              LONG* plRowBytes)
{
    if (m_VideoTrack == nullptr)
        return S_FALSE;

    TimeValue tStart = -1;
    TimeValue tDuration = 0;
    {
        // The movie's shared state: the world binding, the time scale the search works in and
        // the current time the drawing below reads.
        CReaderLock lock(&m_csReader);

        HRESULT hr = PrepareGWorld();
        if (FAILED(hr))
            return hr;

        // Before the first frame counts as its start; past the largest movie time, as past
        // the end.
        const TimeValue tWanted = MovieTimeFromReferenceTime(rtWanted, m_MovieTimeScale);

        // The audio side may have left the movie at the sample rate.
        SetMovieTimeScale(m_Movie, m_MovieTimeScale);

        FindVideoSample(tWanted, &tStart, &tDuration);
        if (tStart == -1)
            return S_FALSE;

        SetMovieTimeValue(m_Movie, tStart);
        UpdateMovie(m_Movie);
    }

    // Decoding and converting the frame, the costly part, runs without the reader lock, so
    // the audio thread's export goes on meanwhile on its own decoder. MoviesTask reads only
    // the current time set above (kept with the scale it was set in, so the audio side's
    // scale changes do not move it), the world binding and the movie's render state, all of
    // which only this thread changes while the pin streams.
    MoviesTask(m_Movie, 0);
    // A frame QuickTime could not draw (no decoder for the format, data it cannot decode) is
    // an error: the world would hold a stale or blank picture, not this frame.
    const OSErr drawErr = GetMoviesError();
    if (drawErr != noErr)
        return HResultFromOSErr(drawErr);

    // The pixels stay locked for the world's life, so they do not move while the filter copies
    // them after this call has returned.
    PixMapHandle pixMap = GetGWorldPixMap(m_GWorld);
    LockPixels(pixMap);
    BYTE* pbTopRow = reinterpret_cast<BYTE*>(GetPixBaseAddr(pixMap));
    const LONG lRowBytes = QTGetPixMapHandleRowBytes(pixMap);

    if (prtStart != nullptr)
        *prtStart = ReferenceTimeFromTicks(tStart, m_MovieTimeScale);
    if (prtDuration != nullptr)
        *prtDuration = ReferenceTimeSpanFromTicks(tStart, tDuration, m_MovieTimeScale);
    if (ppbTopRow != nullptr)
        *ppbTopRow = pbTopRow;
    if (plRowBytes != nullptr)
        *plRowBytes = lRowBytes;
    return S_OK;
}

HRESULT CQuickTimeMovieReader::SetPixelFormat(OSType pixelFormat)
{
    CReaderLock lock(&m_csReader);
    if (pixelFormat == m_PixelFormat)
        return S_OK;
    m_PixelFormat = pixelFormat;
    if (m_GWorld != nullptr) {
        DisposeGWorld(m_GWorld);
        m_GWorld = nullptr;
    }
    return S_OK;
}
