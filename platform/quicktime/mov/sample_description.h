// Sample descriptions as GetMediaSampleDescription hands them out: the file's big-endian
// entry turned into Apple's structure in native byte order, followed by the entry's
// extension atoms as stored.
#pragma once

#include "quicktime/Movies.h"
#include "quicktime/mov/movie_model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mov {

// Resizes h and fills it from entry, read as a description of media of mediaType. noErr, or
// badImageDescription / invalidSampleDescription when the entry is too short for its kind
// (h then holds just the 16-byte header), memFullErr.
OSErr FillSampleDescription(OSType mediaType, const SampleDescriptionEntry& entry, Handle h);

// The protection scheme of an encrypted entry ('encv', 'enca', 'enct', 'encs', or iTunes'
// 'drms'/'drmi'): the scheme type of its 'sinf'/'schm' as text ("cenc", "cbcs", "piff"),
// "unknown" when the entry names none; "" for an entry in the clear.
std::string EncryptionScheme(OSType mediaType, const SampleDescriptionEntry& entry);

// The entry as the file stores it (big-endian) back from a sound description in the form
// FillSampleDescription hands out; empty when h holds no whole description of its version.
std::vector<uint8_t> StoredSoundEntry(Handle h);

} // namespace mov
