// What the pins delivered, one line per event, in the manner of FFmpeg's framemd5:
//   #-lines for a header (the format, then one line per pin with its connection type), then
//   <pin>, sample, <stream start>, <stream stop>, <media start>, <media stop>, <flags>,
//       <actual length>, <md5 of the actual bytes>
//   <pin>, segment, <start>, <stop>, <rate>
//   <pin>, flush-begin  /  <pin>, flush-end  /  <pin>, eos
// Times are written as the pin set them (100 ns; the audio pin's media times are frame
// indices); a time the sample does not carry is written "-". Flags: S sync point,
// D discontinuity, both "SD", neither "-".
//
// Events come from every pin's streaming thread and from the seeking thread; m_cs keeps each
// line whole and the lines in the order the sinks recorded them per pin.
#pragma once

#include <cstdio>
#include <string>

#include "baseclasses/streams.h"
#include "runtime/sink_filter.h"

class FrameMd5Log {
public:
    FrameMd5Log() = default;
    ~FrameMd5Log();
    FrameMd5Log(const FrameMd5Log&) = delete;
    FrameMd5Log& operator=(const FrameMd5Log&) = delete;

    // path "-" is standard output. False (errno from the C library) when it cannot be created.
    bool Open(const std::string& path);
    void Header(const std::string& line);  // written as "#" + line
    // An event of pin, with its sample for sample events (null otherwise).
    void Event(const std::string& pin, const runtime::SinkEvent& event, IMediaSample* pSample);
    bool Close();

private:
    CCritSec m_cs;
    FILE* m_file = nullptr;  // guarded by m_cs
    bool m_bStdout = false;
    bool m_bFailed = false;  // guarded by m_cs
};

// The MD5 of a byte range as 32 lower-case hex digits.
std::string Md5Hex(const uint8_t* pb, size_t cb);
