// Ctrl-C and termination requests while a command runs: the first SIGINT or SIGTERM is only
// noted, so that the command can stop its graph and finish its files; a second one ends the
// process at once, as the signal's default would.
#pragma once

// Installs the handlers for the life of the object; restores the earlier ones after.
class InterruptionWatch {
public:
    InterruptionWatch();
    ~InterruptionWatch();
    InterruptionWatch(const InterruptionWatch&) = delete;
    InterruptionWatch& operator=(const InterruptionWatch&) = delete;

    // A signal has arrived since the watch began.
    bool Interrupted() const;
};

// The exit status of a command ended by the user (128 + SIGINT, as shells report it).
constexpr int kExitInterrupted = 130;
