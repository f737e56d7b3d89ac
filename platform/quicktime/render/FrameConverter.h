// Converts decoded pictures into an off-screen world's pixels, in the world's format and size.
//
// One converter belongs to one movie's renderer and is used only while the movie is being drawn
// (the movie's user serialises that). It keeps a libswscale context for the current
// source/destination pair and remakes it only when one of them changes.
//
// Colour: the matrix and range come from the sample description's colr atom when it has one,
// else from what the decoder says about the stream, else from the picture size (BT.709 from
// 720 lines up, BT.601 below). Scaling happens only when the world's size differs from the
// picture's. The flags keep libswscale's unscaled fast paths: SWS_POINT when sizes agree and
// the source is 8-bit 4:2:0 or 4:2:2 (its only fast path into 4:2:2 packed, and the same pixels
// as any other flags into RGB), SWS_BICUBIC for everything else. One conversion is the
// converter's own: 8-bit 4:2:0 into 4:2:2 packed of the same size interpolates the chroma rows
// with libswscale's bicubic taps at the MPEG-2 / H.264 siting (its fast path repeats each
// chroma row; its general scaler costs half as much again as the whole fast conversion).
//
// Deep pictures: 10-bit worlds (bi-planar 4:2:0 and 4:2:2, 'v210') take a source's samples at
// their depth; a 10-bit 4:2:2 picture of the world's size goes into 'v210' and bi-planar 4:2:2
// by the layer's own packing (V210Pack.h, P210Pack.h), the same bytes as libswscale and
// libavcodec's v210 encoder give, everything else through libswscale. A source of more than 8 bits per component drawn into an 8-bit world is
// dithered (DeepDither.h), unless the dither is turned off; then it is libswscale's own
// conversion, the same bytes as the ffmpeg command's. Planar Y'CbCr of 9 to 12 bits at the
// world's size is converted and dithered in one pass by this layer's own loops; any other deep
// source is converted by libswscale to 16 bits per component first and dithered from there.
//
// Threads: with a thread count above 1, libswscale cuts each picture into bands of rows and
// converts them on its own slice threads, which it keeps for the context's life; the calling
// thread waits for all of them, so the pixels are written when Convert returns. Every band is
// converted with the picture's own row numbers (dither included), so the pixels are the same
// bytes as one thread's. The converter's own conversion is cut into bands the same way, on
// worker threads of its own (RowBands).
#pragma once

#include "quicktime/render/GWorld.h"
#include "quicktime/render/RowBands.h"

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace qt::render {

struct ColourHints {
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;   // from the colr atom
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;  // from the colr atom (nclx)
};

// The libswscale destination format of a world's pixel format; AV_PIX_FMT_NONE when none.
AVPixelFormat WorldAVPixelFormat(OSType pixelFormat);

// The colour matrix used for a picture: the hint, else the frame's, else by size.
AVColorSpace ChooseMatrix(const ColourHints& hints, const AVFrame& frame);

class FrameConverter {
public:
    FrameConverter() = default;
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;
    ~FrameConverter();

    // The threads a conversion may use from now on: 1 converts on the calling thread alone.
    void SetThreadCount(int threads) { m_threads = threads < 1 ? 1 : threads; }
    int ThreadCount() const { return m_threads; }
    // Whether deep sources are dithered into 8-bit worlds from now on (on from the start).
    void SetDither(bool dither) { m_dither = dither; }

    // Writes frame into pixels (layout.height rows of layout.rowBytes, top row first). False
    // when the conversion cannot be set up (an unknown format); the pixels are then untouched.
    bool Convert(const AVFrame& frame, const ColourHints& hints, const WorldLayout& layout,
                 uint8_t* pixels);

    // The bands of rows the last conversion through libswscale or the converter's own was cut
    // into (1: not cut); 0 before the first.
    int Bands() const { return m_ownBands > 0 ? m_ownBands : m_sws ? m_key.threads : 0; }

private:
    struct Key {
        int srcWidth = 0, srcHeight = 0, srcFormat = -1;
        int dstWidth = 0, dstHeight = 0, dstFormat = -1;
        int matrix = -1, srcRange = -1;
        int threads = 1;
        bool operator==(const Key&) const = default;
    };
    // Runs the context made for m_key over the whole picture into the planes given (each
    // height rows of its line size); false when libswscale fails.
    bool Scale(const AVFrame& frame, uint8_t* const planes[4], const int lineSizes[4],
               int width, int height);
    // The staging picture of the dithered and 'v210' paths, in the format libswscale writes
    // for them: at least rows x bytes per row, aligned; false when it cannot be had.
    bool Stage(int planes, size_t planeBytes);

    SwsContext* m_sws = nullptr; // owned; made for m_key
    Key m_key;
    int m_threads = 1;           // for the next context made
    bool m_dither = true;
    uint8_t* m_stage = nullptr;  // owned (av_malloc); m_stageBytes long
    size_t m_stageBytes = 0;
    RowBands m_rowBands;         // the converter's own conversions' workers
    int m_ownBands = 0;          // bands of the last conversion, when it was the converter's own
};

} // namespace qt::render
