// UTF-8 <-> UTF-16 conversion shared by the code-page functions and the registry.
// Internal to qtwin32; not part of the Windows API surface.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qtwin32 {

// Appends the UTF-8 form of src to out. An unpaired surrogate becomes U+FFFD (EF BF BD);
// with strict set it makes the conversion fail instead (out then holds a partial result).
bool Utf16ToUtf8(std::u16string_view src, std::string& out, bool strict);

// Appends the UTF-16 form of src to out. Each ill-formed subsequence (a stray continuation
// byte, a truncated sequence, an overlong form, an encoded surrogate, a value past U+10FFFF)
// becomes one U+FFFD; with strict set it makes the conversion fail instead.
bool Utf8ToUtf16(std::string_view src, std::u16string& out, bool strict);

inline std::string ToUtf8(std::u16string_view src)
{
    std::string out;
    Utf16ToUtf8(src, out, false);
    return out;
}

inline std::u16string ToUtf16(std::string_view src)
{
    std::u16string out;
    Utf8ToUtf16(src, out, false);
    return out;
}

}  // namespace qtwin32
