// The filter's own interface for the project's tool: the facts of the loaded movie and its
// tracks that the tool's info prints (reader/MovieProbe.h), read from the filter's movie, so
// that the tool does not open and parse the file a second time. They cross the module
// boundary as bytes in that header's encoding, never as C++ objects; a tool that cannot
// decode them (another build's encoding) reads the file itself. On Windows
// filter/module/ModuleGuids.cpp gives the identifier its storage.
#pragma once

#include "baseclasses/streams.h"

// {75B09AF6-2418-4012-8788-02EEBC0B3169}
DEFINE_GUID(IID_IQTSourceMovieProbe, 0x75b09af6, 0x2418, 0x4012, 0x87, 0x88, 0x02, 0xee, 0xbc, 0x0b,
            0x31, 0x69);

// Slot order: GetMovieProbe.
struct IQTSourceMovieProbe : public IUnknown {
    // The loaded movie's facts, encoded, in a CoTaskMemAlloc block the caller frees with
    // CoTaskMemFree (llFileBytes 0: the file's size is the caller's to ask). Application's
    // thread, in any state. S_OK; E_POINTER; E_UNEXPECTED before a successful Load (both out
    // parameters null and 0); E_OUTOFMEMORY.
    STDMETHOD(GetMovieProbe)(BYTE** ppbProbe, DWORD* pcbProbe) = 0;
};
