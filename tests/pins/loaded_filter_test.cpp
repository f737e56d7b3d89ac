// The filter with real movies and the pins it makes for them: pins and identifiers, the file
// name after a successful Load, a repeated Load, whole movies played through a graph, and many
// filters at once. The movies are written by the QuickTime layer's fixture writer: raw video
// and big-endian PCM that the reader decodes exactly.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "PinTestSupport.h"
#include "fixture_writer.h"

namespace {

using pintest::GraphUnderTest;
using pintest::LoadedFilter;
using pintest::PinNamed;
using pintest::SamplesOf;
using pintest::ScratchFolder;
using pintest::Utf16;
using runtime::SinkEvent;

// 32 x 24 raw video, 30 frames of 20 ticks at 600 (1 s), and/or 1 s of 16-bit stereo at
// 44.1 kHz.
std::string WriteTestMovie(const std::string& name, bool bVideo, bool bSound,
                           uint32_t cSoundFrames = 44100) {
    qtfixture::Movie movie;
    movie.movieTimeScale = 600;
    if (bVideo) movie.tracks.push_back(qtfixture::VideoTrack(32, 24, 24, 600, 20, 30));
    if (bSound) movie.tracks.push_back(qtfixture::SoundTrack(44100u << 16, 2, 16, cSoundFrames));
    const std::string path = (ScratchFolder() / name).string();
    EXPECT_TRUE(qtfixture::WriteFile(path, qtfixture::WriteMovie(movie)));
    return path;
}

struct PinFacts {
    std::u16string name;
    std::u16string id;
};

std::vector<PinFacts> PinsOf(IBaseFilter* pFilter) {
    std::vector<PinFacts> pins;
    IEnumPins* pEnum = nullptr;
    EXPECT_EQ(pFilter->EnumPins(&pEnum), S_OK);
    IPin* pPin = nullptr;
    while (pEnum->Next(1, &pPin, nullptr) == S_OK) {
        PIN_INFO info{};
        EXPECT_EQ(pPin->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(info.dir, PINDIR_OUTPUT);
        if (info.pFilter) info.pFilter->Release();
        LPWSTR pId = nullptr;
        EXPECT_EQ(pPin->QueryId(&pId), S_OK);
        pins.push_back({info.achName, pId});
        CoTaskMemFree(pId);
        // The identifier finds the same pin.
        IPin* pFound = nullptr;
        EXPECT_EQ(pFilter->FindPin(pins.back().id.c_str(), &pFound), S_OK);
        EXPECT_EQ(pFound, pPin);
        if (pFound) pFound->Release();
        pPin->Release();
    }
    pEnum->Release();
    return pins;
}

TEST(PinsLoadedFilter, PinsAndIdentifiers) {
    struct Row {
        const char* what;
        bool bVideo, bSound;
        std::vector<std::pair<std::u16string, std::u16string>> pins;
    };
    const Row rows[] = {
        {"video and sound", true, true, {{u"Video", u"1"}, {u"Audio", u"2"}}},
        {"sound only", false, true, {{u"Audio", u"1"}}},
        {"video only", true, false, {{u"Video", u"1"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path =
            WriteTestMovie(std::string(row.what) + ".mov", row.bVideo, row.bSound);
        LoadedFilter f;
        ASSERT_EQ(f.pFilter->Load(Utf16(path).c_str(), nullptr), S_OK);
        const auto pins = PinsOf(f.pFilter);
        ASSERT_EQ(pins.size(), row.pins.size());
        for (size_t i = 0; i < pins.size(); ++i) {
            EXPECT_TRUE(pins[i].name == row.pins[i].first);
            EXPECT_TRUE(pins[i].id == row.pins[i].second);
        }
    }
}

TEST(PinsLoadedFilter, CurrentFileIsAFreshCopyOfANonAsciiName) {
    // "clip-é-日本.mov" in UTF-8 on disk, in UTF-16 for Load.
    const std::string utf8Name = "clip-\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.mov";
    const std::string path = WriteTestMovie(utf8Name, true, true);
    const std::string folder = ScratchFolder().string() + "/";
    const std::u16string wide = Utf16(folder) + u"clip-\u00E9-\u65E5\u672C.mov";

    LoadedFilter f;
    ASSERT_EQ(f.pFilter->Load(wide.c_str(), nullptr), S_OK);
    LPOLESTR pFirst = nullptr, pSecond = nullptr;
    AM_MEDIA_TYPE mt{};
    mt.lSampleSize = 12345;
    ASSERT_EQ(f.pFilter->GetCurFile(&pFirst, &mt), S_OK);
    ASSERT_EQ(f.pFilter->GetCurFile(&pSecond, nullptr), S_OK);
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_NE(pFirst, pSecond);
    EXPECT_TRUE(std::u16string(pFirst) == wide);
    EXPECT_TRUE(std::u16string(pSecond) == wide);
    EXPECT_EQ(mt.lSampleSize, 12345u);
    CoTaskMemFree(pFirst);
    CoTaskMemFree(pSecond);
}

TEST(PinsLoadedFilter, ARepeatedLoadIsRefusedAndChangesNothing) {
    const std::string both = WriteTestMovie("both.mov", true, true);
    const std::string sound = WriteTestMovie("sound.mov", false, true);
    LoadedFilter f;
    ASSERT_EQ(f.pFilter->Load(Utf16(both).c_str(), nullptr), S_OK);
    CQuickTimeMovieReader* pReader = f.pFilter->m_pReader;
    EXPECT_EQ(f.pFilter->Load(Utf16(sound).c_str(), nullptr), E_UNEXPECTED);
    EXPECT_EQ(f.pFilter->m_pReader, pReader);
    EXPECT_EQ(PinsOf(f.pFilter).size(), 2u);
    LPOLESTR pName = nullptr;
    ASSERT_EQ(f.pFilter->GetCurFile(&pName, nullptr), S_OK);
    EXPECT_TRUE(std::u16string(pName) == Utf16(both));
    CoTaskMemFree(pName);
}

// What one whole run of the movie delivered.
struct Played {
    std::vector<runtime::SinkSample> video, sound;
    bool bAborted = false;
};

Played PlayWholeMovie(CMovieSourceFilter* pFilter, LONGLONG llStart) {
    Played played;
    GraphUnderTest g(pFilter);
    runtime::SinkOptions options;
    runtime::CSinkFilter* pVideoSink = g.Connect(PinNamed(pFilter, u"1"), nullptr, options);
    runtime::CSinkFilter* pSoundSink = g.Connect(PinNamed(pFilter, u"2"), nullptr, options);
    if (llStart != 0) {
        IMediaSeeking* pSeeking = nullptr;
        for (const char16_t* pszId : {u"1", u"2"}) {
            PinNamed(pFilter, pszId)
                ->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking));
            LONGLONG ll = llStart;
            EXPECT_EQ(pSeeking->SetPositions(&ll, AM_SEEKING_AbsolutePositioning, nullptr,
                                             AM_SEEKING_NoPositioning),
                      S_OK);
            pSeeking->Release();
        }
    }
    EXPECT_TRUE(SUCCEEDED(g.Run()));
    EXPECT_TRUE(pVideoSink->WaitForEndOfStream(30000));
    EXPECT_TRUE(pSoundSink->WaitForEndOfStream(30000));
    played.video = SamplesOf(pVideoSink->Events());
    played.sound = SamplesOf(pSoundSink->Events());
    for (LONG lCode : g.TakeEventCodes())
        played.bAborted = played.bAborted || lCode == EC_ERRORABORT;
    EXPECT_TRUE(SUCCEEDED(g.Stop()));
    return played;
}

TEST(PinsLoadedFilter, AWholeMoviePlaysFromTheStartAndFromASeek) {
    const std::string path = WriteTestMovie("play.mov", true, true);
    LoadedFilter f;
    ASSERT_EQ(f.pFilter->Load(Utf16(path).c_str(), nullptr), S_OK);

    const Played fromStart = PlayWholeMovie(f.pFilter, 0);
    EXPECT_FALSE(fromStart.bAborted);
    ASSERT_EQ(fromStart.video.size(), 30u);
    for (size_t i = 0; i < fromStart.video.size(); ++i) {
        // 20 ticks at 600 each: frame i starts at i / 30 s, rounded up to 100 ns.
        const REFERENCE_TIME rtStart = (static_cast<REFERENCE_TIME>(i) * 10000000 + 29) / 30;
        EXPECT_EQ(fromStart.video[i].llMediaStart, rtStart) << "frame " << i;
        EXPECT_EQ(fromStart.video[i].rtStart, rtStart) << "frame " << i;
        if (i > 0) {
            EXPECT_EQ(fromStart.video[i].rtStart, fromStart.video[i - 1].rtStop);
        }
    }
    LONGLONG llSoundFrames = 0;
    for (const auto& s : fromStart.sound) {
        EXPECT_EQ(s.llMediaStart, llSoundFrames);
        llSoundFrames = s.llMediaStop;
    }
    EXPECT_EQ(llSoundFrames, 44100);
    EXPECT_EQ(fromStart.sound.back().rtStop, 10000000);

    // From 0.5 s: video from the frame at 0.5 s, sound from the next whole block.
    const Played fromSeek = PlayWholeMovie(f.pFilter, 5000000);
    EXPECT_FALSE(fromSeek.bAborted);
    ASSERT_EQ(fromSeek.video.size(), 15u);
    EXPECT_EQ(fromSeek.video[0].llMediaStart, 5000000);
    EXPECT_EQ(fromSeek.video[0].rtStart, 0);
    // The first sound frame lies on a whole reader block at or after the start, and the
    // samples then run without gaps to the end of the track.
    ASSERT_FALSE(fromSeek.sound.empty());
    const LONGLONG llFirst = fromSeek.sound[0].llMediaStart;
    EXPECT_GE(llFirst, 22050);
    LONGLONG llNext = llFirst;
    for (const auto& s : fromSeek.sound) {
        EXPECT_EQ(s.llMediaStart, llNext);
        llNext = s.llMediaStop;
    }
    EXPECT_EQ(llNext, 44100);
    // The sound delivered is the track's own: the same bytes as the first run at that frame.
    size_t iSame = 0;
    while (iSame < fromStart.sound.size() && fromStart.sound[iSame].llMediaStart != llFirst)
        ++iSame;
    ASSERT_LT(iSame, fromStart.sound.size());
    EXPECT_EQ(fromSeek.sound[0].data, fromStart.sound[iSame].data);
}

// The facts of the movie that the tool asks for (IQTSourceMovieProbe), read on the video
// streaming thread at its tenth frame while the sound pin streams too: they are those read
// before the run, and both pins still deliver every frame of the track, in order.
TEST(PinsLoadedFilter, TheMovieProbeWhileBothPinsStreamChangesNeitherIt) {
    const std::string path = WriteTestMovie("probe.mov", true, true);
    LoadedFilter f;
    ASSERT_EQ(f.pFilter->Load(Utf16(path).c_str(), nullptr), S_OK);
    const auto probeBytes = [&f]() {
        BYTE* pb = nullptr;
        DWORD cb = 0;
        std::string bytes;
        if (f.pFilter->GetMovieProbe(&pb, &cb) == S_OK)
            bytes.assign(reinterpret_cast<const char*>(pb), cb);
        CoTaskMemFree(pb);
        return bytes;
    };
    const std::string before = probeBytes();
    ASSERT_FALSE(before.empty());

    GraphUnderTest g(f.pFilter);
    runtime::SinkOptions options;
    runtime::CSinkFilter* pVideoSink = g.Connect(PinNamed(f.pFilter, u"1"), nullptr, options);
    runtime::CSinkFilter* pSoundSink = g.Connect(PinNamed(f.pFilter, u"2"), nullptr, options);
    std::atomic<int> cVideo{0};
    std::string during;
    pVideoSink->SetSampleCallback([&](IMediaSample*) {
        if (++cVideo == 10)
            during = probeBytes();
        return S_OK;
    });
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(pVideoSink->WaitForEndOfStream(30000));
    ASSERT_TRUE(pSoundSink->WaitForEndOfStream(30000));
    EXPECT_TRUE(SUCCEEDED(g.Stop()));
    EXPECT_EQ(during, before);
    EXPECT_EQ(probeBytes(), before);

    const std::vector<runtime::SinkSample> video = SamplesOf(pVideoSink->Events());
    ASSERT_EQ(video.size(), 30u);
    for (size_t i = 1; i < video.size(); ++i)
        EXPECT_EQ(video[i].rtStart, video[i - 1].rtStop) << "frame " << i;
    LONGLONG llSoundFrames = 0;
    for (const auto& sample : SamplesOf(pSoundSink->Events())) {
        EXPECT_EQ(sample.llMediaStart, llSoundFrames);
        llSoundFrames = sample.llMediaStop;
    }
    EXPECT_EQ(llSoundFrames, 44100);
}

// A movie of 0.5 s of video and a sound track at hz whose media data the file was cut before:
// its sound cannot be converted, so the movie plays as it would without it. The video pin is
// the only one, on the video's own clock, and plays every frame; on a 1 Hz clock the half
// second would round to nothing.
TEST(PinsLoadedFilter, SoundThatCannotBeConvertedLeavesTheVideoEveryFrame) {
    for (uint32_t hz : {1u, 8000u}) {
        SCOPED_TRACE(hz);
        qtfixture::Movie movie;
        movie.movieTimeScale = 600;
        movie.movieFirst = true;
        movie.tracks.push_back(qtfixture::VideoTrack(32, 24, 24, 600, 20, 15));
        movie.tracks.push_back(qtfixture::SoundTrack(hz << 16, 1, 16, 4 * hz));
        std::string bytes = qtfixture::WriteMovie(movie);
        bytes.resize(bytes.size() - 8 * hz);  // the sound's samples, 2 bytes a frame, come last
        const std::string path = (ScratchFolder() / ("cut-sound-" + std::to_string(hz) + ".mov")).string();
        ASSERT_TRUE(qtfixture::WriteFile(path, bytes));

        LoadedFilter f;
        ASSERT_EQ(f.pFilter->Load(Utf16(path).c_str(), nullptr), S_OK);
        const std::vector<PinFacts> pins = PinsOf(f.pFilter);
        ASSERT_EQ(pins.size(), 1u);
        EXPECT_TRUE(pins[0].name == u"Video");
        IPin* pVideo = PinNamed(f.pFilter, u"1");
        IMediaSeeking* pSeeking = nullptr;
        ASSERT_EQ(pVideo->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking)), S_OK);
        LONGLONG llDuration = 0;
        EXPECT_EQ(pSeeking->GetDuration(&llDuration), S_OK);
        pSeeking->Release();
        EXPECT_EQ(llDuration, 5000000);

        GraphUnderTest g(f.pFilter);
        runtime::CSinkFilter* pSink = g.Connect(pVideo, nullptr);
        ASSERT_NE(pSink, nullptr);
        EXPECT_TRUE(SUCCEEDED(g.Run()));
        EXPECT_TRUE(pSink->WaitForEndOfStream(30000));
        const std::vector<runtime::SinkSample> frames = SamplesOf(pSink->Events());
        ASSERT_EQ(frames.size(), 15u);
        EXPECT_EQ(frames.back().rtStop, 5000000);
        EXPECT_TRUE(SUCCEEDED(g.Stop()));
    }
}

TEST(PinsLoadedFilter, ManyFiltersLoadAndPlayOnSeveralThreadsAtOnce) {
    const std::string path = WriteTestMovie("many.mov", true, true, 22050);
    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    const LONG cObjectsBefore = CBaseObject::ObjectsActive();
    std::atomic<int> cFailures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (int round = 0; round < kRounds; ++round) {
                LoadedFilter f;
                if (f.pFilter->Load(Utf16(path).c_str(), nullptr) != S_OK) {
                    ++cFailures;
                    continue;
                }
                const Played played = PlayWholeMovie(f.pFilter, 0);
                if (played.bAborted || played.video.size() != 30u || played.sound.empty() ||
                    played.sound.back().llMediaStop != 22050)
                    ++cFailures;
            }
            CoUninitialize();
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(cFailures.load(), 0);
    // Every framework object made on the way is gone again.
    EXPECT_EQ(CBaseObject::ObjectsActive(), cObjectsBefore);
}

}  // namespace
