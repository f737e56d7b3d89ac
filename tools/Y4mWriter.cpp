#include "tools/Y4mWriter.h"

#include <cstdio>
#include <cstring>
#include <numeric>

#include "filter/VideoSubtypeGuids.h"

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

bool Y4mWriter::Create(const std::string& path, const ProtectedFile& protect)
{
    return m_file.Create(path, protect);
}

bool Y4mWriter::Open(const std::string& path, const VideoFacts& facts, Y4mFrameRate rate)
{
    return Create(path) && Begin(facts, rate);
}

bool Y4mWriter::Begin(const VideoFacts& facts, Y4mFrameRate rate)
{
    m_facts = facts;
    if (!m_file.Begin())
        return false;
    m_bBegun = true;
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
    const char* pszColour = facts.dwCompression == MEDIASUBTYPE_P010.Data1   ? "C420p10"
                            : facts.dwCompression == MEDIASUBTYPE_P210.Data1 ? "C422p10"
                                                                             : "C422";
    char header[160];
    const int cb = std::snprintf(header, sizeof(header),
                                 "YUV4MPEG2 W%ld H%ld F%lld:%lld Ip A%ld:%ld %s\n",
                                 long(facts.lWidth), long(facts.lHeight), num, den,
                                 facts.lPixelAspectNum, facts.lPixelAspectDen, pszColour);
    m_cbHeader = uint64_t(cb);
    if (!m_file.Write(header, size_t(cb)))
        return false;
    m_file.MarkWhole();
    return true;
}

bool Y4mWriter::AppendYuy2(const uint8_t* pb, size_t cb)
{
    if (!m_bBegun || m_file.Failed())
        return false;
    const size_t cx = size_t(m_facts.lWidth), cy = size_t(m_facts.lHeight);
    const size_t cxChroma = (cx + 1) / 2;
    const size_t cbRow = cxChroma * 4;
    if (cy == 0 || size_t(m_facts.lStride) < cbRow ||
        size_t(m_facts.lStride) * (cy - 1) + cbRow > cb) {
        m_bBadFrame = true;
        return false;
    }
    m_planes.resize(6 + cx * cy + 2 * cxChroma * cy);
    std::memcpy(m_planes.data(), "FRAME\n", 6);
    uint8_t* pY = m_planes.data() + 6;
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
    if (!m_file.Write(m_planes.data(), m_planes.size()))
        return false;
    m_file.MarkWhole();
    ++m_cFrames;
    return true;
}

bool Y4mWriter::TakesTwoPlanes(const VideoFacts& facts)
{
    return facts.dwCompression == MEDIASUBTYPE_P010.Data1 ||
           facts.dwCompression == MEDIASUBTYPE_P210.Data1;
}

bool Y4mWriter::Takes(const VideoFacts& facts)
{
    return TakesTwoPlanes(facts) || facts.dwCompression == MEDIASUBTYPE_YUY2.Data1;
}

bool Y4mWriter::AppendTwoPlanes(const uint8_t* pb, size_t cb)
{
    if (!m_bBegun || m_file.Failed())
        return false;
    const size_t cx = size_t(m_facts.lWidth), cy = size_t(m_facts.lHeight);
    const bool bHalfRows = m_facts.dwCompression == MEDIASUBTYPE_P010.Data1;
    const size_t cxChroma = (cx + 1) / 2;
    const size_t cyChroma = bHalfRows ? (cy + 1) / 2 : cy;
    const size_t cbRow = cxChroma * 4;  // whole Cb Cr pairs; the luma row is no longer
    const size_t cRows = cy + cyChroma;
    if (cy == 0 || size_t(m_facts.lStride) < cbRow ||
        size_t(m_facts.lStride) * (cRows - 1) + cbRow > cb) {
        m_bBadFrame = true;
        return false;
    }
    m_planes.resize(6 + 2 * (cx * cy + 2 * cxChroma * cyChroma));
    std::memcpy(m_planes.data(), "FRAME\n", 6);
    uint8_t* pY = m_planes.data() + 6;
    uint8_t* pU = pY + 2 * cx * cy;
    uint8_t* pV = pU + 2 * cxChroma * cyChroma;
    // A sample in the high 10 bits of its word, to the low 10 bits of the stream's.
    const auto put = [](uint8_t* pOut, const uint8_t* pIn) {
        const unsigned v = (unsigned(pIn[0]) | unsigned(pIn[1]) << 8) >> 6;
        pOut[0] = uint8_t(v);
        pOut[1] = uint8_t(v >> 8);
    };
    for (size_t y = 0; y < cy; ++y) {
        const uint8_t* row = pb + y * size_t(m_facts.lStride);
        for (size_t x = 0; x < cx; ++x)
            put(pY + 2 * (y * cx + x), row + 2 * x);
    }
    for (size_t y = 0; y < cyChroma; ++y) {
        const uint8_t* row = pb + (cy + y) * size_t(m_facts.lStride);
        for (size_t x = 0; x < cxChroma; ++x) {
            put(pU + 2 * (y * cxChroma + x), row + 4 * x);
            put(pV + 2 * (y * cxChroma + x), row + 4 * x + 2);
        }
    }
    if (!m_file.Write(m_planes.data(), m_planes.size()))
        return false;
    m_file.MarkWhole();
    ++m_cFrames;
    return true;
}

bool Y4mWriter::Close()
{
    if (m_bClosed || !m_file.IsOpen())
        return !m_file.Failed();
    m_bClosed = true;
    if (!m_file.Failed() && m_file.Flush())
        return m_file.Close();
    // A write failed: the stream is cut back to its last whole frame.
    const bool bTrimmed = m_file.Trim();
    const uint64_t cbKept = m_file.KeptBytes();
    if (!m_bBegun || !bTrimmed || cbKept < m_cbHeader) {
        m_file.Remove();
        m_bRemoved = true;
        m_cFrames = 0;
        return false;
    }
    const size_t cbFrame = m_planes.size();
    m_cFrames = cbFrame != 0 ? (cbKept - m_cbHeader) / cbFrame : 0;
    m_file.Close();
    return false;
}
