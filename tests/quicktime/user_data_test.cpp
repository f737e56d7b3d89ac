// User data, track references, handler names, extended languages and single samples, as the
// Movie Toolbox calls give them, from fixtures written with exact atoms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "movie_test_support.h"
#include "quicktime/QTSourceTracks.h"

using qtfixture::AtomBytes;
using qtfixture::FourCC;

namespace {

// Builds small movies in memory, writes and opens them with the fixture helpers, and checks what
// the toolbox calls report about them. TwoTrackMovie is the common input: a sound track that
// carries the metadata, then a text track that mostly stands for the plain case. Each test gets a
// new fixture object, checks session.ok() before its first toolbox call, and opens its own copy of
// the movie. Expected values are therefore read off TwoTrackMovie, and changing that function
// changes what several tests must expect.
class UserDataTest : public ::testing::Test {
protected:
    // Declared before session, so it is constructed first and destroyed last.
    qttest::ScratchDir dir;
    qttest::QuickTimeSession session;
};

// A text track of cues, each sample a 16-bit length and the text.
qtfixture::Track TextTrack(const std::vector<std::string>& cues, uint32_t cueDuration)
{
    qtfixture::Track t;
    t.mediaType = FourCC("text");
    t.otherFormat = FourCC("text");
    t.mediaTimeScale = 1000;
    for (const std::string& cue : cues) {
        t.durations.push_back(cueDuration);
        // The 2 covers the length prefix: "One" takes 5 bytes, "Three" takes 7, and an empty cue
        // still takes 2.
        t.sizes.push_back(uint32_t(cue.size() + 2));
    }
    // The cues are captured by copy because the function object leaves with the returned track,
    // while the parameter is only a reference to the caller's vector.
    t.content = [cues](uint32_t index, uint32_t size) {
        std::string bytes;
        // The length goes in high byte first, so "Three" starts with 00 05.
        bytes.push_back(char(cues[index].size() >> 8));
        bytes.push_back(char(cues[index].size()));
        bytes += cues[index];
        bytes.resize(size);
        return bytes;
    };
    return t;
}

qtfixture::Movie TwoTrackMovie()
{
    qtfixture::Movie m;
    // The same scale as the text track's media, so times in the two can be compared without
    // conversion.
    m.movieTimeScale = 1000;
    qtfixture::Track sound = qtfixture::SoundTrack(8000u << 16, 1, 16, 8000);
    sound.handlerName = "Commentary";
    sound.language = qtfixture::PackedLanguage("fra");
    sound.extendedLanguage = "fr-CA";
    // Two items of one type, so that both the count and the item index matter.
    sound.userData = AtomBytes(FourCC("name"), "Director") + AtomBytes(FourCC("name"), "Second");
    // The 'chap' reference leads to the text track; the 'tmcd' one names an ID that no track here
    // has, for the failing lookup.
    sound.references = {{FourCC("chap"), {2}}, {FourCC("tmcd"), {7}}};
    m.tracks.push_back(sound);
    m.tracks.push_back(TextTrack({"One", "", "Three"}, 250));
    // The explicit length 9 is needed because the item starts with a zero byte, where a plain C
    // string would end. It is 4 bytes ahead of the text and 5 of "Title".
    m.userData = AtomBytes(0xA96E616D /* '©nam' */, std::string("\x00\x05\x00\x00Title", 9)) +
                 AtomBytes(FourCC("chpl"), std::string(9, '\0'));
    // Set apart from userData, yet the first test expects it as the last type in the movie's user
    // data list.
    m.afterTracks = AtomBytes(FourCC("meta"), std::string(4, '\0'));
    return m;
}

std::string HandleBytes(Handle h)
{
    // The length comes from the handle, so zero bytes inside the data are kept. The handle must
    // not be null, since it is dereferenced here.
    return std::string(*h, size_t(GetHandleSize(h)));
}

TEST_F(UserDataTest, ItemsOfMovieAndTrackInFileOrder)
{
    ASSERT_TRUE(session.ok());
    qttest::OpenedMovie opened;
    ASSERT_EQ(qttest::OpenBytes(dir, qtfixture::WriteMovie(TwoTrackMovie()), &opened), noErr);
    UserData movieData = GetMovieUserData(opened.movie);
    ASSERT_NE(movieData, nullptr);
    // Passing 0 starts the walk, passing a type asks for the one after it, and a result of 0 ends
    // it.
    EXPECT_EQ(GetNextUserDataType(movieData, 0), OSType(0xA96E616D));
    EXPECT_EQ(GetNextUserDataType(movieData, 0xA96E616D), OSType(FourCC("chpl")));
    EXPECT_EQ(GetNextUserDataType(movieData, FourCC("chpl")), OSType(FourCC("meta")));
    EXPECT_EQ(GetNextUserDataType(movieData, FourCC("meta")), OSType(0));
    // Starts empty and is reused for every item, so each successful call has to resize it: 9 bytes
    // for the title, then down to 4 for 'meta'.
    Handle h = NewHandle(0);
    ASSERT_EQ(GetUserDataItem(movieData, h, 0xA96E616D, 1), noErr);
    EXPECT_EQ(HandleBytes(h), std::string("\x00\x05\x00\x00Title", 9));
    ASSERT_EQ(GetUserDataItem(movieData, h, FourCC("meta"), 1), noErr);
    EXPECT_EQ(GetHandleSize(h), 4);

    Track sound = GetMovieIndTrack(opened.movie, 1);
    UserData trackData = GetTrackUserData(sound);
    EXPECT_EQ(CountUserDataType(trackData, FourCC("name")), 2);
    ASSERT_EQ(GetUserDataItem(trackData, h, FourCC("name"), 2), noErr);
    EXPECT_EQ(HandleBytes(h), "Second");
    // Rows: {type, index, expected error}.
    struct Row {
        uint32_t type;
        // Indexes count from 1, so with two 'name' items 0 and 3 lie just outside the range.
        SInt32 index;
        OSErr err;
    } rows[] = {
        {FourCC("name"), 0, userDataItemNotFound},
        {FourCC("name"), 3, userDataItemNotFound},
        {FourCC("none"), 1, userDataItemNotFound},
        {FourCC("name"), 1, noErr},
    };
    for (const Row& row : rows)
        EXPECT_EQ(GetUserDataItem(trackData, h, row.type, row.index), row.err) << row.index;
    EXPECT_EQ(GetUserDataItem(trackData, nullptr, FourCC("name"), 1), nilHandleErr);
    EXPECT_EQ(GetUserDataItem(nullptr, h, FourCC("name"), 1), paramErr);
    DisposeHandle(h);
}

TEST_F(UserDataTest, HandlerNameLanguagesAndReferences)
{
    ASSERT_TRUE(session.ok());
    qttest::OpenedMovie opened;
    ASSERT_EQ(qttest::OpenBytes(dir, qtfixture::WriteMovie(TwoTrackMovie()), &opened), noErr);
    Track sound = GetMovieIndTrack(opened.movie, 1);
    Track text = GetMovieIndTrack(opened.movie, 2);
    Str255 name = {};
    OSType mediaType = 0;
    GetMediaHandlerDescription(GetTrackMedia(sound), &mediaType, name, nullptr);
    EXPECT_EQ(mediaType, OSType(SoundMediaType));
    // A Str255 keeps its length in the first byte and its characters after it, with no terminator
    // to rely on.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Commentary");
    GetMediaHandlerDescription(GetTrackMedia(text), &mediaType, name, nullptr);
    // The buffer still held "Commentary", so a track without a handler name must have its length
    // byte written as 0.
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(GetMediaLanguage(GetTrackMedia(sound)), SInt16(qtfixture::PackedLanguage("fra")));
    char tag[8];
    ASSERT_EQ(QTSourceGetMediaExtendedLanguage(GetTrackMedia(sound), tag, sizeof tag), noErr);
    EXPECT_STREQ(tag, "fr-CA");
    // Three bytes hold two characters and the terminator: the tag is cut to fit and the call still
    // succeeds.
    ASSERT_EQ(QTSourceGetMediaExtendedLanguage(GetTrackMedia(sound), tag, 3), noErr);
    EXPECT_STREQ(tag, "fr");
    // A missing tag is no error. The buffer held "fr" before, so the call has to write the empty
    // string.
    ASSERT_EQ(QTSourceGetMediaExtendedLanguage(GetTrackMedia(text), tag, sizeof tag), noErr);
    EXPECT_STREQ(tag, "");
    EXPECT_EQ(QTSourceGetMediaExtendedLanguage(GetTrackMedia(text), nullptr, 4), paramErr);

    EXPECT_EQ(GetNextTrackReferenceType(sound, 0), OSType(FourCC("chap")));
    EXPECT_EQ(GetNextTrackReferenceType(sound, FourCC("chap")), OSType(FourCC("tmcd")));
    EXPECT_EQ(GetNextTrackReferenceType(sound, FourCC("tmcd")), OSType(0));
    EXPECT_EQ(GetTrackReferenceCount(sound, FourCC("chap")), 1);
    EXPECT_EQ(GetTrackReference(sound, FourCC("chap"), 1), text);
    EXPECT_EQ(GetTrackReference(sound, FourCC("chap"), 2), nullptr);
    // The null result alone does not tell why; GetMoviesError reports on the latest toolbox call,
    // so it is read straight after the lookup.
    EXPECT_EQ(GetMoviesError(), badTrackIndex);
    // Track 7 is not in the movie.
    EXPECT_EQ(GetTrackReference(sound, FourCC("tmcd"), 1), nullptr);
    EXPECT_EQ(GetMoviesError(), trackIDNotFound);
    EXPECT_EQ(GetTrackReferenceCount(text, FourCC("chap")), 0);
}

TEST_F(UserDataTest, SamplesByNumberAndTime)
{
    ASSERT_TRUE(session.ok());
    qttest::OpenedMovie opened;
    ASSERT_EQ(qttest::OpenBytes(dir, qtfixture::WriteMovie(TwoTrackMovie()), &opened), noErr);
    Media text = GetTrackMedia(GetMovieIndTrack(opened.movie, 2));
    // Set to -1, which no expected result uses, so an output left unwritten shows up.
    TimeValue start = -1, duration = -1;
    ASSERT_EQ(SampleNumToMediaTime(text, 3, &start, &duration), noErr);
    // Samples 1 and 2 last 250 each, so sample 3 starts at 500.
    EXPECT_EQ(start, 500);
    EXPECT_EQ(duration, 250);
    EXPECT_EQ(SampleNumToMediaTime(text, 0, &start, &duration), invalidSampleNum);
    EXPECT_EQ(SampleNumToMediaTime(text, 4, &start, &duration), invalidSampleNum);

    Handle h = NewHandle(0);
    // Rows: {media time asked, the sample's bytes, its start}.
    struct Row {
        // A time anywhere inside a sample finds the whole sample: 249 is the last tick of the
        // first, 250 opens the second, and 740 falls within 500 to 749.
        TimeValue time;
        std::string bytes;
        TimeValue start;
    } rows[] = {
        {0, std::string("\x00\x03One", 5), 0},
        {249, std::string("\x00\x03One", 5), 0},
        {250, std::string("\x00\x00", 2), 250},
        {740, std::string("\x00\x05Three", 7), 500},
    };
    for (const Row& row : rows) {
        SInt32 size = 0, descIndex = 0, count = 0;
        TimeValue sampleTime = -1, sampleDuration = -1;
        ASSERT_EQ(GetMediaSample(text, h, 0, &size, row.time, &sampleTime, &sampleDuration, nullptr, &descIndex, 1,
                                 &count, nullptr),
                  noErr)
            << row.time;
        EXPECT_EQ(HandleBytes(h), row.bytes) << row.time;
        EXPECT_EQ(size, SInt32(row.bytes.size()));
        EXPECT_EQ(sampleTime, row.start);
        EXPECT_EQ(sampleDuration, 250);
        EXPECT_EQ(descIndex, 1);
        EXPECT_EQ(count, 1);
    }
    // Three samples of 250 end at 750, so that time is already past the last one.
    EXPECT_EQ(GetMediaSample(text, h, 0, nullptr, 750, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
              invalidTime);
    // The sample at 500 takes 7 bytes, more than the 4 allowed; the 0 passed in the loop sets no
    // such limit.
    EXPECT_EQ(GetMediaSample(text, h, 4, nullptr, 500, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
              maxSizeToGrowTooSmall);
    // The description comes with the sample when asked for.
    Handle hDesc = NewHandle(0);
    // No data handle is given, so the description can be fetched without the sample's bytes.
    ASSERT_EQ(GetMediaSample(text, nullptr, 0, nullptr, 0, nullptr, nullptr,
                             reinterpret_cast<SampleDescriptionHandle>(hDesc), nullptr, 1, nullptr, nullptr),
              noErr);
    // Checked before the cast below reads a field, which a shorter handle would not hold.
    ASSERT_GE(GetHandleSize(hDesc), Size(sizeof(SampleDescription)));
    EXPECT_EQ((*reinterpret_cast<SampleDescriptionHandle>(hDesc))->dataFormat, OSType(FourCC("text")));
    DisposeHandle(hDesc);
    DisposeHandle(h);
    EXPECT_EQ(GetTrackOffset(GetMovieIndTrack(opened.movie, 2)), 0);
    // Movie and media both run at 1000 units a second and the track has no offset, so the time
    // comes back unchanged.
    EXPECT_EQ(TrackTimeToMediaTime(600, GetMovieIndTrack(opened.movie, 2)), 600);
}

// A damaged user data item ends the list where it is; the movie still opens.
TEST_F(UserDataTest, DamagedUserDataKeepsWhatCameBefore)
{
    ASSERT_TRUE(session.ok());
    qtfixture::Movie m = TwoTrackMovie();
    // The second item claims 200 bytes inside a udta that holds far fewer.
    std::string cut = AtomBytes(FourCC("name"), "ok") + std::string("\x00\x00\x00\xC8" "bad!", 8);
    // The damaged header is written as two adjacent literals because a hex escape takes in every
    // hex digit that follows, and the b, a and d of the type would join C8.
    m.tracks[0].userData = cut;
    qttest::OpenedMovie opened;
    ASSERT_EQ(qttest::OpenBytes(dir, qtfixture::WriteMovie(m), &opened), noErr);
    UserData trackData = GetTrackUserData(GetMovieIndTrack(opened.movie, 1));
    EXPECT_EQ(CountUserDataType(trackData, FourCC("name")), 1);
    // The type of the damaged item must not be listed either.
    EXPECT_EQ(GetNextUserDataType(trackData, FourCC("name")), OSType(0));
}

} // namespace
