// The filter as a DirectShow application gets it: COM started on the calling thread with the
// runtime's classes, the filter created by its class identifier through the registry, and a
// movie loaded into it. Failures become one-line ToolErrors naming the movie.
#pragma once

#include <string>
#include <vector>

#include "dshow/dshow.h"
#include "reader/MovieProbe.h"
#include "tools/ComPtr.h"

// COM (multithreaded) and the runtime's built-in classes, for the lifetime of the object.
class ComSession {
public:
    ComSession();
    ~ComSession();
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;

private:
    bool m_bRuntime = false;
};

// The filter created through COM, with the movie at path loaded. Throws: no such file, not
// readable, filter not registered or not creatable, the movie refused (with the filter's
// account of why).
ComPtr<IBaseFilter> OpenMovie(const std::string& path);

// The loaded filter's own reading of its movie (IQTSourceMovieProbe), with the size of the
// file at path; false, *pProbe untouched, when the filter gives none this build can decode.
bool ProbeThroughFilter(IBaseFilter* pFilter, const std::string& path, MovieProbe* pProbe);
// The probe of the movie the filter holds: the filter's own, else (a module that gives none)
// the file read again by the tool's copy of the layer, which holds its tables for the call.
MovieProbe ProbeOfLoadedMovie(IBaseFilter* pFilter, const std::string& path);

// The filter's output pins, in its order.
std::vector<ComPtr<IPin>> OutputPins(IBaseFilter* pFilter);
std::string PinName(IPin* pPin);

// Why pSource's Load just failed with hrLoad, read on the same thread the COM way: the error
// object the filter set (its account: "not found", the QuickTime layer's "no movie atom
// ('moov') in the file", the lack of a usable track), or the result's own text when there is
// none.
// The filter's description starts with the file's name (path, as given to Load), which is
// left out here: the tool's line names the file already.
std::string LoadFailureReason(IFileSourceFilter* pSource, HRESULT hrLoad, const std::string& path);

// UTF-16 and back, for names and paths at the COM boundary (ANSI code page).
std::u16string Widen(const std::string& text);
std::string Narrow(const std::u16string& text);
