// The PCM a sound track is delivered as: its channel count, depth and speakers, and the samples
// in Windows' speaker order, against the ffmpeg command's decode of the same file (within 1)
// or against the fixture's own samples.
#include "reader_test_support.h"

#include "decode_support.h"
#include "quicktime/CoreAudioTypes.h"
#include "win32/mmreg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

using namespace readertest;

namespace {

// What the delivered channels are to hold, from the reference decode.
enum class Expect {
    Same,         // the reference's channels, which ffmpeg gives in Windows' speaker order
    MonoIntoAll   // the one reference channel in every delivered channel
};

struct FfmpegCase {
    const char* name;
    const char* ffmpegArgs;
    WORD nChannels;
    WORD wBits;
    WORD wValidBits;
    DWORD dwChannelMask;
    const char* referenceFormat;  // the ffmpeg command's output format for the reference
    Expect expect;
};

#define SIX_SINES                                                                               \
    "-f lavfi -i \"aevalsrc=0.7*sin(2*PI*440*t)|0.7*sin(2*PI*550*t)|0.7*sin(2*PI*660*t)|"        \
    "0.7*sin(2*PI*110*t)|0.7*sin(2*PI*770*t)|0.7*sin(2*PI*880*t):c=5.1:s=48000:d=0.6\" "
#define EIGHT_SINES                                                                             \
    "-f lavfi -i \"aevalsrc=0.6*sin(2*PI*440*t)|0.6*sin(2*PI*550*t)|0.6*sin(2*PI*660*t)|"        \
    "0.6*sin(2*PI*110*t)|0.6*sin(2*PI*770*t)|0.6*sin(2*PI*880*t)|0.6*sin(2*PI*990*t)|"          \
    "0.6*sin(2*PI*330*t):c=7.1:s=48000:d=0.6\" "
#define NOISE_24 "-f lavfi -i anoisesrc=d=0.4:c=pink:r=48000:a=0.5 -ac 2 "
#define NOISE_AT(rate) "-f lavfi -i anoisesrc=d=0.4:c=pink:r=" rate ":a=0.5 -ac 2 "

constexpr DWORD k51 = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER |
                      SPEAKER_LOW_FREQUENCY | SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
constexpr DWORD kStereo = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
constexpr DWORD k51Side = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER |
                          SPEAKER_LOW_FREQUENCY | SPEAKER_SIDE_LEFT | SPEAKER_SIDE_RIGHT;
constexpr DWORD k71 = k51 | SPEAKER_SIDE_LEFT | SPEAKER_SIDE_RIGHT;

// Each fixture next to the command that makes it. The MP4 writer declares 2 channels for
// every AAC track; the MOV writer declares the real count and a 'chan' atom.
const FfmpegCase kFfmpegCases[] = {
    {"mono_aac.mp4", "-f lavfi -i sine=f=440:r=44100:d=0.6 -ac 1 -c:a aac -aac_pns 0",
     2, 16, 16, kStereo, "s16le", Expect::MonoIntoAll},
    // The MP4 entry's 2 is a template: the AudioSpecificConfig's 5.1 decides.
    {"surround_aac.mp4", SIX_SINES "-c:a aac -aac_pns 0", 6, 16, 16, k51, "s16le", Expect::Same},
    {"surround_aac.mov", SIX_SINES "-c:a aac -aac_pns 0", 6, 16, 16, k51, "s16le", Expect::Same},
    {"surround_pcm.mov", SIX_SINES "-c:a pcm_s16le", 6, 16, 16, k51, "s16le", Expect::Same},
    {"surround_alac.mov", SIX_SINES "-sample_fmt s16p -c:a alac", 6, 16, 16, k51, "s16le", Expect::Same},
    {"in24.mov", NOISE_24 "-c:a pcm_s24be", 2, 24, 24, kStereo, "s24le", Expect::Same},
    {"in32.mov", NOISE_24 "-c:a pcm_s32be", 2, 32, 32, kStereo, "s32le", Expect::Same},
    {"alac24.mov", NOISE_24 "-sample_fmt s32p -c:a alac", 2, 24, 24, kStereo, "s24le", Expect::Same},
    {"flac24.mp4", NOISE_24 "-sample_fmt s32 -c:a flac -strict -2", 2, 24, 24, kStereo, "s24le",
     Expect::Same},
    {"alac16.mov", NOISE_24 "-sample_fmt s16p -c:a alac", 2, 16, 16, kStereo, "s16le", Expect::Same},
    {"aac_stays_16.mov", NOISE_24 "-c:a aac -aac_pns 0", 2, 16, 16, kStereo, "s16le", Expect::Same},
    // Channels from the codec's configuration where the MP4 entry says 2: dac3, dec3, dOps and
    // the AudioSpecificConfig of 7.1.
    {"surround_ac3.mp4", SIX_SINES "-c:a ac3", 6, 16, 16, k51Side, "s16le", Expect::Same},
    {"surround_eac3.mp4", SIX_SINES "-c:a eac3", 6, 16, 16, k51Side, "s16le", Expect::Same},
    {"surround_opus.mp4", SIX_SINES "-c:a libopus", 6, 16, 16, k51, "s16le", Expect::Same},
    {"surround71_aac.mp4", EIGHT_SINES "-c:a aac -aac_pns 0", 8, 16, 16, k71, "s16le", Expect::Same},
    // Rates past 65535 Hz, which the MP4 entry writes as 0 and a MOV entry in its version 2
    // float: from the STREAMINFO, the ALAC and AAC configurations and the float.
    {"rate96_flac.mp4", NOISE_AT("96000") "-sample_fmt s32 -c:a flac -strict -2", 2, 24, 24, kStereo,
     "s24le", Expect::Same},
    {"rate96_alac.m4a", NOISE_AT("96000") "-sample_fmt s32p -c:a alac", 2, 24, 24, kStereo, "s24le",
     Expect::Same},
    {"rate96_aac.mp4", NOISE_AT("96000") "-c:a aac -aac_pns 0", 2, 16, 16, kStereo, "s16le", Expect::Same},
    {"rate88_pcm.mov", NOISE_AT("88200") "-c:a pcm_s16le", 2, 16, 16, kStereo, "s16le", Expect::Same},
    {"rate192_pcm.mov", NOISE_AT("192000") "-c:a pcm_s24le", 2, 24, 24, kStereo, "s24le", Expect::Same},
};

// The sample rate ffprobe reads for the first sound stream, 0 when it reads none.
long ProbedRate(const std::string& path)
{
    const std::string command = "ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate "
                                "-of csv=p=0 '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return 0;
    long rate = 0;
    if (std::fscanf(pipe, "%ld", &rate) != 1)
        rate = 0;
    pclose(pipe);
    return rate;
}

// Every frame the reader hands out from frame 0 on, as signed samples.
std::vector<int32_t> ReadWholeTrack(CQuickTimeMovieReader& reader)
{
    std::vector<int32_t> samples;
    const WORD wBytes = reader.m_wfx.wBitsPerSample / 8;
    DWORD dwFrame = 0;
    for (;;) {
        DWORD cFrames = 4096, dwEcho = 0;
        BYTE* pb = nullptr;
        if (reader.ReadAudio(dwFrame, &dwEcho, &cFrames, &pb) != S_OK || cFrames == 0)
            return samples;
        const size_t count = size_t(cFrames) * reader.m_wfx.nChannels;
        for (size_t i = 0; i < count; ++i, pb += wBytes) {
            uint32_t v = 0;
            for (WORD b = 0; b < wBytes; ++b)
                v |= uint32_t(pb[b]) << (8 * (b + 4 - wBytes));  // into the top bytes
            samples.push_back(int32_t(v) >> (8 * (4 - wBytes)));
        }
        dwFrame += cFrames;
    }
}

// The reference decode as signed samples of its format (floats scaled to 16 bits).
std::vector<double> ReadReference(const std::string& path, const char* format)
{
    const std::vector<uint8_t> bytes = qtdecode_test::ReadWholeFile(path);
    std::vector<double> out;
    if (std::strcmp(format, "f32le") == 0) {
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            float f;
            std::memcpy(&f, &bytes[i], 4);
            out.push_back(double(f) * 32768.0);
        }
        return out;
    }
    const size_t width = format[1] == '1' ? 2 : format[1] == '2' ? 3 : 4;
    for (size_t i = 0; i + width <= bytes.size(); i += width) {
        uint32_t v = 0;
        for (size_t b = 0; b < width; ++b)
            v |= uint32_t(bytes[i + b]) << (8 * (b + 4 - width));
        out.push_back(double(int32_t(v) >> (8 * (4 - width))));
    }
    return out;
}

class ReaderSoundFormat : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<qtdecode_test::ScratchDir>("soundformat");
        for (const FfmpegCase& c : kFfmpegCases) {
            const std::string movie = s_dir->Path(c.name);
            s_made[c.name] = qtdecode_test::Ffmpeg(std::string(c.ffmpegArgs) + " " + movie) &&
                             qtdecode_test::Ffmpeg("-i " + movie + " -map 0:a -f " +
                                                   c.referenceFormat + " " + movie + ".ref");
        }
    }
    static void TearDownTestSuite() { s_dir.reset(); }
    static std::unique_ptr<qtdecode_test::ScratchDir> s_dir;
    static std::map<std::string, bool> s_made;
};

std::unique_ptr<qtdecode_test::ScratchDir> ReaderSoundFormat::s_dir;
std::map<std::string, bool> ReaderSoundFormat::s_made;

TEST_F(ReaderSoundFormat, ChannelsDepthAndSpeakersAgainstTheFfmpegDecode)
{
    // Each case in a function of its own, so that a fatal failure ends that case alone.
    const auto check = [](const FfmpegCase& c) {
        ASSERT_TRUE(s_made[c.name]) << "ffmpeg could not make it";
        HRESULT hr = E_FAIL;
        auto reader = OpenReader(s_dir->Path(c.name), &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(reader->m_wfx.nChannels, c.nChannels);
        EXPECT_EQ(reader->m_wfx.nSamplesPerSec, DWORD(ProbedRate(s_dir->Path(c.name))));
        EXPECT_EQ(reader->m_wfx.wBitsPerSample, c.wBits);
        EXPECT_EQ(reader->m_wfx.nBlockAlign, c.nChannels * c.wBits / 8);
        EXPECT_EQ(reader->m_wValidBitsPerSample, c.wValidBits);
        EXPECT_EQ(reader->m_dwChannelMask, c.dwChannelMask);
        ASSERT_GT(reader->GetAudioBlockSize(), 0);

        const std::vector<int32_t> ours = ReadWholeTrack(*reader);
        const std::vector<double> reference =
            ReadReference(s_dir->Path(c.name) + ".ref", c.referenceFormat);
        const int refChannels = c.expect == Expect::MonoIntoAll ? 1 : c.nChannels;
        const size_t frames = std::min(ours.size() / c.nChannels, reference.size() / refChannels);
        // The sound is there: both decodes agree on most of its length.
        ASSERT_GT(frames, size_t(reader->m_wfx.nSamplesPerSec) / 3);
        size_t mismatches = 0;
        for (size_t f = 0; f < frames && mismatches < 5; ++f) {
            const double* ref = &reference[f * size_t(refChannels)];
            for (int ch = 0; ch < c.nChannels; ++ch) {
                const double want = c.expect == Expect::MonoIntoAll ? ref[0] : ref[ch];
                const int32_t got = ours[f * c.nChannels + size_t(ch)];
                if (std::fabs(double(got) - want) > 1.0) {
                    ADD_FAILURE() << "frame " << f << " channel " << ch << ": " << got << " not "
                                  << want;
                    ++mismatches;
                }
            }
        }
    };
    for (const FfmpegCase& c : kFfmpegCases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

// A 'chan' atom: version and flags, tag, bitmap, then one 20-byte description per label.
std::vector<uint8_t> ChanAtom(uint32_t tag, const std::vector<uint32_t>& labels)
{
    std::vector<uint8_t> a;
    auto put32 = [&a](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            a.push_back(uint8_t(v >> s));
    };
    put32(uint32_t(24 + 20 * labels.size()));
    put32(FourCC("chan"));
    put32(0);
    put32(tag);
    put32(0);
    put32(uint32_t(labels.size()));
    for (uint32_t label : labels) {
        put32(label);
        for (int i = 0; i < 4; ++i)
            put32(0);
    }
    return a;
}

struct StoredOrderCase {
    const char* what;
    int16_t channels;
    uint32_t tag;
    std::vector<uint32_t> labels;
    DWORD dwChannelMask;
    std::vector<int> storedOfDelivered;  // the stored channel each delivered one carries
};

TEST(ReaderSoundOrder, ChannelsComeInWindowsSpeakerOrderWhateverOrderTheTrackStores)
{
    const StoredOrderCase cases[] = {
        // MPEG_5_1_D: C L R Ls Rs LFE.
        {"tag MPEG_5_1_D", 6, (124u << 16) | 6, {}, k51, {1, 2, 0, 5, 3, 4}},
        // Labels L R LFE C.
        {"labels", 4, 0, {1, 2, 4, 3},
         SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY,
         {0, 1, 3, 2}},
        // No 'chan' at all: the count's usual speakers, in the stored order.
        {"no layout", 6, 0xFFFFFFFF, {}, k51, {0, 1, 2, 3, 4, 5}},
    };
    for (const StoredOrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        qtfixture::Movie m;
        m.movieTimeScale = 44100;
        qtfixture::Track t = TwosTrack(44100u << 16, c.channels, 5000);
        if (c.tag != 0xFFFFFFFF)
            t.descriptionExtension = ChanAtom(c.tag, c.labels);
        m.tracks.push_back(t);
        HRESULT hr = E_FAIL;
        auto reader = OpenFixture(m, "stored_order.mov", &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(reader->m_dwChannelMask, c.dwChannelMask);
        ASSERT_GT(reader->GetAudioBlockSize(), 0);
        const std::vector<int32_t> ours = ReadWholeTrack(*reader);
        ASSERT_EQ(ours.size(), 5000u * c.channels);
        for (uint32_t f = 0; f < 5000; ++f)
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ(ours[f * c.channels + ch], SoundValue(f, c.storedOfDelivered[ch]))
                    << "frame " << f << " channel " << ch;
    }
}

// Version 2 linear PCM, 24-bit little-endian: delivered at 24 bits, every sample as stored.
TEST(ReaderSoundDepth, VersionTwoLinearPcmKeepsItsTwentyFourBits)
{
    constexpr uint32_t kFrames = 3000;
    auto value = [](uint32_t frame, int ch) {
        return int32_t((frame * 2654435761u + uint32_t(ch) * 40503u) % 16777216u) - 8388608;
    };
    qtfixture::Movie m;
    m.movieTimeScale = 48000;
    qtfixture::Track t = qtfixture::SoundTrack(48000u << 16, 2, 24, kFrames, FourCC("lpcm"));
    t.sound.version = 2;
    t.sound.sampleRate = 48000.0;
    t.sound.constBitsPerChannel = 24;
    t.sound.formatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    t.sound.constBytesPerPacket = 6;
    t.sound.constFramesPerPacket = 1;
    t.content = [value](uint32_t first, uint32_t size) {
        std::string bytes(size, '\0');
        for (uint32_t i = 0; i + 6 <= size; i += 6)
            for (int ch = 0; ch < 2; ++ch) {
                const uint32_t v = uint32_t(value(first + i / 6, ch));
                for (int b = 0; b < 3; ++b)
                    bytes[i + uint32_t(ch) * 3 + uint32_t(b)] = char(v >> (8 * b));
            }
        return bytes;
    };
    m.tracks.push_back(t);
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(m, "lpcm24.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(reader->m_wfx.wBitsPerSample, 24);
    EXPECT_EQ(reader->m_wValidBitsPerSample, 24);
    ASSERT_GT(reader->GetAudioBlockSize(), 0);
    const std::vector<int32_t> ours = ReadWholeTrack(*reader);
    ASSERT_EQ(ours.size(), size_t(kFrames) * 2);
    for (uint32_t f = 0; f < kFrames; ++f)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(ours[f * 2 + ch], value(f, ch)) << "frame " << f << " channel " << ch;
}

}  // namespace
