// A YUV4MPEG2 stream of YUY2 frames, written as 4:2:2 planar ("C422"): each frame's Y, then
// its U and V planes of half width, separated out of the packed Y0 U Y1 V words. Rows are
// taken top row first, as YUY2 is always stored. One thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/MediaTypeText.h"

class Y4mWriter {
public:
    Y4mWriter() = default;
    ~Y4mWriter();
    Y4mWriter(const Y4mWriter&) = delete;
    Y4mWriter& operator=(const Y4mWriter&) = delete;

    // The frame rate comes from the connection's average time per frame (25/1 when it is not
    // known). False (errno from the C library) when the file cannot be created.
    bool Open(const std::string& path, const VideoFacts& facts);
    // False when the frame is too short for the format or the write fails.
    bool AppendYuy2(const uint8_t* pb, size_t cb);
    bool Close();

private:
    FILE* m_file = nullptr;
    VideoFacts m_facts;
    std::vector<uint8_t> m_planes;  // one frame, reused
    bool m_bFailed = false;
};
