// The rates at which the audio pin keeps delivering, the same band as the pin's own: outside it
// the pin ends its stream at once (it does not resample), so a WAV asked for at such a rate would
// come out empty. Inside it the tool must not refuse what the pin plays.
#pragma once

#include <cstdio>
#include <string>

constexpr double kLowestSoundRate = 0.9999;
constexpr double kHighestSoundRate = 1.0001;

inline bool RateKeepsSound(double dRate)
{
    return dRate >= kLowestSoundRate && dRate <= kHighestSoundRate;
}

// Why there is no sound at dRate: "the audio pin plays only at rate 1 (--rate 2: no sound)".
inline std::string RateRefusal(double dRate)
{
    char text[96];
    std::snprintf(text, sizeof(text), "the audio pin plays only at rate 1 (--rate %g: no sound)",
                  dRate);
    return text;
}
