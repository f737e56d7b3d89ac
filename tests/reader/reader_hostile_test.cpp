// Movies whose descriptions claim what no real sound or picture has: the reader ranges every
// field before it computes with it, leaves out what it cannot play and opens with the rest.
// The suite's sanitizer build runs these with undefined behaviour halting the test.
#include "reader_test_support.h"

#include "dshow/dxva.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace readertest;

namespace {

constexpr uint32_t Rate(uint32_t hz) { return hz << 16; }

// A sound description's channels and sample size, as the file states them, beside a short
// video track, so that the movie opens whatever becomes of its sound.
struct SoundClaim {
    const char* name;
    int16_t channels;
    int16_t sampleSize;
    bool bSoundPlays;
    WORD nBlockAlign;  // when it plays
};

const SoundClaim kSoundClaims[] = {
    {"all_ones", int16_t(0xFFFF), int16_t(0xFFFF), false, 0},
    {"max_positive", 0x7FFF, 0x7FFF, false, 0},
    {"no_channels", 0, 16, false, 0},
    {"seventeen_channels", 17, 16, false, 0},
    {"sixteen_channels", 16, 16, true, 32},
    {"stereo_16", 2, 16, true, 4},
};

class ReaderAbsurdSound : public ::testing::TestWithParam<SoundClaim> {};

TEST_P(ReaderAbsurdSound, RangedBeforeArithmetic)
{
    const SoundClaim& c = GetParam();
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    qtfixture::Track sound = qtfixture::SoundTrack(Rate(8000), 2, 16, 800);
    sound.sound.channels = c.channels;
    sound.sound.sampleSize = c.sampleSize;
    // The frames' bytes as a version 1 description states them: what the absurd claims
    // would make of them is no file to write.
    sound.sound.version = 1;
    sound.sound.bytesPerFrame = c.bSoundPlays ? c.nBlockAlign : 4;
    sound.sound.bytesPerPacket = 2;
    sound.sound.bytesPerSample = 2;
    m.tracks.push_back(sound);
    m.tracks.push_back(GreyVideoTrack(16, 16, 600, 60, 5));
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(m, std::string("absurd-sound-") + c.name + ".mov", &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_NE(reader->m_VideoTrack, nullptr);
    if (!c.bSoundPlays) {
        EXPECT_EQ(reader->m_AudioTrack, nullptr);
        // The video keeps its own clock, not a sample rate of sound that is not played.
        EXPECT_EQ(reader->m_StreamTimeScale, 600);
        return;
    }
    ASSERT_NE(reader->m_AudioTrack, nullptr);
    EXPECT_EQ(reader->m_wfx.nBlockAlign, c.nBlockAlign);
    EXPECT_EQ(reader->m_wfx.nAvgBytesPerSec, DWORD(c.nBlockAlign) * 8000u);
}

INSTANTIATE_TEST_SUITE_P(Claims, ReaderAbsurdSound, ::testing::ValuesIn(kSoundClaims),
                         [](const auto& info) { return std::string(info.param.name); });

// A 'colr' atom of the given kind with primaries, transfer and matrix codes.
std::vector<uint8_t> ColrAtom(const char (&kind)[5], uint16_t primaries, uint16_t transfer,
                              uint16_t matrix)
{
    std::vector<uint8_t> atom = {0, 0, 0, 0, 'c', 'o', 'l', 'r'};
    for (int i = 0; i < 4; ++i)
        atom.push_back(uint8_t(kind[i]));
    for (const uint16_t v : {primaries, transfer, matrix}) {
        atom.push_back(uint8_t(v >> 8));
        atom.push_back(uint8_t(v & 0xFF));
    }
    if (kind[3] == 'x')
        atom.push_back(0x80);  // full range
    atom[3] = uint8_t(atom.size());
    return atom;
}

// Codes past every table (0xFFFF, and the first past the codec library's enumerations) are
// unspecified colour, not values forced into an enumeration that cannot hold them; the movie
// plays with the size rule's colour.
TEST(ReaderAbsurdColour, CodesOutsideTheTablesAreUnspecified)
{
    struct Case {
        const char* name;
        uint16_t primaries, transfer, matrix;
    };
    const Case cases[] = {
        {"all_ones", 0xFFFF, 0xFFFF, 0xFFFF},
        {"past_tables", 23, 19, 18},
        {"primaries_only", 0xFFFF, 1, 1},
    };
    for (const char* kind : {"nclx", "nclc"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind) + " " + c.name);
            qtfixture::Movie m;
            m.movieTimeScale = 600;
            qtfixture::Track video = GreyVideoTrack(16, 16, 600, 60, 3);
            char k[5] = {kind[0], kind[1], kind[2], kind[3], 0};
            video.descriptionExtension = ColrAtom(reinterpret_cast<const char(&)[5]>(k),
                                                  c.primaries, c.transfer, c.matrix);
            m.tracks.push_back(video);
            HRESULT hr = E_FAIL;
            auto reader = OpenFixture(m, std::string("absurd-colr-") + kind + c.name + ".mov", &hr);
            ASSERT_EQ(hr, S_OK);
            ASSERT_NE(reader->m_VideoTrack, nullptr);
            BYTE* pbTopRow = nullptr;
            LONG lRowBytes = 0;
            ASSERT_EQ(reader->SetPixelFormat(k32BGRAPixelFormat), S_OK);
            EXPECT_EQ(reader->ReadVideoFrame(0, nullptr, nullptr, &pbTopRow, &lRowBytes), S_OK);
            ASSERT_NE(pbTopRow, nullptr);
        }
    }
}

}  // namespace
