// Reads the movie header of a QuickTime or MPEG-4 file into a MovieRecord.
//
// The parser is a table of atom parsers, one small function per atom, driven by one generic
// loop that bounds nesting, reads 64-bit and to-end-of-file sizes, clamps a child to its
// parent and skips whatever it does not read. Each atom is checked before anything is taken
// from it; the movie is assembled only when every track has passed.
#pragma once

#include "quicktime/MacTypes.h"
#include "quicktime/mov/movie_model.h"

namespace mov {

// Fills movie (which must be empty) from file. noErr, or the error with its diagnostic text
// set (see diagnostics.h); on error movie is left empty.
OSErr ParseMovie(const FileReaderRef& file, MovieRecord* movie);

} // namespace mov
