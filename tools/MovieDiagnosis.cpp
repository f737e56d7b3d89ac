// When the filter refuses a movie it says only E_FAIL. The tool asks its own copy of the
// QuickTime layer to open the same file, to tell the user why: the parser's message (which
// names the atom and offset of what is wrong) when the file is no movie, or the lack of a
// track the filter can use when it is one.
#include <cstring>
#include <string>

#include "quicktime/Movies.h"
#include "quicktime/QTML.h"
#include "quicktime/QTSourceDiagnostics.h"
#include "tools/MovieSource.h"

std::string DiagnoseMovie(const std::string& path)
{
    if (InitializeQTML(0) != noErr)
        return "QuickTime cannot be started";
    if (EnterMovies() != noErr) {
        TerminateQTML();
        return "QuickTime cannot be started";
    }
    std::string reason;
    FSSpec file;
    std::memset(&file, 0, sizeof(file));
    std::string name = path;
    NativePathNameToFSSpec(name.data(), &file, 0);
    SInt16 sRefNum = 0;
    OSErr err = OpenMovieFile(&file, &sRefNum, fsRdPerm);
    Movie movie = nullptr;
    if (err == noErr) {
        SInt16 sResId = 0;
        err = NewMovieFromFile(&movie, sRefNum, &sResId, nullptr, newMovieActive, nullptr);
    }
    if (err != noErr) {
        const std::string detail = QTSourceGetLastErrorText();
        reason = "not a movie QuickTime can open";
        if (!detail.empty())
            reason += " (" + detail + ")";
        else
            reason += " (error " + std::to_string(err) + ")";
    } else {
        reason = "no enabled video or sound track the filter can play";
    }
    if (movie != nullptr)
        DisposeMovie(movie);
    if (sRefNum != 0)
        CloseMovieFile(sRefNum);
    ExitMovies();
    TerminateQTML();
    return reason;
}
