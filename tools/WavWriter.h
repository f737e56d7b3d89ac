// A RIFF WAVE file of PCM as the audio pin delivers it: the header from the connection's
// WAVEFORMATEX, the data appended as it comes, and the two sizes written in when it closes.
// One thread at a time (the audio pin's streaming thread while running).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "win32/mmreg.h"

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False (errno from the C library) when the file cannot be created.
    bool Open(const std::string& path, const WAVEFORMATEX& wfx);
    bool Append(const uint8_t* pb, size_t cb);
    // Writes the sizes and closes; false when any write failed.
    bool Close();

    uint64_t DataBytes() const { return m_cbData; }

private:
    FILE* m_file = nullptr;
    uint64_t m_cbData = 0;
    bool m_bFailed = false;
};
