// A one-line progress display on standard error, redrawn in place; silent when standard error
// is not a terminal, or when the user asked for quiet (-q). Called from the thread that waits
// for the graph only.
#pragma once

#include <string>

// The words after the bar for a run: where it is, how long the whole is, how fast it goes
// against real time and how long is left at that speed: "0:12.00 of 1:00.00, 3.0x, 16 s left".
// Speed and time left appear once both the media and the wall clock have moved.
std::string RunProgressText(double dDoneSeconds, double dTotalSeconds, double dWallSeconds);

class Progress {
public:
    explicit Progress(bool bQuiet = false);
    ~Progress();
    // fraction in [0, 1]; text is shown after the bar.
    void Update(double fraction, const std::string& text);
    // Clears the line.
    void Finish();

private:
    bool m_bEnabled;
    bool m_bDrawn = false;
};
