// Loads that succeed: they need the pins, so these run where the pins are built. A name whose
// UTF-8 form takes more than two bytes per character arrives whole; names in several scripts
// and paths past 255 bytes load; a second Load on a filter that has pins is refused; a Load
// after a failed one works.
#include "com/oleauto.h"
#include "filter_test_support.h"
#include "tests/reader/scratch_movies.h"

#include <climits>
#include <filesystem>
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

// A path of exactly cbTotal bytes ending in a name made of stem: folders of 200 bytes below
// the scratch folder, then the name padded with 'x' before ".mov".
std::string PathOfLength(size_t cbTotal, const std::string& stem)
{
    std::string path = movietest::ScratchPath("paths");
    const size_t cbLeastName = stem.size() + 4;
    while (cbTotal > path.size() + 1 + 255)
        path += "/" + std::string(200, 'd');
    const size_t cbName = cbTotal - path.size() - 1;
    EXPECT_GE(cbName, cbLeastName);
    return path + "/" + stem + std::string(cbName - cbLeastName, 'x') + ".mov";
}

// Any path the platform can open loads, whatever its script and up to the platform's own
// length limit (PATH_MAX here), and GetCurFile gives back exactly the name that was given.
TEST(FilterLoad, AnyPathLoads)
{
    const std::string movie = MakeMovie("any-path-source.mov");
    const struct {
        const char* what;
        std::string path;
    } rows[] = {
        {"Cyrillic", movietest::ScratchPath("\xD0\xA4\xD0\xB8\xD0\xBB\xD1\x8C\xD0\xBC.mov")},
        {"Japanese", movietest::ScratchPath("\xE6\x98\xA0\xE7\x94\xBB\xE3\x81\xAE\xE3\x83"
                                            "\x86\xE3\x82\xB9\xE3\x83\x88.mov")},
        {"Greek", movietest::ScratchPath("\xCF\x84\xCE\xB1\xCE\xB9\xCE\xBD\xCE\xAF\xCE\xB1.mov")},
        {"Arabic", movietest::ScratchPath("\xD9\x81\xD9\x8A\xD9\x84\xD9\x85.mov")},
        {"Devanagari", movietest::ScratchPath("\xE0\xA4\xAB\xE0\xA4\xBC\xE0\xA4\xBF\xE0\xA4"
                                              "\xB2\xE0\xA5\x8D\xE0\xA4\xAE.mov")},
        {"emoji outside the BMP", movietest::ScratchPath("\xF0\x9F\x8E\xAC.mov")},
        {"255 bytes", PathOfLength(255, "\xD0\xA4")},
        {"258 bytes", PathOfLength(258, "\xD0\xA4")},
        {"300 bytes", PathOfLength(300, "\xE6\x98\xA0")},
        {"1000 bytes", PathOfLength(1000, "long")},
        {"the platform's limit", PathOfLength(PATH_MAX - 1, "limit")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(row.path).parent_path(), ec);
        ASSERT_TRUE(std::filesystem::copy_file(movie, row.path,
                                               std::filesystem::copy_options::overwrite_existing,
                                               ec))
            << ec.message();
        FilterHolder filter;
        const std::u16string wide = Utf16FromUtf8(row.path);
        ASSERT_EQ(filter->Load(wide.c_str(), nullptr), S_OK) << row.path.size() << " bytes";
        EXPECT_EQ(filter->GetPinCount(), 2);
        EXPECT_EQ(CurFile(filter), wide);
    }
    // The lengths are exact.
    EXPECT_EQ(PathOfLength(255, "a").size(), 255u);
    EXPECT_EQ(PathOfLength(258, "a").size(), 258u);
    EXPECT_EQ(PathOfLength(300, "a").size(), 300u);

    // One byte past the platform's limit is no path: the Load fails and keeps no name.
    FilterHolder filter;
    const std::u16string tooLong = Utf16FromUtf8(PathOfLength(PATH_MAX, "over"));
    EXPECT_EQ(filter->Load(tooLong.c_str(), nullptr), E_FAIL);
    EXPECT_EQ(CurFile(filter), std::u16string());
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
    IErrorInfo* pInfo = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &pInfo), S_OK);
    BSTR bstr = nullptr;
    EXPECT_EQ(pInfo->GetDescription(&bstr), S_OK);
    EXPECT_EQ(std::u16string(bstr, SysStringLen(bstr)), wideSecond + u": the filter already holds a movie");
    SysFreeString(bstr);
    pInfo->Release();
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
    // The failure's reason does not outlive the Load that succeeded.
    IErrorInfo* pInfo = reinterpret_cast<IErrorInfo*>(0x1);
    EXPECT_EQ(GetErrorInfo(0, &pInfo), S_FALSE);
    EXPECT_EQ(pInfo, nullptr);
    EXPECT_EQ(filter->GetPinCount(), 2);
    EXPECT_EQ(CurFile(filter), wide);
}

}  // namespace
