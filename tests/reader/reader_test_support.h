// Reader tests: fixture movies written to the scratch folder and opened by a reader, with
// sound and pictures whose every value is known.
#pragma once

#include "reader/CQuickTimeMovieReader.h"
#include "fixture_writer.h"
#include "scratch_movies.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace readertest {

using qtfixture::FourCC;

// The value a fixture's sound track holds for a frame and channel.
inline int16_t SoundValue(uint32_t frame, int channel)
{
    return int16_t(int32_t((frame * 37u + uint32_t(channel) * 12345u) % 60000u) - 30000);
}

// Big-endian 16-bit frames of SoundValue, as 'twos' stores them, for a chunk that begins at
// frame `first`.
inline std::string TwosContent(int channels, uint32_t first, uint32_t size)
{
    std::string bytes(size, '\0');
    const uint32_t cbFrame = uint32_t(channels) * 2;
    for (uint32_t i = 0; i + cbFrame <= size; i += cbFrame) {
        const uint32_t frame = first + i / cbFrame;
        for (int c = 0; c < channels; ++c) {
            const uint16_t v = uint16_t(SoundValue(frame, c));
            bytes[i + uint32_t(c) * 2] = char(v >> 8);
            bytes[i + uint32_t(c) * 2 + 1] = char(v & 0xFF);
        }
    }
    return bytes;
}

// A 'twos' 16-bit sound track of `frames` frames whose samples are SoundValue.
inline qtfixture::Track TwosTrack(uint32_t sampleRateFixed, int16_t channels, uint32_t frames)
{
    qtfixture::Track t = qtfixture::SoundTrack(sampleRateFixed, channels, 16, frames);
    t.content = [channels](uint32_t first, uint32_t size) {
        return TwosContent(channels, first, size);
    };
    return t;
}

// The grey level of frame i of a GreyVideoTrack.
inline uint8_t GreyOfFrame(uint32_t i)
{
    return uint8_t(20 + (i * 10) % 220);
}

// A 'raw ' 24-bit video track whose frame i is a flat GreyOfFrame(i).
inline qtfixture::Track GreyVideoTrack(int16_t width, int16_t height, int32_t scale,
                                       uint32_t frameDuration, uint32_t count)
{
    qtfixture::Track t = qtfixture::VideoTrack(width, height, 24, scale, frameDuration, count);
    t.content = [](uint32_t index, uint32_t size) {
        return std::string(size, char(GreyOfFrame(index)));
    };
    return t;
}

// One still picture of lWidth x lHeight made by the ffmpeg command with the given encoder
// ("png", "mjpeg"): a flat grey, as a movie's sample of that codec holds it. Made once for
// each encoder and size.
inline std::string StillPicture(const std::string& encoder, int lWidth, int lHeight)
{
    static std::map<std::string, std::string> made;
    const std::string size = std::to_string(lWidth) + "x" + std::to_string(lHeight);
    const std::string key = encoder + " " + size;
    auto it = made.find(key);
    if (it != made.end())
        return it->second;
    const std::string path = movietest::ScratchPath("still-" + encoder + "-" + size + ".img");
    EXPECT_TRUE(movietest::RunFfmpeg("-f lavfi -i color=c=gray:s=" + size + " -frames:v 1 -c:v " + encoder +
                                     (encoder == "mjpeg" ? " -pix_fmt yuvj420p" : "") + " -f image2 " + path))
        << key;
    const std::vector<uint8_t> bytes = movietest::ReadWholeFile(path);
    return made[key] = std::string(bytes.begin(), bytes.end());
}

// A video track of count frames whose every sample is the same still picture (StillPicture)
// in the movie's codec for it: 'png ' or 'jpeg'.
inline qtfixture::Track StillVideoTrack(uint32_t codec, int16_t width, int16_t height, int32_t scale,
                                        uint32_t frameDuration, uint32_t count)
{
    qtfixture::Track t = qtfixture::VideoTrack(width, height, 24, scale, frameDuration, count, codec);
    const std::string picture = StillPicture(codec == qtfixture::FourCC("jpeg") ? "mjpeg" : "png", width, height);
    t.sizes.assign(count, uint32_t(picture.size()));
    t.content = [picture](uint32_t, uint32_t) { return picture; };
    return t;
}

// Writes the movie under name in the scratch folder; the path.
inline std::string WriteFixture(const qtfixture::Movie& movie, const std::string& name)
{
    const std::string path = movietest::ScratchPath(name);
    EXPECT_TRUE(qtfixture::WriteFile(path, qtfixture::WriteMovie(movie))) << path;
    return path;
}

// A reader with the movie at path opened; *phr receives Open's result.
inline std::unique_ptr<CQuickTimeMovieReader> OpenReader(const std::string& path, HRESULT* phr)
{
    auto reader = std::make_unique<CQuickTimeMovieReader>();
    *phr = reader->Open(path.c_str());
    return reader;
}

inline std::unique_ptr<CQuickTimeMovieReader> OpenFixture(const qtfixture::Movie& movie,
                                                          const std::string& name, HRESULT* phr)
{
    return OpenReader(WriteFixture(movie, name), phr);
}

}  // namespace readertest
