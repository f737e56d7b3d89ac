#include "win32/unicode.h"

#include <cstdint>

namespace qtwin32 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void AppendUtf16(char32_t c, std::u16string& out)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

bool Utf16ToUtf8(std::u16string_view src, std::string& out, bool strict)
{
    for (size_t i = 0; i < src.size(); ++i) {
        char16_t u = src[i];
        char32_t c = u;
        if (IsHighSurrogate(u)) {
            if (i + 1 < src.size() && IsLowSurrogate(src[i + 1])) {
                c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(src[i + 1]) - 0xDC00);
                ++i;
            } else {
                if (strict)
                    return false;
                c = kReplacement;
            }
        } else if (IsLowSurrogate(u)) {
            if (strict)
                return false;
            c = kReplacement;
        }
        AppendUtf8(c, out);
    }
    return true;
}

bool Utf8ToUtf16(std::string_view src, std::u16string& out, bool strict)
{
    const auto* p = reinterpret_cast<const uint8_t*>(src.data());
    const size_t n = src.size();
    size_t i = 0;
    while (i < n) {
        uint8_t b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Length of the sequence and the range its second byte must fall in (which rules
        // out overlong forms, surrogates and values past U+10FFFF in one check).
        size_t len = 0;
        uint8_t lo = 0x80, hi = 0xBF;
        char32_t c = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            c = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            c = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        }
        size_t used = 1;
        bool ok = len != 0;
        for (size_t k = 1; ok && k < len; ++k) {
            if (i + k >= n) {
                ok = false;
                break;
            }
            uint8_t cb = p[i + k];
            uint8_t min = k == 1 ? lo : 0x80;
            uint8_t max = k == 1 ? hi : 0xBF;
            if (cb < min || cb > max) {
                ok = false;
                break;
            }
            c = (c << 6) | (cb & 0x3F);
            ++used;
        }
        if (!ok) {
            // The valid prefix of a broken sequence is consumed with it: one U+FFFD each.
            if (strict)
                return false;
            out.push_back(static_cast<char16_t>(kReplacement));
            i += used;
            continue;
        }
        AppendUtf16(c, out);
        i += len;
    }
    return true;
}

}  // namespace qtwin32
