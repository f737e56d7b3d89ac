// The video decoding thread count the filter gives each reader it opens, read at every Load:
// the QTSOURCE_DECODE_THREADS environment variable when it holds a whole number from 0 up,
// else the DWORD value DecodeThreads under the filter's class key
// (HKEY_CLASSES_ROOT\CLSID\{EB1A1DD4-ACCA-4FBF-931C-01297456B288}), else 0. 0 lets the
// decoder use the cores the process may run on; 1 decodes on the video streaming thread
// alone, as a single-threaded decoder does.
#pragma once

#include "win32/windows.h"

extern const char kDecodeThreadsVariable[];   // "QTSOURCE_DECODE_THREADS"
extern const char kDecodeThreadsValueName[];  // "DecodeThreads"

LONG ReadDecodeThreadSetting();

// Whether deep pictures are dithered into the 8-bit layouts, read at every Load: the DWORD
// value Dither under the same class key, 0 for no (libswscale's own conversion, byte for byte
// what the ffmpeg command gives), anything else for yes; TRUE without the value.
extern const char kDitherValueName[];  // "Dither"

BOOL ReadDitherSetting();
