// When the filter refuses a movie it says only E_FAIL. The tool probes the same file with its
// own copy of the QuickTime layer to tell the user why: the layer's message (which names the
// atom and offset of what is wrong) when the file is no movie, or the lack of a track the
// filter can use when it is one.
#include <string>

#include "tools/MovieProbe.h"
#include "tools/MovieSource.h"

std::string DiagnoseMovie(const std::string& path)
{
    const MovieProbe probe = ProbeMovie(path);
    if (!probe.bOpened)
        return "not a movie QuickTime can open (" + probe.failure + ")";
    return "no enabled video or sound track the filter can play";
}
