#include "tools/PinOutput.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "tools/PixelRows.h"
#include "tools/PngWriter.h"
#include "tools/ToolError.h"

namespace {

// Sample frames to the first frame at or after a time in 100 ns (rounded up: a frame that
// starts before the time belongs before it).
long long FramesFromTime(REFERENCE_TIME rt, DWORD dwSamplesPerSec)
{
    const long long llProduct = rt * (long long)dwSamplesPerSec;
    return llProduct / 10000000 + (llProduct % 10000000 != 0 ? 1 : 0);
}

}  // namespace

void PinOutput::Plan(const std::string& path, OutputKind kind)
{
    m_path = path;
    m_kind = kind;
    m_bPlanned = true;
}

void PinOutput::Open(const CMediaType& mt, const OutputLimits& limits, long long llY4mRateNum,
                     long long llY4mRateDen, IPin* pPin)
{
    m_limits = limits;
    m_subtype = mt.subtype;
    if (GetVideoFacts(mt, &m_video) && mt.formattype != FORMAT_VideoInfo2 && pPin != nullptr)
        PixelAspectOfPin(pPin, &m_video);
    if (const WAVEFORMATEX* pwfx = GetWaveFormat(mt)) {
        m_nBlockAlign = pwfx->nBlockAlign;
        m_wBitsPerSample = pwfx->wBitsPerSample;
        m_dwSamplesPerSec = pwfx->nSamplesPerSec;
        m_llStartFrame = FramesFromTime(limits.rtStart, m_dwSamplesPerSec);
        if (limits.rtCut >= 0)
            m_llCutFrame = FramesFromTime(limits.rtCut, m_dwSamplesPerSec);
    }
    if (!m_bPlanned)
        return;
    bool bOpened = true;
    switch (m_kind) {
    case OutputKind::Png:
    case OutputKind::PngFrames:
        break;
    case OutputKind::Raw:
        m_bRawIsStdout = IsStandardOutput(m_path);
        m_raw = m_bRawIsStdout ? stdout : std::fopen(m_path.c_str(), "wb");
        bOpened = m_raw != nullptr;
        break;
    case OutputKind::Y4m:
        bOpened = m_y4m.Open(m_path, m_video, Y4mFrameRate{llY4mRateNum, llY4mRateDen});
        break;
    case OutputKind::Wav:
        bOpened = GetWaveFormat(mt) != nullptr && m_wav.Open(m_path, *GetWaveFormat(mt));
        break;
    }
    if (!bOpened)
        Fail(m_path, std::string("cannot be written: ") + std::strerror(errno));
}

REFERENCE_TIME PinOutput::FramesToTime(long long llFrames) const
{
    return REFERENCE_TIME(llFrames * 10000000 / (long long)m_dwSamplesPerSec);
}

void PinOutput::Write(const runtime::SinkSample& sample, IMediaSample* pSample)
{
    if (m_bComplete.load() || m_bFailed.load() || pSample == nullptr || sample.lActual < 0)
        return;
    BYTE* pb = nullptr;
    if (FAILED(pSample->GetPointer(&pb)))
        return;
    if (m_nBlockAlign != 0)
        WriteSound(sample, pb);
    else
        WriteVideo(sample, pb);
}

void PinOutput::WriteVideo(const runtime::SinkSample& sample, const BYTE* pb)
{
    // The video pin's media times are movie positions in 100 ns; without them the stream time
    // counts from the start.
    const bool bMedia = SUCCEEDED(sample.hrMediaTime);
    const REFERENCE_TIME rtBegin = bMedia ? sample.llMediaStart : m_limits.rtStart + sample.rtStart;
    const REFERENCE_TIME rtEnd = bMedia ? sample.llMediaStop : m_limits.rtStart + sample.rtStop;
    if (m_limits.rtCut >= 0 && rtBegin >= m_limits.rtCut) {
        m_bComplete = true;
        return;
    }
    const unsigned long long cFrame = m_cWritten.load() + 1;
    bool bOk = true;
    if (m_bPlanned) {
        if (m_kind == OutputKind::PngFrames) {
            const std::string name = FrameFileName(m_path, cFrame);
            RgbImage image;
            bOk = ToRgbImage(m_subtype, m_video, pb, size_t(sample.lActual), &image) &&
                  WritePng(name, image);
            if (!bOk)
                m_failedName = name;
        } else if (m_kind == OutputKind::Y4m) {
            bOk = m_y4m.AppendYuy2(pb, size_t(sample.lActual));
        } else {
            bOk = WriteBytes(pb, size_t(sample.lActual));
        }
    }
    if (!bOk) {
        m_error = errno;
        m_bFailed = true;
        return;
    }
    m_cWritten = cFrame;
    m_rtReached = rtEnd;
    if (m_limits.cMaxFrames != 0 && cFrame >= m_limits.cMaxFrames)
        m_bComplete = true;
}

void PinOutput::WriteSound(const runtime::SinkSample& sample, const BYTE* pb)
{
    // The audio pin's media times count sample frames from the movie's start.
    long long llFirst = SUCCEEDED(sample.hrMediaTime)
                            ? sample.llMediaStart
                            : m_llStartFrame + FramesFromTime(sample.rtStart, m_dwSamplesPerSec);
    size_t cFrames = size_t(sample.lActual) / m_nBlockAlign;
    if (!m_bAligned && m_kind == OutputKind::Wav && m_bPlanned) {
        m_bAligned = true;
        if (llFirst > m_llStartFrame) {
            const size_t cSilence = size_t(llFirst - m_llStartFrame);
            // 8-bit PCM is unsigned: its silence is the middle value.
            const std::vector<BYTE> silence(cSilence * m_nBlockAlign,
                                            m_wBitsPerSample == 8 ? 0x80 : 0);
            if (!WriteBytes(silence.data(), silence.size())) {
                m_error = errno;
                m_bFailed = true;
                return;
            }
            m_cSilenceFrames = cSilence;
        }
    }
    if (m_kind == OutputKind::Wav && llFirst < m_llStartFrame) {
        const size_t cSkip = size_t(std::min<long long>(m_llStartFrame - llFirst, (long long)cFrames));
        pb += cSkip * m_nBlockAlign;
        cFrames -= cSkip;
        llFirst += (long long)cSkip;
    }
    if (m_llCutFrame >= 0) {
        if (llFirst >= m_llCutFrame) {
            m_bComplete = true;
            return;
        }
        if (llFirst + (long long)cFrames >= m_llCutFrame) {
            cFrames = size_t(m_llCutFrame - llFirst);
            m_bComplete = true;
        }
    }
    if (m_bPlanned && !WriteBytes(pb, cFrames * m_nBlockAlign)) {
        m_error = errno;
        m_bFailed = true;
        return;
    }
    m_cWritten += cFrames;
    m_rtReached = FramesToTime(llFirst + (long long)cFrames);
}

bool PinOutput::WriteBytes(const BYTE* pb, size_t cb)
{
    if (m_kind == OutputKind::Wav)
        return m_wav.Append(pb, cb);
    return std::fwrite(pb, 1, cb, m_raw) == cb;
}

void PinOutput::Close()
{
    bool bOk = true;
    if (m_raw != nullptr) {
        FILE* file = std::exchange(m_raw, nullptr);
        bOk = (m_bRawIsStdout ? std::fflush(file) : std::fclose(file)) == 0;
    }
    if (m_kind == OutputKind::Y4m)
        bOk = m_y4m.Close() && bOk;
    if (m_kind == OutputKind::Wav)
        bOk = m_wav.Close() && bOk;
    if (!bOk && !m_bFailed) {
        m_error = errno;
        m_bFailed = true;
    }
    CheckFailed();
}

void PinOutput::CheckFailed() const
{
    if (!m_bFailed.load())
        return;
    const std::string name = m_failedName.empty() ? m_path : m_failedName;
    if (m_error != 0)
        Fail(name, std::string("cannot be written: ") + std::strerror(m_error));
    Fail(name, "cannot be written: the frame does not fit its format");
}
