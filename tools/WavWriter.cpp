#include "tools/WavWriter.h"

namespace {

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
    // RIFF size and data size are written by Close.
    std::fwrite("RIFF", 1, 4, m_file);
    Put32(m_file, 0);
    std::fwrite("WAVEfmt ", 1, 8, m_file);
    Put32(m_file, 16);
    Put16(m_file, WAVE_FORMAT_PCM);
    Put16(m_file, wfx.nChannels);
    Put32(m_file, wfx.nSamplesPerSec);
    Put32(m_file, wfx.nAvgBytesPerSec);
    Put16(m_file, wfx.nBlockAlign);
    Put16(m_file, wfx.wBitsPerSample);
    std::fwrite("data", 1, 4, m_file);
    Put32(m_file, 0);
    m_bFailed = std::ferror(m_file) != 0;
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
    // A RIFF size is 32 bits; a longer stream keeps the largest sizes that fit.
    const uint32_t cbData = m_cbData > 0xffffffffu - 36 ? 0xffffffffu - 36 : uint32_t(m_cbData);
    if (m_cbData & 1)
        std::fputc(0, m_file);  // chunks are padded to an even length
    std::fseek(m_file, 4, SEEK_SET);
    Put32(m_file, 36 + cbData + (cbData & 1));
    std::fseek(m_file, 40, SEEK_SET);
    Put32(m_file, cbData);
    m_bFailed = std::ferror(m_file) != 0 || m_bFailed;
    m_bFailed = std::fclose(m_file) != 0 || m_bFailed;
    m_file = nullptr;
    return !m_bFailed;
}
