// What a file is when its first bytes say so and it is not a QuickTime movie: for the open
// diagnostics, so that a user told "not a movie" also learns what the file is instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mov {

// The number of first bytes NonMovieKind looks at (fewer when the file is shorter).
constexpr size_t kFileKindBytes = 64;

// "an AVI movie (RIFF AVI)", "a WAV sound file (RIFF WAVE)", "a RIFF file", "a Matroska or
// WebM file", "a PNG image", "text"; "" when the bytes name none of these. Only what the first
// bytes prove: a QuickTime atom's size never begins with these signatures, and a movie's first
// bytes are never all text (an atom size below 538 MB has a zero first byte).
std::string NonMovieKind(const uint8_t* first, size_t count);

} // namespace mov
