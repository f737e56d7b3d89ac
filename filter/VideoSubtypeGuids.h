// Identifiers of the deep video layouts and of the per-sample metadata the video pin hands to
// renderers that read it, with their public values. The platform's own headers carry none of
// them. On Windows filter/module/ModuleGuids.cpp gives them their storage, as it does the
// class identifier.
#pragma once

#include "win32/guiddef.h"

// 10-bit 4:2:0 and 4:2:2, two planes, samples in the high bits of 16-bit words ('P010',
// 'P210' on the FOURCC base), and 10-bit 4:2:2 packed ('v210').
DEFINE_GUID(MEDIASUBTYPE_P010, 0x30313050, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38,
            0x9b, 0x71);
DEFINE_GUID(MEDIASUBTYPE_P210, 0x30313250, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38,
            0x9b, 0x71);
DEFINE_GUID(MEDIASUBTYPE_v210, 0x30313276, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38,
            0x9b, 0x71);
