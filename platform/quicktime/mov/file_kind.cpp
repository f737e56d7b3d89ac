#include "quicktime/mov/file_kind.h"

#include <cstring>

namespace mov {
namespace {

bool StartsWith(const uint8_t* first, size_t count, const char* signature, size_t length,
                size_t at = 0)
{
    return count >= at + length && std::memcmp(first + at, signature, length) == 0;
}

// Every byte is printable ASCII, a tab or a line end, or part of a UTF-8 sequence: text, as
// far as the first bytes go.
bool LooksLikeText(const uint8_t* first, size_t count)
{
    if (count == 0)
        return false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = first[i];
        const bool bText = (b >= 0x20 && b != 0x7f) || b == '\t' || b == '\n' || b == '\r';
        if (!bText)
            return false;
    }
    return true;
}

} // namespace

std::string NonMovieKind(const uint8_t* first, size_t count)
{
    if (StartsWith(first, count, "RIFF", 4)) {
        if (StartsWith(first, count, "AVI ", 4, 8))
            return "an AVI movie (RIFF AVI)";
        if (StartsWith(first, count, "WAVE", 4, 8))
            return "a WAV sound file (RIFF WAVE)";
        return "a RIFF file";
    }
    if (StartsWith(first, count, "\x1a\x45\xdf\xa3", 4))
        return "a Matroska or WebM file";
    if (StartsWith(first, count, "\x89PNG\r\n\x1a\n", 8))
        return "a PNG image";
    if (LooksLikeText(first, count))
        return "text";
    return {};
}

} // namespace mov
