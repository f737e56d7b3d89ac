// Damaged and hostile files: every one gives an OSErr (or, where the damage is harmless, a
// movie), never a crash, a hang or an unbounded allocation. Run under AddressSanitizer too.
#include <gtest/gtest.h>

#include <random>

#include "movie_test_support.h"
#include "quicktime/Movies.h"
#include "quicktime/QTSourceDiagnostics.h"

namespace {

using qtfixture::FourCC;

// An 8 x 6 video track with edits and reordered frames, then an 8 kHz sound track; either
// may be left out.
qtfixture::Movie SmallMovie(bool withVideo = true, bool withSound = true)
{
    qtfixture::Movie fixture;
    auto video = qtfixture::VideoTrack(8, 6, 24, 600, 20, 6);
    video.compositionOffsets = {20, 40, 0, 20, 40, 0};
    video.writeSyncTable = true;
    video.syncSamples = {1, 4};
    video.writeEdits = true;
    video.edits = {{10, -1}, {100, 20}};
    video.samplesPerChunk = 4;
    if (withVideo)
        fixture.tracks.push_back(video);
    if (withSound)
        fixture.tracks.push_back(qtfixture::SoundTrack(8000u << 16, 1, 8, 400, FourCC("raw "), 128));
    return fixture;
}

class HostileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!session.ok())
            GTEST_SKIP() << "QuickTime start-up is switched off";
    }
    // Opens bytes; when a movie results, uses it the way the reader does.
    OSErr OpenAndUse(const std::string& bytes)
    {
        qttest::OpenedMovie m;
        const OSErr err = qttest::OpenBytes(dir, bytes, &m);
        lastText = QTSourceGetLastErrorText(); // before closing the file resets it
        if (err == noErr) {
            EXPECT_NE(m.movie, nullptr);
            Exercise(m.movie);
        } else {
            EXPECT_EQ(m.movie, nullptr);
        }
        return err;
    }
    static void Exercise(Movie movie)
    {
        for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
            Track t = GetMovieIndTrack(movie, i);
            Handle h = NewHandle(0);
            GetMediaSampleDescription(GetTrackMedia(t), 1, reinterpret_cast<SampleDescriptionHandle>(h));
            DisposeHandle(h);
            GetTrackDuration(t);
        }
        SetMovieTimeScale(movie, 44100);
        const auto walk = qttest::WalkInterestingTimes(movie, FourCC("vide"), 2000);
        for (size_t i = 0; i + 1 < walk.size(); ++i)
            ASSERT_LT(walk[i].start, walk[i + 1].start);
        GetMovieDuration(movie);
    }
    qttest::QuickTimeSession session;
    qttest::ScratchDir dir;
    std::string lastText; // the diagnostic of the last OpenAndUse
};

TEST_F(HostileTest, EveryTruncationIsRefused)
{
    for (bool compressed : {false, true}) {
        qtfixture::Movie fixture = SmallMovie();
        fixture.compressHeader = compressed;
        const std::string bytes = qtfixture::WriteMovie(fixture);
        ASSERT_EQ(OpenAndUse(bytes), noErr);
        // The movie atom is last, so every shorter file lacks part of it or of the media.
        for (size_t length = 0; length < bytes.size(); ++length)
            EXPECT_NE(OpenAndUse(bytes.substr(0, length)), noErr) << "length " << length << " compressed " << compressed;
    }
}

// Overwrites the 32-bit field at offsetInAtom of the first atom of the given type.
std::string Patch(std::string bytes, const char (&type)[5], size_t offsetInAtom, uint32_t value, int occurrence = 1)
{
    size_t at = std::string::npos, from = 0;
    for (int i = 0; i < occurrence; ++i) {
        at = bytes.find(type, from);
        if (at == std::string::npos)
            throw std::runtime_error(std::string("no atom ") + type);
        from = at + 4;
    }
    const size_t field = at - 4 + offsetInAtom;
    for (int k = 0; k < 4; ++k)
        bytes[field + size_t(k)] = char(value >> (24 - 8 * k));
    return bytes;
}

// SmallMovie with the movie atom first, its last 100 bytes of media cut off; with the first
// chunk offset set to firstChunkOffset unless that is 0.
std::string CutMovieFirst(uint32_t firstChunkOffset)
{
    qtfixture::Movie fixture = SmallMovie();
    fixture.movieFirst = true;
    std::string bytes = qtfixture::WriteMovie(fixture);
    if (firstChunkOffset != 0)
        bytes = Patch(bytes, "stco", 16, firstChunkOffset);
    return bytes.substr(0, bytes.size() - 100);
}

// One 32-bit field to overwrite: at offsetInAtom of the occurrence-th atom of type.
struct Field {
    const char* type;
    size_t offsetInAtom;
    uint32_t value;
    int occurrence;
};

std::string PatchFields(std::string bytes, const std::vector<Field>& fields, int occurrenceShift = 0)
{
    for (const Field& f : fields) {
        char type[5] = {f.type[0], f.type[1], f.type[2], f.type[3], '\0'};
        size_t at = std::string::npos, from = 0;
        for (int i = 0; i < f.occurrence - occurrenceShift; ++i) {
            at = bytes.find(type, from);
            if (at == std::string::npos)
                throw std::runtime_error(std::string("no atom ") + type);
            from = at + 4;
        }
        for (int k = 0; k < 4; ++k)
            bytes[at - 4 + f.offsetInAtom + size_t(k)] = char(f.value >> (24 - 8 * k));
    }
    return bytes;
}

// Damage to the movie atom itself (its header, its size, what holds it) refuses the movie.
TEST_F(HostileTest, DamagedMovieFieldsGiveTheirErrors)
{
    const std::string good = qtfixture::WriteMovie(SmallMovie());
    struct Case {
        const char* name;
        std::string bytes;
        OSErr expected;
    } cases[] = {
        {"movie time scale 0", Patch(good, "mvhd", 20, 0), invalidMovie},
        {"track atom smaller than its header", Patch(good, "trak", 0, 4), badPublicMovieAtom},
        {"media data swallows the movie", Patch(good, "mdat", 0, 0x7FFFFFFF), noMovieFound},
        {"movie atom past the end of the file", Patch(good, "moov", 0, 0x7FFFFFFF), badPublicMovieAtom},
        {"media atom past the end of the file, movie first", [] {
             qtfixture::Movie fixture = SmallMovie();
             fixture.mdatToEndOfFile = true;
             return Patch(qtfixture::WriteMovie(fixture), "mdat", 0, 0x7FFFFFFF);
         }(), noErr},
        {"no movie atom", Patch(good, "moov", 4, FourCC("free")), noMovieFound},
        {"cut inside the media, movie first", CutMovieFirst(0), noErr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OpenAndUse(c.bytes), c.expected) << c.name << ": " << lastText;
        if (c.expected != noErr && c.expected != noMovieFound) {
            EXPECT_NE(lastText.find(" at 0x"), std::string::npos)
                << c.name << ": the text names the atom and its offset: " << lastText;
        }
    }
}

// Damage inside one track leaves that track out with its error and a reason that names the
// atom; the other track still plays. A movie of the damaged track alone is refused with the
// same error and text.
TEST_F(HostileTest, DamagedTrackFieldsLeaveTheirTrackOut)
{
    const std::string good = qtfixture::WriteMovie(SmallMovie());
    struct Case {
        const char* name;
        std::vector<Field> fields; // occurrences counted in the two-track movie
        int damagedTrack;          // 1 the video, 2 the sound
        OSErr expected;
    } cases[] = {
        {"media time scale 0", {{"mdhd", 20, 0, 1}}, 1, invalidMedia},
        {"second media time scale 0", {{"mdhd", 20, 0, 2}}, 2, invalidMedia},
        {"sample count past the size table", {{"stsz", 16, 7, 1}}, 1, invalidSampleTable},
        {"time table longer than the samples", {{"stts", 16, 7, 1}}, 1, invalidSampleTable},
        {"time table of 2^32 samples of 2^32 ticks", {{"stts", 16, 0xFFFFFFFF, 1}, {"stts", 20, 0xFFFFFFFF, 1}}, 1,
         invalidSampleTable},
        {"chunk past the end of the file", {{"stco", 16, 0xFFFFFF00, 1}}, 1, invalidSampleTable},
        {"sound chunk past the end of the file", {{"stco", 16, 0xFFFFFF00, 2}}, 2, invalidSampleTable},
        {"first chunk run not at chunk 1", {{"stsc", 16, 2, 1}}, 1, invalidSampleTable},
        {"chunk run naming description 9", {{"stsc", 24, 9, 1}}, 1, invalidSampleTable},
        {"sync sample that does not exist", {{"stss", 16, 99, 1}}, 1, invalidSampleTable},
        {"sync count past the atom", {{"stss", 12, 0x40000000, 1}}, 1, invalidSampleTable},
        {"sample description size 5", {{"stsd", 16, 5, 1}}, 1, invalidSampleDescription},
        {"sound description count past the atom", {{"stsd", 12, 0x10000000, 2}}, 2, invalidSampleTable},
        {"edit count past the atom", {{"elst", 12, 1000, 1}}, 1, badEditList},
        {"edit media time -2", {{"elst", 32, 0xFFFFFFFE, 1}}, 1, badEditList},
        {"size table runs past its parent", {{"stsz", 0, 0x7FFFFFFF, 1}}, 1, badPublicMovieAtom},
        {"sound size table runs past its parent", {{"stsz", 0, 0x7FFFFFFF, 2}}, 2, badPublicMovieAtom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qttest::OpenedMovie m;
        ASSERT_EQ(qttest::OpenBytes(dir, PatchFields(good, c.fields), &m), noErr) << QTSourceGetLastErrorText();
        ASSERT_EQ(GetMovieTrackCount(m.movie), 2) << "the damaged track is still described";
        std::string damagedText;
        for (SInt32 i = 1; i <= 2; ++i) {
            Track track = GetMovieIndTrack(m.movie, i);
            OSErr reasonErr = 1;
            const std::string reason = QTSourceGetTrackUnusableReason(track, &reasonErr);
            if (i == c.damagedTrack) {
                EXPECT_EQ(reasonErr, c.expected) << reason;
                EXPECT_NE(reason.find(" at 0x"), std::string::npos) << "names the atom and its offset: " << reason;
                EXPECT_EQ(GetTrackDuration(track), 0) << "shows nothing";
                EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(track)), 0) << "no sample of it is read";
                damagedText = reason;
            } else {
                EXPECT_EQ(reasonErr, noErr) << reason;
                EXPECT_EQ(reason, "");
                EXPECT_GT(GetTrackDuration(track), 0) << "the other track plays";
            }
        }
        Exercise(m.movie);
        const OSType playing = c.damagedTrack == 1 ? FourCC("soun") : FourCC("vide");
        const OSType damaged = c.damagedTrack == 1 ? FourCC("vide") : FourCC("soun");
        EXPECT_FALSE(qttest::WalkInterestingTimes(m.movie, playing, 2000).empty());
        EXPECT_TRUE(qttest::WalkInterestingTimes(m.movie, damaged, 2000).empty());

        const std::string alone =
            PatchFields(qtfixture::WriteMovie(SmallMovie(c.damagedTrack == 1, c.damagedTrack == 2)), c.fields,
                        c.damagedTrack - 1);
        EXPECT_EQ(OpenAndUse(alone), c.expected) << "the track alone: " << lastText;
        // The atoms lie elsewhere in that file; what is wrong with them is the same.
        const auto what = [](const std::string& text) { return text.substr(text.rfind(": ") + 2); };
        EXPECT_EQ(what(lastText), what(damagedText)) << "the same reason: " << lastText;
    }
}

// A movie whose every track is damaged is refused with the first one's error and each reason.
TEST_F(HostileTest, EveryTrackDamagedRefusesWithEveryReason)
{
    const std::string good = qtfixture::WriteMovie(SmallMovie());
    const std::string bytes = PatchFields(good, {{"stsz", 16, 7, 1}, {"mdhd", 20, 0, 2}});
    EXPECT_EQ(OpenAndUse(bytes), invalidSampleTable);
    const size_t separator = lastText.find("; ");
    ASSERT_NE(separator, std::string::npos) << lastText;
    EXPECT_NE(lastText.find("'stsz' at 0x"), std::string::npos) << lastText;
    EXPECT_NE(lastText.find("'mdhd' at 0x", separator), std::string::npos) << lastText;
}

// In a fragmented movie a damaged run leaves out the track it belongs to; the other track
// plays, the damaged one's later fragments are not read.
TEST_F(HostileTest, DamagedFragmentLeavesItsTrackOut)
{
    qtfixture::Movie fixture;
    fixture.fragmented = true;
    fixture.tracks.push_back(qtfixture::VideoTrack(8, 6, 24, 600, 20, 6));
    fixture.tracks.push_back(qtfixture::VideoTrack(4, 4, 24, 600, 20, 6));
    const std::string good = qtfixture::WriteMovie(fixture);
    struct Case {
        const char* name;
        std::vector<Field> fields;
        int damagedTrack;
    } cases[] = {
        {"first run's sample count past the atom", {{"trun", 12, 0x7FFFFFFF, 1}}, 1},
        {"second run's sample count past the atom", {{"trun", 12, 0x7FFFFFFF, 2}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qttest::OpenedMovie m;
        ASSERT_EQ(qttest::OpenBytes(dir, PatchFields(good, c.fields), &m), noErr) << QTSourceGetLastErrorText();
        for (SInt32 i = 1; i <= 2; ++i) {
            Track track = GetMovieIndTrack(m.movie, i);
            OSErr reasonErr = noErr;
            const std::string reason = QTSourceGetTrackUnusableReason(track, &reasonErr);
            if (i == c.damagedTrack) {
                EXPECT_EQ(reasonErr, invalidSampleTable) << reason;
                EXPECT_NE(reason.find("'trun' at 0x"), std::string::npos) << reason;
                EXPECT_EQ(GetTrackDuration(track), 0);
            } else {
                EXPECT_EQ(reason, "");
                EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(track)), 6) << "the other track keeps its samples";
            }
        }
        Exercise(m.movie);
    }
}

// A cut file whose chunk lies past where its media atom ends: that track alone is left out.
TEST_F(HostileTest, CutFileWithAChunkPastTheMediaLeavesThatTrackOut)
{
    qttest::OpenedMovie m;
    ASSERT_EQ(qttest::OpenBytes(dir, CutMovieFirst(0xFFFFFF00), &m), noErr) << QTSourceGetLastErrorText();
    OSErr reasonErr = noErr;
    EXPECT_NE(std::string(QTSourceGetTrackUnusableReason(GetMovieIndTrack(m.movie, 1), &reasonErr)), "");
    EXPECT_EQ(reasonErr, invalidSampleTable);
    EXPECT_EQ(std::string(QTSourceGetTrackUnusableReason(GetMovieIndTrack(m.movie, 2), &reasonErr)), "");
    EXPECT_EQ(reasonErr, noErr);
}

TEST_F(HostileTest, CompressedHeaderThatLiesAboutItsSize)
{
    qtfixture::Movie fixture = SmallMovie();
    fixture.compressHeader = true;
    const std::string good = qtfixture::WriteMovie(fixture);
    EXPECT_EQ(OpenAndUse(Patch(good, "cmvd", 8, 0x7FFFFFFF)), badPublicMovieAtom) << "claims 2 GB";
    EXPECT_EQ(OpenAndUse(Patch(good, "cmvd", 8, 100)), badPublicMovieAtom) << "claims too little";
    EXPECT_EQ(OpenAndUse(Patch(good, "dcom", 8, FourCC("lzw "))), badPublicMovieAtom) << "unknown compressor";
}

TEST_F(HostileTest, RandomDamageNeverCrashes)
{
    const std::string good = qtfixture::WriteMovie(SmallMovie());
    std::mt19937 random(12345);
    int opened = 0;
    for (int i = 0; i < 1500; ++i) {
        std::string bytes = good;
        const int flips = 1 + int(random() % 8);
        for (int k = 0; k < flips; ++k) {
            // Damage the movie atom (the end of the file) more often than the media.
            const size_t at = (random() % 4) ? bytes.size() - 1 - random() % 900 : random() % bytes.size();
            bytes[at] = char(random());
        }
        if (OpenAndUse(bytes) == noErr)
            ++opened;
    }
    for (int i = 0; i < 300; ++i) {
        std::string bytes(random() % 4096, '\0');
        for (auto& c : bytes)
            c = char(random());
        EXPECT_NE(OpenAndUse(bytes), noErr);
    }
    // Some damage is harmless (a changed sample byte, a changed name): not every file fails.
    EXPECT_GT(opened, 0);
}

} // namespace
