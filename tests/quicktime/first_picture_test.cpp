// The first picture of a video description is decoded once, however often its colour, its
// samples or both are asked for: after the first question the answers stay those of that decode even
// when the sample's bytes in the file change, and a failure is given again, named for the
// call that reports it, without another decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "movie_test_support.h"
#include "quicktime/QTSourceColour.h"
#include "quicktime/QTSourceDiagnostics.h"

namespace {

class FirstPictureTest : public ::testing::Test {
protected:
    qttest::ScratchDir dir;
    qttest::QuickTimeSession session;

    // A short full-range 4:2:2 MJPEG movie (a decoder's answer that differs from defaults).
    std::string MakeMovie()
    {
        const std::string path = dir.Path("mjpeg.mov");
        EXPECT_TRUE(qttest::Run("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi "
                                "-i testsrc2=size=64x48:rate=10 -t 0.3 -c:v mjpeg -pix_fmt yuvj422p '" +
                                path + "'"));
        return path;
    }
};

// Overwrites the first sample's bytes in the file with zeros (the movie keeps it open).
bool ZeroFirstSample(Media media, const std::string& path)
{
    Handle h = NewHandle(0);
    SInt32 cb = 0;
    if (GetMediaSample(media, h, 0, &cb, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr) != noErr)
        return false;
    const std::string sample(*h, size_t(cb));
    DisposeHandle(h);
    const std::string file = qttest::ReadWholeFile(path);
    const size_t at = file.find(sample);
    if (sample.empty() || at == std::string::npos)
        return false;
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(std::streamoff(at));
    out << std::string(sample.size(), '\0');
    return bool(out.flush());
}

TEST_F(FirstPictureTest, DecodedOnceForBothQuestions)
{
    const std::string path = MakeMovie();
    qttest::OpenedMovie opened;
    ASSERT_EQ(opened.Open(path), noErr);
    Media media = GetTrackMedia(GetMovieIndTrack(opened.movie, 1));
    QTSourceStreamColour colour;
    ASSERT_EQ(QTSourceGetMediaStreamColour(media, 1, &colour), noErr);
    EXPECT_EQ(colour.range, kQTSourceRangeFull);

    ASSERT_TRUE(ZeroFirstSample(media, path));
    // A decode now would find no picture; the answers are those of the first one.
    QTSourceStreamPixels pixels;
    ASSERT_EQ(QTSourceGetMediaStreamPixels(media, 1, &pixels), noErr) << QTSourceGetLastErrorText();
    EXPECT_EQ(pixels.bitsPerComponent, 8);
    EXPECT_EQ(pixels.chromaShiftX, 1);
    EXPECT_EQ(pixels.chromaShiftY, 0);
    QTSourceStreamColour again;
    ASSERT_EQ(QTSourceGetMediaStreamColour(media, 1, &again), noErr);
    EXPECT_EQ(again.range, colour.range);
    EXPECT_EQ(again.matrix, colour.matrix);
    QTSourceStreamColour both;
    QTSourceStreamPixels bothPixels;
    ASSERT_EQ(QTSourceGetMediaStreamPicture(media, 1, &both, &bothPixels), noErr);
    EXPECT_EQ(both.range, colour.range);
    EXPECT_EQ(bothPixels.chromaShiftX, pixels.chromaShiftX);
}

TEST_F(FirstPictureTest, AFailureIsKeptAndNamedForEachCall)
{
    const std::string path = MakeMovie();
    qttest::OpenedMovie opened;
    ASSERT_EQ(opened.Open(path), noErr);
    Media media = GetTrackMedia(GetMovieIndTrack(opened.movie, 1));
    ASSERT_TRUE(ZeroFirstSample(media, path));
    QTSourceStreamPixels pixels;
    const OSErr err = QTSourceGetMediaStreamPixels(media, 1, &pixels);
    ASSERT_NE(err, noErr);
    // The samples are the picture call's answer, and its name goes with the failure.
    EXPECT_EQ(std::string(QTSourceGetLastErrorText()).rfind("QTSourceGetMediaStreamPicture: ", 0), 0u)
        << QTSourceGetLastErrorText();
    EXPECT_EQ(pixels.bitsPerComponent, 0);
    QTSourceStreamColour colour;
    EXPECT_EQ(QTSourceGetMediaStreamColour(media, 1, &colour), err);
    EXPECT_EQ(std::string(QTSourceGetLastErrorText()).rfind("QTSourceGetMediaStreamColour: ", 0), 0u)
        << QTSourceGetLastErrorText();
    EXPECT_EQ(colour.range, kQTSourceRangeUnspecified);
    // Arguments that name no picture are refused before anything is decoded or kept.
    EXPECT_EQ(QTSourceGetMediaStreamPixels(media, 2, &pixels), invalidSampleDescIndex);
    EXPECT_EQ(QTSourceGetMediaStreamPixels(media, 1, nullptr), paramErr);
    EXPECT_EQ(QTSourceGetMediaStreamColour(nullptr, 1, &colour), invalidMedia);
}

}  // namespace
