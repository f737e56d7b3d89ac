// The DirectShow declarations against their documented values: GUIDs in their registry text
// form, HRESULT and event codes, structure layouts, and the slot of every interface method.
#include "dshow/dshow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

std::string GuidText(const GUID& g)
{
    char s[40];
    std::snprintf(s, sizeof s, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return s;
}

struct GuidCase {
    const char* name;
    const GUID& value;
    const char* text;
};

const GuidCase kGuids[] = {
    {"IID_IPin", IID_IPin, "{56A86891-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IEnumPins", IID_IEnumPins, "{56A86892-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IEnumFilters", IID_IEnumFilters, "{56A86893-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IBaseFilter", IID_IBaseFilter, "{56A86895-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IReferenceClock", IID_IReferenceClock, "{56A86897-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMediaFilter", IID_IMediaFilter, "{56A86899-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMediaSample", IID_IMediaSample, "{56A8689A-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMemAllocator", IID_IMemAllocator, "{56A8689C-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMemInputPin", IID_IMemInputPin, "{56A8689D-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IFilterGraph", IID_IFilterGraph, "{56A8689F-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMediaEventSink", IID_IMediaEventSink, "{56A868A2-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IFilterMapper", IID_IFilterMapper, "{56A868A3-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IQualityControl", IID_IQualityControl, "{56A868A5-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IFileSourceFilter", IID_IFileSourceFilter, "{56A868A6-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IGraphBuilder", IID_IGraphBuilder, "{56A868A9-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMediaControl", IID_IMediaControl, "{56A868B1-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMediaEvent", IID_IMediaEvent, "{56A868B6-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMediaEventEx", IID_IMediaEventEx, "{56A868C0-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IEnumMediaTypes", IID_IEnumMediaTypes, "{89C31040-846B-11CE-97D3-00AA0055595A}"},
    {"IID_IEnumRegFilters", IID_IEnumRegFilters, "{56A868A4-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMediaSample2", IID_IMediaSample2, "{36B73884-C2C8-11CF-8B46-00805F6CEF60}"},
    {"IID_IEnumMoniker", IID_IEnumMoniker, "{00000102-0000-0000-C000-000000000046}"},
    {"MEDIASUBTYPE_RGB8", MEDIASUBTYPE_RGB8, "{E436EB7A-524F-11CE-9F53-0020AF0BA770}"},
    {"MEDIASUBTYPE_ARGB32", MEDIASUBTYPE_ARGB32, "{773C9AC0-3274-11D0-B724-00AA006C1A01}"},
    {"MEDIASUBTYPE_IEEE_FLOAT", MEDIASUBTYPE_IEEE_FLOAT, "{00000003-0000-0010-8000-00AA00389B71}"},
    {"TIME_FORMAT_SAMPLE", TIME_FORMAT_SAMPLE, "{7B785572-8C82-11CF-BC0C-00AA00AC74F6}"},
    {"IID_IMediaSeeking", IID_IMediaSeeking, "{36B73880-C2C8-11CF-8B46-00805F6CEF60}"},
    {"IID_IAMovieSetup", IID_IAMovieSetup, "{A3D8CEC0-7E5A-11CF-BBC5-00805F6CEF20}"},
    {"IID_IFilterMapper2", IID_IFilterMapper2, "{B79BB0B0-33C1-11D1-ABE1-00A0C905F375}"},
    {"IID_IDispatch", IID_IDispatch, "{00020400-0000-0000-C000-000000000046}"},
    {"MEDIATYPE_Video", MEDIATYPE_Video, "{73646976-0000-0010-8000-00AA00389B71}"},
    {"MEDIATYPE_Audio", MEDIATYPE_Audio, "{73647561-0000-0010-8000-00AA00389B71}"},
    {"MEDIATYPE_Stream", MEDIATYPE_Stream, "{E436EB83-524F-11CE-9F53-0020AF0BA770}"},
    {"MEDIASUBTYPE_RGB565", MEDIASUBTYPE_RGB565, "{E436EB7B-524F-11CE-9F53-0020AF0BA770}"},
    {"MEDIASUBTYPE_RGB555", MEDIASUBTYPE_RGB555, "{E436EB7C-524F-11CE-9F53-0020AF0BA770}"},
    {"MEDIASUBTYPE_RGB24", MEDIASUBTYPE_RGB24, "{E436EB7D-524F-11CE-9F53-0020AF0BA770}"},
    {"MEDIASUBTYPE_RGB32", MEDIASUBTYPE_RGB32, "{E436EB7E-524F-11CE-9F53-0020AF0BA770}"},
    {"MEDIASUBTYPE_YUY2", MEDIASUBTYPE_YUY2, "{32595559-0000-0010-8000-00AA00389B71}"},
    {"MEDIASUBTYPE_UYVY", MEDIASUBTYPE_UYVY, "{59565955-0000-0010-8000-00AA00389B71}"},
    {"MEDIASUBTYPE_YV12", MEDIASUBTYPE_YV12, "{32315659-0000-0010-8000-00AA00389B71}"},
    {"MEDIASUBTYPE_PCM", MEDIASUBTYPE_PCM, "{00000001-0000-0010-8000-00AA00389B71}"},
    {"FORMAT_None", FORMAT_None, "{0F6417D6-C318-11D0-A43F-00A0C9223196}"},
    {"FORMAT_VideoInfo", FORMAT_VideoInfo, "{05589F80-C356-11CE-BF01-00AA0055595A}"},
    {"FORMAT_VideoInfo2", FORMAT_VideoInfo2, "{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}"},
    {"FORMAT_WaveFormatEx", FORMAT_WaveFormatEx, "{05589F81-C356-11CE-BF01-00AA0055595A}"},
    {"TIME_FORMAT_MEDIA_TIME", TIME_FORMAT_MEDIA_TIME, "{7B785574-8C82-11CF-BC0C-00AA00AC74F6}"},
    {"TIME_FORMAT_FRAME", TIME_FORMAT_FRAME, "{7B785570-8C82-11CF-BC0C-00AA00AC74F6}"},
    {"CLSID_SystemClock", CLSID_SystemClock, "{E436EBB1-524F-11CE-9F53-0020AF0BA770}"},
    {"CLSID_FilterGraph", CLSID_FilterGraph, "{E436EBB3-524F-11CE-9F53-0020AF0BA770}"},
    {"CLSID_MemoryAllocator", CLSID_MemoryAllocator, "{1E651CC0-B199-11D0-8212-00C04FC32C45}"},
    {"CLSID_FilterMapper", CLSID_FilterMapper, "{4315D437-5B8C-11D0-BD3B-00A0C911CE86}"},
    {"CLSID_FilterMapper2", CLSID_FilterMapper2, "{CDA42200-BD88-11D0-BD4E-00A0C911CE86}"},
    {"CLSID_LegacyAmFilterCategory", CLSID_LegacyAmFilterCategory,
     "{083863F1-70DE-11D0-BD40-00A0C911CE86}"},
    {"CLSID_ActiveMovieCategories", CLSID_ActiveMovieCategories,
     "{DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}"},
};

TEST(DShowGuids, MatchTheirRegistryForms)
{
    for (const GuidCase& c : kGuids) {
        EXPECT_EQ(GuidText(c.value), c.text) << c.name;
    }
}

TEST(DShowGuids, AreDistinct)
{
    std::set<std::string> seen;
    for (const GuidCase& c : kGuids) {
        EXPECT_TRUE(seen.insert(GuidText(c.value)).second) << c.name << " repeats a value";
    }
    // The wildcards are the null GUID and nothing else.
    EXPECT_EQ(MEDIASUBTYPE_NULL, GUID_NULL);
    EXPECT_EQ(TIME_FORMAT_NONE, GUID_NULL);
}

// The FOURCC subtypes carry their code in Data1, on the common base GUID.
TEST(DShowGuids, FourccSubtypesCarryTheirCode)
{
    const struct {
        const GUID& subtype;
        DWORD fourcc;
    } cases[] = {
        {MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2')},
        {MEDIASUBTYPE_UYVY, MAKEFOURCC('U', 'Y', 'V', 'Y')},
        {MEDIASUBTYPE_YV12, MAKEFOURCC('Y', 'V', '1', '2')},
        {MEDIASUBTYPE_I420, MAKEFOURCC('I', '4', '2', '0')},
        {MEDIASUBTYPE_NV12, MAKEFOURCC('N', 'V', '1', '2')},
        {MEDIATYPE_Video, MAKEFOURCC('v', 'i', 'd', 's')},
        {MEDIATYPE_Audio, MAKEFOURCC('a', 'u', 'd', 's')},
        {MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM},
    };
    for (const auto& c : cases) {
        GUID expected = MEDIASUBTYPE_PCM;
        expected.Data1 = c.fourcc;
        EXPECT_EQ(c.subtype, expected) << GuidText(c.subtype);
    }
}

TEST(DShowCodes, HaveTheirValues)
{
    const struct {
        const char* name;
        long long value;
        long long expected;
    } cases[] = {
        {"VFW_E_INVALIDMEDIATYPE", VFW_E_INVALIDMEDIATYPE, 0x80040200LL},
        {"VFW_E_ALREADY_CONNECTED", VFW_E_ALREADY_CONNECTED, 0x80040204LL},
        {"VFW_E_NO_ACCEPTABLE_TYPES", VFW_E_NO_ACCEPTABLE_TYPES, 0x80040207LL},
        {"VFW_E_NOT_CONNECTED", VFW_E_NOT_CONNECTED, 0x80040209LL},
        {"VFW_E_NO_ALLOCATOR", VFW_E_NO_ALLOCATOR, 0x8004020ALL},
        {"VFW_E_BADALIGN", VFW_E_BADALIGN, 0x8004020ELL},
        {"VFW_E_NOT_COMMITTED", VFW_E_NOT_COMMITTED, 0x80040211LL},
        {"VFW_E_SIZENOTSET", VFW_E_SIZENOTSET, 0x80040212LL},
        {"VFW_E_NOT_FOUND", VFW_E_NOT_FOUND, 0x80040216LL},
        {"VFW_E_NOT_STOPPED", VFW_E_NOT_STOPPED, 0x80040224LL},
        {"VFW_E_TYPE_NOT_ACCEPTED", VFW_E_TYPE_NOT_ACCEPTED, 0x8004022ALL},
        {"VFW_E_SAMPLE_REJECTED_EOS", VFW_E_SAMPLE_REJECTED_EOS, 0x8004022CLL},
        {"VFW_E_WRONG_STATE", VFW_E_WRONG_STATE, 0x80040227LL},
        {"VFW_E_TIMEOUT", VFW_E_TIMEOUT, 0x8004022ELL},
        {"VFW_E_NO_TIME_FORMAT", VFW_E_NO_TIME_FORMAT, 0x80040261LL},
        {"VFW_S_STATE_INTERMEDIATE", VFW_S_STATE_INTERMEDIATE, 0x00040237LL},
        {"VFW_S_NO_STOP_TIME", VFW_S_NO_STOP_TIME, 0x00040270LL},
        {"VFW_S_NO_MORE_ITEMS", VFW_S_NO_MORE_ITEMS, 0x00040103LL},
        {"VFW_E_ENUM_OUT_OF_SYNC", VFW_E_ENUM_OUT_OF_SYNC, 0x80040203LL},
        {"VFW_E_INVALID_DIRECTION", VFW_E_INVALID_DIRECTION, 0x80040208LL},
        {"VFW_E_NO_CLOCK", VFW_E_NO_CLOCK, 0x80040213LL},
        {"VFW_E_RUNTIME_ERROR", VFW_E_RUNTIME_ERROR, 0x8004020BLL},
        {"EC_STREAM_CONTROL_STARTED", EC_STREAM_CONTROL_STARTED, 0x1B},
        {"AM_GBF_NOWAIT", AM_GBF_NOWAIT, 4},
        {"AM_SAMPLE_TYPECHANGED", AM_SAMPLE_TYPECHANGED, 0x8},
        {"AM_SAMPLE_STOPVALID", AM_SAMPLE_STOPVALID, 0x100},
        {"REG_PINFLAG_B_OUTPUT", REG_PINFLAG_B_OUTPUT, 0x8},
        {"EC_COMPLETE", EC_COMPLETE, 0x01},
        {"EC_ERRORABORT", EC_ERRORABORT, 0x03},
        {"EC_PAUSED", EC_PAUSED, 0x0E},
        {"EC_USER", EC_USER, 0x8000},
        {"MERIT_PREFERRED", MERIT_PREFERRED, 0x800000},
        {"MERIT_NORMAL", MERIT_NORMAL, 0x600000},
        {"MERIT_UNLIKELY", MERIT_UNLIKELY, 0x400000},
        {"MERIT_DO_NOT_USE", MERIT_DO_NOT_USE, 0x200000},
        {"AM_SEEKING_AbsolutePositioning", AM_SEEKING_AbsolutePositioning, 1},
        {"AM_SEEKING_RelativePositioning", AM_SEEKING_RelativePositioning, 2},
        {"AM_SEEKING_IncrementalPositioning", AM_SEEKING_IncrementalPositioning, 3},
        {"AM_SEEKING_SeekToKeyFrame", AM_SEEKING_SeekToKeyFrame, 4},
        {"AM_SEEKING_ReturnTime", AM_SEEKING_ReturnTime, 8},
        {"AM_SEEKING_CanGetCurrentPos", AM_SEEKING_CanGetCurrentPos, 0x08},
        {"AM_SEEKING_CanGetDuration", AM_SEEKING_CanGetDuration, 0x20},
        {"AM_SEEKING_CanDoSegments", AM_SEEKING_CanDoSegments, 0x80},
        {"State_Running", State_Running, 2},
        {"PINDIR_OUTPUT", PINDIR_OUTPUT, 1},
    };
    for (const auto& c : cases) {
        // HRESULTs are compared as their unsigned 32-bit pattern.
        EXPECT_EQ(static_cast<unsigned long long>(c.value) & 0xFFFFFFFFull,
                  static_cast<unsigned long long>(c.expected))
            << c.name;
    }
    EXPECT_TRUE(FAILED(VFW_E_NOT_STOPPED));
    EXPECT_TRUE(SUCCEEDED(VFW_S_NO_STOP_TIME));
}

// Field offsets where other code reaches into a format block by position.
TEST(DShowLayouts, FieldOffsets)
{
    const struct {
        const char* name;
        size_t offset;
        size_t expected;
    } cases[] = {
        {"VIDEOINFOHEADER.AvgTimePerFrame", offsetof(VIDEOINFOHEADER, AvgTimePerFrame), 40},
        {"VIDEOINFOHEADER.bmiHeader", offsetof(VIDEOINFOHEADER, bmiHeader), 48},
        {"VIDEOINFO.bmiColors", offsetof(VIDEOINFO, bmiColors), 88},
        {"VIDEOINFO.dwBitMasks", offsetof(VIDEOINFO, dwBitMasks), 88},
        {"VIDEOINFOHEADER2.dwInterlaceFlags", offsetof(VIDEOINFOHEADER2, dwInterlaceFlags), 48},
        {"VIDEOINFOHEADER2.bmiHeader", offsetof(VIDEOINFOHEADER2, bmiHeader), 72},
        {"Quality.Late", offsetof(Quality, Late), 8},
        {"AM_MEDIA_TYPE.lSampleSize", offsetof(AM_MEDIA_TYPE, lSampleSize), 40},
        {"AM_MEDIA_TYPE.formattype", offsetof(AM_MEDIA_TYPE, formattype), 44},
        {"PIN_INFO.achName", offsetof(PIN_INFO, achName), sizeof(void*) + 4},
        {"REGFILTER2.cPins", offsetof(REGFILTER2, cPins), 8},
        {"REGFILTER2.cPins2", offsetof(REGFILTER2, cPins2), 8},
        {"AMOVIESETUP_FILTER.dwMerit", offsetof(AMOVIESETUP_FILTER, dwMerit), 2 * sizeof(void*)},
        {"SIZE_PREHEADER", SIZE_PREHEADER, 48},
        {"SIZE_VIDEOHEADER", SIZE_VIDEOHEADER, 88},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.offset, c.expected) << c.name;
    }
    EXPECT_EQ(sizeof(FILTER_INFO), 256 + sizeof(void*));
}

TEST(DShowLayouts, DibRowsRoundUpToDwords)
{
    BITMAPINFOHEADER bi{};
    bi.biWidth = 322;
    bi.biHeight = -240;
    bi.biBitCount = 24;
    EXPECT_EQ(DIBWIDTHBYTES(bi), 968u);  // 966 bytes of pixels, 2 of padding
    EXPECT_EQ(DIBSIZE(bi), 968u * 240u);  // a top-down bitmap has the same size
    bi.biBitCount = 16;
    EXPECT_EQ(DIBWIDTHBYTES(bi), 644u);
    bi.biWidth = 1;
    bi.biBitCount = 1;
    EXPECT_EQ(DIBWIDTHBYTES(bi), 4u);
}

// A pointer to a virtual member function holds 1 + the byte offset of its slot in the vtable
// (the Itanium C++ ABI that GCC and Clang use here), so the slot order can be read back.
template <typename F>
long SlotOf(F method)
{
    static_assert(sizeof(F) == 2 * sizeof(ptrdiff_t));
    ptrdiff_t words[2];
    std::memcpy(words, &method, sizeof words);
    if ((words[0] & 1) == 0) {
        return -1;  // not virtual
    }
    return static_cast<long>((words[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

struct SlotCase {
    const char* name;
    long slot;
    long expected;
};

#define SLOT(iface, method, n) {#iface "::" #method, SlotOf(&iface::method), n}

const SlotCase kSlots[] = {
    SLOT(IUnknown, QueryInterface, 0),
    SLOT(IUnknown, Release, 2),
    SLOT(IPin, Connect, 3),
    SLOT(IPin, ReceiveConnection, 4),
    SLOT(IPin, Disconnect, 5),
    SLOT(IPin, ConnectedTo, 6),
    SLOT(IPin, ConnectionMediaType, 7),
    SLOT(IPin, QueryPinInfo, 8),
    SLOT(IPin, QueryDirection, 9),
    SLOT(IPin, QueryId, 10),
    SLOT(IPin, QueryAccept, 11),
    SLOT(IPin, EnumMediaTypes, 12),
    SLOT(IPin, QueryInternalConnections, 13),
    SLOT(IPin, EndOfStream, 14),
    SLOT(IPin, BeginFlush, 15),
    SLOT(IPin, EndFlush, 16),
    SLOT(IPin, NewSegment, 17),
    SLOT(IEnumPins, Next, 3),
    SLOT(IEnumPins, Clone, 6),
    SLOT(IEnumMediaTypes, Clone, 6),
    SLOT(IMediaFilter, GetClassID, 3),
    SLOT(IMediaFilter, Stop, 4),
    SLOT(IMediaFilter, Run, 6),
    SLOT(IMediaFilter, GetSyncSource, 9),
    SLOT(IBaseFilter, EnumPins, 10),
    SLOT(IBaseFilter, FindPin, 11),
    SLOT(IBaseFilter, QueryVendorInfo, 14),
    SLOT(IFilterGraph, AddFilter, 3),
    SLOT(IFilterGraph, ConnectDirect, 7),
    SLOT(IFilterGraph, SetDefaultSyncSource, 10),
    SLOT(IGraphBuilder, Connect, 11),
    SLOT(IGraphBuilder, ShouldOperationContinue, 17),
    SLOT(IReferenceClock, AdvisePeriodic, 5),
    SLOT(IMediaSample, GetPointer, 3),
    SLOT(IMediaSample, GetActualDataLength, 11),
    SLOT(IMediaSample, SetMediaType, 14),
    SLOT(IMediaSample, SetMediaTime, 18),
    SLOT(IMediaSample2, GetProperties, 19),
    SLOT(IMemAllocator, GetBuffer, 7),
    SLOT(IMemAllocator, ReleaseBuffer, 8),
    SLOT(IMemInputPin, GetAllocator, 3),
    SLOT(IMemInputPin, Receive, 6),
    SLOT(IMemInputPin, ReceiveCanBlock, 8),
    SLOT(IAMovieSetup, Unregister, 4),
    SLOT(IMediaSeeking, GetCapabilities, 3),
    SLOT(IMediaSeeking, GetCurrentPosition, 12),
    SLOT(IMediaSeeking, SetPositions, 14),
    SLOT(IMediaSeeking, SetRate, 17),
    SLOT(IMediaSeeking, GetPreroll, 19),
    SLOT(IQualityControl, SetSink, 4),
    SLOT(IFileSourceFilter, GetCurFile, 4),
    SLOT(IMediaEventSink, Notify, 3),
    SLOT(IFilterMapper, RegisterPinType, 6),
    SLOT(IFilterMapper, UnregisterFilter, 7),
    SLOT(IFilterMapper, EnumMatchingFilters, 10),
    SLOT(IFilterMapper2, UnregisterFilter, 4),
    SLOT(IFilterMapper2, RegisterFilter, 5),
    SLOT(IFilterMapper2, EnumMatchingFilters, 6),
    SLOT(IEnumRegFilters, Clone, 6),
    SLOT(IEnumMoniker, Next, 3),
    SLOT(IEnumFilters, Clone, 6),
    SLOT(IDispatch, GetTypeInfoCount, 3),
    SLOT(IDispatch, Invoke, 6),
    SLOT(IMediaControl, Run, 7),
    SLOT(IMediaControl, GetState, 10),
    SLOT(IMediaControl, StopWhenReady, 15),
    SLOT(IMediaEvent, GetEvent, 8),
    SLOT(IMediaEvent, FreeEventParams, 12),
    SLOT(IMediaEventEx, SetNotifyWindow, 13),
    SLOT(IMediaEventEx, GetNotifyFlags, 15),
};

TEST(DShowInterfaces, MethodsSitInTheirSlots)
{
    for (const SlotCase& c : kSlots) {
        EXPECT_EQ(c.slot, c.expected) << c.name;
    }
}

}  // namespace
