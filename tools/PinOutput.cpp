#include "tools/PinOutput.h"

#include <algorithm>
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

bool PinOutput::Create(const ProtectedFile& movie)
{
    m_movie = movie;
    if (!m_bPlanned)
        return true;
    switch (m_kind) {
    case OutputKind::Png:
    case OutputKind::PngFrames:
        return true;  // one file per frame, each made when its frame arrives
    case OutputKind::Raw:
        return m_raw.Create(m_path, movie);
    case OutputKind::Y4m:
        return m_y4m.Create(m_path, movie);
    case OutputKind::Wav:
        return m_wav.Create(m_path, movie);
    }
    return true;
}

void PinOutput::Remove()
{
    m_raw.Remove();
    m_y4m.File().Remove();
    m_wav.File().Remove();
}

void PinOutput::Begin(const CMediaType& mt, const OutputLimits& limits, long long llY4mRateNum,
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
    bool bBegun = true;
    switch (m_kind) {
    case OutputKind::Png:
    case OutputKind::PngFrames:
        break;
    case OutputKind::Raw:
        bBegun = m_raw.Begin();
        break;
    case OutputKind::Y4m:
        bBegun = m_y4m.Begin(m_video, Y4mFrameRate{llY4mRateNum, llY4mRateDen});
        break;
    case OutputKind::Wav:
        bBegun = GetWaveFormat(mt) != nullptr && m_wav.Begin(*GetWaveFormat(mt));
        break;
    }
    if (!bBegun)
        ::Fail(m_path, std::string("cannot be written: ") + std::strerror(errno));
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
            errno = 0;
            bOk = ToRgbImage(m_subtype, m_video, pb, size_t(sample.lActual), &image) &&
                  WritePng(name, image, m_movie);
            if (!bOk) {
                m_failedName = name;
                m_cFailedFrame = cFrame;
            }
        } else if (m_kind == OutputKind::Y4m) {
            errno = 0;
            bOk = Y4mWriter::TakesTwoPlanes(m_video) ? m_y4m.AppendTwoPlanes(pb, size_t(sample.lActual))
                                                     : m_y4m.AppendYuy2(pb, size_t(sample.lActual));
            if (!bOk)
                errno = m_y4m.BadFrame() ? 0 : m_y4m.File().Error();
        } else {
            m_cbVideoFrame = size_t(sample.lActual);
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
                m_error = m_wav.File().Error();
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
        m_error = m_kind == OutputKind::Wav ? m_wav.File().Error() : m_raw.Error();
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
    if (!m_raw.Write(pb, cb)) {
        errno = m_raw.Error();
        return false;
    }
    m_raw.MarkWhole();
    return true;
}

void PinOutput::Close()
{
    if (!m_bPlanned)
        return;
    const bool bFailedBefore = m_bFailed.load();
    bool bOk = true;
    int error = 0;
    switch (m_kind) {
    case OutputKind::Png:
    case OutputKind::PngFrames:
        break;
    case OutputKind::Raw:
        if (!m_raw.Failed() && m_raw.Close())
            break;
        bOk = false;
        error = m_raw.Error();
        // Cut back to the last whole frame or block of sample frames.
        if (!m_raw.Seekable())
            m_fate.clear();
        else if (m_raw.Trim() && m_raw.KeptBytes() > 0) {
            const unsigned long long cWhole =
                m_nBlockAlign != 0 ? m_raw.KeptBytes() / m_nBlockAlign
                                   : (m_cbVideoFrame != 0 ? m_raw.KeptBytes() / m_cbVideoFrame : 0);
            m_fate = "kept with its " + std::to_string(cWhole) +
                     (m_nBlockAlign != 0 ? " whole sample frames" : " whole frames");
            m_raw.Close();
        } else {
            m_raw.Remove();
            m_fate = "removed, since nothing whole reached it";
        }
        break;
    case OutputKind::Y4m:
        if (m_y4m.Close())
            break;
        bOk = false;
        error = m_y4m.File().Error();
        if (!m_y4m.File().Seekable() && !m_y4m.Removed())
            m_fate.clear();
        else if (m_y4m.Removed())
            m_fate = "removed, since not even its header reached it";
        else
            m_fate = "kept with its " + std::to_string(m_y4m.FrameCount()) + " whole frames";
        break;
    case OutputKind::Wav:
        if (m_wav.Close())
            break;
        bOk = false;
        error = m_wav.File().Error();
        if (!m_wav.File().Seekable() && !m_wav.Removed())
            m_fate.clear();
        else if (m_wav.Removed())
            m_fate = "removed, since not even its header reached it";
        else
            m_fate = "kept with its " + std::to_string(m_wav.DataBytes() / std::max<WORD>(m_nBlockAlign, 1)) +
                     " whole sample frames, which its header gives";
        break;
    }
    if (m_kind == OutputKind::PngFrames && bFailedBefore && m_cFailedFrame != 0) {
        m_fate = "that frame's file is removed; " +
                 (m_cFailedFrame > 1 ? "frames 1 to " + std::to_string(m_cFailedFrame - 1) + " are whole"
                                     : std::string("no frame was written"));
    }
    if (!bOk && !bFailedBefore) {
        m_error = error;
        m_bFailed = true;
    }
}

const std::string& PinOutput::FailedName() const
{
    return m_failedName.empty() ? m_path : m_failedName;
}

std::string PinOutput::Failure() const
{
    if (!m_bFailed.load())
        return {};
    std::string text = "cannot be written: ";
    text += m_error != 0 ? std::strerror(m_error) : "the frame does not fit its format";
    if (!m_fate.empty())
        text += "; " + m_fate;
    return text;
}
