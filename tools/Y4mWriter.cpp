#include "tools/Y4mWriter.h"

#include <numeric>

Y4mFrameRate ExactFrameRate(long long llMediaDuration, long lSampleCount, long lTimeScale)
{
    if (llMediaDuration <= 0 || lSampleCount <= 0 || lTimeScale <= 0)
        return {};
    const long long llNum = (long long)lTimeScale * lSampleCount;
    const long long g = std::gcd(llNum, llMediaDuration);
    return {llNum / g, llMediaDuration / g};
}

Y4mWriter::~Y4mWriter()
{
    Close();
}

bool Y4mWriter::Open(const std::string& path, const VideoFacts& facts, Y4mFrameRate rate)
{
    m_facts = facts;
    m_file = std::fopen(path.c_str(), "wb");
    if (m_file == nullptr)
        return false;
    long long num = 25, den = 1;
    if (rate.llNum > 0 && rate.llDen > 0) {
        num = rate.llNum;
        den = rate.llDen;
    } else if (facts.rtAvgTimePerFrame > 0) {
        num = 10000000;
        den = facts.rtAvgTimePerFrame;
        const long long g = std::gcd(num, den);
        num /= g;
        den /= g;
    }
    std::fprintf(m_file, "YUV4MPEG2 W%ld H%ld F%lld:%lld Ip A%ld:%ld C422\n", long(facts.lWidth),
                 long(facts.lHeight), num, den, facts.lPixelAspectNum, facts.lPixelAspectDen);
    m_bFailed = std::ferror(m_file) != 0;
    return !m_bFailed;
}

bool Y4mWriter::AppendYuy2(const uint8_t* pb, size_t cb)
{
    if (m_file == nullptr || m_bFailed)
        return false;
    const size_t cx = size_t(m_facts.lWidth), cy = size_t(m_facts.lHeight);
    const size_t cxChroma = (cx + 1) / 2;
    const size_t cbRow = cxChroma * 4;
    if (cy == 0 || size_t(m_facts.lStride) < cbRow ||
        size_t(m_facts.lStride) * (cy - 1) + cbRow > cb)
        return false;
    m_planes.resize(cx * cy + 2 * cxChroma * cy);
    uint8_t* pY = m_planes.data();
    uint8_t* pU = pY + cx * cy;
    uint8_t* pV = pU + cxChroma * cy;
    for (size_t y = 0; y < cy; ++y) {
        const uint8_t* row = pb + y * size_t(m_facts.lStride);
        for (size_t x = 0; x < cx; ++x)
            pY[y * cx + x] = row[2 * x];
        for (size_t x = 0; x < cxChroma; ++x) {
            pU[y * cxChroma + x] = row[4 * x + 1];
            pV[y * cxChroma + x] = row[4 * x + 3];
        }
    }
    std::fputs("FRAME\n", m_file);
    m_bFailed = std::fwrite(m_planes.data(), 1, m_planes.size(), m_file) != m_planes.size();
    return !m_bFailed;
}

bool Y4mWriter::Close()
{
    if (m_file == nullptr)
        return !m_bFailed;
    m_bFailed = std::fclose(m_file) != 0 || m_bFailed;
    m_file = nullptr;
    return !m_bFailed;
}
