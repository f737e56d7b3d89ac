// When the filter refuses a movie it says only E_FAIL. The tool probes the same file with its
// own copy of the QuickTime layer to tell the user why: the layer's message (which names the
// atom and offset of what is wrong) when the file is no movie, or the lack of a track the
// filter can use when it is one, with the frame size when that is what makes the video unusable.
#include <string>

#include "reader/CQuickTimeMovieReader.h"
#include "tools/MovieProbe.h"
#include "tools/MovieSource.h"

std::string DiagnoseMovie(const std::string& path)
{
    const MovieProbe probe = ProbeMovie(path);
    if (!probe.bOpened)
        return "not a movie QuickTime can open (" + probe.failure + ")";
    std::string reason = "no enabled video or sound track the filter can play";
    const int iVideo = FirstEnabledVideoTrack(probe);
    if (iVideo >= 0) {
        const TrackProbe& video = probe.tracks[size_t(iVideo)];
        const long side = CQuickTimeMovieReader::kMaxFrameSide;
        if (video.lWidth > side || video.lHeight > side)
            reason += " (its video frames of " + std::to_string(video.lWidth) + " x " +
                      std::to_string(video.lHeight) + " are larger than " + std::to_string(side) +
                      " pixels on a side)";
    }
    return reason;
}
