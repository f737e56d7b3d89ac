#include "tools/Progress.h"

#include <algorithm>
#include <cstdio>

#include "tools/Terminal.h"
#include "tools/TimeLabel.h"

Progress::Progress(bool bQuiet) : m_bEnabled(!bQuiet && StandardErrorIsTerminal()) {}

std::string RunProgressText(double dDoneSeconds, double dTotalSeconds, double dWallSeconds)
{
    auto clock = [](double dSeconds) {
        return FormatTimeLabel(REFERENCE_TIME(std::max(dSeconds, 0.0) * 1e7 + 0.5));
    };
    std::string text = clock(dDoneSeconds) + " of " + clock(dTotalSeconds);
    if (dDoneSeconds > 0 && dWallSeconds > 0) {
        const double dSpeed = dDoneSeconds / dWallSeconds;
        const double dLeft = std::max(dTotalSeconds - dDoneSeconds, 0.0) / dSpeed;
        char tail[64];
        std::snprintf(tail, sizeof(tail), ", %.1fx, %.0f s left", dSpeed, dLeft);
        text += tail;
    }
    return text;
}

Progress::~Progress()
{
    Finish();
}

void Progress::Update(double fraction, const std::string& text)
{
    if (!m_bEnabled)
        return;
    fraction = fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
    constexpr int kWidth = 30;
    const int cFilled = int(fraction * kWidth + 0.5);
    std::string bar(size_t(cFilled), '#');
    bar.append(size_t(kWidth - cFilled), '.');
    std::fprintf(stderr, "\r[%s] %3d%% %s\x1b[K", bar.c_str(), int(fraction * 100 + 0.5),
                 text.c_str());
    std::fflush(stderr);
    m_bDrawn = true;
}

void Progress::Finish()
{
    if (m_bDrawn) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        m_bDrawn = false;
    }
}
