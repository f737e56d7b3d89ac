#include "tools/PngWriter.h"

#include <cerrno>

#include <cstdio>

#include <zlib.h>

namespace {

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// A chunk: length, type, data, and the CRC of type and data.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data)
{
    PutBigEndian32(out, uint32_t(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + typeAt, uInt(out.size() - typeAt));
    PutBigEndian32(out, uint32_t(crc));
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbImage& image)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> out(kSignature, kSignature + 8);

    std::vector<uint8_t> header;
    PutBigEndian32(header, uint32_t(image.lWidth));
    PutBigEndian32(header, uint32_t(image.lHeight));
    // 8 or 16 bits, truecolour (2) or truecolour with alpha (6), deflate, adaptive, none.
    const uint8_t depth = image.bDeep ? 16 : 8;
    const uint8_t colourType = image.channels == 4 ? 6 : 2;
    header.insert(header.end(), {depth, colourType, 0, 0, 0});
    PutChunk(out, "IHDR", header);
    // Pixels that are not square: their aspect in pHYs, unit 0 (aspect only). The chunk counts
    // pixels per unit, so a pixel twice as wide as high has X 1 and Y 2.
    if (image.lPixelAspectNum > 0 && image.lPixelAspectDen > 0 && image.lPixelAspectNum != image.lPixelAspectDen) {
        std::vector<uint8_t> physical;
        for (const uint32_t value : {uint32_t(image.lPixelAspectDen), uint32_t(image.lPixelAspectNum)})
            for (int shift = 24; shift >= 0; shift -= 8)
                physical.push_back(uint8_t(value >> shift));
        physical.push_back(0);
        PutChunk(out, "pHYs", physical);
    }

    // Sub subtracts the same sample of the pixel to the left: a whole pixel's bytes back.
    const size_t cbPixel = size_t(image.channels) * (image.bDeep ? 2 : 1);
    const size_t cbRow = size_t(image.lWidth) * cbPixel;
    std::vector<uint8_t> filtered;
    filtered.reserve((cbRow + 1) * size_t(image.lHeight));
    for (LONG y = 0; y < image.lHeight; ++y) {
        const uint8_t* row = image.rgb.data() + size_t(y) * cbRow;
        filtered.push_back(1);  // Sub
        for (size_t i = 0; i < cbRow; ++i)
            filtered.push_back(uint8_t(row[i] - (i >= cbPixel ? row[i - cbPixel] : 0)));
    }
    uLongf cbCompressed = compressBound(uLong(filtered.size()));
    std::vector<uint8_t> compressed(cbCompressed);
    if (compress2(compressed.data(), &cbCompressed, filtered.data(), uLong(filtered.size()),
                  Z_BEST_SPEED) !=
        Z_OK)
        return {};
    compressed.resize(cbCompressed);
    PutChunk(out, "IDAT", compressed);
    PutChunk(out, "IEND", {});
    return out;
}

bool WritePng(const std::string& path, const RgbImage& image, const ProtectedFile& protect)
{
    const std::vector<uint8_t> png = EncodePng(image);
    OutputFile file;
    if (!file.Create(path, protect))
        return false;
    if (png.empty()) {
        file.Remove();
        errno = ENOMEM;
        return false;
    }
    if (file.Begin() && file.Write(png.data(), png.size()) && file.Close())
        return true;
    const int error = file.Error();
    file.Remove();
    errno = error;
    return false;
}
