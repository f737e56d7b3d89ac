// Frames as a time format on the video pin and sample frames on the sound pin: which formats
// each pin knows, positions, stops, durations and GetAvailable in them, seeks given in them,
// conversions both ways; frame numbers against ffprobe's frame list (B-frames, variable frame
// rates, an empty edit and a cut) and an hour of 29.97 fps exactly.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "PinTestSupport.h"
#include "fixture_writer.h"
#include "tests/reader/scratch_movies.h"

namespace {

using pintest::CAudioPinProbe;
using pintest::CScriptedMovieReader;
using pintest::CVideoPinProbe;
using pintest::FilterUnderTest;
using pintest::GraphUnderTest;
using pintest::LoadedFilter;
using pintest::PinNamed;
using pintest::SamplesOf;
using pintest::Utf16;
using pintest::VideoInfoType;
using Frame = CScriptedMovieReader::Frame;

constexpr REFERENCE_TIME kFrame = 400000;

// Both pins over 2 s: 50 frames of 25 fps and 44.1 kHz sound in blocks of 4096.
struct Movie {
    FilterUnderTest f;
    CVideoPinProbe* pVideo = nullptr;
    CAudioPinProbe* pAudio = nullptr;
    CMediaType mt = VideoInfoType(MEDIASUBTYPE_RGB32, 64, 48, 32, BI_RGB, 0);
    Movie() {
        f.pReader->DescribeAudio(44100, 2, 16, 88200, 4096);
        f.pReader->DescribeVideo(64, 48, TRUE, CScriptedMovieReader::EvenFrames(50, kFrame), 256,
                                 44100, 88200);
        HRESULT hr = S_OK;
        pVideo = new CVideoPinProbe(&hr, f.pFilter, u"Video");
        pAudio = new CAudioPinProbe(&hr, f.pFilter, u"Audio");
        EXPECT_EQ(hr, S_OK);
    }
};

TEST(PinsTimeFormat, EachPinKnowsMediaTimeAndItsOwnUnits) {
    Movie m;
    struct Row {
        const GUID* pFormat;
        const char* name;
        HRESULT hrVideo, hrAudio;
    };
    const Row rows[] = {
        {&TIME_FORMAT_MEDIA_TIME, "media time", S_OK, S_OK},
        {&TIME_FORMAT_FRAME, "frames", S_OK, S_FALSE},
        {&TIME_FORMAT_SAMPLE, "samples", S_FALSE, S_OK},
        {&TIME_FORMAT_BYTE, "bytes", S_FALSE, S_FALSE},
        {&TIME_FORMAT_FIELD, "fields", S_FALSE, S_FALSE},
        {&TIME_FORMAT_NONE, "none", S_FALSE, S_FALSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(m.pVideo->IsFormatSupported(row.pFormat), row.hrVideo);
        EXPECT_EQ(m.pAudio->IsFormatSupported(row.pFormat), row.hrAudio);
        // Only what is supported can be set; the rest leaves media time.
        EXPECT_EQ(m.pVideo->SetTimeFormat(row.pFormat), row.hrVideo == S_OK ? S_OK : E_INVALIDARG);
        EXPECT_EQ(m.pAudio->SetTimeFormat(row.pFormat), row.hrAudio == S_OK ? S_OK : E_INVALIDARG);
        GUID now{};
        EXPECT_EQ(m.pVideo->GetTimeFormat(&now), S_OK);
        EXPECT_TRUE(now == (row.hrVideo == S_OK ? *row.pFormat : TIME_FORMAT_MEDIA_TIME));
        EXPECT_EQ(m.pVideo->IsUsingTimeFormat(row.pFormat), row.hrVideo);
        EXPECT_EQ(m.pVideo->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
        EXPECT_EQ(m.pAudio->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
        LONGLONG llOut = 0;
        const HRESULT hrConvert = row.hrVideo == S_OK ? S_OK : E_INVALIDARG;
        EXPECT_EQ(m.pVideo->ConvertTimeFormat(&llOut, row.pFormat, 0, &TIME_FORMAT_MEDIA_TIME),
                  hrConvert);
        EXPECT_EQ(m.pVideo->ConvertTimeFormat(&llOut, &TIME_FORMAT_MEDIA_TIME, 0, row.pFormat),
                  hrConvert);
    }
    for (CMovieStreamPin* pPin : {static_cast<CMovieStreamPin*>(m.pVideo),
                                  static_cast<CMovieStreamPin*>(m.pAudio)}) {
        GUID preferred{};
        EXPECT_EQ(pPin->QueryPreferredFormat(&preferred), S_OK);
        EXPECT_TRUE(preferred == TIME_FORMAT_MEDIA_TIME);
    }
}

struct UnitRow {
    const char* what;
    LONGLONG llUnits;      // in the pin's own format
    REFERENCE_TIME rtTime; // the same in media time
};

// Conversions both ways, with null standing for the current format; a time inside a unit
// converts to that unit.
void ExpectConversions(IMediaSeeking* pSeeking, const GUID& own, const std::vector<UnitRow>& rows,
                       REFERENCE_TIME rtUnit) {
    for (const UnitRow& row : rows) {
        SCOPED_TRACE(row.what);
        LONGLONG ll = -1;
        EXPECT_EQ(pSeeking->ConvertTimeFormat(&ll, &TIME_FORMAT_MEDIA_TIME, row.llUnits, &own), S_OK);
        EXPECT_EQ(ll, row.rtTime);
        EXPECT_EQ(pSeeking->ConvertTimeFormat(&ll, &own, row.rtTime, &TIME_FORMAT_MEDIA_TIME), S_OK);
        EXPECT_EQ(ll, row.llUnits);
        EXPECT_EQ(pSeeking->ConvertTimeFormat(&ll, &own, row.rtTime + rtUnit / 2, nullptr), S_OK);
        EXPECT_EQ(ll, row.llUnits) << "inside the unit";
        EXPECT_EQ(pSeeking->ConvertTimeFormat(&ll, nullptr, row.llUnits, &own), S_OK);
        EXPECT_EQ(ll, row.rtTime) << "null: the current format, media time";
        EXPECT_EQ(pSeeking->ConvertTimeFormat(&ll, &own, row.llUnits, &own), S_OK);
        EXPECT_EQ(ll, row.llUnits);
    }
}

TEST(PinsTimeFormat, ConversionsBothWays) {
    Movie m;
    ExpectConversions(m.pVideo, TIME_FORMAT_FRAME,
                      {{"frame 0", 0, 0}, {"frame 7", 7, 7 * kFrame}, {"the last frame", 49, 49 * kFrame}},
                      kFrame);
    ExpectConversions(m.pAudio, TIME_FORMAT_SAMPLE,
                      {{"sample 0", 0, 0},
                       {"sample 1", 1, 227},  // 10^7 / 44100 = 226.76, rounded up
                       {"half a second", 22050, 5000000},
                       {"sample 44101", 44101, 10000227}},
                      0);
    LONGLONG ll = -1;
    // The end of the movie is the count.
    EXPECT_EQ(m.pVideo->ConvertTimeFormat(&ll, &TIME_FORMAT_FRAME, 50 * kFrame, &TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(ll, 50);
    EXPECT_EQ(m.pAudio->ConvertTimeFormat(&ll, &TIME_FORMAT_SAMPLE, 20000000, &TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(ll, 88200);
    // A pair one side does not know.
    EXPECT_EQ(m.pVideo->ConvertTimeFormat(&ll, &TIME_FORMAT_SAMPLE, 0, &TIME_FORMAT_FRAME), E_INVALIDARG);
    EXPECT_EQ(m.pAudio->ConvertTimeFormat(&ll, &TIME_FORMAT_FRAME, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(m.pVideo->ConvertTimeFormat(nullptr, nullptr, 0, nullptr), E_POINTER);
}

// In its own format a pin gives every position, stop, duration and GetAvailable in it, and
// takes seeks in it: stopped, and while running (set while running too).
TEST(PinsTimeFormat, PositionsAndSeeksInThePinsOwnUnits) {
    struct Row {
        bool bAudio;
        bool bSetWhileRunning;
        LONGLONG llDuration;
        LONGLONG llSeek, llStop;  // in the pin's units
        REFERENCE_TIME rtFirstMedia;  // of the first sample delivered after the seek
    };
    const Row rows[] = {
        {false, false, 50, 7, 12, 7 * kFrame},
        {false, true, 50, 20, 30, 20 * kFrame},
        // Sound: 22050 is 0.5 s; delivery begins at the block at or after it (6 x 4096).
        {true, false, 88200, 22050, 44100, 24576},
        {true, true, 88200, 40960, 66150, 40960},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.bAudio ? "sound pin" : "video pin") +
                     (row.bSetWhileRunning ? ", set while running" : ", set while stopped"));
        Movie m;
        GraphUnderTest g(m.f.pFilter);
        IMediaSeeking* pSeeking = row.bAudio ? static_cast<IMediaSeeking*>(m.pAudio)
                                             : static_cast<IMediaSeeking*>(m.pVideo);
        const GUID& own = row.bAudio ? TIME_FORMAT_SAMPLE : TIME_FORMAT_FRAME;
        runtime::CSinkFilter* pSink =
            row.bAudio ? g.Connect(m.pAudio, nullptr) : g.Connect(m.pVideo, &m.mt);
        if (row.bSetWhileRunning) {
            pSink->SetBlocking(TRUE);
            ASSERT_TRUE(SUCCEEDED(g.Run()));
            ASSERT_TRUE(pSink->WaitUntilBlocked(10000));
        }
        ASSERT_EQ(pSeeking->SetTimeFormat(&own), S_OK);
        LONGLONG llDuration = 0, llEarliest = -1, llLatest = 0, llStop = 0;
        EXPECT_EQ(pSeeking->GetDuration(&llDuration), S_OK);
        EXPECT_EQ(llDuration, row.llDuration);
        EXPECT_EQ(pSeeking->GetAvailable(&llEarliest, &llLatest), S_OK);
        EXPECT_EQ(llEarliest, 0);
        EXPECT_EQ(llLatest, row.llDuration);
        EXPECT_EQ(pSeeking->GetStopPosition(&llStop), S_OK);
        EXPECT_EQ(llStop, row.llDuration);

        LONGLONG llStart = row.llSeek;
        llStop = row.llStop;
        ASSERT_EQ(pSeeking->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, &llStop,
                                         AM_SEEKING_AbsolutePositioning),
                  S_OK);
        LONGLONG llCurrent = -1, llStoredStart = -1, llStoredStop = -1;
        EXPECT_EQ(pSeeking->GetCurrentPosition(&llCurrent), S_OK);
        if (row.bSetWhileRunning) {
            // The thread may have filled the first sample of the new start already (it waits
            // in the blocked sink): at most one frame or block on.
            EXPECT_GE(llCurrent, row.llSeek);
            EXPECT_LE(llCurrent, row.llSeek + (row.bAudio ? 2 * 4096 : 1));
        } else {
            EXPECT_EQ(llCurrent, row.llSeek);
        }
        EXPECT_EQ(pSeeking->GetPositions(&llStoredStart, &llStoredStop), S_OK);
        EXPECT_EQ(llStoredStart, row.llSeek);
        EXPECT_EQ(llStoredStop, row.llStop);
        // Relative seeks count in the format too.
        LONGLONG llBack = -1, llNone = 0;
        ASSERT_EQ(pSeeking->SetPositions(&llBack, AM_SEEKING_RelativePositioning, &llNone,
                                         AM_SEEKING_RelativePositioning),
                  S_OK);
        llBack = 1;
        ASSERT_EQ(pSeeking->SetPositions(&llBack, AM_SEEKING_RelativePositioning, nullptr, 0), S_OK);
        EXPECT_EQ(pSeeking->GetPositions(&llStoredStart, &llStoredStop), S_OK);
        EXPECT_EQ(llStoredStart, row.llSeek);
        EXPECT_EQ(llStoredStop, row.llStop);

        if (!row.bSetWhileRunning) {
            ASSERT_TRUE(SUCCEEDED(g.Run()));
        }
        pSink->SetBlocking(FALSE);
        ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
        const auto events = pSink->Events();
        size_t iSegment = 0;
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].kind == runtime::SinkEvent::Kind::NewSegment) iSegment = i;
        const auto samples =
            SamplesOf(std::vector<runtime::SinkEvent>(events.begin() + long(iSegment), events.end()));
        ASSERT_FALSE(samples.empty());
        // Segments still announce media time; media times are 100 ns on the video pin, sample
        // frames on the sound pin.
        REFERENCE_TIME rtSegmentStart = 0;
        pSeeking->ConvertTimeFormat(&rtSegmentStart, &TIME_FORMAT_MEDIA_TIME, row.llSeek, &own);
        EXPECT_EQ(events[iSegment].rtSegmentStart, rtSegmentStart);
        EXPECT_EQ(samples.front().llMediaStart, row.rtFirstMedia);
        if (!row.bAudio) {
            EXPECT_EQ(samples.size(), size_t(row.llStop - row.llSeek));
        } else {
            EXPECT_EQ(samples.back().llMediaStop, row.llStop);
        }
        LONGLONG llEnd = 0;
        EXPECT_EQ(pSeeking->GetCurrentPosition(&llEnd), S_OK);
        EXPECT_EQ(llEnd, row.llStop);
        EXPECT_TRUE(SUCCEEDED(g.Stop()));
    }
}

// ffprobe's frames of the first video stream: display times in seconds, in display order.
std::vector<double> FfprobeFrameTimes(const std::string& path, std::vector<bool>* pKey = nullptr) {
    const std::string out = movietest::CommandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time,key_frame "
        "-of csv=p=0 '" + path + "'");
    std::vector<double> times;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // "key_frame,time"
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        times.push_back(std::atof(line.c_str() + comma + 1));
        if (pKey) pKey->push_back(line[0] == '1');
    }
    return times;
}

struct RealMovie {
    const char* what;
    std::string path;
    LONG lMovieScale;  // the movie's time scale: times agree to half a tick of it
};

std::vector<RealMovie> RealMovies() {
    std::vector<RealMovie> movies;
    const std::string bframes = movietest::ScratchPath("bframes.mov");
    EXPECT_TRUE(movietest::RunFfmpeg(
        "-f lavfi -i testsrc2=size=64x48:rate=30 -frames:v 30 -c:v libx264 -bf 2 -g 12 "
        "-pix_fmt yuv420p '" + bframes + "'"));
    movies.push_back({"H.264 with B-frames", bframes, 1000});

    qtfixture::Movie vfr;
    vfr.movieTimeScale = 600;
    qtfixture::Track t = qtfixture::VideoTrack(16, 16, 24, 600, 20, 12);
    t.durations = {20, 40, 10, 30, 20, 60, 15, 25, 20, 40, 10, 30};
    vfr.tracks.push_back(t);
    const std::string vfrPath = movietest::ScratchPath("vfr.mov");
    EXPECT_TRUE(qtfixture::WriteFile(vfrPath, qtfixture::WriteMovie(vfr)));
    movies.push_back({"variable frame durations", vfrPath, 600});

    // Half a second of nothing, then 20 frames cut out of the media from its frame 5.
    qtfixture::Movie cut;
    cut.movieTimeScale = 600;
    qtfixture::Track c = qtfixture::VideoTrack(16, 16, 24, 600, 20, 40);
    c.writeEdits = true;
    c.edits = {{300, -1}, {400, 100}};
    cut.tracks.push_back(c);
    const std::string cutPath = movietest::ScratchPath("empty-edit-and-cut.mov");
    EXPECT_TRUE(qtfixture::WriteFile(cutPath, qtfixture::WriteMovie(cut)));
    movies.push_back({"an empty edit and a cut", cutPath, 600});
    return movies;
}

TEST(PinsTimeFormat, FrameNumbersAgreeWithFfprobesFrameList) {
    for (const RealMovie& movie : RealMovies()) {
        SCOPED_TRACE(movie.what);
        const std::vector<double> times = FfprobeFrameTimes(movie.path);
        ASSERT_FALSE(times.empty());
        LoadedFilter f;
        ASSERT_EQ(f.pFilter->Load(Utf16(movie.path).c_str(), nullptr), S_OK);
        IMediaSeeking* pSeeking = nullptr;
        ASSERT_EQ(PinNamed(f.pFilter, u"1")->QueryInterface(IID_IMediaSeeking,
                                                            reinterpret_cast<void**>(&pSeeking)),
                  S_OK);
        ASSERT_EQ(pSeeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
        LONGLONG llCount = 0;
        EXPECT_EQ(pSeeking->GetDuration(&llCount), S_OK);
        EXPECT_EQ(llCount, LONGLONG(times.size()));
        const double dTolerance = 1e7 / movie.lMovieScale / 2 + 1;
        // ffprobe's times count from the first frame shown; ours from the movie's start.
        LONGLONG llFirst = 0;
        pSeeking->ConvertTimeFormat(&llFirst, &TIME_FORMAT_MEDIA_TIME, 0, &TIME_FORMAT_FRAME);
        for (size_t n = 0; n < times.size(); ++n) {
            LONGLONG rt = -1, llBack = -1;
            ASSERT_EQ(pSeeking->ConvertTimeFormat(&rt, &TIME_FORMAT_MEDIA_TIME, LONGLONG(n),
                                                  &TIME_FORMAT_FRAME),
                      S_OK);
            EXPECT_NEAR(double(rt - llFirst), (times[n] - times[0]) * 1e7, dTolerance) << "frame " << n;
            ASSERT_EQ(pSeeking->ConvertTimeFormat(&llBack, &TIME_FORMAT_FRAME, rt,
                                                  &TIME_FORMAT_MEDIA_TIME),
                      S_OK);
            EXPECT_EQ(llBack, LONGLONG(n));
        }
        pSeeking->Release();
    }
}

// An hour of 29.97 fps (1001 ticks at 30000 a frame), frames of 2 x 2 pixels: frame 107892
// converts to its time and back exactly.
TEST(PinsTimeFormat, AnHourAt2997ConvertsExactly) {
    qtfixture::Movie hour;
    hour.movieTimeScale = 30000;
    hour.tracks.push_back(qtfixture::VideoTrack(2, 2, 24, 30000, 1001, 107900));
    const std::string path = movietest::ScratchPath("hour-2997.mov");
    ASSERT_TRUE(qtfixture::WriteFile(path, qtfixture::WriteMovie(hour)));
    LoadedFilter f;
    ASSERT_EQ(f.pFilter->Load(Utf16(path).c_str(), nullptr), S_OK);
    IMediaSeeking* pSeeking = nullptr;
    ASSERT_EQ(PinNamed(f.pFilter, u"1")->QueryInterface(IID_IMediaSeeking,
                                                        reinterpret_cast<void**>(&pSeeking)),
              S_OK);
    LONGLONG llCount = 0;
    ASSERT_EQ(pSeeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    EXPECT_EQ(pSeeking->GetDuration(&llCount), S_OK);
    EXPECT_EQ(llCount, 107900);
    // 107892 x 1001 / 30000 s = 3599.9964 s.
    const REFERENCE_TIME rtFrame = 35999964000;
    LONGLONG ll = 0;
    EXPECT_EQ(pSeeking->ConvertTimeFormat(&ll, &TIME_FORMAT_MEDIA_TIME, 107892, &TIME_FORMAT_FRAME), S_OK);
    EXPECT_EQ(ll, rtFrame);
    const struct {
        REFERENCE_TIME rt;
        LONGLONG llFrame;
    } back[] = {{rtFrame, 107892}, {rtFrame + 1, 107892}, {rtFrame - 1, 107891},
                {rtFrame + 333666, 107892}, {rtFrame + 333667, 107893}};
    for (const auto& b : back) {
        EXPECT_EQ(pSeeking->ConvertTimeFormat(&ll, &TIME_FORMAT_FRAME, b.rt, &TIME_FORMAT_MEDIA_TIME), S_OK);
        EXPECT_EQ(ll, b.llFrame) << b.rt;
    }
    pSeeking->Release();
}

}  // namespace
