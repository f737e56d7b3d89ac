#include "quicktime/export/SoundExporter.h"

#include "quicktime/MacErrors.h"
#include "quicktime/MacMemory.h"
#include "quicktime/mov/time_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace qt::sound {
namespace {

// Frames a run of constant-layout samples (PCM, IMA4...) holds at most: one packet to the
// decoder, so the per-packet cost is spread over many frames.
constexpr int64_t kRunFrames = 8192;
// How far ahead of the decoded position a span may start and still be reached by decoding on
// rather than seeking, in output frames.
constexpr int64_t kDecodeOnFrames = 1 << 15;
// A sample larger than this is not sound this layer will hold in memory.
constexpr uint64_t kMaxPacketBytes = 64u << 20;

AVSampleFormat SwrFormat(int bits)
{
    switch (bits) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    default: return AV_SAMPLE_FMT_S32; // 24-bit is packed from the top three bytes
    }
}

} // namespace

void PackTop24(const uint8_t* src, uint8_t* dst, size_t count)
{
    // Four samples (16 bytes) into three words (12 bytes) at a time.
    size_t i = 0;
    for (; i + 4 <= count; i += 4, src += 16, dst += 12) {
        uint32_t a, b, c, d;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + 4, 4);
        std::memcpy(&c, src + 8, 4);
        std::memcpy(&d, src + 12, 4);
        const uint32_t w0 = (a >> 8) | (b << 16 & 0xff000000u);
        const uint32_t w1 = (b >> 16) | (c << 8 & 0xffff0000u);
        const uint32_t w2 = (c >> 24) | (d & 0xffffff00u);
        std::memcpy(dst, &w0, 4);
        std::memcpy(dst + 4, &w1, 4);
        std::memcpy(dst + 8, &w2, 4);
    }
    for (; i < count; ++i, src += 4, dst += 3) {
        dst[0] = src[1];
        dst[1] = src[2];
        dst[2] = src[3];
    }
}

SoundExporter::~SoundExporter()
{
    Detach();
    av_channel_layout_uninit(&m_requestedLayout);
}

OSErr SoundExporter::SetFormat(const PcmFormat& format)
{
    if (format.channels < 0 || format.channels > 16)
        return paramErr;
    if (format.bitsPerSample != 0 && format.bitsPerSample != 8 && format.bitsPerSample != 16 &&
        format.bitsPerSample != 24 && format.bitsPerSample != 32)
        return paramErr;
    m_requested = format;
    av_channel_layout_uninit(&m_requestedLayout);
    Detach(); // the next span starts over in the new format
    return noErr;
}

OSErr SoundExporter::SetChannelLayout(const AVChannelLayout& layout)
{
    if (layout.nb_channels <= 0 || av_channel_layout_check(&layout) == 0 ||
        layout.order == AV_CHANNEL_ORDER_UNSPEC ||
        (m_requested.channels != 0 && layout.nb_channels != m_requested.channels))
        return paramErr;
    av_channel_layout_uninit(&m_requestedLayout);
    if (av_channel_layout_copy(&m_requestedLayout, &layout) < 0)
        return memFullErr;
    Detach();
    return noErr;
}

bool SoundExporter::ReadPacketBytes(uint64_t offset, uint8_t* dst, size_t bytes)
{
    const bool held = offset >= m_readAheadAt && offset - m_readAheadAt <= m_readAhead.size() &&
                      bytes <= m_readAhead.size() - (offset - m_readAheadAt);
    if (!held) {
        const uint64_t fileBytes = m_file->Size();
        if (bytes >= kReadAheadBytes || offset >= fileBytes) {
            ++m_cFileReads;
            return m_file->ReadAt(offset, dst, bytes);
        }
        m_readAhead.resize(size_t(std::min<uint64_t>(kReadAheadBytes, fileBytes - offset)));
        ++m_cFileReads;
        if (m_readAhead.size() < bytes || !m_file->ReadAt(offset, m_readAhead.data(), m_readAhead.size())) {
            m_readAhead.clear();
            ++m_cFileReads;
            return m_file->ReadAt(offset, dst, bytes);
        }
        m_readAheadAt = offset;
    }
    std::memcpy(dst, m_readAhead.data() + (offset - m_readAheadAt), bytes);
    return true;
}

void SoundExporter::Detach()
{
    m_readAhead.clear();
    m_readAheadAt = 0;
    swr_free(&m_swr);
    m_decoder.reset();
    m_setup = {};
    m_descriptionIndex = 0;
    m_pTrack = nullptr;
    m_file.reset();
    m_carry.clear();
    m_carryRead = 0;
    m_bPositionKnown = false;
    m_bAtEnd = false;
    m_bDraining = false;
    m_gapStart = m_gapEnd = 0;
}

int SoundExporter::SwrBytesPerFrame() const
{
    return m_swrOutChannels * av_get_bytes_per_sample(SwrFormat(m_format.bitsPerSample));
}

void SoundExporter::PlanChannels(const AVChannelLayout& in, AVChannelLayout& swrOut)
{
    const int produced = m_format.channels;
    const bool inKnown = in.order != AV_CHANNEL_ORDER_UNSPEC;
    AVChannelLayout out{};
    if (m_requestedLayout.nb_channels == produced)
        av_channel_layout_copy(&out, &m_requestedLayout);
    else if (inKnown && in.nb_channels == produced)
        av_channel_layout_copy(&out, &in);
    else
        av_channel_layout_default(&out, produced);

    // Where each produced speaker is found in the stream; false when a stream speaker has no
    // produced channel of its own, which calls for a mix.
    std::vector<int> source(size_t(produced), -1);
    bool everyInputPlaced = inKnown;
    for (int i = 0; inKnown && i < in.nb_channels; ++i) {
        const AVChannel ch = av_channel_layout_channel_from_index(&in, unsigned(i));
        const int at = ch == AV_CHAN_NONE || ch == AV_CHAN_UNKNOWN
                           ? -1 : av_channel_layout_index_from_channel(&out, ch);
        if (at < 0)
            everyInputPlaced = false;
        else
            source[size_t(at)] = i;
    }

    av_channel_layout_uninit(&swrOut);
    m_channelSource.assign(size_t(produced), 0);
    if (in.nb_channels == 1) {
        av_channel_layout_copy(&swrOut, &in); // every produced channel copies the one
    } else if (everyInputPlaced) {
        av_channel_layout_copy(&swrOut, &in);
        m_channelSource = source;
    } else if (in.nb_channels == produced) {
        // Speakers that do not match up, as many on both sides: the stream's order.
        av_channel_layout_copy(&swrOut, &in);
        for (int o = 0; o < produced; ++o)
            m_channelSource[size_t(o)] = o;
    } else {
        av_channel_layout_copy(&swrOut, &out); // mixed down by the resampler
        for (int o = 0; o < produced; ++o)
            m_channelSource[size_t(o)] = o;
    }
    m_swrOutChannels = swrOut.nb_channels;
    m_bPlainCopy = m_format.bitsPerSample != 24 && m_swrOutChannels == produced;
    for (int o = 0; m_bPlainCopy && o < produced; ++o)
        m_bPlainCopy = m_channelSource[size_t(o)] == o;
    av_channel_layout_uninit(&out);
}

void SoundExporter::PackFrames(const uint8_t* src, uint8_t* dst, int64_t frames) const
{
    if (m_bPlainCopy) {
        std::memcpy(dst, src, size_t(frames) * size_t(m_format.BlockAlign()));
        return;
    }
    const size_t inBytes = size_t(av_get_bytes_per_sample(SwrFormat(m_format.bitsPerSample)));
    const size_t outBytes = size_t(m_format.bitsPerSample / 8);
    // 24-bit samples are the top three bytes of each little-endian 32-bit one.
    const size_t skip = inBytes - outBytes;
    const size_t inFrame = inBytes * size_t(m_swrOutChannels);
    const uint8_t silence = m_format.bitsPerSample == 8 ? 0x80 : 0;
    const size_t produced = m_channelSource.size();
    bool bIdentity = outBytes == 3 && size_t(m_swrOutChannels) == produced;
    for (size_t o = 0; bIdentity && o < produced; ++o)
        bIdentity = m_channelSource[o] == int(o);
    if (bIdentity) {
        PackTop24(src, dst, size_t(frames) * produced);
        return;
    }
    for (int64_t f = 0; f < frames; ++f, src += inFrame) {
        for (const int from : m_channelSource) {
            if (from < 0)
                std::memset(dst, silence, outBytes);
            else if (outBytes == 3)
                PackTop24(src + size_t(from) * inBytes, dst, 1);
            else
                std::memcpy(dst, src + size_t(from) * inBytes + skip, outBytes);
            dst += outBytes;
        }
    }
}

OSErr SoundExporter::OpenDecoder(uint32_t descriptionIndex)
{
    const auto& descriptions = m_pTrack->media.descriptions;
    if (descriptionIndex == 0 || descriptionIndex > descriptions.size())
        return invalidSampleDescIndex;
    const auto& entry = descriptions[descriptionIndex - 1];
    if (codec::MapSampleDescription(codec::MediaKind::Sound, entry.bytes.data(), entry.bytes.size(),
                                    m_setup, double(m_pTrack->media.timeScale)) != codec::MapResult::Ok)
        return cantFindHandler;
    m_decoder = codec::OpenDecoder(m_setup);
    if (!m_decoder)
        return cantOpenHandler;
    m_descriptionIndex = descriptionIndex;
    m_decodedRate = m_setup.sound.sampleRate;
    swr_free(&m_swr);
    m_swrInRate = 0;
    return noErr;
}

OSErr SoundExporter::Attach(MovieRecord& movie, TrackRecord& track)
{
    if (m_pTrack == &track && m_file == movie.file && m_decoder)
        return noErr;
    Detach();
    if (track.media.mediaType != SoundMediaType || track.media.descriptions.empty())
        return invalidTrack;
    m_pTrack = &track;
    m_file = movie.file;
    if (!m_packet)
        m_packet.reset(av_packet_alloc());
    if (!m_frame)
        m_frame.reset(av_frame_alloc());
    if (!m_packet || !m_frame)
        return memFullErr;
    const uint32_t first = track.media.samples.SampleCount() > 0
                               ? track.media.samples.DescriptionIndex(0) : 1;
    OSErr err = OpenDecoder(first);
    if (err != noErr) {
        Detach();
        return err;
    }
    m_format = m_requested;
    if (!m_format.channels)
        m_format.channels = m_setup.sound.channels;
    if (!m_format.bitsPerSample)
        m_format.bitsPerSample = 16;
    if (!m_format.rate)
        m_format.rate = uint64_t(std::llround(m_setup.sound.sampleRate * 65536.0));
    if (!m_format.rate || m_format.channels <= 0) {
        Detach();
        return paramErr;
    }
    return noErr;
}

void SoundExporter::FillSilence(uint8_t* dst, int64_t frames) const
{
    if (frames <= 0)
        return;
    std::memset(dst, m_format.bitsPerSample == 8 ? 0x80 : 0,
                size_t(frames) * size_t(m_format.BlockAlign()));
}

bool SoundExporter::SetUpResampler(const AVFrame& frame)
{
    if (m_swr && frame.sample_rate == m_swrInRate && frame.format == m_swrInFormat &&
        frame.ch_layout.nb_channels == m_swrInChannels)
        return true;
    swr_free(&m_swr);
    // The stream's speakers: the frame's, else the track's stated layout for that count.
    AVChannelLayout in{}, out{};
    const AVChannelLayout& stated = m_setup.par->ch_layout;
    if (frame.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_check(&frame.ch_layout))
        av_channel_layout_copy(&in, &frame.ch_layout);
    else if (stated.order != AV_CHANNEL_ORDER_UNSPEC && stated.nb_channels == frame.ch_layout.nb_channels)
        av_channel_layout_copy(&in, &stated);
    else {
        in.order = AV_CHANNEL_ORDER_UNSPEC;
        in.nb_channels = frame.ch_layout.nb_channels;
    }
    PlanChannels(in, out);
    const bool bSameSpeakers = in.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_compare(&in, &out) == 0;
    if (in.order == AV_CHANNEL_ORDER_UNSPEC) {
        // libswresample needs speakers; with none stated the count's usual ones stand in.
        const int count = in.nb_channels;
        av_channel_layout_default(&in, count);
        if (out.order == AV_CHANNEL_ORDER_UNSPEC || out.nb_channels == count) {
            av_channel_layout_uninit(&out);
            av_channel_layout_copy(&out, &in);
        }
    }
    const int outRate = int(std::lround(m_format.rate / 65536.0));
    int err = swr_alloc_set_opts2(&m_swr, &out, SwrFormat(m_format.bitsPerSample), outRate, &in,
                                  AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (err >= 0) {
        // The mix-down matrix SoundExporter.h states.
        av_opt_set_double(m_swr, "center_mix_level", M_SQRT1_2, 0);
        av_opt_set_double(m_swr, "surround_mix_level", M_SQRT1_2, 0);
        av_opt_set_double(m_swr, "lfe_mix_level", 0.0, 0);
        av_opt_set_double(m_swr, "rematrix_maxval", 1.0, 0);
    }
    if (err < 0 || swr_init(m_swr) < 0) {
        swr_free(&m_swr);
        return false;
    }
    // libswresample would only copy such a frame (same packed format, speakers and rate).
    m_bFrameIsSwrOutput = bSameSpeakers && frame.format == SwrFormat(m_format.bitsPerSample) &&
                          frame.sample_rate == outRate;
    m_swrInRate = frame.sample_rate;
    m_swrInFormat = frame.format;
    m_swrInChannels = frame.ch_layout.nb_channels;
    m_decodedRate = frame.sample_rate;
    return true;
}

OSErr SoundExporter::Seek(int64_t position)
{
    const mov::SampleTable& table = m_pTrack->media.samples;
    const int64_t mediaScale = m_pTrack->media.timeScale;
    const int64_t rateScale = int64_t(m_format.rate);
    ++m_cSeeks;
    swr_free(&m_swr);
    m_swrInRate = 0;
    m_carry.clear();
    m_carryRead = 0;
    m_bDraining = false;
    m_bAtEnd = false;
    m_bPositionKnown = true;
    m_gapStart = m_gapEnd = 0;

    const int64_t mediaTime = mov::ScaleTimeFloor(position, rateScale, mediaScale * 65536);
    int64_t sample = table.SampleAtDecodeTime(std::max<int64_t>(mediaTime, 0));
    if (sample < 0) {
        // Past the last sample: nothing more will come from the media.
        m_bAtEnd = true;
        m_carryEnd = position;
        m_nextSample = table.SampleCount();
        return noErr;
    }
    // The packets to decode before the one holding the position: the codec's own need, the
    // file's roll groups, and for a codec whose need is a time (Opus: 80 ms) the packets that
    // start within that time before the position.
    int64_t preroll = std::max<int64_t>(codec::PrerollPackets(m_setup.par->codec_id),
                                        int64_t(m_pTrack->media.rollPrerollSamples));
    const int64_t prerollMedia = mov::ScaleTimeCeil(codec::PrerollMicroseconds(m_setup.par->codec_id),
                                                    1000000, mediaScale);
    if (prerollMedia > 0) {
        const int64_t first = table.SampleAtDecodeTime(std::max<int64_t>(0, mediaTime - prerollMedia));
        if (first >= 0)
            preroll = std::max(preroll, sample - first + 1);
    }
    uint32_t start = uint32_t(std::max<int64_t>(0, sample - preroll));
    if (m_setup.sound.framesPerPacket != 0) {
        const uint32_t chunk = ChunkStart(uint32_t(sample));
        if (SamplesAreFrames(chunk)) {
            // A sample is a frame: start on a packet boundary of the chunk, the settling
            // packets before it included as far as the chunk goes.
            const int64_t fpp = std::max<uint32_t>(1, m_setup.sound.framesPerPacket);
            const int64_t from = std::max<int64_t>(chunk, sample - preroll * fpp);
            start = uint32_t(chunk + (from - chunk) / fpp * fpp);
        }
    }
    // A fresh decoder rather than a flushed one: libavcodec's flush leaves some decoders
    // (AAC among them) in a state a decoder started there would not have, and the output
    // after a jump must be what an in-order decode gives there.
    OSErr err = OpenDecoder(table.DescriptionIndex(start));
    if (err != noErr)
        return err;
    m_nextSample = start;
    m_carryEnd = mov::ScaleTimeFloor(table.DecodeTimeMedia(start), mediaScale * 65536, rateScale);
    return noErr;
}

} // namespace qt::sound

namespace qt::sound {

bool SoundExporter::Contiguous(uint32_t a, uint32_t b) const
{
    const mov::SampleTable& table = m_pTrack->media.samples;
    if (b <= a)
        return true;
    const uint32_t size = table.Size(a);
    if (table.Size(b) != size)
        return false;
    const uint64_t from = table.Offset(a), to = table.Offset(b);
    return to >= from && to - from == uint64_t(b - a) * size;
}

uint32_t SoundExporter::ChunkStart(uint32_t sample) const
{
    // Galloping back while the table's offsets stay contiguous, then halving.
    uint32_t good = sample, step = 1;
    uint32_t bad = UINT32_MAX; // none found yet
    while (good > 0) {
        const uint32_t cand = good > step ? good - step : 0;
        if (Contiguous(cand, sample)) {
            good = cand;
            step *= 2;
        } else {
            bad = cand;
            break;
        }
    }
    if (bad == UINT32_MAX)
        return good;
    while (good - bad > 1) {
        const uint32_t mid = bad + (good - bad) / 2;
        if (Contiguous(mid, sample))
            good = mid;
        else
            bad = mid;
    }
    return good;
}

bool SoundExporter::SamplesAreFrames(uint32_t chunkStart) const
{
    // Uncompressed sound is stored a frame a sample (a size of one frame, or QuickTime's 1),
    // but some writers store it as packets of many frames a sample, each with its own
    // duration: a sample larger than a frame is such a packet.
    const uint32_t fpp = m_setup.sound.framesPerPacket;
    const uint32_t cbSample = m_pTrack->media.samples.Size(chunkStart);
    if (fpp <= 1)
        return cbSample <= m_setup.sound.bytesPerPacket;
    return cbSample < m_setup.sound.bytesPerPacket;
}

uint32_t SoundExporter::RunSamples(uint32_t chunkStart) const
{
    const uint32_t fpp = std::max<uint32_t>(1, m_setup.sound.framesPerPacket);
    if (SamplesAreFrames(chunkStart))
        return uint32_t(std::max<int64_t>(fpp, kRunFrames / fpp * fpp));
    return uint32_t(std::max<int64_t>(1, kRunFrames / fpp));
}

bool SoundExporter::RunAt(uint32_t first, Run& run) const
{
    const mov::SampleTable& table = m_pTrack->media.samples;
    const uint32_t count = table.SampleCount();
    if (first >= count)
        return false;
    const uint32_t chunk = ChunkStart(first);
    const uint32_t per = RunSamples(chunk);
    const uint32_t limit = uint32_t(std::min<uint64_t>(count, uint64_t(first) + per));
    // The run ends at the chunk's end or at the limit: gallop forward, then halve.
    uint32_t good = first, step = 1, bad = limit;
    while (good + 1 < limit) {
        const uint32_t cand = uint32_t(std::min<uint64_t>(uint64_t(good) + step, limit - 1));
        if (Contiguous(first, cand)) {
            good = cand;
            step *= 2;
        } else {
            bad = cand;
            break;
        }
    }
    while (bad - good > 1) {
        const uint32_t mid = good + (bad - good) / 2;
        if (Contiguous(first, mid))
            good = mid;
        else
            bad = mid;
    }
    run.first = first;
    run.end = good + 1;
    if (SamplesAreFrames(chunk)) {
        const uint64_t fpp = std::max<uint32_t>(1, m_setup.sound.framesPerPacket);
        const uint64_t bpp = m_setup.sound.bytesPerPacket;
        run.offset = table.Offset(chunk) + (first - chunk) / fpp * bpp;
        run.bytes = (uint64_t(run.end - first) + fpp - 1) / fpp * bpp;
    } else {
        run.offset = table.Offset(first);
        run.bytes = table.Offset(run.end - 1) + table.Size(run.end - 1) - run.offset;
    }
    return true;
}

// Sends the next packet: one media sample, or one run of a constant-layout track. False when
// the media data cannot be read (a truncated file).
bool SoundExporter::SendPacket()
{
    const mov::SampleTable& table = m_pTrack->media.samples;
    if (m_nextSample >= table.SampleCount() ||
        table.DescriptionIndex(m_nextSample) != m_descriptionIndex) {
        avcodec_send_packet(m_decoder.get(), nullptr);
        m_bDraining = true;
        return true;
    }
    uint64_t offset = 0, bytes = 0;
    uint32_t next = m_nextSample + 1;
    if (m_setup.sound.framesPerPacket == 0) {
        offset = table.Offset(m_nextSample);
        bytes = table.Size(m_nextSample);
    } else {
        Run run;
        if (!RunAt(m_nextSample, run))
            return false;
        offset = run.offset;
        bytes = run.bytes;
        next = run.end;
    }
    AVPacket* pkt = m_packet.get();
    av_packet_unref(pkt);
    if (bytes == 0 || bytes > kMaxPacketBytes || av_new_packet(pkt, int(bytes)) < 0)
        return false;
    if (!ReadPacketBytes(offset, pkt->data, size_t(bytes))) {
        av_packet_unref(pkt);
        return false;
    }
    pkt->pts = pkt->dts = table.DecodeTimeMedia(m_nextSample);
    int err = avcodec_send_packet(m_decoder.get(), pkt);
    if (err == AVERROR(EAGAIN))
        return true; // output must be taken first; this packet is sent again
    m_nextSample = next;
    ++m_cPackets;
    return true; // a packet the decoder refuses (corrupt data) is skipped: its span is silent
}

// Takes the decoder's frames, converts them and appends them to the carry. True when any
// frame came out.
bool SoundExporter::ReceiveAndConvert()
{
    const int64_t mediaScale = m_pTrack->media.timeScale;
    const int64_t rateScale = int64_t(m_format.rate);
    const int blockAlign = m_format.BlockAlign();
    bool got = false;
    for (;;) {
        AVFrame* frame = m_frame.get();
        av_frame_unref(frame);
        if (avcodec_receive_frame(m_decoder.get(), frame) < 0)
            return got;
        got = true;
        if (frame->nb_samples <= 0 || !SetUpResampler(*frame))
            continue;
        const bool resampling = std::lround(m_format.rate / 65536.0) != frame->sample_rate;
        // Without resampling the frame's own time places it: a packet lost to corrupt data
        // leaves a gap that is filled with silence, and nothing is ever shifted.
        int64_t skip = 0;
        if (!resampling && frame->pts != AV_NOPTS_VALUE) {
            const int64_t at = mov::ScaleTimeFloor(frame->pts, mediaScale * 65536, rateScale);
            if (at > m_carryEnd && at - m_carryEnd <= kDecodeOnFrames * 8) {
                const size_t before = m_carry.size();
                m_carry.resize(before + size_t(at - m_carryEnd) * size_t(blockAlign));
                FillSilence(m_carry.data() + before, at - m_carryEnd);
                m_carryEnd = at;
            } else if (at > m_carryEnd) {
                // Too long a gap to hold as silence (a sample stating far more than it decodes
                // to): the decoder's output has nothing between the two, which Produce answers
                // with silence without seeking.
                m_gapStart = m_carryEnd;
                m_gapEnd = at;
                m_carry.clear();
                m_carryRead = 0;
                m_carryEnd = at;
            } else if (at < m_carryEnd) {
                skip = m_carryEnd - at;
            }
        }
        const int swrFrameBytes = SwrBytesPerFrame();
        const uint8_t* converted = frame->data[0];
        int made = frame->nb_samples;
        if (!m_bFrameIsSwrOutput) {
            const int capacity = swr_get_out_samples(m_swr, frame->nb_samples);
            if (capacity <= 0)
                continue;
            m_convert.resize(size_t(capacity) * size_t(swrFrameBytes));
            uint8_t* out = m_convert.data();
            made = swr_convert(m_swr, &out, capacity,
                               const_cast<const uint8_t**>(frame->extended_data),
                               frame->nb_samples);
            converted = m_convert.data();
        }
        if (made <= 0)
            continue;
        const int64_t keep = made - std::min<int64_t>(skip, made);
        if (keep <= 0)
            continue;
        const size_t before = m_carry.size();
        m_carry.resize(before + size_t(keep) * size_t(blockAlign));
        PackFrames(converted + size_t(made - keep) * size_t(swrFrameBytes),
                   m_carry.data() + before, keep);
        m_carryEnd += keep;
    }
}

bool SoundExporter::DecodeMore()
{
    for (int guard = 0; guard < 1 << 16; ++guard) {
        if (ReceiveAndConvert())
            return true;
        if (m_bDraining) {
            const mov::SampleTable& table = m_pTrack->media.samples;
            if (m_nextSample >= table.SampleCount()) {
                m_bAtEnd = true;
                return true;
            }
            // The samples go on under another description: a decoder for it takes over.
            if (OpenDecoder(table.DescriptionIndex(m_nextSample)) != noErr)
                return false;
            m_bDraining = false;
            continue;
        }
        if (!SendPacket())
            return false;
    }
    return false;
}

OSErr SoundExporter::Produce(int64_t position, int64_t count, uint8_t* dst)
{
    const int blockAlign = m_format.BlockAlign();
    bool sought = false;
    while (count > 0) {
        const int64_t carried = int64_t((m_carry.size() - m_carryRead) / size_t(blockAlign));
        const int64_t carryStart = m_carryEnd - carried;
        if (m_bPositionKnown && position >= carryStart && position < m_carryEnd) {
            const int64_t k = std::min(count, m_carryEnd - position);
            const size_t from = m_carryRead + size_t(position - carryStart) * size_t(blockAlign);
            std::memcpy(dst, m_carry.data() + from, size_t(k) * size_t(blockAlign));
            dst += size_t(k) * size_t(blockAlign);
            position += k;
            count -= k;
            // What came before the position is not wanted again by spans going forward.
            m_carryRead = from + size_t(k) * size_t(blockAlign);
            if (m_carryRead == m_carry.size() || m_carryRead > (1u << 20)) {
                m_carry.erase(m_carry.begin(), m_carry.begin() + std::ptrdiff_t(m_carryRead));
                m_carryRead = 0;
            }
            continue;
        }
        if (m_bPositionKnown && m_bAtEnd && position >= carryStart) {
            FillSilence(dst, count); // the media has ended inside the edit
            return noErr;
        }
        // Close ahead, decode on rather than seek. Once this span has sought, always decode on:
        // the seek landed on the packet that holds the position by the sample table, and when
        // the table's times and the decoder's output disagree (a media time scale of 1, absurd
        // sample durations) seeking again would land on the same packet forever. Every step
        // consumes a packet, so the walk ends at the position or at the end of the media.
        if (m_bPositionKnown && position >= m_carryEnd &&
            (sought || position - m_carryEnd <= kDecodeOnFrames)) {
            m_carry.clear();
            m_carryRead = 0;
            if (!DecodeMore())
                return kSpanDecodeErr;
            continue;
        }
        // Silence up to where the decoder's output resumes: before the first frame the media
        // can give from here, once this span has sought; or inside the gap this decoder's
        // output left since its seek (a span that starts inside a sample already decoded,
        // past what it decoded to), as decoding on gave, rather than a seek that opens a
        // decoder to decode that sample again.
        const bool inGap = m_bPositionKnown && position >= m_gapStart && position < m_gapEnd;
        if (inGap || (sought && position < carryStart)) {
            const int64_t k = std::min(count, (inGap ? m_gapEnd : carryStart) - position);
            FillSilence(dst, k);
            dst += size_t(k) * size_t(blockAlign);
            position += k;
            count -= k;
            continue;
        }
        OSErr err = Seek(position);
        if (err != noErr)
            return err;
        sought = true;
    }
    return noErr;
}

OSErr SoundExporter::Export(MovieRecord& movie, TrackRecord& track, Handle handle, int64_t start,
                            int64_t duration)
{
    if (start < 0 || duration <= 0)
        return paramErr;
    OSErr err = Attach(movie, track);
    if (err != noErr)
        return err;
    const int64_t scale = movie.timeScale;
    const int64_t originalScale = movie.originalTimeScale;
    const int64_t rateScale = int64_t(m_format.rate);
    const int64_t trackEndMovie = track.edits.DurationMovie();
    const int64_t trackEnd = mov::ScaleTimeFloor(trackEndMovie, originalScale, scale);
    if (start >= trackEnd)
        return kSpanPastEndErr;
    const int64_t end = std::min(start + duration, trackEnd);

    // Output frames of the span, on the output rate's own grid.
    const int64_t outStart = mov::ScaleTimeFloor(start, scale * 65536, rateScale);
    const int64_t outEnd = mov::ScaleTimeFloor(end, scale * 65536, rateScale);
    const int64_t frames = outEnd - outStart;
    const int blockAlign = m_format.BlockAlign();
    const uint32_t headerBytes = SoundResourceHeaderSize(m_format);
    const int64_t total = int64_t(headerBytes) + frames * blockAlign;
    if (frames < 0 || total > INT32_MAX)
        return paramErr;

    // Resize in place. A handle its owner keeps locked is unlocked for the resize and locked
    // again: its block may move, and nothing keeps pointers into it across this call.
    if (GetHandleSize(handle) != Size(total)) {
        SetHandleSize(handle, Size(total));
        if (MemError() == memLockedErr) {
            HUnlock(handle);
            SetHandleSize(handle, Size(total));
            const OSErr resized = MemError();
            HLock(handle);
            if (resized != noErr)
                return resized;
        } else if (MemError() != noErr) {
            return MemError();
        }
    }
    auto* resource = reinterpret_cast<uint8_t*>(*handle);
    WriteSoundResourceHeader(resource, m_format, uint32_t(frames));
    uint8_t* samples = resource + headerBytes;

    int64_t cursor = outStart;
    for (const mov::EditSegment& segment : track.edits.segments) {
        if (cursor >= outEnd)
            break;
        const int64_t segStart = mov::ScaleTimeFloor(segment.startMovie, originalScale * 65536, rateScale);
        const int64_t segEnd = mov::ScaleTimeFloor(segment.startMovie + segment.durationMovie,
                                                   originalScale * 65536, rateScale);
        const int64_t from = std::max(cursor, segStart);
        const int64_t to = std::min(outEnd, segEnd);
        if (to <= from)
            continue;
        if (from > cursor)
            FillSilence(samples + (cursor - outStart) * blockAlign, from - cursor);
        uint8_t* dst = samples + (from - outStart) * blockAlign;
        if (segment.mediaStartMedia < 0) {
            FillSilence(dst, to - from); // an empty edit
        } else {
            const int64_t mediaStart = mov::ScaleTimeFloor(
                segment.mediaStartMedia, int64_t(track.media.timeScale) * 65536, rateScale);
            err = Produce(mediaStart + (from - segStart), to - from, dst);
            if (err != noErr)
                return err;
        }
        cursor = to;
    }
    if (cursor < outEnd)
        FillSilence(samples + (cursor - outStart) * blockAlign, outEnd - cursor);
    return noErr;
}

} // namespace qt::sound
