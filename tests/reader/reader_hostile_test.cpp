// Movies whose descriptions claim what no real sound or picture has: the reader ranges every
// field before it computes with it, leaves out what it cannot play and opens with the rest.
// The suite's sanitizer build runs these with undefined behaviour halting the test.
#include "reader_test_support.h"

#include "dshow/dxva.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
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
    {"sixty_five_channels", 65, 16, false, 0},
    {"sixty_four_channels", 64, 16, true, 128},
    {"stereo_16", 2, 16, true, 4},
};

void PrintTo(const SoundClaim& c, std::ostream* os) { *os << c.name; }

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

namespace {

// Every frame the reader hands out from frame 0 on, at most cLimit of them (a regression
// stops there rather than writing gigabytes), as 16-bit samples of every channel.
std::vector<int16_t> ReadSound(CQuickTimeMovieReader& reader, DWORD cLimit, HRESULT* phrEnd)
{
    std::vector<int16_t> samples;
    DWORD dwFrame = 0;
    *phrEnd = E_FAIL;
    while (dwFrame < cLimit) {
        DWORD cFrames = 4096, dwEcho = 0;
        BYTE* pb = nullptr;
        const HRESULT hr = reader.ReadAudio(dwFrame, &dwEcho, &cFrames, &pb);
        if (hr != S_OK || cFrames == 0) {
            *phrEnd = hr;
            break;
        }
        const size_t count = size_t(cFrames) * reader.m_wfx.nChannels;
        const auto* ps = reinterpret_cast<const int16_t*>(pb);
        samples.insert(samples.end(), ps, ps + count);
        dwFrame += cFrames;
    }
    return samples;
}

// Empty edits and edits past the media are silence only where they keep the sound in step
// with something: up to the end of the last media sample that the sound or the video shows.
// The sound is 0.1 s (800 frames at 8 kHz) of 'twos'; movie time is at 600.
struct SilenceCase {
    const char* name;
    int16_t channels;
    std::vector<qtfixture::Edit> edits;
    uint32_t cVideoFrames;     // 0: a sound-only movie; else frames of 60 ticks (0.1 s)
    DWORD cFrames;             // what the sound stream holds
    DWORD cLeadingSilence;     // frames of silence before the sound's first sample
};

const SilenceCase kSilenceCases[] = {
    {"one_huge_trailing_empty_edit_16ch", 16, {{60, 0}, {0x7FFFFF00u, -1}}, 0, 800, 0},
    {"a_thousand_empty_edits_of_1000_s", 2, [] {
         std::vector<qtfixture::Edit> e = {{60, 0}};
         e.insert(e.end(), 1000, qtfixture::Edit{600000, -1});
         return e;
     }(), 0, 800, 0},
    {"an_edit_of_1000_s_over_0.1_s", 2, {{600000, 0}}, 0, 800, 0},
    {"a_leading_gap_stays", 2, {{600, -1}, {60, 0}, {600000, -1}}, 0, 8000 + 800, 8000},
    {"silence_keeps_step_with_longer_video", 2, {{60, 0}, {600000, -1}}, 10, 8000, 0},
    {"video_as_long_as_the_sound", 2, {{60, 0}, {600000, -1}}, 1, 800, 0},
};

void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }

class ReaderSilenceBound : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(ReaderSilenceBound, EndsWithTheLastMediaSample)
{
    const SilenceCase& c = GetParam();
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    qtfixture::Track sound = TwosTrack(Rate(8000), c.channels, 800);
    sound.writeEdits = true;
    sound.edits = c.edits;
    m.tracks.push_back(sound);
    if (c.cVideoFrames > 0)
        m.tracks.push_back(GreyVideoTrack(16, 16, 600, 60, c.cVideoFrames));
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(m, std::string("silence-") + c.name + ".mov", &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(reader->m_AudioTrack, nullptr);
    EXPECT_EQ(DWORD(reader->m_AudioDuration), c.cFrames);
    REFERENCE_TIME rtDuration = 0;
    WAVEFORMATEX wfx;
    ASSERT_EQ(reader->GetAudioFormat(&wfx, &rtDuration), S_OK);
    EXPECT_EQ(rtDuration, REFERENCE_TIME(c.cFrames) * 10000000 / 8000);

    HRESULT hrEnd = S_OK;
    const std::vector<int16_t> samples = ReadSound(*reader, c.cFrames + 100000, &hrEnd);
    EXPECT_EQ(hrEnd, S_FALSE) << "the stream ends with end of stream";
    ASSERT_EQ(samples.size(), size_t(c.cFrames) * size_t(c.channels));
    // The sound itself plays where its edit puts it, and only silence comes before it.
    for (DWORD f = 0; f < c.cLeadingSilence; ++f)
        ASSERT_EQ(samples[size_t(f) * size_t(c.channels)], 0) << "frame " << f;
    for (uint32_t f = 0; f < 800; ++f)
        for (int ch = 0; ch < c.channels; ++ch)
            ASSERT_EQ(samples[(size_t(c.cLeadingSilence) + f) * size_t(c.channels) + size_t(ch)],
                      SoundValue(f, ch))
                << "frame " << f << " channel " << ch;
}

INSTANTIATE_TEST_SUITE_P(Edits, ReaderSilenceBound, ::testing::ValuesIn(kSilenceCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace

namespace {

// A frame that stays on screen across edit boundaries is one frame with the whole span as its
// duration; everything else keeps its times. Movie and media both count milliseconds; the
// video's samples are 3 s frames, grey levels GreyOfFrame(i).
struct SpanCase {
    const char* name;
    uint32_t cSamples;
    std::vector<qtfixture::Edit> edits;
    std::vector<std::pair<LONGLONG, LONGLONG>> frames;  // start and duration in ms, in order
};

std::vector<qtfixture::Edit> Repeat(qtfixture::Edit edit, int count, int64_t step)
{
    std::vector<qtfixture::Edit> edits;
    for (int i = 0; i < count; ++i) {
        edits.push_back(edit);
        edit.mediaTime += step;
    }
    return edits;
}

const SpanCase kSpanCases[] = {
    {"one_frame_2000_repeated_edits", 1, Repeat({1, 0}, 2000, 0), {{0, 2000}}},
    {"one_frame_2000_contiguous_edits", 1, Repeat({1, 0}, 2000, 1), {{0, 2000}}},
    {"two_frames_alternating", 2, {{1, 0}, {1, 3000}, {1, 0}, {1, 3000}}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
    {"an_empty_edit_between", 1, {{5, 0}, {5, 0}, {5, -1}, {5, 0}}, {{0, 10}, {15, 5}}},
    {"cut_inside_then_the_next_frame", 2, {{100, 0}, {100, 200}, {100, 3000}}, {{0, 200}, {200, 100}}},
};

void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.name; }

class ReaderFrameSpan : public ::testing::TestWithParam<SpanCase> {};

TEST_P(ReaderFrameSpan, ASampleOnScreenAcrossEditsIsOneFrame)
{
    const SpanCase& c = GetParam();
    qtfixture::Movie m;
    m.movieTimeScale = 1000;
    qtfixture::Track video = GreyVideoTrack(16, 16, 1000, 3000, c.cSamples);
    video.writeEdits = true;
    video.edits = c.edits;
    m.tracks.push_back(video);
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(m, std::string("span-") + c.name + ".mov", &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(reader->SetPixelFormat(k32BGRAPixelFormat), S_OK);
    std::vector<std::pair<LONGLONG, LONGLONG>> frames;
    REFERENCE_TIME rtNext = 0;
    // At most a frame more than expected: a regression stops there.
    for (size_t i = 0; i <= c.frames.size(); ++i) {
        REFERENCE_TIME rtStart = 0, rtDuration = 0;
        BYTE* pbTopRow = nullptr;
        LONG lRowBytes = 0;
        if (reader->ReadVideoFrame(rtNext, &rtStart, &rtDuration, &pbTopRow, &lRowBytes) != S_OK)
            break;
        frames.push_back({rtStart / 10000, rtDuration / 10000});
        rtNext = rtStart + rtDuration;
    }
    EXPECT_EQ(frames, c.frames);
    // The frame on screen in the middle of the first one's span is that whole frame.
    const auto& first = c.frames.front();
    REFERENCE_TIME rtStart = -1, rtDuration = 0;
    ASSERT_EQ(reader->FindVideoFrame((first.first + first.second / 2) * 10000, IMovieReader::VideoFrameQuery::ShownAt,
                                     &rtStart, &rtDuration),
              S_OK);
    EXPECT_EQ(rtStart / 10000, first.first);
    EXPECT_EQ(rtDuration / 10000, first.second);
}

INSTANTIATE_TEST_SUITE_P(Edits, ReaderFrameSpan, ::testing::ValuesIn(kSpanCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
