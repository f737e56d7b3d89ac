// The Subtitle pin: made for a subtitle track (not for a chapter track, not when the setting
// turns it off), its type, its cues into a sink with their times, after a seek, and from a
// movie the ffmpeg command writes from a SubRip file.
#include <cstring>
#include <string>
#include <vector>

#include "PinTestSupport.h"
#include "dshow/subtitles.h"
#include "reader_test_support.h"

namespace {

using pintest::GraphUnderTest;
using pintest::SamplesOf;
using readertest::FourCC;

// Gives v as four bytes, highest first, the byte order QuickTime files use: the shifts run 24, 16,
// 8, 0, so 0x80000000 becomes 80 00 00 00.
std::string Be32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(v >> (24 - 8 * i));
    return s;
}

// Builds a text track with one sample per cue, each cueDuration milliseconds long, as the media
// time scale is 1000. A sample is a two-byte big-endian length and then the text, so an empty cue
// is still a sample, of two zero bytes. The tail is appended to the sample description; for 'tx3g'
// the callers put the display flags in its first four bytes.
qtfixture::Track TextTrack(uint32_t mediaType, uint32_t format, const std::vector<std::string>& cues,
                           uint32_t cueDuration, const std::string& tail)
{
    qtfixture::Track t;
    t.mediaType = mediaType;
    t.otherFormat = format;
    t.mediaTimeScale = 1000;
    t.descriptionExtension.assign(tail.begin(), tail.end());
    for (const std::string& cue : cues) {
        t.durations.push_back(cueDuration);
        // The two extra bytes are the length prefix that the content function puts before the
        // text; the two must agree, or the resize there would cut or pad the sample.
        t.sizes.push_back(uint32_t(cue.size() + 2));
    }
    // The cues are captured by value because the function is called after this one has returned,
    // when the caller's vector may be gone.
    t.content = [cues](uint32_t index, uint32_t size) {
        // Splitting the length into two bytes limits a cue to 65535 bytes.
        std::string bytes{char(cues[index].size() >> 8), char(cues[index].size() & 0xFF)};
        bytes += cues[index];
        bytes.resize(size);
        return bytes;
    };
    return t;
}

// 2 s of video, forced German subtitles (a cue, an empty one, a cue of two lines) and a
// chapter track the video names.
std::string WriteSubtitledMovie(const std::string& name)
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    qtfixture::Track video = readertest::GreyVideoTrack(16, 16, 600, 60, 20);
    // The chapter reference names track 3, which is the third track pushed below, so the order of
    // the push_back calls matters.
    video.references = {{FourCC("chap"), {3}}};
    m.tracks.push_back(video);
    // Four cues of 500 ms fill the 2 s: "Hello" from 0, nothing from 0.5 s, the two lines from 1.0
    // s, nothing from 1.5 s. The display flags 0x80000000 are what the test expects to see as
    // "[forced]" in the track name.
    m.tracks.push_back(TextTrack(FourCC("sbtl"), FourCC("tx3g"), {"Hello", "", "World\r\nagain", ""}, 500,
                                 Be32(0x80000000u) + std::string(30, '\0')));
    m.tracks.back().language = qtfixture::PackedLanguage("deu");
    m.tracks.push_back(TextTrack(FourCC("text"), FourCC("text"), {"Chapter one"}, 2000, std::string(40, '\0')));
    m.tracks.back().enabled = false;
    return readertest::WriteFixture(m, name);
}

// Owns one reference to a filter with a movie loaded. The destructor expects that reference to be
// the last, so whatever a test takes from the filter or its pins, a graph included, must be given
// back before this object goes; a graph declared after it is destroyed first.
struct LoadedFilter {
    CMovieSourceFilter* pFilter = nullptr;
    explicit LoadedFilter(const std::string& path)
    {
        HRESULT hr = S_OK;
        pFilter = static_cast<CMovieSourceFilter*>(CMovieSourceFilter::CreateInstance(nullptr, &hr));
        pFilter->NonDelegatingAddRef();
        // Widens byte by byte, which is right only for ASCII paths.
        const std::u16string wide(path.begin(), path.end());
        EXPECT_EQ(pFilter->Load(wide.c_str(), nullptr), S_OK);
    }
    ~LoadedFilter() { EXPECT_EQ(pFilter->NonDelegatingRelease(), 0u); }
    // A copy would release the same reference a second time.
    LoadedFilter(const LoadedFilter&) = delete;
    LoadedFilter& operator=(const LoadedFilter&) = delete;
    std::vector<std::u16string> PinNames() const
    {
        std::vector<std::u16string> names;
        for (int i = 0; i < pFilter->GetPinCount(); ++i) {
            PIN_INFO info{};
            pFilter->GetPin(i)->QueryPinInfo(&info);
            names.emplace_back(reinterpret_cast<const char16_t*>(info.achName));
            // QueryPinInfo hands out a counted reference to the filter; kept, it would make the
            // count in the destructor come out above zero.
            if (info.pFilter != nullptr)
                info.pFilter->Release();
        }
        return names;
    }
    // Finds a pin by its exact name, or gives null when there is none. The pointer is borrowed,
    // without a reference of its own, so callers must not release it and may use it only while the
    // filter lives.
    IPin* PinNamed(const std::u16string& name) const
    {
        for (int i = 0; i < pFilter->GetPinCount(); ++i) {
            PIN_INFO info{};
            pFilter->GetPin(i)->QueryPinInfo(&info);
            if (info.pFilter != nullptr)
                info.pFilter->Release();
            if (name == reinterpret_cast<const char16_t*>(info.achName))
                return pFilter->GetPin(i);
        }
        return nullptr;
    }
};

// The sample's whole payload as a string; comparing it with the bare cue text also shows that the
// pin does not pass on the length prefix.
std::string TextOf(const runtime::SinkSample& sample)
{
    return std::string(sample.data.begin(), sample.data.end());
}

TEST(SubtitlePin, TypeAndCues)
{
    LoadedFilter f(WriteSubtitledMovie("subtitles.mov"));
    // The movie has three tracks but two pins: the chapter track gets none.
    ASSERT_EQ(f.PinNames(), (std::vector<std::u16string>{u"Video", u"Subtitle"}));
    IPin* pPin = f.PinNamed(u"Subtitle");
    ASSERT_NE(pPin, nullptr);
    IEnumMediaTypes* pEnum = nullptr;
    ASSERT_EQ(pPin->EnumMediaTypes(&pEnum), S_OK);
    AM_MEDIA_TYPE* pmt = nullptr;
    ASSERT_EQ(pEnum->Next(1, &pmt, nullptr), S_OK);
    pEnum->Release();
    EXPECT_TRUE(pmt->majortype == MEDIATYPE_Subtitle);
    EXPECT_TRUE(pmt->subtype == MEDIASUBTYPE_UTF8);
    EXPECT_TRUE(pmt->formattype == FORMAT_SubtitleInfo);
    // Must hold before the format block is read as a SUBTITLEINFO below.
    ASSERT_EQ(pmt->cbFormat, sizeof(SUBTITLEINFO));
    const auto* pInfo = reinterpret_cast<const SUBTITLEINFO*>(pmt->pbFormat);
    EXPECT_EQ(pInfo->dwOffset, sizeof(SUBTITLEINFO));
    EXPECT_STREQ(pInfo->IsoLang, "deu");
    EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(pInfo->TrackName)) == u"German (Text) [forced]");
    // Next handed over the type together with its format block, and pInfo points into that block,
    // so it is freed only after the last check on it.
    DeleteMediaType(pmt);

    GraphUnderTest g(f.pFilter);
    runtime::CSinkFilter* pSink = g.Connect(pPin, nullptr);
    ASSERT_NE(pSink, nullptr);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
    const auto samples = SamplesOf(pSink->Events());
    ASSERT_EQ(samples.size(), 2u);  // the empty cues send nothing
    // Rows: {text, start, stop}.
    struct Row {
        const char* text;
        // Times are in 100 ns, so the third cue's 1000 to 1500 ms become 10000000 to 15000000. The
        // "\r\n" written in the movie is expected back as a single "\n".
        REFERENCE_TIME rtStart, rtStop;
    } rows[] = {{"Hello", 0, 5000000}, {"World\nagain", 10000000, 15000000}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(TextOf(samples[i]), rows[i].text);
        EXPECT_EQ(samples[i].rtStart, rows[i].rtStart);
        EXPECT_EQ(samples[i].rtStop, rows[i].rtStop);
    }
    EXPECT_TRUE(samples[0].bDiscontinuity);
    g.Stop();

    // From 1.2 s: the cue still showing, from there.
    IMediaSeeking* pSeeking = nullptr;
    ASSERT_EQ(pPin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking)), S_OK);
    // 1.2 s lies inside the cue that runs from 1.0 to 1.5 s, so that cue has to be sent again
    // although it began before the start.
    LONGLONG llStart = 12000000;
    ASSERT_EQ(pSeeking->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    pSeeking->Release();
    // Drops the first run's record, so that the samples read below come from the run after the
    // seek alone.
    pSink->ClearEvents();
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
    const auto after = SamplesOf(pSink->Events());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(TextOf(after[0]), "World\nagain");
    // Stream times count from the seek: the cue would begin at 10000000 - 12000000, below zero,
    // and is cut to 0, and it ends at 15000000 - 12000000 = 3000000. The media time keeps the
    // cue's real beginning.
    EXPECT_EQ(after[0].rtStart, 0);
    EXPECT_EQ(after[0].rtStop, 3000000);
    EXPECT_EQ(after[0].llMediaStart, 10000000);
}

// Two cues of 'tx3g' subtitles, the second one carrying the forced atom when bForcedAtom, with
// the description's display flags dwFlags.
std::string WriteForcedCueMovie(const std::string& name, uint32_t dwFlags, bool bForcedAtom)
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    m.tracks.push_back(readertest::GreyVideoTrack(16, 16, 600, 60, 20));
    // The lengths are passed explicitly because the literals contain zero bytes, at which a plain
    // C string would end. The prefix 4 counts "Sign" alone; the atom follows the text, which makes
    // that sample 2 + 4 + 8 = 14 bytes. The atom's literal is split before "frcd" because the hex
    // escape would otherwise swallow the 'f' as another digit.
    const std::vector<std::string> samples = {std::string("\x00\x05", 2) + "Hello",
                                              std::string("\x00\x04", 2) + "Sign" +
                                                  (bForcedAtom ? std::string("\x00\x00\x00\x08" "frcd", 8) : "")};
    // The two empty cues only provide two durations of one second and the description; sizes and
    // content are replaced below by the ready-made samples.
    qtfixture::Track t = TextTrack(FourCC("sbtl"), FourCC("tx3g"), {"", ""}, 1000, Be32(dwFlags) + std::string(30, '\0'));
    // The new content function ignores the size it is asked for, so these sizes have to match the
    // samples exactly.
    t.sizes = {uint32_t(samples[0].size()), uint32_t(samples[1].size())};
    t.content = [samples](uint32_t index, uint32_t) { return samples[index]; };
    t.language = qtfixture::PackedLanguage("deu");
    m.tracks.push_back(t);
    return readertest::WriteFixture(m, name);
}

// The rows show that the cues decide more than the flags do: a forced atom adds a "[forced]"
// stream even with flags 0, while 0x40000000 without such an atom adds none. With 0xC0000000 the
// forced stream is the only one and carries every cue.
TEST(SubtitlePin, ForcedCuesAlone)
{
    // Rows: {what, display flags, the second sample carries 'frcd', the text streams offered
    // (name and the cues the Subtitle pin then delivers)}.
    struct Stream {
        std::u16string name;
        std::vector<std::string> cues;
    };
    struct Row {
        const char* what;
        uint32_t dwFlags;
        bool bForcedAtom;
        std::vector<Stream> streams;
    } rows[] = {
        {"one forced cue", 0x40000000u, true,
         {{u"German (Text)", {"Hello", "Sign"}}, {u"German (Text) [forced]", {"Sign"}}}},
        {"the atom without the flag", 0, true,
         {{u"German (Text)", {"Hello", "Sign"}}, {u"German (Text) [forced]", {"Sign"}}}},
        {"every cue forced", 0xC0000000u, false, {{u"German (Text) [forced]", {"Hello", "Sign"}}}},
        {"the flag without a forced cue", 0x40000000u, false, {{u"German (Text)", {"Hello", "Sign"}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The row's index in the name gives each row a file of its own.
        const std::string path = WriteForcedCueMovie(std::string("subtitles-forced-") + std::to_string(&row - rows) + ".mov",
                                                     row.dwFlags, row.bForcedAtom);
        for (size_t iStream = 0; iStream < row.streams.size(); ++iStream) {
            SCOPED_TRACE(iStream);
            // A new filter for each stream, so that no selection is left over from the one before.
            LoadedFilter f(path);
            auto* pSelect = static_cast<IAMStreamSelect*>(f.pFilter);
            DWORD cStreams = 0;
            ASSERT_EQ(pSelect->Count(&cStreams), S_OK);
            ASSERT_EQ(cStreams, 1 + row.streams.size());  // the video, then the text streams
            for (size_t i = 0; i < row.streams.size(); ++i) {
                WCHAR* pszName = nullptr;
                DWORD dwGroup = 0;
                // Stream 0 is the video, so the text streams are numbered from 1.
                ASSERT_EQ(pSelect->Info(LONG(1 + i), nullptr, nullptr, nullptr, &dwGroup, &pszName, nullptr, nullptr),
                          S_OK);
                EXPECT_EQ(dwGroup, 2u);
                EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(pszName)) == row.streams[i].name) << i;
                // The name is allocated for the caller, who has to free it.
                CoTaskMemFree(pszName);
            }
            IPin* pPin = f.PinNamed(u"Subtitle");
            ASSERT_NE(pPin, nullptr);
            GraphUnderTest g(f.pFilter);
            runtime::CSinkFilter* pSink = g.Connect(pPin, nullptr);
            ASSERT_NE(pSink, nullptr);
            // Through a reconnection when the name in the type changes.
            ASSERT_EQ(pSelect->Enable(LONG(1 + iStream), AMSTREAMSELECTENABLE_ENABLE), S_OK);
            DWORD dwFlags = 0;
            // Nonzero flags mean that the stream is now the enabled one.
            ASSERT_EQ(pSelect->Info(LONG(1 + iStream), nullptr, &dwFlags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
            EXPECT_NE(dwFlags, 0u);
            CMediaType mt;
            ASSERT_EQ(pPin->ConnectionMediaType(&mt), S_OK);
            ASSERT_EQ(mt.cbFormat, sizeof(SUBTITLEINFO));
            EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(
                            reinterpret_cast<const SUBTITLEINFO*>(mt.pbFormat)->TrackName)) == row.streams[iStream].name);
            ASSERT_TRUE(SUCCEEDED(g.Run()));
            ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
            std::vector<std::string> texts;
            for (const auto& sample : SamplesOf(pSink->Events()))
                texts.push_back(TextOf(sample));
            // Both streams come through the same pin: for the first row, the plain one delivers
            // "Hello" and "Sign", the forced one only "Sign".
            EXPECT_EQ(texts, row.streams[iStream].cues);
            g.Stop();
        }
    }
}

TEST(SubtitlePin, TheSettingTurnsItOff)
{
    const std::string path = WriteSubtitledMovie("subtitles-off.mov");
    // Rows: {setting, pins}.
    struct Row {
        // Null removes the variable, and that row shows that the pin is there by default.
        const char* setting;
        size_t cPins;
    } rows[] = {{"0", 1}, {"1", 2}, {nullptr, 2}};
    for (const Row& row : rows) {
        // Set before the filter is created and the movie loaded, so that both see the row's value.
        SetEnvironmentVariableA("QTSOURCE_SUBTITLE_PIN", row.setting);
        LoadedFilter f(path);
        EXPECT_EQ(f.PinNames().size(), row.cPins) << (row.setting ? row.setting : "none");
        DWORD cStreams = 0;
        static_cast<IAMStreamSelect*>(f.pFilter)->Count(&cStreams);
        EXPECT_EQ(cStreams, row.cPins);  // the video, and the subtitles with their pin
    }
    // The environment belongs to the whole process, so the variable is removed again for the tests
    // that follow.
    SetEnvironmentVariableA("QTSOURCE_SUBTITLE_PIN", nullptr);
}

// ffmpeg writes the SubRip cues as a QuickTime text track; the pin gives them back.
TEST(SubtitlePin, CuesOfAnFfmpegMovie)
{
    const std::string srt = movietest::ScratchPath("cues.srt");
    // The accented letter is written as its two UTF-8 bytes, C3 A9, and the check at the end
    // expects the same bytes back.
    movietest::WriteWholeFile(srt, "1\n00:00:00,500 --> 00:00:01,000\nHello\n\n2\n00:00:01,200 --> 00:00:01,800\n"
                                   "Caf\xC3\xA9 au lait\n");
    const std::string path = movietest::ScratchPath("ffmpeg-subtitles.mov");
    // Both inputs are mapped explicitly, the picture and the cues, and mov_text makes ffmpeg store
    // the cues as a text track.
    ASSERT_TRUE(movietest::RunFfmpeg("-f lavfi -i testsrc=size=64x48:rate=10:duration=2 -i " + srt +
                                     " -map 0 -map 1 -c:v mpeg4 -c:s mov_text " + path));
    LoadedFilter f(path);
    IPin* pPin = f.PinNamed(u"Subtitle");
    ASSERT_NE(pPin, nullptr);
    GraphUnderTest g(f.pFilter);
    runtime::CSinkFilter* pSink = g.Connect(pPin, nullptr);
    ASSERT_NE(pSink, nullptr);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
    const auto samples = SamplesOf(pSink->Events());
    // Only the two cues arrive; the times without text, before 0.5 s and from 1.0 to 1.2 s, send
    // nothing.
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(TextOf(samples[0]), "Hello");
    EXPECT_EQ(samples[0].rtStart, 5000000);
    EXPECT_EQ(samples[0].rtStop, 10000000);
    EXPECT_EQ(TextOf(samples[1]), "Caf\xC3\xA9 au lait");
    // 1200 ms x 10000 = 12000000 units of 100 ns.
    EXPECT_EQ(samples[1].rtStart, 12000000);
    EXPECT_EQ(samples[1].rtStop, 18000000);
}

}  // namespace
