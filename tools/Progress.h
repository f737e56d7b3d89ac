// A one-line progress bar on standard error, redrawn in place; silent when standard error is
// not a terminal. Called from the thread that waits for the graph only.
#pragma once

#include <string>

class Progress {
public:
    Progress();
    ~Progress();
    // fraction in [0, 1]; text is shown after the bar.
    void Update(double fraction, const std::string& text);
    // Clears the line.
    void Finish();

private:
    bool m_bEnabled;
    bool m_bDrawn = false;
};
