// A RIFF WAVE file of PCM as the audio pin delivers it: the header from the connection's
// wave format, the data appended as it comes, and the sizes written in when it closes.
// More than two channels or more than 16 bits are written as WAVE_FORMAT_EXTENSIBLE, with the
// connection's speaker mask and valid bits, as readers of WAVE files expect for them.
// One thread at a time (the audio pin's streaming thread while running).
//
// Writes: a regular file goes through a buffer of kWriteBlockBytes (OutputFile), so the data reaches
// the file in blocks of that size (a few hundred writes for ten minutes of CD sound, where
// stdio's default 4 KB buffer made about two a sample).
//
// Past 4 GiB: a RIFF size is 32 bits, and a movie may well play more sound than that (an edit
// of 2^32 - 1 ticks at 44.1 kHz is 27 hours of silence). The header keeps a JUNK chunk of the
// size of an RF64 ds64 chunk after "WAVE"; a file whose sizes do not fit 32 bits becomes RF64
// at Close (EBU Tech 3306: "RF64", ds64 with the 64-bit sizes, the 32-bit sizes 0xFFFFFFFF).
// A file that fits stays a plain WAVE file, which every reader skips the JUNK chunk of.
//
// An output that cannot seek (a pipe) gets the streaming sizes, 0xFFFFFFFF for the RIFF and
// data sizes, as FFmpeg writes to a pipe: the length is not known until the pin ends, and
// readers of such streams read the data to its end.
//
// A write that fails (a full disk, a size limit) leaves a file cut back to the last whole
// block of sample frames on disk, with the sizes of what it holds; when not even the header
// made it, the file is removed (Removed()).
#pragma once

#include <cstdint>
#include <string>

#include "tools/OutputFile.h"
#include "win32/mmreg.h"

class WavWriter {
public:
    static constexpr size_t kWriteBlockBytes = OutputFile::kWriteBlockBytes;

    // cbMaxRiffSize: the largest RIFF size a plain WAVE file is given, 2^32 - 1 by its format;
    // above it the file is written as RF64. Only tests lower it.
    explicit WavWriter(uint64_t cbMaxRiffSize = 0xffffffffu) : m_cbMaxRiffSize(cbMaxRiffSize) {}
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Create opens the file (nothing written yet), Begin writes the header; Open does both.
    // False (errno from the system) when the file cannot be created. A wfx tagged
    // WAVE_FORMAT_EXTENSIBLE is the head of a whole WAVEFORMATEXTENSIBLE.
    bool Create(const std::string& path, const ProtectedFile& protect = {});
    bool Begin(const WAVEFORMATEX& wfx);
    bool Open(const std::string& path, const WAVEFORMATEX& wfx);
    // cb: whole sample frames.
    bool Append(const uint8_t* pb, size_t cb);
    // Writes the sizes and closes; false when any write failed.
    bool Close();

    // The data bytes appended; after a failed Close, those the file keeps.
    uint64_t DataBytes() const { return m_cbData; }
    bool Removed() const { return m_bRemoved; }
    OutputFile& File() { return m_file; }
    const OutputFile& File() const { return m_file; }

private:
    bool WriteSizes(uint64_t cbData, bool bPad);

    const uint64_t m_cbMaxRiffSize;
    OutputFile m_file;
    uint64_t m_cbData = 0;
    uint64_t m_cbHeader = 0;     // bytes before the data: the RIFF size counts them from 8
    uint32_t m_cbFrame = 1;      // nBlockAlign, for the sample count of ds64
    bool m_bBegun = false;
    bool m_bClosed = false;
    bool m_bRemoved = false;
};
