// Standard error is a terminal exactly when the Windows layer calls it a console.
#include "tools/Terminal.h"

#include "win32/windows.h"

bool StandardErrorIsTerminal()
{
    DWORD dwMode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &dwMode) != FALSE;
}
