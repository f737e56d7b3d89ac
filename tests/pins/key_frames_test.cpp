// IKeyFrameInfo on the video pin: the key frames' display times after the edit list and the
// composition offsets, against ffprobe's key frames of the same movie.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "PinTestSupport.h"
#include "pins/KeyFrameInfo.h"
#include "tests/reader/scratch_movies.h"

namespace {

using pintest::LoadedFilter;
using pintest::PinNamed;
using pintest::Utf16;

// ffprobe's key frames of the first video stream: display times in seconds, in display order,
// and how many frames there are.
std::vector<double> FfprobeKeyFrameTimes(const std::string& path, size_t* pcFrames) {
    // csv=p=0 drops the section name, so each row begins with the key_frame flag and the time
    // follows the comma. The single quotes keep a path with spaces or commas in one piece.
    const std::string out = movietest::CommandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries frame=key_frame,best_effort_timestamp_time "
        "-of csv=p=0 '" + path + "'");
    std::vector<double> keys;
    std::istringstream lines(out);
    std::string line;
    *pcFrames = 0;
    while (std::getline(lines, line)) {
        // A row without a comma holds no time and is not counted. Passing this check also means
        // the line is not empty, so reading line[0] below is valid.
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        ++*pcFrames;
        // A row "1,0.400000" adds 0.4, and one that starts with 0 is only counted. atof stops at
        // the first character that cannot belong to a number, so further fields after the time do
        // no harm.
        if (line[0] == '1') keys.push_back(std::atof(line.c_str() + comma + 1));
    }
    return keys;
}

// Encodes short movies with B-frames, whose decode and display order differ, and compares the
// pin's key frame list with the one ffprobe gives for the same file.
TEST(PinsKeyFrames, KeyFramesAgreeWithFfprobe) {
    const struct {
        const char* what;
        // -sc_threshold 0 turns off x264's extra key frames at scene changes, leaving the spacing
        // to -g: with 40 frames and -g 10, keys fall on frames 0, 10, 20 and 30.
        const char* options;
    } movies[] = {
        {"H.264, a key frame every 10 frames, B-frames", "-c:v libx264 -g 10 -bf 2 -sc_threshold 0"},
        {"H.264, every 7th, 3 B-frames", "-c:v libx264 -g 7 -bf 3 -sc_threshold 0"},
        {"MPEG-4 part 2, every 8th", "-c:v mpeg4 -g 8 -bf 1"},
    };
    for (const auto& movie : movies) {
        SCOPED_TRACE(movie.what);
        // The first 12 characters must differ between entries, as they name the file: "H.264, a
        // key" and "H.264, every".
        const std::string path = movietest::ScratchPath(std::string(movie.what).substr(0, 12) + ".mov");
        ASSERT_TRUE(movietest::RunFfmpeg("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 40 " +
                                         std::string(movie.options) + " -pix_fmt yuv420p '" +
                                         path + "'"));
        size_t cFrames = 0;
        const std::vector<double> expected = FfprobeKeyFrameTimes(path, &cFrames);
        // At least three keys are needed so that the request for two further down really is cut
        // short.
        ASSERT_GT(expected.size(), 2u);

        LoadedFilter f;
        ASSERT_EQ(f.pFilter->Load(Utf16(path).c_str(), nullptr), S_OK);
        IPin* pPin = PinNamed(f.pFilter, u"1");
        IKeyFrameInfo* pInfo = nullptr;
        ASSERT_EQ(pPin->QueryInterface(IID_IKeyFrameInfo, reinterpret_cast<void**>(&pInfo)), S_OK);
        IPin* pBack = nullptr;
        // Asking the interface for IPin must lead back to the same pin; the extra reference this
        // yields is released straight away.
        ASSERT_EQ(pInfo->QueryInterface(IID_IPin, reinterpret_cast<void**>(&pBack)), S_OK);
        EXPECT_EQ(pBack, pPin);
        pBack->Release();

        UINT cKeys = 0;
        ASSERT_EQ(pInfo->GetKeyFrameCount(cKeys), S_OK);
        ASSERT_EQ(cKeys, expected.size());
        // Three spare slots filled with -1, which no key time here equals, show whether the call
        // writes too far. cRoom goes in as the capacity and comes back as the number written.
        std::vector<REFERENCE_TIME> keys(cKeys + 3, -1);
        UINT cRoom = cKeys + 3;
        ASSERT_EQ(pInfo->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, keys.data(), cRoom), S_OK);
        EXPECT_EQ(cRoom, cKeys);
        EXPECT_EQ(keys[cKeys], -1) << "nothing written past the key frames";
        // Display times from the first frame shown, to half a tick of the movie's 1/1000 s.
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(double(keys[i] - keys[0]), (expected[i] - expected[0]) * 1e7, 5001) << "key " << i;

        // Less room: the first ones; another format or no room pointer: refused.
        UINT cTwo = 2;
        std::vector<REFERENCE_TIME> two(2, -1);
        EXPECT_EQ(pInfo->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, two.data(), cTwo), S_OK);
        EXPECT_EQ(cTwo, 2u);
        EXPECT_EQ(two[1], keys[1]);
        // keys has at least six slots, so a room of 4 is valid and only the format or the null
        // pointer can cause the refusals.
        UINT cAny = 4;
        EXPECT_EQ(pInfo->GetKeyFrames(&TIME_FORMAT_FRAME, keys.data(), cAny), E_INVALIDARG);
        EXPECT_EQ(pInfo->GetKeyFrames(nullptr, keys.data(), cAny), E_POINTER);
        EXPECT_EQ(pInfo->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, nullptr, cAny), E_POINTER);
        pInfo->Release();
    }
}

// Pin "2" carries the sound here, and its QueryInterface has to turn the key frame interface down.
TEST(PinsKeyFrames, OnlyTheVideoPinHasThem) {
    const std::string path = movietest::ScratchPath("with-sound.mov");
    ASSERT_TRUE(movietest::RunFfmpeg(
        "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=44100 -t 0.5 "
        "-c:v libx264 -c:a pcm_s16le '" + path + "'"));
    LoadedFilter f;
    ASSERT_EQ(f.pFilter->Load(Utf16(path).c_str(), nullptr), S_OK);
    IKeyFrameInfo* pInfo = nullptr;
    EXPECT_EQ(PinNamed(f.pFilter, u"2")->QueryInterface(IID_IKeyFrameInfo,
                                                        reinterpret_cast<void**>(&pInfo)),
              E_NOINTERFACE);
    // Nothing was handed out, so there is no reference to release.
    EXPECT_EQ(pInfo, nullptr);
}

}  // namespace
