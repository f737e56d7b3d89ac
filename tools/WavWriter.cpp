#include "tools/WavWriter.h"

#include <vector>

#include "tools/MediaTypeText.h"

namespace {

// The ds64 chunk's body: RIFF size, data size and sample count (64 bits each), then the
// length of a table of other chunk sizes (none here).
constexpr uint32_t kDs64Bytes = 28;
constexpr uint64_t kDs64At = 12;  // right after "RIFF", its size and "WAVE"
constexpr uint32_t kStreamingSize = 0xffffffffu;

void Put(std::vector<uint8_t>& out, const char* fourcc)
{
    out.insert(out.end(), fourcc, fourcc + 4);
}

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v & 0xff));
    out.push_back(uint8_t((v >> 8) & 0xff));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

void Put64(std::vector<uint8_t>& out, uint64_t v)
{
    Put32(out, uint32_t(v));
    Put32(out, uint32_t(v >> 32));
}

}  // namespace

WavWriter::~WavWriter()
{
    Close();
}

bool WavWriter::Create(const std::string& path, const ProtectedFile& protect)
{
    return m_file.Create(path, protect);
}

bool WavWriter::Open(const std::string& path, const WAVEFORMATEX& wfx)
{
    return Create(path) && Begin(wfx);
}

bool WavWriter::Begin(const WAVEFORMATEX& wfx)
{
    if (!m_file.Begin())
        return false;
    m_bBegun = true;
    m_cbFrame = wfx.nBlockAlign != 0 ? wfx.nBlockAlign : 1;
    // RIFF size and data size are written by Close where the file can seek; the JUNK chunk is
    // where ds64 goes if the file ends up too large for them.
    const uint32_t cbUnknown = m_file.Seekable() ? 0 : kStreamingSize;
    std::vector<uint8_t> header;
    Put(header, "RIFF");
    Put32(header, cbUnknown);
    Put(header, "WAVE");
    Put(header, "JUNK");
    Put32(header, kDs64Bytes);
    header.insert(header.end(), kDs64Bytes, 0);
    const bool bExtensible = wfx.nChannels > 2 || wfx.wBitsPerSample > 16;
    Put(header, "fmt ");
    Put32(header, bExtensible ? 40 : 16);
    Put16(header, bExtensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM);
    Put16(header, wfx.nChannels);
    Put32(header, wfx.nSamplesPerSec);
    Put32(header, wfx.nAvgBytesPerSec);
    Put16(header, wfx.nBlockAlign);
    Put16(header, wfx.wBitsPerSample);
    if (bExtensible) {
        Put16(header, 22);
        Put16(header, ValidBitsOfWaveFormat(wfx));
        Put32(header, SpeakerMaskOfWaveFormat(wfx));
        // KSDATAFORMAT_SUBTYPE_PCM, {00000001-0000-0010-8000-00aa00389b71}, as GUIDs are stored.
        static const uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                  0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        header.insert(header.end(), kPcmSubFormat, kPcmSubFormat + sizeof(kPcmSubFormat));
    }
    Put(header, "data");
    Put32(header, cbUnknown);
    m_cbHeader = header.size();
    if (!m_file.Write(header.data(), header.size()))
        return false;
    m_file.MarkWhole();
    return true;
}

bool WavWriter::Append(const uint8_t* pb, size_t cb)
{
    if (!m_bBegun || m_file.Failed())
        return false;
    if (!m_file.Write(pb, cb))
        return false;
    m_cbData += cb;
    m_file.MarkWhole();
    return true;
}

bool WavWriter::WriteSizes(uint64_t cbData, bool bPad)
{
    const uint64_t cbRiff = m_cbHeader - 8 + cbData + (bPad ? (cbData & 1) : 0);
    std::vector<uint8_t> riff, data;
    if (cbRiff <= m_cbMaxRiffSize) {
        Put32(riff, uint32_t(cbRiff));
        Put32(data, uint32_t(cbData));
        return m_file.WriteAt(4, riff.data(), riff.size()) &&
               m_file.WriteAt(m_cbHeader - 4, data.data(), data.size());
    }
    std::vector<uint8_t> head, ds64;
    Put(head, "RF64");
    Put32(head, kStreamingSize);
    Put(ds64, "ds64");
    Put32(ds64, kDs64Bytes);
    Put64(ds64, cbRiff);
    Put64(ds64, cbData);
    Put64(ds64, cbData / m_cbFrame);
    Put32(ds64, 0);
    Put32(data, kStreamingSize);
    return m_file.WriteAt(0, head.data(), head.size()) &&
           m_file.WriteAt(kDs64At, ds64.data(), ds64.size()) &&
           m_file.WriteAt(m_cbHeader - 4, data.data(), data.size());
}

bool WavWriter::Close()
{
    if (m_bClosed || !m_file.IsOpen())
        return !m_file.Failed();
    m_bClosed = true;
    if (m_bBegun && !m_file.Failed() && (m_cbData & 1)) {
        const uint8_t pad = 0;  // chunks are padded to an even length
        m_file.Write(&pad, 1);
    }
    if (m_bBegun && !m_file.Failed() && m_file.Flush()) {
        if (m_file.Seekable())
            WriteSizes(m_cbData, true);
        return m_file.Close();
    }
    // A write failed: what reached the file is cut back to its last whole block, and the
    // sizes say what is left; without its whole header the file is no WAV at all.
    const bool bTrimmed = m_file.Trim();
    const uint64_t cbKept = m_file.KeptBytes();
    if (!m_bBegun || !bTrimmed || cbKept < m_cbHeader) {
        m_file.Remove();
        m_bRemoved = true;
        m_cbData = 0;
        return false;
    }
    m_cbData = cbKept - m_cbHeader;
    // The sizes are rewritten over bytes already on disk, which needs no new space.
    if (!WriteSizes(m_cbData, false)) {
        m_file.Remove();
        m_bRemoved = true;
        m_cbData = 0;
        return false;
    }
    m_file.Close();
    return false;
}
