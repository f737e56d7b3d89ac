// Memory that cannot be had: the filter object, the ANSI name buffer, the reader, the pins,
// the sound staging buffer, QuickTime's handles and the name GetCurFile hands out. Each
// allocation Load and GetCurFile make is failed once, in turn: every run gives an error or a
// documented smaller result, never a crash, and (under AddressSanitizer's leak checker) never
// a leak.
#include "allocation_failures.h"
#include "filter_test_support.h"
#include "tests/reader/scratch_movies.h"

#include <string>

using allocfail::Allocation;
using filtertest::FilterHolder;

namespace {

// One second of 64 x 48 MJPEG and 22.05 kHz 16-bit stereo sound; made once.
const std::string& MoviePath()
{
    static const std::string path = [] {
        const std::string p = movietest::ScratchPath("allocation.mov");
        EXPECT_TRUE(movietest::RunFfmpeg("-f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi "
                                         "-i sine=sample_rate=22050 -ac 2 -t 1 -c:v mjpeg "
                                         "-c:a pcm_s16le '" + p + "'"));
        return p;
    }();
    return path;
}

std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// The names of the filter's pins, in order.
std::u16string PinNames(CMovieSourceFilter* pFilter)
{
    std::u16string names;
    for (int i = 0; i < pFilter->GetPinCount(); ++i) {
        PIN_INFO info{};
        if (pFilter->GetPin(i)->QueryPinInfo(&info) == S_OK) {
            names += std::u16string(info.achName) + u";";
            if (info.pFilter != nullptr)
                info.pFilter->Release();
        }
    }
    return names;
}

TEST(FilterAllocationFailure, CreateInstanceWithoutMemory)
{
    allocfail::FailNth(Allocation::NothrowNew, 1);
    HRESULT hr = S_OK;
    CUnknown* pUnknown = CMovieSourceFilter::CreateInstance(nullptr, &hr);
    EXPECT_TRUE(allocfail::Disarm());
    EXPECT_EQ(pUnknown, nullptr);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
}

// The ANSI form of the name is the first block Load allocates for itself.
TEST(FilterAllocationFailure, NameBufferWithoutMemory)
{
    FilterHolder filter;
    const std::u16string name = Wide(MoviePath());
    allocfail::FailNth(Allocation::NothrowNew, 1);
    EXPECT_EQ(filter->Load(name.c_str(), nullptr), E_OUTOFMEMORY);
    EXPECT_TRUE(allocfail::Disarm());
    EXPECT_EQ(filter->GetPinCount(), 0);
    // Nothing of the failed Load is left in the way.
    EXPECT_EQ(filter->Load(name.c_str(), nullptr), S_OK);
    EXPECT_EQ(PinNames(filter.get()), u"Video;Audio;");
}

TEST(FilterAllocationFailure, GetCurFileWithoutMemory)
{
    FilterHolder filter;
    const std::u16string name = Wide(MoviePath());
    ASSERT_EQ(filter->Load(name.c_str(), nullptr), S_OK);
    LPOLESTR pName = reinterpret_cast<LPOLESTR>(0x1);
    allocfail::FailNth(Allocation::TaskMemory, 1);
    EXPECT_EQ(filter->GetCurFile(&pName, nullptr), E_OUTOFMEMORY);
    EXPECT_TRUE(allocfail::Disarm());
    EXPECT_EQ(pName, nullptr);
    // The name is still there for the next call.
    ASSERT_EQ(filter->GetCurFile(&pName, nullptr), S_OK);
    ASSERT_NE(pName, nullptr);
    EXPECT_EQ(std::u16string(pName), name);
    CoTaskMemFree(pName);
}

// The staging buffer, the largest block QuickTime allocates during the Load (two blocks of
// 2048 stereo frames): without it the sound track cannot be read, so it gets no pin.
TEST(FilterAllocationFailure, SoundStagingBufferWithoutMemory)
{
    FilterHolder filter;
    const std::u16string name = Wide(MoviePath());
    allocfail::FailNth(Allocation::QuickTimeMemory, 1, 2 * 2048 * 4);
    EXPECT_EQ(filter->Load(name.c_str(), nullptr), S_OK);
    EXPECT_TRUE(allocfail::Disarm());
    EXPECT_EQ(PinNames(filter.get()), u"Video;");
}

// Every allocation of each kind that Load and GetCurFile make, failed once in turn, until a
// run makes no more allocations of that kind than the ones already failed.
TEST(FilterAllocationFailure, EachAllocationOfALoadFailsInTurn)
{
    const std::u16string name = Wide(MoviePath());
    const struct {
        const char* what;
        Allocation kind;
    } kinds[] = {
        {"operator new", Allocation::NothrowNew},
        {"CoTaskMemAlloc", Allocation::TaskMemory},
        {"QuickTime memory", Allocation::QuickTimeMemory},
    };
    for (const auto& k : kinds) {
        int n = 1;
        for (; n < 1000; ++n) {
            SCOPED_TRACE(std::string(k.what) + " #" + std::to_string(n));
            FilterHolder filter;
            allocfail::FailNth(k.kind, n);
            const HRESULT hrLoad = filter->Load(name.c_str(), nullptr);
            LPOLESTR pName = nullptr;
            const HRESULT hrName = filter->GetCurFile(&pName, nullptr);
            const bool bFired = allocfail::Disarm();
            const std::u16string pins = PinNames(filter.get());
            CoTaskMemFree(pName);
            if (!bFired) {
                // Past the last allocation: the whole movie.
                EXPECT_EQ(hrLoad, S_OK);
                EXPECT_EQ(hrName, S_OK);
                EXPECT_EQ(pins, u"Video;Audio;");
                break;
            }
            if (hrLoad == S_OK) {
                // A track that could not be prepared has no pin; a name that could not be
                // kept is reported as none.
                EXPECT_FALSE(pins.empty());
                EXPECT_TRUE(hrName == S_OK || hrName == E_OUTOFMEMORY) << hrName;
            } else {
                EXPECT_TRUE(hrLoad == E_OUTOFMEMORY || hrLoad == E_FAIL) << hrLoad;
                EXPECT_EQ(pins, u"");
                EXPECT_EQ(hrName, S_OK);
                EXPECT_EQ(pName, nullptr);
                // The filter is left as a fresh one: a second Load works.
                EXPECT_EQ(filter->Load(name.c_str(), nullptr), S_OK);
                EXPECT_EQ(PinNames(filter.get()), u"Video;Audio;");
            }
        }
        EXPECT_GT(n, 1) << k.what << ": Load made no allocation of this kind";
        EXPECT_LT(n, 1000) << k.what;
    }
}

}  // namespace
