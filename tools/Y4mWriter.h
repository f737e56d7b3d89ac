// A YUV4MPEG2 stream of YUY2 frames, written as 4:2:2 planar ("C422"): each frame's Y, then
// its U and V planes of half width, separated out of the packed Y0 U Y1 V words; or of P010
// and P210 frames, written as 10-bit 4:2:0 or 4:2:2 planar ("C420p10", "C422p10": 16-bit
// little-endian samples holding the 10-bit value), the Cb Cr pairs of the chroma plane
// separated. Rows are taken top row first, as the Y'CbCr layouts are always stored. One thread
// at a time.
//
// A write that fails leaves the stream cut back to its last whole frame on disk (FrameCount()
// of them after Close), or removes the file when not even the header reached it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/MediaTypeText.h"
#include "tools/OutputFile.h"

// A frame rate as a fraction in lowest terms; 0/0 when it is not known.
struct Y4mFrameRate {
    long long llNum = 0;
    long long llDen = 0;
};

// The exact rate of a video track from its sample table: cSamples frames lasting
// llMediaDuration units of a time scale of lTimeScale a second, reduced to lowest terms
// (3 frames over 3003 units at 30000 are 30000:1001, where the media type's rounded frame
// duration in 100 ns would give 250000:8339). 0/0 when any of them is not positive.
Y4mFrameRate ExactFrameRate(long long llMediaDuration, long lSampleCount, long lTimeScale);

class Y4mWriter {
public:
    Y4mWriter() = default;
    ~Y4mWriter();
    Y4mWriter(const Y4mWriter&) = delete;
    Y4mWriter& operator=(const Y4mWriter&) = delete;

    // Create opens the file, Begin writes the stream header; Open does both.
    // The frame rate is rate when it is known, else the connection's average time per frame
    // reduced (25/1 when neither is known). False (errno from the system) when the file
    // cannot be created.
    bool Create(const std::string& path, const ProtectedFile& protect = {});
    bool Begin(const VideoFacts& facts, Y4mFrameRate rate = {});
    bool Open(const std::string& path, const VideoFacts& facts, Y4mFrameRate rate = {});
    // False when the frame is too short for the format (BadFrame()) or the write fails.
    bool AppendYuy2(const uint8_t* pb, size_t cb);
    // A P010 or P210 frame (the facts Begin was given say which).
    bool AppendTwoPlanes(const uint8_t* pb, size_t cb);
    // Whether the facts describe a layout this writer takes, and so which Append to call.
    static bool TakesTwoPlanes(const VideoFacts& facts);
    static bool Takes(const VideoFacts& facts);
    bool Close();

    bool BadFrame() const { return m_bBadFrame; }
    // Frames in the file: appended, or after a failed Close those it keeps.
    unsigned long long FrameCount() const { return m_cFrames; }
    bool Removed() const { return m_bRemoved; }
    OutputFile& File() { return m_file; }

private:
    OutputFile m_file;
    VideoFacts m_facts;
    std::vector<uint8_t> m_planes;  // one frame, reused
    uint64_t m_cbHeader = 0;
    unsigned long long m_cFrames = 0;
    bool m_bBegun = false;
    bool m_bClosed = false;
    bool m_bBadFrame = false;
    bool m_bRemoved = false;
};
