// Text as movies store it: encodings against iconv's, timecode labels, chapter lists, the
// language table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "reader/MovieText.h"
#include "reader/TrackLanguage.h"
#include "scratch_movies.h"

namespace {

// Gives the decoders the unsigned bytes they take. The pointer leads into the string's own buffer,
// so the string has to outlive the use; callers here pass a named string or a row member, and give
// the length separately because the bytes may hold zeros.
const uint8_t* Bytes(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(MovieText, MacRomanMatchesIconv)
{
    // One string of the 223 bytes from 0x20 to 0xFF without 0x7F, each once, so a single
    // comparison covers the table. The counter is an int because a uint8_t could not reach 0x100
    // and the loop would not end.
    std::string high;
    for (int b = 0x20; b < 0x100; ++b) {
        if (b != 0x7F)
            high.push_back(char(b));
    }
    const std::string path = movietest::ScratchPath("macroman.txt");
    movietest::WriteWholeFile(path, high);
    const std::string expected = movietest::CommandOutput("iconv -f MACINTOSH -t UTF-8 " + path);
    ASSERT_FALSE(expected.empty());
    // Apple's own table differs from glibc's in two places, and Apple's is followed: 0xC6 is
    // U+2206 INCREMENT (glibc: U+0394), 0xF0 the Apple logo U+F8FF (glibc: U+E01E).
    std::string adjusted = expected;
    // Replaces the first match only, which is enough because each byte occurs once in the input. A
    // failed ASSERT_NE returns from the lambda, not from the test, so the comparison below still
    // runs.
    const auto replace = [&adjusted](const std::string& from, const std::string& to) {
        const size_t at = adjusted.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        adjusted.replace(at, from.size(), to);
    };
    replace("\xCE\x94", "\xE2\x88\x86");
    replace("\xEE\x80\x9E", "\xEF\xA3\xBF");
    EXPECT_EQ(Utf8FromMacRoman(Bytes(high), high.size()), adjusted);
}

TEST(MovieText, MarkedTextPicksItsEncoding)
{
    // Rows: {bytes, UTF-8}.
    struct Row {
        // Rows with zero bytes are built with an explicit length; from a bare literal the string
        // would end at the first zero. The pair D83D DE00 works out as 0x10000 + (0x3D << 10) +
        // 0x200 = U+1F600, four bytes in UTF-8.
        std::string bytes;
        std::string utf8;
    } rows[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                                     // well-formed UTF-8
        {"caf\x8E", "caf\xC3\xA9"},                                         // not UTF-8: Mac Roman
        {std::string("\xFE\xFF\x00\x41\xD8\x3D\xDE\x00", 8), "A\xF0\x9F\x98\x80"},  // UTF-16BE, a pair
        {std::string("\xFF\xFE\x41\x00\xE9\x00", 6), "A\xC3\xA9"},           // UTF-16LE
        {std::string("\xFE\xFF\xD8\x3D\x00\x41", 6), "\xEF\xBF\xBD" "A"},   // unpaired surrogate
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Utf8FromMarkedText(Bytes(row.bytes), row.bytes.size()), row.utf8) << row.bytes;
    // The way back: U+1F600 lies above U+FFFF and becomes two units, so the result has four units
    // for three characters.
    EXPECT_EQ(Utf16FromUtf8("A\xC3\xA9\xF0\x9F\x98\x80"), std::u16string(u"A\u00E9\U0001F600"));
}

TEST(MovieText, UserDataItemsAndSamples)
{
    // An item is a big-endian 16-bit text length, a 16-bit language code and the text. The
    // literals are split after an escape because a following "C" or "a" would be read as another
    // hex digit of it.
    struct Row {
        std::string bytes;
        std::string text;
    } items[] = {
        {std::string("\x00\x04\x00\x00" "Caf\x8E", 8), "Caf\xC3\xA9"},        // Mac code 0: Mac Roman
        {std::string("\x00\x05\x55\xC4" "Caf\xC3\xA9", 9), "Caf\xC3\xA9"},     // ISO code: UTF-8
        {std::string("\x00\x04\x15\xC7\xFE\xFF\x00\x42", 8), "B"},             // ISO code, UTF-16
        {std::string("\x00\x09\x00\x00" "ab", 6), std::string("\x00\x09\x00\x00" "ab", 6).substr(0, 0)},  // length past the item
        {std::string("\x00\x02\x00\x00" "ab" "cd", 8), "ab"},                  // further languages ignored
    };
    for (const Row& row : items)
        EXPECT_EQ(TextOfUserDataItem(Bytes(row.bytes), row.bytes.size()), row.text);
    // A sample has the 16-bit length but no language code, and atoms may follow the text. In the
    // first row 2 + 5 bytes of text and a 12-byte 'styl' atom make 19. Carriage returns come out
    // as line feeds.
    struct SampleRow {
        std::string bytes;
        std::string text;
    } samples[] = {
        {std::string("\x00\x05" "Hello" "\x00\x00\x00\x0Cstyl\x00\x00\x00\x00", 19), "Hello"},  // style dropped
        {std::string("\x00\x00", 2), ""},
        {std::string("\x00\x09" "short", 7), ""},
        {std::string("\x00\x06\xFE\xFF\x00\x48\x00\x69", 8), "Hi"},
        {std::string("\x00\x05" "a\rb\nc", 7), "a\nb\nc"},
        {std::string("\x00", 1), ""},
    };
    for (const SampleRow& row : samples)
        EXPECT_EQ(TextOfSample(Bytes(row.bytes), row.bytes.size()), row.text);
}

TEST(MovieText, ForcedSamples)
{
    // Rows: {sample bytes, forced}.
    struct Row {
        // The search for 'frcd' starts behind the text and steps by each atom's size. In the
        // second row the text ends at 4, 'styl' takes 12 bytes to 16, and 'frcd' takes 8 to the
        // end at 24. A size below the 8-byte header cannot be stepped over.
        std::string bytes;
        bool bForced;
    } rows[] = {
        {std::string("\x00\x02" "Hi" "\x00\x00\x00\x08" "frcd", 12), true},
        {std::string("\x00\x02" "Hi" "\x00\x00\x00\x0C" "styl\x00\x00\x00\x00" "\x00\x00\x00\x08" "frcd", 24), true},
        {std::string("\x00\x02" "Hi", 4), false},
        {std::string("\x00\x02" "Hi" "\x00\x00\x00\x0C" "styl\x00\x00\x00\x00", 16), false},
        {std::string("\x00\x08" "\x00\x00\x00\x08" "frcd", 10), false},              // 'frcd' inside the text
        {std::string("\x00\x02" "Hi" "\x00\x00\x00\x09" "frcd", 12), false},         // atom cut off
        {std::string("\x00\x02" "Hi" "\x00\x00\x00\x04" "frcd", 12), false},         // atom too short
        {std::string("\x00\x02" "Hi" "\x00\x00\x00\x08" "frc", 11), false},          // header cut off
        {std::string("\x00\x09" "Hi", 4), false},                                    // text past the sample
        {std::string("\x00", 1), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SampleIsForced(Bytes(row.bytes), row.bytes.size()), row.bForced) << row.bytes.size();
}

TEST(MovieText, TimecodeLabels)
{
    // Rows: {frame number, flags, frames a second, label}.
    struct Row {
        // Drop frame skips labels, not pictures: two numbers at 30 and four at 60 in each minute
        // that is no multiple of ten. Ten minutes are therefore 18000 - 9 x 2 = 17982 frames, and
        // an hour is 6 x 17982 = 107892. Without it, 111694 = 3723 x 30 + 4 gives 01:02:03:04.
        uint32_t dwFrame;
        uint32_t dwFlags;
        uint8_t cFps;
        const char* label;
    } rows[] = {
        {0, 0, 25, "00:00:00:00"},
        {90000, 0, 25, "01:00:00:00"},
        {111694, 0, 30, "01:02:03:04"},
        {0, kTimecodeDropFrame, 30, "00:00:00;00"},
        {1799, kTimecodeDropFrame, 30, "00:00:59;29"},
        {1800, kTimecodeDropFrame, 30, "00:01:00;02"},
        {17982, kTimecodeDropFrame, 30, "00:10:00;00"},
        {107892, kTimecodeDropFrame, 30, "01:00:00;00"},
        {3600, kTimecodeDropFrame, 60, "00:01:00;04"},
        {25 * 3600 * 25, kTimecode24HourMax, 25, "01:00:00:00"},
        {25 * 3600 * 25, 0, 25, "25:00:00:00"},
        {1800, kTimecodeDropFrame, 25, "00:01:12:00"},  // drop frame means nothing at 25
    };
    for (const Row& row : rows) {
        TimecodeFormat format{row.dwFlags, 0, 0, row.cFps};
        EXPECT_EQ(TimecodeText(row.dwFrame, format), row.label) << row.dwFrame;
    }
    TimecodeFormat format{};
    const std::string tooShort(32, '\0');
    EXPECT_FALSE(ReadTimecodeFormat(Bytes(tooShort), tooShort.size(), &format));
    // Long enough, yet refused while the frame count at offset 32 is 0. Setting that one byte
    // makes the same description readable.
    std::string noFrames(34, '\0');
    EXPECT_FALSE(ReadTimecodeFormat(Bytes(noFrames), noFrames.size(), &format));
    noFrames[32] = 24;
    EXPECT_TRUE(ReadTimecodeFormat(Bytes(noFrames), noFrames.size(), &format));
    EXPECT_EQ(format.cFramesPerSecond, 24);
}

TEST(MovieText, ChapterListStopsAtACutEntry)
{
    // Four zero bytes and the count 2, then for each entry an 8-byte big-endian start, a title
    // length byte and the title. The runs of zeros are std::strings because a literal appended as
    // a C string would stop at its first zero.
    const std::string whole = std::string("\x00\x00\x00\x00\x02", 5) + std::string(7, '\0') + "\x10" + "\x01" + "A" +
                              std::string(7, '\0') + "\x20" + "\x05" + "Be";
    const auto marks = ReadChapterList(Bytes(whole), whole.size());
    ASSERT_EQ(marks.size(), 1u);  // the second title claims 5 bytes and has 2
    EXPECT_EQ(marks[0].rtStart, 0x10);
    EXPECT_EQ(marks[0].title, "A");
    EXPECT_TRUE(ReadChapterList(Bytes(whole), 3).empty());
}

TEST(MovieText, LanguageTableKeysAreUnique)
{
    // insert().second is false for a value already present, so a duplicate key fails at the row
    // that repeats it.
    std::set<std::string> letters;
    std::set<int> macCodes;
    std::set<LCID> lcids;
    for (size_t i = 0; i < LanguageTableSize(); ++i) {
        std::string b, one;
        int nMac = -1;
        const TrackLanguage row = LanguageTableRow(i, &b, &one, &nMac);
        EXPECT_TRUE(letters.insert(row.iso639).second) << row.iso639;
        // The two three-letter codes often agree, and inserting the same one twice would look like
        // a duplicate. All letter forms share one set because a setting may use any of them, as
        // "fra", "fre" and "FR" do below.
        if (b != row.iso639) {
            EXPECT_TRUE(letters.insert(b).second) << b;
        }
        EXPECT_TRUE(letters.insert(one).second) << one;
        EXPECT_TRUE(macCodes.insert(nMac).second) << nMac;
        EXPECT_TRUE(lcids.insert(row.lcid).second) << row.lcid;
    }
    // Rows: {setting, ISO 639-2/T}.
    struct Row {
        // 1036 is 0x040C in decimal. 0x0C0C is another region with the same primary language, 0x0C
        // in the low ten bits. Digits followed by letters, as in "12ab", are not read as a number.
        const char* setting;
        const char* iso639;
    } rows[] = {{"fra", "fra"}, {"fre", "fra"}, {"FR", "fra"}, {"1036", "fra"}, {"0x040c", "fra"},
                {"0x0c0c", "fra"}, {"ger", "deu"}, {"xx", ""}, {"", ""}, {"0", ""}, {"12ab", ""}};
    for (const Row& row : rows)
        EXPECT_EQ(LanguageOfSetting(row.setting), row.iso639) << row.setting;
    // Three letters of five bits, each counted from 0x60: 5, 14 and 7 are e, n and g, and (5 <<
    // 10) | (14 << 5) | 7 is 0x15C7.
    EXPECT_EQ(LanguageOfMedia(0x15C7, nullptr).english, "English");   // packed "eng"
    EXPECT_EQ(LanguageOfMedia(1, nullptr).iso639, "fra");             // Mac code 1
    EXPECT_EQ(LanguageOfMedia(0x55C4, "pt-BR").iso639, "por");        // the tag wins
    EXPECT_EQ(LanguageOfMedia(0x55C4, nullptr).iso639, "und");
    // A code that is not in the table keeps its unpacked letters as the name: 10, 16 and 21 are j,
    // p and u.
    EXPECT_EQ(LanguageOfMedia(0x2A15 /* "jpu": unknown */, nullptr).english, "jpu");
    // Serbian and Croatian share a primary language: the exact LCID tells them apart.
    EXPECT_EQ(LanguageOfLcid(0x0C1A), "srp");
    // Both values have 0x1A in the low ten bits; the bits above are 3 for 0x0C1A and 1 for this
    // one.
    EXPECT_EQ(LanguageOfLcid(0x041A), "hrv");
}

}  // namespace
