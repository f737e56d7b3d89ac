// The DirectShow network-era automation interfaces a source filter offers to players:
// IAMMediaContent (the title and the other text of a movie) and IAMExtendedSeeking (markers,
// which players show as chapters). Both derive from IDispatch and keep their slot order.
#pragma once

#include "com/oleauto.h"
#include "dshow/oaidl.h"

#if defined(_WIN32)
#include <qnetwork.h>
#else

DEFINE_GUID(IID_IAMMediaContent, 0xfa2aa8f4, 0x8b62, 0x11d0, 0xa5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);

struct IAMMediaContent : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_AuthorName(BSTR* pbstrAuthorName) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Title(BSTR* pbstrTitle) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Rating(BSTR* pbstrRating) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* pbstrDescription) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Copyright(BSTR* pbstrCopyright) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BaseURL(BSTR* pbstrBaseURL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LogoURL(BSTR* pbstrLogoURL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LogoIconURL(BSTR* pbstrLogoURL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WatermarkURL(BSTR* pbstrWatermarkURL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MoreInfoURL(BSTR* pbstrMoreInfoURL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MoreInfoBannerImage(BSTR* pbstrMoreInfoBannerImage) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MoreInfoBannerURL(BSTR* pbstrMoreInfoBannerURL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MoreInfoText(BSTR* pbstrMoreInfoText) = 0;
};

#endif  // !_WIN32

// Not in every SDK's qnetwork.h (mingw-w64 has none of it): declared here from the
// documentation, on every platform.
DEFINE_GUID(IID_IAMExtendedSeeking, 0xfa2aa8f9, 0x8b62, 0x11d0, 0xa5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);

enum AMExtendedSeekingCapabilities {
    AM_EXSEEK_CANSEEK = 1,
    AM_EXSEEK_CANSCAN = 2,
    AM_EXSEEK_MARKERSEEK = 4,
    AM_EXSEEK_SCANWITHOUTCLOCK = 8,
    AM_EXSEEK_NOSTANDARDREPAINT = 16,
    AM_EXSEEK_BUFFERING = 32,
    AM_EXSEEK_SENDS_VIDEOFRAMEREADY = 64
};

struct IAMExtendedSeeking : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_ExSeekCapabilities(LONG* pExCapabilities) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MarkerCount(LONG* pMarkerCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentMarker(LONG* pCurrentMarker) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMarkerTime(LONG MarkerNum, double* pMarkerTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMarkerName(LONG MarkerNum, BSTR* pbstrMarkerName) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PlaybackSpeed(double Speed) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PlaybackSpeed(double* pSpeed) = 0;
};
