// Sample description entries, as a movie stores them, to the decoder and extradata libavcodec
// gets.
#include "quicktime/codec/SampleDescriptionCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using qt::codec::CodecSetup;
using qt::codec::MapResult;
using qt::codec::MapSampleDescription;
using qt::codec::MediaKind;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v >> 8)); b.push_back(uint8_t(v)); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v >> 16); Put16(b, v & 0xFFFF); }
void PutCode(Bytes& b, const char* code) { b.insert(b.end(), code, code + 4); }

Bytes Atom(const char* type, const Bytes& body)
{
    Bytes a;
    Put32(a, uint32_t(body.size() + 8));
    PutCode(a, type);
    a.insert(a.end(), body.begin(), body.end());
    return a;
}

// A whole entry: size, format, reserved, data reference index, the fields, the atoms.
Bytes Entry(const char* format, const Bytes& fields, const Bytes& atoms)
{
    Bytes e;
    Put32(e, uint32_t(16 + fields.size() + atoms.size()));
    PutCode(e, format);
    e.insert(e.end(), 6, 0);
    Put16(e, 1);
    e.insert(e.end(), fields.begin(), fields.end());
    e.insert(e.end(), atoms.begin(), atoms.end());
    return e;
}

Bytes VideoFields(int width, int height, int depth)
{
    Bytes f;
    Put16(f, 0); Put16(f, 0); PutCode(f, "appl"); Put32(f, 0); Put32(f, 0);
    Put16(f, uint32_t(width)); Put16(f, uint32_t(height));
    Put32(f, 72u << 16); Put32(f, 72u << 16); Put32(f, 0); Put16(f, 1);
    f.insert(f.end(), 32, 0);
    Put16(f, uint32_t(depth)); Put16(f, 0xFFFF);
    return f;
}

Bytes SoundFields(int version, int channels, int bits, uint32_t rate16, const Bytes& extra = {})
{
    Bytes f;
    Put16(f, uint32_t(version)); Put16(f, 0); Put32(f, 0);
    Put16(f, uint32_t(channels)); Put16(f, uint32_t(bits)); Put16(f, version ? 0xFFFE : 0); Put16(f, 0);
    Put32(f, rate16);
    f.insert(f.end(), extra.begin(), extra.end());
    return f;
}

// esds: ES descriptor { decoder config (object type) { decoder-specific info } }.
Bytes Esds(uint8_t objectType, const Bytes& dsi)
{
    Bytes d;
    Put32(d, 0); // version, flags
    Bytes dec = {objectType, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, uint8_t(dsi.size())};
    dec.insert(dec.end(), dsi.begin(), dsi.end());
    Bytes es = {0, 1, 0, 0x04, uint8_t(dec.size())};
    es.insert(es.end(), dec.begin(), dec.end());
    d.push_back(0x03);
    d.push_back(uint8_t(es.size()));
    d.insert(d.end(), es.begin(), es.end());
    return d;
}

Bytes Extradata(const CodecSetup& s)
{
    return Bytes(s.par->extradata, s.par->extradata + s.par->extradata_size);
}

TEST(CodecMapTest, VideoFormatsNameTheirDecoderAndConfiguration)
{
    const Bytes avcC = {1, 0x64, 0, 0x1E, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x1E, 1, 0, 4, 0x68, 0xEE, 0x3C, 0x80};
    struct Case {
        const char* format;
        Bytes atoms;
        AVCodecID id;
        Bytes extradata;
    } cases[] = {
        {"avc1", Atom("avcC", avcC), AV_CODEC_ID_H264, avcC},
        {"hvc1", Atom("hvcC", {1, 2, 3}), AV_CODEC_ID_HEVC, {1, 2, 3}},
        {"mp4v", Atom("esds", Esds(0x20, {0, 0, 1, 0xB0})), AV_CODEC_ID_MPEG4, {0, 0, 1, 0xB0}},
        {"jpeg", {}, AV_CODEC_ID_MJPEG, {}},
        {"mjpb", {}, AV_CODEC_ID_MJPEGB, {}},
        {"apcn", {}, AV_CODEC_ID_PRORES, {}},
        {"cvid", {}, AV_CODEC_ID_CINEPAK, {}},
        {"rle ", {}, AV_CODEC_ID_QTRLE, {}},
        {"2vuy", {}, AV_CODEC_ID_RAWVIDEO, {}},
        {"yuvs", {}, AV_CODEC_ID_RAWVIDEO, {}},
        {"raw ", {}, AV_CODEC_ID_RAWVIDEO, {}},
        {"v210", {}, AV_CODEC_ID_V210, {}},
        {"SVQ3", Atom("glbl", {9, 8}), AV_CODEC_ID_SVQ3, {9, 8}},
    };
    for (const Case& c : cases) {
        CodecSetup setup;
        const Bytes e = Entry(c.format, VideoFields(320, 240, 24), c.atoms);
        ASSERT_EQ(MapSampleDescription(MediaKind::Video, e.data(), e.size(), setup), MapResult::Ok) << c.format;
        EXPECT_EQ(setup.par->codec_id, c.id) << c.format;
        EXPECT_EQ(setup.par->width, 320);
        EXPECT_EQ(setup.par->height, 240);
        EXPECT_EQ(setup.par->bits_per_coded_sample, 24);
        EXPECT_EQ(Extradata(setup), c.extradata) << c.format;
    }
}

TEST(CodecMapTest, PictureAtomsGiveColourFieldsAndAspect)
{
    Bytes colr;
    PutCode(colr, "nclx"); Put16(colr, 1); Put16(colr, 1); Put16(colr, 1); colr.push_back(0x80);
    Bytes pasp;
    Put32(pasp, 4); Put32(pasp, 3);
    Bytes atoms = Atom("colr", colr);
    for (uint8_t b : Atom("pasp", pasp)) atoms.push_back(b);
    for (uint8_t b : Atom("fiel", {2, 9})) atoms.push_back(b);
    CodecSetup setup;
    const Bytes e = Entry("jpeg", VideoFields(720, 480, 24), atoms);
    ASSERT_EQ(MapSampleDescription(MediaKind::Video, e.data(), e.size(), setup), MapResult::Ok);
    EXPECT_TRUE(setup.hasColourAtom);
    EXPECT_EQ(setup.par->color_space, AVCOL_SPC_BT709);
    EXPECT_EQ(setup.par->color_range, AVCOL_RANGE_JPEG);
    EXPECT_EQ(setup.par->sample_aspect_ratio.num, 4);
    EXPECT_EQ(setup.par->sample_aspect_ratio.den, 3);
    EXPECT_EQ(setup.par->field_order, AV_FIELD_TB);

    CodecSetup plain;
    const Bytes p = Entry("jpeg", VideoFields(720, 480, 24), {});
    ASSERT_EQ(MapSampleDescription(MediaKind::Video, p.data(), p.size(), plain), MapResult::Ok);
    EXPECT_FALSE(plain.hasColourAtom);
}

TEST(CodecMapTest, SoundFormatsNameTheirDecoderAndPacketLayout)
{
    Bytes v1ima4, v1aac;
    Put32(v1ima4, 64); Put32(v1ima4, 34); Put32(v1ima4, 68); Put32(v1ima4, 2);
    Put32(v1aac, 1024); Put32(v1aac, 0); Put32(v1aac, 0); Put32(v1aac, 2);
    Bytes frma;
    PutCode(frma, "mp4a");
    Bytes wave = Atom("frma", frma);
    for (uint8_t b : Atom("esds", Esds(0x40, {0x12, 0x10}))) wave.push_back(b);
    wave.insert(wave.end(), 8, 0); // terminator atom
    Bytes enda = Atom("enda", {0, 1});

    struct Case {
        const char* what;
        Bytes entry;
        AVCodecID id;
        uint32_t framesPerPacket, bytesPerPacket;
        Bytes extradata;
    } cases[] = {
        {"twos 16-bit", Entry("twos", SoundFields(0, 2, 16, 44100u << 16), {}), AV_CODEC_ID_PCM_S16BE, 1, 4, {}},
        {"twos 8-bit", Entry("twos", SoundFields(0, 1, 8, 22050u << 16), {}), AV_CODEC_ID_PCM_S8, 1, 1, {}},
        {"raw 8-bit", Entry("raw ", SoundFields(0, 1, 8, 11025u << 16), {}), AV_CODEC_ID_PCM_U8, 1, 1, {}},
        {"sowt", Entry("sowt", SoundFields(0, 2, 16, 48000u << 16), {}), AV_CODEC_ID_PCM_S16LE, 1, 4, {}},
        {"in24", Entry("in24", SoundFields(0, 2, 24, 48000u << 16), {}), AV_CODEC_ID_PCM_S24BE, 1, 6, {}},
        {"in24 little-endian", Entry("in24", SoundFields(0, 2, 24, 48000u << 16), Atom("wave", enda)),
         AV_CODEC_ID_PCM_S24LE, 1, 6, {}},
        {"fl32", Entry("fl32", SoundFields(0, 1, 32, 48000u << 16), {}), AV_CODEC_ID_PCM_F32BE, 1, 4, {}},
        {"ulaw", Entry("ulaw", SoundFields(0, 1, 16, 8000u << 16), {}), AV_CODEC_ID_PCM_MULAW, 1, 1, {}},
        {"ima4 v1", Entry("ima4", SoundFields(1, 2, 16, 44100u << 16, v1ima4), {}), AV_CODEC_ID_ADPCM_IMA_QT, 64, 68, {}},
        {"aac in wave", Entry("mp4a", SoundFields(1, 2, 16, 44100u << 16, v1aac), Atom("wave", wave)),
         AV_CODEC_ID_AAC, 0, 0, {0x12, 0x10}},
        {"aac in entry", Entry("mp4a", SoundFields(0, 2, 16, 44100u << 16), Atom("esds", Esds(0x40, {0x11, 0x90}))),
         AV_CODEC_ID_AAC, 0, 0, {0x11, 0x90}},
        {"mp3 by object type", Entry("mp4a", SoundFields(0, 2, 16, 44100u << 16), Atom("esds", Esds(0x6B, {}))),
         AV_CODEC_ID_MP3, 0, 0, {}},
        {".mp3", Entry(".mp3", SoundFields(0, 2, 16, 44100u << 16), {}), AV_CODEC_ID_MP3, 0, 0, {}},
    };
    for (const Case& c : cases) {
        CodecSetup setup;
        ASSERT_EQ(MapSampleDescription(MediaKind::Sound, c.entry.data(), c.entry.size(), setup), MapResult::Ok)
            << c.what;
        EXPECT_EQ(setup.par->codec_id, c.id) << c.what;
        EXPECT_EQ(setup.sound.framesPerPacket, c.framesPerPacket) << c.what;
        EXPECT_EQ(setup.sound.bytesPerPacket, c.bytesPerPacket) << c.what;
        EXPECT_EQ(Extradata(setup), c.extradata) << c.what;
    }
}

TEST(CodecMapTest, VersionTwoLinearPcmTakesItsRealFormat)
{
    Bytes v2;
    Put32(v2, 72);                              // sizeOfStructOnly
    const double rate = 96000.0;
    uint64_t bits;
    std::memcpy(&bits, &rate, 8);
    Put32(v2, uint32_t(bits >> 32)); Put32(v2, uint32_t(bits));
    Put32(v2, 6);                               // channels
    Put32(v2, 0x7F000000);
    Put32(v2, 24);                              // bits per channel
    Put32(v2, 4);                               // signed integer, little-endian
    Put32(v2, 18);                              // bytes per packet
    Put32(v2, 1);                               // frames per packet
    const Bytes e = Entry("lpcm", SoundFields(2, 3, 16, 0x10000, v2), {});
    CodecSetup setup;
    ASSERT_EQ(MapSampleDescription(MediaKind::Sound, e.data(), e.size(), setup), MapResult::Ok);
    EXPECT_EQ(setup.par->codec_id, AV_CODEC_ID_PCM_S24LE);
    EXPECT_EQ(setup.par->sample_rate, 96000);
    EXPECT_EQ(setup.par->ch_layout.nb_channels, 6);
    EXPECT_EQ(setup.sound.bytesPerPacket, 18u);
}

TEST(CodecMapTest, MalformedAndUnknownEntriesAreTold)
{
    const Bytes good = Entry("avc1", VideoFields(320, 240, 24), Atom("avcC", {1, 2, 3, 4}));
    Bytes sizeTooBig = good;
    sizeTooBig[3] += 1;
    Bytes atomPastEntry = good;
    atomPastEntry[86 + 3] = 0x40; // the avcC claims more than the entry holds
    struct Case {
        const char* what;
        MediaKind kind;
        Bytes entry;
        MapResult expected;
    } cases[] = {
        {"declared size past the bytes", MediaKind::Video, sizeTooBig, MapResult::Malformed},
        {"shorter than a description", MediaKind::Video, Bytes(good.begin(), good.begin() + 40), MapResult::Malformed},
        {"avc1 without a usable avcC", MediaKind::Video, atomPastEntry, MapResult::Malformed},
        {"zero width", MediaKind::Video, Entry("jpeg", VideoFields(0, 240, 24), {}), MapResult::Malformed},
        {"unknown video format", MediaKind::Video, Entry("zzzz", VideoFields(320, 240, 24), {}), MapResult::Unsupported},
        {"unknown sound format", MediaKind::Sound, Entry("zzzz", SoundFields(0, 2, 16, 44100u << 16), {}),
         MapResult::Unsupported},
        {"zero channels", MediaKind::Sound, Entry("twos", SoundFields(0, 0, 16, 44100u << 16), {}), MapResult::Malformed},
        {"zero rate", MediaKind::Sound, Entry("twos", SoundFields(0, 2, 16, 0), {}), MapResult::Malformed},
        {"version 1 cut short", MediaKind::Sound, Entry("ima4", SoundFields(1, 2, 16, 44100u << 16), {}),
         MapResult::Malformed},
        {"alac without its atom", MediaKind::Sound, Entry("alac", SoundFields(0, 2, 16, 44100u << 16), {}),
         MapResult::Malformed},
    };
    for (const Case& c : cases) {
        CodecSetup setup;
        EXPECT_EQ(MapSampleDescription(c.kind, c.entry.data(), c.entry.size(), setup), c.expected) << c.what;
    }
    CodecSetup setup;
    EXPECT_EQ(MapSampleDescription(MediaKind::Video, nullptr, 0, setup), MapResult::Malformed);
}

} // namespace
