// Loads that succeed: they need the pins, so these run where the pins are built. A name whose
// ANSI form takes more than two bytes per character arrives whole; a second Load on a filter
// that has pins is refused; a Load after a failed one works.
#include "filter_test_support.h"
#include "tests/reader/scratch_movies.h"

#include <string>

using filtertest::FilterHolder;

namespace {

// A short movie with sound and video, under a name of the caller's.
std::string MakeMovie(const std::string& name)
{
    const std::string path = movietest::ScratchPath(name);
    EXPECT_TRUE(movietest::RunFfmpeg("-f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi "
                                     "-i sine=sample_rate=22050 -t 1 -c:v mjpeg -c:a pcm_s16le '" +
                                     path + "'"));
    return path;
}

std::u16string Utf16FromUtf8(const std::string& utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0;
        size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            n = 3;
        } else {
            cp = c & 0x07;
            n = 4;
        }
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

std::u16string CurFile(FilterHolder& filter)
{
    LPOLESTR pName = nullptr;
    EXPECT_EQ(filter->GetCurFile(&pName, nullptr), S_OK);
    std::u16string name = pName != nullptr ? std::u16string(pName) : std::u16string();
    CoTaskMemFree(pName);
    return name;
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// UTF-8 takes three bytes per UTF-16 unit for CJK characters: a name made of 60 of them, even
// after the ASCII folder in front, outgrows a buffer of two bytes per unit (and the whole path
// stays within the 255 bytes an FSSpec holds). Surrogate pairs
// (four bytes for two units) and plain ASCII come along.
TEST(FilterLoad, NamesWiderThanTwoBytesPerCharacter)
{
    for (const std::string& name : {Repeat("\xE5\x8B\x95", 60) + ".mov",
                                   Repeat("\xF0\x9F\x8E\xAC", 30) + ".mov",
                                   std::string("plain.mov")}) {
        const std::string path = MakeMovie(name);
        FilterHolder filter;
        const std::u16string wide = Utf16FromUtf8(path);
        ASSERT_EQ(filter->Load(wide.c_str(), nullptr), S_OK) << path;
        EXPECT_EQ(filter->GetPinCount(), 2) << path;
        EXPECT_EQ(CurFile(filter), wide) << path;
    }
}

TEST(FilterLoad, ASecondLoadIsRefusedAndChangesNothing)
{
    const std::string first = MakeMovie("first.mov");
    const std::string second = MakeMovie("second.mov");
    FilterHolder filter;
    const std::u16string wideFirst = Utf16FromUtf8(first);
    ASSERT_EQ(filter->Load(wideFirst.c_str(), nullptr), S_OK);
    CQuickTimeMovieReader* pReader = filter->m_pReader;
    CBasePin* pVideo = filter->GetPin(0);
    const std::u16string wideSecond = Utf16FromUtf8(second);
    EXPECT_EQ(filter->Load(wideSecond.c_str(), nullptr), E_UNEXPECTED);
    EXPECT_EQ(filter->Load(wideFirst.c_str(), nullptr), E_UNEXPECTED);
    EXPECT_EQ(filter->m_pReader, pReader);
    EXPECT_EQ(filter->GetPinCount(), 2);
    EXPECT_EQ(filter->GetPin(0), pVideo);
    EXPECT_EQ(CurFile(filter), wideFirst);
}

TEST(FilterLoad, ALoadAfterAFailedOneWorks)
{
    const std::string movie = MakeMovie("after-failure.mov");
    FilterHolder filter;
    const std::u16string absent = Utf16FromUtf8(movietest::ScratchPath("absent.mov"));
    EXPECT_EQ(filter->Load(absent.c_str(), nullptr), E_FAIL);
    const std::u16string wide = Utf16FromUtf8(movie);
    ASSERT_EQ(filter->Load(wide.c_str(), nullptr), S_OK);
    EXPECT_EQ(filter->GetPinCount(), 2);
    EXPECT_EQ(CurFile(filter), wide);
}

}  // namespace
