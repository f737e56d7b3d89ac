#include "tools/Progress.h"

#include <cstdio>

#include "tools/Terminal.h"

Progress::Progress() : m_bEnabled(StandardErrorIsTerminal()) {}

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
