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

// Fields written most significant bit first, as the codecs' configurations are laid out:
// Bits({{5, 2}, {4, 3}}) is 5 bits of 2 then 4 bits of 3, padded with zero bits to a byte.
Bytes Bits(const std::vector<std::pair<int, uint32_t>>& fields)
{
    Bytes b;
    int used = 8;
    for (const auto& [count, value] : fields) {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 8) {
                b.push_back(0);
                used = 0;
            }
            b.back() = uint8_t(b.back() | (((value >> i) & 1u) << (7 - used)));
            ++used;
        }
    }
    return b;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CodecMapTest, ChannelsAndRateComeFromTheCodecsConfiguration)
{
    // AudioSpecificConfigs: object type (5), rate index (4), channel configuration (4)...
    const Bytes aac51 = Bits({{5, 2}, {4, 3}, {4, 6}});             // LC, 48 kHz, 5.1
    const Bytes aac96Mono = Bits({{5, 2}, {4, 0}, {4, 1}});         // LC, 96 kHz, mono
    const Bytes aac71 = Bits({{5, 2}, {4, 4}, {4, 7}});             // LC, 44.1 kHz, 7.1
    const Bytes aacPce = Bits({{5, 2}, {4, 4}, {4, 0},              // configuration 0: a PCE
                               {1, 0}, {1, 0}, {1, 0},              // GASpecificConfig
                               {4, 0}, {2, 1}, {4, 4},              // tag, object, rate
                               {4, 2}, {4, 0}, {4, 1}, {2, 1},      // 2 front, 0 side, 1 back, 1 LFE
                               {3, 0}, {4, 0}, {1, 0}, {1, 0}, {1, 0},
                               {1, 0}, {4, 0}, {1, 1}, {4, 1},      // front: C, L+R
                               {1, 1}, {4, 2},                      // back: Ls+Rs
                               {4, 0}});                            // LFE
    const Bytes heAacV2 = Bits({{5, 29}, {4, 6}, {4, 1}, {4, 3}, {5, 2}}); // PS, 24 -> 48 kHz
    const Bytes implicitSbr = Bits({{5, 2}, {4, 6}, {4, 2}});       // LC at 24 kHz in a 48 kHz entry
    // dac3: fscod, bsid, bsmod, acmod 7 (3/2), lfeon, bit_rate_code, reserved.
    const Bytes dac3 = Bits({{2, 0}, {5, 8}, {3, 0}, {3, 7}, {1, 1}, {5, 15}, {5, 0}});
    const Bytes dac3Mono = Bits({{2, 1}, {5, 8}, {3, 0}, {3, 1}, {1, 0}, {5, 15}, {5, 0}});
    // dec3: data_rate, num_ind_sub, then fscod, bsid, reserved, asvc, bsmod, acmod, lfeon,
    // reserved, num_dep_sub 1 and chan_loc with Lrs/Rrs: 7.1.
    const Bytes dec3 = Bits({{13, 640}, {3, 0}, {2, 0}, {5, 16}, {1, 0}, {1, 0}, {3, 0}, {3, 7}, {1, 1},
                             {3, 0}, {4, 1}, {9, 0x80}});
    // dOps: version, 6 channels, pre-skip 312, input rate 44100, gain, family 1, 4 streams,
    // 2 coupled, the mapping.
    const Bytes dOps = {0, 6, 0x01, 0x38, 0, 0, 0xAC, 0x44, 0, 0, 1, 4, 2, 0, 4, 1, 2, 3, 5};
    // alac: version and flags, frameLength, compatibleVersion, bitDepth 24, pb, mb, kb,
    // numChannels 2, maxRun, maxFrameBytes, avgBitRate, sampleRate 96000.
    Bytes alac;
    Put32(alac, 0); Put32(alac, 4096);
    alac.insert(alac.end(), {0, 24, 40, 10, 14, 2});
    Put16(alac, 255); Put32(alac, 0); Put32(alac, 0); Put32(alac, 96000);
    // dfLa: version and flags, the last block's header (STREAMINFO, 34 bytes), STREAMINFO at
    // 192 kHz, 6 channels, 24 bits.
    const Bytes dfLa = Concat(Bytes{0, 0, 0, 0, 0x80, 0, 0, 34},
                              Concat(Bits({{16, 4096}, {16, 4096}, {24, 0}, {24, 0}, {20, 192000}, {3, 5},
                                           {5, 23}, {4, 0}, {32, 0}}),
                                     Bytes(16, 0)));
    Bytes v2Fields; // version 2: a 96 kHz float rate, 6 channels, 24-bit signed integers
    Put32(v2Fields, 72);
    {
        const double rate = 96000.0;
        uint64_t bits;
        std::memcpy(&bits, &rate, sizeof bits);
        Put32(v2Fields, uint32_t(bits >> 32)); Put32(v2Fields, uint32_t(bits));
    }
    Put32(v2Fields, 6); Put32(v2Fields, 0x7F000000); Put32(v2Fields, 24); Put32(v2Fields, 4 | 8);
    Put32(v2Fields, 18); Put32(v2Fields, 1);
    Bytes v2Sound;
    Put16(v2Sound, 2); Put16(v2Sound, 0); Put32(v2Sound, 0);
    Put16(v2Sound, 3); Put16(v2Sound, 16); Put16(v2Sound, 0xFFFE); Put16(v2Sound, 0); Put32(v2Sound, 65536);
    v2Sound = Concat(v2Sound, v2Fields);

    struct Case {
        const char* what;
        Bytes entry;
        double mediaTimeScale;
        int channels;
        double rate;
        uint64_t mask; // 0: the decoder names the speakers
    } cases[] = {
        {"AAC 5.1 in a stereo entry", Entry("mp4a", SoundFields(0, 2, 16, 48000u << 16), Atom("esds", Esds(0x40, aac51))),
         48000, 6, 48000, 0},
        {"AAC 7.1", Entry("mp4a", SoundFields(0, 2, 16, 44100u << 16), Atom("esds", Esds(0x40, aac71))), 44100, 8, 44100, 0},
        {"AAC program config element", Entry("mp4a", SoundFields(0, 2, 16, 44100u << 16), Atom("esds", Esds(0x40, aacPce))),
         44100, 6, 44100, 0},
        {"AAC mono at 96 kHz in a stereo entry of 0 Hz", Entry("mp4a", SoundFields(0, 2, 16, 0), Atom("esds", Esds(0x40, aac96Mono))),
         96000, 2, 96000, 0},
        {"HE-AAC v2: parametric stereo at the SBR rate", Entry("mp4a", SoundFields(0, 2, 16, 24000u << 16), Atom("esds", Esds(0x40, heAacV2))),
         24000, 2, 48000, 0},
        {"implicit SBR keeps the entry's doubled rate", Entry("mp4a", SoundFields(0, 2, 16, 48000u << 16), Atom("esds", Esds(0x40, implicitSbr))),
         48000, 2, 48000, 0},
        {"AC-3 3/2 with LFE", Entry("ac-3", SoundFields(0, 2, 16, 48000u << 16), Atom("dac3", dac3)), 48000, 6, 48000,
         AV_CH_LAYOUT_5POINT1},
        {"AC-3 mono at 44.1 kHz", Entry("ac-3", SoundFields(0, 2, 16, 48000u << 16), Atom("dac3", dac3Mono)), 48000, 2, 44100, 0},
        {"AC-3 with a dac3 cut short", Entry("ac-3", SoundFields(0, 2, 16, 48000u << 16), Atom("dac3", {0x10, 0x3C})), 48000, 2,
         48000, 0},
        {"E-AC-3 7.1 through a dependent substream", Entry("ec-3", SoundFields(0, 2, 16, 48000u << 16), Atom("dec3", dec3)),
         48000, 8, 48000, 0},
        {"Opus 5.1 at 48 kHz whatever its input rate", Entry("Opus", SoundFields(0, 2, 16, 44100u << 16), Atom("dOps", dOps)),
         44100, 6, 48000, 0},
        {"Opus in a 16 kHz entry", Entry("Opus", SoundFields(0, 2, 16, 16000u << 16), {}), 16000, 2, 48000, 0},
        {"ALAC at 96 kHz in a mono entry of 0 Hz", Entry("alac", SoundFields(0, 1, 16, 0), Atom("alac", alac)), 96000, 2, 96000, 0},
        {"FLAC 6 channels at 192 kHz", Entry("fLaC", SoundFields(0, 2, 16, 0), Atom("dfLa", dfLa)), 192000, 6, 192000, 0},
        {"PCM of 0 Hz takes the media's time scale", Entry("twos", SoundFields(0, 2, 16, 0), {}), 88200, 2, 88200, 0},
        {"PCM whose rate kept its low 16 bits", Entry("sowt", SoundFields(0, 2, 16, (96000u & 0xFFFF) << 16), {}), 96000, 2,
         96000, 0},
        {"PCM's own rate stands below 65536 Hz", Entry("sowt", SoundFields(0, 2, 16, 22050u << 16), {}), 44100, 2, 22050, 0},
        {"version 2 float and count", Entry("lpcm", v2Sound, {}), 96000, 6, 96000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CodecSetup setup;
        ASSERT_EQ(MapSampleDescription(MediaKind::Sound, c.entry.data(), c.entry.size(), setup, c.mediaTimeScale),
                  MapResult::Ok);
        EXPECT_EQ(setup.sound.channels, c.channels);
        EXPECT_EQ(setup.par->ch_layout.nb_channels, c.channels);
        EXPECT_EQ(setup.sound.sampleRate, c.rate);
        EXPECT_EQ(setup.par->sample_rate, int(c.rate));
        if (c.mask != 0) {
            ASSERT_EQ(setup.par->ch_layout.order, AV_CHANNEL_ORDER_NATIVE);
            EXPECT_EQ(setup.par->ch_layout.u.mask, c.mask);
        }
    }

    // The Opus configuration reaches libavcodec as an identification header with no pre-skip
    // (the edit list trims it) and the stream mapping.
    const Bytes opus = Entry("Opus", SoundFields(0, 2, 16, 48000u << 16), Atom("dOps", dOps));
    CodecSetup setup;
    ASSERT_EQ(MapSampleDescription(MediaKind::Sound, opus.data(), opus.size(), setup), MapResult::Ok);
    const Bytes head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 6, 0, 0, 0x44, 0xAC, 0, 0, 0, 0, 1, 4, 2, 0, 4, 1, 2, 3, 5};
    EXPECT_EQ(Extradata(setup), head);
}

// A 'chnl' body: version and flags, then the stream structure and what follows it.
Bytes Chnl(uint8_t version, const Bytes& rest)
{
    return Concat(Bytes{version, 0, 0, 0}, rest);
}

TEST(CodecMapTest, ChnlStatesChannelsAndSpeakersWhereTheConfigurationDoesNot)
{
    const Bytes pcmC = Atom("pcmC", {0, 0, 0, 0, 1, 16}); // little-endian, 16 bits
    const Bytes noOmitted(8, 0);
    // Defined layouts: structure 1 (channels), the code, the map of omitted channels.
    const Bytes code6 = Chnl(0, Concat({1, 6}, noOmitted));
    const Bytes code2 = Chnl(0, Concat({1, 2}, noOmitted));
    const Bytes code12 = Chnl(0, Concat({1, 12}, noOmitted));
    const Bytes code8 = Chnl(0, Concat({1, 8}, noOmitted));
    // Speaker positions: L R C LFE Lsr Rsr; C L R; L R and one at an azimuth and elevation;
    // L R followed by an object count (structure 3).
    const Bytes listed51 = Chnl(0, {1, 0, 0, 1, 2, 3, 8, 9});
    const Bytes listedCentreFirst = Chnl(0, {1, 0, 2, 0, 1});
    const Bytes listedAzimuth = Chnl(0, {1, 0, 0, 1, 126, 0, 45, 10});
    const Bytes listedWithObjects = Chnl(0, {3, 0, 0, 1, 3});
    // Damaged or not understood: each leaves the count to the template.
    const Bytes cutShort = Chnl(0, {1, 6, 0, 0});
    const Bytes unknownCode = Chnl(0, Concat({1, 99}, noOmitted));
    const Bytes omitted = Chnl(0, Concat({1, 6}, {0, 0, 0, 0, 0, 0, 0, 0x20}));
    const Bytes version1 = Chnl(1, Concat({0x10, 6, 6}, noOmitted));
    const Bytes objectsOnly = Chnl(0, {2, 4});
    const Bytes azimuthCut = Chnl(0, {1, 0, 0, 126, 0});
    const Bytes emptyList = Chnl(0, {1, 0});
    // A 'chan' atom naming stereo by its bitmap: it stands over 'chnl'.
    Bytes chanStereo;
    Put32(chanStereo, 0); Put32(chanStereo, 0x10000); Put32(chanStereo, 3); Put32(chanStereo, 0);
    const Bytes aac51 = Bits({{5, 2}, {4, 3}, {4, 6}});
    const auto ipcm = [&](int templateChannels, const Bytes& atoms) {
        return Entry("ipcm", SoundFields(0, templateChannels, 16, 48000u << 16), Concat(pcmC, atoms));
    };

    struct Case {
        const char* what;
        Bytes entry;
        int channels;
        AVChannelOrder order;
        uint64_t mask;                   // native order
        std::vector<AVChannel> custom;   // custom order
    } cases[] = {
        {"5.1 by its code in a stereo entry", ipcm(2, Atom("chnl", code6)), 6, AV_CHANNEL_ORDER_NATIVE, 0x3F, {}},
        {"stereo by its code", ipcm(2, Atom("chnl", code2)), 2, AV_CHANNEL_ORDER_NATIVE, AV_CH_LAYOUT_STEREO, {}},
        {"7.1 by its code", ipcm(2, Atom("chnl", code12)), 8, AV_CHANNEL_ORDER_NATIVE, AV_CH_LAYOUT_7POINT1, {}},
        {"dual mono: a count without speakers", ipcm(6, Atom("chnl", code8)), 2, AV_CHANNEL_ORDER_UNSPEC, 0, {}},
        {"5.1 by its positions", ipcm(2, Atom("chnl", listed51)), 6, AV_CHANNEL_ORDER_NATIVE, 0x3F, {}},
        {"positions out of speaker order", ipcm(2, Atom("chnl", listedCentreFirst)), 3, AV_CHANNEL_ORDER_CUSTOM, 0,
         {AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT}},
        {"a position at an azimuth counts, names no speaker", ipcm(2, Atom("chnl", listedAzimuth)), 3,
         AV_CHANNEL_ORDER_UNSPEC, 0, {}},
        {"positions and an object count", ipcm(6, Atom("chnl", listedWithObjects)), 2, AV_CHANNEL_ORDER_NATIVE,
         AV_CH_LAYOUT_STEREO, {}},
        {"fpcm 5.1", Entry("fpcm", SoundFields(0, 2, 32, 48000u << 16),
                           Concat(Atom("pcmC", {0, 0, 0, 0, 1, 32}), Atom("chnl", code6))),
         6, AV_CHANNEL_ORDER_NATIVE, 0x3F, {}},
        {"cut short: the template", ipcm(4, Atom("chnl", cutShort)), 4, AV_CHANNEL_ORDER_UNSPEC, 0, {}},
        {"unknown code: the template", ipcm(4, Atom("chnl", unknownCode)), 4, AV_CHANNEL_ORDER_UNSPEC, 0, {}},
        {"omitted channels: the template", ipcm(4, Atom("chnl", omitted)), 4, AV_CHANNEL_ORDER_UNSPEC, 0, {}},
        {"another version: the template", ipcm(4, Atom("chnl", version1)), 4, AV_CHANNEL_ORDER_UNSPEC, 0, {}},
        {"objects alone: the template", ipcm(4, Atom("chnl", objectsOnly)), 4, AV_CHANNEL_ORDER_UNSPEC, 0, {}},
        {"azimuth cut short: the template", ipcm(4, Atom("chnl", azimuthCut)), 4, AV_CHANNEL_ORDER_UNSPEC, 0, {}},
        {"no positions: the template", ipcm(4, Atom("chnl", emptyList)), 4, AV_CHANNEL_ORDER_UNSPEC, 0, {}},
        {"'chan' stands over 'chnl'", ipcm(2, Concat(Atom("chan", chanStereo), Atom("chnl", code6))), 2,
         AV_CHANNEL_ORDER_NATIVE, AV_CH_LAYOUT_STEREO, {}},
        {"AAC's own 5.1 stands over a stereo 'chnl'",
         Entry("mp4a", SoundFields(0, 2, 16, 48000u << 16), Concat(Atom("esds", Esds(0x40, aac51)), Atom("chnl", code2))),
         6, AV_CHANNEL_ORDER_UNSPEC, 0, {}},
        {"AAC 5.1 takes the speakers of a 5.1 'chnl'",
         Entry("mp4a", SoundFields(0, 2, 16, 48000u << 16), Concat(Atom("esds", Esds(0x40, aac51)), Atom("chnl", code6))),
         6, AV_CHANNEL_ORDER_NATIVE, 0x3F, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CodecSetup setup;
        ASSERT_EQ(MapSampleDescription(MediaKind::Sound, c.entry.data(), c.entry.size(), setup, 48000), MapResult::Ok);
        EXPECT_EQ(setup.sound.channels, c.channels);
        EXPECT_EQ(setup.par->ch_layout.nb_channels, c.channels);
        EXPECT_EQ(setup.par->ch_layout.order, c.order);
        EXPECT_EQ(setup.sound.hasChannelLayout, c.order != AV_CHANNEL_ORDER_UNSPEC);
        if (c.order == AV_CHANNEL_ORDER_NATIVE) {
            EXPECT_EQ(setup.par->ch_layout.u.mask, c.mask);
        }
        for (size_t i = 0; i < c.custom.size(); ++i)
            EXPECT_EQ(av_channel_layout_channel_from_index(&setup.par->ch_layout, unsigned(i)), c.custom[i]) << i;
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
    // Version 1 fields whose 4 bytes a frame do not divide among three channels, and a
    // 'chnl' that names those three out of speaker order (a layout that owns a map).
    Bytes v1FourBytesAFrame;
    Put32(v1FourBytesAFrame, 1); Put32(v1FourBytesAFrame, 2); Put32(v1FourBytesAFrame, 4); Put32(v1FourBytesAFrame, 2);
    const Bytes threeOutOfOrder = Atom("chnl", {0, 0, 0, 0, 1, 0, 2, 0, 1});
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
        {"version 1 frames that do not divide among the stated channels", MediaKind::Sound,
         Entry("twos", SoundFields(1, 2, 16, 44100u << 16, v1FourBytesAFrame), threeOutOfOrder), MapResult::Malformed},
    };
    for (const Case& c : cases) {
        CodecSetup setup;
        EXPECT_EQ(MapSampleDescription(c.kind, c.entry.data(), c.entry.size(), setup), c.expected) << c.what;
    }
    CodecSetup setup;
    EXPECT_EQ(MapSampleDescription(MediaKind::Video, nullptr, 0, setup), MapResult::Malformed);
}

} // namespace
