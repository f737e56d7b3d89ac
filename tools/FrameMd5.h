// What the pins delivered, one line per event, in the manner of FFmpeg's framemd5:
//   #-lines for a header (the format, then one line per pin with its connection type), then
//   <pin>, sample, <stream start>, <stream stop>, <media start>, <media stop>, <flags>,
//       <actual length>, <md5 of the actual bytes>[, frame <n>]
//   (the frame number, on the pin that SetFrameNumbers names: the nth frame the movie shows,
//   from 0)
//   <pin>, segment, <start>, <stop>, <rate>
//   <pin>, flush-begin  /  <pin>, flush-end  /  <pin>, eos
// Times are written as the pin set them (100 ns; the audio pin's media times are frame
// indices); a time the sample does not carry is written "-". Flags: S sync point,
// D discontinuity, both "SD", neither "-".
//
// Events come from every pin's streaming thread and from the seeking thread; m_cs keeps each
// line whole and the lines in the order the sinks recorded them per pin.
//
// A write that fails leaves the log cut back to its last whole line on disk, or removes it
// when not one line reached it.
#pragma once

#include <functional>
#include <string>

#include "baseclasses/streams.h"
#include "runtime/sink_filter.h"
#include "tools/OutputFile.h"

class FrameMd5Log {
public:
    FrameMd5Log() = default;
    ~FrameMd5Log();
    FrameMd5Log(const FrameMd5Log&) = delete;
    FrameMd5Log& operator=(const FrameMd5Log&) = delete;

    // path "-" is standard output. Create opens it, Begin empties it; Open does both. False
    // (errno from the system) when it cannot be created.
    bool Create(const std::string& path, const ProtectedFile& protect = {});
    bool Begin();
    bool Open(const std::string& path);
    void Header(const std::string& line);  // written as "#" + line
    // Before the run: the samples of pin carry the number frameOf gives their media start
    // (called on that pin's streaming thread).
    void SetFrameNumbers(const std::string& pin, std::function<LONGLONG(REFERENCE_TIME)> frameOf);
    // An event of pin, with its sample for sample events (null otherwise).
    void Event(const std::string& pin, const runtime::SinkEvent& event, IMediaSample* pSample);
    bool Close();

    // Only while no event can arrive (before the run, after the graph stopped).
    bool Failed() const { return m_file.Failed(); }
    bool Removed() const { return m_bRemoved; }
    OutputFile& File() { return m_file; }

private:
    void WriteLine(const std::string& line);

    // Written before the run, read-only while it runs.
    std::string m_framePin;
    std::function<LONGLONG(REFERENCE_TIME)> m_frameOf;
    CCritSec m_cs;
    OutputFile m_file;               // guarded by m_cs
    bool m_bClosed = false;
    bool m_bRemoved = false;
};

// The MD5 of a byte range as 32 lower-case hex digits.
std::string Md5Hex(const uint8_t* pb, size_t cb);
