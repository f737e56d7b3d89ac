// The class identifier of the movie source filter, {EB1A1DD4-ACCA-4FBF-931C-01297456B288}.
// It names the filter's COM class in the registry and is what GetClassID reports; it never
// changes.
#pragma once

#include "win32/guiddef.h"

DEFINE_GUID(CLSID_QTSourceFilter, 0xeb1a1dd4, 0xacca, 0x4fbf, 0x93, 0x1c, 0x01, 0x29, 0x74, 0x56,
            0xb2, 0x88);
