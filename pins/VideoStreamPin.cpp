#include "pins/VideoStreamPin.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "filter/MovieSourceFilter.h"
#include "filter/MediaSideData.h"
#include "filter/VideoSubtypeGuids.h"
#include "baseclasses/saturatingtime.h"
#include "pins/ScopedUnlock.h"
#include "pins/VideoFormat.h"
#include "reader/MovieClock.h"

namespace {

// What GetMediaType offers, by position: YUY2 in a VIDEOINFOHEADER2, the four RGB layouts in a
// VIDEOINFO, then YUY2 once more in a VIDEOINFOHEADER, for downstream filters (Windows' Sample
// Grabber among them) that take no VIDEOINFOHEADER2.
struct OfferedType {
    int nVideoType;
    bool bVideoInfo2;
};
constexpr OfferedType kOfferedTypes[] = {{5, true}, {4, false}, {1, false},
                                         {2, false}, {3, false}, {5, false}};

constexpr ULONG kVideoInfoBytes = sizeof(VIDEOINFO);
// A VIDEOINFOHEADER2 and 1024 bytes behind it that carry nothing.
constexpr ULONG kVideoInfo2Bytes = sizeof(VIDEOINFOHEADER2) + 1024;

// The bitmap header of an offered frame: lWidth x lHeight, bottom-up by the sign convention
// (YUY2 is top-down whatever the sign), rows padded to whole 32-bit words.
void FillFrameHeader(BITMAPINFOHEADER& bmi, LONG lWidth, LONG lHeight, WORD wBitCount,
                     DWORD dwCompression) {
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = lWidth;
    bmi.biHeight = lHeight;
    bmi.biPlanes = 1;
    bmi.biBitCount = wBitCount;
    bmi.biCompression = dwCompression;
    bmi.biSizeImage = PaddedBitmapSize(&bmi);
}

// The bitmap header of an offered deep or alpha frame: as FillFrameHeader, but sized for the
// type's rows (two planes, or v210's 48-pixel blocks) rather than for a bit count.
void FillTypeHeader(BITMAPINFOHEADER& bmi, int nVideoType, LONG lWidth, LONG lHeight) {
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = lWidth;
    bmi.biHeight = lHeight;
    bmi.biPlanes = 1;
    switch (nVideoType) {
        case kVideoTypeP010:
            bmi.biBitCount = 24;
            bmi.biCompression = MEDIASUBTYPE_P010.Data1;
            break;
        case kVideoTypeP210:
            bmi.biBitCount = 32;
            bmi.biCompression = MEDIASUBTYPE_P210.Data1;
            break;
        case kVideoTypeV210:
            bmi.biBitCount = 20;
            bmi.biCompression = MEDIASUBTYPE_v210.Data1;
            break;
        default:
            bmi.biBitCount = 32;
            bmi.biCompression = BI_RGB;
            break;
    }
    bmi.biSizeImage = 0;
    bmi.biSizeImage = ImageSizeOfVideoType(nVideoType, &bmi);
}

const GUID& SubtypeOfDeepType(int nVideoType) {
    switch (nVideoType) {
        case kVideoTypeP010:
            return MEDIASUBTYPE_P010;
        case kVideoTypeP210:
            return MEDIASUBTYPE_P210;
        case kVideoTypeV210:
            return MEDIASUBTYPE_v210;
        default:
            return MEDIASUBTYPE_ARGB32;
    }
}

constexpr DWORD kRgb565Masks[3] = {0xF800, 0x07E0, 0x001F};
constexpr DWORD kRgb555Masks[3] = {0x7C00, 0x03E0, 0x001F};

}  // namespace

CVideoStreamPin::CVideoStreamPin(HRESULT* phr, CMovieSourceFilter* pFilter, LPCWSTR pName)
    : CMovieStreamPin(nullptr, nullptr, phr, nullptr, pFilter, pName),
      m_rtNextTime(0),
      m_pMovieFilter(pFilter),
      m_nVideoType(0),
      m_bCheckSampleType(TRUE),
      m_bAttachType(FALSE) {
    const auto* pReader = m_pMovieFilter->m_pReader;
    m_rtStart = 0;
    m_rtDuration = ReferenceDurationFromTicks(pReader->m_VideoDuration, pReader->m_StreamTimeScale);
    m_rtStop = m_rtDuration;
}

// Touches nothing of the reader: the filter destroys it before its pins.
CVideoStreamPin::~CVideoStreamPin() = default;

STDMETHODIMP CVideoStreamPin::Notify(IBaseFilter*, Quality) {
    return S_OK;
}

STDMETHODIMP CVideoStreamPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    // The connection itself changes only under the state lock.
    CAutoLock stateLock(m_pFilter->pStateLock());
    if (!IsConnected()) return CMovieStreamPin::ConnectionMediaType(pmt);
    CAutoLock typeLock(&m_csConnectionType);
    return CopyMediaType(pmt, &m_mt);
}

int CVideoStreamPin::SourceTypes(const VideoTrackLook& look, int* pnTypes) {
    int cTypes = 0;
    // The deep Y'CbCr layouts share chroma between pixel pairs too; a picture of odd width is
    // offered in the 8-bit layouts only, where YUY2 repeats its last column.
    if (look.lSourceBits > 8 && (look.lWidth & 1) == 0) {
        pnTypes[cTypes++] = look.bSourceHalfChromaRows ? kVideoTypeP010 : kVideoTypeP210;
        pnTypes[cTypes++] = kVideoTypeV210;
    }
    if (look.bSourceAlpha) pnTypes[cTypes++] = kVideoTypeARGB32;
    return cTypes;
}

bool CVideoStreamPin::OffersType(const VideoTrackLook& look, int nVideoType) {
    int nTypes[kMaxSourceTypes];
    const int cTypes = SourceTypes(look, nTypes);
    for (int i = 0; i < cTypes; ++i)
        if (nTypes[i] == nVideoType) return true;
    return false;
}

HRESULT CVideoStreamPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    COptionalAutoLock lock(StateLockUnlessStreaming());
    return OfferedTypeOf(m_pMovieFilter->m_pReader->CurrentVideoLook(), iPosition, pMediaType);
}

HRESULT CVideoStreamPin::OfferedTypeOf(const VideoTrackLook& look, int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    const int cFixed = static_cast<int>(std::size(kOfferedTypes));
    if (iPosition < cFixed) {
        const OfferedType& offered = kOfferedTypes[iPosition];
        if (offered.bVideoInfo2) return BuildVideoInfo2Type(look, pMediaType);
        return BuildVideoInfoType(look, offered.nVideoType, pMediaType);
    }
    // The source's own deep and alpha layouts follow the six, which keep their positions.
    int nTypes[kMaxSourceTypes];
    const int cTypes = SourceTypes(look, nTypes);
    if (iPosition - cFixed >= cTypes) return VFW_S_NO_MORE_ITEMS;
    return BuildSourceType(look, nTypes[iPosition - cFixed], pMediaType);
}

HRESULT CVideoStreamPin::TypeOfLook(const VideoTrackLook& look, CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock stateLock(m_pFilter->pStateLock());
    if (IsConnected()) {
        // The position of the connection's layout among the offered types, held against the
        // track that plays now and the look given: where both give the same type, the
        // connection's own (with what downstream set in it) stays.
        const VideoTrackLook current = m_pMovieFilter->m_pReader->CurrentVideoLook();
        CMediaType mtConnected;
        {
            CAutoLock typeLock(&m_csConnectionType);
            mtConnected = m_mt;
        }
        for (int i = 0;; ++i) {
            CMediaType mtNow, mtThen;
            if (OfferedTypeOf(current, i, &mtNow) != S_OK) break;
            if (mtNow.subtype != mtConnected.subtype || mtNow.formattype != mtConnected.formattype) continue;
            if (OfferedTypeOf(look, i, &mtThen) != S_OK || CheckVideoType(look, &mtThen) != S_OK) break;
            if (mtNow == mtThen) {
                *pmt = mtConnected;
                return S_OK;
            }
            *pmt = mtThen;
            return S_OK;
        }
    }
    // Unconnected, or the look does not offer the connection's layout: the first type it
    // offers and takes.
    for (int i = 0;; ++i) {
        CMediaType mt;
        const HRESULT hr = OfferedTypeOf(look, i, &mt);
        if (hr != S_OK) return hr == VFW_S_NO_MORE_ITEMS ? VFW_E_NO_ACCEPTABLE_TYPES : hr;
        if (CheckVideoType(look, &mt) == S_OK) {
            *pmt = mt;
            return S_OK;
        }
    }
}

BOOL CVideoStreamPin::BuffersHold(const CMediaType& mt) {
    const BITMAPINFOHEADER* pbmi = VideoBitmapHeader(&mt);
    if (pbmi == nullptr || m_pAllocator == nullptr) return FALSE;
    ALLOCATOR_PROPERTIES props{};
    if (FAILED(m_pAllocator->GetProperties(&props))) return FALSE;
    const DWORD cbImage = ImageSizeOfVideoType(VideoTypeOfFormat(&mt, pbmi), pbmi);
    return cbImage > 0 && props.cbBuffer >= 0 && cbImage <= static_cast<DWORD>(props.cbBuffer) ? TRUE : FALSE;
}

void CVideoStreamPin::OnVideoTrackChanged(const CMediaType* pmtNew) {
    if (pmtNew != nullptr) {
        CAutoLock typeLock(&m_csConnectionType);
        m_mt = *pmtNew;
        m_bAttachType = TRUE;
    }
    // The stride, the flip and the reader's pixel format are worked out again from the
    // connection type and the buffer before the next frame.
    m_bCheckSampleType = TRUE;
}

HRESULT CVideoStreamPin::BuildSourceType(const VideoTrackLook& look, int nVideoType, CMediaType* pMediaType) {
    const LONG lWidth = look.lWidth;
    const LONG lHeight = look.lHeight;
    if (nVideoType == kVideoTypeARGB32) {
        // A VIDEOINFOHEADER as RGB32 has, the fourth byte the picture's own (straight) alpha.
        BYTE* pbFormat = pMediaType->AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
        if (pbFormat == nullptr) return E_OUTOFMEMORY;
        std::memset(pbFormat, 0, sizeof(VIDEOINFOHEADER));
        auto* pvi = reinterpret_cast<VIDEOINFOHEADER*>(pbFormat);
        pvi->rcSource = RECT{0, 0, lWidth, lHeight};
        pvi->AvgTimePerFrame = look.vih2.AvgTimePerFrame;
        FillTypeHeader(pvi->bmiHeader, nVideoType, lWidth, lHeight);
        pMediaType->SetFormatType(&FORMAT_VideoInfo);
        pMediaType->SetSampleSize(pvi->bmiHeader.biSizeImage);
    } else {
        // The deep Y'CbCr layouts in a VIDEOINFOHEADER2 with the picture's shape and colour,
        // as YUY2's.
        BYTE* pbFormat = pMediaType->AllocFormatBuffer(kVideoInfo2Bytes);
        if (pbFormat == nullptr) return E_OUTOFMEMORY;
        std::memset(pbFormat, 0, kVideoInfo2Bytes);
        auto* pvih2 = reinterpret_cast<VIDEOINFOHEADER2*>(pbFormat);
        pvih2->rcSource = look.vih2.rcSource;
        pvih2->AvgTimePerFrame = look.vih2.AvgTimePerFrame;
        pvih2->dwPictAspectRatioX = look.vih2.dwPictAspectRatioX;
        pvih2->dwPictAspectRatioY = look.vih2.dwPictAspectRatioY;
        pvih2->dwControlFlags = look.vih2.dwControlFlags;
        FillTypeHeader(pvih2->bmiHeader, nVideoType, lWidth, lHeight);
        pMediaType->SetFormatType(&FORMAT_VideoInfo2);
        pMediaType->SetSampleSize(pvih2->bmiHeader.biSizeImage);
    }
    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetSubtype(&SubtypeOfDeepType(nVideoType));
    pMediaType->SetTemporalCompression(FALSE);
    return S_OK;
}

HRESULT CVideoStreamPin::BuildVideoInfo2Type(const VideoTrackLook& look, CMediaType* pMediaType) {
    const LONG lWidth = look.lWidth;
    const LONG lHeight = look.lHeight;
    BYTE* pbFormat = pMediaType->AllocFormatBuffer(kVideoInfo2Bytes);
    if (pbFormat == nullptr) return E_OUTOFMEMORY;
    // The whole block is cleared, the trailing bytes too, so no stale memory goes
    // downstream.
    std::memset(pbFormat, 0, kVideoInfo2Bytes);
    auto* pvih2 = reinterpret_cast<VIDEOINFOHEADER2*>(pbFormat);
    // The picture's clean aperture, shape and colour as the reader describes them.
    pvih2->rcSource = look.vih2.rcSource;
    pvih2->AvgTimePerFrame = look.vih2.AvgTimePerFrame;
    pvih2->dwPictAspectRatioX = look.vih2.dwPictAspectRatioX;
    pvih2->dwPictAspectRatioY = look.vih2.dwPictAspectRatioY;
    pvih2->dwControlFlags = look.vih2.dwControlFlags;
    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetSubtype(&MEDIASUBTYPE_YUY2);
    pMediaType->SetFormatType(&FORMAT_VideoInfo2);
    pMediaType->SetTemporalCompression(FALSE);
    // rcSource keeps the picture's own width inside the even one YUY2 needs.
    FillFrameHeader(pvih2->bmiHeader, OfferedWidthOfVideoType(5, lWidth), lHeight, 16,
                    MEDIASUBTYPE_YUY2.Data1);
    pMediaType->SetSampleSize(pvih2->bmiHeader.biSizeImage);
    return S_OK;
}

HRESULT CVideoStreamPin::BuildVideoInfoType(const VideoTrackLook& look, int nVideoType, CMediaType* pMediaType) {
    const LONG lWidth = look.lWidth;
    const LONG lHeight = look.lHeight;

    // YUY2 needs no palette or colour masks behind its header: a plain VIDEOINFOHEADER.
    const ULONG cbFormat = nVideoType == 5 ? ULONG(sizeof(VIDEOINFOHEADER)) : kVideoInfoBytes;
    BYTE* pbFormat = pMediaType->AllocFormatBuffer(cbFormat);
    if (pbFormat == nullptr) return E_OUTOFMEMORY;
    std::memset(pbFormat, 0, cbFormat);
    auto* pvi = reinterpret_cast<VIDEOINFOHEADER*>(pbFormat);
    pvi->rcSource = RECT{0, 0, lWidth, lHeight};
    // Every layout carries the reader's nominal frame length.
    pvi->AvgTimePerFrame = look.vih2.AvgTimePerFrame;
    WORD wBitCount = 32;
    DWORD dwCompression = BI_RGB;
    switch (nVideoType) {
        case 1:
            wBitCount = 24;
            break;
        case 2:
            wBitCount = 16;
            dwCompression = BI_BITFIELDS;
            std::memcpy(reinterpret_cast<VIDEOINFO*>(pvi)->dwBitMasks, kRgb565Masks,
                        sizeof(kRgb565Masks));
            break;
        case 3:
            wBitCount = 16;
            dwCompression = BI_BITFIELDS;
            std::memcpy(reinterpret_cast<VIDEOINFO*>(pvi)->dwBitMasks, kRgb555Masks,
                        sizeof(kRgb555Masks));
            break;
        case 5:
            wBitCount = 16;
            dwCompression = MEDIASUBTYPE_YUY2.Data1;
            break;
        default:
            break;
    }
    BITMAPINFOHEADER& bmi = pvi->bmiHeader;
    FillFrameHeader(bmi, OfferedWidthOfVideoType(nVideoType, lWidth), lHeight, wBitCount,
                    dwCompression);
    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetFormatType(&FORMAT_VideoInfo);
    pMediaType->SetTemporalCompression(FALSE);
    const GUID subtype = nVideoType == 5 ? MEDIASUBTYPE_YUY2 : GetBitmapSubtype(&bmi);
    pMediaType->SetSubtype(&subtype);
    pMediaType->SetSampleSize(bmi.biSizeImage);
    return S_OK;
}

HRESULT CVideoStreamPin::CheckMediaType(const CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    COptionalAutoLock lock(StateLockUnlessStreaming());
    return CheckVideoType(m_pMovieFilter->m_pReader->CurrentVideoLook(), pMediaType);
}

HRESULT CVideoStreamPin::CheckVideoType(const VideoTrackLook& look, const AM_MEDIA_TYPE* pmt) {
    if (pmt->majortype != MEDIATYPE_Video) return E_INVALIDARG;
    if (!pmt->bFixedSizeSamples) return E_INVALIDARG;
    const GUID& subtype = pmt->subtype;
    if (subtype == MEDIASUBTYPE_P010 || subtype == MEDIASUBTYPE_P210 ||
        subtype == MEDIASUBTYPE_v210 || subtype == MEDIASUBTYPE_ARGB32)
        return CheckSourceType(look, pmt);
    if (subtype != MEDIASUBTYPE_YUY2 && subtype != MEDIASUBTYPE_RGB32 &&
        subtype != MEDIASUBTYPE_RGB24 && subtype != MEDIASUBTYPE_RGB565 &&
        subtype != MEDIASUBTYPE_RGB555)
        return E_INVALIDARG;
    // QuickTime's YUV rendering of a source of 16 bits or less is refused.
    if (!look.bDeepSource && subtype == MEDIASUBTYPE_YUY2) return E_INVALIDARG;

    const BITMAPINFOHEADER* pbmi = VideoBitmapHeader(pmt);
    if (pbmi == nullptr) return E_INVALIDARG;
    if (AbsoluteBitmapHeight(pbmi) != static_cast<DWORD>(look.lHeight)) return E_INVALIDARG;
    const LONG lOfferedWidth =
        OfferedWidthOfVideoType(subtype == MEDIASUBTYPE_YUY2 ? 5 : 4, look.lWidth);
    if (pmt->formattype == FORMAT_VideoInfo2) {
        // A wider buffer row is accepted here: the stride comes from the image size.
        if (pbmi->biWidth < lOfferedWidth) return E_INVALIDARG;
    } else {
        if (pbmi->biWidth != lOfferedWidth) return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CVideoStreamPin::CheckSourceType(const VideoTrackLook& look, const AM_MEDIA_TYPE* pmt) {
    int nVideoType = kVideoTypeARGB32;
    if (pmt->subtype == MEDIASUBTYPE_P010) nVideoType = kVideoTypeP010;
    if (pmt->subtype == MEDIASUBTYPE_P210) nVideoType = kVideoTypeP210;
    if (pmt->subtype == MEDIASUBTYPE_v210) nVideoType = kVideoTypeV210;
    // Only the layouts this source offers: a deep layout of an 8-bit picture would be its
    // 8 bits shifted, P010 of a 4:2:2 picture would halve its chroma rows.
    if (!OffersType(look, nVideoType)) return E_INVALIDARG;

    CMediaType offered;
    HRESULT hr = BuildSourceType(look, nVideoType, &offered);
    if (FAILED(hr)) return hr;
    if (pmt->formattype != offered.formattype) return E_INVALIDARG;
    const BITMAPINFOHEADER* pbmi = VideoBitmapHeader(pmt);
    if (pbmi == nullptr) return E_INVALIDARG;
    if (AbsoluteBitmapHeight(pbmi) != static_cast<DWORD>(look.lHeight)) return E_INVALIDARG;
    // ARGB32's rows run either way; the Y'CbCr layouts are top-down, a positive height.
    if (pbmi->biHeight < 0 && IsTopDownVideoType(nVideoType)) return E_INVALIDARG;
    // The Y'CbCr layouts take wider rows in a VIDEOINFOHEADER2, as YUY2 does (the stride then
    // comes from the image size); ARGB32 in a VIDEOINFOHEADER takes the frame's width.
    if (pmt->formattype == FORMAT_VideoInfo2 ? pbmi->biWidth < look.lWidth
                                             : pbmi->biWidth != look.lWidth)
        return E_INVALIDARG;

    // Every other byte of the structure is the offered one: the layout, the frame rate, the
    // shape and the colour flags are the source's, not for the downstream pin to change. Free
    // are only what a renderer sets for its buffer: the rectangles, the width, the sign of the
    // height where the layout allows it, and the image size.
    const bool bVideoInfo2 = pmt->formattype == FORMAT_VideoInfo2;
    const size_t cbStructure = bVideoInfo2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
    const size_t cbHeaderOffset = bVideoInfo2 ? offsetof(VIDEOINFOHEADER2, bmiHeader)
                                              : offsetof(VIDEOINFOHEADER, bmiHeader);
    std::vector<BYTE> proposed(pmt->pbFormat, pmt->pbFormat + cbStructure);
    std::vector<BYTE> expected(offered.pbFormat, offered.pbFormat + cbStructure);
    for (std::vector<BYTE>* pBlock : {&proposed, &expected}) {
        // Both structures open with rcSource and rcTarget.
        auto* pRects = reinterpret_cast<RECT*>(pBlock->data());
        pRects[0] = RECT{};
        pRects[1] = RECT{};
        auto* pHeader = reinterpret_cast<BITMAPINFOHEADER*>(pBlock->data() + cbHeaderOffset);
        pHeader->biWidth = 0;
        pHeader->biHeight = 0;
        pHeader->biSizeImage = 0;
    }
    return proposed == expected ? S_OK : E_INVALIDARG;
}

HRESULT CVideoStreamPin::SetMediaType(const CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    COptionalAutoLock lock(StateLockUnlessStreaming());
    // The stride is the image size over the height: a block that cannot be read, or a height
    // of 0, never reaches the connection.
    if (VideoBitmapHeader(pMediaType) == nullptr) return E_FAIL;

    int nVideoType = 0;
    LONG lStride = 0;
    BOOL bFlip = FALSE;
    {
        CAutoLock typeLock(&m_csConnectionType);
        HRESULT hr = CBasePin::SetMediaType(pMediaType);
        if (FAILED(hr)) return hr;
        const BITMAPINFOHEADER* pbmi = VideoBitmapHeader(&m_mt);
        if (pbmi == nullptr) return E_FAIL;
        nVideoType = VideoTypeOfFormat(&m_mt, pbmi);
        if (nVideoType == 0) return E_FAIL;
        // Every row of every plane at one stride: the image size over all the rows.
        const LONGLONG llRows = SampleRowsOfVideoType(nVideoType, AbsoluteBitmapHeight(pbmi));
        lStride = static_cast<LONG>(ImageSizeOfVideoType(nVideoType, pbmi) / llRows);
        bFlip = pbmi->biHeight > 0;
    }
    m_nVideoType = nVideoType;

    // Outside the leaf lock: selecting the type takes the reader's lock.
    m_pMovieFilter->m_lStride = lStride;
    m_pMovieFilter->m_bFlip = bFlip;
    m_pMovieFilter->SelectVideoType(m_nVideoType);
    return S_OK;
}

// The framework holds the filter state lock around disconnection.
HRESULT CVideoStreamPin::BreakConnect() {
    HRESULT hr = CSourceStream::BreakConnect();
    if (SUCCEEDED(hr)) {
        m_bCheckSampleType = TRUE;
        m_bAttachType = FALSE;
    }
    return hr;
}

HRESULT CVideoStreamPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    COptionalAutoLock lock(StateLockUnlessStreaming());

    pRequest->cBuffers = 1;
    pRequest->cbAlign = 1;
    DWORD cbImage = 0;
    {
        CAutoLock typeLock(&m_csConnectionType);
        if (m_mt.formattype != FORMAT_VideoInfo2 && m_mt.formattype != FORMAT_VideoInfo)
            return E_FAIL;
        const BITMAPINFOHEADER* pbmi = VideoBitmapHeader(&m_mt);
        if (pbmi == nullptr) return E_FAIL;
        cbImage = ImageSizeOfVideoType(VideoTypeOfFormat(&m_mt, pbmi), pbmi);
    }
    if (cbImage > static_cast<DWORD>(std::numeric_limits<LONG>::max())) return E_FAIL;
    pRequest->cbBuffer = static_cast<LONG>(cbImage);

    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < pRequest->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CVideoStreamPin::FillBuffer(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    if (m_bCheckSampleType) {
        HRESULT hr = ApplySampleType(pSample);
        if (FAILED(hr)) {
            CAutoLock lock(&m_cPositionLock);
            m_bStreamEnded = TRUE;
            return hr;
        }
    }

    if (m_bAttachType) {
        // The first frame of another track in another type tells downstream of it.
        CMediaType mt;
        {
            CAutoLock typeLock(&m_csConnectionType);
            mt = m_mt;
        }
        const HRESULT hr = pSample->SetMediaType(&mt);
        if (FAILED(hr)) return hr;
        m_bAttachType = FALSE;
    }

    CAutoLock lock(&m_cPositionLock);
    const HRESULT hr = FillFrame(pSample);
    if (hr != S_OK) m_bStreamEnded = TRUE;
    return hr;
}

HRESULT CVideoStreamPin::FillFrame(IMediaSample* pSample) {
    // A frame asked for at or after the stop would start there: the stream ends first.
    if (m_rtNextTime >= m_rtStop) return S_FALSE;

    BYTE* pbBuffer = nullptr;
    HRESULT hr = pSample->GetPointer(&pbBuffer);
    if (FAILED(hr)) return hr;
    const LONG cbBuffer = pSample->GetSize();

    REFERENCE_TIME rtFrameStart = 0;
    REFERENCE_TIME rtFrameDuration = 0;
    {
        // The frame is read (decoded, converted, drawn into the sample) without the position
        // lock: a streaming thread that takes the lock again at once for the next frame would
        // otherwise keep a seek or a position query waiting for frame after frame, as long as
        // it streams. m_rtNextTime stays as it is meanwhile: only this thread and ApplyPosition,
        // which runs with this thread halted, write it. Whatever a seek stores meanwhile (stop,
        // rate) is read below, under the lock again; its restart repositions the pin.
        REFERENCE_TIME rtWanted = m_rtNextTime;
        const BOOL bAtNewStart = m_bAtNewStart;
        CScopedUnlock unlock(&m_cPositionLock);
        if (bAtNewStart) {
            // At a new start the frame on screen there comes first, as a player shows it,
            // even when it began earlier (a still that lasts the movie, the last frame). No
            // frame is shown there (an empty edit, the end): the first one after it.
            REFERENCE_TIME rtShownStart = 0;
            if (m_pMovieFilter->m_pReader->FindVideoFrame(
                    rtWanted, IMovieReader::VideoFrameQuery::ShownAt, &rtShownStart,
                    nullptr) == S_OK &&
                rtShownStart < rtWanted)
                rtWanted = rtShownStart;
        }
        hr = m_pMovieFilter->CopyVideoFrame(rtWanted, &rtFrameStart, &rtFrameDuration, pbBuffer,
                                            cbBuffer);
    }
    if (hr != S_OK) return hr;
    if (rtFrameStart >= m_rtStop) return S_FALSE;
    m_bAtNewStart = FALSE;

    // The stamps follow the rate the segment announced.
    m_stamps.FollowSegmentRate(m_dSegmentRate, m_rtPosition, m_rtStreamTime);

    // Every frame is an uncompressed picture complete in itself; the first after a seek, a
    // flush or a new segment says that the stream does not go on from the one before.
    pSample->SetSyncPoint(TRUE);
    pSample->SetDiscontinuity(m_bDiscontinuity);
    m_bDiscontinuity = FALSE;

    const REFERENCE_TIME rtFrameEnd = SaturatingAddTime(rtFrameStart, rtFrameDuration);
    REFERENCE_TIME rtStreamStart = m_stamps.StreamTime(rtFrameStart);
    REFERENCE_TIME rtStreamStop = m_stamps.StreamTime(rtFrameEnd);
    pSample->SetTime(&rtStreamStart, &rtStreamStop);
    m_rtStreamTime = rtStreamStop;

    m_rtNextTime = rtFrameEnd;
    LONGLONG llMediaStart = rtFrameStart;
    LONGLONG llMediaStop = m_rtNextTime;
    pSample->SetMediaTime(&llMediaStart, &llMediaStop);

    m_rtPosition = m_rtNextTime;
    AttachSideData(pSample);
    return S_OK;
}

void CVideoStreamPin::AttachSideData(IMediaSample* pSample) const {
    const VideoMastering& m = m_pMovieFilter->m_pReader->m_Mastering;
    if (!m.bMasteringDisplay && !m.bLightLevel) return;
    IMediaSideData* pSideData = nullptr;
    if (FAILED(pSample->QueryInterface(IID_IMediaSideData, reinterpret_cast<void**>(&pSideData))) ||
        pSideData == nullptr)
        return;
    // A sample that refuses a block is delivered without it.
    if (m.bMasteringDisplay) {
        MediaSideDataHDR hdr{};
        for (int i = 0; i < 3; ++i) {
            hdr.display_primaries_x[i] = m.primariesX[i];
            hdr.display_primaries_y[i] = m.primariesY[i];
        }
        hdr.white_point_x = m.whiteX;
        hdr.white_point_y = m.whiteY;
        hdr.max_display_mastering_luminance = m.maxLuminance;
        hdr.min_display_mastering_luminance = m.minLuminance;
        pSideData->SetSideData(IID_MediaSideDataHDR, reinterpret_cast<const BYTE*>(&hdr), sizeof(hdr));
    }
    if (m.bLightLevel) {
        const MediaSideDataHDRContentLightLevel light{m.maxContentLightLevel,
                                                      m.maxFrameAverageLightLevel};
        pSideData->SetSideData(IID_MediaSideDataHDRContentLightLevel,
                               reinterpret_cast<const BYTE*>(&light), sizeof(light));
    }
    pSideData->Release();
}

HRESULT CVideoStreamPin::ApplySampleType(IMediaSample* pSample) {
    AM_MEDIA_TYPE* pAttached = nullptr;
    HRESULT hr = pSample->GetMediaType(&pAttached);
    if (FAILED(hr)) return hr;

    CMediaType mt;
    if (pAttached != nullptr) {
        mt = *pAttached;
        DeleteMediaType(pAttached);
    } else {
        CAutoLock typeLock(&m_csConnectionType);
        mt = m_mt;
    }

    // Held to the acceptance rules, whether the downstream pin attached it or not.
    const VideoTrackLook look = m_pMovieFilter->m_pReader->CurrentVideoLook();
    hr = CheckVideoType(look, &mt);
    if (FAILED(hr)) return hr;
    BITMAPINFOHEADER* pbmi = VideoBitmapHeader(&mt);

    const LONG cbSample = pSample->GetSize();
    if (cbSample <= 0) return E_FAIL;
    // The type of another track, which the pin gives the sample itself, keeps its own image
    // size: the buffers, made for the frame before, may be larger than its frame.
    const BOOL bOwnNewType = pAttached == nullptr && m_bAttachType;
    if (bOwnNewType) {
        if (pbmi->biSizeImage == 0 || pbmi->biSizeImage > static_cast<DWORD>(cbSample)) return E_FAIL;
    } else if (mt.formattype == FORMAT_VideoInfo2) {
        pbmi->biSizeImage = static_cast<DWORD>(cbSample);
        if (pbmi->biBitCount == 9) {
            // A 9-bit count stands for a 12-bit planar layout: size the image for it.
            const LONGLONG cbImage =
                static_cast<LONGLONG>(AbsoluteBitmapHeight(pbmi)) * pbmi->biWidth * 12 / 8;
            if (cbImage <= 0 || cbImage > std::numeric_limits<LONG>::max()) return E_FAIL;
            pbmi->biBitCount = 12;
            pbmi->biSizeImage = static_cast<DWORD>(cbImage);
        }
    } else if (mt.formattype == FORMAT_VideoInfo) {
        pbmi->biSizeImage = static_cast<DWORD>(cbSample);
    }

    // The frame is copied as m_lHeight rows of the stride this type gives: each row must hold
    // a whole frame row of the layout, and the sample all the rows, before anything is copied.
    const int nVideoType = VideoTypeOfFormat(&mt, pbmi);
    if (nVideoType == 0) return E_FAIL;
    const LONGLONG llRows = SampleRowsOfVideoType(nVideoType, AbsoluteBitmapHeight(pbmi));
    const LONGLONG llStride = ImageSizeOfVideoType(nVideoType, pbmi) / llRows;
    if (llStride < MinRowBytesOfVideoType(nVideoType,
                                          OfferedWidthOfVideoType(nVideoType, look.lWidth)))
        return E_FAIL;
    if (llStride * SampleRowsOfVideoType(nVideoType, look.lHeight) > cbSample) return E_FAIL;

    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) m_bCheckSampleType = FALSE;
    return hr;
}

void CVideoStreamPin::ApplyPosition() {
    if (m_bStartChanged) {
        m_bStartChanged = FALSE;
        m_rtStreamTime = 0;
        m_rtPosition = m_rtStart;
    }
    // Stream times go on from m_rtStreamTime at m_rtPosition, at the rate now in force.
    m_stamps.Rebase(m_rtPosition, m_rtStreamTime, m_dRateSeeking);
    m_rtNextTime = m_rtPosition;
}

REFERENCE_TIME CVideoStreamPin::KeyFrameTimeAtOrBefore(REFERENCE_TIME rt) {
    return m_pMovieFilter->KeyFrameTimeAtOrBefore(rt);
}

const GUID& CVideoStreamPin::OwnTimeFormat() const {
    return TIME_FORMAT_FRAME;
}

LONGLONG CVideoStreamPin::UnitsFromMediaTime(REFERENCE_TIME rt) {
    const std::vector<REFERENCE_TIME>* pStarts = nullptr;
    m_pMovieFilter->m_pReader->GetVideoFrameStarts(&pStarts, nullptr);
    // m_rtDuration is written at construction only.
    if (rt >= m_rtDuration) return static_cast<LONGLONG>(pStarts->size());
    const auto after = std::upper_bound(pStarts->begin(), pStarts->end(), rt);
    return after == pStarts->begin() ? 0 : static_cast<LONGLONG>(after - pStarts->begin()) - 1;
}

REFERENCE_TIME CVideoStreamPin::MediaTimeFromUnits(LONGLONG llUnits) {
    const std::vector<REFERENCE_TIME>* pStarts = nullptr;
    m_pMovieFilter->m_pReader->GetVideoFrameStarts(&pStarts, nullptr);
    if (llUnits >= static_cast<LONGLONG>(pStarts->size())) return m_rtDuration;
    if (llUnits < 0) return 0;
    return (*pStarts)[static_cast<size_t>(llUnits)];
}

STDMETHODIMP CVideoStreamPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IKeyFrameInfo) {
        CheckPointer(ppv, E_POINTER);
        return GetInterface(static_cast<IKeyFrameInfo*>(this), ppv);
    }
    return CMovieStreamPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CVideoStreamPin::GetKeyFrameCount(UINT& nKFs) {
    const std::vector<REFERENCE_TIME>* pKeys = nullptr;
    m_pMovieFilter->m_pReader->GetVideoFrameStarts(nullptr, &pKeys);
    nKFs = static_cast<UINT>(pKeys->size());
    return S_OK;
}

STDMETHODIMP CVideoStreamPin::GetKeyFrames(const GUID* pFormat, REFERENCE_TIME* pKFs,
                                           UINT& nKFs) {
    CheckPointer(pFormat, E_POINTER);
    CheckPointer(pKFs, E_POINTER);
    if (*pFormat != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
    const std::vector<REFERENCE_TIME>* pKeys = nullptr;
    m_pMovieFilter->m_pReader->GetVideoFrameStarts(nullptr, &pKeys);
    const UINT cCopied = std::min<UINT>(nKFs, static_cast<UINT>(pKeys->size()));
    std::copy(pKeys->begin(), pKeys->begin() + cCopied, pKFs);
    nKFs = cCopied;
    return S_OK;
}
