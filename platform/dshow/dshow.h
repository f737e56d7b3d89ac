// DirectShow in one include, as <dshow.h> is on Windows.
#pragma once

#include "win32/windows.h"
#include "com/objbase.h"
#include "dshow/strmif.h"
#include "dshow/uuids.h"
#include "dshow/amvideo.h"
#include "dshow/dvdmedia.h"
#include "dshow/vfwmsgs.h"
#include "dshow/evcode.h"
#include "dshow/control.h"
