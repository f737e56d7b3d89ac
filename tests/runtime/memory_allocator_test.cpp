// The memory allocator and its samples, through COM as a filter meets them.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/memory_allocator.h"
#include "tests/runtime/test_support.h"

namespace runtime_test {
namespace {

class AllocatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CreateBuiltin(CLSID_MemoryAllocator, IID_IMemAllocator, &m_alloc));
    }

    HRESULT Set(LONG cBuffers, LONG cbBuffer, LONG cbAlign = 1, LONG cbPrefix = 0)
    {
        ALLOCATOR_PROPERTIES request{cBuffers, cbBuffer, cbAlign, cbPrefix};
        return m_alloc->SetProperties(&request, &m_actual);
    }

    Ref<IMediaSample> Get(DWORD dwFlags = 0, HRESULT* phr = nullptr)
    {
        Ref<IMediaSample> sample;
        const HRESULT hr = m_alloc->GetBuffer(sample.Out(), nullptr, nullptr, dwFlags);
        if (phr) {
            *phr = hr;
        }
        return sample;
    }

    Ref<IMemAllocator> m_alloc;
    ALLOCATOR_PROPERTIES m_actual{};
};

TEST(RuntimeAllocator, IsCreatedThroughComAndAnswersItsInterfaces)
{
    Ref<IUnknown> unk;
    ASSERT_EQ(S_OK, CreateBuiltin(CLSID_MemoryAllocator, IID_IUnknown, &unk));
    Ref<IMemAllocator> alloc;
    EXPECT_EQ(S_OK, unk->QueryInterface(IID_IMemAllocator, alloc.OutVoid()));
    Ref<IMediaSample> notASample;
    EXPECT_EQ(E_NOINTERFACE, unk->QueryInterface(IID_IMediaSample, notASample.OutVoid()));
    EXPECT_EQ(nullptr, notASample.Get());
}

// An outer object that aggregates an allocator: it counts its own references and hands out
// the inner object's interfaces.
class Outer final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return m_pInner ? m_pInner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return (ULONG)--m_cRef; }  // on the stack

    IUnknown* m_pInner = nullptr;  // the inner object's non-delegating unknown
    LONG m_cRef = 1;
};

TEST(RuntimeAllocator, CanBeAggregated)
{
    Outer outer;
    IMemAllocator* pNotAllowed = nullptr;
    EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_MemoryAllocator, &outer, CLSCTX_INPROC_SERVER,
                                              IID_IMemAllocator,
                                              reinterpret_cast<void**>(&pNotAllowed)));
    EXPECT_EQ(nullptr, pNotAllowed);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MemoryAllocator, &outer, CLSCTX_INPROC_SERVER,
                                     IID_IUnknown, reinterpret_cast<void**>(&outer.m_pInner)));
    IMemAllocator* pAlloc = nullptr;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&pAlloc)));
    EXPECT_EQ(2, outer.m_cRef);  // the interface's reference is the outer object's
    IUnknown* pIdentity = nullptr;
    ASSERT_EQ(S_OK, pAlloc->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), pIdentity);
    pIdentity->Release();
    pAlloc->Release();
    EXPECT_EQ(1, outer.m_cRef);
    EXPECT_EQ(0u, outer.m_pInner->Release());  // the inner object goes with its last reference
}

// Requests and what comes back: alignment must be a power of two, and the buffer grows so
// that buffer plus prefix is a whole number of alignment units.
TEST_F(AllocatorTest, SetPropertiesRoundsAndValidates)
{
    struct Case {
        ALLOCATOR_PROPERTIES request;
        HRESULT hr;
        ALLOCATOR_PROPERTIES actual;
    };
    const Case cases[] = {
        {{2, 100, 1, 0}, S_OK, {2, 100, 1, 0}},
        {{3, 100, 16, 0}, S_OK, {3, 112, 16, 0}},
        {{1, 100, 16, 8}, S_OK, {1, 104, 16, 8}},
        {{1, 128, 64, 0}, S_OK, {1, 128, 64, 0}},
        {{4, 1, 4096, 0}, S_OK, {4, 4096, 4096, 0}},
        {{1, 100, 0, 0}, VFW_E_BADALIGN, {}},
        {{1, 100, 3, 0}, VFW_E_BADALIGN, {}},
        {{1, 100, -8, 0}, VFW_E_BADALIGN, {}},
        {{-1, 100, 1, 0}, E_INVALIDARG, {}},
        {{1, -1, 1, 0}, E_INVALIDARG, {}},
        {{1, 100, 1, -4}, E_INVALIDARG, {}},
    };
    for (const Case& c : cases) {
        ALLOCATOR_PROPERTIES request = c.request;
        ALLOCATOR_PROPERTIES actual{-7, -7, -7, -7};
        SCOPED_TRACE(testing::Message() << request.cBuffers << "x" << request.cbBuffer << " align "
                                        << request.cbAlign << " prefix " << request.cbPrefix);
        EXPECT_EQ(c.hr, m_alloc->SetProperties(&request, &actual));
        if (c.hr == S_OK) {
            EXPECT_EQ(0, std::memcmp(&c.actual, &actual, sizeof(actual)));
            ALLOCATOR_PROPERTIES got{};
            EXPECT_EQ(S_OK, m_alloc->GetProperties(&got));
            EXPECT_EQ(0, std::memcmp(&c.actual, &got, sizeof(got)));
        }
    }
    EXPECT_EQ(E_POINTER, m_alloc->SetProperties(nullptr, &m_actual));
    EXPECT_EQ(E_POINTER, m_alloc->GetProperties(nullptr));
}

TEST_F(AllocatorTest, PropertiesAreFixedWhileCommittedOrWhileSamplesAreOut)
{
    ASSERT_EQ(S_OK, Set(2, 64));
    ASSERT_EQ(S_OK, m_alloc->Commit());
    EXPECT_EQ(VFW_E_ALREADY_COMMITTED, Set(4, 64));
    Ref<IMediaSample> held = Get();
    ASSERT_TRUE(held);
    EXPECT_EQ(S_OK, m_alloc->Decommit());
    EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, Set(4, 64));
    held.Reset();
    EXPECT_EQ(S_OK, Set(4, 64));
    EXPECT_EQ(4, m_actual.cBuffers);
}

TEST_F(AllocatorTest, CommitNeedsASizeAndGetBufferNeedsACommit)
{
    HRESULT hr = S_OK;
    EXPECT_FALSE(Get(0, &hr));
    EXPECT_EQ(VFW_E_NOT_COMMITTED, hr);
    EXPECT_EQ(VFW_E_SIZENOTSET, m_alloc->Commit());
    ASSERT_EQ(S_OK, Set(0, 64));
    EXPECT_EQ(VFW_E_SIZENOTSET, m_alloc->Commit());
    ASSERT_EQ(S_OK, Set(1, 64));
    EXPECT_EQ(S_OK, m_alloc->Commit());
    EXPECT_EQ(S_OK, m_alloc->Commit());  // again: nothing changes
    EXPECT_TRUE(Get());
    EXPECT_EQ(S_OK, m_alloc->Decommit());
    EXPECT_EQ(S_OK, m_alloc->Decommit());
    EXPECT_FALSE(Get(0, &hr));
    EXPECT_EQ(VFW_E_NOT_COMMITTED, hr);
    EXPECT_EQ(E_POINTER, m_alloc->GetBuffer(nullptr, nullptr, nullptr, 0));
}

TEST_F(AllocatorTest, BuffersAreAlignedDistinctAndSized)
{
    ASSERT_EQ(S_OK, Set(3, 100, 32, 8));
    ASSERT_EQ(S_OK, m_alloc->Commit());
    Ref<IMediaSample> samples[3] = {Get(), Get(), Get()};
    BYTE* pointers[3] = {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(samples[i]);
        ASSERT_EQ(S_OK, samples[i]->GetPointer(&pointers[i]));
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pointers[i]) % 32);
        EXPECT_EQ(m_actual.cbBuffer, samples[i]->GetSize());
        EXPECT_EQ(m_actual.cbBuffer, samples[i]->GetActualDataLength());
        // The whole buffer and its prefix are writable (Asan checks the bounds).
        std::memset(pointers[i] - 8, 0xA5, (size_t)m_actual.cbBuffer + 8);
    }
    EXPECT_NE(pointers[0], pointers[1]);
    EXPECT_NE(pointers[1], pointers[2]);
    EXPECT_NE(pointers[0], pointers[2]);
    HRESULT hr = S_OK;
    EXPECT_FALSE(Get(AM_GBF_NOWAIT, &hr));
    EXPECT_EQ(VFW_E_TIMEOUT, hr);
}

// A pool starts on a page, as the system's does, whatever alignment was asked for: a picture
// written with vector stores into a buffer 16 bytes past a page splits every cache line. Large
// pools (the heap maps them apart, 16 bytes into a page) and small ones alike; with a prefix,
// the buffer comes at the first alignment boundary after it.
TEST_F(AllocatorTest, APoolStartsOnAPage)
{
    const struct {
        LONG cbBuffer, cbAlign, cbPrefix;
        uintptr_t offsetInPage;
    } cases[] = {
        {8 << 20, 1, 0, 0},
        {100, 1, 0, 0},
        {1 << 20, 1, 16, 16},
        {1 << 20, 64, 16, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cbBuffer << " align " << c.cbAlign << " prefix " << c.cbPrefix);
        ASSERT_EQ(S_OK, Set(2, c.cbBuffer, c.cbAlign, c.cbPrefix));
        ASSERT_EQ(S_OK, m_alloc->Commit());
        {
            // The pool's first buffer is the lower of the two.
            Ref<IMediaSample> samples[2] = {Get(), Get()};
            BYTE* pointers[2] = {};
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(samples[i]);
                ASSERT_EQ(S_OK, samples[i]->GetPointer(&pointers[i]));
                std::memset(pointers[i] - c.cbPrefix, 0x5A, size_t(m_actual.cbBuffer + c.cbPrefix));
            }
            EXPECT_EQ(c.offsetInPage, reinterpret_cast<uintptr_t>(std::min(pointers[0], pointers[1])) % 4096);
        }
        ASSERT_EQ(S_OK, m_alloc->Decommit());
    }
}

#if defined(__linux__)
// The VmFlags line of the mapping that holds address, from the process's own smaps; "" when no
// mapping holds it.
std::string MappingFlags(const void* address)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long first = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> first >> dash >> end && dash == '-' && line.find(' ') != std::string::npos &&
            std::isxdigit(static_cast<unsigned char>(line[0]))) {
            inside = at >= first && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line + " ";
        }
    }
    return "";
}

// A pool of megabytes asks for huge pages over every whole 2 MiB page inside it (the kernel's
// "hg" flag on the mapping, set by the advice whether or not a huge page was given); a small
// pool lives in the heap and asks nothing.
TEST_F(AllocatorTest, PoolsOfMegabytesAskForHugePages)
{
    const struct {
        LONG cbBuffer;
        bool bAdvised;
    } cases[] = {
        {64 << 10, false},  // first: no pool before it has advised any of the heap
        {3840 * 2160 * 4, true},
        {1920 * 1080 * 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cbBuffer);
        ASSERT_EQ(S_OK, Set(1, c.cbBuffer));
        ASSERT_EQ(S_OK, m_alloc->Commit());
        {
            Ref<IMediaSample> sample = Get();
            ASSERT_TRUE(sample);
            BYTE* pb = nullptr;
            ASSERT_EQ(S_OK, sample->GetPointer(&pb));
            // The middle of the buffer lies inside a whole 2 MiB page of the pool.
            const std::string flags = MappingFlags(pb + c.cbBuffer / 2);
            ASSERT_FALSE(flags.empty());
            EXPECT_EQ(flags.find(" hg ") != std::string::npos, c.bAdvised) << flags;
            std::memset(pb, 0x5A, size_t(c.cbBuffer));
        }
        ASSERT_EQ(S_OK, m_alloc->Decommit());
    }
}
#endif

TEST_F(AllocatorTest, SampleGoesBackToThePoolOnItsLastRelease)
{
    ASSERT_EQ(S_OK, Set(1, 16));
    ASSERT_EQ(S_OK, m_alloc->Commit());
    auto* pConcrete = static_cast<runtime::CMemoryAllocator*>(m_alloc.Get());
    const ULONG cAllocatorRefs = RefCount(m_alloc.Get());
    Ref<IMediaSample> sample = Get();
    ASSERT_TRUE(sample);
    EXPECT_EQ(1u, RefCount(sample.Get()));
    EXPECT_EQ(cAllocatorRefs + 1, RefCount(m_alloc.Get()));  // an outstanding sample holds one
    EXPECT_EQ(1, pConcrete->OutstandingSamples());
    sample->AddRef();  // a second holder
    EXPECT_EQ(1u, sample->Release());
    EXPECT_EQ(1, pConcrete->OutstandingSamples());
    HRESULT hr = S_OK;
    EXPECT_FALSE(Get(AM_GBF_NOWAIT, &hr));
    EXPECT_EQ(VFW_E_TIMEOUT, hr);
    sample.Reset();
    EXPECT_EQ(0, pConcrete->OutstandingSamples());
    EXPECT_EQ(cAllocatorRefs, RefCount(m_alloc.Get()));
    EXPECT_TRUE(Get(AM_GBF_NOWAIT));
    // A sample that is not out cannot be released into the pool.
    EXPECT_EQ(E_POINTER, m_alloc->ReleaseBuffer(nullptr));
}

TEST_F(AllocatorTest, SampleOutlivesDecommitAndItsAllocatorReference)
{
    ASSERT_EQ(S_OK, Set(1, 32));
    ASSERT_EQ(S_OK, m_alloc->Commit());
    Ref<IMediaSample> sample = Get();
    ASSERT_TRUE(sample);
    EXPECT_EQ(S_OK, m_alloc->Decommit());
    m_alloc.Reset();  // the sample now holds the last reference on the allocator
    BYTE* pb = nullptr;
    ASSERT_EQ(S_OK, sample->GetPointer(&pb));
    std::memset(pb, 0x5A, 32);  // still valid memory
    EXPECT_EQ(S_OK, sample->SetActualDataLength(7));
    sample.Reset();  // frees the pool and the allocator (Asan: no leak, no use after free)
}

TEST_F(AllocatorTest, DecommitReleasesEveryWaitingGetBuffer)
{
    ASSERT_EQ(S_OK, Set(1, 16));
    ASSERT_EQ(S_OK, m_alloc->Commit());
    Ref<IMediaSample> held = Get();
    ASSERT_TRUE(held);
    auto* pConcrete = static_cast<runtime::CMemoryAllocator*>(m_alloc.Get());

    constexpr int kWaiters = 3;
    std::atomic<int> cReturned{0};
    HRESULT results[kWaiters] = {};
    std::thread waiters[kWaiters];
    for (int i = 0; i < kWaiters; ++i) {
        waiters[i] = std::thread([&, i] {
            IMediaSample* p = nullptr;
            results[i] = m_alloc->GetBuffer(&p, nullptr, nullptr, 0);
            if (p) {
                p->Release();
            }
            ++cReturned;
        });
    }
    // Give the waiters time to block; none can return while the only sample is held.
    Sleep(50);
    EXPECT_EQ(0, cReturned.load());
    EXPECT_EQ(1, pConcrete->OutstandingSamples());
    EXPECT_EQ(S_OK, m_alloc->Decommit());
    for (std::thread& t : waiters) {
        t.join();
    }
    for (HRESULT hr : results) {
        EXPECT_EQ(VFW_E_NOT_COMMITTED, hr);
    }
}

TEST_F(AllocatorTest, WaitingGetBufferTakesTheSampleThatComesBack)
{
    ASSERT_EQ(S_OK, Set(1, 16));
    ASSERT_EQ(S_OK, m_alloc->Commit());
    Ref<IMediaSample> held = Get();
    ASSERT_TRUE(held);
    BYTE* pHeld = nullptr;
    held->GetPointer(&pHeld);
    HRESULT hr = E_FAIL;
    BYTE* pGot = nullptr;
    std::thread waiter([&] {
        IMediaSample* p = nullptr;
        hr = m_alloc->GetBuffer(&p, nullptr, nullptr, 0);
        if (p) {
            p->GetPointer(&pGot);
            p->Release();
        }
    });
    Sleep(20);
    held.Reset();
    waiter.join();
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(pHeld, pGot);
}

class SampleTest : public AllocatorTest {
protected:
    void SetUp() override
    {
        AllocatorTest::SetUp();
        ASSERT_EQ(S_OK, Set(1, 64));
        ASSERT_EQ(S_OK, m_alloc->Commit());
        m_sample = Get();
        ASSERT_TRUE(m_sample);
    }
    Ref<IMediaSample> m_sample;
};

// SetTime arguments and what GetTime then answers.
TEST_F(SampleTest, TimesFollowTheStartAndStopRules)
{
    struct Case {
        const char* name;
        bool bStart, bStop;
        HRESULT hrGet;
        REFERENCE_TIME rtStart, rtStop;
    };
    const Case cases[] = {
        {"start and stop", true, true, S_OK, 1000, 2000},
        {"start only: stop reads start + 1", true, false, VFW_S_NO_STOP_TIME, 1000, 1001},
        {"no start clears both", false, true, VFW_E_SAMPLE_TIME_NOT_SET, 0, 0},
        {"nothing", false, false, VFW_E_SAMPLE_TIME_NOT_SET, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REFERENCE_TIME rtSetStart = 1000, rtSetStop = 2000;
        ASSERT_EQ(S_OK, m_sample->SetTime(&rtSetStart, &rtSetStop));  // from a known state
        EXPECT_EQ(S_OK, m_sample->SetTime(c.bStart ? &rtSetStart : nullptr,
                                          c.bStop ? &rtSetStop : nullptr));
        REFERENCE_TIME rtStart = -1, rtStop = -1;
        EXPECT_EQ(c.hrGet, m_sample->GetTime(&rtStart, &rtStop));
        if (SUCCEEDED(c.hrGet)) {
            EXPECT_EQ(c.rtStart, rtStart);
            EXPECT_EQ(c.rtStop, rtStop);
        }
    }
    REFERENCE_TIME rt = 0;
    EXPECT_EQ(E_POINTER, m_sample->GetTime(&rt, nullptr));
}

TEST_F(SampleTest, MediaTimesNeedBothEndsAndCanBeCleared)
{
    LONGLONG llStart = 0, llStop = 0;
    EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, m_sample->GetMediaTime(&llStart, &llStop));
    LONGLONG a = 10, b = 11;
    EXPECT_EQ(E_POINTER, m_sample->SetMediaTime(&a, nullptr));
    EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, m_sample->GetMediaTime(&llStart, &llStop));
    EXPECT_EQ(S_OK, m_sample->SetMediaTime(&a, &b));
    EXPECT_EQ(S_OK, m_sample->GetMediaTime(&llStart, &llStop));
    EXPECT_EQ(10, llStart);
    EXPECT_EQ(11, llStop);
    EXPECT_EQ(S_OK, m_sample->SetMediaTime(nullptr, nullptr));
    EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, m_sample->GetMediaTime(&llStart, &llStop));
}

TEST_F(SampleTest, FlagsAreIndependentSwitches)
{
    using Getter = HRESULT (STDMETHODCALLTYPE IMediaSample::*)();
    using Setter = HRESULT (STDMETHODCALLTYPE IMediaSample::*)(BOOL);
    struct Flag {
        const char* name;
        Getter get;
        Setter set;
    };
    const Flag flags[] = {
        {"sync point", &IMediaSample::IsSyncPoint, &IMediaSample::SetSyncPoint},
        {"preroll", &IMediaSample::IsPreroll, &IMediaSample::SetPreroll},
        {"discontinuity", &IMediaSample::IsDiscontinuity, &IMediaSample::SetDiscontinuity},
    };
    IMediaSample* p = m_sample.Get();
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(S_FALSE, (p->*f.get)());  // a fresh sample has none
        EXPECT_EQ(S_OK, (p->*f.set)(TRUE));
        EXPECT_EQ(S_OK, (p->*f.get)());
        for (const Flag& other : flags) {
            if (&other != &f) {
                EXPECT_EQ(S_FALSE, (p->*other.get)()) << other.name;
            }
        }
        EXPECT_EQ(S_OK, (p->*f.set)(FALSE));
        EXPECT_EQ(S_FALSE, (p->*f.get)());
    }
}

TEST_F(SampleTest, ActualLengthStaysWithinTheBuffer)
{
    const LONG cb = m_sample->GetSize();
    EXPECT_EQ(S_OK, m_sample->SetActualDataLength(0));
    EXPECT_EQ(0, m_sample->GetActualDataLength());
    EXPECT_EQ(S_OK, m_sample->SetActualDataLength(cb));
    EXPECT_EQ(cb, m_sample->GetActualDataLength());
    EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, m_sample->SetActualDataLength(cb + 1));
    EXPECT_EQ(E_INVALIDARG, m_sample->SetActualDataLength(-1));
    EXPECT_EQ(cb, m_sample->GetActualDataLength());
}

TEST_F(SampleTest, MediaTypeIsCopiedInAndOut)
{
    AM_MEDIA_TYPE* pmt = reinterpret_cast<AM_MEDIA_TYPE*>(0x1);
    EXPECT_EQ(S_FALSE, m_sample->GetMediaType(&pmt));
    EXPECT_EQ(nullptr, pmt);

    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_RGB32);
    BYTE format[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(type.SetFormat(format, sizeof(format)));
    EXPECT_EQ(S_OK, m_sample->SetMediaType(&type));
    ASSERT_EQ(S_OK, m_sample->GetMediaType(&pmt));
    ASSERT_NE(nullptr, pmt);
    EXPECT_TRUE(CMediaType(*pmt) == type);
    EXPECT_NE(type.pbFormat, pmt->pbFormat);  // a copy, not the caller's block
    DeleteMediaType(pmt);

    EXPECT_EQ(S_OK, m_sample->SetMediaType(nullptr));
    EXPECT_EQ(S_FALSE, m_sample->GetMediaType(&pmt));
}

TEST_F(SampleTest, EverythingIsClearedWhenTheSampleComesBack)
{
    REFERENCE_TIME rt0 = 5, rt1 = 6;
    LONGLONG ll0 = 1, ll1 = 2;
    CMediaType type(&MEDIATYPE_Audio);
    m_sample->SetTime(&rt0, &rt1);
    m_sample->SetMediaTime(&ll0, &ll1);
    m_sample->SetSyncPoint(TRUE);
    m_sample->SetPreroll(TRUE);
    m_sample->SetDiscontinuity(TRUE);
    m_sample->SetMediaType(&type);
    m_sample->SetActualDataLength(3);
    m_sample.Reset();

    Ref<IMediaSample> again = Get();
    ASSERT_TRUE(again);
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, again->GetTime(&rt0, &rt1));
    EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, again->GetMediaTime(&ll0, &ll1));
    EXPECT_EQ(S_FALSE, again->IsSyncPoint());
    EXPECT_EQ(S_FALSE, again->IsPreroll());
    EXPECT_EQ(S_FALSE, again->IsDiscontinuity());
    AM_MEDIA_TYPE* pmt = nullptr;
    EXPECT_EQ(S_FALSE, again->GetMediaType(&pmt));
    EXPECT_EQ(again->GetSize(), again->GetActualDataLength());
}

TEST_F(SampleTest, Sample2PropertiesMirrorTheSample)
{
    Ref<IMediaSample2> sample2;
    ASSERT_EQ(S_OK, m_sample->QueryInterface(IID_IMediaSample2, sample2.OutVoid()));
    REFERENCE_TIME rt0 = 100, rt1 = 200;
    m_sample->SetTime(&rt0, &rt1);
    m_sample->SetSyncPoint(TRUE);
    m_sample->SetActualDataLength(10);

    AM_SAMPLE2_PROPERTIES props{};
    ASSERT_EQ(S_OK, sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)));
    EXPECT_EQ(sizeof(props), props.cbData);
    EXPECT_EQ((DWORD)(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_SPLICEPOINT),
              props.dwSampleFlags);
    EXPECT_EQ(10, props.lActual);
    EXPECT_EQ(100, props.tStart);
    EXPECT_EQ(200, props.tStop);
    BYTE* pb = nullptr;
    m_sample->GetPointer(&pb);
    EXPECT_EQ(pb, props.pbBuffer);
    EXPECT_EQ(m_sample->GetSize(), props.cbBuffer);

    // Writing back: new flags and length take effect; another buffer is refused.
    props.dwSampleFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_DATADISCONTINUITY;
    props.lActual = 4;
    props.tStart = 7;
    EXPECT_EQ(S_OK, sample2->SetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)));
    EXPECT_EQ(S_OK, m_sample->IsDiscontinuity());
    EXPECT_EQ(S_FALSE, m_sample->IsSyncPoint());
    EXPECT_EQ(4, m_sample->GetActualDataLength());
    EXPECT_EQ(VFW_S_NO_STOP_TIME, m_sample->GetTime(&rt0, &rt1));
    EXPECT_EQ(7, rt0);

    AM_SAMPLE2_PROPERTIES bad = props;
    bad.pbBuffer = pb + 1;
    EXPECT_EQ(E_INVALIDARG, sample2->SetProperties(sizeof(bad), reinterpret_cast<BYTE*>(&bad)));
    bad = props;
    bad.lActual = m_sample->GetSize() + 1;
    EXPECT_EQ(VFW_E_BUFFER_OVERFLOW,
              sample2->SetProperties(sizeof(bad), reinterpret_cast<BYTE*>(&bad)));
    bad = props;
    bad.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
    bad.pMediaType = nullptr;
    EXPECT_EQ(E_INVALIDARG, sample2->SetProperties(sizeof(bad), reinterpret_cast<BYTE*>(&bad)));
    EXPECT_EQ(E_INVALIDARG, sample2->SetProperties(4, reinterpret_cast<BYTE*>(&props)));
    EXPECT_EQ(4, m_sample->GetActualDataLength());  // the refusals changed nothing
}

TEST_F(AllocatorTest, NextSampleCarriesThePendingMediaTypeOnce)
{
    ASSERT_EQ(S_OK, Set(2, 16));
    ASSERT_EQ(S_OK, m_alloc->Commit());
    auto* pConcrete = static_cast<runtime::CMemoryAllocator*>(m_alloc.Get());
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_YUY2);
    ASSERT_EQ(S_OK, pConcrete->SetNextSampleMediaType(&type));

    Ref<IMediaSample> first = Get();
    Ref<IMediaSample> second = Get();
    AM_MEDIA_TYPE* pmt = nullptr;
    ASSERT_EQ(S_OK, first->GetMediaType(&pmt));
    EXPECT_TRUE(CMediaType(*pmt) == type);
    DeleteMediaType(pmt);
    EXPECT_EQ(S_FALSE, second->GetMediaType(&pmt));
}

}  // namespace
}  // namespace runtime_test
