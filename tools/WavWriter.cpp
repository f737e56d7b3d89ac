#include "tools/WavWriter.h"

#include "tools/MediaTypeText.h"

namespace {

// The ds64 chunk's body: RIFF size, data size and sample count (64 bits each), then the
// length of a table of other chunk sizes (none here).
constexpr uint32_t kDs64Bytes = 28;
constexpr long kDs64At = 12;  // right after "RIFF", its size and "WAVE"

void Put16(FILE* f, uint32_t v)
{
    std::fputc(int(v & 0xff), f);
    std::fputc(int((v >> 8) & 0xff), f);
}

void Put32(FILE* f, uint32_t v)
{
    Put16(f, v & 0xffff);
    Put16(f, v >> 16);
}

void Put64(FILE* f, uint64_t v)
{
    Put32(f, uint32_t(v));
    Put32(f, uint32_t(v >> 32));
}

}  // namespace

WavWriter::~WavWriter()
{
    Close();
}

bool WavWriter::Open(const std::string& path, const WAVEFORMATEX& wfx)
{
    m_file = std::fopen(path.c_str(), "wb");
    if (m_file == nullptr)
        return false;
    if (!m_buffer)
        m_buffer = std::make_unique<char[]>(kWriteBlockBytes);
    std::setvbuf(m_file, m_buffer.get(), _IOFBF, kWriteBlockBytes);
    m_cbFrame = wfx.nBlockAlign != 0 ? wfx.nBlockAlign : 1;
    // RIFF size and data size are written by Close; the JUNK chunk is where ds64 goes if the
    // file ends up too large for them.
    std::fwrite("RIFF", 1, 4, m_file);
    Put32(m_file, 0);
    std::fwrite("WAVE", 1, 4, m_file);
    std::fwrite("JUNK", 1, 4, m_file);
    Put32(m_file, kDs64Bytes);
    for (uint32_t i = 0; i < kDs64Bytes; ++i)
        std::fputc(0, m_file);
    const bool bExtensible = wfx.nChannels > 2 || wfx.wBitsPerSample > 16;
    std::fwrite("fmt ", 1, 4, m_file);
    Put32(m_file, bExtensible ? 40 : 16);
    Put16(m_file, bExtensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM);
    Put16(m_file, wfx.nChannels);
    Put32(m_file, wfx.nSamplesPerSec);
    Put32(m_file, wfx.nAvgBytesPerSec);
    Put16(m_file, wfx.nBlockAlign);
    Put16(m_file, wfx.wBitsPerSample);
    if (bExtensible) {
        Put16(m_file, 22);
        Put16(m_file, ValidBitsOfWaveFormat(wfx));
        Put32(m_file, SpeakerMaskOfWaveFormat(wfx));
        // KSDATAFORMAT_SUBTYPE_PCM, {00000001-0000-0010-8000-00aa00389b71}, as GUIDs are stored.
        static const uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                  0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        std::fwrite(kPcmSubFormat, 1, sizeof(kPcmSubFormat), m_file);
    }
    std::fwrite("data", 1, 4, m_file);
    m_lDataSizeAt = std::ftell(m_file);
    Put32(m_file, 0);
    m_cbHeader = uint64_t(std::ftell(m_file));
    m_bFailed = std::ferror(m_file) != 0 || m_lDataSizeAt <= 0;
    return !m_bFailed;
}

bool WavWriter::Append(const uint8_t* pb, size_t cb)
{
    if (m_file == nullptr || m_bFailed)
        return false;
    m_bFailed = std::fwrite(pb, 1, cb, m_file) != cb;
    m_cbData += cb;
    return !m_bFailed;
}

bool WavWriter::Close()
{
    if (m_file == nullptr)
        return !m_bFailed;
    if (m_cbData & 1)
        std::fputc(0, m_file);  // chunks are padded to an even length
    const uint64_t cbRiff = m_cbHeader - 8 + m_cbData + (m_cbData & 1);
    if (cbRiff <= m_cbMaxRiffSize) {
        std::fseek(m_file, 4, SEEK_SET);
        Put32(m_file, uint32_t(cbRiff));
        std::fseek(m_file, m_lDataSizeAt, SEEK_SET);
        Put32(m_file, uint32_t(m_cbData));
    } else {
        std::fseek(m_file, 0, SEEK_SET);
        std::fwrite("RF64", 1, 4, m_file);
        Put32(m_file, 0xffffffffu);
        std::fseek(m_file, kDs64At, SEEK_SET);
        std::fwrite("ds64", 1, 4, m_file);
        Put32(m_file, kDs64Bytes);
        Put64(m_file, cbRiff);
        Put64(m_file, m_cbData);
        Put64(m_file, m_cbData / m_cbFrame);
        Put32(m_file, 0);
        std::fseek(m_file, m_lDataSizeAt, SEEK_SET);
        Put32(m_file, 0xffffffffu);
    }
    m_bFailed = std::ferror(m_file) != 0 || m_bFailed;
    m_bFailed = std::fclose(m_file) != 0 || m_bFailed;
    m_file = nullptr;
    return !m_bFailed;
}
