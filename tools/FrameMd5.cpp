#include "tools/FrameMd5.h"

#include <cstring>

#include <cinttypes>

extern "C" {
#include <libavutil/md5.h>
}

std::string Md5Hex(const uint8_t* pb, size_t cb)
{
    uint8_t digest[16];
    av_md5_sum(digest, pb, cb);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

FrameMd5Log::~FrameMd5Log()
{
    Close();
}

bool FrameMd5Log::Create(const std::string& path, const ProtectedFile& protect)
{
    CAutoLock lock(&m_cs);
    return m_file.Create(path, protect);
}

bool FrameMd5Log::Begin()
{
    CAutoLock lock(&m_cs);
    return m_file.Begin();
}

bool FrameMd5Log::Open(const std::string& path)
{
    return Create(path) && Begin();
}

void FrameMd5Log::WriteLine(const std::string& line)
{
    CAutoLock lock(&m_cs);
    if (!m_file.IsOpen() || m_file.Failed())
        return;
    if (m_file.Write(line.data(), line.size()))
        m_file.MarkWhole();
}

void FrameMd5Log::Header(const std::string& line)
{
    WriteLine("#" + line + "\n");
}

void FrameMd5Log::SetFrameNumbers(const std::string& pin,
                                  std::function<LONGLONG(REFERENCE_TIME)> frameOf)
{
    m_framePin = pin;
    m_frameOf = std::move(frameOf);
}

void FrameMd5Log::Event(const std::string& pin, const runtime::SinkEvent& event,
                        IMediaSample* pSample)
{
    using Kind = runtime::SinkEvent::Kind;
    char line[256];
    switch (event.kind) {
    case Kind::NewSegment:
        std::snprintf(line, sizeof(line), "%s, segment, %" PRId64 ", %" PRId64 ", %g",
                      pin.c_str(), int64_t(event.rtSegmentStart), int64_t(event.rtSegmentStop),
                      event.dSegmentRate);
        break;
    case Kind::BeginFlush:
        std::snprintf(line, sizeof(line), "%s, flush-begin", pin.c_str());
        break;
    case Kind::EndFlush:
        std::snprintf(line, sizeof(line), "%s, flush-end", pin.c_str());
        break;
    case Kind::EndOfStream:
        std::snprintf(line, sizeof(line), "%s, eos", pin.c_str());
        break;
    case Kind::Sample: {
        const runtime::SinkSample& s = event.sample;
        char times[4][24];
        const bool bTime = SUCCEEDED(s.hrTime);
        const bool bMedia = SUCCEEDED(s.hrMediaTime);
        // GetTime answers VFW_S_NO_STOP_TIME when only the start was set.
        const bool bStop = bTime && s.hrTime != VFW_S_NO_STOP_TIME;
        std::snprintf(times[0], 24, bTime ? "%" PRId64 : "-", int64_t(s.rtStart));
        std::snprintf(times[1], 24, bStop ? "%" PRId64 : "-", int64_t(s.rtStop));
        std::snprintf(times[2], 24, bMedia ? "%" PRId64 : "-", int64_t(s.llMediaStart));
        std::snprintf(times[3], 24, bMedia ? "%" PRId64 : "-", int64_t(s.llMediaStop));
        const char* flags = s.bSyncPoint ? (s.bDiscontinuity ? "SD" : "S")
                                         : (s.bDiscontinuity ? "D" : "-");
        BYTE* pb = nullptr;
        std::string md5 = "-";
        if (pSample != nullptr && SUCCEEDED(pSample->GetPointer(&pb)) && s.lActual >= 0)
            md5 = Md5Hex(pb, size_t(s.lActual));
        std::snprintf(line, sizeof(line), "%s, sample, %s, %s, %s, %s, %s, %ld, %s", pin.c_str(),
                      times[0], times[1], times[2], times[3], flags, long(s.lActual),
                      md5.c_str());
        if (bMedia && m_frameOf && pin == m_framePin) {
            const size_t cch = std::strlen(line);
            std::snprintf(line + cch, sizeof(line) - cch, ", frame %" PRId64,
                          int64_t(m_frameOf(s.llMediaStart)));
        }
        break;
    }
    }
    WriteLine(std::string(line) + "\n");
}

bool FrameMd5Log::Close()
{
    CAutoLock lock(&m_cs);
    if (m_bClosed || !m_file.IsOpen())
        return !m_file.Failed();
    m_bClosed = true;
    if (!m_file.Failed() && m_file.Flush())
        return m_file.Close();
    // A write failed: the log is cut back to its last whole line.
    if (!m_file.Trim() || m_file.KeptBytes() == 0) {
        m_file.Remove();
        m_bRemoved = true;
        return false;
    }
    m_file.Close();
    return false;
}
