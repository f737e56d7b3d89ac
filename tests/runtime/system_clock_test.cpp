// The system reference clock: time in 100 ns units that never goes back, and advise requests
// that signal events.

#include "runtime/system_clock.h"
#include "tests/runtime/test_support.h"

namespace runtime_test {
namespace {

constexpr REFERENCE_TIME kMs = 10000;  // 100 ns units per millisecond

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CreateBuiltin(CLSID_SystemClock, IID_IReferenceClock, &m_clock));
        m_hEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(nullptr, m_hEvent);
    }
    void TearDown() override { CloseHandle(m_hEvent); }

    REFERENCE_TIME Now()
    {
        REFERENCE_TIME rt = 0;
        EXPECT_TRUE(SUCCEEDED(m_clock->GetTime(&rt)));
        return rt;
    }
    HEVENT Event() const { return reinterpret_cast<HEVENT>(m_hEvent); }
    size_t Pending() { return static_cast<runtime::CSystemClock*>(m_clock.Get())->PendingAdvises(); }

    Ref<IReferenceClock> m_clock;
    HANDLE m_hEvent = nullptr;
};

TEST_F(ClockTest, TimeIsMonotonicAndInHundredNanoseconds)
{
    EXPECT_EQ(E_POINTER, m_clock->GetTime(nullptr));
    REFERENCE_TIME rtPrevious = Now();
    for (int i = 0; i < 1000; ++i) {
        REFERENCE_TIME rt = 0;
        const HRESULT hr = m_clock->GetTime(&rt);
        ASSERT_TRUE(hr == S_OK || hr == S_FALSE);
        ASSERT_GE(rt, rtPrevious);
        EXPECT_EQ(hr == S_FALSE, rt == rtPrevious);  // S_FALSE exactly when unchanged
        rtPrevious = rt;
    }
    const REFERENCE_TIME rtBefore = Now();
    Sleep(30);
    const REFERENCE_TIME rtElapsed = Now() - rtBefore;
    EXPECT_GE(rtElapsed, 25 * kMs);
    EXPECT_LT(rtElapsed, 2000 * kMs);  // generous: a loaded machine, never a wrong unit
}

TEST_F(ClockTest, AdviseTimeSignalsOnceWhenTheTimeComes)
{
    DWORD_PTR dwCookie = 0;
    const REFERENCE_TIME rtBase = Now();
    ASSERT_EQ(S_OK, m_clock->AdviseTime(rtBase, 20 * kMs, Event(), &dwCookie));
    EXPECT_NE(0u, dwCookie);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_hEvent, 5000));
    EXPECT_GE(Now(), rtBase + 20 * kMs);
    EXPECT_EQ(0u, Pending());  // a one-shot request is gone once it fired
    EXPECT_EQ(S_FALSE, m_clock->Unadvise(dwCookie));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(m_hEvent, 30));
}

TEST_F(ClockTest, AdviseTimeInThePastSignalsAtOnce)
{
    DWORD_PTR dwCookie = 0;
    ASSERT_EQ(S_OK, m_clock->AdviseTime(1, 0, Event(), &dwCookie));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_hEvent, 5000));
}

TEST_F(ClockTest, UnadvisedRequestNeverSignals)
{
    DWORD_PTR dwCookie = 0;
    ASSERT_EQ(S_OK, m_clock->AdviseTime(Now(), 50 * kMs, Event(), &dwCookie));
    EXPECT_EQ(S_OK, m_clock->Unadvise(dwCookie));
    EXPECT_EQ(S_FALSE, m_clock->Unadvise(dwCookie));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(m_hEvent, 120));
}

TEST_F(ClockTest, AdvisePeriodicSignalsEveryPeriodUntilUnadvised)
{
    DWORD_PTR dwCookie = 0;
    const REFERENCE_TIME rtStart = Now() + 5 * kMs;
    ASSERT_EQ(S_OK, m_clock->AdvisePeriodic(rtStart, 10 * kMs,
                                            reinterpret_cast<HSEMAPHORE>(m_hEvent), &dwCookie));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_hEvent, 5000)) << "period " << i;
    }
    EXPECT_GE(Now(), rtStart + 2 * 10 * kMs);  // three signals take at least two periods
    EXPECT_EQ(1u, Pending());
    EXPECT_EQ(S_OK, m_clock->Unadvise(dwCookie));
    EXPECT_EQ(0u, Pending());
}

TEST_F(ClockTest, InvalidAdviseRequestsAreRefused)
{
    struct Case {
        const char* name;
        bool bPeriodic;
        REFERENCE_TIME a, b;
        bool bEvent;
        HRESULT hr;
    };
    const Case cases[] = {
        {"time at zero", false, 0, 0, true, E_INVALIDARG},
        {"negative time", false, -100, 50, true, E_INVALIDARG},
        {"no event", false, 100, 0, false, E_INVALIDARG},
        {"zero period", true, 100, 0, true, E_INVALIDARG},
        {"negative period", true, 100, -1, true, E_INVALIDARG},
        {"zero start", true, 0, 100, true, E_INVALIDARG},
        {"no semaphore", true, 100, 100, false, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD_PTR dwCookie = 123;
        const DWORD_PTR h = c.bEvent ? Event() : 0;
        const HRESULT hr = c.bPeriodic ? m_clock->AdvisePeriodic(c.a, c.b, h, &dwCookie)
                                       : m_clock->AdviseTime(c.a, c.b, h, &dwCookie);
        EXPECT_EQ(c.hr, hr);
        EXPECT_EQ(0u, dwCookie);
    }
    EXPECT_EQ(E_POINTER, m_clock->AdviseTime(100, 0, Event(), nullptr));
    EXPECT_EQ(0u, Pending());
}

TEST_F(ClockTest, ReleasingTheClockWithRequestsPendingEndsItsThread)
{
    DWORD_PTR dwCookie = 0;
    ASSERT_EQ(S_OK, m_clock->AdviseTime(Now(), 60 * 1000 * kMs, Event(), &dwCookie));
    m_clock.Reset();  // the destructor must not wait for the minute to pass
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(m_hEvent, 0));
}

}  // namespace
}  // namespace runtime_test
