// CMediaType, an AM_MEDIA_TYPE that owns its format block and its pUnk reference, and the
// free functions that create, copy and free media types in task memory.
//
// Ownership: a format block is always task memory (CoTaskMemAlloc); a media type owns its
// block and holds one reference on pUnk. FreeMediaType releases both; DeleteMediaType also
// frees a media type that CreateMediaType (or an enumerator) allocated.
#pragma once

#include "baseclasses/combase.h"
#include "dshow/strmif.h"

class CMediaType : public AM_MEDIA_TYPE {
public:
    // An empty type: all GUIDs null, fixed-size samples of 1 byte, no format.
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    // A copy; *phr becomes E_OUTOFMEMORY when the format block could not be copied.
    CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr = NULL);
    CMediaType(const CMediaType& rt);
    ~CMediaType();

    CMediaType& operator=(const CMediaType& rt);
    CMediaType& operator=(const AM_MEDIA_TYPE& rt);
    // Equal major type, subtype, format type and format block (byte for byte).
    BOOL operator==(const CMediaType& rt) const;
    BOOL operator!=(const CMediaType& rt) const;

    // Replaces this type by a copy of rt; E_OUTOFMEMORY when the format cannot be copied.
    HRESULT Set(const CMediaType& rt);
    HRESULT Set(const AM_MEDIA_TYPE& rt);

    BOOL IsValid() const;

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* ptype) { majortype = *ptype; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* ptype) { subtype = *ptype; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* pformattype) { formattype = *pformattype; }
    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const;

    // A non-zero size makes the samples fixed-size; 0 makes them variable.
    void SetSampleSize(ULONG sz);
    void SetVariableSize();
    void SetTemporalCompression(BOOL bCompressed);

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }

    // Copies a format block in; FALSE when no block could be had.
    BOOL SetFormat(BYTE* pFormat, ULONG length);
    // Frees the format block.
    void ResetFormatBuffer();
    // A format block of exactly length bytes. A block of that size already held is kept;
    // when a new one cannot be allocated an existing block at least as large is handed back
    // (its size field unchanged); otherwise NULL. The contents are not preserved.
    BYTE* AllocFormatBuffer(ULONG length);
    // As AllocFormatBuffer, but the old contents are kept up to the smaller size.
    BYTE* ReallocFormatBuffer(ULONG length);

    // Back to the empty type, without freeing anything (the caller has done that).
    void InitMediaType();

    // TRUE when every field that ppartial specifies (non-null GUIDs; the format block when
    // the format type is given) matches this type.
    BOOL MatchesPartial(const CMediaType* ppartial) const;
    // TRUE when the major type or the format type is GUID_NULL.
    BOOL IsPartiallySpecified() const;
};

// Task-memory media types.
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc);
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt);
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt);

// MEDIATYPE_Audio with the subtype of the wave format's tag and, when bSetFormat is TRUE,
// FORMAT_WaveFormatEx carrying a copy of the format (and its cbSize extra bytes).
HRESULT WINAPI CreateAudioMediaType(const WAVEFORMATEX* pwfx, AM_MEDIA_TYPE* pmt,
                                    BOOL bSetFormat);
