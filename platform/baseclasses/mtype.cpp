#include "baseclasses/mtype.h"

#include "dshow/uuids.h"

#include <cstring>

CMediaType::CMediaType()
{
    InitMediaType();
}

CMediaType::CMediaType(const GUID* type)
{
    InitMediaType();
    majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr)
{
    HRESULT hr = CopyMediaType(this, &rt);
    if (FAILED(hr) && phr != NULL) {
        *phr = hr;
    }
}

CMediaType::CMediaType(const CMediaType& rt) : AM_MEDIA_TYPE()
{
    // A copy that could not get its format block ends up without one.
    CopyMediaType(this, &rt);
}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const CMediaType& rt)
{
    Set(rt);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& rt)
{
    Set(rt);
    return *this;
}

BOOL CMediaType::operator==(const CMediaType& rt) const
{
    return majortype == rt.majortype && subtype == rt.subtype && formattype == rt.formattype &&
           cbFormat == rt.cbFormat &&
           (cbFormat == 0 ||
            (pbFormat != NULL && rt.pbFormat != NULL &&
             std::memcmp(pbFormat, rt.pbFormat, cbFormat) == 0));
}

BOOL CMediaType::operator!=(const CMediaType& rt) const
{
    return !(*this == rt);
}

HRESULT CMediaType::Set(const CMediaType& rt)
{
    return Set(static_cast<const AM_MEDIA_TYPE&>(rt));
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt)
{
    if (&rt != static_cast<AM_MEDIA_TYPE*>(this)) {
        FreeMediaType(*this);
        HRESULT hr = CopyMediaType(this, &rt);
        if (FAILED(hr)) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

BOOL CMediaType::IsValid() const
{
    return majortype != GUID_NULL;
}

ULONG CMediaType::GetSampleSize() const
{
    return IsFixedSize() ? lSampleSize : 0;
}

void CMediaType::SetSampleSize(ULONG sz)
{
    if (sz == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

void CMediaType::SetVariableSize()
{
    bFixedSizeSamples = FALSE;
}

void CMediaType::SetTemporalCompression(BOOL bCompressed)
{
    bTemporalCompression = bCompressed;
}

BOOL CMediaType::SetFormat(BYTE* pformat, ULONG cb)
{
    if (AllocFormatBuffer(cb) == NULL) {
        return FALSE;
    }
    if (cb != 0) {
        std::memcpy(pbFormat, pformat, cb);
    }
    return TRUE;
}

void CMediaType::ResetFormatBuffer()
{
    if (cbFormat != 0) {
        CoTaskMemFree(pbFormat);
    }
    cbFormat = 0;
    pbFormat = NULL;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length)
{
    if (cbFormat == length) {
        return pbFormat;
    }
    BYTE* pNewFormat = (BYTE*)CoTaskMemAlloc(length);
    if (pNewFormat == NULL) {
        if (length <= cbFormat) {
            return pbFormat;  // the old block is large enough
        }
        return NULL;
    }
    if (cbFormat != 0) {
        CoTaskMemFree(pbFormat);
    }
    cbFormat = length;
    pbFormat = pNewFormat;
    return pbFormat;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length)
{
    if (cbFormat == length) {
        return pbFormat;
    }
    BYTE* pNewFormat = (BYTE*)CoTaskMemAlloc(length);
    if (pNewFormat == NULL) {
        if (length <= cbFormat) {
            return pbFormat;
        }
        return NULL;
    }
    if (cbFormat != 0) {
        if (pbFormat != NULL) {
            std::memcpy(pNewFormat, pbFormat, length < cbFormat ? length : cbFormat);
        }
        CoTaskMemFree(pbFormat);
    }
    cbFormat = length;
    pbFormat = pNewFormat;
    return pNewFormat;
}

void CMediaType::InitMediaType()
{
    *static_cast<AM_MEDIA_TYPE*>(this) = AM_MEDIA_TYPE{};
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const
{
    if (ppartial->majortype != GUID_NULL && majortype != ppartial->majortype) {
        return FALSE;
    }
    if (ppartial->subtype != GUID_NULL && subtype != ppartial->subtype) {
        return FALSE;
    }
    if (ppartial->formattype != GUID_NULL) {
        if (formattype != ppartial->formattype) {
            return FALSE;
        }
        if (cbFormat != ppartial->cbFormat) {
            return FALSE;
        }
        if (cbFormat != 0 && std::memcmp(pbFormat, ppartial->pbFormat, cbFormat) != 0) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CMediaType::IsPartiallySpecified() const
{
    return majortype == GUID_NULL || formattype == GUID_NULL;
}

AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc)
{
    AM_MEDIA_TYPE* pMediaType = (AM_MEDIA_TYPE*)CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE));
    if (pMediaType == NULL) {
        return NULL;
    }
    if (FAILED(CopyMediaType(pMediaType, pSrc))) {
        CoTaskMemFree(pMediaType);
        return NULL;
    }
    return pMediaType;
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt)
{
    if (pmt == NULL) {
        return;
    }
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource)
{
    *pmtTarget = *pmtSource;
    if (pmtSource->cbFormat != 0) {
        pmtTarget->pbFormat = (BYTE*)CoTaskMemAlloc(pmtSource->cbFormat);
        if (pmtTarget->pbFormat == NULL) {
            pmtTarget->cbFormat = 0;
            pmtTarget->pUnk = NULL;  // the copy holds no reference
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtTarget->cbFormat);
    } else {
        pmtTarget->pbFormat = NULL;
    }
    if (pmtTarget->pUnk != NULL) {
        pmtTarget->pUnk->AddRef();
    }
    return S_OK;
}

void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt)
{
    if (mt.cbFormat != 0) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
    }
    mt.pbFormat = NULL;
    if (mt.pUnk != NULL) {
        mt.pUnk->Release();
        mt.pUnk = NULL;
    }
}

HRESULT WINAPI CreateAudioMediaType(const WAVEFORMATEX* pwfx, AM_MEDIA_TYPE* pmt, BOOL bSetFormat)
{
    CheckPointer(pwfx, E_POINTER);
    CheckPointer(pmt, E_POINTER);
    pmt->majortype = MEDIATYPE_Audio;
    if (pwfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // The subtype of an extensible format is its SubFormat GUID, right after the
        // WAVEFORMATEX.
        if (pwfx->cbSize < 22) {
            return E_INVALIDARG;
        }
        std::memcpy(&pmt->subtype, (const BYTE*)pwfx + sizeof(WAVEFORMATEX) + 6, sizeof(GUID));
    } else {
        pmt->subtype = MEDIASUBTYPE_PCM;
        pmt->subtype.Data1 = pwfx->wFormatTag;
    }
    pmt->formattype = FORMAT_WaveFormatEx;
    pmt->bFixedSizeSamples = TRUE;
    pmt->bTemporalCompression = FALSE;
    pmt->lSampleSize = pwfx->nBlockAlign;
    pmt->pUnk = NULL;
    if (bSetFormat) {
        const ULONG cb = pwfx->wFormatTag == WAVE_FORMAT_PCM
                             ? (ULONG)sizeof(WAVEFORMATEX)
                             : (ULONG)sizeof(WAVEFORMATEX) + pwfx->cbSize;
        pmt->pbFormat = (BYTE*)CoTaskMemAlloc(cb);
        if (pmt->pbFormat == NULL) {
            pmt->cbFormat = 0;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmt->pbFormat, pwfx, cb);
        pmt->cbFormat = cb;
        if (pwfx->wFormatTag == WAVE_FORMAT_PCM) {
            ((WAVEFORMATEX*)pmt->pbFormat)->cbSize = 0;
        }
    }
    return S_OK;
}
