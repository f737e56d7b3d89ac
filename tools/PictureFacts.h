// What `info` says about how the movie's pictures are shown and how much of it plays: the
// turn of the video track's matrix, the picture aspect and colour that the video pin's YUY2
// type (its VIDEOINFOHEADER2) carries, which rule chose the colour of an untagged movie, and
// whether the file was cut off. Each fact is a name and a text, in the order printed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "baseclasses/streams.h"
#include "reader/MovieProbe.h"

using Fact = std::pair<std::string, std::string>;

// pvih2: the video pin's VIDEOINFOHEADER2 type, or null without one.
std::vector<Fact> PictureFacts(const MovieProbe& probe, const VIDEOINFOHEADER2* pvih2);
