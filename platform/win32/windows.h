// The Windows layer in one include, as <windows.h> is on Windows.
#pragma once

#include "win32/windef.h"
#include "win32/winerror.h"
#include "win32/guiddef.h"
#include "win32/winbase.h"
#include "win32/winnls.h"
#include "win32/winreg.h"
#include "win32/wingdi.h"
#include "win32/mmreg.h"
