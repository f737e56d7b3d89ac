// The table of open movie files (OpenMovieFile reference numbers). Guarded by its own lock;
// the readers it hands out are shared, so a file closed while a movie reads it stays readable
// for that movie.
#pragma once

#include <string>

#include "quicktime/MacTypes.h"
#include "quicktime/mov/file_reader.h"

namespace mov {

// The reader and path behind an open reference number; null when refNum is not open.
FileReaderRef LookupMovieFile(SInt16 refNum, std::string* path);

} // namespace mov
