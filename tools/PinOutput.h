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
// Files: Create opens the output (every output of the command is created before any is
// written, so that one that cannot be leaves nothing behind), Begin empties it and writes its
// header, Close finishes it. A write that fails stops the output; Close then leaves a file cut
// back to its last whole frame or block of sound, with a header that says what it holds, or
// removes it, and Failure() says which.
//
// Threads: Create, Begin and Close run on the main thread while the graph is stopped. Write runs on the
// pin's streaming thread inside the sink's observer; Complete is asked on that thread (the
// sink's sample callback) and on the main thread. The counters the main thread reads while the
// graph runs are atomics; the rest belongs to whichever thread runs the phase.
#pragma once

#include <atomic>
#include <cerrno>
#include <string>

#include "baseclasses/streams.h"
#include "runtime/sink_filter.h"
#include "tools/MediaTypeText.h"
#include "tools/OutputFile.h"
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
    // Opens the planned file without writing anything; false (errno set) when it cannot be,
    // or when it is the protected file (the movie).
    bool Create(const ProtectedFile& movie);
    // Removes what Create made (another output could not be created).
    void Remove();
    // y4mRate: the exact frame rate for a Y4M header (0/0: from the type's frame duration).
    // Throws when the header cannot be written.
    // pPin (may be null): the pin whose VIDEOINFOHEADER2 offer gives the pixels' shape when
    // the connection's own type carries none (RGB), for PNG frames.
    void Begin(const CMediaType& mt, const OutputLimits& limits, long long llY4mRateNum,
               long long llY4mRateDen, IPin* pPin = nullptr);

    void Write(const runtime::SinkSample& sample, IMediaSample* pSample);
    // The pin's stream has reached the cut: nothing more of it will be written.
    bool Complete() const { return m_bComplete.load(); }

    // Finishes the file; after a failed write, cuts it back or removes it (see Failure).
    void Close();
    // A write failed (the streaming thread set it; read it from the main thread).
    bool Failed() const { return m_bFailed.load(); }
    // The reader of a pipe closed it.
    bool BrokenPipe() const { return m_bFailed.load() && m_error == EPIPE; }
    // After an interruption the output's reader took nothing more: not a failure of its own.
    bool Abandoned() const { return m_bFailed.load() && m_error == ECANCELED; }
    // After Close: the file that failed (a PNG frame's own name), and "cannot be written:
    // REASON; what is left of the file".
    const std::string& FailedName() const;
    std::string Failure() const;
    const std::string& Name() const { return m_path; }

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

    // Streaming thread while the graph runs; main thread in Create, Begin and Close.
    OutputFile m_raw;
    ProtectedFile m_movie;
    Y4mWriter m_y4m;
    WavWriter m_wav;
    bool m_bAligned = false;  // the first sound sample has been placed
    unsigned long long m_cSilenceFrames = 0;

    std::atomic<unsigned long long> m_cWritten{0};
    std::atomic<REFERENCE_TIME> m_rtReached{0};
    std::atomic<bool> m_bComplete{false};
    size_t m_cbVideoFrame = 0;     // the last frame's bytes, for what a raw file keeps
    // Written by the streaming thread before it sets m_bFailed; read after seeing it set.
    std::string m_failedName;
    unsigned long long m_cFailedFrame = 0;  // the PNG frame that could not be written
    int m_error = 0;
    std::atomic<bool> m_bFailed{false};
    std::string m_fate;  // Close's account of what is left, after a failure
};
