// Text as movies store it, turned into UTF-8: user data text items, iTunes item lists,
// Nero chapter lists, text samples and timecode samples. Pure functions over the bytes the
// QuickTime layer hands out (big-endian, as stored); nothing here calls QuickTime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Mac Roman bytes as UTF-8.
std::string Utf8FromMacRoman(const uint8_t* pb, size_t cb);
// Big-endian UTF-16 code units as UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string Utf8FromUtf16BE(const uint8_t* pb, size_t cb);
// True when the bytes are well-formed UTF-8.
bool IsUtf8(const uint8_t* pb, size_t cb);
// UTF-8 as UTF-16 (for BSTRs and WCHAR strings).
std::u16string Utf16FromUtf8(const std::string& text);

// Text that says which encoding it is in by its first bytes: a UTF-16 byte order mark (either
// order), else UTF-8 when it is well-formed, else Mac Roman.
std::string Utf8FromMarkedText(const uint8_t* pb, size_t cb);

// The first text of a QuickTime user data text item ('©nam' and the like): a 16-bit length, a
// 16-bit language code, then the text (Mac Roman for a Macintosh language code below 0x400,
// else UTF-8, or UTF-16 when it starts with a byte order mark). An item with no such
// header (some writers store the bare text) is read as marked text. "" when it holds none.
std::string TextOfUserDataItem(const uint8_t* pb, size_t cb);

// The text fields of a movie's description, UTF-8; "" where the movie says nothing.
struct MovieTags {
    std::string title;
    std::string author;
    std::string copyright;
    std::string description;
};

// Takes what an iTunes metadata atom ('meta' payload, with or without its version and flags)
// says into *pTags, in fields still empty: the item list's '©nam', '©ART'/'aART', 'cprt',
// 'desc'/'©cmt', or, for QuickTime's keyed lists ('keys' + 'ilst'), the
// com.apple.quicktime.title/artist/author/copyright/description/comment keys. Each value is a
// 'data' atom whose type says UTF-8 (1) or UTF-16 (2).
void ReadItemList(const uint8_t* pb, size_t cb, MovieTags* pTags);

struct ChapterMark {
    int64_t rtStart;     // 100 ns from the movie's start
    std::string title;   // UTF-8; may be ""
};

// The entries of a Nero chapter list ('chpl' payload): version, flags, (version 1: four
// reserved bytes), a count, then per chapter a 64-bit start in 100 ns units and a Pascal
// string title. Stops at the first entry cut off.
std::vector<ChapterMark> ReadChapterList(const uint8_t* pb, size_t cb);

// The text of one text sample ('tx3g' or QuickTime 'text'): the 16-bit length, then that many
// bytes of marked text; the style and modifier atoms after it are dropped, and line breaks
// become "\n". "" for an empty cue or a sample too short for its length.
std::string TextOfSample(const uint8_t* pb, size_t cb);
// Whether a subtitle sample carries the forced atom ('frcd', no payload) among the extension
// atoms after its text: a cue to show even when subtitles are off. The walk stops at an atom
// cut off or one of less than 8 bytes.
bool SampleIsForced(const uint8_t* pb, size_t cb);

// The display flags of a 'tx3g' description: the first 32 bits after its common 16 bytes.
// Some samples are forced (they carry 'frcd'): 0x40000000; every sample is: 0x80000000.
constexpr uint32_t kTextSomeSamplesForced = 0x40000000u;
constexpr uint32_t kTextAllSamplesForced = 0x80000000u;

// A timecode description's rules (the fields after a 'tmcd' sample description's common
// 16 bytes).
struct TimecodeFormat {
    uint32_t dwFlags;        // 1 drop frame, 2 wraps at 24 hours, 4 negative times allowed, 8 counter
    uint32_t dwTimeScale;
    uint32_t dwFrameDuration;
    uint8_t cFramesPerSecond;
};
enum : uint32_t {
    kTimecodeDropFrame = 0x1,
    kTimecode24HourMax = 0x2,
    kTimecodeNegativeOK = 0x4,
    kTimecodeCounter = 0x8
};

// Reads a 'tmcd' sample description as handed out (whole, from its size field); false when it
// is too short or counts no frames a second.
bool ReadTimecodeFormat(const uint8_t* pbDescription, size_t cbDescription, TimecodeFormat* pFormat);

// "HH:MM:SS:FF" for a frame number (";" before the frames with drop frame, whose frame numbers
// skip the first two frame labels (four at 60) of every minute not divisible by ten); hours
// wrap at 24 when the format says so.
std::string TimecodeText(uint32_t dwFrameNumber, const TimecodeFormat& format);
