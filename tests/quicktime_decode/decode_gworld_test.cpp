// Off-screen worlds: the five pixel formats, their pixel maps, and what QTNewGWorld refuses.
#include "quicktime/MacErrors.h"
#include "quicktime/QDOffscreen.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct FormatCase {
    OSType format;
    short pixelSize;
    int bytesPerPixel;
};

const FormatCase kFormats[] = {
    {k24BGRPixelFormat, 24, 3},
    {k16LE565PixelFormat, 16, 2},
    {k16LE555PixelFormat, 16, 2},
    {k32BGRAPixelFormat, 32, 4},
    {kYUVSPixelFormat, 16, 2},
};

TEST(GWorldTest, EachFormatGivesAWorldOfTheBoxSizeWithFixedPixels)
{
    const Rect boxes[] = {{0, 0, 240, 320}, {0, 0, 241, 321}, {10, 20, 130, 180}, {0, 0, 1, 1}};
    for (const FormatCase& c : kFormats) {
        for (const Rect& box : boxes) {
            const int width = box.right - box.left, height = box.bottom - box.top;
            SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << " " << width << "x" << height);
            GWorldPtr world = nullptr;
            ASSERT_EQ(QTNewGWorld(&world, c.format, &box, nullptr, nullptr, 4096), noErr);
            ASSERT_NE(world, nullptr);
            PixMapHandle pm = GetGWorldPixMap(world);
            ASSERT_NE(pm, nullptr);
            EXPECT_TRUE(LockPixels(pm));
            Ptr base = GetPixBaseAddr(pm);
            ASSERT_NE(base, nullptr);
            const SInt32 rowBytes = QTGetPixMapHandleRowBytes(pm);
            EXPECT_GE(rowBytes, width * c.bytesPerPixel);
            EXPECT_EQ(GetPixRowBytes(pm), rowBytes) << "small rows fit the 16-bit field";
            EXPECT_EQ((**pm).rowBytes & kPixMapRowBytesFlag, kPixMapRowBytesFlag);
            EXPECT_EQ((**pm).pixelFormat, c.format);
            EXPECT_EQ((**pm).pixelSize, c.pixelSize);
            EXPECT_EQ((**pm).bounds.right - (**pm).bounds.left, width);
            EXPECT_EQ((**pm).bounds.bottom - (**pm).bounds.top, height);
            GDHandle device = GetGWorldDevice(world);
            ASSERT_NE(device, nullptr);
            EXPECT_EQ((**device).gdPMap, pm);
            // Every byte of every row is writable (AddressSanitizer checks the bounds).
            for (int y = 0; y < height; ++y)
                std::memset(base + ptrdiff_t(y) * rowBytes, 0x5A, size_t(width * c.bytesPerPixel));
            EXPECT_EQ(GetPixBaseAddr(pm), base) << "pixels do not move";
            UnlockPixels(pm);
            DisposeGWorld(world);
        }
    }
}

TEST(GWorldTest, WideRowsReportTheirFullLengthThroughTheThirtyTwoBitQuery)
{
    const Rect box = {0, 0, 2, 5000}; // 20000 bytes a row in BGRA: past the 14-bit field
    GWorldPtr world = nullptr;
    ASSERT_EQ(QTNewGWorld(&world, k32BGRAPixelFormat, &box, nullptr, nullptr, 0), noErr);
    PixMapHandle pm = GetGWorldPixMap(world);
    EXPECT_GE(QTGetPixMapHandleRowBytes(pm), 20000);
    EXPECT_LT(GetPixRowBytes(pm), 20000);
    DisposeGWorld(world);
}

TEST(GWorldTest, RefusesWhatItCannotMake)
{
    const Rect box = {0, 0, 240, 320};
    const Rect empty = {0, 0, 0, 320};
    const Rect inverted = {10, 10, 5, 5};
    int table = 0;
    struct Case {
        const char* what;
        OSType format;
        const Rect* box;
        CTabHandle table;
        QDErr expected;
    } cases[] = {
        {"indexed or unknown format", 8, &box, nullptr, cDepthErr},
        {"'2vuy' worlds are not offered", k2vuyPixelFormat, &box, nullptr, cDepthErr},
        {"no bounds", k32BGRAPixelFormat, nullptr, nullptr, paramErr},
        {"empty bounds", k32BGRAPixelFormat, &empty, nullptr, paramErr},
        {"inverted bounds", k32BGRAPixelFormat, &inverted, nullptr, paramErr},
        {"a colour table", k32BGRAPixelFormat, &box, reinterpret_cast<CTabHandle>(&table), paramErr},
    };
    for (const Case& c : cases) {
        GWorldPtr world = reinterpret_cast<GWorldPtr>(&table);
        EXPECT_EQ(QTNewGWorld(&world, c.format, c.box, c.table, nullptr, 4096), c.expected) << c.what;
        EXPECT_EQ(world, nullptr) << c.what;
    }
    EXPECT_EQ(QTNewGWorld(nullptr, k32BGRAPixelFormat, &box, nullptr, nullptr, 0), paramErr);
}

TEST(GWorldTest, CallsOnNullOrForeignObjectsAreHarmless)
{
    EXPECT_EQ(GetGWorldPixMap(nullptr), nullptr);
    EXPECT_EQ(GetGWorldDevice(nullptr), nullptr);
    EXPECT_FALSE(LockPixels(nullptr));
    EXPECT_EQ(GetPixBaseAddr(nullptr), nullptr);
    EXPECT_EQ(QTGetPixMapHandleRowBytes(nullptr), 0);
    DisposeGWorld(nullptr);
}

} // namespace
