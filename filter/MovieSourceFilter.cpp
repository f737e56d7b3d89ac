#include "filter/MovieSourceFilter.h"

#include "filter/DecodeThreadSetting.h"
#include "filter/LoadFailure.h"
#include "filter/TrackSettings.h"
#include "filter/MovieSourceGuids.h"
#include "pins/AudioStreamPin.h"
#include "pins/SubtitleStreamPin.h"
#include "reader/MovieClock.h"
#include "pins/VideoFormat.h"
#include "pins/VideoStreamPin.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Video output type numbers, shared with the video pin.
enum {
    kVideoTypeRGB24 = 1,
    kVideoTypeRGB565 = 2,
    kVideoTypeRGB555 = 3,
    kVideoTypeRGB32 = 4,
    kVideoTypeYUY2 = 5
};
// The deep and alpha numbers (9 to 12) are those of pins/VideoFormat.h.

// The QuickTime pixel format rendered for an output type number; every number without a
// layout of its own (RGB32, YV12, UYVY, anything else) renders BGRA.
OSType PixelFormatOfVideoType(int nVideoType)
{
    switch (nVideoType) {
    case kVideoTypeRGB24:
        return k24BGRPixelFormat;
    case kVideoTypeRGB565:
        return k16LE565PixelFormat;
    case kVideoTypeRGB555:
        return k16LE555PixelFormat;
    case kVideoTypeYUY2:
        return kYUVSPixelFormat;
    case kVideoTypeP010:
        return k420YpCbCr10BiPlanarVideoRangePixelFormat;
    case kVideoTypeP210:
        return k422YpCbCr10BiPlanarVideoRangePixelFormat;
    case kVideoTypeV210:
        return k422YpCbCr10PixelFormat;
    default:
        return k32BGRAPixelFormat;
    }
}

size_t WideLength(LPCOLESTR psz)
{
    size_t n = 0;
    while (psz[n] != 0)
        ++n;
    return n;
}

// The HRESULT of a failed Windows call, E_FAIL when it left no error code.
HRESULT LastErrorResult()
{
    const DWORD dwError = GetLastError();
    return dwError != 0 ? HRESULT_FROM_WIN32(dwError) : E_FAIL;
}

}  // namespace

CUnknown* WINAPI CMovieSourceFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    CMovieSourceFilter* pFilter = new (std::nothrow) CMovieSourceFilter(pUnk, phr);
    if (pFilter == nullptr && phr != nullptr)
        *phr = E_OUTOFMEMORY;
    return pFilter;
}

CMovieSourceFilter::CMovieSourceFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CSource(nullptr, pUnk, CLSID_QTSourceFilter),
      m_pFileName(nullptr),
      m_pReader(nullptr),
      m_lStride(0),
      m_bFlip(FALSE),
      m_VideoType(0),
      m_bDrawIntoSample(TRUE),
      m_pVideoPin(nullptr),
      m_pAudioPin(nullptr),
      m_pSubtitlePin(nullptr),
      m_lTextEntry(-1)
{
    // The constructor cannot fail; the status is the caller's.
    (void)phr;
}

CMovieSourceFilter::~CMovieSourceFilter()
{
    // The reader goes first: QuickTime is released before the framework destroys the pins.
    delete m_pReader;
    m_pReader = nullptr;
    delete[] m_pFileName;
    m_pFileName = nullptr;
}

STDMETHODIMP CMovieSourceFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == IID_ISupportErrorInfo)
        return GetInterface(static_cast<ISupportErrorInfo*>(this), ppv);
    if (riid == IID_IAMStreamSelect)
        return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
    if (riid == IID_IAMExtendedSeeking)
        return GetInterface(static_cast<IAMExtendedSeeking*>(this), ppv);
    if (riid == IID_IAMMediaContent)
        return GetInterface(static_cast<IAMMediaContent*>(this), ppv);
    if (riid == IID_IDispatch)
        return GetInterface(static_cast<IDispatch*>(static_cast<IAMMediaContent*>(this)), ppv);
    if (riid == IID_IPropertyBag)
        return GetInterface(static_cast<IPropertyBag*>(this), ppv);
    if (riid == IID_IQTSourceMovieProbe)
        return GetInterface(static_cast<IQTSourceMovieProbe*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CMovieSourceFilter::InterfaceSupportsErrorInfo(REFIID riid)
{
    return riid == IID_IFileSourceFilter ? S_OK : S_FALSE;
}

STDMETHODIMP CMovieSourceFilter::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt)
{
    // The stream formats come from the movie, not from the caller.
    (void)pmt;
    if (pszFileName == nullptr)
        return FailLoad(E_POINTER, nullptr, "no file name");

    // The QuickTime layer's native paths are UTF-8 on every platform, so any name Windows can
    // open reaches it whatever the process's code page. UTF-8 takes up to three bytes per
    // UTF-16 unit: the buffer is sized by the conversion itself.
    const int cbUtf8 =
        WideCharToMultiByte(CP_UTF8, 0, pszFileName, -1, nullptr, 0, nullptr, nullptr);
    if (cbUtf8 <= 0)
        return FailLoad(LastErrorResult(), pszFileName, "the file name cannot be converted to UTF-8");
    std::unique_ptr<char[]> pszUtf8(new (std::nothrow) char[size_t(cbUtf8)]);
    if (!pszUtf8)
        return FailLoad(E_OUTOFMEMORY, pszFileName, "out of memory");
    if (WideCharToMultiByte(CP_UTF8, 0, pszFileName, -1, pszUtf8.get(), cbUtf8, nullptr,
                            nullptr) != cbUtf8)
        return FailLoad(LastErrorResult(), pszFileName, "the file name cannot be converted to UTF-8");

    CAutoLock lock(&m_cStateLock);

    // Pins formatted for a loaded movie point into its reader: a second movie is refused
    // rather than destroy that reader under them.
    if (m_iPins > 0)
        return FailLoad(E_UNEXPECTED, pszFileName, "the filter already holds a movie");

    const char* pszReason = nullptr;
    if (!LoadMovie(pszUtf8.get(), &pszReason))
        return FailLoad(E_FAIL, pszFileName, pszReason);
    ClearLoadFailure();

    // A name that cannot be copied leaves the movie loaded with no name to report.
    const size_t cch = WideLength(pszFileName) + 1;
    LPOLESTR pCopy = new (std::nothrow) OLECHAR[cch];
    if (pCopy != nullptr)
        std::memcpy(pCopy, pszFileName, cch * sizeof(OLECHAR));
    delete[] m_pFileName;
    m_pFileName = pCopy;
    return S_OK;
}

BOOL CMovieSourceFilter::LoadMovie(LPCSTR pszFileName, const char** ppszReason)
{
    *ppszReason = "out of memory";
    delete m_pReader;
    m_pReader = new (std::nothrow) CQuickTimeMovieReader();
    if (m_pReader == nullptr)
        return FALSE;
    m_pReader->m_lDecodeThreads = ReadDecodeThreadSetting();
    m_pReader->m_bDither = ReadDitherSetting();
    m_pReader->m_PreferredLanguage = ReadPreferredLanguageSetting();

    // An unopened reader stays until the next Load or the filter's destruction.
    if (FAILED(m_pReader->Open(pszFileName))) {
        *ppszReason = m_pReader->OpenFailureText();
        return FALSE;
    }
    *ppszReason = "no pin could be made for the movie's tracks";

    // Each pin appends itself to the pin list in its constructor and leaves it in its
    // destructor, so a pin that reports a failure is simply deleted again.
    BOOL bPin = FALSE;
    if (m_pReader->m_VideoTrack != nullptr) {
        HRESULT hr = S_OK;
        CVideoStreamPin* pPin = new (std::nothrow) CVideoStreamPin(&hr, this, OLESTR("Video"));
        if (pPin != nullptr && FAILED(hr)) {
            delete pPin;
            pPin = nullptr;
        }
        m_pVideoPin = pPin;
        bPin = bPin || pPin != nullptr;
    }
    if (m_pReader->m_AudioTrack != nullptr) {
        HRESULT hr = S_OK;
        CAudioStreamPin* pPin = new (std::nothrow) CAudioStreamPin(&hr, this, OLESTR("Audio"));
        if (pPin != nullptr && FAILED(hr)) {
            delete pPin;
            pPin = nullptr;
        }
        m_pAudioPin = pPin;
        bPin = bPin || pPin != nullptr;
    }
    const auto& catalogue = m_pReader->Catalogue();
    // The Subtitle pin, for the first enabled subtitle track (else the first one), unless the
    // setting turns it off. It takes no part in whether the movie loads.
    if (bPin && ReadSubtitlePinSetting()) {
        LONG lText = -1;
        for (size_t i = 0; i < catalogue.size(); ++i) {
            const CatalogueTrack& entry = catalogue[i];
            if (entry.nGroup == kTrackGroupText && entry.bPlayable &&
                (lText < 0 || (entry.bEnabled && !catalogue[size_t(lText)].bEnabled)))
                lText = LONG(i);
        }
        if (lText >= 0) {
            const CatalogueTrack& entry = catalogue[size_t(lText)];
            const REFERENCE_TIME rtDuration =
                ReferenceDurationFromTicks(GetMovieDuration(m_pReader->m_Movie), GetMovieTimeScale(m_pReader->m_Movie));
            HRESULT hr = S_OK;
            CSubtitleStreamPin* pPin = new (std::nothrow) CSubtitleStreamPin(
                &hr, this, OLESTR("Subtitle"), CuesOfTextEntry(size_t(lText), FALSE),
                entry.language.iso639, TextTrackName(size_t(lText)), rtDuration);
            if (pPin != nullptr && FAILED(hr)) {
                delete pPin;
                pPin = nullptr;
            }
            m_pSubtitlePin = pPin;
            m_lTextEntry = pPin != nullptr ? lText : -1;
        }
    }
    // What IAMStreamSelect offers: the playable tracks of each group whose pin exists.
    m_SelectableEntries.clear();
    for (size_t i = 0; i < catalogue.size(); ++i) {
        const CatalogueTrack& entry = catalogue[i];
        if (!entry.bPlayable)
            continue;
        if ((entry.nGroup == kTrackGroupVideo && m_pVideoPin != nullptr) ||
            (entry.nGroup == kTrackGroupSound && m_pAudioPin != nullptr) ||
            (entry.nGroup == kTrackGroupText && m_pSubtitlePin != nullptr))
            m_SelectableEntries.push_back({i, FALSE});
        if (entry.nGroup == kTrackGroupText && m_pSubtitlePin != nullptr && entry.bSomeForced)
            m_SelectableEntries.push_back({i, TRUE});
    }
    return bPin;
}

STDMETHODIMP CMovieSourceFilter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt)
{
    // The media type is neither read nor written.
    (void)pmt;
    if (ppszFileName == nullptr)
        return E_POINTER;
    *ppszFileName = nullptr;
    if (m_pFileName == nullptr)
        return S_OK;
    const size_t cb = (WideLength(m_pFileName) + 1) * sizeof(OLECHAR);
    LPOLESTR pCopy = static_cast<LPOLESTR>(CoTaskMemAlloc(cb));
    if (pCopy == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(pCopy, m_pFileName, cb);
    *ppszFileName = pCopy;
    return S_OK;
}

REFERENCE_TIME CMovieSourceFilter::KeyFrameTimeAtOrBefore(REFERENCE_TIME rt)
{
    REFERENCE_TIME rtKey = rt;
    if (m_pReader == nullptr ||
        m_pReader->FindVideoFrame(rt, IMovieReader::VideoFrameQuery::KeyFrameAtOrBefore, &rtKey,
                                  nullptr) != S_OK)
        return rt;
    return rtKey;
}

HRESULT CMovieSourceFilter::CopyVideoFrame(REFERENCE_TIME rtWanted, REFERENCE_TIME* prtStart,
                                           REFERENCE_TIME* prtDuration, BYTE* pbDest,
                                           long lDestSize)
{
    if (m_pReader == nullptr)
        return E_FAIL;

    // Every row of every plane: the two-plane layouts' chroma rows follow the luma rows at the
    // same stride, in the reader's world as in the sample.
    const LONG cRows = LONG(SampleRowsOfVideoType(m_VideoType, m_pReader->m_lHeight));
    // RGB samples with a positive height are bottom-up: the picture's top row goes last.
    // The Y'CbCr layouts are always top-down.
    const BOOL bBottomUp = m_bFlip && !IsTopDownVideoType(m_VideoType);

    // Whole rows of the sample at its stride: the reader draws the frame straight into them
    // (the top row at the end for a bottom-up sample, the rows then running backwards), with
    // no copy. It refuses rows that cannot take the world's pixels as they are, and the frame
    // then goes through the reader's world and the copy below.
    if (m_bDrawIntoSample && pbDest != nullptr && cRows > 0 && m_lStride > 0 &&
        LONGLONG(lDestSize) >= LONGLONG(cRows) * m_lStride) {
        BYTE* pbTop = bBottomUp ? pbDest + LONGLONG(cRows - 1) * m_lStride : pbDest;
        const HRESULT hr = m_pReader->ReadVideoFrameInto(rtWanted, prtStart, prtDuration, pbTop,
                                                         bBottomUp ? -m_lStride : m_lStride);
        if (hr != E_INVALIDARG)
            return hr;
    }

    // The reader writes the frame's start and duration straight into the caller's variables.
    BYTE* pbTopRow = nullptr;
    LONG lRowBytes = 0;
    const HRESULT hr = m_pReader->ReadVideoFrame(rtWanted, prtStart, prtDuration, &pbTopRow,
                                                 &lRowBytes);
    if (hr != S_OK)
        return hr;

    if (cRows <= 0)
        return S_OK;
    const LONG cbCopy = lRowBytes < m_lStride ? lRowBytes : m_lStride;

    // The bytes the copy would touch: every row but the last at a full stride, the last one
    // only as far as its copy reaches. The destination must hold them all, or nothing is
    // written.
    if (cbCopy > 0) {
        const LONGLONG cbTouched = LONGLONG(cRows - 1) * m_lStride + cbCopy;
        if (pbDest == nullptr)
            return E_POINTER;
        if (LONGLONG(lDestSize) < cbTouched)
            return VFW_E_BUFFER_OVERFLOW;
    }

    BYTE* pbRow = bBottomUp ? pbDest + LONGLONG(cRows - 1) * m_lStride : pbDest;
    const LONGLONG cbStep = bBottomUp ? -LONGLONG(m_lStride) : LONGLONG(m_lStride);
    const BYTE* pbSource = pbTopRow;
    for (LONG iRow = 0; iRow < cRows; ++iRow) {
        if (cbCopy > 0)
            std::memcpy(pbRow, pbSource, size_t(cbCopy));
        pbSource += lRowBytes;
        pbRow += cbStep;
    }
    return S_OK;
}

HRESULT CMovieSourceFilter::CopyAudio(DWORD dwStartFrame, LONG* plFrames, BYTE* pbDest)
{
    if (m_pReader == nullptr)
        return E_FAIL;
    if (plFrames == nullptr)
        return E_POINTER;
    if (*plFrames < 0)
        return E_INVALIDARG;

    DWORD dwEcho = 0;
    DWORD cFrames = DWORD(*plFrames);
    BYTE* pbFrames = nullptr;
    const HRESULT hr = m_pReader->ReadAudio(dwStartFrame, &dwEcho, &cFrames, &pbFrames);
    if (hr != S_OK)
        return hr;

    const size_t cb = size_t(cFrames) * m_pReader->m_wfx.nBlockAlign;
    if (cb != 0) {
        if (pbDest == nullptr)
            return E_POINTER;
        std::memcpy(pbDest, pbFrames, cb);
    }
    *plFrames = LONG(cFrames);
    return S_OK;
}

void CMovieSourceFilter::SelectVideoType(int nVideoType)
{
    m_VideoType = nVideoType;
    if (m_pReader != nullptr)
        m_pReader->SetPixelFormat(PixelFormatOfVideoType(nVideoType));
}
