// The one question the tool asks the operating system directly: the Windows layer has no
// console functions, and the C library cannot tell a terminal from a pipe.
#include "tools/Terminal.h"

#include <unistd.h>

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}
