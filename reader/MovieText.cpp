/*
 * Turns the text, chapter, subtitle and timecode bytes a movie stores into UTF-8 strings and small
 * structures. Byte readers and an atom walker sit at the bottom, the encoding converters above
 * them, and the readers for each stored format on top. Text whose encoding is not declared goes
 * through Utf8FromMarkedText, which picks a converter from the bytes themselves. No state is kept
 * between calls, and lengths read from the data are checked against the bytes left before they are
 * used. Order matters in one place: a TimecodeFormat must have been accepted by ReadTimecodeFormat
 * before TimecodeText divides by its frame rate.
 */
#include "reader/MovieText.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Mac Roman 0x80-0xFF.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7,
    0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5,
    0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9,
    0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248,
    0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7,
    0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD,
    0x02DB, 0x02C7};

// Picks the shortest form by range, six bits to each continuation byte: U+20AC gives E2 82 AC.
// Surrogates are not filtered here, so Utf8FromUtf16BE replaces unpaired ones before calling.
void AppendUtf8(std::string* out, uint32_t cp)
{
    if (cp < 0x80) {
        out->push_back(char(cp));
    } else if (cp < 0x800) {
        out->push_back(char(0xC0 | (cp >> 6)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(char(0xE0 | (cp >> 12)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (cp >> 18)));
        out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

// The caller must have checked that four bytes are there. The casts keep a top byte of 0x80 or
// more from being shifted into the sign bit of an int.
uint32_t U32At(const uint8_t* pb)
{
    return uint32_t(pb[0]) << 24 | uint32_t(pb[1]) << 16 | uint32_t(pb[2]) << 8 | pb[3];
}

uint16_t U16At(const uint8_t* pb)
{
    return uint16_t(pb[0] << 8 | pb[1]);
}

// The array of five is four characters and the terminating NUL, so a literal of another length
// does not compile. Going through uint8_t keeps a character above 0x7F from sign-extending over
// the others.
constexpr uint32_t Code(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// Walks the atoms in [pb, pb + cb): calls visit(type, payload, cbPayload) for each whole one,
// stops at the first that is cut off or malformed.
template <typename Visit>
void ForEachAtom(const uint8_t* pb, size_t cb, Visit visit)
{
    size_t pos = 0;
    // pos never passes cb, because a size is accepted only when it fits in what is left; the
    // unsigned subtraction therefore cannot wrap. Up to 7 trailing bytes are ignored.
    while (cb - pos >= 8) {
        const uint32_t size = U32At(pb + pos);
        const uint32_t type = U32At(pb + pos + 4);
        // The size counts its own 8-byte header, so anything smaller is malformed; a size of 0
        // would also keep the loop from advancing.
        if (size < 8 || size > cb - pos)
            return;
        visit(type, pb + pos + 8, size_t(size - 8));
        pos += size;
    }
}

// The value of an item list entry: its first 'data' atom, as UTF-8.
std::string ItemValue(const uint8_t* pb, size_t cb)
{
    std::string value;
    bool found = false;
    ForEachAtom(pb, cb, [&](uint32_t type, const uint8_t* pbData, size_t cbData) {
        // The first 'data' atom of at least 8 bytes settles the value, even when its type is one
        // not converted below and the result stays empty.
        if (found || type != Code("data") || cbData < 8)
            return;
        found = true;
        // The payload opens with a 32-bit type, of which the low 24 bits are compared, and four
        // more bytes that are skipped; the text starts at offset 8.
        const uint32_t dataType = U32At(pbData) & 0xFFFFFF;
        const uint8_t* pbText = pbData + 8;
        const size_t cbText = cbData - 8;
        if (dataType == 2)
            value = Utf8FromUtf16BE(pbText, cbText);
        else if (dataType == 1)
            value = IsUtf8(pbText, cbText) ? std::string(reinterpret_cast<const char*>(pbText), cbText)
                                           : Utf8FromMacRoman(pbText, cbText);
    });
    return value;
}

// The first non-empty value wins, so the order of entries in the file decides between, say, '©ART'
// and 'aART'. An empty value does not block a later one.
void SetIfEmpty(std::string* field, const std::string& value)
{
    if (field->empty() && !value.empty())
        *field = value;
}

}  // namespace

// Every byte maps to one character, so no input fails. Byte 0x8E, for example, takes table entry
// 14, U+00E9, and comes out as C3 A9.
std::string Utf8FromMacRoman(const uint8_t* pb, size_t cb)
{
    std::string out;
    for (size_t i = 0; i < cb; ++i)
        AppendUtf8(&out, pb[i] < 0x80 ? pb[i] : kMacRomanHigh[pb[i] - 0x80]);
    return out;
}

std::string Utf8FromUtf16BE(const uint8_t* pb, size_t cb)
{
    std::string out;
    // An odd last byte is dropped.
    for (size_t i = 0; i + 1 < cb; i += 2) {
        uint32_t cp = U16At(pb + i);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < cb) {
            const uint32_t low = U16At(pb + i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // U+1F600. The extra step of 2 skips the low half.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                // Only the high half is replaced. i stays on it, so the unit after it is decoded
                // in its own right on the next turn.
                cp = 0xFFFD;
            }
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        AppendUtf8(&out, cp);
    }
    return out;
}

// Empty input counts as well-formed. Utf8FromMarkedText relies on the strictness here to tell
// UTF-8 from Mac Roman.
bool IsUtf8(const uint8_t* pb, size_t cb)
{
    size_t i = 0;
    while (i < cb) {
        const uint8_t lead = pb[i];
        size_t cont = 0;
        uint32_t cp = 0, min = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            cont = 1, cp = lead & 0x1F, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            cont = 2, cp = lead & 0x0F, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            cont = 3, cp = lead & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // The lead and its cont continuation bytes must all be present: a three-byte form needs at
        // least 3 bytes left.
        if (cb - i <= cont)
            return false;
        for (size_t k = 1; k <= cont; ++k) {
            if ((pb[i + k] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (pb[i + k] & 0x3F);
        }
        // min refuses overlong forms, such as C0 80, which decodes to 0 where two bytes must hold
        // at least 0x80. Surrogates and values above U+10FFFF are refused too.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
            return false;
        i += cont + 1;
    }
    return true;
}

std::u16string Utf16FromUtf8(const std::string& text)
{
    std::u16string out;
    const auto* pb = reinterpret_cast<const uint8_t*>(text.data());
    const size_t cb = text.size();
    size_t i = 0;
    while (i < cb) {
        const uint8_t lead = pb[i];
        // These defaults stand when the lead byte is invalid or its sequence runs past the end:
        // one U+FFFD is written and decoding resumes at the next byte.
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0 && i + 1 < cb) {
            cp = (lead & 0x1F) << 6 | (pb[i + 1] & 0x3F), len = 2;
        } else if ((lead & 0xF0) == 0xE0 && i + 2 < cb) {
            cp = (lead & 0x0F) << 12 | (pb[i + 1] & 0x3F) << 6 | (pb[i + 2] & 0x3F), len = 3;
        } else if ((lead & 0xF8) == 0xF0 && i + 3 < cb) {
            cp = (lead & 0x07) << 18 | (pb[i + 1] & 0x3F) << 12 | (pb[i + 2] & 0x3F) << 6 | (pb[i + 3] & 0x3F);
            len = 4;
        }
        // Beyond 16 bits a pair is needed: U+1F600 less 0x10000 is 0xF600, which splits into D83D
        // and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += len;
    }
    return out;
}

std::string Utf8FromMarkedText(const uint8_t* pb, size_t cb)
{
    if (cb >= 2 && pb[0] == 0xFE && pb[1] == 0xFF)
        return Utf8FromUtf16BE(pb + 2, cb - 2);
    if (cb >= 2 && pb[0] == 0xFF && pb[1] == 0xFE) {
        // Swapped in a copy, since the input is const, so that one big-endian decoder serves both
        // orders. An odd last byte stays unswapped and the decoder drops it.
        std::string swapped(reinterpret_cast<const char*>(pb + 2), cb - 2);
        for (size_t i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        return Utf8FromUtf16BE(reinterpret_cast<const uint8_t*>(swapped.data()), swapped.size());
    }
    // UTF-8 has to be tried first, because Mac Roman accepts any bytes at all.
    if (IsUtf8(pb, cb))
        return std::string(reinterpret_cast<const char*>(pb), cb);
    return Utf8FromMacRoman(pb, cb);
}

std::string TextOfUserDataItem(const uint8_t* pb, size_t cb)
{
    std::string text;
    if (cb >= 4) {
        const size_t cbText = U16At(pb);
        const uint16_t language = U16At(pb + 2);
        // A length that does not fit means there is no header. The bare text "Holiday" would read
        // as length 0x486F with only 3 bytes left, so it falls through to the marked text reading
        // below.
        if (cbText <= cb - 4) {
            const uint8_t* pbText = pb + 4;
            // A byte order mark overrules a Macintosh language code; without one, such a code
            // means Mac Roman, with no test for UTF-8.
            if (language < 0x400 && !(cbText >= 2 && ((pbText[0] == 0xFE && pbText[1] == 0xFF) ||
                                                      (pbText[0] == 0xFF && pbText[1] == 0xFE))))
                text = Utf8FromMacRoman(pbText, cbText);
            else
                text = Utf8FromMarkedText(pbText, cbText);
            // Cuts the text at its first NUL, which drops terminators and padding stored within
            // the length.
            text.resize(std::strlen(text.c_str()));
            return text;
        }
    }
    text = Utf8FromMarkedText(pb, cb);
    text.resize(std::strlen(text.c_str()));
    return text;
}

void ReadItemList(const uint8_t* pb, size_t cb, MovieTags* pTags)
{
    // An MPEG-4 'meta' is a full atom (version and flags, then its children); QuickTime's
    // starts with its first child at once. A first child's size is never 0.
    if (cb >= 4 && U32At(pb) == 0) {
        pb += 4;
        cb -= 4;
    }
    std::vector<std::string> keys;
    const uint8_t* pbList = nullptr;
    size_t cbList = 0;
    // The list's position is only noted here, because 'keys' may come after 'ilst' and the entries
    // cannot be named until both have been seen.
    ForEachAtom(pb, cb, [&](uint32_t type, const uint8_t* pbChild, size_t cbChild) {
        if (type == Code("ilst")) {
            pbList = pbChild;
            cbList = cbChild;
        } else if (type == Code("keys") && cbChild >= 8) {
            // After 8 bytes, each key is laid out like an atom (size, four bytes, name), so the
            // same walker reads them.
            ForEachAtom(pbChild + 8, cbChild - 8, [&](uint32_t, const uint8_t* pbKey, size_t cbKey) {
                keys.emplace_back(reinterpret_cast<const char*>(pbKey), cbKey);
            });
        }
    });
    if (pbList == nullptr)
        return;
    ForEachAtom(pbList, cbList, [&](uint32_t type, const uint8_t* pbItem, size_t cbItem) {
        const std::string value = ItemValue(pbItem, cbItem);
        std::string key;
        // In a keyed list an entry's type is a number counted from 1: type 3 names keys[2]. Types
        // outside that range are left to the four-character comparisons.
        if (!keys.empty() && type >= 1 && type <= keys.size())
            key = keys[type - 1];
        if (type == 0xA96E616D /* ©nam */ || key == "com.apple.quicktime.title")
            SetIfEmpty(&pTags->title, value);
        else if (type == 0xA9415254 /* ©ART */ || type == Code("aART") || key == "com.apple.quicktime.artist" ||
                 key == "com.apple.quicktime.author")
            SetIfEmpty(&pTags->author, value);
        else if (type == Code("cprt") || type == 0xA9637079 /* ©cpy */ || key == "com.apple.quicktime.copyright")
            SetIfEmpty(&pTags->copyright, value);
        else if (type == Code("desc") || type == 0xA9636D74 /* ©cmt */ || key == "com.apple.quicktime.description" ||
                 key == "com.apple.quicktime.comment")
            SetIfEmpty(&pTags->description, value);
    });
}

std::vector<ChapterMark> ReadChapterList(const uint8_t* pb, size_t cb)
{
    std::vector<ChapterMark> marks;
    if (cb < 5)
        return marks;
    // The count byte sits at offset 4, or at 8 in version 1, where a block of 5 to 8 bytes passes
    // the check above yet has no count.
    size_t pos = pb[0] == 1 ? 8 : 4;
    if (pos >= cb)
        return marks;
    const size_t count = pb[pos++];
    for (size_t i = 0; i < count; ++i) {
        // An entry takes at least 9 bytes: the 8-byte start and the title's length. Entries read
        // before a cut are kept.
        if (cb - pos < 9)
            break;
        const uint64_t start = uint64_t(U32At(pb + pos)) << 32 | U32At(pb + pos + 4);
        const size_t cbTitle = pb[pos + 8];
        pos += 9;
        if (cb - pos < cbTitle)
            break;
        ChapterMark mark;
        // A start beyond the signed range is held at the maximum instead of turning negative.
        mark.rtStart = start > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(start);
        mark.title = Utf8FromMarkedText(pb + pos, cbTitle);
        marks.push_back(std::move(mark));
        pos += cbTitle;
    }
    return marks;
}

std::string TextOfSample(const uint8_t* pb, size_t cb)
{
    if (cb < 2)
        return std::string();
    const size_t cbText = U16At(pb);
    if (cbText == 0 || cbText > cb - 2)
        return std::string();
    std::string text = Utf8FromMarkedText(pb + 2, cbText);
    // QuickTime text breaks lines with CR; subtitles with LF.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // CR LF counts as one break, so "A\r\nB" becomes "A\nB". Working bytewise is sound, as
        // UTF-8 never uses CR or NUL inside a longer sequence.
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text[i] != 0) {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool SampleIsForced(const uint8_t* pb, size_t cb)
{
    if (cb < 2 || size_t(U16At(pb)) > cb - 2)
        return false;
    // The length was checked against cb above, so pos starts no further than the end. An empty cue
    // can still be forced: its atoms begin at offset 2.
    size_t pos = 2 + U16At(pb);
    while (cb - pos >= 8) {
        const uint32_t size = U32At(pb + pos);
        if (size < 8 || size > cb - pos)
            return false;
        if (U32At(pb + pos + 4) == 0x66726364u)  // 'frcd'
            return true;
        pos += size;
    }
    return false;
}

bool ReadTimecodeFormat(const uint8_t* pbDescription, size_t cbDescription, TimecodeFormat* pFormat)
{
    // size, format, 6 reserved, data reference index; then reserved, flags, scale, frame
    // duration, frames per second.
    if (cbDescription < 33)
        return false;
    const uint8_t* pb = pbDescription + 16;
    pFormat->dwFlags = U32At(pb + 4);
    pFormat->dwTimeScale = U32At(pb + 8);
    pFormat->dwFrameDuration = U32At(pb + 12);
    pFormat->cFramesPerSecond = pb[16];
    // A zero rate is refused because TimecodeText divides by it. *pFormat has been filled in by
    // then, so the return value must be checked.
    return pFormat->cFramesPerSecond != 0;
}

// The frame rate must not be 0. With drop frame the count is first raised by the labels skipped so
// far, after which it splits like any other count.
std::string TimecodeText(uint32_t dwFrameNumber, const TimecodeFormat& format)
{
    const uint64_t fps = format.cFramesPerSecond;
    uint64_t frame = dwFrameNumber;
    // A drop flag on a rate that is no multiple of 30, such as 25, is ignored, and the separator
    // stays ":".
    const bool bDrop = (format.dwFlags & kTimecodeDropFrame) != 0 && fps % 30 == 0;
    if (bDrop) {
        // Frame labels 0 and 1 (0-3 at 60) of each minute but every tenth are skipped.
        const uint64_t drop = fps / 15;
        // At 30 frames a second drop is 2, so ten minutes hold 18000 - 18 = 17982 frames and a
        // shortened minute 1798.
        const uint64_t framesPer10Minutes = fps * 600 - 9 * drop;
        const uint64_t framesPerMinute = fps * 60 - drop;
        const uint64_t tens = frame / framesPer10Minutes;
        const uint64_t rest = frame % framesPer10Minutes;
        frame += 9 * drop * tens;
        // The first minute of each ten keeps all its labels, so it is drop frames longer than the
        // others; subtracting drop evens that out. Frame 1800 at 30 gives 1798 / 1798 = 1, becomes
        // 1802 and reads 00:01:00;02, while 1799 still reads 00:00:59;29. The test keeps the
        // unsigned difference from wrapping for the first frames.
        if (rest > drop)
            frame += drop * ((rest - drop) / framesPerMinute);
    }
    const uint64_t ff = frame % fps;
    const uint64_t ss = frame / fps % 60;
    const uint64_t mm = frame / (fps * 60) % 60;
    uint64_t hh = frame / (fps * 3600);
    if (format.dwFlags & kTimecode24HourMax)
        hh %= 24;
    char sz[40];
    std::snprintf(sz, sizeof sz, "%02llu:%02llu:%02llu%c%02llu", static_cast<unsigned long long>(hh),
                  static_cast<unsigned long long>(mm), static_cast<unsigned long long>(ss), bDrop ? ';' : ':',
                  static_cast<unsigned long long>(ff));
    return sz;
}
