// The filter object without a movie: its interfaces, its class identifier, the name before
// any Load, the Loads that fail, and the type choice recorded before a reader exists.
#include "com/oleauto.h"
#include "filter/MovieSourceGuids.h"
#include "filter_test_support.h"
#include "quicktime/QTMLTesting.h"
#include "win32/CodePageTesting.h"
#include "tests/reader/scratch_movies.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

using filtertest::FilterHolder;

namespace {

std::u16string Utf16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

TEST(FilterObject, AnswersItsInterfacesAndNoOthers)
{
    FilterHolder filter;
    ASSERT_NE(filter.get(), nullptr);
    IUnknown* pUnknown = nullptr;
    ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pUnknown)),
              S_OK);
    const ULONG cBase = pUnknown->Release();

    const struct {
        const char* name;
        const IID& iid;
        HRESULT hr;
    } cases[] = {
        {"IFileSourceFilter", IID_IFileSourceFilter, S_OK},
        {"IBaseFilter", IID_IBaseFilter, S_OK},
        {"IMediaFilter", IID_IMediaFilter, S_OK},
        {"IPersist", IID_IPersist, S_OK},
        {"IAMovieSetup", IID_IAMovieSetup, S_OK},
        {"IUnknown", IID_IUnknown, S_OK},
        {"ISupportErrorInfo", IID_ISupportErrorInfo, S_OK},
        {"IMediaSeeking", IID_IMediaSeeking, E_NOINTERFACE},
        {"IPin", IID_IPin, E_NOINTERFACE},
        {"IMemAllocator", IID_IMemAllocator, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        void* pv = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(pUnknown->QueryInterface(c.iid, &pv), c.hr) << c.name;
        if (c.hr == S_OK) {
            ASSERT_NE(pv, nullptr) << c.name;
            // Every interface shares the filter's one reference count.
            EXPECT_EQ(static_cast<IUnknown*>(pv)->Release(), cBase) << c.name;
        } else {
            EXPECT_EQ(pv, nullptr) << c.name;
        }
    }
    EXPECT_EQ(pUnknown->QueryInterface(IID_IFileSourceFilter, nullptr), E_POINTER);
    EXPECT_EQ(filter->NonDelegatingQueryInterface(IID_IBaseFilter, nullptr), E_POINTER);

    // Each interface answers for the same object: IFileSourceFilter leads back to IBaseFilter.
    IFileSourceFilter* pFile = nullptr;
    ASSERT_EQ(pUnknown->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&pFile)),
              S_OK);
    IBaseFilter* pBase = nullptr;
    ASSERT_EQ(pFile->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pBase)), S_OK);
    EXPECT_EQ(pBase, static_cast<IBaseFilter*>(filter.get()));
    pBase->Release();
    EXPECT_EQ(pFile->Release(), cBase);
}

TEST(FilterObject, ReportsItsClassIdentifier)
{
    FilterHolder filter;
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_QTSourceFilter);
    EXPECT_FALSE(CLSID_QTSourceFilter == GUID_NULL);
}

// The whole registry as this binary's registry file holds it (every Reg* call reads and
// writes that file); empty when there is no file yet.
std::string RegistrySnapshot()
{
    const char* pszFile = std::getenv("QTSOURCE_REGISTRY");
    EXPECT_NE(pszFile, nullptr);
    std::ifstream in(pszFile != nullptr ? pszFile : "", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// IAMovieSetup answers S_FALSE and leaves the registry as it was: the module registers the
// filter itself (DllRegisterServer), not through the filter object.
TEST(FilterObject, MovieSetupRegistersNothing)
{
    // The snapshot sees a change made through the registry: a key written, then removed.
    const std::string before = RegistrySnapshot();
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\qtsource-setup-probe", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
    EXPECT_NE(RegistrySnapshot(), before);
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\qtsource-setup-probe"), ERROR_SUCCESS);
    const std::string unchanged = RegistrySnapshot();

    FilterHolder filter;
    IAMovieSetup* pSetup = nullptr;
    ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&pSetup)),
              S_OK);
    EXPECT_EQ(pSetup->Register(), S_FALSE);
    EXPECT_EQ(RegistrySnapshot(), unchanged);
    EXPECT_EQ(pSetup->Unregister(), S_FALSE);
    EXPECT_EQ(RegistrySnapshot(), unchanged);
    pSetup->Release();
}

TEST(FilterObject, StartsEmpty)
{
    FilterHolder filter;
    EXPECT_EQ(filter->m_pFileName, nullptr);
    EXPECT_EQ(filter->m_pReader, nullptr);
    EXPECT_EQ(filter->GetPinCount(), 0);

    // No name yet: S_OK with a null name, and the media type is left as it was.
    AM_MEDIA_TYPE mt;
    std::memset(&mt, 0xA5, sizeof(mt));
    AM_MEDIA_TYPE untouched;
    std::memcpy(&untouched, &mt, sizeof(mt));
    LPOLESTR pName = reinterpret_cast<LPOLESTR>(0x1);
    EXPECT_EQ(filter->GetCurFile(&pName, &mt), S_OK);
    EXPECT_EQ(pName, nullptr);
    EXPECT_EQ(std::memcmp(&mt, &untouched, sizeof(mt)), 0);
    EXPECT_EQ(filter->GetCurFile(nullptr, nullptr), E_POINTER);

    // The copy operations need a reader.
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtDuration = 0;
    BYTE dest[16] = {};
    EXPECT_EQ(filter->CopyVideoFrame(0, &rtStart, &rtDuration, dest, sizeof(dest)), E_FAIL);
    LONG cFrames = 4;
    EXPECT_EQ(filter->CopyAudio(0, &cFrames, dest), E_FAIL);
    EXPECT_EQ(cFrames, 4);
}

// The description of the calling thread's error object, taken from it; "(none)" when the
// thread has none.
std::string TakeErrorDescription()
{
    IErrorInfo* pInfo = nullptr;
    if (GetErrorInfo(0, &pInfo) != S_OK || pInfo == nullptr)
        return "(none)";
    GUID guid = GUID_NULL;
    EXPECT_EQ(pInfo->GetGUID(&guid), S_OK);
    EXPECT_TRUE(guid == IID_IFileSourceFilter);
    BSTR bstr = nullptr;
    EXPECT_EQ(pInfo->GetDescription(&bstr), S_OK);
    std::string text;
    for (UINT i = 0; bstr != nullptr && i < SysStringLen(bstr); ++i)
        text += bstr[i] < 0x80 ? char(bstr[i]) : '?';
    SysFreeString(bstr);
    pInfo->Release();
    return text;
}

TEST(FilterObject, SupportsErrorInfoForLoadOnly)
{
    FilterHolder filter;
    ISupportErrorInfo* pSupport = nullptr;
    ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_ISupportErrorInfo,
                                                  reinterpret_cast<void**>(&pSupport)),
              S_OK);
    EXPECT_EQ(pSupport->InterfaceSupportsErrorInfo(IID_IFileSourceFilter), S_OK);
    EXPECT_EQ(pSupport->InterfaceSupportsErrorInfo(IID_IBaseFilter), S_FALSE);
    EXPECT_EQ(pSupport->InterfaceSupportsErrorInfo(IID_IMediaSeeking), S_FALSE);
    pSupport->Release();
}

TEST(FilterObject, FailedLoadsLeaveNoPinAndNoName)
{
    const std::string notThere = movietest::ScratchPath("not-there.mov");
    const std::string text = movietest::ScratchPath("text.mov");
    movietest::WriteWholeFile(text, "this is no movie, only words in a file\n");
    // A movie whose only track is text: QuickTime opens it, but it has neither sound nor
    // video.
    const std::string subtitles = movietest::ScratchPath("words.srt");
    movietest::WriteWholeFile(subtitles, "1\n00:00:00,000 --> 00:00:01,000\nwords\n");
    const std::string textOnly = movietest::ScratchPath("text-only.mov");
    ASSERT_TRUE(movietest::RunFfmpeg("-i " + subtitles + " -c:s mov_text " + textOnly));
    const std::string fifo = movietest::ScratchPath("pipe.mov");
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A movie whose header comes first and whose media data was cut off.
    const std::string whole = movietest::ScratchPath("whole-for-cut.mov");
    ASSERT_TRUE(movietest::RunFfmpeg("-f lavfi -i sine=sample_rate=8000 -t 1 -c:a pcm_s16le "
                                     "-movflags +faststart " + whole));
    const std::vector<uint8_t> bytes = movietest::ReadWholeFile(whole);
    const std::string cut = movietest::ScratchPath("cut.mov");
    movietest::WriteWholeFile(cut, std::string(bytes.begin(), bytes.begin() + 2000));

    // A QuickTime file of media data alone.
    const std::string dataOnly = movietest::ScratchPath("data-only.mov");
    movietest::WriteWholeFile(dataOnly, std::string("\0\0\0\x10mdat\0\0\0\0\0\0\0\0", 16));

    const struct {
        const char* situation;
        std::string path;
        const char* reason;  // the error object's description holds it
    } cases[] = {
        {"no such file", notThere, "not found"},
        {"a file that is no movie", text, "not a QuickTime movie"},
        {"media data without a movie", dataOnly, "no movie atom ('moov') in the file"},
        {"a movie with no sound and no video", textOnly,
         "no enabled video or sound track the filter can play"},
        // Its header opens; its sound cannot be converted, so it has no track to play.
        {"a movie cut short", cut, "track 1: its sound cannot be converted"},
        {"an empty name", "", "not found"},
        {"a FIFO, which must not block", fifo, "not a regular file"},
    };
    for (const auto& c : cases) {
        FilterHolder filter;
        const std::u16string name = Utf16(c.path);
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(filter->Load(name.c_str(), nullptr), E_FAIL) << c.situation;
        const std::string description = TakeErrorDescription();
        EXPECT_NE(description.find(c.reason), std::string::npos)
            << c.situation << ": " << description;
        // The description names the file as it was given, then the reason, so that an
        // application that shows it shows which file; an empty name is not named.
        if (!c.path.empty()) {
            EXPECT_EQ(description.rfind(c.path + ": ", 0), 0u) << description;
        } else {
            EXPECT_EQ(description.rfind(": ", 0), std::string::npos) << description;
        }
        EXPECT_EQ(filter->GetPinCount(), 0) << c.situation;
        LPOLESTR pName = reinterpret_cast<LPOLESTR>(0x1);
        EXPECT_EQ(filter->GetCurFile(&pName, nullptr), S_OK) << c.situation;
        EXPECT_EQ(pName, nullptr) << c.situation;
        // The reader of the failed Load stays until the next Load or the filter's end.
        EXPECT_NE(filter->m_pReader, nullptr) << c.situation;
        // A failed Load leaves the filter ready for another.
        EXPECT_EQ(filter->Load(name.c_str(), nullptr), E_FAIL) << c.situation;
    }

    FilterHolder filter;
    EXPECT_EQ(filter->Load(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(TakeErrorDescription(), "no file name");
    EXPECT_EQ(filter->m_pReader, nullptr);
}

TEST(FilterObject, LoadFailsWhenQuickTimeCannotStart)
{
    const std::string path = movietest::ScratchPath("video-for-startup.mov");
    ASSERT_TRUE(movietest::RunFfmpeg("-f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 3 "
                                     "-c:v mjpeg " + path));
    FilterHolder filter;
    const SInt32 cStartups = QTMLGetStartupCountForTesting();
    QTMLSetStartupFailureForTesting(true);
    const std::u16string name = Utf16(path);
    const HRESULT hr = filter->Load(name.c_str(), nullptr);
    QTMLSetStartupFailureForTesting(false);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(TakeErrorDescription(), path + ": QuickTime cannot be started");
    EXPECT_EQ(filter->GetPinCount(), 0);
    ASSERT_NE(filter->m_pReader, nullptr);
    EXPECT_FALSE(filter->m_pReader->m_bQuickTimeStarted);
    EXPECT_EQ(QTMLGetStartupCountForTesting(), cStartups);
}

// The plan of the conversion hook below: which call of WideCharToMultiByte fails, with which
// last error, and how many calls were made. Test thread only.
struct ConversionFailure {
    int iFailingCall = 0;
    DWORD dwError = 0;
    int cCalls = 0;
};
ConversionFailure g_conversionFailure;

BOOL FailOneConversion(int /*cbMultiByte*/)
{
    if (++g_conversionFailure.cCalls != g_conversionFailure.iFailingCall)
        return FALSE;
    SetLastError(g_conversionFailure.dwError);
    return TRUE;
}

// A name whose conversion to the ANSI code page fails is refused with the conversion's error
// (E_FAIL when it leaves none), before any reader exists: the size query, or the conversion
// into the buffer it sized. The movie itself would load.
TEST(FilterObject, AFailedNameConversionGivesItsError)
{
    const std::string path = movietest::ScratchPath("video-for-conversion.mov");
    ASSERT_TRUE(movietest::RunFfmpeg("-f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 3 "
                                     "-c:v mjpeg " + path));
    const std::u16string name = Utf16(path);
    const struct {
        const char* situation;
        int iFailingCall;
        DWORD dwError;
        HRESULT expected;
        int cCalls;
    } cases[] = {
        {"the size query fails", 1, ERROR_NO_UNICODE_TRANSLATION,
         HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION), 1},
        {"the size query fails without an error code", 1, 0, E_FAIL, 1},
        {"the conversion fails", 2, ERROR_INSUFFICIENT_BUFFER,
         HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), 2},
    };
    for (const auto& c : cases) {
        FilterHolder filter;
        SetLastError(ERROR_SUCCESS);
        g_conversionFailure = ConversionFailure{c.iFailingCall, c.dwError, 0};
        SetWideCharToMultiByteFailureHookForTesting(FailOneConversion);
        const HRESULT hr = filter->Load(name.c_str(), nullptr);
        SetWideCharToMultiByteFailureHookForTesting(nullptr);
        EXPECT_EQ(hr, c.expected) << c.situation;
        EXPECT_EQ(g_conversionFailure.cCalls, c.cCalls) << c.situation;
        EXPECT_EQ(filter->GetPinCount(), 0) << c.situation;
        EXPECT_EQ(filter->m_pReader, nullptr) << c.situation;
        LPOLESTR pName = reinterpret_cast<LPOLESTR>(0x1);
        EXPECT_EQ(filter->GetCurFile(&pName, nullptr), S_OK) << c.situation;
        EXPECT_EQ(pName, nullptr) << c.situation;
        // Nothing of it stays: the same name loads once it converts.
        EXPECT_EQ(filter->Load(name.c_str(), nullptr), S_OK) << c.situation;
    }
}

TEST(FilterObject, SelectVideoTypeWithoutReaderRecordsTheNumber)
{
    FilterHolder filter;
    for (int nType : {1, 2, 3, 4, 5, 6, 8, 0, -1}) {
        filter->SelectVideoType(nType);
        EXPECT_EQ(filter->m_VideoType, nType);
        EXPECT_EQ(filter->m_pReader, nullptr);
    }
}

}  // namespace
