// Uncompressed sound as writers other than QuickTime store it: ISO PCM ('ipcm', 'fpcm' with
// 'pcmC'), and PCM stored as blocks of many frames a sample or a frame a chunk, without an
// edit list. Each plays the same frames as the QuickTime form of the same sound.
#include "reader_test_support.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace readertest;

namespace {

constexpr uint32_t kRate = 8000;
constexpr uint32_t kFrames = 5000;  // not a whole number of blocks

// Every frame the reader delivers from dwStart to the end, as bytes; the reader's format in
// *pwfx. Empty when the movie does not open.
std::vector<BYTE> ReadFrom(const qtfixture::Movie& movie, DWORD dwStart, WAVEFORMATEX* pwfx)
{
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(movie, "pcm-layout.mov", &hr);
    std::vector<BYTE> out;
    EXPECT_EQ(hr, S_OK) << reader->OpenFailureText();
    if (hr != S_OK || reader->m_AudioTrack == nullptr)
        return out;
    *pwfx = reader->m_wfx;
    DWORD dwNext = dwStart;
    for (int cReads = 0; cReads < 1000; ++cReads) {
        DWORD dwEcho = 0, cFrames = 777;
        BYTE* pb = nullptr;
        if (reader->ReadAudio(dwNext, &dwEcho, &cFrames, &pb) != S_OK || cFrames == 0)
            break;
        out.insert(out.end(), pb, pb + size_t(cFrames) * reader->m_wfx.nBlockAlign);
        dwNext += cFrames;
    }
    return out;
}

void Put(std::string& bytes, size_t at, uint64_t value, int cb, bool bigEndian)
{
    for (int k = 0; k < cb; ++k)
        bytes[at + size_t(k)] = char(value >> (8 * (bigEndian ? cb - 1 - k : k)));
}

// The fixture's sound value for a frame and channel in one stored form: integers of `bits`
// bits (the 16-bit value shifted up) or floats of `bits` bits (the value over 32768).
std::string Encode(int channels, uint32_t first, uint32_t size, int bits, bool isFloat, bool bigEndian)
{
    std::string bytes(size, '\0');
    const uint32_t cbSample = uint32_t(bits / 8), cbFrame = cbSample * uint32_t(channels);
    for (uint32_t i = 0; i + cbFrame <= size; i += cbFrame) {
        for (int c = 0; c < channels; ++c) {
            const int16_t v = SoundValue(first + i / cbFrame, c);
            uint64_t stored;
            if (isFloat && bits == 32) {
                const float f = float(v) / 32768.0f;
                uint32_t u;
                std::memcpy(&u, &f, 4);
                stored = u;
            } else if (isFloat) {
                const double d = double(v) / 32768.0;
                std::memcpy(&stored, &d, 8);
            } else {
                stored = uint64_t(int64_t(v) * (int64_t(1) << (bits - 16)));
            }
            Put(bytes, i + uint32_t(c) * cbSample, stored, int(cbSample), bigEndian);
        }
    }
    return bytes;
}

std::vector<uint8_t> Box(const char (&type)[5], const std::vector<uint8_t>& body)
{
    const uint32_t size = uint32_t(8 + body.size());
    std::vector<uint8_t> out = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

qtfixture::Track PcmTrack(uint32_t codec, int bits, bool isFloat, bool bigEndian, std::vector<uint8_t> extension)
{
    const int16_t channels = 2;
    qtfixture::Track t = qtfixture::SoundTrack(kRate << 16, channels, int16_t(bits), kFrames, codec, 512);
    t.descriptionExtension = std::move(extension);
    t.content = [=](uint32_t first, uint32_t size) { return Encode(channels, first, size, bits, isFloat, bigEndian); };
    return t;
}

// 'pcmC': version and flags, format flags (bit 0: little-endian), sample size.
std::vector<uint8_t> PcmConfig(bool littleEndian, int bits)
{
    return Box("pcmC", {0, 0, 0, 0, uint8_t(littleEndian ? 1 : 0), uint8_t(bits)});
}

const std::vector<uint8_t> kLittleEndianAtom = Box("enda", {0, 1});

TEST(ReaderPcmLayouts, IsoPcmPlaysAsItsQuickTimeTwin)
{
    const struct {
        const char* situation;
        int bits;
        bool isFloat, bigEndian;
        uint32_t twinCodec;  // the QuickTime form of the same samples
        bool twinNeedsEnda;
    } cases[] = {
        {"ipcm 16 big-endian", 16, false, true, FourCC("twos"), false},
        {"ipcm 16 little-endian", 16, false, false, FourCC("sowt"), false},
        {"ipcm 24 big-endian", 24, false, true, FourCC("in24"), false},
        {"ipcm 24 little-endian", 24, false, false, FourCC("in24"), true},
        {"ipcm 32 big-endian", 32, false, true, FourCC("in32"), false},
        {"ipcm 32 little-endian", 32, false, false, FourCC("in32"), true},
        {"fpcm 32 big-endian", 32, true, true, FourCC("fl32"), false},
        {"fpcm 32 little-endian", 32, true, false, FourCC("fl32"), true},
        {"fpcm 64 big-endian", 64, true, true, FourCC("fl64"), false},
        {"fpcm 64 little-endian", 64, true, false, FourCC("fl64"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        qtfixture::Movie iso, twin;
        iso.movieTimeScale = twin.movieTimeScale = int32_t(kRate);
        iso.tracks.push_back(PcmTrack(c.isFloat ? FourCC("fpcm") : FourCC("ipcm"), c.bits, c.isFloat, c.bigEndian,
                                      PcmConfig(!c.bigEndian, c.bits)));
        twin.tracks.push_back(PcmTrack(c.twinCodec, c.bits, c.isFloat, c.bigEndian,
                                       c.twinNeedsEnda ? kLittleEndianAtom : std::vector<uint8_t>{}));
        WAVEFORMATEX wfxIso{}, wfxTwin{};
        const std::vector<BYTE> fromIso = ReadFrom(iso, 0, &wfxIso);
        const std::vector<BYTE> fromTwin = ReadFrom(twin, 0, &wfxTwin);
        ASSERT_EQ(fromTwin.size(), size_t(kFrames) * wfxTwin.nBlockAlign) << "the twin plays whole";
        EXPECT_EQ(std::memcmp(&wfxIso, &wfxTwin, sizeof(wfxIso)), 0);
        EXPECT_TRUE(fromIso == fromTwin) << "the same frames";
        // Integers keep their depth; floats come as the pin's integer depth. At 16 bits the
        // delivered frames are the fixture's values themselves.
        EXPECT_EQ(wfxIso.wFormatTag, WAVE_FORMAT_PCM);
        if (c.bits == 16 && fromIso.size() >= 8) {
            EXPECT_EQ(int16_t(fromIso[0] | (fromIso[1] << 8)), SoundValue(0, 0));
            EXPECT_EQ(int16_t(fromIso[6] | (fromIso[7] << 8)), SoundValue(1, 1));
        }
    }
}

TEST(ReaderPcmLayouts, IsoPcmTakesItsChannelsAndSpeakersFromChnl)
{
    // Six channels of 16-bit little-endian ISO PCM in an entry whose template says two, as ISO
    // writers store it: 'pcmC' for the samples, 'chnl' for the channels (5.1 by its layout
    // code, or its six speaker positions L R C LFE Lsr Rsr), each frame 12 bytes.
    const std::vector<uint8_t> code51 = Box("chnl", {0, 0, 0, 0, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::vector<uint8_t> listed51 = Box("chnl", {0, 0, 0, 0, 1, 0, 0, 1, 2, 3, 8, 9});
    const struct {
        const char* situation;
        std::vector<uint8_t> chnl;
    } cases[] = {
        {"a defined layout", code51},
        {"a list of speaker positions", listed51},
    };
    constexpr int kChannels = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        qtfixture::Movie movie;
        movie.movieTimeScale = int32_t(kRate);
        qtfixture::Track t = PcmTrack(FourCC("ipcm"), 16, false, false, PcmConfig(true, 16));
        t.descriptionExtension.insert(t.descriptionExtension.end(), c.chnl.begin(), c.chnl.end());
        t.constantSize = kChannels * 2;
        t.content = [](uint32_t first, uint32_t size) {
            return Encode(kChannels, first, size, 16, false, false);
        };
        movie.tracks.push_back(t);

        HRESULT hr = E_FAIL;
        auto reader = OpenFixture(movie, "pcm-chnl.mov", &hr);
        ASSERT_EQ(hr, S_OK) << reader->OpenFailureText();
        ASSERT_NE(reader->m_AudioTrack, nullptr);
        EXPECT_EQ(reader->m_wfx.nChannels, kChannels);
        EXPECT_EQ(reader->m_wfx.nBlockAlign, kChannels * 2);
        EXPECT_EQ(reader->m_dwChannelMask, DWORD(0x3F));
        WAVEFORMATEX wfx{};
        const std::vector<BYTE> got = ReadFrom(movie, 0, &wfx);
        ASSERT_EQ(got.size(), size_t(kFrames) * kChannels * 2);
        const std::string source = Encode(kChannels, 0, uint32_t(got.size()), 16, false, false);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), source.begin(), source.end(),
                               [](BYTE a, char b) { return a == BYTE(b); }))
            << "the source's frames, channel for channel";
    }
}

// 16-bit stereo 'twos' of cFrames frames at rate, laid out as another writer rechunks it,
// without an edit list.
qtfixture::Track Rechunked(uint32_t rate, uint32_t cFrames, uint32_t framesPerSample, uint32_t samplesPerChunk)
{
    qtfixture::Track t = TwosTrack(rate << 16, 2, cFrames);
    if (framesPerSample > 1) {
        t.durations.clear();
        t.sizes.clear();
        t.constantSize = 0;
        for (uint32_t f = 0; f < cFrames; f += framesPerSample) {
            const uint32_t n = std::min(framesPerSample, cFrames - f);
            t.durations.push_back(n);
            t.sizes.push_back(n * 4);
        }
        // The writer is handed the first sample of each chunk: its first frame follows.
        t.content = [framesPerSample](uint32_t firstSample, uint32_t size) {
            return TwosContent(2, firstSample * framesPerSample, size);
        };
    }
    t.samplesPerChunk = samplesPerChunk;
    return t;
}

TEST(ReaderPcmLayouts, RechunkedPcmPlaysEveryFrameFromAnyStart)
{
    const struct {
        const char* situation;
        uint32_t rate, cFrames, framesPerSample, samplesPerChunk;
    } cases[] = {
        {"a frame a sample, a sample a chunk", kRate, kFrames, 1, 1},
        {"1024 frames a sample, a sample a chunk", kRate, kFrames, 1024, 1},
        {"1024 frames a sample, three samples a chunk", kRate, kFrames, 1024, 3},
        {"100 frames a sample, a sample a chunk", kRate, kFrames, 100, 1},
        {"4096 frames a sample, 3 s at 48 kHz", 48000, 144000, 4096, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        qtfixture::Movie movie;
        movie.movieTimeScale = 1000;
        movie.tracks.push_back(Rechunked(c.rate, c.cFrames, c.framesPerSample, c.samplesPerChunk));
        for (DWORD dwStart : {0u, 1u, c.cFrames * 13 / 30, c.cFrames - 1}) {
            WAVEFORMATEX wfx{};
            const std::vector<BYTE> got = ReadFrom(movie, dwStart, &wfx);
            ASSERT_EQ(wfx.nBlockAlign, 4);
            ASSERT_EQ(got.size(), size_t(c.cFrames - dwStart) * 4) << "from " << dwStart;
            size_t f = 0;
            for (; f < got.size() / 4; ++f) {
                const BYTE* p = got.data() + f * 4;
                if (int16_t(p[0] | (p[1] << 8)) != SoundValue(uint32_t(dwStart + f), 0) ||
                    int16_t(p[2] | (p[3] << 8)) != SoundValue(uint32_t(dwStart + f), 1))
                    break;
            }
            EXPECT_EQ(f, got.size() / 4) << "from " << dwStart << ": frame " << dwStart + f << " differs";
        }
    }
}

}  // namespace
