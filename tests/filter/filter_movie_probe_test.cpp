// The loaded filter hands the tool the facts of its movie (IQTSourceMovieProbe): on movies made
// by the ffmpeg command they are exactly what the layer reads from the file on its own (with the
// stream each track is for IAMStreamSelect), the
// pins' clock is left as it was, and the encoding refuses bytes it did not write.
#include "filter_test_support.h"
#include "tests/reader/scratch_movies.h"

#include "com/objbase.h"
#include "reader/MovieProbe.h"

#include <string>
#include <vector>

using filtertest::FilterHolder;

namespace {

struct MovieCase {
    const char* name;
    const char* ffmpegArguments;  // everything but the output name
};

// B-frames (composition offsets) with AAC; a turned MJPEG picture with 16-bit PCM; 24-bit
// sound alone; an .mp4 whose movie scale (1000) is not its media's.
const MovieCase kMovies[] = {
    {"h264-aac.mov", "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=44100 -t 2 "
                     "-c:v libx264 -preset ultrafast -bf 2 -g 12 -pix_fmt yuv420p -c:a aac -b:a 32k"},
    {"mjpeg-turned.mov", "-f lavfi -i testsrc2=size=48x32:rate=10 -f lavfi -i sine=sample_rate=22050 -t 1 "
                         "-c:v mjpeg -metadata:s:v rotate=90 -c:a pcm_s16le"},
    {"in24.mov", "-f lavfi -i sine=sample_rate=48000 -t 1 -c:a pcm_s24le"},
    {"h264.mp4", "-f lavfi -i testsrc2=size=64x48:rate=30000/1001 -t 1 -c:v libx264 -preset ultrafast "
                 "-pix_fmt yuv420p"},
};

std::string MakeMovie(const MovieCase& movie)
{
    const std::string path = movietest::ScratchPath(movie.name);
    EXPECT_TRUE(movietest::RunFfmpeg(std::string(movie.ffmpegArguments) + " '" + path + "'")) << movie.name;
    return path;
}

std::u16string Wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// The filter's probe, decoded as the tool decodes it.
bool FilterProbe(CMovieSourceFilter* pFilter, MovieProbe* pProbe)
{
    IQTSourceMovieProbe* pSource = nullptr;
    if (FAILED(pFilter->NonDelegatingQueryInterface(IID_IQTSourceMovieProbe, reinterpret_cast<void**>(&pSource))))
        return false;
    BYTE* pb = nullptr;
    DWORD cb = 0;
    const HRESULT hr = pSource->GetMovieProbe(&pb, &cb);
    pSource->Release();
    if (hr != S_OK)
        return false;
    const bool bDecoded = DecodeMovieProbe(pb, cb, pProbe);
    CoTaskMemFree(pb);
    return bDecoded;
}

TEST(FilterMovieProbe, TheFilterGivesWhatTheLayerReadsFromTheFile)
{
    for (const MovieCase& row : kMovies) {
        SCOPED_TRACE(row.name);
        const std::string path = MakeMovie(row);
        MovieProbe expected = ProbeMovie(path);
        ASSERT_TRUE(expected.bOpened) << expected.failure;
        ASSERT_FALSE(expected.tracks.empty());
        expected.llFileBytes = 0;  // the file system's, which the filter leaves to the caller
        // The filter adds which stream of IAMStreamSelect each track is: every track of these
        // movies plays, so stream i is track i.
        for (size_t i = 0; i < expected.tracks.size(); ++i)
            expected.tracks[i].lSelectIndex = long(i);

        FilterHolder filter;
        ASSERT_EQ(filter->Load(Wide(path).c_str(), nullptr), S_OK);
        const TimeScale pinScale = GetMovieTimeScale(filter->m_pReader->m_Movie);
        MovieProbe given;
        ASSERT_TRUE(FilterProbe(filter.get(), &given));
        EXPECT_TRUE(given == expected) << "time scale " << given.lTimeScale << " (file " << expected.lTimeScale
                                       << "), duration " << given.llDuration << " (" << expected.llDuration
                                       << "), tracks " << given.tracks.size() << " (" << expected.tracks.size() << ")";
        for (size_t i = 0; i < std::min(given.tracks.size(), expected.tracks.size()); ++i)
            EXPECT_TRUE(given.tracks[i] == expected.tracks[i]) << "track " << i + 1;
        // The pins keep the clock they set (the sample rate, for a movie with sound).
        EXPECT_EQ(GetMovieTimeScale(filter->m_pReader->m_Movie), pinScale);
    }
}

TEST(FilterMovieProbe, NoProbeBeforeALoad)
{
    FilterHolder filter;
    BYTE* pb = reinterpret_cast<BYTE*>(1);
    DWORD cb = 1;
    EXPECT_EQ(filter->GetMovieProbe(&pb, &cb), E_UNEXPECTED);
    EXPECT_EQ(pb, nullptr);
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(filter->GetMovieProbe(nullptr, &cb), E_POINTER);
    EXPECT_EQ(filter->GetMovieProbe(&pb, nullptr), E_POINTER);
}

TEST(FilterMovieProbe, DecodingRefusesBytesItDidNotWrite)
{
    const std::string path = MakeMovie(kMovies[0]);
    const MovieProbe probe = ProbeMovie(path);
    ASSERT_EQ(probe.tracks.size(), 2u);
    const std::vector<uint8_t> bytes = EncodeMovieProbe(probe);
    MovieProbe back;
    ASSERT_TRUE(DecodeMovieProbe(bytes.data(), bytes.size(), &back));
    EXPECT_TRUE(back == probe);

    struct Damage {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damage> rows;
    for (size_t cb : {size_t(0), size_t(3), size_t(11), bytes.size() / 2, bytes.size() - 1})
        rows.push_back({"cut", std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cb))});
    rows.push_back({"one byte more", bytes});
    rows.back().bytes.push_back(0);
    rows.push_back({"another tag", bytes});
    rows.back().bytes[0] ^= 0x20;
    rows.push_back({"another format", bytes});
    rows.back().bytes[4] += 1;
    rows.push_back({"a bool of 2", bytes});
    rows.back().bytes[12] = 2;  // the movie's bOpened
    for (const Damage& row : rows) {
        SCOPED_TRACE(row.what + std::string(", ") + std::to_string(row.bytes.size()) + " bytes");
        MovieProbe kept;
        kept.failure = "untouched";
        EXPECT_FALSE(DecodeMovieProbe(row.bytes.data(), row.bytes.size(), &kept));
        EXPECT_EQ(kept.failure, "untouched");
        EXPECT_TRUE(kept.tracks.empty());
    }
}

}  // namespace
