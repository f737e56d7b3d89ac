#include "quicktime/codec/SampleDescriptionCodec.h"

#include "quicktime/codec/ChannelLayout.h"
#include "quicktime/codec/SoundConfig.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/common.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mem.h>
}

namespace qt::codec {
namespace {

constexpr uint32_t FourCC(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// libavcodec's codec tags are the four characters in memory order read as a little-endian word.
uint32_t CodecTag(uint32_t fourcc) { return av_bswap32(fourcc); }

// A bounded view of bytes; every read checks the bounds first.
struct Bytes {
    const uint8_t* p = nullptr;
    size_t n = 0;

    bool Has(size_t off, size_t len) const { return off <= n && len <= n - off; }
    uint16_t U16(size_t off) const { return AV_RB16(p + off); }
    uint32_t U32(size_t off) const { return AV_RB32(p + off); }
    Bytes Sub(size_t off, size_t len) const { return {p + off, len}; }
};

// Finds the first child atom of the given type in a run of atoms. Stops at a terminator
// (size 0 or a 4-byte zero), which 'wave' atoms carry.
bool FindAtom(Bytes run, uint32_t type, Bytes& body)
{
    size_t off = 0;
    while (run.Has(off, 8)) {
        uint32_t size = run.U32(off);
        if (size < 8 || !run.Has(off, size))
            return false;
        if (run.U32(off + 4) == type) {
            body = run.Sub(off + 8, size - 8);
            return true;
        }
        off += size;
    }
    return false;
}

bool SetExtradata(AVCodecParameters* par, const uint8_t* data, size_t size)
{
    av_freep(&par->extradata);
    par->extradata_size = 0;
    if (size == 0)
        return true;
    if (size > (1u << 24))
        return false;
    par->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        return false;
    std::memcpy(par->extradata, data, size);
    par->extradata_size = int(size);
    return true;
}

// The extradata of an atom that libavcodec wants with its own 8-byte header in front (alac).
bool SetExtradataWithHeader(AVCodecParameters* par, uint32_t type, Bytes body)
{
    if (body.n > (1u << 24))
        return false;
    uint8_t header[8];
    AV_WB32(header, uint32_t(body.n + 8));
    AV_WB32(header + 4, type);
    av_freep(&par->extradata);
    par->extradata = static_cast<uint8_t*>(av_mallocz(body.n + 8 + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        return false;
    std::memcpy(par->extradata, header, 8);
    if (body.n)
        std::memcpy(par->extradata + 8, body.p, body.n);
    par->extradata_size = int(body.n + 8);
    return true;
}

// An MPEG-4 descriptor: tag, a length of up to four 7-bit groups, the body.
bool ReadDescriptor(Bytes b, size_t& off, uint8_t& tag, size_t& len)
{
    if (!b.Has(off, 1))
        return false;
    tag = b.p[off++];
    len = 0;
    for (int i = 0; i < 4; ++i) {
        if (!b.Has(off, 1))
            return false;
        uint8_t c = b.p[off++];
        len = (len << 7) | (c & 0x7F);
        if (!(c & 0x80))
            break;
    }
    return b.Has(off, len);
}

struct EsdsInfo {
    uint8_t objectType = 0;
    Bytes dsi;
};

// esds: version and flags, then ES_Descriptor { DecoderConfigDescriptor { DecoderSpecificInfo } }.
bool ParseEsds(Bytes body, EsdsInfo& info)
{
    size_t off = 4;
    uint8_t tag;
    size_t len;
    if (!ReadDescriptor(body, off, tag, len))
        return false;
    Bytes es = body.Sub(off, len);
    size_t eo = 0;
    if (tag == 0x03) {
        if (!es.Has(0, 3))
            return false;
        uint8_t flags = es.p[2];
        eo = 3;
        if (flags & 0x80)
            eo += 2;
        if (flags & 0x40) {
            if (!es.Has(eo, 1))
                return false;
            eo += 1 + es.p[eo];
        }
        if (flags & 0x20)
            eo += 2;
        if (!ReadDescriptor(es, eo, tag, len))
            return false;
    }
    if (tag != 0x04 || len < 13)
        return false;
    Bytes dc = es.Sub(eo, len);
    info.objectType = dc.p[0];
    size_t so = 13;
    if (so < dc.n && ReadDescriptor(dc, so, tag, len) && tag == 0x05)
        info.dsi = dc.Sub(so, len);
    return true;
}

AVCodecID CodecFromObjectType(uint8_t objectType)
{
    switch (objectType) {
    case 0x20: return AV_CODEC_ID_MPEG4;
    case 0x21: return AV_CODEC_ID_H264;
    case 0x23: return AV_CODEC_ID_HEVC;
    case 0x40: case 0x66: case 0x67: case 0x68: return AV_CODEC_ID_AAC;
    case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: return AV_CODEC_ID_MPEG2VIDEO;
    case 0x69: case 0x6B: return AV_CODEC_ID_MP3;
    case 0x6A: return AV_CODEC_ID_MPEG1VIDEO;
    case 0x6C: return AV_CODEC_ID_MJPEG;
    case 0xA5: return AV_CODEC_ID_AC3;
    case 0xA6: return AV_CODEC_ID_EAC3;
    case 0xDD: return AV_CODEC_ID_VORBIS;
    default: return AV_CODEC_ID_NONE;
    }
}

struct VideoCodecEntry {
    uint32_t fourcc;
    AVCodecID id;
};

// Every video format a movie may name, with its decoder. Uncompressed layouts go through the
// raw video decoders too, so there is one path for every frame.
constexpr VideoCodecEntry kVideoCodecs[] = {
    {FourCC("avc1"), AV_CODEC_ID_H264},  {FourCC("avc3"), AV_CODEC_ID_H264},
    {FourCC("hvc1"), AV_CODEC_ID_HEVC},  {FourCC("hev1"), AV_CODEC_ID_HEVC},
    {FourCC("mp4v"), AV_CODEC_ID_MPEG4}, {FourCC("jpeg"), AV_CODEC_ID_MJPEG},
    {FourCC("mjpa"), AV_CODEC_ID_MJPEG}, {FourCC("mjpb"), AV_CODEC_ID_MJPEGB},
    {FourCC("apch"), AV_CODEC_ID_PRORES}, {FourCC("apcn"), AV_CODEC_ID_PRORES},
    {FourCC("apcs"), AV_CODEC_ID_PRORES}, {FourCC("apco"), AV_CODEC_ID_PRORES},
    {FourCC("ap4h"), AV_CODEC_ID_PRORES}, {FourCC("ap4x"), AV_CODEC_ID_PRORES},
    {FourCC("cvid"), AV_CODEC_ID_CINEPAK}, {FourCC("rle "), AV_CODEC_ID_QTRLE},
    {FourCC("rpza"), AV_CODEC_ID_RPZA},  {FourCC("smc "), AV_CODEC_ID_SMC},
    {FourCC("SVQ1"), AV_CODEC_ID_SVQ1},  {FourCC("SVQ3"), AV_CODEC_ID_SVQ3},
    {FourCC("h263"), AV_CODEC_ID_H263},  {FourCC("s263"), AV_CODEC_ID_H263},
    {FourCC("png "), AV_CODEC_ID_PNG},   {FourCC("tiff"), AV_CODEC_ID_TIFF},
    {FourCC("gif "), AV_CODEC_ID_GIF},   {FourCC("AVdn"), AV_CODEC_ID_DNXHD},
    {FourCC("AVdh"), AV_CODEC_ID_DNXHD}, {FourCC("av01"), AV_CODEC_ID_AV1},
    {FourCC("vp09"), AV_CODEC_ID_VP9},   {FourCC("mp2v"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("mp1v"), AV_CODEC_ID_MPEG1VIDEO}, {FourCC("m1v1"), AV_CODEC_ID_MPEG1VIDEO},
    {FourCC("m2v1"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("hdv1"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("hdv2"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("hdv3"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("hdv5"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("hdv6"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("hdv7"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("hdv8"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("hdv9"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("hdva"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("xdv1"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("xdv2"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("xdv3"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("xdv4"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("xdv5"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("xdv6"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("xdv7"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("xdv8"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("xdv9"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("xdva"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("xdvb"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("xdvc"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("xdvd"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("xdve"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("xdvf"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("xd5a"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("xd5b"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("xd5c"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("xd5d"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("xd5e"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("xd5f"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("xd59"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("xd54"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("xd55"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("mx3n"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("mx3p"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("mx4n"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("mx4p"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("mx5n"), AV_CODEC_ID_MPEG2VIDEO}, {FourCC("mx5p"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("AVmp"), AV_CODEC_ID_MPEG2VIDEO},
    {FourCC("dvc "), AV_CODEC_ID_DVVIDEO}, {FourCC("dvcp"), AV_CODEC_ID_DVVIDEO},
    {FourCC("dvpp"), AV_CODEC_ID_DVVIDEO}, {FourCC("dv5n"), AV_CODEC_ID_DVVIDEO},
    {FourCC("dv5p"), AV_CODEC_ID_DVVIDEO}, {FourCC("dvhp"), AV_CODEC_ID_DVVIDEO},
    {FourCC("dvh5"), AV_CODEC_ID_DVVIDEO}, {FourCC("dvh6"), AV_CODEC_ID_DVVIDEO},
    {FourCC("raw "), AV_CODEC_ID_RAWVIDEO}, {FourCC("2vuy"), AV_CODEC_ID_RAWVIDEO},
    {FourCC("yuvs"), AV_CODEC_ID_RAWVIDEO}, {FourCC("yuv2"), AV_CODEC_ID_RAWVIDEO},
    {FourCC("v210"), AV_CODEC_ID_V210},  {FourCC("v410"), AV_CODEC_ID_V410},
    {FourCC("v308"), AV_CODEC_ID_V308},  {FourCC("v408"), AV_CODEC_ID_V408},
    {FourCC("r210"), AV_CODEC_ID_R210},  {FourCC("b48r"), AV_CODEC_ID_RAWVIDEO},
    {FourCC("b64a"), AV_CODEC_ID_RAWVIDEO},
};

// True when no four-char code appears twice in a table.
template <typename Entry, size_t N>
constexpr bool CodesAreUnique(const Entry (&table)[N])
{
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (table[i].fourcc == table[j].fourcc)
                return false;
    return true;
}

static_assert(CodesAreUnique(kVideoCodecs), "a video format is listed twice");

// 'colr': 'nclc' (QuickTime) or 'nclx' (ISO, with a range bit) give primaries, transfer and
// matrix as ISO/IEC 23091-2 codes, the same numbers libavutil uses.
void ReadColr(Bytes body, AVCodecParameters* par, bool& found)
{
    if (!body.Has(0, 10))
        return;
    uint32_t kind = body.U32(0);
    if (kind != FourCC("nclc") && kind != FourCC("nclx"))
        return;
    // The codes are ranged while still integers: a value outside an enumeration's own range
    // (0xFFFF) may not be held in it at all.
    const unsigned primaries = body.U16(4), transfer = body.U16(6), matrix = body.U16(8);
    par->color_primaries = primaries < unsigned(AVCOL_PRI_NB) ? AVColorPrimaries(primaries)
                                                              : AVCOL_PRI_UNSPECIFIED;
    par->color_trc = transfer < unsigned(AVCOL_TRC_NB) ? AVColorTransferCharacteristic(transfer)
                                                       : AVCOL_TRC_UNSPECIFIED;
    par->color_space = matrix < unsigned(AVCOL_SPC_NB) ? AVColorSpace(matrix) : AVCOL_SPC_UNSPECIFIED;
    if (kind == FourCC("nclx") && body.Has(10, 1))
        par->color_range = (body.p[10] & 0x80) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    found = true;
}

MapResult MapVideo(uint32_t format, Bytes e, CodecSetup& setup)
{
    AVCodecParameters* par = setup.par.get();
    if (!e.Has(0, 86))
        return MapResult::Malformed;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->width = e.U16(32);
    par->height = e.U16(34);
    int depth = int16_t(e.U16(82));
    uint16_t colorTableId = e.U16(84);
    par->bits_per_coded_sample = depth;

    // Indexed depths may carry their colour table inline; the extension atoms follow it.
    size_t atoms = 86;
    int bits = depth & 0x1F;
    if ((bits == 1 || bits == 2 || bits == 4 || bits == 8) && colorTableId == 0) {
        if (!e.Has(atoms, 8))
            return MapResult::Malformed;
        size_t entries = size_t(e.U16(atoms + 6)) + 1;
        atoms += 8 + entries * 8;
        if (atoms > e.n)
            return MapResult::Malformed;
    }
    Bytes ext = e.Sub(atoms, e.n - atoms);

    AVCodecID id = AV_CODEC_ID_NONE;
    for (const VideoCodecEntry& c : kVideoCodecs)
        if (c.fourcc == format)
            id = c.id;
    Bytes body;
    if (format == FourCC("mp4v") && FindAtom(ext, FourCC("esds"), body)) {
        EsdsInfo info;
        if (!ParseEsds(body, info))
            return MapResult::Malformed;
        AVCodecID esId = CodecFromObjectType(info.objectType);
        if (esId != AV_CODEC_ID_NONE)
            id = esId;
        if (!SetExtradata(par, info.dsi.p, info.dsi.n))
            return MapResult::Malformed;
    }
    if (id == AV_CODEC_ID_NONE)
        return MapResult::Unsupported;
    par->codec_id = id;
    par->codec_tag = CodecTag(format);

    const uint32_t configAtom = id == AV_CODEC_ID_H264 ? FourCC("avcC")
                              : id == AV_CODEC_ID_HEVC ? FourCC("hvcC")
                              : id == AV_CODEC_ID_AV1  ? FourCC("av1C")
                                                       : 0;
    if (configAtom) {
        if (!FindAtom(ext, configAtom, body))
            return MapResult::Malformed;
        if (id == AV_CODEC_ID_AV1) {
            // libavcodec takes the av1C record itself, config OBUs included.
            if (!SetExtradata(par, body.p, body.n))
                return MapResult::Malformed;
        } else if (!SetExtradata(par, body.p, body.n)) {
            return MapResult::Malformed;
        }
    } else if (!par->extradata && FindAtom(ext, FourCC("glbl"), body)) {
        if (!SetExtradata(par, body.p, body.n))
            return MapResult::Malformed;
    }

    if (id == AV_CODEC_ID_RAWVIDEO) {
        if (format == FourCC("raw ") && depth != 16 && depth != 24 && depth != 32 && depth != 8)
            return MapResult::Unsupported;
        if (format == FourCC("b48r"))
            par->format = AV_PIX_FMT_RGB48BE;
        else if (format == FourCC("b64a"))
            par->format = AV_PIX_FMT_RGBA64BE;
    }

    if (FindAtom(ext, FourCC("colr"), body))
        ReadColr(body, par, setup.hasColourAtom);
    if (FindAtom(ext, FourCC("fiel"), body) && body.Has(0, 2)) {
        uint8_t fields = body.p[0], order = body.p[1];
        if (fields == 1)
            par->field_order = AV_FIELD_PROGRESSIVE;
        else if (fields == 2)
            par->field_order = order == 1 ? AV_FIELD_TT : order == 6 ? AV_FIELD_BB
                             : order == 9 ? AV_FIELD_TB : order == 14 ? AV_FIELD_BT
                                          : AV_FIELD_UNKNOWN;
    }
    if (FindAtom(ext, FourCC("pasp"), body) && body.Has(0, 8)) {
        uint32_t h = body.U32(0), v = body.U32(4);
        if (h && v && h <= INT32_MAX && v <= INT32_MAX)
            par->sample_aspect_ratio = AVRational{int(h), int(v)};
    }
    if (par->width <= 0 || par->height <= 0)
        return MapResult::Malformed;
    return MapResult::Ok;
}

// Sound formats with a constant packet layout. bytesPerFrame 0: from sampleSize.
struct SoundCodecEntry {
    uint32_t fourcc;
    AVCodecID id8, id16, id24, id32; // by sample size; NONE where it does not apply
    uint32_t framesPerPacket;        // 0: one media sample is one packet
    uint32_t bytesPerPacketPerChannel;
};

constexpr SoundCodecEntry kSoundCodecs[] = {
    {FourCC("NONE"), AV_CODEC_ID_PCM_U8, AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_S32BE, 1, 0},
    {FourCC("raw "), AV_CODEC_ID_PCM_U8, AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_S32BE, 1, 0},
    {FourCC("twos"), AV_CODEC_ID_PCM_S8, AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_S32BE, 1, 0},
    {FourCC("sowt"), AV_CODEC_ID_PCM_S8, AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S32LE, 1, 0},
    {FourCC("in24"), AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_S24BE, 1, 0},
    {FourCC("in32"), AV_CODEC_ID_PCM_S32BE, AV_CODEC_ID_PCM_S32BE, AV_CODEC_ID_PCM_S32BE, AV_CODEC_ID_PCM_S32BE, 1, 0},
    {FourCC("fl32"), AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F32BE, 1, 0},
    {FourCC("fl64"), AV_CODEC_ID_PCM_F64BE, AV_CODEC_ID_PCM_F64BE, AV_CODEC_ID_PCM_F64BE, AV_CODEC_ID_PCM_F64BE, 1, 0},
    // ISO PCM: listed here for its name; its 'pcmC' decides the codec (MapSound).
    {FourCC("ipcm"), AV_CODEC_ID_PCM_S8, AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_S32BE, 1, 0},
    {FourCC("fpcm"), AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F64BE, 1, 0},
    {FourCC("ulaw"), AV_CODEC_ID_PCM_MULAW, AV_CODEC_ID_PCM_MULAW, AV_CODEC_ID_PCM_MULAW, AV_CODEC_ID_PCM_MULAW, 1, 1},
    {FourCC("alaw"), AV_CODEC_ID_PCM_ALAW, AV_CODEC_ID_PCM_ALAW, AV_CODEC_ID_PCM_ALAW, AV_CODEC_ID_PCM_ALAW, 1, 1},
    {FourCC("ima4"), AV_CODEC_ID_ADPCM_IMA_QT, AV_CODEC_ID_ADPCM_IMA_QT, AV_CODEC_ID_ADPCM_IMA_QT, AV_CODEC_ID_ADPCM_IMA_QT, 64, 34},
    {FourCC("MAC3"), AV_CODEC_ID_MACE3, AV_CODEC_ID_MACE3, AV_CODEC_ID_MACE3, AV_CODEC_ID_MACE3, 6, 2},
    {FourCC("MAC6"), AV_CODEC_ID_MACE6, AV_CODEC_ID_MACE6, AV_CODEC_ID_MACE6, AV_CODEC_ID_MACE6, 6, 1},
    {FourCC("agsm"), AV_CODEC_ID_GSM, AV_CODEC_ID_GSM, AV_CODEC_ID_GSM, AV_CODEC_ID_GSM, 160, 33},
    {FourCC("mp4a"), AV_CODEC_ID_AAC, AV_CODEC_ID_AAC, AV_CODEC_ID_AAC, AV_CODEC_ID_AAC, 0, 0},
    {FourCC("alac"), AV_CODEC_ID_ALAC, AV_CODEC_ID_ALAC, AV_CODEC_ID_ALAC, AV_CODEC_ID_ALAC, 0, 0},
    {FourCC(".mp3"), AV_CODEC_ID_MP3, AV_CODEC_ID_MP3, AV_CODEC_ID_MP3, AV_CODEC_ID_MP3, 0, 0},
    {0x6D730055,     AV_CODEC_ID_MP3, AV_CODEC_ID_MP3, AV_CODEC_ID_MP3, AV_CODEC_ID_MP3, 0, 0},
    {FourCC("ac-3"), AV_CODEC_ID_AC3, AV_CODEC_ID_AC3, AV_CODEC_ID_AC3, AV_CODEC_ID_AC3, 0, 0},
    {FourCC("ec-3"), AV_CODEC_ID_EAC3, AV_CODEC_ID_EAC3, AV_CODEC_ID_EAC3, AV_CODEC_ID_EAC3, 0, 0},
    {FourCC("samr"), AV_CODEC_ID_AMR_NB, AV_CODEC_ID_AMR_NB, AV_CODEC_ID_AMR_NB, AV_CODEC_ID_AMR_NB, 0, 0},
    {FourCC("sawb"), AV_CODEC_ID_AMR_WB, AV_CODEC_ID_AMR_WB, AV_CODEC_ID_AMR_WB, AV_CODEC_ID_AMR_WB, 0, 0},
    {FourCC("Qclp"), AV_CODEC_ID_QCELP, AV_CODEC_ID_QCELP, AV_CODEC_ID_QCELP, AV_CODEC_ID_QCELP, 0, 0},
    {FourCC("QDM2"), AV_CODEC_ID_QDM2, AV_CODEC_ID_QDM2, AV_CODEC_ID_QDM2, AV_CODEC_ID_QDM2, 0, 0},
    {FourCC("fLaC"), AV_CODEC_ID_FLAC, AV_CODEC_ID_FLAC, AV_CODEC_ID_FLAC, AV_CODEC_ID_FLAC, 0, 0},
    {FourCC("Opus"), AV_CODEC_ID_OPUS, AV_CODEC_ID_OPUS, AV_CODEC_ID_OPUS, AV_CODEC_ID_OPUS, 0, 0},
    {FourCC("mlpa"), AV_CODEC_ID_TRUEHD, AV_CODEC_ID_TRUEHD, AV_CODEC_ID_TRUEHD, AV_CODEC_ID_TRUEHD, 0, 0},
};

static_assert(CodesAreUnique(kSoundCodecs), "a sound format is listed twice");

bool IsPcm(AVCodecID id)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d && d->name && std::strncmp(d->name, "pcm_", 4) == 0;
}

AVCodecID PcmFor(int bits, bool isFloat, bool bigEndian, bool isSigned)
{
    if (isFloat)
        return bits == 32 ? (bigEndian ? AV_CODEC_ID_PCM_F32BE : AV_CODEC_ID_PCM_F32LE)
             : bits == 64 ? (bigEndian ? AV_CODEC_ID_PCM_F64BE : AV_CODEC_ID_PCM_F64LE)
                          : AV_CODEC_ID_NONE;
    switch (bits) {
    case 8: return isSigned ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_U8;
    case 16: return bigEndian ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
    case 24: return bigEndian ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE;
    case 32: return bigEndian ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE;
    default: return AV_CODEC_ID_NONE;
    }
}

// The little-endian twin of a big-endian PCM codec, for an 'enda' atom that says so.
AVCodecID LittleEndianTwin(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_PCM_S16BE: return AV_CODEC_ID_PCM_S16LE;
    case AV_CODEC_ID_PCM_S24BE: return AV_CODEC_ID_PCM_S24LE;
    case AV_CODEC_ID_PCM_S32BE: return AV_CODEC_ID_PCM_S32LE;
    case AV_CODEC_ID_PCM_F32BE: return AV_CODEC_ID_PCM_F32LE;
    case AV_CODEC_ID_PCM_F64BE: return AV_CODEC_ID_PCM_F64LE;
    default: return id;
    }
}

MapResult MapSound(uint32_t format, Bytes e, double mediaTimeScale, CodecSetup& setup)
{
    AVCodecParameters* par = setup.par.get();
    if (!e.Has(0, 36))
        return MapResult::Malformed;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    uint16_t version = e.U16(16);
    int channels = e.U16(24);
    int sampleSize = e.U16(26);
    double rate = e.U32(32) / 65536.0;
    size_t atoms = 36;
    uint32_t v1FramesPerPacket = 0, v1BytesPerFrame = 0;
    uint32_t lpcmFlags = 0, lpcmBytesPerPacket = 0, lpcmFramesPerPacket = 0;

    if (version == 1) {
        if (!e.Has(36, 16))
            return MapResult::Malformed;
        v1FramesPerPacket = e.U32(36);
        v1BytesPerFrame = e.U32(44);
        atoms = 52;
    } else if (version == 2) {
        if (!e.Has(36, 36))
            return MapResult::Malformed;
        uint64_t bits = (uint64_t(e.U32(40)) << 32) | e.U32(44);
        std::memcpy(&rate, &bits, sizeof rate);
        channels = int(e.U32(48));
        sampleSize = int(e.U32(56));
        lpcmFlags = e.U32(60);
        lpcmBytesPerPacket = e.U32(64);
        lpcmFramesPerPacket = e.U32(68);
        atoms = 72;
    } else if (version != 0) {
        return MapResult::Unsupported;
    }
    // A version 2 description states the real rate; the template fields of the others may
    // read 0 (ISO writers past 65535 Hz), which the codec's configuration or the media's time
    // scale then decides below.
    if ((version == 2 && !(rate > 0 && rate < 1e7)) || !(rate >= 0 && rate < 1e7) ||
        channels < 0 || channels > 64)
        return MapResult::Malformed;

    Bytes ext = e.Sub(atoms, e.n - atoms);
    Bytes wave, body;
    bool hasWave = FindAtom(ext, FourCC("wave"), wave);
    // The atoms that describe the codec sit in 'wave' for version 1 descriptions, directly in
    // the entry otherwise; look in both.
    auto find = [&](uint32_t type, Bytes& out) {
        return (hasWave && FindAtom(wave, type, out)) || FindAtom(ext, type, out);
    };
    if (hasWave && FindAtom(wave, FourCC("frma"), body) && body.Has(0, 4))
        format = body.U32(0);

    AVCodecID id = AV_CODEC_ID_NONE;
    uint32_t framesPerPacket = 0, bytesPerPacketPerChannel = 0;
    if (format == FourCC("lpcm")) {
        // Version 2 linear PCM: the flags say float, big-endian and signed.
        id = PcmFor(sampleSize, lpcmFlags & 1, lpcmFlags & 2, lpcmFlags & 4);
        framesPerPacket = lpcmFramesPerPacket ? lpcmFramesPerPacket : 1;
        if (id == AV_CODEC_ID_NONE)
            return MapResult::Unsupported;
    } else if (format == FourCC("ipcm") || format == FourCC("fpcm")) {
        // ISO PCM: integer or float as the four-character code says; 'pcmC' (a full box:
        // version and flags, format flags whose bit 0 means little-endian, the sample size in
        // bits) gives the rest.
        if (!find(FourCC("pcmC"), body) || !body.Has(0, 6))
            return MapResult::Malformed;
        const bool littleEndian = (body.p[4] & 1) != 0;
        sampleSize = body.p[5];
        id = PcmFor(sampleSize, format == FourCC("fpcm"), !littleEndian, true);
        if (id == AV_CODEC_ID_NONE)
            return MapResult::Unsupported;
        framesPerPacket = 1;
    } else {
        const SoundCodecEntry* entry = nullptr;
        for (const SoundCodecEntry& c : kSoundCodecs)
            if (c.fourcc == format)
                entry = &c;
        if (!entry)
            return MapResult::Unsupported;
        id = sampleSize <= 8 ? entry->id8 : sampleSize <= 16 ? entry->id16
           : sampleSize <= 24 ? entry->id24 : entry->id32;
        framesPerPacket = entry->framesPerPacket;
        bytesPerPacketPerChannel = entry->bytesPerPacketPerChannel;
        if (find(FourCC("enda"), body) && body.Has(0, 2) && body.U16(0) != 0)
            id = LittleEndianTwin(id);
    }

    // What the codec's own configuration states about channels and rate.
    StatedSound stated;
    if (find(FourCC("esds"), body)) {
        EsdsInfo info;
        if (!ParseEsds(body, info))
            return MapResult::Malformed;
        AVCodecID esId = CodecFromObjectType(info.objectType);
        if (esId != AV_CODEC_ID_NONE)
            id = esId;
        if (!SetExtradata(par, info.dsi.p, info.dsi.n))
            return MapResult::Malformed;
        if (id == AV_CODEC_ID_AAC && !ParseAudioSpecificConfig(info.dsi.p, info.dsi.n, stated))
            stated = StatedSound{};
    }
    if (id == AV_CODEC_ID_AC3 && find(FourCC("dac3"), body) && !ParseDac3(body.p, body.n, stated))
        stated = StatedSound{};
    if (id == AV_CODEC_ID_EAC3 && find(FourCC("dec3"), body) && !ParseDec3(body.p, body.n, stated))
        stated = StatedSound{};
    if (id == AV_CODEC_ID_OPUS && find(FourCC("dOps"), body)) {
        // libavcodec takes the configuration as an Ogg identification header.
        uint8_t head[19 + 2 + 255];
        const size_t cbHead = OpusHeadFromDOps(body.p, body.n, head);
        if (cbHead == 0 || !ParseDOps(body.p, body.n, stated) || !SetExtradata(par, head, cbHead))
            return MapResult::Malformed;
    }
    if (id == AV_CODEC_ID_ALAC) {
        if (!find(FourCC("alac"), body) || !SetExtradataWithHeader(par, FourCC("alac"), body))
            return MapResult::Malformed;
    } else if (id == AV_CODEC_ID_FLAC && find(FourCC("dfLa"), body) && body.n > 4) {
        // dfLa: full-box header, then FLAC metadata blocks; libavcodec wants the STREAMINFO body.
        Bytes blocks = body.Sub(4, body.n - 4);
        if (!blocks.Has(0, 4) || (blocks.p[0] & 0x7F) != 0)
            return MapResult::Malformed;
        size_t len = (size_t(blocks.p[1]) << 16) | (size_t(blocks.p[2]) << 8) | blocks.p[3];
        if (!blocks.Has(4, len) || !SetExtradata(par, blocks.p + 4, len))
            return MapResult::Malformed;
    } else if (id == AV_CODEC_ID_QDM2 && hasWave) {
        if (!SetExtradata(par, wave.p, wave.n))
            return MapResult::Malformed;
    } else if (!par->extradata && find(FourCC("glbl"), body)) {
        if (!SetExtradata(par, body.p, body.n))
            return MapResult::Malformed;
    }

    if (id == AV_CODEC_ID_ALAC && par->extradata_size >= 12 &&
        !ParseAlacConfig(par->extradata + 12, size_t(par->extradata_size - 12), stated))
        stated = StatedSound{};
    if (id == AV_CODEC_ID_FLAC && par->extradata_size >= 18 &&
        !ParseFlacStreamInfo(par->extradata, size_t(par->extradata_size), stated))
        stated = StatedSound{};

    AVChannelLayout stored{};
    bool hasChan = find(FourCC("chan"), body) && AVLayoutFromChanAtom(body.p, body.n, stored);
    // ISO's 'chnl' atom (beside 'pcmC', where nothing else states PCM's channels, or in an
    // 'mp4a' entry) stands where no 'chan' atom does; a damaged one is not there at all.
    if (!hasChan)
        hasChan = find(FourCC("chnl"), body) && AVLayoutFromChnlAtom(body.p, body.n, stored);
    // Channels: the codec's configuration, else a version 2 description's count, else the
    // 'chan' or 'chnl' atom's, else the template's. A mono stream in an entry that declares stereo stays
    // stereo (the one channel feeds both).
    if (stated.channels > 0 && stated.channels <= 64 && !(stated.channels == 1 && channels == 2))
        channels = stated.channels;
    else if (version != 2 && hasChan && stored.nb_channels > 0 && stored.nb_channels <= 64 && stated.channels == 0)
        channels = stored.nb_channels;
    // Rate: a version 2 description's own, else the configuration's, else the template's
    // 16.16 field, else the media's time scale. Opus decodes at 48 kHz whatever it states.
    if (id == AV_CODEC_ID_OPUS) {
        rate = 48000;
    } else if (version != 2) {
        const double templateRate = rate;
        const bool implicitSbr = stated.objectType == 2 && !stated.explicitSbr &&
                                 templateRate == 2 * stated.rate;
        if (stated.rate > 0 && stated.rate < 1e7 && !implicitSbr)
            rate = stated.rate;
        else if (mediaTimeScale > 65535 && templateRate == std::fmod(mediaTimeScale, 65536.0))
            rate = mediaTimeScale; // a writer that kept the low 16 bits of a higher rate
        else if (templateRate <= 0 && mediaTimeScale > 0 && mediaTimeScale < 1e7)
            rate = mediaTimeScale;
    }
    if (!(rate > 0) || channels <= 0) {
        av_channel_layout_uninit(&stored);
        return MapResult::Malformed;
    }

    if (IsPcm(id)) {
        sampleSize = av_get_bits_per_sample(id);
        const bool companded = id == AV_CODEC_ID_PCM_MULAW || id == AV_CODEC_ID_PCM_ALAW;
        setup.sound.sourceBits = companded ? 0 : sampleSize;
        setup.sound.floatSamples = id == AV_CODEC_ID_PCM_F32BE || id == AV_CODEC_ID_PCM_F32LE ||
                                   id == AV_CODEC_ID_PCM_F64BE || id == AV_CODEC_ID_PCM_F64LE;
        framesPerPacket = 1;
        bytesPerPacketPerChannel = uint32_t(sampleSize / 8);
    }
    if (version == 1 && v1FramesPerPacket && v1BytesPerFrame && framesPerPacket) {
        // A version 1 description states the packet layout; it wins over the table.
        framesPerPacket = v1FramesPerPacket;
        bytesPerPacketPerChannel = v1BytesPerFrame / uint32_t(channels);
        if (v1BytesPerFrame % uint32_t(channels)) {
            av_channel_layout_uninit(&stored);
            return MapResult::Malformed;
        }
    }
    if (version == 2 && framesPerPacket && lpcmBytesPerPacket) {
        framesPerPacket = lpcmFramesPerPacket ? lpcmFramesPerPacket : 1;
        bytesPerPacketPerChannel = lpcmBytesPerPacket / uint32_t(channels);
    }

    par->codec_id = id;
    par->codec_tag = CodecTag(format);
    par->sample_rate = int(std::lround(rate));
    av_channel_layout_uninit(&par->ch_layout);
    if (hasChan && stored.nb_channels == channels) {
        // The layout owns what stored held; a count alone leaves the speakers to the decoder.
        setup.sound.hasChannelLayout = stored.order != AV_CHANNEL_ORDER_UNSPEC;
        par->ch_layout = stored;
    } else if (stated.mask != 0 && av_popcount64(stated.mask) == channels) {
        // The speakers the configuration names ('dac3', 'dec3' without dependent substreams).
        av_channel_layout_uninit(&stored);
        av_channel_layout_from_mask(&par->ch_layout, stated.mask);
    } else {
        // No stated layout: the count alone, which decoders that know their layout replace.
        av_channel_layout_uninit(&stored);
        par->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        par->ch_layout.nb_channels = channels;
    }
    if (id == AV_CODEC_ID_ALAC && par->extradata_size >= 18) {
        // ALACSpecificConfig after the atom header and its version: frameLength(4),
        // compatibleVersion(1), bitDepth(1).
        setup.sound.sourceBits = par->extradata[17];
    } else if (id == AV_CODEC_ID_FLAC && par->extradata_size >= 14) {
        // STREAMINFO: bits per sample less one, 5 bits from the low bit of byte 12.
        setup.sound.sourceBits = (((par->extradata[12] & 1) << 4) | (par->extradata[13] >> 4)) + 1;
    }
    par->bits_per_coded_sample = sampleSize;
    if (framesPerPacket) {
        par->block_align = int(bytesPerPacketPerChannel * uint32_t(channels));
        par->frame_size = int(framesPerPacket);
        if (par->block_align <= 0)
            return MapResult::Malformed;
    }
    setup.sound.framesPerPacket = framesPerPacket;
    setup.sound.bytesPerPacket = framesPerPacket ? uint32_t(par->block_align) : 0;
    setup.sound.sampleRate = rate;
    setup.sound.channels = channels;
    if (par->sample_rate <= 0)
        return MapResult::Malformed;
    return MapResult::Ok;
}

} // namespace

MapResult MapSampleDescription(MediaKind kind, const uint8_t* entry, size_t size,
                               CodecSetup& setup, double mediaTimeScale)
{
    setup = CodecSetup{};
    setup.par.reset(avcodec_parameters_alloc());
    if (!setup.par || !entry)
        return MapResult::Malformed;
    Bytes e{entry, size};
    if (!e.Has(0, 16))
        return MapResult::Malformed;
    uint32_t declared = e.U32(0);
    if (declared < 16 || declared > size)
        return MapResult::Malformed;
    e.n = declared;
    setup.dataFormat = e.U32(4);
    MapResult r = kind == MediaKind::Video ? MapVideo(setup.dataFormat, e, setup)
                                           : MapSound(setup.dataFormat, e, mediaTimeScale, setup);
    if (r == MapResult::Ok && !avcodec_find_decoder(setup.par->codec_id))
        r = MapResult::Unsupported;
    return r;
}

bool KnownFormatAt(size_t index, KnownFormat& format)
{
    constexpr size_t cVideo = sizeof(kVideoCodecs) / sizeof(kVideoCodecs[0]);
    constexpr size_t cSound = sizeof(kSoundCodecs) / sizeof(kSoundCodecs[0]);
    if (index < cVideo) {
        format = {MediaKind::Video, kVideoCodecs[index].fourcc, kVideoCodecs[index].id};
        return true;
    }
    if (index - cVideo < cSound) {
        const SoundCodecEntry& entry = kSoundCodecs[index - cVideo];
        format = {MediaKind::Sound, entry.fourcc, entry.id16};
        return true;
    }
    return false;
}

} // namespace qt::codec
