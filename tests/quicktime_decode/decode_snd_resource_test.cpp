// Sound resources as the export component writes them, read back by ParseSndHeader.
#include "quicktime/MacErrors.h"
#include "quicktime/MacMemory.h"
#include "quicktime/Sound.h"
#include "quicktime/export/SoundResource.h"

#include <gtest/gtest.h>

namespace {

Handle MakeResource(const qt::sound::PcmFormat& format, uint32_t frames)
{
    const uint32_t header = qt::sound::SoundResourceHeaderSize(format);
    Handle h = NewHandleClear(Size(header + frames * uint32_t(format.BlockAlign())));
    qt::sound::WriteSoundResourceHeader(reinterpret_cast<uint8_t*>(*h), format, frames);
    return h;
}

TEST(SndResourceTest, HeaderKindFollowsTheFormatAndParsesBack)
{
    struct Case {
        int channels, bits;
        UnsignedFixed rate;
        uint32_t frames;
        uint8_t encode;          // the header kind byte
        uint32_t dataOffset;     // 20-byte list, then the header
        OSType format;
    } cases[] = {
        {1, 8, 22050u << 16, 1000, stdSH, 20 + 22, k8BitOffsetBinaryFormat},
        {2, 8, 11025u << 16, 7, extSH, 20 + 64, k8BitOffsetBinaryFormat},
        {2, 16, 44100u << 16, 2048, cmpSH, 20 + 64, k16BitLittleEndianFormat},
        {1, 16, 0x56EE8BA3, 1, cmpSH, 20 + 64, k16BitLittleEndianFormat}, // 22254.5454 Hz
        {6, 24, 48000u << 16, 3, cmpSH, 20 + 64, k16BitLittleEndianFormat},
        {2, 32, 96000u << 16, 0, cmpSH, 20 + 64, k16BitLittleEndianFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
        qt::sound::PcmFormat format{c.channels, c.bits, c.rate};
        Handle h = MakeResource(format, c.frames);
        const auto* bytes = reinterpret_cast<const uint8_t*>(*h);
        EXPECT_EQ(bytes[0] << 8 | bytes[1], 1) << "format 1 list";
        EXPECT_EQ(bytes[12] << 8 | bytes[13], dataOffsetFlag | bufferCmd);
        EXPECT_EQ(bytes[20 + 20], c.encode);

        SoundComponentData info{};
        UInt32 frames = 99, offset = 99;
        ASSERT_EQ(ParseSndHeader(reinterpret_cast<SndListHandle>(h), &info, &frames, &offset), noErr);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(offset, c.dataOffset);
        EXPECT_EQ(GetHandleSize(h), Size(offset + c.frames * uint32_t(format.BlockAlign())));
        EXPECT_EQ(info.numChannels, c.channels);
        EXPECT_EQ(info.sampleSize, c.bits);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.sampleCount, SInt32(c.frames));
        EXPECT_EQ(info.buffer, reinterpret_cast<UInt8*>(*h) + offset);
        DisposeHandle(h);
    }
}

TEST(SndResourceTest, BrokenResourcesAreRefused)
{
    qt::sound::PcmFormat format{2, 16, 44100u << 16};
    struct Case {
        const char* what;
        size_t cut;                   // keep this many bytes (0: all)
        size_t poke;                  // byte to change
        uint8_t value;
    } cases[] = {
        {"cut inside the list", 11, 0, 0},
        {"cut inside the header", 60, 0, 0},
        {"list format 3", 0, 1, 3},
        {"no buffer command", 0, 13, 0x01},
        {"header offset past the end", 0, 16, 0x7F},
        {"unknown header kind", 0, 40, 0x42},
    };
    for (const Case& c : cases) {
        Handle h = MakeResource(format, 4);
        if (c.cut)
            SetHandleSize(h, Size(c.cut));
        else
            reinterpret_cast<uint8_t*>(*h)[c.poke] = c.value;
        UInt32 frames = 0, offset = 0;
        EXPECT_EQ(ParseSndHeader(reinterpret_cast<SndListHandle>(h), nullptr, &frames, &offset), badFormat)
            << c.what;
        DisposeHandle(h);
    }
    EXPECT_EQ(ParseSndHeader(nullptr, nullptr, nullptr, nullptr), nilHandleErr);
}

} // namespace
