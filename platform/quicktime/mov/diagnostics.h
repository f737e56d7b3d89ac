// The layer's error reporting: every Movie Toolbox call sets the calling thread's movies error
// (GetMoviesError) and, when it fails on file content, a line of text that names the atom
// and its file offset (QTSourceGetLastErrorText).
#pragma once

#include <cstdint>
#include <string>

#include "quicktime/MacTypes.h"

namespace mov {

// Sets the calling thread's movies error; noErr also clears the text.
void SetMoviesError(OSErr err);
// Sets the error and its text; returns err so that callers can write `return Fail(...)`.
OSErr Fail(OSErr err, const std::string& text);
// The calling thread's diagnostic text, as the last Fail set it.
std::string LastFailureText();
// "stsz at 0x1c4" for diagnostics.
std::string AtomWhere(uint32_t type, uint64_t offset);
std::string FourCCText(uint32_t code);

// Memory Manager result of the calling thread (MemError).
void SetMemError(OSErr err);

} // namespace mov
