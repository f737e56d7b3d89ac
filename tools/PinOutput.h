// Where one pin's samples go, and how much of them: the file of the kind its name asked for
// (or standard output), cut at the stop the user gave whatever the pin delivers, and for WAV
// sound aligned to the start the user asked for.
//
// The cut: a video frame is written when its media start lies before the cut (and fewer than
// the frame limit are written); sound is written up to the sample frame at the cut, exactly.
// The alignment: the audio pin starts on a whole block of its reader, so its first sample may
// begin after --start; a WAV then begins with the silence between the two (and sound before
// --start, should a pin deliver any, is left out), so that it starts at the same instant as
// the video files.
//
// Threads: Open and Close run on the main thread while the graph is stopped. Write runs on the
// pin's streaming thread inside the sink's observer; Complete is asked on that thread (the
// sink's sample callback) and on the main thread. The counters the main thread reads while the
// graph runs are atomics; the rest belongs to whichever thread runs the phase.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "baseclasses/streams.h"
#include "runtime/sink_filter.h"
#include "tools/MediaTypeText.h"
#include "tools/OutputName.h"
#include "tools/WavWriter.h"
#include "tools/Y4mWriter.h"

struct OutputLimits {
    REFERENCE_TIME rtStart = 0;      // where the user asked the movie to start
    REFERENCE_TIME rtCut = -1;       // nothing starting at or after it is written; -1: no cut
    unsigned long long cMaxFrames = 0;  // video frames to write at most; 0: no limit
};

class PinOutput {
public:
    PinOutput() = default;
    PinOutput(const PinOutput&) = delete;
    PinOutput& operator=(const PinOutput&) = delete;

    // bPlanned false: the samples are counted against the limits but not written.
    void Plan(const std::string& path, OutputKind kind);
    bool Planned() const { return m_bPlanned; }
    // y4mRate: the exact frame rate for a Y4M header (0/0: from the type's frame duration).
    // Throws when the file cannot be created.
    // pPin (may be null): the pin whose VIDEOINFOHEADER2 offer gives the pixels' shape when
    // the connection's own type carries none (RGB), for PNG frames.
    void Open(const CMediaType& mt, const OutputLimits& limits, long long llY4mRateNum,
              long long llY4mRateDen, IPin* pPin = nullptr);

    void Write(const runtime::SinkSample& sample, IMediaSample* pSample);
    // The pin's stream has reached the cut: nothing more of it will be written.
    bool Complete() const { return m_bComplete.load(); }
    // A write has failed (CheckFailed says how).
    bool Failed() const { return m_bFailed.load(); }

    // Throws for a failed write.
    void Close();
    void CheckFailed() const;

    // What was written: video frames, or sound sample frames (without the silence).
    unsigned long long Written() const { return m_cWritten.load(); }
    unsigned long long SilenceFrames() const { return m_cSilenceFrames; }
    // Where in the movie the last written sample ended, in 100 ns.
    REFERENCE_TIME Reached() const { return m_rtReached.load(); }
    bool Sound() const { return m_nBlockAlign != 0; }

private:
    bool WriteBytes(const BYTE* pb, size_t cb);
    void WriteVideo(const runtime::SinkSample& sample, const BYTE* pb);
    void WriteSound(const runtime::SinkSample& sample, const BYTE* pb);
    REFERENCE_TIME FramesToTime(long long llFrames) const;

    // Written by Plan and Open before the graph runs, read-only while it runs.
    std::string m_path;
    OutputKind m_kind = OutputKind::Raw;
    bool m_bPlanned = false;
    OutputLimits m_limits;
    GUID m_subtype = GUID_NULL;
    VideoFacts m_video;
    WORD m_nBlockAlign = 0;  // sound only
    WORD m_wBitsPerSample = 0;
    DWORD m_dwSamplesPerSec = 0;
    long long m_llStartFrame = 0;  // --start in sample frames
    long long m_llCutFrame = -1;   // the cut in sample frames; -1: none

    // Streaming thread while the graph runs; main thread in Open and Close.
    FILE* m_raw = nullptr;  // owned unless it is stdout
    bool m_bRawIsStdout = false;
    Y4mWriter m_y4m;
    WavWriter m_wav;
    bool m_bAligned = false;  // the first sound sample has been placed
    unsigned long long m_cSilenceFrames = 0;

    std::atomic<unsigned long long> m_cWritten{0};
    std::atomic<REFERENCE_TIME> m_rtReached{0};
    std::atomic<bool> m_bComplete{false};
    // Written by the streaming thread before it sets m_bFailed; read after seeing it set.
    std::string m_failedName;
    int m_error = 0;
    std::atomic<bool> m_bFailed{false};
};
