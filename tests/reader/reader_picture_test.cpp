// Pictures as the movie means them: turned by their track matrix (against ffmpeg's own turned
// decode of the same file), the picture aspect of 'pasp' and the colour of 'colr' (or the size
// rule) in the YUY2 description.
#include "reader_test_support.h"
#include "dshow/dxva.h"
#include "dshow/mfobjects.h"
#include "quicktime/QTSourceOrientation.h"
#include "reader/VideoPicture.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace readertest;

// 1.0 in the 16.16 fixed point of the a, b, c and d terms.
constexpr Fixed kOne = 0x10000;

// Rows as QuickTime stores them: x' = a x + c y and y' = b x + d y, with y pointing down, and no
// translation. The last term is 2.30 fixed point, so 1.0 is 0x40000000 there and not kOne.
MatrixRecord Matrix(Fixed a, Fixed b, Fixed c, Fixed d)
{
    return MatrixRecord{{{a, b, 0}, {c, d, 0}, {0, 0, 0x40000000}}};
}

// A mirrored matrix is split into a left-right mirror followed by a clockwise turn; a top-bottom
// mirror is therefore a left-right mirror and then 180 degrees. The sides are exchanged only at 90
// and 270. A matrix that scales, or turns by another angle (46341 / 65536 is the cosine of 45
// degrees), is no quarter turn and reports 0 and false for the rest.
TEST(ReaderPicture, MatricesOfQuarterTurnsAndMirrors)
{
    const struct {
        const char* name;
        MatrixRecord matrix;
        bool bQuarterTurn, bMirrored, bExchanges;
        int degrees;
    } cases[] = {
        {"identity", Matrix(kOne, 0, 0, kOne), true, false, false, 0},
        {"90 clockwise", Matrix(0, kOne, -kOne, 0), true, false, true, 90},
        {"180", Matrix(-kOne, 0, 0, -kOne), true, false, false, 180},
        {"270 clockwise", Matrix(0, -kOne, kOne, 0), true, false, true, 270},
        {"left-right mirror", Matrix(-kOne, 0, 0, kOne), true, true, false, 0},
        {"top-bottom mirror", Matrix(kOne, 0, 0, -kOne), true, true, false, 180},
        {"mirror then 90", Matrix(0, -kOne, -kOne, 0), true, true, true, 90},
        {"mirror then 270", Matrix(0, kOne, kOne, 0), true, true, true, 270},
        {"scale by 2", Matrix(2 * kOne, 0, 0, 2 * kOne), false, false, false, 0},
        {"45 degrees", Matrix(46341, 46341, -46341, 46341), false, false, false, 0},
    };
    for (const auto& c : cases) {
        // Not initialised here, so the function has to set the fields for matrices it turns down
        // too.
        QTSourceOrientation o;
        QTSourceGetMatrixOrientation(&c.matrix, &o);
        EXPECT_EQ(bool(o.isQuarterTurn), c.bQuarterTurn) << c.name;
        EXPECT_EQ(bool(o.mirrored), c.bMirrored) << c.name;
        EXPECT_EQ(bool(o.exchangesSides), c.bExchanges) << c.name;
        EXPECT_EQ(o.degreesClockwise, c.degrees) << c.name;
    }
}

// An H.264 movie of lWidth x lHeight made by the ffmpeg command, its track matrix set to
// (a, b; c, d) with the translation that keeps the picture in place.
std::string TurnedMovie(const std::string& name, LONG lWidth, LONG lHeight, Fixed a, Fixed b, Fixed c, Fixed d)
{
    const std::string made = movietest::ScratchPath(name + "-made.mov");
    EXPECT_TRUE(movietest::RunFfmpeg("-f lavfi -i testsrc2=size=" + std::to_string(lWidth) + "x" +
                                     std::to_string(lHeight) + ":rate=10 -t 0.5 -c:v libx264 "
                                     "-pix_fmt yuv420p -preset veryfast " + made));
    std::vector<uint8_t> bytes = movietest::ReadWholeFile(made);
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("tkhd");
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // string, so failures here are recorded with EXPECT.
    EXPECT_NE(at, std::string::npos);
    // Version 0: the matrix follows 40 bytes of times, ids, layer and volume.
    const size_t matrixAt = at + 4 + 40;
    // A turn about the origin carries the picture to negative coordinates, and the translation
    // brings it back by the side that was negated. For 90 degrees x' = -y, so a 64 x 48 picture
    // needs 48 across and 0 down; for 270 degrees y' = -x, so it needs 64 down.
    const Fixed values[9] = {a, b, 0, c, d, 0, (a < 0 || c < 0) ? Fixed(a < 0 ? lWidth : lHeight) * kOne : 0,
                             (b < 0 || d < 0) ? Fixed(b < 0 ? lWidth : lHeight) * kOne : 0, 0x40000000};
    // Big-endian, as QuickTime files are; -1.0 is stored as FF FF 00 00. The bytes are overwritten
    // in place, so the file keeps its length and the sample offsets in it stay right.
    for (int i = 0; i < 9; ++i)
        for (int k = 0; k < 4; ++k)
            bytes[matrixAt + size_t(i) * 4 + size_t(k)] = uint8_t(uint32_t(values[i]) >> (24 - 8 * k));
    const std::string path = movietest::ScratchPath(name + ".mov");
    movietest::WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

TEST(ReaderPicture, TurnedMoviesAreDrawnUprightAsFfmpegTurnsThem)
{
    // Drawn widths that are no multiple of 16 (120) make libswscale's block writes run past the
    // last row: the world must take them.
    const struct {
        const char* name;
        LONG lStoredWidth, lStoredHeight;
        Fixed a, b, c, d;
        LONG lWidth, lHeight;
    } cases[] = {
        {"turn90", 64, 48, 0, kOne, -kOne, 0, 48, 64},
        {"turn180", 64, 48, -kOne, 0, 0, -kOne, 64, 48},
        {"turn270", 64, 48, 0, -kOne, kOne, 0, 48, 64},
        {"turn90-160x120", 160, 120, 0, kOne, -kOne, 0, 120, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string movie = TurnedMovie(c.name, c.lStoredWidth, c.lStoredHeight, c.a, c.b, c.c, c.d);
        const std::string frames = movietest::ScratchPath(std::string(c.name) + "-bgra.raw");
        ASSERT_TRUE(movietest::RunFfmpeg("-i " + movie + " -f rawvideo -pix_fmt bgra " + frames));
        const std::vector<uint8_t> reference = movietest::ReadWholeFile(frames);
        // One frame as drawn, four bytes a pixel: 48 x 64 x 4 = 12288. The check for five frames
        // (half a second at 10 a second) also guards the indexing into reference below.
        const size_t cbFrame = size_t(c.lWidth) * size_t(c.lHeight) * 4;
        ASSERT_EQ(reference.size(), 5 * cbFrame);

        HRESULT hr = E_FAIL;
        auto reader = OpenReader(movie, &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(reader->m_lWidth, c.lWidth);
        EXPECT_EQ(reader->m_lHeight, c.lHeight);
        EXPECT_EQ(reader->m_vih2.bmiHeader.biWidth, c.lWidth);
        EXPECT_EQ(reader->m_vih2.dwPictAspectRatioX, DWORD(c.lWidth));
        EXPECT_EQ(reader->m_vih2.dwPictAspectRatioY, DWORD(c.lHeight));
        reader->SetPixelFormat(k32BGRAPixelFormat);
        REFERENCE_TIME rtNext = 0;
        for (size_t i = 0; i < 5; ++i) {
            REFERENCE_TIME rtStart = 0, rtDuration = 0;
            BYTE* pbTopRow = nullptr;
            LONG lRowBytes = 0;
            ASSERT_EQ(reader->ReadVideoFrame(rtNext, &rtStart, &rtDuration, &pbTopRow, &lRowBytes), S_OK);
            // The end of one frame is the time asked for next, so the loop steps through the movie
            // without knowing its frame rate.
            rtNext = rtStart + rtDuration;
            // Counts differing blue, green and red bytes; k stops before the fourth byte, which
            // holds no colour. The reader's rows are lRowBytes apart, which may be more than
            // lWidth x 4, while ffmpeg's are packed.
            size_t cDiffering = 0;
            for (LONG y = 0; y < c.lHeight; ++y)
                for (LONG x = 0; x < c.lWidth; ++x)
                    for (int k = 0; k < 3; ++k)
                        cDiffering += pbTopRow[y * lRowBytes + x * 4 + k] !=
                                      reference[i * cbFrame + size_t(y * c.lWidth + x) * 4 + size_t(k)];
            EXPECT_EQ(cDiffering, 0u) << "frame " << i;
        }
    }
}

// A one-frame movie of the codec with the given extension atoms after its image description.
std::string MovieWithExtensions(const std::string& name, int16_t width, int16_t height, uint32_t codec,
                                const std::vector<uint8_t>& extension)
{
    qtfixture::Movie m;
    // 'raw ' grey frames, or a real picture of a compressed codec, so that the track decodes.
    qtfixture::Track t = codec == qtfixture::FourCC("raw ") ? GreyVideoTrack(width, height, 600, 20, 1)
                                                             : StillVideoTrack(codec, width, height, 600, 20, 1);
    t.descriptionExtension = extension;
    m.tracks.push_back(t);
    return WriteFixture(m, name);
}

// Builds a big-endian atom: 4 bytes of size, 4 of type, then the fields. The array parameter fits
// a literal of exactly four characters. A 'pasp' of {4, 3} comes to 8 + 8 = 16 bytes.
std::vector<uint8_t> Atom(const char (&type)[5], const std::vector<uint32_t>& fields32, size_t cbLast = 0)
{
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data() + 4, type, 4);
    for (uint32_t v : fields32)
        for (int k = 0; k < 4; ++k)
            bytes.push_back(uint8_t(v >> (24 - 8 * k)));
    // cbLast cuts the padding left by fields narrower than 32 bits. This has to happen before the
    // size is written, since that counts the whole atom: 'colr' with nclx is 8 + 12 - 1 = 19
    // bytes.
    bytes.resize(bytes.size() - cbLast);
    const uint32_t cb = uint32_t(bytes.size());
    for (int k = 0; k < 4; ++k)
        bytes[size_t(k)] = uint8_t(cb >> (24 - 8 * k));
    return bytes;
}

// Takes plain DXVA values and shifts each into its place in dwControlFlags. 0 stands for unknown,
// so untagged pictures pass 0 for primaries and transfer.
DWORD ColourFlags(DWORD dwRange, DWORD dwMatrix, DWORD dwPrimaries, DWORD dwTransfer)
{
    return AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT | (dwRange << DXVA_NominalRangeShift) |
           (dwMatrix << DXVA_VideoTransferMatrixShift) | (dwPrimaries << DXVA_VideoPrimariesShift) |
           (dwTransfer << DXVA_VideoTransFuncShift);
}

TEST(ReaderPicture, AspectAndColourReachTheDescription)
{
    const uint32_t raw = qtfixture::FourCC("raw ");
    // nclx: primaries 1, transfer 1, matrix 1, then the range byte (0x80: full).
    const std::vector<uint8_t> nclx709Full = Atom("colr", {qtfixture::FourCC("nclx"), 0x00010001, 0x00018000}, 1);
    const std::vector<uint8_t> nclc601 = Atom("colr", {qtfixture::FourCC("nclc"), 0x00060006, 0x00060000}, 2);
    // primaries, transfer, matrix: 9/16/9 PQ, 9/18/9 HLG, 9/14/10 constant luminance, 9/15/9,
    // 11/17/2 (DCI-P3, SMPTE 428's gamma 2.6, matrix unspecified), 12/13/1 (Display P3, sRGB).
    const std::vector<uint8_t> nclc2020Pq = Atom("colr", {qtfixture::FourCC("nclc"), 0x00090010, 0x00090000}, 2);
    const std::vector<uint8_t> nclx2020HlgFull = Atom("colr", {qtfixture::FourCC("nclx"), 0x00090012, 0x00098000}, 1);
    const std::vector<uint8_t> nclc2020Constant = Atom("colr", {qtfixture::FourCC("nclc"), 0x0009000E, 0x000A0000}, 2);
    const std::vector<uint8_t> nclc2020Sdr = Atom("colr", {qtfixture::FourCC("nclc"), 0x0009000F, 0x00090000}, 2);
    const std::vector<uint8_t> nclcP3 = Atom("colr", {qtfixture::FourCC("nclc"), 0x000B0011, 0x00020000}, 2);
    const std::vector<uint8_t> nclcDisplayP3 = Atom("colr", {qtfixture::FourCC("nclc"), 0x000C000D, 0x00010000}, 2);
    const struct {
        const char* name;
        int16_t width, height;
        uint32_t codec;
        std::vector<uint8_t> extension;
        DWORD dwAspectX, dwAspectY, dwControlFlags;
    } cases[] = {
        {"untagged SD", 64, 48, raw, {}, 64, 48,
         ColourFlags(DXVA_NominalRange_16_235, DXVA_VideoTransferMatrix_BT601, 0, 0)},
        {"untagged HD", 1280, 720, raw, {}, 1280, 720,
         ColourFlags(DXVA_NominalRange_16_235, DXVA_VideoTransferMatrix_BT709, 0, 0)},
        {"pasp 4:3", 64, 48, raw, Atom("pasp", {4, 3}), 256, 144,
         ColourFlags(DXVA_NominalRange_16_235, DXVA_VideoTransferMatrix_BT601, 0, 0)},
        {"pasp 40:33 on 720x480", 720, 480, raw, Atom("pasp", {40, 33}), 28800, 15840,
         ColourFlags(DXVA_NominalRange_16_235, DXVA_VideoTransferMatrix_BT601, 0, 0)},
        {"nclx BT.709 full range on SD", 64, 48, raw, nclx709Full, 64, 48,
         ColourFlags(DXVA_NominalRange_0_255, DXVA_VideoTransferMatrix_BT709, DXVA_VideoPrimaries_BT709,
                     DXVA_VideoTransFunc_22_709)},
        {"nclc SMPTE 170M on HD", 1280, 720, raw, nclc601, 1280, 720,
         ColourFlags(DXVA_NominalRange_16_235, DXVA_VideoTransferMatrix_BT601, DXVA_VideoPrimaries_SMPTE170M,
                     DXVA_VideoTransFunc_22_709)},
        {"untagged JPEG", 64, 48, qtfixture::FourCC("jpeg"), {}, 64, 48,
         ColourFlags(DXVA_NominalRange_0_255, DXVA_VideoTransferMatrix_BT601, 0, 0)},
        // Wide gamut and HDR in Media Foundation's numbers for the same fields.
        {"nclc BT.2020 PQ", 64, 48, raw, nclc2020Pq, 64, 48,
         ColourFlags(DXVA_NominalRange_16_235, MFVideoTransferMatrix_BT2020_10, MFVideoPrimaries_BT2020,
                     MFVideoTransFunc_2084)},
        {"nclx BT.2020 HLG full range", 1280, 720, raw, nclx2020HlgFull, 1280, 720,
         ColourFlags(DXVA_NominalRange_0_255, MFVideoTransferMatrix_BT2020_10, MFVideoPrimaries_BT2020,
                     MFVideoTransFunc_HLG)},
        {"nclc BT.2020 constant luminance", 64, 48, raw, nclc2020Constant, 64, 48,
         ColourFlags(DXVA_NominalRange_16_235, MFVideoTransferMatrix_BT2020_10, MFVideoPrimaries_BT2020,
                     MFVideoTransFunc_2020_const)},
        {"nclc BT.2020 12-bit transfer", 64, 48, raw, nclc2020Sdr, 64, 48,
         ColourFlags(DXVA_NominalRange_16_235, MFVideoTransferMatrix_BT2020_10, MFVideoPrimaries_BT2020,
                     MFVideoTransFunc_2020)},
        {"nclc DCI-P3 gamma 2.6, matrix unnamed", 64, 48, raw, nclcP3, 64, 48,
         ColourFlags(DXVA_NominalRange_16_235, DXVA_VideoTransferMatrix_BT601, MFVideoPrimaries_DCI_P3,
                     MFVideoTransFunc_26)},
        {"nclc Display P3 sRGB", 1280, 720, raw, nclcDisplayP3, 1280, 720,
         ColourFlags(DXVA_NominalRange_16_235, DXVA_VideoTransferMatrix_BT709, MFVideoPrimaries_Display_P3,
                     MFVideoTransFunc_sRGB)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT hr = E_FAIL;
        auto reader = OpenReader(MovieWithExtensions("ext.mov", c.width, c.height, c.codec, c.extension), &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(reader->m_vih2.dwPictAspectRatioX, c.dwAspectX);
        EXPECT_EQ(reader->m_vih2.dwPictAspectRatioY, c.dwAspectY);
        EXPECT_EQ(reader->m_vih2.dwControlFlags, c.dwControlFlags);
        EXPECT_EQ(reader->m_vih2.rcSource.right, c.width);
        EXPECT_EQ(reader->m_vih2.rcSource.bottom, c.height);
    }
}

TEST(ReaderPicture, CleanApertureAndPixelAspectTurnWithTheFrame)
{
    // 64 x 48 stored, a 60 x 40 clean aperture centred, pixels 4:3, turned 90 degrees.
    std::vector<uint8_t> description(sizeof(ImageDescription), 0);
    ImageDescription desc{};
    desc.width = 64;
    desc.height = 48;
    std::memcpy(description.data(), &desc, sizeof(desc));
    // The atoms follow the fixed part directly. 'clap' holds fractions: width 60/1, height 40/1,
    // then the offset of the centre, 2/1 across and 0/1 down.
    for (const auto& atom : {Atom("clap", {60, 1, 40, 1, 2, 1, 0, 1}), Atom("pasp", {4, 3})})
        description.insert(description.end(), atom.begin(), atom.end());
    VideoPictureShape shape;
    ASSERT_TRUE(DescribePictureShape(description.data(), description.size(), Matrix(0, kOne, -kOne, 0), &shape));
    // The drawn size is that of the whole turned frame; the clean aperture is reported separately
    // and enters only the aspect.
    EXPECT_EQ(shape.lWidth, 48);
    EXPECT_EQ(shape.lHeight, 64);
    EXPECT_EQ(shape.sDegreesClockwise, 90);
    // Stored columns 4..64 (centred, then 2 right), rows 4..44; a quarter turn clockwise puts
    // stored row y at drawn column 48 - y, stored column x at drawn row x.
    EXPECT_EQ(shape.rcCleanAperture.left, 4);
    EXPECT_EQ(shape.rcCleanAperture.right, 44);
    EXPECT_EQ(shape.rcCleanAperture.top, 4);
    EXPECT_EQ(shape.rcCleanAperture.bottom, 64);
    // 60 pixels of 4 across and 40 of 3 down, standing on end: 120 : 240.
    EXPECT_EQ(shape.dwAspectX, 120u);
    EXPECT_EQ(shape.dwAspectY, 240u);
}

// Every frame's rows as the reader draws them in a world format, rows of cbRow bytes each,
// packed: for YUY2 of an odd picture, its pairs include the one the extra pixel completes.
std::vector<uint8_t> DrawnRows(CQuickTimeMovieReader& reader, OSType format, size_t cbRow, size_t cFrames)
{
    std::vector<uint8_t> drawn;
    reader.SetPixelFormat(format);
    REFERENCE_TIME rtNext = 0;
    for (size_t i = 0; i < cFrames; ++i) {
        REFERENCE_TIME rtStart = 0, rtDuration = 0;
        BYTE* pbTopRow = nullptr;
        LONG lRowBytes = 0;
        if (reader.ReadVideoFrame(rtNext, &rtStart, &rtDuration, &pbTopRow, &lRowBytes) != S_OK)
            break;
        rtNext = rtStart + rtDuration;
        for (LONG y = 0; y < reader.m_lHeight; ++y)
            drawn.insert(drawn.end(), pbTopRow + y * lRowBytes, pbTopRow + y * lRowBytes + cbRow);
    }
    return drawn;
}

// Every frame of a movie drawn in one world format, top row first, rows packed.
std::vector<uint8_t> DrawnFrames(CQuickTimeMovieReader& reader, OSType format, size_t cbPixel, size_t cFrames)
{
    return DrawnRows(reader, format, size_t(reader.m_lWidth) * cbPixel, cFrames);
}

TEST(ReaderPicture, WithoutColourAtomTheStreamsOwnColourDecides)
{
    // H.264 streams whose VUI says what the size rule would not; the muxer writes no 'colr'
    // because the encoder's context names no colour (only the stream does).
    const struct {
        const char* name;
        const char* size;
        const char* x264Params;
        DWORD dwControlFlags;
    } cases[] = {
        {"vui-709-sd", "160x120", "colorprim=bt709:transfer=bt709:colormatrix=bt709",
         ColourFlags(DXVA_NominalRange_16_235, DXVA_VideoTransferMatrix_BT709, DXVA_VideoPrimaries_BT709,
                     DXVA_VideoTransFunc_22_709)},
        {"vui-601-hd", "1280x720", "colorprim=smpte170m:transfer=smpte170m:colormatrix=smpte170m",
         ColourFlags(DXVA_NominalRange_16_235, DXVA_VideoTransferMatrix_BT601, DXVA_VideoPrimaries_SMPTE170M,
                     DXVA_VideoTransFunc_22_709)},
        {"vui-full-range", "160x120", "fullrange=on",
         ColourFlags(DXVA_NominalRange_0_255, DXVA_VideoTransferMatrix_BT601, 0, 0)},
        {"vui-2020-pq", "160x120", "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc",
         ColourFlags(DXVA_NominalRange_16_235, MFVideoTransferMatrix_BT2020_10, MFVideoPrimaries_BT2020,
                     MFVideoTransFunc_2084)},
        {"vui-2020-hlg", "160x120", "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc",
         ColourFlags(DXVA_NominalRange_16_235, MFVideoTransferMatrix_BT2020_10, MFVideoPrimaries_BT2020,
                     MFVideoTransFunc_HLG)},
    };
    constexpr size_t kFrames = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string movie = movietest::ScratchPath(std::string(c.name) + ".mov");
        ASSERT_TRUE(movietest::RunFfmpeg(std::string("-f lavfi -i testsrc2=size=") + c.size +
                                         ":rate=10 -frames:v 3 -c:v libx264 -pix_fmt yuv420p -preset veryfast "
                                         "-x264-params " + c.x264Params + " " + movie));
        const std::vector<uint8_t> bytes = movietest::ReadWholeFile(movie);
        ASSERT_EQ(std::string(bytes.begin(), bytes.end()).find("colr"), std::string::npos);

        HRESULT hr = E_FAIL;
        auto reader = OpenReader(movie, &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(reader->m_vih2.dwControlFlags, c.dwControlFlags);

        // The pictures are still ffmpeg's: RGB32 byte for byte (colour channels), YUY2 within
        // 60 dB of the exact conversion (libswscale's bicubic, accurate rounding), whose
        // chroma taps the converter uses in fixed point.
        const std::string rgb = movietest::ScratchPath(std::string(c.name) + "-bgra.raw");
        const std::string yuy2 = movietest::ScratchPath(std::string(c.name) + "-yuyv.raw");
        ASSERT_TRUE(movietest::RunFfmpeg("-i " + movie + " -f rawvideo -pix_fmt bgra " + rgb));
        // A full-range stream stays full range in 4:2:2 packed, as its type says.
        const bool bFull = (c.dwControlFlags & DXVA_NominalRangeMask) ==
                           (DXVA_NominalRange_0_255 << DXVA_NominalRangeShift);
        ASSERT_TRUE(movietest::RunFfmpeg("-i " + movie + (bFull ? " -vf scale=out_range=full" : "") +
                                         " -sws_flags bicubic+accurate_rnd+full_chroma_int+bitexact"
                                         " -f rawvideo -pix_fmt yuyv422 " + yuy2));
        std::vector<uint8_t> rgbReference = movietest::ReadWholeFile(rgb);
        std::vector<uint8_t> rgbDrawn = DrawnFrames(*reader, k32BGRAPixelFormat, 4, kFrames);
        ASSERT_EQ(rgbDrawn.size(), rgbReference.size());
        for (size_t i = 3; i < rgbDrawn.size(); i += 4)
            rgbDrawn[i] = rgbReference[i];
        EXPECT_EQ(movietest::Psnr(rgbDrawn, rgbReference), INFINITY);
        const std::vector<uint8_t> yuy2Drawn = DrawnFrames(*reader, kYUVSPixelFormat, 2, kFrames);
        EXPECT_GE(movietest::Psnr(yuy2Drawn, movietest::ReadWholeFile(yuy2)), 60.0);
    }
}

TEST(ReaderPicture, SmallAndOddPicturesKeepTheirSize)
{
    // Raw pictures made here (the ffmpeg command's generators make no odd sizes), and odd
    // crops of its test picture coded in H.264 4:4:4 at 8 and 10 bits (the deep one through
    // the dithered YUY2 path).
    const struct {
        const char* name;
        LONG lWidth, lHeight;
        const char* source; // null: the raw pattern below
        const char* codec;
        double dMinRgbPsnr; // INFINITY: byte for byte
    } cases[] = {
        {"1x1", 1, 1, nullptr, "-c:v rawvideo -pix_fmt rgb24", INFINITY},
        {"33x17", 33, 17, nullptr, "-c:v rawvideo -pix_fmt rgb24", INFINITY},
        {"1917x1079", 1917, 1079, "-f lavfi -i testsrc2=size=1918x1080:rate=10 -vf format=yuv444p,crop=1917:1079:0:0",
         "-c:v libx264 -preset ultrafast -pix_fmt yuv444p -colorspace bt709", 40.0},
        {"35x21-10bit", 35, 21, "-f lavfi -i testsrc2=size=36x22:rate=10 -vf format=yuv444p,crop=35:21:0:0",
         "-c:v libx264 -preset ultrafast -pix_fmt yuv444p10le", 40.0},
    };
    constexpr size_t kFrames = 2;
    // Each case in a function of its own, so that a fatal failure ends that case alone.
    const auto check = [](const auto& c) {
        const std::string base = movietest::ScratchPath(std::string("odd-") + c.name);
        std::string input = c.source ? std::string(c.source) : "";
        if (!c.source) {
            std::vector<uint8_t> raw;
            for (size_t f = 0; f < kFrames; ++f)
                for (LONG y = 0; y < c.lHeight; ++y)
                    for (LONG x = 0; x < c.lWidth; ++x)
                        raw.insert(raw.end(), {uint8_t(x * 7 + f * 40), uint8_t(y * 5 + 30), uint8_t(x * y + 200)});
            std::ofstream(base + ".rgb", std::ios::binary)
                .write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
            input = "-f rawvideo -pix_fmt rgb24 -s " + std::to_string(c.lWidth) + "x" + std::to_string(c.lHeight) +
                    " -r 10 -i " + base + ".rgb";
        }
        const std::string movie = base + ".mov";
        ASSERT_TRUE(movietest::RunFfmpeg(input + " -frames:v 2 " + c.codec + " " + movie));
        HRESULT hr = E_FAIL;
        auto reader = OpenReader(movie, &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(reader->m_lWidth, c.lWidth);
        EXPECT_EQ(reader->m_lHeight, c.lHeight);
        const LONG lPairs = (c.lWidth + 1) / 2;
        EXPECT_EQ(reader->m_vih2.bmiHeader.biWidth, 2 * lPairs);
        EXPECT_EQ(reader->m_vih2.rcSource.right, c.lWidth);

        // RGB at the exact size, as ffmpeg converts it.
        ASSERT_TRUE(movietest::RunFfmpeg("-i " + movie + " -f rawvideo -pix_fmt bgra " + base + ".bgra"));
        const std::vector<uint8_t> rgbReference = movietest::ReadWholeFile(base + ".bgra");
        std::vector<uint8_t> rgbDrawn = DrawnRows(*reader, k32BGRAPixelFormat, size_t(c.lWidth) * 4, kFrames);
        ASSERT_EQ(rgbDrawn.size(), rgbReference.size());
        for (size_t i = 3; i < rgbDrawn.size(); i += 4)
            rgbDrawn[i] = rgbReference[i];
        EXPECT_GE(movietest::Psnr(rgbDrawn, rgbReference), c.dMinRgbPsnr);

        // YUY2 one pixel wider when odd: the picture's pairs as ffmpeg converts them (which
        // completes an odd row's last pair the same way), and the extra luma the last column's.
        ASSERT_TRUE(movietest::RunFfmpeg("-i " + movie + " -f rawvideo -pix_fmt yuyv422 " + base + ".yuyv"));
        const std::vector<uint8_t> yuy2Reference = movietest::ReadWholeFile(base + ".yuyv");
        const size_t cbRow = size_t(lPairs) * 4;
        const std::vector<uint8_t> yuy2Drawn = DrawnRows(*reader, kYUVSPixelFormat, cbRow, kFrames);
        ASSERT_EQ(yuy2Drawn.size(), yuy2Reference.size());
        EXPECT_GE(movietest::Psnr(yuy2Drawn, yuy2Reference), 35.0);
        if (c.lWidth % 2 != 0) {
            size_t cRepeated = 0;
            for (size_t row = 0; row < yuy2Drawn.size() / cbRow; ++row)
                cRepeated += yuy2Drawn[row * cbRow + cbRow - 2] == yuy2Drawn[row * cbRow + cbRow - 4];
            EXPECT_EQ(cRepeated, yuy2Drawn.size() / cbRow) << "rows whose extra pixel repeats the last column";
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

}  // namespace
