// Tracks the QuickTime layer leaves out (damaged tables, encryption): the reader plays the
// first enabled track of each kind that the layer can play, and refuses a movie with none,
// naming each track's reason.
#include "reader_test_support.h"

#include "quicktime/QTSourceDiagnostics.h"

#include <string>
#include <vector>

using namespace readertest;

namespace {

constexpr uint32_t Rate(uint32_t hz) { return hz << 16; }

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// A protection scheme box as a CENC writer appends it to an 'encv'/'enca' entry: 'sinf' with
// the original format ('frma') and the scheme ('schm').
std::vector<uint8_t> ProtectionInfo(uint32_t originalFormat, uint32_t scheme)
{
    std::vector<uint8_t> out;
    Put32(out, 8 + 12 + 20);
    Put32(out, qtfixture::FourCC("sinf"));
    Put32(out, 12);
    Put32(out, qtfixture::FourCC("frma"));
    Put32(out, originalFormat);
    Put32(out, 20);
    Put32(out, qtfixture::FourCC("schm"));
    Put32(out, 0);  // version and flags
    Put32(out, scheme);
    Put32(out, 0x00010000);  // scheme version
    return out;
}

qtfixture::Track EncryptedVideo(uint32_t scheme)
{
    qtfixture::Track t = qtfixture::VideoTrack(32, 16, 24, 600, 20, 10, qtfixture::FourCC("encv"));
    t.descriptionExtension = ProtectionInfo(qtfixture::FourCC("raw "), scheme);
    return t;
}

qtfixture::Track EncryptedSound(uint32_t scheme)
{
    qtfixture::Track t = qtfixture::SoundTrack(Rate(8000), 1, 16, 8000, qtfixture::FourCC("enca"));
    t.descriptionExtension = ProtectionInfo(qtfixture::FourCC("twos"), scheme);
    return t;
}

// A sound track whose description names a data reference the track does not have, as the
// metadata tracks of some phones' motion photos do.
qtfixture::Track BadReferenceSound()
{
    qtfixture::Track t = TwosTrack(Rate(8000), 1, 8000);
    t.dataRefIndex = 24948;
    return t;
}

LONG TrackIdOf(Track track)
{
    return track != nullptr ? LONG(GetTrackID(track)) : 0;
}

TEST(ReaderUnusableTracks, FirstPlayableTrackOfEachKindIsChosen)
{
    const struct {
        const char* situation;
        std::vector<qtfixture::Track> tracks;
        LONG lVideoTrackId;  // the track each pin plays; 0 none
        LONG lSoundTrackId;
    } cases[] = {
        {"bad data reference in the first sound track",
         {BadReferenceSound(), TwosTrack(Rate(8000), 1, 8000), qtfixture::VideoTrack(32, 16, 24, 600, 20, 10)}, 3, 2},
        {"encrypted video before a clear one",
         {EncryptedVideo(qtfixture::FourCC("cenc")), qtfixture::VideoTrack(32, 16, 24, 600, 20, 10)}, 2, 0},
        {"encrypted sound beside clear video",
         {qtfixture::VideoTrack(32, 16, 24, 600, 20, 10), EncryptedSound(qtfixture::FourCC("cbcs"))}, 1, 0},
        {"encrypted video beside clear sound",
         {EncryptedVideo(qtfixture::FourCC("cens")), TwosTrack(Rate(8000), 1, 8000)}, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        qtfixture::Movie movie;
        movie.tracks = c.tracks;
        HRESULT hr = E_FAIL;
        auto reader = OpenFixture(movie, "unusable.mov", &hr);
        ASSERT_EQ(hr, S_OK) << reader->OpenFailureText();
        EXPECT_EQ(TrackIdOf(reader->m_VideoTrack), c.lVideoTrackId);
        EXPECT_EQ(TrackIdOf(reader->m_AudioTrack), c.lSoundTrackId);
    }
}

TEST(ReaderUnusableTracks, EncryptionNamesItsScheme)
{
    for (const std::string scheme : {"cenc", "cbcs", "cens", "cbc1", "piff"}) {
        const uint32_t code = (uint32_t(uint8_t(scheme[0])) << 24) | (uint32_t(uint8_t(scheme[1])) << 16) |
                              (uint32_t(uint8_t(scheme[2])) << 8) | uint32_t(uint8_t(scheme[3]));
        qtfixture::Movie movie;
        movie.tracks = {EncryptedVideo(code), TwosTrack(Rate(8000), 1, 8000)};
        HRESULT hr = E_FAIL;
        auto reader = OpenFixture(movie, "encrypted.mov", &hr);
        ASSERT_EQ(hr, S_OK) << reader->OpenFailureText();
        Track video = GetMovieIndTrack(reader->m_Movie, 1);
        OSErr reasonErr = noErr;
        EXPECT_EQ(std::string(QTSourceGetTrackUnusableReason(video, &reasonErr)),
                  std::string("encrypted (scheme '") + scheme + "')");
        EXPECT_EQ(reasonErr, featureUnsupported);
        EXPECT_EQ(GetTrackDuration(video), 0) << "an encrypted track shows nothing";
        EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(video)), 10) << "its samples are described";
    }
}

// Load fails only when nothing is left, and then with the reason of each track.
TEST(ReaderUnusableTracks, NothingPlayableRefusesWithEachReason)
{
    qtfixture::Movie movie;
    movie.tracks = {EncryptedVideo(qtfixture::FourCC("cbcs")), BadReferenceSound()};
    HRESULT hr = S_OK;
    auto reader = OpenFixture(movie, "nothing.mov", &hr);
    EXPECT_EQ(hr, E_FAIL);
    const std::string text = reader->OpenFailureText();
    EXPECT_NE(text.find("no enabled video or sound track the filter can play"), std::string::npos) << text;
    EXPECT_NE(text.find("track 1: encrypted (scheme 'cbcs')"), std::string::npos) << text;
    EXPECT_NE(text.find("track 2: 'stsd' at 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("names data reference 24948 of 1"), std::string::npos) << text;
}

}  // namespace
