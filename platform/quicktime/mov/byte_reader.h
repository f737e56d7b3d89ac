// Big-endian reads from a buffer that never run past its end: a read beyond the end yields 0
// and clears ok(), so a parser reads a whole record and checks once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mov {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_pData(data), m_cbSize(size) {}

    bool ok() const { return m_bOk; }
    size_t Position() const { return m_cbPos; }
    size_t Remaining() const { return m_cbSize - m_cbPos; }

    uint8_t U8() { return uint8_t(Take(1)); }
    uint16_t U16() { return uint16_t(Take(2)); }
    uint32_t U24() { return uint32_t(Take(3)); }
    uint32_t U32() { return uint32_t(Take(4)); }
    uint64_t U64() { return Take(8); }
    int16_t S16() { return int16_t(U16()); }
    int32_t S32() { return int32_t(U32()); }
    int64_t S64() { return int64_t(U64()); }
    void Skip(size_t count)
    {
        if (count > Remaining()) {
            m_bOk = false;
            m_cbPos = m_cbSize;
        } else {
            m_cbPos += count;
        }
    }

private:
    uint64_t Take(size_t count)
    {
        if (count > Remaining()) {
            m_bOk = false;
            m_cbPos = m_cbSize;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value = (value << 8) | m_pData[m_cbPos + i];
        m_cbPos += count;
        return value;
    }

    const uint8_t* m_pData;
    size_t m_cbSize;
    size_t m_cbPos = 0;
    bool m_bOk = true;
};

} // namespace mov
