// CRefTime: a REFERENCE_TIME (100 ns units) with millisecond helpers.
#pragma once

#include "win32/windows.h"

#define MILLISECONDS (1000)             // 10^3
#define NANOSECONDS (1000000000)        // 10^9
#define UNITS (NANOSECONDS / 100)       // 10^7: REFERENCE_TIME units per second
#define MILLISECONDS_TO_100NS_UNITS(lMs) (((REFERENCE_TIME)(lMs)) * (UNITS / MILLISECONDS))

// The largest time the framework uses for "no end".
#define MAX_TIME ((REFERENCE_TIME)0x7FFFFFFFFFFFFFFF)

class CRefTime {
public:
    REFERENCE_TIME m_time;  // 100 ns units

    CRefTime() : m_time(0) {}
    // From milliseconds, as the real class does with a LONG argument.
    CRefTime(LONG msecs) : m_time(MILLISECONDS_TO_100NS_UNITS(msecs)) {}
    CRefTime(REFERENCE_TIME rt) : m_time(rt) {}

    operator REFERENCE_TIME() const { return m_time; }
    CRefTime& operator=(const CRefTime& rt) = default;
    CRefTime& operator=(const LONGLONG ll)
    {
        m_time = ll;
        return *this;
    }
    CRefTime& operator+=(const CRefTime& rt)
    {
        m_time += rt.m_time;
        return *this;
    }
    CRefTime& operator-=(const CRefTime& rt)
    {
        m_time -= rt.m_time;
        return *this;
    }
    LONG Millisecs() const { return (LONG)(m_time / (UNITS / MILLISECONDS)); }
    LONGLONG GetUnits() const { return m_time; }
};
