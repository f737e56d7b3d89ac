// A libavcodec decoder opened for one sample description, with the owning wrappers of the
// FFmpeg objects the rendering and export sides hold.
//
// A decoder belongs to one renderer or one exporter and is used by one thread at a time (the
// renderer's or exporter's).
#pragma once

#include "quicktime/codec/SampleDescriptionCodec.h"

#include <memory>

#include "quicktime/ImageCompression.h"
#include "quicktime/MacTypes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace qt::codec {

// The Image Compression Manager's result for a picture no decoder could make.
using ::codecErr;

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

// Opens a decoder for setup with threadCount threads (1: decodes on the caller's thread
// alone). Null when libavcodec refuses it.
CodecContextPtr OpenDecoder(const CodecSetup& setup, int threadCount = 1);

// What decoding one picture of a track costs, as the automatic thread count weighs it: the
// coded picture's pixels and the track's average sample size.
struct PictureWork {
    int64_t pixels = 0;
    int64_t averageSampleBytes = 0;
};

// Below this much work a picture is decoded on the drawing thread alone (see VideoDecodeThreads).
constexpr int64_t kFrameThreadWork = 150000;
// A byte of entropy-coded data weighs this many pixels of reconstruction.
constexpr int64_t kWorkPerSampleByte = 100;

// The thread count a video decoder gets for a movie's setting (QTSourceSetMovieDecodeThreads):
// 0 gives one more than the cores the process may use when it may use several (libavcodec's
// own automatic rule), capped at kAutomaticDecodeThreads, for pictures of at least
// kFrameThreadWork, and one thread for smaller ones; other values are taken as they are,
// capped at kQTSourceMaxDecodeThreads, whatever the work.
constexpr int kAutomaticDecodeThreads = 8;
int VideoDecodeThreads(int setting, PictureWork work);
// The threads a picture's conversion after its decode is cut into bands for: for setting 0 as
// many as the cores the process may use, for pictures of at least kFrameThreadWork pixels, and
// one for smaller ones; other settings as VideoDecodeThreads.
int ConversionThreads(int setting, PictureWork work);
// The cores the process may use, capped at kAutomaticDecodeThreads.
int AutomaticCores();

// How many packets before the one holding a position a decoder must start at for its output
// there to be right: codecs that overlap frames (AAC, MP3's bit reservoir) need the previous
// packets; others decode each packet alone. IMA4 is a case apart: each block restates its
// predictor, but libavcodec keeps the finer predictor it already has while the two agree
// closely, so a decoder started at a block differs from one that ran up to it by the low bits
// of the predictor for as long as the signal keeps the step size; no number of packets
// before settles that, so none are decoded.
int PrerollPackets(AVCodecID id);
// How long before a position a decoder must start for its output there to be right, for the
// codecs whose need is a time rather than a count of packets, whatever their packets last.
// Opus: the codec is said to settle within 80 ms, but libavcodec's decoder started 80 ms early
// is still off by up to some 700 for 170 ms past the position (its state converges about
// 250-320 ms after it starts, measured on 20 ms and 2.5 ms packets), so 400 ms. 0 for the others.
int64_t PrerollMicroseconds(AVCodecID id);

} // namespace qt::codec
