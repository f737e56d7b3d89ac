// Whether standard error is a terminal: the progress bar is drawn only then.
#pragma once

bool StandardErrorIsTerminal();
