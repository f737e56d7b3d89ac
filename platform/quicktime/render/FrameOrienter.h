// Turns decoded pictures the way their track matrix says (quarter turns and mirrors), before
// they are converted into the world, so that a phone movie stored on its side is drawn upright.
//
// One orienter belongs to one movie's renderer and is used only while the movie is being drawn
// (the movie's user serialises that). It owns the turned picture and, for formats it cannot
// turn plane by plane, a picture converted into one it can; both are reused from frame to
// frame while the size and format stay the same.
//
// Planes are turned element by element, so the pixels are exactly the decoded ones: 4:2:0 and
// 4:4:4 stay as they are, a quarter turn of 4:2:2 gives 4:4:0 (and back). Packed 4:2:2 and
// other formats whose chroma cannot be turned in place are first converted to planar 4:4:4
// (or BGRA for RGB formats) with point sampling.
#pragma once

#include "quicktime/QTSourceOrientation.h"
#include "quicktime/codec/Decoder.h"

struct SwsContext;

namespace qt::render {

class FrameOrienter {
public:
    FrameOrienter() = default;
    FrameOrienter(const FrameOrienter&) = delete;
    FrameOrienter& operator=(const FrameOrienter&) = delete;
    ~FrameOrienter();

    // frame itself when orientation is not a turn or the identity; otherwise the turned
    // picture, valid until the next call. Null when the picture cannot be turned (no memory,
    // no conversion).
    const AVFrame* Apply(const AVFrame& frame, const QTSourceOrientation& orientation);

private:
    // frame in a format whose planes can be turned element by element, or null.
    const AVFrame* Turnable(const AVFrame& frame);

    codec::FramePtr m_turned;     // the picture as drawn
    codec::FramePtr m_converted;  // a turnable copy, for formats that need one
    SwsContext* m_sws = nullptr;  // owned; makes m_converted
};

} // namespace qt::render
