// The filter's IAMStreamSelect, IAMExtendedSeeking, IAMMediaContent and IPropertyBag on a movie
// with a video track, two sound tracks (English; a French commentary at another rate and
// channel count, disabled), subtitles, chapters, a timecode and tags; sound switched while
// stopped, paused and running, against sinks that take any type, only their connection's, or
// only the first track's; the video switched the same way between three video tracks (a
// smaller and a larger frame than the first's); and a movie of one video and one sound track,
// which shows nothing new.
#include <cstring>
#include <string>
#include <vector>

#include "PinTestSupport.h"
#include "reader_test_support.h"

namespace {

using pintest::GraphUnderTest;
using pintest::SamplesOf;
using qtfixture::AtomBytes;
using readertest::FourCC;
using runtime::SinkEvent;

// Shifts by 24, 16, 8 and 0 in turn put the highest byte first, the order movie files store
// integers in. Be32(2500) gives the bytes 00 00 09 C4.
std::string Be32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(v >> (24 - 8 * i));
    return s;
}

// The braces pick the constructor that takes a list of characters; with parentheses the same two
// values would be read as a count and a fill character. Be16(0x55C4) gives 55 C4.
std::string Be16(uint16_t v)
{
    return std::string{char(v >> 8), char(v & 0xFF)};
}

// The rate goes in as 16.16 fixed point, so it must stay below 65536. The content callback asks
// for the samples offset places further on, which gives tracks with different offsets different
// content at the same position.
qtfixture::Track OffsetTwosTrack(uint32_t rate, int16_t channels, uint32_t frames, uint32_t offset)
{
    qtfixture::Track t = readertest::TwosTrack(rate << 16, channels, frames);
    // Captured by value: the callback runs when the movie is written, after this function's
    // parameters are gone.
    t.content = [channels, offset](uint32_t first, uint32_t size) {
        return readertest::TwosContent(channels, first + offset, size);
    };
    return t;
}

// Each cue becomes one sample: a 16-bit length, then the text. "Opening" takes 9 bytes (00 07 and
// seven letters) and an empty cue takes 2 (00 00). With the time scale of 1000, cueDuration is in
// milliseconds.
qtfixture::Track TextTrack(const std::vector<std::string>& cues, uint32_t cueDuration)
{
    qtfixture::Track t;
    t.mediaType = FourCC("text");
    t.otherFormat = FourCC("text");
    t.mediaTimeScale = 1000;
    t.descriptionExtension.assign(40, 0);
    for (const std::string& cue : cues) {
        t.durations.push_back(cueDuration);
        t.sizes.push_back(uint32_t(cue.size() + 2));
    }
    // The callback keeps its own copy of the cues. The resize makes the answer exactly as long as
    // the size recorded in t.sizes, so a cue's length has to fit in the 16-bit prefix.
    t.content = [cues](uint32_t index, uint32_t size) {
        std::string bytes = Be16(uint16_t(cues[index].size())) + cues[index];
        bytes.resize(size);
        return bytes;
    };
    return t;
}

// The French track's content index 0 asks for content 5000, while the English track starts at 0,
// so a comparison against the wrong track's reference does not line up by accident.
constexpr uint32_t kFrenchOffset = 5000;

// 2 s: video, English 8 kHz mono, French 16 kHz stereo; chapters at 0 and 1 s; a timecode.
std::string WriteTwoLanguageMovie(const std::string& name)
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    qtfixture::Track video = readertest::GreyVideoTrack(16, 16, 600, 60, 20);
    // Track numbers count from 1 in the order the tracks are pushed: video 1, English 2, French 3,
    // text 4. The chapter reference names the text track, so putting a track in before it means
    // changing this number.
    video.references = {{FourCC("chap"), {4}}};
    m.tracks.push_back(video);
    m.tracks.push_back(OffsetTwosTrack(8000, 1, 16000, 0));
    m.tracks.back().language = qtfixture::PackedLanguage("eng");
    // 32000 frames at 16 kHz last 2 s, as do the English track's 16000 at 8 kHz. Equal lengths let
    // a switch at any position find sound in the other track.
    m.tracks.push_back(OffsetTwosTrack(16000, 2, 32000, kFrenchOffset));
    m.tracks.back().language = qtfixture::PackedLanguage("fra");
    // Disabled, so the English track is the one that plays after a load unless a preferred
    // language says otherwise.
    m.tracks.back().enabled = false;
    m.tracks.back().userData = AtomBytes(FourCC("name"), "Commentary");
    // The second cue has no text. MediaContentPropertyBagAndMarkers counts a single marker for
    // this movie, so the empty cue must not show up as one.
    m.tracks.push_back(TextTrack({"Opening", ""}, 1000));
    m.tracks.back().enabled = false;
    qtfixture::Track timecode;
    timecode.mediaType = FourCC("tmcd");
    timecode.otherFormat = FourCC("tmcd");
    timecode.mediaTimeScale = 600;
    // The tail of a timecode description: reserved and flags (zero, so no dropped frames), time
    // scale 2500, frame duration 100 and 25 frames a second. 2500 / 100 agrees with the 25, and
    // both have to change together.
    const std::string tail = Be32(0) + Be32(0) + Be32(2500) + Be32(100) + std::string(1, char(25)) + std::string(1, '\0');
    timecode.descriptionExtension.assign(tail.begin(), tail.end());
    // A single sample covers the whole movie: 1200 / 600 = 2 s. Its 4 bytes hold the starting
    // frame number.
    timecode.durations = {1200};
    timecode.sizes = {4};
    // At 25 frames a second 90000 frames are one hour, 25 * 61 are one minute and one second, and
    // 3 frames remain: the property bag test reads this back as 01:01:01:03.
    timecode.content = [](uint32_t, uint32_t) { return Be32(90000 + 25 * 61 + 3); };
    m.tracks.push_back(timecode);
    // Byte 0x8E is e acute in Mac Roman, the encoding that goes with language code 0 in the atom
    // below. The tests expect it back as U+00E9, which shows that the text was converted and not
    // just widened.
    const std::string title = std::string("Caf") + char(0x8E);
    m.userData = AtomBytes(0xA96E616D, Be16(uint16_t(title.size())) + Be16(0) + title) +
                 AtomBytes(0xA9637079, Be16(6) + Be16(0x55C4) + "(c) me");
    return readertest::WriteFixture(m, name);
}

// The filter as the class factory makes it, loaded with path.
struct LoadedFilter {
    // Holds the one reference taken in the constructor. Pins and interfaces handed out below are
    // borrowed from it and must not be used after this object is gone.
    CMovieSourceFilter* pFilter = nullptr;
    // An empty path skips Load and leaves a filter without a movie, which NothingBeforeALoad
    // needs. Characters are widened one by one, so the path has to be plain ASCII.
    explicit LoadedFilter(const std::string& path)
    {
        HRESULT hr = S_OK;
        pFilter = static_cast<CMovieSourceFilter*>(CMovieSourceFilter::CreateInstance(nullptr, &hr));
        // A new object of the base classes starts with a count of zero. Without this first
        // reference, a balanced AddRef and Release inside Load or FindPin would delete the filter.
        pFilter->NonDelegatingAddRef();
        if (!path.empty()) {
            const std::u16string wide(path.begin(), path.end());
            EXPECT_EQ(pFilter->Load(wide.c_str(), nullptr), S_OK);
        }
    }
    // The count must reach zero here, so a pin or interface reference left over anywhere in a test
    // shows up as a failure. A graph that uses the filter is declared after this object, so that
    // it is destroyed first and drops its references in time.
    ~LoadedFilter() { EXPECT_EQ(pFilter->NonDelegatingRelease(), 0u); }
    // A copy would give back the same single reference a second time.
    LoadedFilter(const LoadedFilter&) = delete;
    LoadedFilter& operator=(const LoadedFilter&) = delete;
    // Adds no reference, so callers must not release the result.
    IAMStreamSelect* Select() const { return static_cast<IAMStreamSelect*>(pFilter); }
    // The reference FindPin adds is given back at once, which lets callers use the pin inside an
    // expression without releasing it. The result is null when there is no such pin.
    IPin* Pin(const char16_t* pszId) const
    {
        IPin* pPin = nullptr;
        EXPECT_EQ(pFilter->FindPin(pszId, &pPin), S_OK);
        if (pPin != nullptr)
            pPin->Release();  // the filter keeps it
        return pPin;
    }
};

// Checks only the size of the format block, not its type, so it is meant for types already known
// to be sound. The result points into mt's block and is valid only as long as mt keeps it.
const WAVEFORMATEX* WaveOf(const AM_MEDIA_TYPE& mt)
{
    return mt.cbFormat >= sizeof(WAVEFORMATEX) ? reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat) : nullptr;
}

TEST(StreamSelect, InfoDescribesEveryPlayableTrack)
{
    LoadedFilter f(WriteTwoLanguageMovie("select-info.mov"));
    IAMStreamSelect* pSelect = f.Select();
    DWORD cStreams = 0;
    ASSERT_EQ(pSelect->Count(&cStreams), S_OK);
    ASSERT_EQ(cStreams, 3u);  // the chapter and timecode tracks are not streams
    // Rows: {flags, LCID, group, name, rate of the type, channels}.
    struct Row {
        DWORD dwFlags;
        LCID lcid;
        DWORD dwGroup;
        std::u16string name;
        DWORD dwRate;
        WORD nChannels;
    } rows[] = {
        {AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE, 0, 0, u"Video 1 (RAWVIDEO)", 0, 0},
        {AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE, 0x0409, 1, u"English (PCM mono)", 8000, 1},
        {0, 0x040C, 1, u"Commentary - French (PCM stereo)", 16000, 2},
    };
    for (LONG i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        AM_MEDIA_TYPE* pmt = nullptr;
        // 99 is none of the expected values, so an output that Info leaves unwritten fails its
        // comparison.
        DWORD dwFlags = 99, dwGroup = 99;
        LCID lcid = 99;
        WCHAR* pszName = nullptr;
        // Starts as a non-null value so that the check for null below proves Info wrote to it. It
        // is never dereferenced.
        IUnknown* pObject = reinterpret_cast<IUnknown*>(1);
        IUnknown* pUnk = reinterpret_cast<IUnknown*>(1);
        ASSERT_EQ(pSelect->Info(i, &pmt, &dwFlags, &lcid, &dwGroup, &pszName, &pObject, &pUnk), S_OK);
        EXPECT_EQ(dwFlags, rows[i].dwFlags);
        EXPECT_EQ(lcid, rows[i].lcid);
        EXPECT_EQ(dwGroup, rows[i].dwGroup);
        ASSERT_NE(pszName, nullptr);
        EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(pszName)) == rows[i].name);
        EXPECT_EQ(pObject, nullptr);
        EXPECT_EQ(pUnk, nullptr);
        // The video row has rate 0, which leaves its type unchecked here; EveryVideoTrackIsListed
        // looks at video types.
        if (rows[i].dwRate != 0) {
            ASSERT_NE(pmt, nullptr);
            EXPECT_TRUE(pmt->majortype == MEDIATYPE_Audio);
            ASSERT_NE(WaveOf(*pmt), nullptr);
            EXPECT_EQ(WaveOf(*pmt)->nSamplesPerSec, rows[i].dwRate);
            EXPECT_EQ(WaveOf(*pmt)->nChannels, rows[i].nChannels);
        }
        // Info hands over both the type and the name, and the caller frees them. The video row's
        // type may be null as far as this test goes, hence the check.
        if (pmt != nullptr)
            DeleteMediaType(pmt);
        CoTaskMemFree(pszName);
    }
    // Every out-pointer may be null.
    EXPECT_EQ(pSelect->Info(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(pSelect->Count(nullptr), E_POINTER);
    // Rows: {index, flags, Enable's answer}.
    struct EnableRow {
        // The first four rows must fail without touching the selection. The last two name tracks
        // that already play, so the state is the same after the whole table and can be compared at
        // the end.
        LONG lIndex;
        DWORD dwFlags;
        HRESULT hr;
    } enables[] = {
        {-1, AMSTREAMSELECTENABLE_ENABLE, E_INVALIDARG},
        {3, AMSTREAMSELECTENABLE_ENABLE, E_INVALIDARG},
        {2, 0, E_NOTIMPL},
        {2, AMSTREAMSELECTENABLE_ENABLEALL, E_NOTIMPL},
        {1, AMSTREAMSELECTENABLE_ENABLE, S_OK},  // already playing
        {0, AMSTREAMSELECTENABLE_ENABLE, S_OK},
    };
    for (const EnableRow& row : enables)
        EXPECT_EQ(pSelect->Enable(row.lIndex, row.dwFlags), row.hr) << row.lIndex << " " << row.dwFlags;
    // -1 and 3 are the nearest indices outside the three entries 0 to 2; 1000 is far outside.
    for (LONG lIndex : {-1L, 3L, 1000L})
        EXPECT_EQ(pSelect->Info(lIndex, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
    // Nothing changed.
    DWORD dwFlags = 0;
    // Entry 1 is the English track. Still enabled, it shows that the refused calls for entry 2 did
    // not move the selection halfway.
    ASSERT_EQ(pSelect->Info(1, nullptr, &dwFlags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(dwFlags, DWORD(AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE));
}

TEST(StreamSelect, NothingBeforeALoad)
{
    LoadedFilter f("");
    // A value other than the expected zero, so that the check proves Count wrote its answer;
    // lCount below does the same with 5.
    DWORD cStreams = 7;
    EXPECT_EQ(f.Select()->Count(&cStreams), S_OK);
    EXPECT_EQ(cStreams, 0u);
    EXPECT_EQ(f.Select()->Info(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(f.Select()->Enable(0, AMSTREAMSELECTENABLE_ENABLE), E_INVALIDARG);
    BSTR bstr = nullptr;
    EXPECT_EQ(static_cast<IAMMediaContent*>(f.pFilter)->get_Title(&bstr), VFW_E_NOT_FOUND);
    LONG lCount = 5;
    EXPECT_EQ(static_cast<IAMExtendedSeeking*>(f.pFilter)->get_MarkerCount(&lCount), S_OK);
    EXPECT_EQ(lCount, 0);
}

// The sound samples after the last flush (all of them when there was none).
std::vector<runtime::SinkSample> SamplesAfterFlush(const std::vector<SinkEvent>& events, bool* pbFlushed)
{
    // Each EndFlush empties the list again, so only what follows the last one is left: samples A
    // and B, a flush, then C give just C. Nothing here depends on sound, and the stopped video
    // test uses it too.
    std::vector<runtime::SinkSample> after;
    *pbFlushed = false;
    for (const SinkEvent& event : events) {
        if (event.kind == SinkEvent::Kind::EndFlush) {
            after.clear();
            *pbFlushed = true;
        } else if (event.kind == SinkEvent::Kind::Sample) {
            after.push_back(event.sample);
        }
    }
    return after;
}

// Each sample's frames equal track's reference frames at its media times, within one frame.
void ExpectFramesOf(const std::vector<runtime::SinkSample>& samples, const std::vector<int16_t>& reference,
                    int nChannels)
{
    // A failed ASSERT ends only this helper, not the test that called it. The check for an empty
    // list matters, because the loop would otherwise pass without comparing anything.
    ASSERT_FALSE(samples.empty());
    for (const runtime::SinkSample& sample : samples) {
        ASSERT_EQ(sample.hrMediaTime, S_OK);
        // Samples are 16-bit, so a frame takes 2 bytes per channel: 1600 bytes of stereo are 400
        // frames.
        const size_t cFrames = sample.data.size() / (2 * size_t(nChannels));
        bool bMatched = false;
        // Tries the frame before, the named frame and the frame after, and stops at the first
        // match. A difference of two frames or more fails.
        for (int shift = -1; shift <= 1 && !bMatched; ++shift) {
            const LONGLONG llFirst = sample.llMediaStart + shift;
            // Skips a shift that would read outside the reference: at media frame 0 the shift -1
            // is impossible, and at the end of the track the shift +1 is. The reference is
            // interleaved, hence the division by the channel count.
            if (llFirst < 0 || size_t(llFirst) + cFrames > reference.size() / size_t(nChannels))
                continue;
            // Media times of sound are counted in frames, so the place in the reference is that
            // frame times the channels: stereo frame 100 starts at element 200. The whole sample
            // must match byte for byte.
            bMatched = std::memcmp(sample.data.data(), reference.data() + size_t(llFirst) * size_t(nChannels),
                                   sample.data.size()) == 0;
        }
        EXPECT_TRUE(bMatched) << "sample at media frame " << sample.llMediaStart;
    }
}

// ffmpeg's decode of one stream of the movie as 16-bit samples.
std::vector<int16_t> FfmpegSound(const std::string& path, int nStream)
{
    // The stream number is part of the file name, which keeps the English and French decodes of
    // one movie apart.
    const std::string raw = path + "." + std::to_string(nStream) + ".s16";
    // nStream is ffmpeg's number of the stream among all streams, from 0: 1 is English and 2 is
    // French. No rate or channel option is given, so the decode keeps the track's own layout and
    // can be compared frame by frame.
    EXPECT_TRUE(movietest::RunFfmpeg("-i " + path + " -map 0:" + std::to_string(nStream) + " -f s16le -acodec pcm_s16le " + raw));
    const std::vector<uint8_t> bytes = movietest::ReadWholeFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TEST(StreamSelect, SwitchWhileStoppedByTheSinkItMeets)
{
    const std::string path = WriteTwoLanguageMovie("select-stopped.mov");
    const std::vector<int16_t> english = FfmpegSound(path, 1);
    const std::vector<int16_t> french = FfmpegSound(path, 2);
    // The English type, for a sink that takes only it.
    CMediaType mtEnglish;
    {
        // A second filter is used just to learn the type, so the filters tested below start
        // untouched. Set makes a copy with its own format block, which is why pmt can be deleted
        // straight after.
        LoadedFilter probe(path);
        AM_MEDIA_TYPE* pmt = nullptr;
        ASSERT_EQ(probe.Select()->Info(1, &pmt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
        mtEnglish.Set(*pmt);
        DeleteMediaType(pmt);
    }
    // Rows: {sink takes any type, it refuses changes on the fly, Enable's answer, the French
    // plays, the first sample carries the type}.
    struct Row {
        const char* what;
        BOOL bOnlyEnglish;
        BOOL bRefuseChanges;
        HRESULT hr;
        bool bFrench;
        bool bTypeOnFirstSample;
    } rows[] = {
        {"accepts the new type", FALSE, FALSE, S_OK, true, true},
        {"reconnects", FALSE, TRUE, S_OK, true, false},
        {"cannot take it", TRUE, TRUE, VFW_E_TYPE_NOT_ACCEPTED, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LoadedFilter f(path);
        GraphUnderTest g(f.pFilter);
        runtime::SinkOptions options;
        // Decides between the first two outcomes: a sink that takes a change on the fly gets the
        // new type on its first sample, and one that refuses is connected again while the graph is
        // stopped.
        options.bRefuseFormatChanges = row.bRefuseChanges;
        if (row.bOnlyEnglish) {
            // Both tracks are PCM and differ in rate and channels, which are in the format block.
            // The sink therefore has to compare formats, or it could not tell the French type from
            // the English.
            options.acceptedTypes = {mtEnglish};
            options.bCompareFormats = TRUE;
        }
        runtime::CSinkFilter* pSink = g.Connect(f.Pin(u"2"), nullptr, options);
        ASSERT_NE(pSink, nullptr);
        const HRESULT hr = f.Select()->Enable(2, AMSTREAMSELECTENABLE_ENABLE);
        EXPECT_EQ(hr, row.hr);
        DWORD dwFlags = 0;
        ASSERT_EQ(f.Select()->Info(2, nullptr, &dwFlags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
        // A track that is not playing has flags of 0, so any other value means the French is
        // selected. After a refusal the English must still be the one that plays.
        EXPECT_EQ(dwFlags != 0, row.bFrench);
        // Still connected, with the type of the track that plays.
        CMediaType mtConnected;
        ASSERT_EQ(f.Pin(u"2")->ConnectionMediaType(&mtConnected), S_OK);
        ASSERT_NE(WaveOf(mtConnected), nullptr);
        EXPECT_EQ(WaveOf(mtConnected)->nSamplesPerSec, row.bFrench ? 16000u : 8000u);

        ASSERT_TRUE(SUCCEEDED(g.Run()));
        ASSERT_TRUE(pSink->WaitForEndOfStream(30000));
        bool bFlushed = false;
        const auto samples = SamplesAfterFlush(pSink->Events(), &bFlushed);
        // The switch came while nothing was streaming, so there was nothing to flush. This also
        // means that the samples compared below are all that the sink received.
        EXPECT_FALSE(bFlushed);
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(samples.front().llMediaStart, 0);
        // After a reconnection both sides already agree on the French type, so no sample needs to
        // announce it. The same holds when the switch was refused.
        EXPECT_EQ(samples.front().bTypeChanged != FALSE, row.bTypeOnFirstSample);
        if (row.bTypeOnFirstSample) {
            ASSERT_NE(WaveOf(samples.front().mediaType), nullptr);
            EXPECT_EQ(WaveOf(samples.front().mediaType)->nSamplesPerSec, 16000u);
        }
        ExpectFramesOf(samples, row.bFrench ? french : english, row.bFrench ? 2 : 1);
        g.Stop();
    }
}

// Switches while the graph is active, with the sink holding the first sample until the switch
// has been asked for.
struct ActiveSwitch {
    // Starts as a failure so that a run without a sink, which returns early, cannot look like a
    // successful switch.
    HRESULT hrEnable = E_FAIL;
    bool bFlushed = false;
    // Split at the first EndFlush: before holds what was delivered up to it, after holds
    // everything later. When the switch is refused no flush comes and all samples are in before.
    std::vector<runtime::SinkSample> before, after;
};

// Starts the graph with the sink blocked, asks for the switch, lets the sink go and plays to the
// end. The default arguments switch the sound pin to the French track; the video tests pass pin 1
// and an entry of their own.
ActiveSwitch SwitchWhileActive(const std::string& path, bool bRun, const runtime::SinkOptions& options,
                               const char16_t* pszPin = u"2", LONG lEnable = 2)
{
    ActiveSwitch result;
    LoadedFilter f(path);
    GraphUnderTest g(f.pFilter);
    runtime::CSinkFilter* pSink = g.Connect(f.Pin(pszPin), nullptr, options);
    EXPECT_NE(pSink, nullptr);
    if (pSink == nullptr)
        return result;
    // Has to come before the graph starts, or the first samples could pass through and the switch
    // would come at an unknown position.
    pSink->SetBlocking(TRUE);
    EXPECT_TRUE(SUCCEEDED(bRun ? g.Run() : g.Pause()));
    // Until the sink holds a sample, delivery may not have begun, and the switch would then be
    // tested against a pin that is not streaming yet.
    EXPECT_TRUE(pSink->WaitUntilBlocked(10000));
    // The sink is let go only after this call, so Enable must be able to finish while the
    // streaming thread is still held in the sink.
    result.hrEnable = f.Select()->Enable(lEnable, AMSTREAMSELECTENABLE_ENABLE);
    pSink->SetBlocking(FALSE);
    // A paused graph does not play on to the end by itself, so the paused case has to run before
    // the wait for end of stream.
    if (!bRun) {
        EXPECT_TRUE(SUCCEEDED(g.Run()));
    }
    EXPECT_TRUE(pSink->WaitForEndOfStream(30000));
    const auto events = pSink->Events();
    bool bAfter = false;
    for (const SinkEvent& event : events) {
        if (event.kind == SinkEvent::Kind::EndFlush) {
            bAfter = true;
            result.bFlushed = true;
        } else if (event.kind == SinkEvent::Kind::Sample) {
            (bAfter ? result.after : result.before).push_back(event.sample);
        }
    }
    g.Stop();
    return result;
}

TEST(StreamSelect, SwitchWhilePausedOrRunningGoesOnFromThePosition)
{
    const std::string path = WriteTwoLanguageMovie("select-active.mov");
    const std::vector<int16_t> english = FfmpegSound(path, 1);
    const std::vector<int16_t> french = FfmpegSound(path, 2);
    for (bool bRun : {false, true}) {
        SCOPED_TRACE(bRun ? "running" : "paused");
        const ActiveSwitch result = SwitchWhileActive(path, bRun, runtime::SinkOptions{});
        EXPECT_EQ(result.hrEnable, S_OK);
        EXPECT_TRUE(result.bFlushed);
        ASSERT_FALSE(result.after.empty());
        // The first French sample carries its type and goes on where the English stopped.
        EXPECT_TRUE(result.after.front().bTypeChanged);
        EXPECT_TRUE(result.after.front().bDiscontinuity);
        ASSERT_NE(WaveOf(result.after.front().mediaType), nullptr);
        EXPECT_EQ(WaveOf(result.after.front().mediaType)->nSamplesPerSec, 16000u);
        // With nothing delivered before the flush there is no last English sample, and 0 is the
        // lower bound. Otherwise the new track may not start before the time already delivered.
        const REFERENCE_TIME rtLastEnglish = result.before.empty() ? 0 : result.before.back().rtStop;
        EXPECT_GE(result.after.front().rtStart, rtLastEnglish);
        // Above zero shows that the French did not start again from the beginning, even when the
        // first English sample was flushed before it was recorded.
        EXPECT_GT(result.after.front().llMediaStart, 0);
        // The sample the sink held when the switch came was flushed: what it had read counts.
        if (!result.before.empty())
            ExpectFramesOf(result.before, english, 1);
        ExpectFramesOf(result.after, french, 2);
        // To the end of the French track.
        EXPECT_EQ(result.after.back().llMediaStop, 32000);
    }
}

TEST(StreamSelect, ASinkOfTheFirstTypeOnlyKeepsPlayingIt)
{
    const std::string path = WriteTwoLanguageMovie("select-refused.mov");
    const std::vector<int16_t> english = FfmpegSound(path, 1);
    runtime::SinkOptions options;
    // The same sink as the "reconnects" row of the stopped test, where the switch succeeds. An
    // active graph cannot be reconnected, so here the answer is VFW_E_NOT_STOPPED.
    options.bRefuseFormatChanges = TRUE;
    const ActiveSwitch result = SwitchWhileActive(path, true, options);
    EXPECT_EQ(result.hrEnable, VFW_E_NOT_STOPPED);
    // A flush before the refusal would have dropped sound that should go on playing. Start 0 and
    // stop 16000 below (2 s at 8 kHz) show that the English track came through from one end to the
    // other.
    EXPECT_FALSE(result.bFlushed);
    ASSERT_FALSE(result.before.empty());
    EXPECT_EQ(result.before.front().llMediaStart, 0);
    EXPECT_EQ(result.before.back().llMediaStop, 16000);
    for (const auto& sample : result.before) {
        EXPECT_FALSE(sample.bTypeChanged);
    }
    ExpectFramesOf(result.before, english, 1);
}

// Three video tracks of 20 frames of 0.1 s, each frame a vertical ramp of its own (so that
// the track, the frame and the row order all show): 16 x 16 (enabled), 16 x 8 and 32 x 16
// (disabled), with an English sound track for the stream clock.
uint8_t RampByte(uint32_t track, uint32_t frame, uint32_t row)
{
    // The sum wraps at 256. Track 1, frame 2, row 3 gives 40 + 18 + 39 = 97; track 2, frame 19,
    // row 15 gives 446, stored as 190.
    return uint8_t(40 * track + 9 * frame + 13 * row);
}

qtfixture::Track RampVideoTrack(uint32_t track, int16_t width, int16_t height)
{
    qtfixture::Track t = qtfixture::VideoTrack(width, height, 24, 600, 60, 20);
    // A row is width * 3 bytes at 24 bits a pixel, so dividing the byte index by that gives the
    // row: with a width of 16 a row has 48 bytes, and byte 100 lies in row 2. All bytes of a row
    // are equal, so every picture is grey.
    t.content = [track, width](uint32_t index, uint32_t size) {
        std::string bytes(size, '\0');
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = char(RampByte(track, index, i / (uint32_t(width) * 3)));
        return bytes;
    };
    return t;
}

std::string WriteThreeVideoMovie(const std::string& name)
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    m.tracks.push_back(RampVideoTrack(0, 16, 16));
    m.tracks.push_back(RampVideoTrack(1, 16, 8));
    // Only the first video track stays enabled, which makes it the one that plays after a load.
    // The other two have to be asked for through Enable.
    m.tracks.back().enabled = false;
    m.tracks.push_back(RampVideoTrack(2, 32, 16));
    m.tracks.back().enabled = false;
    m.tracks.push_back(OffsetTwosTrack(8000, 1, 16000, 0));
    m.tracks.back().language = qtfixture::PackedLanguage("eng");
    return readertest::WriteFixture(m, name);
}

struct VideoReference {
    LONG lWidth = 0, lHeight = 0;
    std::vector<uint8_t> frames;  // ffmpeg's bgra, top-down, frame after frame
};

// The caller gives the frame size and it must be the track's own, since ffmpeg's output carries no
// header to check it against. A frame of 16 x 16 takes 16 * 16 * 4 = 1024 bytes.
VideoReference FfmpegVideo(const std::string& path, int nVideoStream, LONG lWidth, LONG lHeight)
{
    VideoReference r;
    r.lWidth = lWidth;
    r.lHeight = lHeight;
    const std::string raw = path + ".v" + std::to_string(nVideoStream) + ".bgra";
    // 0:v:n counts video streams only, so 0 to 2 are the three ramp tracks wherever the sound
    // track stands in the file.
    EXPECT_TRUE(movietest::RunFfmpeg("-i " + path + " -map 0:v:" + std::to_string(nVideoStream) +
                                     " -f rawvideo -pix_fmt bgra " + raw));
    r.frames = movietest::ReadWholeFile(raw);
    return r;
}

// Each RGB32 sample (bottom-up, as the pin offers it) shows the reference frame its media time
// names, colour bytes for colour bytes.
void ExpectPicturesOf(const std::vector<runtime::SinkSample>& samples, const VideoReference& reference)
{
    ASSERT_FALSE(samples.empty());
    const size_t cbRow = size_t(reference.lWidth) * 4;
    const size_t cbFrame = cbRow * size_t(reference.lHeight);
    for (const runtime::SinkSample& sample : samples) {
        ASSERT_EQ(sample.hrMediaTime, S_OK);
        // Video media times are in 100 ns and a frame lasts 0.1 s, which is 1000000. Adding half a
        // frame rounds to the nearest: 2999999 gives frame 3, where plain division would give 2.
        // This suits only movies with that frame length.
        const size_t iFrame = size_t((sample.llMediaStart + 500000) / 1000000);
        // The whole reference frame has to exist before it is read, which also catches an ffmpeg
        // decode that came out too short.
        ASSERT_LE((iFrame + 1) * cbFrame, reference.frames.size()) << "frame " << iFrame;
        ASSERT_GE(sample.data.size(), cbFrame) << "frame " << iFrame;
        bool bSame = true;
        for (size_t y = 0; y < size_t(reference.lHeight) && bSame; ++y) {
            // The sample's first row is the bottom of the picture and the reference's first row is
            // the top, so row y is found at height - 1 - y. In a frame of 8 rows, row 0 is
            // compared with the sample's row 7.
            const uint8_t* pbShown = sample.data.data() + (size_t(reference.lHeight) - 1 - y) * cbRow;
            const uint8_t* pbWanted = reference.frames.data() + iFrame * cbFrame + y * cbRow;
            // The fourth byte of each pixel carries no colour in RGB32, while ffmpeg writes alpha
            // there, so it is left out of the comparison.
            for (size_t i = 0; i < cbRow && bSame; ++i)
                bSame = i % 4 == 3 || pbShown[i] == pbWanted[i];
        }
        EXPECT_TRUE(bSame) << "frame " << iFrame;
    }
}

// Video types come with one of two format blocks that keep the bitmap header at different places.
// Both the type and the size are checked before the cast; anything else gives null. The result
// points into mt's block and lives no longer than it.
const BITMAPINFOHEADER* HeaderOf(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    return nullptr;
}

// Any RGB32 type, whatever its format block.
runtime::SinkOptions Rgb32Sink()
{
    // The pattern has no format block, so a frame of any size matches. A test that needs one exact
    // type replaces acceptedTypes and turns on bCompareFormats.
    runtime::SinkOptions options;
    CMediaType pattern;
    pattern.SetType(&MEDIATYPE_Video);
    pattern.SetSubtype(&MEDIASUBTYPE_RGB32);
    options.acceptedTypes = {pattern};
    return options;
}

TEST(StreamSelect, EveryVideoTrackIsListed)
{
    LoadedFilter f(WriteThreeVideoMovie("select-video-info.mov"));
    DWORD cStreams = 0;
    ASSERT_EQ(f.Select()->Count(&cStreams), S_OK);
    ASSERT_EQ(cStreams, 4u);
    // Rows: {flags, group, name, the type's frame}.
    struct Row {
        DWORD dwFlags;
        DWORD dwGroup;
        std::u16string name;
        LONG lWidth, lHeight;
    } rows[] = {
        {AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE, 0, u"Video 1 (RAWVIDEO)", 16, 16},
        {0, 0, u"Video 2 (RAWVIDEO)", 16, 8},
        {0, 0, u"Video 3 (RAWVIDEO)", 32, 16},
        {AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE, 1, u"English (PCM mono)", 0, 0},
    };
    for (LONG i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        AM_MEDIA_TYPE* pmt = nullptr;
        DWORD dwFlags = 99, dwGroup = 99;
        WCHAR* pszName = nullptr;
        ASSERT_EQ(f.Select()->Info(i, &pmt, &dwFlags, nullptr, &dwGroup, &pszName, nullptr, nullptr), S_OK);
        EXPECT_EQ(dwFlags, rows[i].dwFlags);
        EXPECT_EQ(dwGroup, rows[i].dwGroup);
        ASSERT_NE(pszName, nullptr);
        EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(pszName)) == rows[i].name);
        CoTaskMemFree(pszName);
        ASSERT_NE(pmt, nullptr);
        // The sound row has width 0 and therefore skips the bitmap checks.
        if (rows[i].lWidth != 0) {
            EXPECT_TRUE(pmt->majortype == MEDIATYPE_Video);
            const BITMAPINFOHEADER* pbmi = HeaderOf(*pmt);
            ASSERT_NE(pbmi, nullptr);
            EXPECT_EQ(pbmi->biWidth, rows[i].lWidth);
            EXPECT_EQ(pbmi->biHeight, rows[i].lHeight);
        }
        DeleteMediaType(pmt);
    }
}

TEST(StreamSelect, VideoSwitchWhileStoppedByTheSinkItMeets)
{
    const std::string path = WriteThreeVideoMovie("select-video-stopped.mov");
    // In the order of the stream entries, so that nPlaying can be used both as an index here and
    // as an entry number for Info.
    const VideoReference references[] = {FfmpegVideo(path, 0, 16, 16), FfmpegVideo(path, 1, 16, 8),
                                         FfmpegVideo(path, 2, 32, 16)};
    // The first track's RGB32 type, for a sink that takes only it.
    CMediaType mtFirst;
    {
        LoadedFilter probe(path);
        GraphUnderTest g(probe.pFilter);
        // The type has to come from a real connection, because it is the type agreed with an RGB32
        // sink that is wanted, not the one Info reports for the track.
        ASSERT_NE(g.Connect(probe.Pin(u"1"), nullptr, Rgb32Sink()), nullptr);
        ASSERT_EQ(probe.Pin(u"1")->ConnectionMediaType(&mtFirst), S_OK);
    }
    // Rows: {what, the entry enabled, the sink takes only the first type, it refuses changes on
    // the fly, Enable's answer, the track that then plays, the first sample carries the type}.
    struct Row {
        const char* what;
        // The frame sizes decide the outcome. In RGB32 the first track needs 16 * 16 * 4 = 1024
        // bytes, entry 1 needs 512 and fits the same buffers, and entry 2 needs 2048. The larger
        // one takes a new connection, so its first sample carries no type.
        LONG lEntry;
        BOOL bOnlyFirst;
        BOOL bRefuseChanges;
        HRESULT hr;
        int nPlaying;
        bool bTypeOnFirstSample;
    } rows[] = {
        {"a smaller frame, accepted", 1, FALSE, FALSE, S_OK, 1, true},
        {"a larger frame than the buffers", 2, FALSE, FALSE, S_OK, 2, false},
        {"a sink that reconnects", 1, FALSE, TRUE, S_OK, 1, false},
        {"a sink that cannot take it", 1, TRUE, TRUE, VFW_E_TYPE_NOT_ACCEPTED, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LoadedFilter f(path);
        GraphUnderTest g(f.pFilter);
        runtime::SinkOptions options = Rgb32Sink();
        options.bRefuseFormatChanges = row.bRefuseChanges;
        if (row.bOnlyFirst) {
            // Replaces the open RGB32 pattern with the 16 x 16 type. With formats compared, the 16
            // x 8 frame is refused both on the fly and in a new connection.
            options.acceptedTypes = {mtFirst};
            options.bCompareFormats = TRUE;
        }
        runtime::CSinkFilter* pSink = g.Connect(f.Pin(u"1"), nullptr, options);
        ASSERT_NE(pSink, nullptr);
        EXPECT_EQ(f.Select()->Enable(row.lEntry, AMSTREAMSELECTENABLE_ENABLE), row.hr);
        // Goes over all three video entries, so a switch that turned the new track on without
        // turning the old one off would fail.
        for (LONG i = 0; i < 3; ++i) {
            DWORD dwFlags = 0;
            ASSERT_EQ(f.Select()->Info(i, nullptr, &dwFlags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
            EXPECT_EQ(dwFlags != 0, i == row.nPlaying) << i;
        }
        const VideoReference& playing = references[row.nPlaying];
        // Still connected, in RGB32 of the frame of the track that plays.
        CMediaType mtConnected;
        ASSERT_EQ(f.Pin(u"1")->ConnectionMediaType(&mtConnected), S_OK);
        EXPECT_TRUE(mtConnected.subtype == MEDIASUBTYPE_RGB32);
        ASSERT_NE(HeaderOf(mtConnected), nullptr);
        EXPECT_EQ(HeaderOf(mtConnected)->biWidth, playing.lWidth);
        EXPECT_EQ(HeaderOf(mtConnected)->biHeight, playing.lHeight);

        ASSERT_TRUE(SUCCEEDED(g.Run()));
        ASSERT_TRUE(pSink->WaitForEndOfStream(30000));
        bool bFlushed = false;
        const auto samples = SamplesAfterFlush(pSink->Events(), &bFlushed);
        EXPECT_FALSE(bFlushed);
        // Every frame of the track that plays, from the first: a switch made while stopped must
        // not skip any.
        ASSERT_EQ(samples.size(), 20u);
        EXPECT_EQ(samples.front().llMediaStart, 0);
        EXPECT_EQ(samples.front().bTypeChanged != FALSE, row.bTypeOnFirstSample);
        if (row.bTypeOnFirstSample) {
            ASSERT_NE(HeaderOf(samples.front().mediaType), nullptr);
            EXPECT_EQ(HeaderOf(samples.front().mediaType)->biHeight, playing.lHeight);
        }
        ExpectPicturesOf(samples, playing);
        g.Stop();
    }
}

TEST(StreamSelect, VideoSwitchWhilePausedOrRunning)
{
    const std::string path = WriteThreeVideoMovie("select-video-active.mov");
    const VideoReference first = FfmpegVideo(path, 0, 16, 16);
    const VideoReference second = FfmpegVideo(path, 1, 16, 8);
    // Rows: {what, running, the entry enabled, the sink refuses changes, Enable's answer}.
    struct Row {
        // A larger frame is accepted while stopped but refused here, since buffers cannot be made
        // larger without stopping. A refused switch must leave playback as if it had never been
        // asked for.
        const char* what;
        bool bRun;
        LONG lEntry;
        BOOL bRefuseChanges;
        HRESULT hr;
    } rows[] = {
        {"paused, a smaller frame", false, 1, FALSE, S_OK},
        {"running, a smaller frame", true, 1, FALSE, S_OK},
        {"running, a frame larger than the buffers", true, 2, FALSE, VFW_E_NOT_STOPPED},
        {"running, a sink of the first type only", true, 1, TRUE, VFW_E_NOT_STOPPED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        runtime::SinkOptions options = Rgb32Sink();
        options.bRefuseFormatChanges = row.bRefuseChanges;
        const ActiveSwitch result = SwitchWhileActive(path, row.bRun, options, u"1", row.lEntry);
        EXPECT_EQ(result.hrEnable, row.hr);
        if (FAILED(row.hr)) {
            // Playback as it was: the first track, whole, in its own type.
            EXPECT_FALSE(result.bFlushed);
            // No flush came, so all 20 frames are in before; a frame lost to the refused switch
            // would show in this count.
            ASSERT_EQ(result.before.size(), 20u);
            for (const auto& sample : result.before)
                EXPECT_FALSE(sample.bTypeChanged);
            ExpectPicturesOf(result.before, first);
            continue;
        }
        EXPECT_TRUE(result.bFlushed);
        ASSERT_FALSE(result.after.empty());
        // The first sample of the new track carries its type and goes on from the position.
        EXPECT_TRUE(result.after.front().bTypeChanged);
        EXPECT_TRUE(result.after.front().bDiscontinuity);
        ASSERT_NE(HeaderOf(result.after.front().mediaType), nullptr);
        // The second track is 8 rows high and the first 16, so the height alone tells which type
        // the sample carries.
        EXPECT_EQ(HeaderOf(result.after.front().mediaType)->biHeight, 8);
        const REFERENCE_TIME rtLastBefore = result.before.empty() ? 0 : result.before.back().rtStop;
        EXPECT_GE(result.after.front().rtStart, rtLastBefore);
        EXPECT_GT(result.after.front().llMediaStart, 0);
        if (!result.before.empty())
            ExpectPicturesOf(result.before, first);
        ExpectPicturesOf(result.after, second);
        // 2 s in units of 100 ns. Video media times are in time units, whereas the sound tests
        // compare frame counts.
        EXPECT_EQ(result.after.back().llMediaStop, 20000000);
    }
}

TEST(StreamSelect, PreferredLanguageChoosesAtLoad)
{
    const std::string path = WriteTwoLanguageMovie("select-preferred.mov");
    // Rows: {setting, the sound entry that plays}.
    struct Row {
        // The track is tagged "fra" and asked for as "fre", the other ISO 639-2 code for French,
        // and as 1036, which is the LCID 0x040C in decimal. No track matches "jpn", so the enabled
        // English one plays, as it does without a setting.
        const char* setting;
        LONG lPlaying;
    } rows[] = {{"fre", 2}, {"1036", 2}, {"eng", 1}, {"jpn", 1}, {nullptr, 1}};
    for (const Row& row : rows) {
        // Must be set before the filter is made, because the choice falls at load. A null value
        // removes the variable from the process.
        if (row.setting != nullptr)
            SetEnvironmentVariableA("QTSOURCE_PREFERRED_LANGUAGE", row.setting);
        else
            SetEnvironmentVariableA("QTSOURCE_PREFERRED_LANGUAGE", nullptr);
        LoadedFilter f(path);
        DWORD dwFlags = 0;
        ASSERT_EQ(f.Select()->Info(row.lPlaying, nullptr, &dwFlags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(dwFlags, DWORD(AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE))
            << (row.setting ? row.setting : "none");
    }
    // The environment belongs to the whole process, so a setting left behind would change which
    // track the later tests start with.
    SetEnvironmentVariableA("QTSOURCE_PREFERRED_LANGUAGE", nullptr);
}

// Takes the length stored with the string instead of looking for a terminator, and turns null into
// an empty string. The caller still has to free the BSTR.
std::u16string FromBstr(BSTR bstr)
{
    return bstr != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(bstr), SysStringLen(bstr)) : u"";
}

TEST(MovieFacts, MediaContentPropertyBagAndMarkers)
{
    LoadedFilter f(WriteTwoLanguageMovie("facts.mov"));
    auto* pContent = static_cast<IAMMediaContent*>(f.pFilter);
    BSTR bstr = nullptr;
    ASSERT_EQ(pContent->get_Title(&bstr), S_OK);
    EXPECT_TRUE(FromBstr(bstr) == u"Caf\u00E9");
    SysFreeString(bstr);
    ASSERT_EQ(pContent->get_Copyright(&bstr), S_OK);
    EXPECT_TRUE(FromBstr(bstr) == u"(c) me");
    SysFreeString(bstr);
    EXPECT_EQ(pContent->get_AuthorName(&bstr), VFW_E_NOT_FOUND);
    EXPECT_EQ(bstr, nullptr);
    EXPECT_EQ(pContent->get_Rating(&bstr), E_NOTIMPL);
    EXPECT_EQ(pContent->get_Title(nullptr), E_POINTER);

    auto* pBag = static_cast<IPropertyBag*>(f.pFilter);
    // Rows: {name, value; "" for E_INVALIDARG}.
    struct Row {
        const char16_t* name;
        std::u16string value;
    } rows[] = {
        {u"Title", u"Caf\u00E9"},
        {u"tItLe", u"Caf\u00E9"},
        {u"COPYRIGHT", u"(c) me"},
        {u"TIMECODE", u"01:01:01:03"},
        {u"timecode", u"01:01:01:03"},
        {u"Author", u""},
        {u"Nothing", u""},
    };
    // The names are looked up without regard to case. A name without a value must leave the
    // variant empty, so a caller cannot mistake it for an empty string.
    for (const Row& row : rows) {
        VARIANT var;
        VariantInit(&var);
        const HRESULT hr = pBag->Read(reinterpret_cast<LPCOLESTR>(row.name), &var, nullptr);
        if (row.value.empty()) {
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_EQ(var.vt, VT_EMPTY);
        } else {
            ASSERT_EQ(hr, S_OK);
            ASSERT_EQ(var.vt, VT_BSTR);
            EXPECT_TRUE(FromBstr(var.bstrVal) == row.value);
        }
        VariantClear(&var);
    }
    VARIANT var;
    VariantInit(&var);
    // The variant's type on entry is a request: asking for an integer where the value is a title
    // gives E_FAIL, not the E_INVALIDARG of an unknown name.
    var.vt = VT_I4;
    EXPECT_EQ(pBag->Read(reinterpret_cast<LPCOLESTR>(u"Title"), &var, nullptr), E_FAIL);
    EXPECT_EQ(pBag->Read(nullptr, &var, nullptr), E_POINTER);
    EXPECT_EQ(pBag->Read(reinterpret_cast<LPCOLESTR>(u"Title"), nullptr, nullptr), E_POINTER);
    EXPECT_EQ(pBag->Write(reinterpret_cast<LPCOLESTR>(u"Title"), &var), E_NOTIMPL);

    auto* pSeeking = static_cast<IAMExtendedSeeking*>(f.pFilter);
    LONG lCaps = 0, lCount = 0;
    ASSERT_EQ(pSeeking->get_ExSeekCapabilities(&lCaps), S_OK);
    // The marker capability is reported because this movie has a chapter;
    // APlainMovieShowsNothingNew expects it to be missing without one.
    EXPECT_EQ(lCaps, LONG(AM_EXSEEK_CANSEEK | AM_EXSEEK_MARKERSEEK));
    ASSERT_EQ(pSeeking->get_MarkerCount(&lCount), S_OK);
    ASSERT_EQ(lCount, 1);
    double dTime = -1;
    ASSERT_EQ(pSeeking->GetMarkerTime(1, &dTime), S_OK);
    EXPECT_EQ(dTime, 0.0);
    ASSERT_EQ(pSeeking->GetMarkerName(1, &bstr), S_OK);
    EXPECT_TRUE(FromBstr(bstr) == u"Opening");
    SysFreeString(bstr);
    // Markers are numbered from 1, so with a single one both 0 and 2 are out of range.
    for (LONG n : {0L, 2L, -1L}) {
        EXPECT_EQ(pSeeking->GetMarkerTime(n, &dTime), E_INVALIDARG) << n;
        EXPECT_EQ(pSeeking->GetMarkerName(n, &bstr), E_INVALIDARG) << n;
    }
    EXPECT_EQ(pSeeking->GetMarkerTime(1, nullptr), E_POINTER);
    EXPECT_EQ(pSeeking->get_MarkerCount(nullptr), E_POINTER);
    LONG lMarker = 0;
    ASSERT_EQ(pSeeking->get_CurrentMarker(&lMarker), S_OK);
    EXPECT_EQ(lMarker, 1);
    double dSpeed = 0;
    ASSERT_EQ(pSeeking->get_PlaybackSpeed(&dSpeed), S_OK);
    EXPECT_EQ(dSpeed, 1.0);
    EXPECT_EQ(pSeeking->put_PlaybackSpeed(2.0), E_NOTIMPL);
}

TEST(MovieFacts, NeroChaptersAndTheCurrentMarker)
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    m.tracks.push_back(readertest::GreyVideoTrack(16, 16, 600, 60, 20));
    // An untitled chapter at 0.5 s and a titled one at 1.5 s.
    const std::string chpl = std::string("\x00\x00\x00\x00\x02", 5) + Be32(0) + Be32(5000000) + std::string(1, '\0') +
                             Be32(0) + Be32(15000000) + std::string(1, '\x03') + "End";
    // The data has a count of 2 as the last of its first five bytes, then for each chapter a
    // 64-bit time in 100 ns, a length byte and the title. The first string is given its length
    // because it starts with zero bytes, which would otherwise end it at once.
    m.userData = AtomBytes(FourCC("chpl"), chpl);
    LoadedFilter f(readertest::WriteFixture(m, "facts-chpl.mov"));
    auto* pSeeking = static_cast<IAMExtendedSeeking*>(f.pFilter);
    BSTR bstr = nullptr;
    ASSERT_EQ(pSeeking->GetMarkerName(1, &bstr), S_OK);
    // The first chapter's title has length 0, and the name is made up from its number instead.
    EXPECT_TRUE(FromBstr(bstr) == u"Chapter 1");
    SysFreeString(bstr);
    double dTime = 0;
    ASSERT_EQ(pSeeking->GetMarkerTime(2, &dTime), S_OK);
    EXPECT_EQ(dTime, 1.5);
    // Rows: {position in 100 ns, current marker}.
    struct Row {
        // Position 0 lies before the first chapter at 5000000 and still answers 1. At 14999999 the
        // first chapter is current, and one unit later, exactly at its start, the second is.
        LONGLONG llPosition;
        LONG lMarker;
    } rows[] = {{0, 1}, {5000000, 1}, {14999999, 1}, {15000000, 2}, {19000000, 2}};
    // The position is set through the pin while the marker is read from the filter, so the table
    // also checks that the filter follows its pin's seeks.
    IMediaSeeking* pPinSeeking = nullptr;
    ASSERT_EQ(f.Pin(u"1")->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pPinSeeking)), S_OK);
    for (const Row& row : rows) {
        LONGLONG ll = row.llPosition;
        ASSERT_EQ(pPinSeeking->SetPositions(&ll, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
        LONG lMarker = 0;
        ASSERT_EQ(pSeeking->get_CurrentMarker(&lMarker), S_OK);
        EXPECT_EQ(lMarker, row.lMarker) << row.llPosition;
    }
    // Given back before f is destroyed, since the filter's count has to reach zero there.
    pPinSeeking->Release();
}

TEST(MovieFacts, APlainMovieShowsNothingNew)
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    m.tracks.push_back(readertest::GreyVideoTrack(16, 16, 600, 60, 10));
    // 8000 frames at 8 kHz last 1 s, the same as the video's 10 frames of 60 / 600 s.
    m.tracks.push_back(readertest::TwosTrack(8000u << 16, 1, 8000));
    LoadedFilter f(readertest::WriteFixture(m, "facts-plain.mov"));
    EXPECT_EQ(f.pFilter->GetPinCount(), 2);
    DWORD cStreams = 0;
    ASSERT_EQ(f.Select()->Count(&cStreams), S_OK);
    EXPECT_EQ(cStreams, 2u);
    LONG lCaps = 0, lCount = 9;
    ASSERT_EQ(static_cast<IAMExtendedSeeking*>(f.pFilter)->get_ExSeekCapabilities(&lCaps), S_OK);
    EXPECT_EQ(lCaps, LONG(AM_EXSEEK_CANSEEK));
    ASSERT_EQ(static_cast<IAMExtendedSeeking*>(f.pFilter)->get_MarkerCount(&lCount), S_OK);
    EXPECT_EQ(lCount, 0);
    LONG lMarker = 7;
    // Without any chapter there is no current marker, so the call fails instead of answering 0.
    EXPECT_EQ(static_cast<IAMExtendedSeeking*>(f.pFilter)->get_CurrentMarker(&lMarker), VFW_E_NOT_FOUND);
    VARIANT var;
    VariantInit(&var);
    EXPECT_EQ(static_cast<IPropertyBag*>(f.pFilter)->Read(reinterpret_cast<LPCOLESTR>(u"TIMECODE"), &var, nullptr),
              E_INVALIDARG);
}

}  // namespace
