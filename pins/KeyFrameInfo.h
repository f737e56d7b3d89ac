// IKeyFrameInfo: the key frames of a stream, as media players ask splitters for them (to
// scrub, or to mark a seek bar). A third party's interface, not DirectShow's: its identifier
// and slot order are the ones those players use. Methods after IUnknown, in slot order:
//   GetKeyFrameCount(UINT& nKFs): how many key frames; S_OK (S_FALSE when what is known is
//     not all of them).
//   GetKeyFrames(const GUID* pFormat, REFERENCE_TIME* pKFs, UINT& nKFs): the first nKFs of
//     them (nKFs in: room in pKFs; out: how many were written) in the format pFormat names,
//     which must be TIME_FORMAT_MEDIA_TIME: E_INVALIDARG otherwise, E_POINTER for null.
#pragma once

#include "win32/windows.h"
#include "com/unknwn.h"

DEFINE_GUID(IID_IKeyFrameInfo, 0x01a5bbd3, 0xfe71, 0x487c, 0xa2, 0xec, 0xf5, 0x85, 0x91, 0x8a,
            0x87, 0x24);

struct IKeyFrameInfo : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetKeyFrameCount(UINT& nKFs) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetKeyFrames(const GUID* pFormat, REFERENCE_TIME* pKFs,
                                                   UINT& nKFs) = 0;
};
