// The reader's catalogue of tracks, its choice and switch of sound track, and what it reads of
// the movie's description (tags in several encodings, chapters, timecode), from fixtures
// written atom by atom and from movies the ffmpeg command makes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "reader/MovieText.h"
#include "reader_test_support.h"

namespace {

using qtfixture::AtomBytes;
using readertest::FourCC;

// Writes the value high byte first, as QuickTime atoms store integers: the shift falls 24, 16, 8,
// 0, so Be32(1000) is 00 00 03 E8. The result is a std::string so that pieces holding zero bytes
// can be joined with + into an atom's body.
std::string Be32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(v >> (24 - 8 * i));
    return s;
}

std::string Be16(uint16_t v)
{
    // The braces choose the initializer-list constructor, so the string is exactly these two bytes
    // even when one is zero. Parentheses would read the first as a repeat count.
    return std::string{char(v >> 8), char(v & 0xFF)};
}

// A text track whose sample i is cues[i] behind its 16-bit length; cues last cueDuration of a
// 1000 scale.
qtfixture::Track TextTrack(uint32_t mediaType, uint32_t format, const std::vector<std::string>& cues,
                           uint32_t cueDuration, const std::string& descriptionTail)
{
    qtfixture::Track t;
    t.mediaType = mediaType;
    t.otherFormat = format;
    t.mediaTimeScale = 1000;
    // The tail holds the bytes particular to the format, such as the display flags of 'tx3g'.
    t.descriptionExtension.assign(descriptionTail.begin(), descriptionTail.end());
    for (const std::string& cue : cues) {
        t.durations.push_back(cueDuration);
        // The size counts the two length bytes too, so an empty cue is still a sample of 2 bytes,
        // not one of none.
        t.sizes.push_back(uint32_t(cue.size() + 2));
    }
    // Captures the cues by value because the track keeps this function after the caller's vector
    // is gone. For sample 0 of {"Hello"} it returns 00 05 and the five letters, 7 bytes, matching
    // the size declared above.
    t.content = [cues](uint32_t index, uint32_t size) {
        std::string bytes = Be16(uint16_t(cues[index].size())) + cues[index];
        bytes.resize(size);
        return bytes;
    };
    return t;
}

// A timecode track of one sample (the start frame number) lasting `duration` of scale 600.
qtfixture::Track TimecodeTrack(uint32_t dwFlags, uint8_t fps, uint32_t frameNumber, uint32_t duration)
{
    qtfixture::Track t;
    t.mediaType = FourCC("tmcd");
    t.otherFormat = FourCC("tmcd");
    t.mediaTimeScale = 600;
    // The tail is a reserved long, the flags, the time scale, the frame duration, the frames per
    // second and a reserved byte. An fps of 30 stands for 30000/1001, that is 29.97; another rate
    // is exact, as 25 gives 2500/100.
    const std::string tail = Be32(0) + Be32(dwFlags) + Be32(fps == 30 ? 30000 : fps * 100u) +
                             Be32(fps == 30 ? 1001 : 100) + std::string(1, char(fps)) + std::string(1, '\0');
    t.descriptionExtension.assign(tail.begin(), tail.end());
    t.durations = {duration};
    t.sizes = {4};
    t.content = [frameNumber](uint32_t, uint32_t) { return Be32(frameNumber); };
    return t;
}

// A 'twos' track whose frame f, channel c holds SoundValue(f + offset, c).
qtfixture::Track OffsetTwosTrack(uint32_t rate, int16_t channels, uint32_t frames, uint32_t offset)
{
    // The sample rate is 16.16 fixed point, hence the shift; a rate past 65535 would not fit in
    // the 32 bits.
    qtfixture::Track t = readertest::TwosTrack(rate << 16, channels, frames);
    // Replaces the content TwosTrack set but leaves the track's shape alone. With a different
    // offset two tracks hold different samples at the same frame, so a test can tell which one was
    // read.
    t.content = [channels, offset](uint32_t first, uint32_t size) {
        return readertest::TwosContent(channels, first + offset, size);
    };
    return t;
}

// Video, English sound, French commentary (disabled, another rate and channel count), forced
// subtitles, a chapter track named by the video, a drop-frame timecode, and tags in Mac
// Roman, UTF-16 and an iTunes list.
qtfixture::Movie ManyTrackMovie()
{
    // The tests rely on the order of the tracks pushed here: the first gets ID 1 and catalogue
    // index 0. Inserting a track shifts the chapter reference and the indices the tests use.
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    qtfixture::Track video = readertest::GreyVideoTrack(16, 16, 600, 60, 20);  // 2 s
    // The 5 is a track ID, counted from 1: it names the fifth track pushed, the "Opening" and
    // "Middle" text, which is catalogue entry 4.
    video.references = {{FourCC("chap"), {5}}};
    m.tracks.push_back(video);
    qtfixture::Track english = OffsetTwosTrack(8000, 1, 16000, 0);
    english.language = qtfixture::PackedLanguage("eng");
    m.tracks.push_back(english);
    // 32000 frames at 16000 Hz last 2 s, like the 16000 frames of the English track at 8000 Hz.
    // The differing rates let a test recognise the chosen track by nSamplesPerSec alone.
    qtfixture::Track french = OffsetTwosTrack(16000, 2, 32000, 5000);
    french.language = qtfixture::PackedLanguage("fra");
    french.enabled = false;
    french.userData = AtomBytes(FourCC("name"), "Commentary");
    m.tracks.push_back(french);
    // The top bit of the display flags, which open the tail, is what the catalogue is expected to
    // report as forced. The empty cue and the CR LF are there for the cue test.
    m.tracks.push_back(TextTrack(FourCC("sbtl"), FourCC("tx3g"), {"Hello", "", "World\r\nagain"}, 500,
                                 Be32(0x80000000u) + std::string(30, '\0')));
    m.tracks.back().language = qtfixture::PackedLanguage("deu");
    m.tracks.push_back(TextTrack(FourCC("text"), FourCC("text"), {"Opening", "Middle"}, 1000, std::string(40, '\0')));
    m.tracks.back().enabled = false;
    // Drop-frame labels skip two numbers in nine of every ten minutes, so ten minutes hold 18000 -
    // 18 = 17982 frames. The 1800 more carry the start just past the eleventh minute's boundary.
    m.tracks.push_back(TimecodeTrack(0x1 | 0x2, 30, 17982 + 1800, 1200));
    // Title in Mac Roman ("Café" with é = 0x8E) under language 0, the author in UTF-16 with
    // a byte order mark, the copyright only in the iTunes list.
    const std::string title = std::string("Caf") + char(0x8E);
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end. The 10 bytes are the mark (2), J (2), ö (2) and a surrogate pair (4), which must be
    // joined into one code point.
    const std::string author = std::string("\xFE\xFF\x00\x4A\x00\xF6\xD8\x3D\xDE\x00", 10);  // "Jö😀"
    // Each user data text is a 16-bit length, a 16-bit language and the bytes. 0x55C4 is the
    // packed code "und": 21, 14 and 4 in five bits each.
    m.userData = AtomBytes(0xA96E616D, Be16(uint16_t(title.size())) + Be16(0) + title) +
                 AtomBytes(0xA9415254, Be16(uint16_t(author.size())) + Be16(0x55C4) + author);
    // The leading 1 marks the value as UTF-8 and the 2 in the next atom marks UTF-16; the second
    // long is the locale.
    const std::string data = AtomBytes(FourCC("data"), Be32(1) + Be32(0) + "\xC2\xA9 2026 Talvenmoor");
    const std::string utf16 = AtomBytes(FourCC("data"), Be32(2) + Be32(0) + std::string("\x00\x41\x00\x42", 4));
    m.afterTracks = AtomBytes(FourCC("meta"), Be32(0) + AtomBytes(FourCC("hdlr"), std::string(25, '\0')) +
                                                  AtomBytes(FourCC("ilst"), AtomBytes(FourCC("cprt"), data) +
                                                                                AtomBytes(FourCC("desc"), utf16) +
                                                                                AtomBytes(0xA96E616D, data)));
    return m;
}

TEST(ReaderTracks, CatalogueDescribesEveryTrack)
{
    HRESULT hr = E_FAIL;
    auto reader = readertest::OpenFixture(ManyTrackMovie(), "many.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    const auto& catalogue = reader->Catalogue();
    // Tracks that cannot be played are listed as well, so all six appear.
    ASSERT_EQ(catalogue.size(), 6u);
    // Rows: {group, playable, enabled, language, LCID, chapters, forced}.
    struct Row {
        int nGroup;
        BOOL bPlayable;
        BOOL bEnabled;
        const char* iso639;
        LCID lcid;
        BOOL bChapters;
        BOOL bForced;
    } rows[] = {
        {kTrackGroupVideo, TRUE, TRUE, "und", 0, FALSE, FALSE},
        {kTrackGroupSound, TRUE, TRUE, "eng", 0x0409, FALSE, FALSE},
        {kTrackGroupSound, TRUE, FALSE, "fra", 0x040C, FALSE, FALSE},
        {kTrackGroupText, TRUE, TRUE, "deu", 0x0407, FALSE, TRUE},
        {kTrackGroupText, FALSE, FALSE, "und", 0, TRUE, FALSE},
        {kTrackGroupNone, FALSE, TRUE, "und", 0, FALSE, FALSE},
    };
    for (size_t i = 0; i < catalogue.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(catalogue[i].lTrackId, LONG(i + 1));
        EXPECT_EQ(catalogue[i].nGroup, rows[i].nGroup);
        EXPECT_EQ(catalogue[i].bPlayable, rows[i].bPlayable) << catalogue[i].reason;
        // A track has a reason exactly when it is not playable.
        EXPECT_EQ(catalogue[i].bPlayable, catalogue[i].reason.empty() ? TRUE : FALSE);
        EXPECT_EQ(catalogue[i].bEnabled, rows[i].bEnabled);
        EXPECT_EQ(catalogue[i].language.iso639, rows[i].iso639);
        EXPECT_EQ(catalogue[i].language.lcid, rows[i].lcid);
        EXPECT_EQ(catalogue[i].bChapters, rows[i].bChapters);
        EXPECT_EQ(catalogue[i].bForced, rows[i].bForced);
    }
    EXPECT_EQ(DisplayNameOfTrack(catalogue[1], 1), "English (PCM mono)");
    // The track's own name comes before the language; a track without one, as above, starts with
    // the language.
    EXPECT_EQ(DisplayNameOfTrack(catalogue[2], 2), "Commentary - French (PCM stereo)");
    EXPECT_EQ(DisplayNameOfTrack(catalogue[3], 1), "German (Text) [forced]");
    EXPECT_EQ(catalogue[5].reason, "'tmcd' tracks are not played");
    // The first enabled sound plays.
    EXPECT_EQ(reader->SelectedSoundEntry(), 1);
    EXPECT_EQ(reader->m_wfx.nSamplesPerSec, 8000u);
}

TEST(ReaderTracks, DescriptionInEveryEncoding)
{
    HRESULT hr = E_FAIL;
    auto reader = readertest::OpenFixture(ManyTrackMovie(), "many-tags.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    const MovieDescription& description = reader->Description();
    EXPECT_EQ(description.tags.title, "Caf\xC3\xA9");  // udta first; the list's title is not taken
    EXPECT_EQ(description.tags.author, "J\xC3\xB6\xF0\x9F\x98\x80");
    EXPECT_EQ(description.tags.copyright, "\xC2\xA9 2026 Talvenmoor");
    EXPECT_EQ(description.tags.description, "AB");
    ASSERT_EQ(description.chapters.size(), 2u);
    EXPECT_EQ(description.chapters[0].rtStart, 0);
    EXPECT_EQ(description.chapters[0].title, "Opening");
    // Times are in units of 100 ns: the first cue lasts 1000 of a 1000 scale, so the second starts
    // at 1 s, or 10000000.
    EXPECT_EQ(description.chapters[1].rtStart, 10000000);
    EXPECT_EQ(description.chapters[1].title, "Middle");
    // Frame 19782 at 29.97 drop frame: ten minutes (17982) and one more minute (1800 frames,
    // whose first two labels are dropped).
    EXPECT_EQ(description.timecode, "00:11:00;02");
}

TEST(ReaderTracks, SubtitleCuesSkipEmptyOnes)
{
    HRESULT hr = E_FAIL;
    auto reader = readertest::OpenFixture(ManyTrackMovie(), "many-cues.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    // Entry 3 is the subtitle track, whose three cues last 0.5 s each.
    const std::vector<TextCue> cues = ReadTextCues(reader->m_Movie, reader->Catalogue()[3].track);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].text, "Hello");
    EXPECT_EQ(cues[0].rtStart, 0);
    EXPECT_EQ(cues[0].rtStop, 5000000);
    EXPECT_EQ(cues[1].text, "World\nagain");
    // The empty cue from 0.5 s to 1 s is left out, yet its time still counts: "World" starts at 1
    // s, not where "Hello" stopped.
    EXPECT_EQ(cues[1].rtStart, 10000000);
    EXPECT_EQ(cues[1].rtStop, 15000000);
}

TEST(ReaderTracks, PreferredLanguagePicksItsTrack)
{
    // Rows: {preferred language, expected entry, rate}.
    struct Row {
        // An empty preference and one that matches no track ("jpn") both give the first enabled
        // sound, while "fra" wins even though its track is disabled.
        const char* preferred;
        LONG lEntry;
        DWORD dwRate;
    } rows[] = {{"", 1, 8000}, {"fra", 2, 16000}, {"eng", 1, 8000}, {"jpn", 1, 8000}};
    const std::string path = readertest::WriteFixture(ManyTrackMovie(), "many-preferred.mov");
    for (const Row& row : rows) {
        auto reader = std::make_unique<CQuickTimeMovieReader>();
        // The preference has to be set before Open, which makes the choice, so each row needs a
        // new reader.
        reader->m_PreferredLanguage = row.preferred;
        ASSERT_EQ(reader->Open(path.c_str()), S_OK);
        EXPECT_EQ(reader->SelectedSoundEntry(), row.lEntry) << row.preferred;
        EXPECT_EQ(reader->m_wfx.nSamplesPerSec, row.dwRate) << row.preferred;
    }
}

TEST(ReaderTracks, SwitchingSoundReadsTheNewTrack)
{
    HRESULT hr = E_FAIL;
    auto reader = readertest::OpenFixture(ManyTrackMovie(), "many-switch.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    // Reading the first track prepares its extraction; the switch must drop it.
    DWORD dwStart = 0, cFrames = 100;
    BYTE* pb = nullptr;
    ASSERT_EQ(reader->ReadAudio(0, &dwStart, &cFrames, &pb), S_OK);
    EXPECT_EQ(reader->SelectSoundTrack(0), E_INVALIDARG);   // video
    EXPECT_EQ(reader->SelectSoundTrack(4), E_INVALIDARG);   // chapters
    EXPECT_EQ(reader->SelectSoundTrack(99), E_INVALIDARG);
    // A refused switch leaves the earlier selection in place.
    EXPECT_EQ(reader->SelectedSoundEntry(), 1);
    ASSERT_EQ(reader->SelectSoundTrack(2), S_OK);
    EXPECT_EQ(reader->SelectedSoundEntry(), 2);
    EXPECT_EQ(reader->m_wfx.nSamplesPerSec, 16000u);
    EXPECT_EQ(reader->m_wfx.nChannels, 2);
    // The stream's time scale and duration follow the new track: 32000 units at 16000 per second
    // are its 2 s.
    EXPECT_EQ(reader->m_StreamTimeScale, 16000);
    EXPECT_EQ(reader->m_AudioDuration, 32000);
    const DWORD dwFrom = 4096;
    // ReadAudio takes the wanted count in cFrames and writes back the count delivered, so it is
    // set again before each call.
    cFrames = 64;
    ASSERT_EQ(reader->ReadAudio(dwFrom, &dwStart, &cFrames, &pb), S_OK);
    ASSERT_EQ(cFrames, 64u);
    for (DWORD f = 0; f < cFrames; ++f) {
        for (int c = 0; c < 2; ++c) {
            int16_t v;
            // Stereo frames are four bytes, so frame 3, channel 1 lies at byte (3 * 2 + 1) * 2 =
            // 14. The copy avoids reading through a misaligned pointer.
            std::memcpy(&v, pb + (f * 2 + DWORD(c)) * 2, 2);
            // The 5000 is the French track's offset. At f = 0, c = 0 the value is 9096 * 37 %
            // 60000 - 30000 = 6552, where the English track would hold 1552.
            ASSERT_EQ(v, readertest::SoundValue(dwFrom + f + 5000, c)) << f;
        }
    }
    // And back.
    ASSERT_EQ(reader->SelectSoundTrack(1), S_OK);
    EXPECT_EQ(reader->m_wfx.nSamplesPerSec, 8000u);
    cFrames = 16;
    ASSERT_EQ(reader->ReadAudio(0, &dwStart, &cFrames, &pb), S_OK);
    int16_t v;
    // The track is mono again, so a frame is two bytes and frame 5 begins at byte 10.
    std::memcpy(&v, pb + 2 * 5, 2);
    EXPECT_EQ(v, readertest::SoundValue(5, 0));
}

TEST(ReaderTracks, NeroChapterListWhenNoChapterTrack)
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    m.tracks.push_back(readertest::GreyVideoTrack(16, 16, 600, 60, 20));
    // Version 1, out of order on purpose; the list is sorted by time.
    const std::string chpl = std::string("\x01\x00\x00\x00", 4) + Be32(0) + std::string(1, '\x02') + Be32(0) +
                             Be32(15000000) + std::string(1, '\x04') + "Late" + Be32(0) + Be32(0) +
                             std::string(1, '\x05') + "Start";
    // After the version, a reserved long and the count byte, each entry is a 64-bit start in 100
    // ns units, written as two longs, a length byte and the title. "Late" therefore starts at
    // 15000000, or 1.5 s.
    m.userData = AtomBytes(FourCC("chpl"), chpl);
    HRESULT hr = E_FAIL;
    auto reader = readertest::OpenFixture(m, "chpl.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    const auto& chapters = reader->Description().chapters;
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_EQ(chapters[0].title, "Start");
    EXPECT_EQ(chapters[0].rtStart, 0);
    EXPECT_EQ(chapters[1].title, "Late");
    EXPECT_EQ(chapters[1].rtStart, 15000000);
    EXPECT_TRUE(reader->Description().timecode.empty());
    EXPECT_TRUE(reader->Description().tags.title.empty());
}

// A movie the ffmpeg command writes with two languages, subtitles, chapters (a chapter track
// and a Nero list), tags and a timecode: what the reader reads is what ffprobe reads.
TEST(ReaderTracks, FfmpegMovieAgainstFfprobe)
{
    const std::string chapters = movietest::ScratchPath("chapters.txt");
    movietest::WriteWholeFile(chapters, ";FFMETADATA1\ntitle=Two Voices\nartist=Nobody\n"
                                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=800\ntitle=First\n"
                                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=800\nEND=2000\ntitle=Second\n");
    const std::string srt = movietest::ScratchPath("cues.srt");
    movietest::WriteWholeFile(srt, "1\n00:00:00,500 --> 00:00:01,000\nHello\n\n2\n00:00:01,200 --> 00:00:01,800\nWorld\n");
    const std::string path = movietest::ScratchPath("ffmpeg-tracks.mov");
    // The inputs are numbered in order: picture 0, sounds 1 and 2, subtitles 3 and the metadata
    // file 4, which -map_metadata and -map_chapters name. Adding an input before the last one
    // means changing those numbers.
    ASSERT_TRUE(movietest::RunFfmpeg(
        "-f lavfi -i testsrc=size=64x48:rate=10:duration=2 -f lavfi -i sine=f=440:d=2 "
        "-f lavfi -i sine=f=880:d=2:sample_rate=48000 -i " + srt + " -i " + chapters +
        " -map 0 -map 1 -map 2 -map 3 -map_metadata 4 -map_chapters 4 -metadata:s:a:0 language=eng "
        "-metadata:s:a:1 language=fra -c:v mpeg4 -c:a pcm_s16le -ac 2 -c:s mov_text -metadata:s:s:0 language=ger "
        "-timecode 01:02:03:04 " + path));
    HRESULT hr = E_FAIL;
    auto reader = readertest::OpenReader(path, &hr);
    ASSERT_EQ(hr, S_OK);
    const MovieDescription& description = reader->Description();
    std::string probedTitle =
        movietest::CommandOutput("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 " + path);
    // The command's output ends in a newline that is no part of the title.
    while (!probedTitle.empty() && probedTitle.back() == '\n')
        probedTitle.pop_back();
    // Checks the probe itself first, so that two empty titles cannot pass as agreement.
    EXPECT_EQ(probedTitle, "Two Voices");
    EXPECT_EQ(description.tags.title, probedTitle);
    EXPECT_EQ(description.tags.author, "Nobody");
    EXPECT_EQ(description.timecode, "01:02:03:04");
    // ffprobe's chapter starts and titles, one per line.
    const std::string probed = movietest::CommandOutput(
        "ffprobe -v error -show_entries chapter=start_time:chapter_tags=title -of csv=p=0 " + path);
    std::string ours;
    for (const ChapterMark& mark : description.chapters) {
        char sz[32];
        // Matches ffprobe's seconds with six decimals: a start of 8000000 becomes "0.800000", and
        // the line "0.800000,Second".
        std::snprintf(sz, sizeof sz, "%.6f", double(mark.rtStart) / 1e7);
        ours += std::string(sz) + "," + mark.title + "\n";
    }
    EXPECT_EQ(ours, probed);
    int cSound = 0, cText = 0;
    for (const CatalogueTrack& entry : reader->Catalogue()) {
        // The condition adds 1 or 0, so only playable tracks of the group are counted.
        cSound += entry.nGroup == kTrackGroupSound && entry.bPlayable;
        cText += entry.nGroup == kTrackGroupText && entry.bPlayable;
    }
    EXPECT_EQ(cSound, 2);
    EXPECT_EQ(cText, 1);  // the chapter track is not offered
    EXPECT_EQ(reader->Catalogue()[2].language.iso639, "fra");
    // The rate given to the second sine input shows that entry 2 is that sound and not the first.
    EXPECT_EQ(reader->Catalogue()[2].nSamplesPerSec, 48000u);
}

}  // namespace
