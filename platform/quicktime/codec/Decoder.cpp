#include "quicktime/codec/Decoder.h"

#include "quicktime/QTSourceDecoding.h"

#include <algorithm>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/log.h>
}

namespace qt::codec {

namespace {

// libavcodec's warnings (a damaged frame, several IMA4 blocks in one packet) are the layer's to
// handle, not text for the application's console; errors still print. Set once, when the
// layer is loaded: a static object rather than a once-flag, whose per-thread machinery mingw's
// runtime never gives back when the filter's module unloads.
struct QuietLibavcodec {
    QuietLibavcodec()
    {
        if (av_log_get_level() > AV_LOG_ERROR)
            av_log_set_level(AV_LOG_ERROR);
    }
};
const QuietLibavcodec g_quietLibavcodec;

} // namespace

int VideoDecodeThreads(int setting, PictureWork work)
{
    if (setting > 0)
        return std::min<int>(setting, kQTSourceMaxDecodeThreads);
    // Each picture a frame thread decodes is handed over and the decoder's state copied to it
    // (H.264's context is about 750 KB), tens of microseconds a picture whatever its size, and
    // each thread keeps a context of its own. A small or plain picture decodes in less: with
    // H.264 a byte of a sample costs about 90 ns, a pixel 0.8-0.9 ns, and threads only pay
    // from about 130 us of work a picture (measured on two and four cores: 32x24 plays four
    // times as fast on one thread, 176x144 at 740 bytes a picture 1.1 times, while 64x48 at
    // 2.5 KB or 320x240 at 1.3 KB a picture plays faster threaded).
    if (work.pixels + kWorkPerSampleByte * work.averageSampleBytes < kFrameThreadWork)
        return 1;
    // libavcodec's own automatic count: one frame thread more than the cores this process may
    // run on (its affinity, not all of the machine's), so that a core whose thread waits for a
    // reference picture has another picture to decode. One core decodes on its own.
    const int cores = AutomaticCores();
    return cores > 1 ? std::min(cores + 1, kAutomaticDecodeThreads) : 1;
}

int ConversionThreads(int setting, PictureWork work)
{
    if (setting > 0)
        return VideoDecodeThreads(setting, work);
    // Waking a sleeping worker for a band and waiting for it costs about as much as converting
    // the band: a 176x144 picture in two bands plays 2.6 times slower than in one, a 320x240
    // one in three bands 1.7 times (one decode thread, two cores).
    return work.pixels < kFrameThreadWork ? 1 : AutomaticCores();
}

int AutomaticCores()
{
    return std::clamp(av_cpu_count(), 1, kAutomaticDecodeThreads);
}

CodecContextPtr OpenDecoder(const CodecSetup& setup, int threadCount)
{
    if (!setup.par)
        return nullptr;
    const AVCodec* codec = avcodec_find_decoder(setup.par->codec_id);
    if (!codec)
        return nullptr;
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), setup.par.get()) < 0)
        return nullptr;
    // Frame threads decode several pictures at once, each still once and in decode order;
    // the output is the same as one thread's, later by up to threadCount - 1 pictures, which
    // the caller takes out of the decoder as they come. Slice threads split one picture for
    // the codecs that have no frame threads.
    ctx->thread_count = std::max(threadCount, 1);
    ctx->thread_type = threadCount > 1 ? FF_THREAD_FRAME | FF_THREAD_SLICE : 0;
    ctx->pkt_timebase = AVRational{1, 1};
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return nullptr;
    return ctx;
}

int PrerollPackets(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_QDM2:
        return 2;
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_MP2:
        return 3;
    case AV_CODEC_ID_TRUEHD:
    case AV_CODEC_ID_MLP:
        // Decoding starts only at a major sync, which the format repeats at most 128 access
        // units apart; the packets before one decode to nothing.
        return 128;
    default:
        return 0;
    }
}

int64_t PrerollMicroseconds(AVCodecID id)
{
    return id == AV_CODEC_ID_OPUS ? 400000 : 0;
}

} // namespace qt::codec
