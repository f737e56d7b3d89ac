// CSourceSeeking: stored positions and rate, media time only, and the change notifications
// made after the seeking lock is released.
#include "baseclasses/streams.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

class Seeker : public CSourceSeeking {
public:
    // Like a pin that has no lock to pass: the lock is set after construction.
    Seeker() : CSourceSeeking(NAME("seeker"), NULL, &m_hrCtor, NULL)
    {
        m_pLock = &m_lock;
        m_rtDuration = 1000;
        m_rtStop = 1000;
    }

    std::vector<std::string> m_calls;
    bool m_bLockHeldInChange = false;
    HRESULT m_hrStart = S_OK;
    HRESULT m_hrStop = S_OK;

    REFERENCE_TIME Start() const { return m_rtStart; }
    REFERENCE_TIME StopTime() const { return m_rtStop; }
    double Rate() const { return m_dRateSeeking; }

protected:
    HRESULT ChangeStart() override { return Note("start", m_hrStart); }
    HRESULT ChangeStop() override { return Note("stop", m_hrStop); }
    HRESULT ChangeRate() override { return Note("rate", S_OK); }

private:
    HRESULT Note(const char* what, HRESULT hr)
    {
        m_calls.push_back(what);
        m_bLockHeldInChange |= CritCheckIn(&m_lock) != FALSE;
        return hr;
    }
    HRESULT m_hrCtor = S_OK;
    CCritSec m_lock;
};

using Calls = std::vector<std::string>;

TEST(BaseclassesSeeking, SetPositionsModes)
{
    const DWORD Abs = AM_SEEKING_AbsolutePositioning;
    const DWORD Rel = AM_SEEKING_RelativePositioning;
    const DWORD Inc = AM_SEEKING_IncrementalPositioning;
    const struct {
        const char* what;
        LONGLONG current;
        DWORD currentFlags;
        LONGLONG stop;
        DWORD stopFlags;
        HRESULT expected;
        LONGLONG start;  // after the call, from start 100 and stop 1000
        LONGLONG stopAfter;
        Calls calls;
    } cases[] = {
        {"absolute start", 250, Abs, 0, 0, S_OK, 250, 1000, {"start"}},
        {"relative start", -40, Rel, 0, 0, S_OK, 60, 1000, {"start"}},
        {"start with key-frame flag", 250, Abs | AM_SEEKING_SeekToKeyFrame, 0, 0, S_OK, 250, 1000, {"start"}},
        {"absolute stop", 0, 0, 800, Abs, S_OK, 100, 800, {"stop"}},
        {"relative stop", 0, 0, -300, Rel, S_OK, 100, 700, {"stop"}},
        {"incremental stop from the new start", 300, Abs, 50, Inc, S_OK, 300, 350, {"stop", "start"}},
        {"both: stop notified first", 10, Abs, 20, Abs, S_OK, 10, 20, {"stop", "start"}},
        {"nothing", 0, 0, 0, 0, S_OK, 100, 1000, {}},
        {"incremental start", 5, Inc, 0, 0, E_INVALIDARG, 100, 1000, {}},
        {"stop with another flag", 0, 0, 5, Abs | AM_SEEKING_ReturnTime, E_INVALIDARG, 100, 1000, {}},
    };
    for (const auto& c : cases) {
        Seeker s;
        LONGLONG start = 100;
        ASSERT_EQ(s.SetPositions(&start, Abs, NULL, 0), S_OK);
        s.m_calls.clear();
        LONGLONG current = c.current;
        LONGLONG stop = c.stop;
        EXPECT_EQ(s.SetPositions(&current, c.currentFlags, &stop, c.stopFlags), c.expected) << c.what;
        EXPECT_EQ(s.Start(), c.start) << c.what;
        EXPECT_EQ(s.StopTime(), c.stopAfter) << c.what;
        EXPECT_EQ(s.m_calls, c.calls) << c.what;
        EXPECT_FALSE(s.m_bLockHeldInChange) << c.what;
        LONGLONG gotStart = -1, gotStop = -1;
        EXPECT_EQ(s.GetPositions(&gotStart, &gotStop), S_OK);
        EXPECT_EQ(gotStart, c.start) << c.what;
        EXPECT_EQ(gotStop, c.stopAfter) << c.what;
    }
}

// Relative and incremental positions at the limits of 64 bits clamp at the limits of
// REFERENCE_TIME instead of wrapping (signed overflow, which the undefined-behaviour sanitizer
// reports, would also turn a far seek into one before the movie or after it).
TEST(BaseclassesSeeking, RelativePositionsSaturate)
{
    constexpr LONGLONG kMax = std::numeric_limits<LONGLONG>::max();
    constexpr LONGLONG kMin = std::numeric_limits<LONGLONG>::min();
    const DWORD Abs = AM_SEEKING_AbsolutePositioning;
    const DWORD Rel = AM_SEEKING_RelativePositioning;
    const DWORD Inc = AM_SEEKING_IncrementalPositioning;
    const struct {
        const char* what;
        LONGLONG fromStart, fromStop;  // set absolutely first
        LONGLONG current;
        DWORD currentFlags;
        LONGLONG stop;
        DWORD stopFlags;
        LONGLONG start, stopAfter;
    } cases[] = {
        {"start forward past the largest time", kMax - 10, 0, 11, Rel, 0, 0, kMax, 0},
        {"start forward by the largest time", 1, 0, kMax, Rel, 0, 0, kMax, 0},
        {"start back past the smallest time", kMin + 10, 0, -11, Rel, 0, 0, kMin, 0},
        {"start back by the smallest time", -1, 0, kMin, Rel, 0, 0, kMin, 0},
        {"start exactly to the largest time", kMax - 10, 0, 10, Rel, 0, 0, kMax, 0},
        {"stop forward past the largest time", 0, kMax, 0, 0, 1, Rel, 0, kMax},
        {"stop back past the smallest time", 0, kMin, 0, 0, -1, Rel, 0, kMin},
        {"incremental stop past the largest time", 0, 0, kMax - 5, Abs, 6, Inc, kMax - 5, kMax},
        {"incremental stop past the smallest time", 0, 0, kMin + 5, Abs, -6, Inc, kMin + 5, kMin},
        {"incremental stop from a saturated start", kMax, 0, 1, Rel, kMax, Inc, kMax, kMax},
        {"relative start and stop both saturated", kMin, kMax, -1, Rel, 1, Rel, kMin, kMax},
    };
    for (const auto& c : cases) {
        Seeker s;
        LONGLONG start = c.fromStart, stop = c.fromStop;
        ASSERT_EQ(s.SetPositions(&start, Abs, &stop, Abs), S_OK) << c.what;
        LONGLONG current = c.current, newStop = c.stop;
        EXPECT_EQ(s.SetPositions(&current, c.currentFlags, &newStop, c.stopFlags), S_OK) << c.what;
        EXPECT_EQ(s.Start(), c.start) << c.what;
        EXPECT_EQ(s.StopTime(), c.stopAfter) << c.what;
    }
}

TEST(BaseclassesSeeking, MissingValuesAndChangeResults)
{
    Seeker s;
    EXPECT_EQ(s.SetPositions(NULL, AM_SEEKING_AbsolutePositioning, NULL, 0), E_POINTER);
    LONGLONG v = 5;
    EXPECT_EQ(s.SetPositions(&v, 0, NULL, AM_SEEKING_AbsolutePositioning), E_POINTER);
    EXPECT_TRUE(s.m_calls.empty());

    // The result is that of the last notification, the start's.
    s.m_hrStop = E_FAIL;
    LONGLONG start = 1, stop = 2;
    EXPECT_EQ(s.SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    s.m_hrStart = E_ABORT;
    EXPECT_EQ(s.SetPositions(&start, AM_SEEKING_AbsolutePositioning, NULL, 0), E_ABORT);
}

TEST(BaseclassesSeeking, RateIsStoredThenNotified)
{
    Seeker s;
    double rate = 0;
    EXPECT_EQ(s.GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 1.0);
    EXPECT_EQ(s.SetRate(-2.5), S_OK);  // any value
    EXPECT_EQ(s.Rate(), -2.5);
    EXPECT_EQ(s.m_calls, Calls{"rate"});
    EXPECT_FALSE(s.m_bLockHeldInChange);
}

TEST(BaseclassesSeeking, CapabilitiesFormatsAndFixedAnswers)
{
    Seeker s;
    DWORD caps = 0;
    EXPECT_EQ(s.GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps, 0x37u);
    const struct {
        DWORD asked;
        HRESULT expected;
    } checks[] = {
        {AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration, S_OK},
        {0x37, S_OK},
        {AM_SEEKING_CanGetCurrentPos, S_FALSE},
        {AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanPlayBackwards, S_FALSE},
    };
    for (const auto& c : checks) {
        DWORD asked = c.asked;
        EXPECT_EQ(s.CheckCapabilities(&asked), c.expected) << c.asked;
    }

    const struct {
        const GUID& format;
        HRESULT supported;
        HRESULT set;
    } formats[] = {
        {TIME_FORMAT_MEDIA_TIME, S_OK, S_OK},
        {TIME_FORMAT_FRAME, S_FALSE, E_INVALIDARG},
        {TIME_FORMAT_SAMPLE, S_FALSE, E_INVALIDARG},
    };
    for (const auto& f : formats) {
        EXPECT_EQ(s.IsFormatSupported(&f.format), f.supported);
        EXPECT_EQ(s.IsUsingTimeFormat(&f.format), f.supported);
        EXPECT_EQ(s.SetTimeFormat(&f.format), f.set);
    }
    GUID g = GUID_NULL;
    EXPECT_EQ(s.GetTimeFormat(&g), S_OK);
    EXPECT_EQ(g, TIME_FORMAT_MEDIA_TIME);
    EXPECT_EQ(s.QueryPreferredFormat(&g), S_OK);
    EXPECT_EQ(g, TIME_FORMAT_MEDIA_TIME);

    LONGLONG out = 0;
    EXPECT_EQ(s.ConvertTimeFormat(&out, NULL, 1234, &TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(out, 1234);
    EXPECT_EQ(s.ConvertTimeFormat(&out, &TIME_FORMAT_FRAME, 1, NULL), E_INVALIDARG);

    LONGLONG earliest = -1, latest = -1, value = -1;
    EXPECT_EQ(s.GetAvailable(&earliest, &latest), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(latest, 1000);
    EXPECT_EQ(s.GetDuration(&value), S_OK);
    EXPECT_EQ(value, 1000);
    EXPECT_EQ(s.GetStopPosition(&value), S_OK);
    EXPECT_EQ(value, 1000);
    EXPECT_EQ(s.GetPreroll(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(s.GetCurrentPosition(&value), E_NOTIMPL);
    EXPECT_EQ(s.GetDuration(NULL), E_POINTER);

    s.NonDelegatingAddRef();  // the test's own reference: s lives on the stack
    IMediaSeeking* pSeeking = NULL;
    ASSERT_EQ(s.NonDelegatingQueryInterface(IID_IMediaSeeking, (void**)&pSeeking), S_OK);
    EXPECT_EQ(pSeeking, static_cast<IMediaSeeking*>(&s));
    EXPECT_EQ(pSeeking->Release(), 1u);
}

}  // namespace
