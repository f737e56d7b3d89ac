#include "quicktime/codec/Decoder.h"

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace qt::codec {

CodecContextPtr OpenDecoder(const CodecSetup& setup)
{
    // libavcodec's warnings (a damaged frame, several IMA4 blocks in one packet) are the
    // layer's to handle, not text for the application's console; errors still print.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        if (av_log_get_level() > AV_LOG_ERROR)
            av_log_set_level(AV_LOG_ERROR);
    });
    if (!setup.par)
        return nullptr;
    const AVCodec* codec = avcodec_find_decoder(setup.par->codec_id);
    if (!codec)
        return nullptr;
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), setup.par.get()) < 0)
        return nullptr;
    // One thread: the frames come back in the order asked, with no pipeline delay, and the
    // movie's user already runs video and sound on threads of their own.
    ctx->thread_count = 1;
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
    default:
        return 0;
    }
}

} // namespace qt::codec
