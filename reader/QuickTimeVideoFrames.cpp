// Video frame extraction: QuickTime draws the wanted frame into an off-screen world of the
// frame size in the negotiated pixel format, and the caller copies the rows out of it; or,
// when the caller's rows can take the world's pixels as they are, straight into those rows
// through a world over the caller's memory.
#include "reader/CQuickTimeMovieReader.h"

#include <algorithm>
#include <cstdint>

#include "reader/MovieClock.h"
#include "reader/QuickTimeResult.h"
#include "reader/ReaderLock.h"
#include "quicktime/QTSourceDiagnostics.h"
#include "quicktime/Quickdraw.h"

namespace {

constexpr SInt16 kSampleAtOrAfter = nextTimeMediaSample | nextTimeEdgeOK;  // 16385
constexpr SInt16 kSampleAfter = nextTimeMediaSample;                       // 1
constexpr Fixed kRateOne = 0x00010000;
// The flags every off-screen world of the reader is made with.
constexpr GWorldFlags kWorldFlags = 0x1000;

}  // namespace

// Binds the movie to world unless it is bound to it already. Under m_csReader.
HRESULT CQuickTimeMovieReader::BindMovie(GWorldPtr world)
{
    CGrafPtr port = nullptr;
    GetMovieGWorld(m_Movie, &port, nullptr);
    if (port == world)
        return S_OK;
    SetMovieGWorld(m_Movie, world, GetGWorldDevice(world));
    const OSErr err = GetMoviesError();
    return err == noErr ? S_OK : HResultFromOSErr(err);
}

// Makes the off-screen world in m_PixelFormat when there is none and binds the movie to it.
// Under m_csReader.
HRESULT CQuickTimeMovieReader::PrepareGWorld()
{
    if (m_GWorld != nullptr)
        return BindMovie(m_GWorld);

    Rect box;
    GetMovieBox(m_Movie, &box);
    GWorldPtr world = nullptr;
    const QDErr qdErr = QTNewGWorld(&world, m_PixelFormat, &box, nullptr, nullptr, kWorldFlags);
    if (qdErr != noErr)
        return HResultFromOSErr(qdErr);
    if (world == nullptr)
        return E_FAIL;

    const HRESULT hr = BindMovie(world);
    if (FAILED(hr)) {
        // Start over at the next frame rather than keep a world the movie does not draw into.
        DisposeGWorld(world);
        return hr;
    }
    m_GWorld = world;
    return S_OK;
}

// Makes m_SampleWorld a world over the caller's rows (kept when it already is one) and binds
// the movie to it. Under m_csReader. S_OK; E_INVALIDARG when QuickTime cannot draw into those
// rows (too short, or a frame width it cannot draw into caller memory).
HRESULT CQuickTimeMovieReader::PrepareSampleWorld(BYTE* pbTopRow, LONG lRowBytes)
{
    if (m_SampleWorld != nullptr) {
        PixMapHandle pixMap = GetGWorldPixMap(m_SampleWorld);
        if (reinterpret_cast<BYTE*>(GetPixBaseAddr(pixMap)) == pbTopRow &&
            QTGetPixMapHandleRowBytes(pixMap) == lRowBytes)
            return BindMovie(m_SampleWorld);
        DisposeGWorld(m_SampleWorld);
        m_SampleWorld = nullptr;
    }
    Rect box;
    GetMovieBox(m_Movie, &box);
    GWorldPtr world = nullptr;
    const QDErr qdErr = QTNewGWorldFromPtr(&world, m_PixelFormat, &box, nullptr, nullptr,
                                           kWorldFlags, pbTopRow, lRowBytes);
    if (qdErr == paramErr)
        return E_INVALIDARG;
    if (qdErr != noErr)
        return HResultFromOSErr(qdErr);
    m_SampleWorld = world;
    return BindMovie(m_SampleWorld);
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

// A frame that stays on screen across edit boundaries (the next edit shows the same media
// sample: a still repeated by many short edits, or an edit list that cuts inside a sample) is
// one frame, as QuickTime draws it once: its span is widened, back to the first and on to the
// last of the adjoining spans that show that sample. Spans that show another sample, or none,
// keep their times. Under m_csReader, the movie at its own time scale.
void CQuickTimeMovieReader::SpanFrameAcrossEdits(TimeValue* ptStart, TimeValue* ptDuration)
{
    const long lSample = QTSourceGetTrackShownSample(m_VideoTrack, *ptStart, *ptDuration);
    if (lSample <= 0)
        return;
    const OSType videoType = VideoMediaType;
    // Back: the span before ends where this one starts and shows the same sample.
    while (*ptStart > 0) {
        TimeValue tPrevious = -1, tPreviousDuration = 0;
        GetMovieNextInterestingTime(m_Movie, kSampleAtOrAfter, 1, &videoType, *ptStart - 1, -kRateOne,
                                    &tPrevious, &tPreviousDuration);
        if (tPrevious < 0 || tPrevious >= *ptStart ||
            LONGLONG(tPrevious) + tPreviousDuration != LONGLONG(*ptStart) ||
            QTSourceGetTrackShownSample(m_VideoTrack, tPrevious, tPreviousDuration) != lSample)
            break;
        *ptDuration += *ptStart - tPrevious;
        *ptStart = tPrevious;
    }
    // On: the span that starts where this one ends shows the same sample.
    for (;;) {
        const LONGLONG llNext = LONGLONG(*ptStart) + *ptDuration;
        if (llNext >= LONGLONG(INT32_MAX))
            break;
        TimeValue tNext = -1, tNextDuration = 0;
        FindVideoSample(TimeValue(llNext), &tNext, &tNextDuration);
        if (tNext != llNext || tNextDuration <= 0 || llNext + tNextDuration - *ptStart > LONGLONG(INT32_MAX) ||
            QTSourceGetTrackShownSample(m_VideoTrack, tNext, tNextDuration) != lSample)
            break;
        *ptDuration = TimeValue(llNext + tNextDuration - *ptStart);
    }
}

HRESULT CQuickTimeMovieReader::FindVideoFrame(REFERENCE_TIME rtPosition, VideoFrameQuery query,
                                              REFERENCE_TIME* prtStart,
                                              REFERENCE_TIME* prtDuration)
{
    if (m_VideoTrack == nullptr)
        return S_FALSE;
    const OSType videoType = VideoMediaType;
    TimeValue tStart = -1;
    TimeValue tDuration = 0;
    TimeValue tPosition = 0;
    {
        CReaderLock lock(&m_csReader);
        // The audio side may have left the movie at the sample rate.
        SetMovieTimeScale(m_Movie, m_MovieTimeScale);
        tPosition = MovieTimeFromReferenceTime(rtPosition, m_MovieTimeScale);
        // Backward with the edge: the last boundary that rounds to the position or before it.
        const SInt16 flags = query == VideoFrameQuery::ShownAt
                                 ? SInt16(nextTimeMediaSample | nextTimeEdgeOK)
                                 : SInt16(nextTimeSyncSample | nextTimeEdgeOK);
        GetMovieNextInterestingTime(m_Movie, flags, 1, &videoType, tPosition, -kRateOne,
                                    &tStart, &tDuration);
        // The duration runs to the next change of what the track shows, so a frame whose
        // interval ends at or before the position (an empty edit follows it) is not on screen
        // there.
        if (tStart < 0 || (query == VideoFrameQuery::ShownAt && LONGLONG(tStart) + tDuration <= tPosition))
            return S_FALSE;
        if (query == VideoFrameQuery::ShownAt)
            SpanFrameAcrossEdits(&tStart, &tDuration);
    }
    ReportFrameTimes(tStart, tDuration, prtStart, prtDuration);
    return S_OK;
}

void CQuickTimeMovieReader::ListVideoStarts(SInt16 interestingTimeFlags,
                                            std::vector<REFERENCE_TIME>* pStarts)
{
    const OSType videoType = VideoMediaType;
    TimeValue tStart = -1;
    TimeValue tDuration = 0;
    // The first at 0 counts; then each one after the last found, so the list rises.
    GetMovieNextInterestingTime(m_Movie, SInt16(interestingTimeFlags | nextTimeEdgeOK), 1,
                                &videoType, 0, kRateOne, &tStart, &tDuration);
    while (tStart >= 0) {
        pStarts->push_back(ReferenceTimeFromTicks(tStart, m_MovieTimeScale));
        const TimeValue tLast = tStart;
        GetMovieNextInterestingTime(m_Movie, interestingTimeFlags, 1, &videoType, tLast,
                                    kRateOne, &tStart, &tDuration);
        if (tStart <= tLast)
            break;
    }
}

HRESULT CQuickTimeMovieReader::GetVideoFrameStarts(const std::vector<REFERENCE_TIME>** ppStarts,
                                                   const std::vector<REFERENCE_TIME>** ppKeyStarts)
{
    const FrameStartTables* pTables = nullptr;
    {
        CReaderLock lock(&m_csReader);
        for (const auto& tables : m_FrameStartTables) {
            if (tables->track == m_VideoTrack)
                pTables = tables.get();
        }
        if (pTables == nullptr) {
            auto tables = std::make_unique<FrameStartTables>();
            tables->track = m_VideoTrack;
            if (m_VideoTrack != nullptr) {
                // The audio side may have left the movie at the sample rate.
                SetMovieTimeScale(m_Movie, m_MovieTimeScale);
                // Usually a frame a sample: reserved so that a long movie's list is not grown
                // by doubling, which holds both copies at once and keeps up to twice the list.
                tables->starts.reserve(size_t(std::max<SInt32>(GetMediaSampleCount(GetTrackMedia(m_VideoTrack)), 0)));
                ListVideoStarts(nextTimeMediaSample, &tables->starts);
                tables->starts.shrink_to_fit();
                ListVideoStarts(nextTimeSyncSample, &tables->keyStarts);
                tables->keyStarts.shrink_to_fit();
            }
            pTables = tables.get();
            m_FrameStartTables.push_back(std::move(tables));
        }
    }
    if (ppStarts != nullptr)
        *ppStarts = &pTables->starts;
    if (ppKeyStarts != nullptr)
        *ppKeyStarts = &pTables->keyStarts;
    return pTables->track != nullptr ? S_OK : S_FALSE;
}

namespace {

// Rows of YUY2 (Y0 U Y1 V) whose picture is lWidth pixels wide, lWidth odd: the second luma
// of each row's last pair becomes the first's.
void RepeatLastColumnOfOddYuy2(BYTE* pbTopRow, LONG lRowBytes, LONG lWidth, LONG lHeight)
{
    const size_t cbLastPair = size_t(lWidth / 2) * 4;
    BYTE* pbRow = pbTopRow;
    for (LONG y = 0; y < lHeight; ++y, pbRow += lRowBytes)
        pbRow[cbLastPair + 2] = pbRow[cbLastPair];
}

}  // namespace

// Draws the first frame at or after rtWanted into the caller's rows when pbTopRow is given,
// else into m_GWorld; its start and duration in movie time. The world is prepared, the frame
// found and the movie's time set under m_csReader; the drawing runs without it, so the audio
// thread's export goes on meanwhile on its own decoder. MoviesTask reads only the current
// time set here (kept with the scale it was set in, so the audio side's scale changes do not
// move it), the world binding and the movie's render state, which only this thread changes
// while the pin streams.
HRESULT CQuickTimeMovieReader::DrawVideoFrame(REFERENCE_TIME rtWanted, BYTE* pbTopRow,
                                              LONG lRowBytes, TimeValue* ptStart,
                                              TimeValue* ptDuration)
{
    {
        CReaderLock lock(&m_csReader);

        const HRESULT hr = pbTopRow != nullptr ? PrepareSampleWorld(pbTopRow, lRowBytes)
                                               : PrepareGWorld();
        if (FAILED(hr))
            return hr;

        // Before the first frame counts as its start; past the largest movie time, as past
        // the end.
        const TimeValue tWanted = MovieTimeFromReferenceTime(rtWanted, m_MovieTimeScale);

        // The audio side may have left the movie at the sample rate.
        SetMovieTimeScale(m_Movie, m_MovieTimeScale);

        FindVideoSample(tWanted, ptStart, ptDuration);
        if (*ptStart == -1)
            return S_FALSE;
        SpanFrameAcrossEdits(ptStart, ptDuration);

        SetMovieTimeValue(m_Movie, *ptStart);
        UpdateMovie(m_Movie);
    }
    MoviesTask(m_Movie, 0);
    // A frame QuickTime could not draw (no decoder for the format, data it cannot decode) is
    // an error: the world would hold a stale or blank picture, not this frame.
    const OSErr drawErr = GetMoviesError();
    if (drawErr != noErr)
        return HResultFromOSErr(drawErr);
    if (m_PixelFormat == kYUVSPixelFormat && (m_lWidth & 1) != 0) {
        // YUY2 is offered one pixel wider than an odd picture: the extra pixel, the second of
        // the last pair, repeats the picture's last column (its luma; the pair's chroma is the
        // last column's already).
        BYTE* pbRows = pbTopRow;
        LONG lStep = lRowBytes;
        if (pbRows == nullptr) {
            PixMapHandle pixMap = GetGWorldPixMap(m_GWorld);
            pbRows = reinterpret_cast<BYTE*>(GetPixBaseAddr(pixMap));
            lStep = QTGetPixMapHandleRowBytes(pixMap);
        }
        RepeatLastColumnOfOddYuy2(pbRows, lStep, m_lWidth, m_lHeight);
    }
    return S_OK;
}

// The frame's start and duration in 100-ns units, into the pointers that are not null.
void CQuickTimeMovieReader::ReportFrameTimes(TimeValue tStart, TimeValue tDuration,
                                             REFERENCE_TIME* prtStart,
                                             REFERENCE_TIME* prtDuration) const
{
    if (prtStart != nullptr)
        *prtStart = ReferenceTimeFromTicks(tStart, m_MovieTimeScale);
    if (prtDuration != nullptr)
        *prtDuration = ReferenceTimeSpanFromTicks(tStart, tDuration, m_MovieTimeScale);
}

HRESULT CQuickTimeMovieReader::ReadVideoFrame(REFERENCE_TIME rtWanted, REFERENCE_TIME* prtStart,
                                              REFERENCE_TIME* prtDuration, BYTE** ppbTopRow,
                                              LONG* plRowBytes)
{
    if (m_VideoTrack == nullptr)
        return S_FALSE;

    TimeValue tStart = -1;
    TimeValue tDuration = 0;
    const HRESULT hr = DrawVideoFrame(rtWanted, nullptr, 0, &tStart, &tDuration);
    if (hr != S_OK)
        return hr;

    // The pixels stay locked for the world's life, so they do not move while the filter copies
    // them after this call has returned.
    PixMapHandle pixMap = GetGWorldPixMap(m_GWorld);
    LockPixels(pixMap);
    BYTE* pbTopRow = reinterpret_cast<BYTE*>(GetPixBaseAddr(pixMap));
    const LONG lRowBytes = QTGetPixMapHandleRowBytes(pixMap);

    ReportFrameTimes(tStart, tDuration, prtStart, prtDuration);
    if (ppbTopRow != nullptr)
        *ppbTopRow = pbTopRow;
    if (plRowBytes != nullptr)
        *plRowBytes = lRowBytes;
    return S_OK;
}

HRESULT CQuickTimeMovieReader::ReadVideoFrameInto(REFERENCE_TIME rtWanted,
                                                  REFERENCE_TIME* prtStart,
                                                  REFERENCE_TIME* prtDuration, BYTE* pbTopRow,
                                                  LONG lRowBytes)
{
    if (m_VideoTrack == nullptr)
        return S_FALSE;
    if (pbTopRow == nullptr)
        return E_POINTER;

    TimeValue tStart = -1;
    TimeValue tDuration = 0;
    const HRESULT hr = DrawVideoFrame(rtWanted, pbTopRow, lRowBytes, &tStart, &tDuration);
    if (hr != S_OK)
        return hr;
    ReportFrameTimes(tStart, tDuration, prtStart, prtDuration);
    return S_OK;
}

HRESULT CQuickTimeMovieReader::SetPixelFormat(OSType pixelFormat)
{
    CReaderLock lock(&m_csReader);
    if (pixelFormat == m_PixelFormat)
        return S_OK;
    m_PixelFormat = pixelFormat;
    DisposeWorlds();
    return S_OK;
}

void CQuickTimeMovieReader::DisposeWorlds()
{
    if (m_GWorld != nullptr) {
        DisposeGWorld(m_GWorld);
        m_GWorld = nullptr;
    }
    if (m_SampleWorld != nullptr) {
        DisposeGWorld(m_SampleWorld);
        m_SampleWorld = nullptr;
    }
}
